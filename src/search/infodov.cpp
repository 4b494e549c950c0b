#include "search/infodov.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/filerunner.h"
#include "platform/messages.h"

namespace search {

QString serv_2(const QString& name, QWidget* parent) {
    QDialog d(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint);
    d.setWindowTitle(QStringLiteral("Пошук"));
    auto* label = new QLabel(QStringLiteral("Введіть ") + name + u':', &d);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(&d);
    auto* yes = new QPushButton(QStringLiteral("Так"), &d);
    auto* no = new QPushButton(QStringLiteral("Відміна"), &d);
    auto* lay = new QVBoxLayout(&d);
    lay->addWidget(label);
    lay->addWidget(edit);
    auto* row = new QHBoxLayout;
    row->addWidget(yes);
    row->addWidget(no);
    lay->addLayout(row);
    QObject::connect(yes, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(edit, &QLineEdit::returnPressed, &d, &QDialog::accept);
    QObject::connect(no, &QPushButton::clicked, &d, &QDialog::reject);
    return d.exec() == QDialog::Accepted ? edit->text() : QString();
}

dovfilter::dovfilter(const InfoDovBook& book, int firstColumn, QWidget* parent)
    : baseform(parent), book_(book) {
    setObjectName(QStringLiteral("dovfilter"));
    setWindowTitle(QStringLiteral("Встановити фільтр"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    auto* form = new QGridLayout(this);
    field = new QComboBox(this);
    field->setObjectName(QStringLiteral("field"));
    const auto& cols = book.columns();
    for (int i = 0; i < int(cols.size()); ++i) {
        // Pictures are not filtered.
        const auto kind = cols[size_t(i)].kind;
        if (kind == DovColumn::Kind::Picture || kind == DovColumn::Kind::Guide) continue;
        field->addItem(
            cols[size_t(i)].header.isEmpty() ? cols[size_t(i)].field : cols[size_t(i)].header, i);
    }
    const int first = field->findData(firstColumn);
    if (first >= 0) field->setCurrentIndex(first);
    compare = new QComboBox(this);
    compare->setObjectName(QStringLiteral("compare"));
    negate = new QCheckBox(QStringLiteral(" не "), this);
    negate->setObjectName(QStringLiteral("negate"));
    text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("text"));
    text->setMinimumWidth(260);
    form->addWidget(new QLabel(QStringLiteral("Поле:"), this), 0, 0);
    form->addWidget(field, 0, 1, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Умова:"), this), 1, 0);
    form->addWidget(negate, 1, 1);
    form->addWidget(compare, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Значення:"), this), 2, 0);
    form->addWidget(text, 2, 1, 1, 2);
    buttons = new platform::ok_undo(this);
    buttons->cmd_ok()->setToolTip(QStringLiteral("Встановити фільтр"));
    if (buttons->cmd_ok()->icon().isNull()) buttons->cmd_ok()->setText(QStringLiteral("Так"));
    if (buttons->cmd_undo()->icon().isNull())
        buttons->cmd_undo()->setText(QStringLiteral("Відміна"));
    form->addWidget(buttons, 3, 0, 1, 3);
    buttons->setOnConfirm([this] {
        DovCondition c;
        c.column = field->currentData().isValid() ? field->currentData().toInt() : -1;
        c.compare = DovCondition::Compare(compare->currentData().toInt());
        c.negate = negate->isChecked();
        c.text = text->text();
        result_ = c;
    });
    connect(text, &QLineEdit::returnPressed, buttons->cmd_ok(), &QToolButton::click);
    connect(field, &QComboBox::currentIndexChanged, this, [this] { offerComparisons(); });
    offerComparisons();
    text->setFocus();
}

void dovfilter::offerComparisons() {
    using C = DovCondition::Compare;
    const int col = field->currentData().isValid() ? field->currentData().toInt() : -1;
    const auto& cols = book_.columns();
    const auto type =
        col >= 0 && col < int(cols.size()) ? cols[size_t(col)].type : xbase::FieldType::Character;
    const bool textual = type == xbase::FieldType::Character || type == xbase::FieldType::Varchar ||
                         type == xbase::FieldType::Memo;
    compare->clear();
    if (textual) {
        compare->addItem(QStringLiteral("містить"), int(C::Contains));
        compare->addItem(QStringLiteral("починається з"), int(C::BeginsWith));
    }
    compare->addItem(QStringLiteral("дорівнює"), int(C::Equal));
    if (type != xbase::FieldType::Logical) {
        compare->addItem(QStringLiteral("більше"), int(C::Greater));
        compare->addItem(QStringLiteral("менше"), int(C::Less));
    }
}

infodov::infodov(platform::Messages* messages, QString* pick, QWidget* parent)
    : QDialog(parent, Qt::Window), messages_(messages), pick_(pick) {
    setWindowTitle(QStringLiteral("Перегляд довідників"));
    auto* lay = new QVBoxLayout(this);
    bar_ = new QHBoxLayout;
    c_top = button(QStringLiteral("На початок списку (Ctrl+PgUp)"), QStringLiteral("|<"), [this] {
        book_.goTop();
        showCurrent();
    });
    c_back = button(QStringLiteral("Попередній запис"), QStringLiteral("<"), [this] {
        book_.skip(-1);
        showCurrent();
    });
    c_next = button(QStringLiteral("Наступний запис"), QStringLiteral(">"), [this] {
        book_.skip(1);
        showCurrent();
    });
    c_end = button(QStringLiteral("В кінець списку (Ctrl+PgDown)"), QStringLiteral(">|"), [this] {
        book_.goBottom();
        showCurrent();
    });
    bar_->addSpacing(12);
    c_jump = button(QStringLiteral("Пошук (F2) Далі (Shift+F2)"), QStringLiteral("Пошук"),
                    [this] { jump(); });
    c_jumpnext = button(QStringLiteral("Пошук далі (Shift+F2)"), QStringLiteral("Далі"),
                        [this] { jumpnext(); });
    bar_->addSpacing(12);
    c_locate = button(QStringLiteral("Встановити фільтр (F7)"), QStringLiteral("Фільтр"),
                      [this] { locate(); });
    c_out = button(QStringLiteral("Зняти фільтр (F6)"), QStringLiteral("Зняти фільтр"),
                   [this] { removeFilter(); });
    bar_->addStretch(1);
    Combo1 = new QComboBox(this);
    Combo1->setMinimumWidth(240);
    bar_->addWidget(Combo1);
    c_excel = button(QStringLiteral("Друк довідника в Excel"), QStringLiteral("Excel"),
                     [this] { exportExcel(); });
    c_exit =
        button(QStringLiteral("Вихід в меню (Esc)"), QStringLiteral("Вихід"), [this] { close(); });
    lay->addLayout(bar_);
    g1 = new QTableWidget(this);
    g1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g1->setSelectionBehavior(QAbstractItemView::SelectRows);
    g1->setSelectionMode(QAbstractItemView::SingleSelection);
    g1->horizontalHeader()->setSectionsMovable(true);
    g1->horizontalHeader()->setSectionsClickable(true);
    g1->installEventFilter(this);
    lay->addWidget(g1, 1);
    h1 = new QLabel(this);
    lay->addWidget(h1);
    c_top->setEnabled(false);
    c_back->setEnabled(false);
    connect(g1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (filling_ || row < 0) return;
        book_.setCurrent(row);
        top_end();
    });
    connect(g1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        sortAscending_ = col == sortColumn_ ? !sortAscending_ : true;
        sortColumn_ = col;
        book_.sortBy(col, sortAscending_);
        fillGrid();
    });
    connect(Combo1, &QComboBox::activated, this, [this](int i) { init_1(Combo1->itemText(i)); });
    prompt = [this](const QString& name) { return serv_2(name, this); };
}

infodov::~infodov() = default;

QToolButton* infodov::button(const QString& tip, const QString& text, std::function<void()> act) {
    auto* b = new QToolButton(this);
    b->setToolTip(tip);
    b->setText(text);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [act = std::move(act)] { act(); });
    bar_->addWidget(b);
    return b;
}

QToolButton* infodov::addOk(const QString& tip, const QString& text) {
    if (c_ok) return c_ok;
    const int at = bar_->indexOf(c_excel);
    c_ok = button(tip, text, [] {});
    bar_->removeWidget(c_ok);
    bar_->insertWidget(at, c_ok);
    return c_ok;
}

void infodov::setAction(QToolButton* b, std::function<void()> act) {
    disconnect(b, &QToolButton::clicked, this, nullptr);
    connect(b, &QToolButton::clicked, this, [act = std::move(act)] { act(); });
}

void infodov::setCentral(QWidget* central) {
    auto* lay = static_cast<QVBoxLayout*>(layout());
    const int at = lay->indexOf(g1);
    lay->removeWidget(g1);
    lay->insertWidget(at, central, 1);
}

void infodov::offerFilter(bool offered) {
    filterOffered_ = offered;
    for (QToolButton* b : {c_locate, c_out}) {
        b->setVisible(offered);
        if (!offered) b->setEnabled(false);
    }
}

bool infodov::openBooks(const QString& cDBPATH) {
    if (auto st = book_.open(cDBPATH); !st) {
        if (messages_)
            messages_->tell(st.message(), platform::mb::IconError, QStringLiteral("Помилка"));
        return false;
    }
    Combo1->clear();
    for (const DovBook& b : book_.books()) Combo1->addItem(b.nameua);
    return true;
}

bool infodov::Init(const QString& cDBPATH) {
    if (!openBooks(cDBPATH)) return false;
    if (book_.books().empty()) {
        book_.oldzap = 0;
        top_end();
        return true;
    }
    return init_1(book_.books().front().nameua);
}

bool infodov::init_1(const QString& ldovname) {
    if (!shownBook(book_.init_1(ldovname))) return false;
    const int i = Combo1->findText(ldovname.trimmed(), Qt::MatchFixedString);
    if (i >= 0) Combo1->setCurrentIndex(i);
    return true;
}

bool infodov::showTable(const QString& table, const QStringList& defaultFields, DovShow how) {
    return shownBook(book_.showTable(table, defaultFields, how));
}

bool infodov::shownBook(const platform::Status& st) {
    if (!st) {
        if (messages_)
            messages_->tell(st.message(), platform::mb::IconError, QStringLiteral("Помилка"));
        return false;
    }
    const bool rows = book_.rowCount() > 0;
    for (QToolButton* b : {c_next, c_end, c_jump, c_jumpnext}) b->setEnabled(rows);
    c_locate->setEnabled(rows && filterOffered_);
    c_out->setEnabled(filterOffered_);
    sortColumn_ = book_.sortColumn();
    sortAscending_ = true;
    g1->horizontalHeader()->reset();
    fillGrid();
    g1->resizeColumnsToContents();
    g1->setFocus();
    return true;
}

void infodov::fillGrid() {
    filling_ = true;
    const auto& cols = book_.columns();
    g1->clear();
    g1->setColumnCount(int(cols.size()));
    g1->setRowCount(book_.rowCount());
    QStringList headers;
    for (const DovColumn& c : cols)
        headers << (c.kind == DovColumn::Kind::Check || blankHeaders ? QString() : c.header);
    g1->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < book_.rowCount(); ++r)
        for (int c = 0; c < int(cols.size()); ++c) {
            auto* item = new QTableWidgetItem;
            switch (cols[size_t(c)].kind) {
                case DovColumn::Kind::Check:
                    item->setCheckState(book_.value(r, c).asLogical() ? Qt::Checked
                                                                      : Qt::Unchecked);
                    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                    break;
                case DovColumn::Kind::Picture:
                case DovColumn::Kind::Guide:
                    if (const DovPicture* p = book_.picture(r, c)) {
                        QPixmap pm;
                        if (pm.loadFromData(p->picture)) item->setData(Qt::DecorationRole, pm);
                        item->setToolTip(p->name);
                    }
                    break;
                case DovColumn::Kind::Text:
                    item->setText(book_.text(r, c));
                    break;
            }
            g1->setItem(r, c, item);
        }
    filling_ = false;
    showCurrent();
}

void infodov::showCurrent() {
    if (book_.current() >= 0) {
        filling_ = true;
        g1->setCurrentCell(book_.current(), std::max(0, g1->currentColumn()));
        filling_ = false;
    }
    top_end();
    g1->setFocus();
}

void infodov::top_end() {
    const auto b = book_.top_end();
    c_top->setEnabled(b.top);
    c_back->setEnabled(b.back);
    c_next->setEnabled(b.next);
    c_end->setEnabled(b.end);
    c_jump->setEnabled(b.jump);
    h1->setText(book_.counterText());
    emit rowChanged();
}

bool infodov::reshow() {
    if (book_.dbase2.isEmpty()) return false;
    const QString keep = book_.pick();
    QStringList defaults;
    for (const DovColumn& c : book_.columns()) defaults << c.field;
    if (!showTable(book_.dbase2, defaults)) return false;
    for (int r = 0; r < book_.rowCount(); ++r)
        if (book_.text(r, 0) == keep) {
            book_.setCurrent(r);
            break;
        }
    showCurrent();
    return true;
}

void infodov::locate() {
    std::optional<DovCondition> c;
    if (filterPrompt) {
        c = filterPrompt();
    } else {
        dovfilter d(book_, leftmostColumn(), this);
        d.exec();
        c = d.result();
    }
    if (!c) {
        g1->setFocus();
        return;
    }
    applyFilter(*c);
}

bool infodov::applyFilter(const DovCondition& c) {
    if (auto st = book_.filterBy(c); !st) {
        if (messages_)
            messages_->tell(st.message(), platform::mb::Ok + platform::mb::IconExclamation,
                            QStringLiteral("Повідомлення"));
        g1->setFocus();
        return false;
    }
    fillGrid();
    return true;
}

int infodov::leftmostColumn() const {
    return book_.columns().empty() ? -1 : g1->horizontalHeader()->logicalIndex(0);
}

void infodov::jump() {
    const int col = leftmostColumn();
    if (col < 0) return;
    const QString answer = prompt ? prompt(book_.columns()[size_t(col)].header) : QString();
    searched(book_.search(col, answer));
}

void infodov::jumpnext() { searched(book_.jumpnext(leftmostColumn())); }

void infodov::searched(InfoDovBook::Search s) {
    if (s == InfoDovBook::Search::NotFound && messages_)
        messages_->tell(book_.notFoundText(leftmostColumn()),
                        platform::mb::Ok + platform::mb::IconInformation,
                        QStringLiteral("Повідомлення"));
    showCurrent();
}

void infodov::removeFilter() {
    book_.removeFilter();
    fillGrid();
}

void infodov::pickRow() {
    hide();
    if (pick_) *pick_ = book_.pick();
    accept();
}

bool infodov::exportExcel(QString path) {
    if (path.isEmpty()) {
        auto chosen = messages_ ? messages_->pickFile(QStringLiteral("Друк довідника в Excel"),
                                                      QDir::homePath(),
                                                      QStringLiteral("Книга Excel (*.xlsx)"), true)
                                : std::nullopt;
        if (!chosen) return false;
        path = *chosen;
        if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
            path += QStringLiteral(".xlsx");
    }
    // The grid's columns of non-zero width in their displayed order.
    std::vector<int> shown;
    QHeaderView* h = g1->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical) && h->sectionSize(logical) > 0) shown.push_back(logical);
    }
    auto sheet = book_.worksheet(windowTitle(), shown, QDateTime::currentDateTime());
    sheet.name = windowTitle();  // the sheet as the book the window shows
    // Esc between rows stops the writing.
    auto st = platform::writeWorksheet(path, sheet);
    if (!st) {
        if (messages_)
            messages_->tell(st.message(), platform::mb::IconError, QStringLiteral("Помилка"));
        return false;
    }
    if (launcher) launcher->openWithDesktop(path);
    g1->setFocus();
    return true;
}

bool infodov::eventFilter(QObject* o, QEvent* e) {
    if (o == g1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_F2 ||
            k->key() == Qt::Key_F6 || k->key() == Qt::Key_F7 || k->key() == Qt::Key_Escape ||
            ((k->modifiers() & Qt::ControlModifier) &&
             (k->key() == Qt::Key_PageUp || k->key() == Qt::Key_PageDown ||
              k->key() == Qt::Key_F10))) {
            keyPressEvent(k);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void infodov::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // A key acts while its button is enabled, also when the button is hidden.
    auto act = [](QToolButton* b) {
        if (b->isEnabled()) b->click();
    };
    switch (e->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pickRow();
            return;
        case Qt::Key_F2:
            if (shift) {
                if (c_jumpnext->isEnabled() || c_jump->isEnabled()) jumpnext();
            } else {
                act(c_jump);
            }
            return;
        case Qt::Key_F6:
            act(c_out);
            return;
        case Qt::Key_F7:
            act(c_locate);
            return;
        case Qt::Key_PageUp:
            if (ctrl) return act(c_top);
            break;
        case Qt::Key_PageDown:
            if (ctrl) return act(c_end);
            break;
        case Qt::Key_F10:
            if (ctrl) return showMaximized();
            break;
        default:
            break;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace search
