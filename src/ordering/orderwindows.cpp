#include "ordering/orderwindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ordering/ordertables.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace ordering {

namespace mb = platform::mb;

namespace {

QTableWidgetItem* cell(const QString& text, bool editable = false) {
    auto* it = new QTableWidgetItem(text);
    if (!editable) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    return it;
}

QTableWidget* grid(QWidget* parent, const QStringList& headings, const char* name) {
    auto* g = new QTableWidget(0, int(headings.size()), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headings);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->setVisible(false);
    return g;
}

}  // namespace

// ---- infodov_nzam

namespace {
// The window's own data: the books of the database folder, the order book shown.
bool openOrderBook(search::infodov& w, const QString& folder) {
    QString path = folder;
    if (!path.endsWith(u'/') && !path.endsWith(u'\\')) path += u'/';
    if (!w.openBooks(path)) return false;
    w.Combo1->hide();
    // Definitions that do not describe the book still list the orders by number and date.
    const QString name = w.book().bookName(QStringLiteral("orderlist"));
    return name.isEmpty() ? w.showTable(QStringLiteral("orderlist"),
                                        {QStringLiteral("nzam"), QStringLiteral("datez")})
                          : w.init_1(name);
}
}  // namespace

infodov_nzam::infodov_nzam(OrderBook& book, QWidget* parent)
    : search::infodov(nullptr, &zn_orderlist_, parent) {
    setObjectName(QStringLiteral("infodov_nzam"));
    c_excel->hide();
    addOk(QStringLiteral("Вибрати налаштування"), QStringLiteral("✔"));
    setAction(c_ok, [this] { pickRow(); });
    openOrderBook(*this, book.folder());
    setWindowTitle(QStringLiteral("Перегляд довідників"));
    connect(g1, &QTableWidget::cellDoubleClicked, this, [this] { pickRow(); });
    resize(640, 420);
}

// ---- infodov_list

infodov_list::infodov_list(OrderBook& book, platform::Messages* messages, Decipher decipher,
                           QWidget* parent, platform::ProgramChooser* chooser)
    : search::infodov(messages, nullptr, parent),
      orders_(book),
      messages_(messages),
      decipher_(std::move(decipher)),
      chooser_(chooser) {
    setObjectName(QStringLiteral("infodov_list"));
    g1->setObjectName(QStringLiteral("g1"));
    h1->setObjectName(QStringLiteral("h1"));
    // The dates of this window read year-month-day.
    this->book().dateFormat = QStringLiteral("yyyy-MM-dd");
    offerFilter(false);
    c_excel->setText(QStringLiteral("Перегляд"));
    c_excel->setToolTip(QStringLiteral("Перегляд замовлення"));
    setAction(c_excel, [this] { viewOrder(); });
    addOk(QStringLiteral("Видалення замовлення"), QStringLiteral("Видалити"));
    setAction(c_ok, [this] { deleteOrder(); });

    cgrid1 = grid(
        this, {QStringLiteral("Назва етапу"), QStringLiteral("Дата"), QStringLiteral("Коментар")},
        "cgrid1");
    grid1 = grid(
        this,
        {QStringLiteral("Позначення"), QStringLiteral("Назва"), QStringLiteral("Папір"),
         QStringLiteral("Електр."), QStringLiteral("Назва зміни"), QStringLiteral("Тип зміни")},
        "grid1");
    for (QTableWidget* t : {cgrid1, grid1}) t->setFocusPolicy(Qt::ClickFocus);
    auto* upper = new QSplitter(Qt::Horizontal);
    auto* split = new QSplitter(Qt::Vertical);
    setCentral(split);
    upper->addWidget(g1);
    upper->addWidget(cgrid1);
    split->addWidget(upper);
    split->addWidget(grid1);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);
    resize(1100, 700);
    upper->setSizes({550, 550});
    connect(this, &search::infodov::rowChanged, this, &infodov_list::showOrder);
    openOrderBook(*this, book.folder());
    setWindowTitle(QStringLiteral("Перелік замовлень"));
    showOrder();
}

void infodov_list::refresh() {
    reshow();
    g1->setFocus();
}

std::optional<Order> infodov_list::currentOrder() {
    // The order number is the book's nzam column, the first one as the book is shipped.
    const auto& cols = book().columns();
    int col = 0;
    for (int i = 0; i < int(cols.size()); ++i)
        if (cols[size_t(i)].field.compare(QLatin1String("nzam"), Qt::CaseInsensitive) == 0) col = i;
    if (book().current() < 0 || cols.empty()) return std::nullopt;
    return orders_.order(book().text(book().current(), col));
}

void infodov_list::showOrder() {
    if (!cgrid1 || !grid1) return;
    cgrid1->setRowCount(0);
    grid1->setRowCount(0);
    const auto o = currentOrder();
    if (!o) return;
    const QString code = o->nzam.left(1);
    const auto steps = orders_.stageRows(o->nzam);
    cgrid1->setRowCount(int(steps.size()));
    for (int i = 0; i < steps.size(); ++i) {
        cgrid1->setItem(i, 0, cell(orders_.captionOf(code + QLatin1Char('.') + steps[i].stepproc)));
        cgrid1->setItem(i, 1, cell(steps[i].datestep.toString(QStringLiteral("yyyy-MM-dd"))));
        cgrid1->setItem(i, 2, cell(steps[i].comm.left(50)));
    }
    cgrid1->resizeColumnsToContents();
    const auto docs = orders_.purchases(o->nzam);
    grid1->setRowCount(int(docs.size()));
    for (int i = 0; i < docs.size(); ++i) {
        const Purchase& p = docs[i];
        grid1->setItem(i, 0, cell(decipher_ ? decipher_(p.caption) : p.caption));
        grid1->setItem(i, 1, cell(decipher_ ? decipher_(p.nameua) : p.nameua));
        grid1->setItem(i, 2, cell(QString::number(p.txp)));
        grid1->setItem(i, 3, cell(QString::number(p.txf)));
        grid1->setItem(i, 4, cell(p.az.left(238).trimmed()));
        grid1->setItem(i, 5, cell(p.mdoc));
    }
    grid1->resizeColumnsToContents();
}

void infodov_list::viewOrder() {
    const auto o = currentOrder();
    if (!o) return;
    if (o->ordername.isEmpty()) {
        if (messages_)
            messages_->tell(QStringLiteral("Замовлення ще не сформовано!"),
                            mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
        return;
    }
    // Only a plain file name inside the orders folder is opened.
    if (o->ordername.contains(u'/') || o->ordername.contains(u'\\') || o->ordername.contains(u':'))
        return;
    const QString file = platform::resolvePath(
        o->ordername, platform::resolvePath(QStringLiteral("orders"), orders_.folder()));
    if (!QFileInfo(file).isFile() || !messages_) return;
    platform::runfile(*messages_, chooser_, file);
}

void infodov_list::deleteOrder() {
    const auto o = currentOrder();
    if (!o) return;
    auto done = orders_.deleteOrder(o->nzam);
    if (done && *done == Deletion::Refused && messages_)
        messages_->tell(
            QStringLiteral("Не можна видалити замовлення, яке знаходиться в роботі, або виконане!"),
            mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
    else if (!done && messages_)
        messages_->tell(done.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    refresh();
}

// ---- frmproc

frmproc::frmproc(OrderBook& book, platform::Messages* messages, OrderRequisites* requisites,
                 Args args, QWidget* parent)
    : QDialog(parent), book_(book), messages_(messages), args_(std::move(args)) {
    setObjectName(QStringLiteral("frmproc"));
    setWindowTitle(QStringLiteral("Формування замовлення"));
    StagedOrder::Setup setup;
    setup.fcryption = cryptionOf(book.folder(), QStringLiteral("docs_caption"));
    setup.bPath = args_.programFolder;
    setup.dbpath = args_.dbpath;
    setup.customer = customerName(args_.programFolder);
    logic_ = std::make_unique<StagedOrder>(book, messages, requisites, args_.marked, setup);
    if (setup.fcryption != QLatin1String("1")) args_.decipher = nullptr;
    logic_->setDecipher(args_.decipher);
    pickOrder = [this] {
        infodov_nzam picker(book_, this);
        return picker.exec() == QDialog::Accepted ? picker.chosen() : QString();
    };

    auto* outer = new QHBoxLayout(this);
    auto* left = new QWidget(this);
    left->setFixedWidth(380);
    auto* form = new QGridLayout(left);
    int row = 0;
    auto label = [&](const QString& text) { form->addWidget(new QLabel(text, left), row, 0); };
    label(QStringLiteral("Процес:"));
    combo1 = new QComboBox(left);
    combo1->setObjectName(QStringLiteral("combo1"));
    for (const Process& p : logic_->processes())
        combo1->addItem(p.caption + QStringLiteral("  ") + p.code);
    form->addWidget(combo1, row++, 1, 1, 2);
    label(QStringLiteral("Етап:"));
    combo2 = new QComboBox(left);
    combo2->setObjectName(QStringLiteral("combo2"));
    form->addWidget(combo2, row++, 1, 1, 2);
    label(QStringLiteral("Номер замовлення"));
    text2 = new QLineEdit(left);
    text2->setObjectName(QStringLiteral("text2"));
    text2->setReadOnly(true);
    cmdzam = new QPushButton(QStringLiteral("..."), left);
    cmdzam->setObjectName(QStringLiteral("cmdzam"));
    form->addWidget(text2, row, 1);
    form->addWidget(cmdzam, row++, 2);
    label(QStringLiteral("Дата"));
    datez = new QDateEdit(QDate::currentDate(), left);
    datez->setObjectName(QStringLiteral("datez"));
    datez->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    datez->setCalendarPopup(true);
    form->addWidget(datez, row++, 1, 1, 2);
    label(QStringLiteral("Замовник"));
    combo3 = new QLineEdit(left);
    combo3->setObjectName(QStringLiteral("combo3"));
    combo3->setReadOnly(true);
    form->addWidget(combo3, row++, 1, 1, 2);
    label(QStringLiteral("Постачальник"));
    combo4 = new QLineEdit(left);
    combo4->setObjectName(QStringLiteral("combo4"));
    combo4->setReadOnly(true);
    form->addWidget(combo4, row++, 1, 1, 2);
    label(QStringLiteral("Стан:"));
    combo5 = new QComboBox(left);
    combo5->setObjectName(QStringLiteral("combo5"));
    for (const OrderStatus& s : logic_->statuses())
        combo5->addItem(s.name + QStringLiteral("  ") + s.id, s.id);
    Image1 = new QLabel(left);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(20, 20);
    form->addWidget(combo5, row, 1);
    form->addWidget(Image1, row++, 2);
    label(QStringLiteral("Примітка"));
    text3 = new QLineEdit(left);
    text3->setObjectName(QStringLiteral("text3"));
    form->addWidget(text3, row++, 1, 1, 2);
    Command1 = new QPushButton(QStringLiteral("Виконати"), left);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("Відміна"), left);
    Command2->setObjectName(QStringLiteral("Command2"));
    auto* cmds = new QHBoxLayout;
    cmds->addWidget(Command1);
    cmds->addWidget(Command2);
    form->addLayout(cmds, row++, 0, 1, 3);
    form->setRowStretch(row, 1);
    outer->addWidget(left);

    Pf = new QStackedWidget(this);
    Pf->setObjectName(QStringLiteral("Pf"));
    auto* page1 = new QWidget(Pf);
    auto* p1 = new QVBoxLayout(page1);
    grid1 =
        grid(page1,
             {QString(), QString(), QStringLiteral("Назва"), QStringLiteral("Папір"),
              QStringLiteral("Електр."), QStringLiteral("Тип зміни"), QStringLiteral("Примітка")},
             "grid1");
    grid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    p1->addWidget(grid1, 3);
    auto* gb = new QHBoxLayout;
    plus = new QPushButton(QStringLiteral("+"), page1);
    plus->setObjectName(QStringLiteral("Command1_plus"));
    plus->setToolTip(QStringLiteral("Відмітити все"));
    minus = new QPushButton(QStringLiteral("-"), page1);
    minus->setObjectName(QStringLiteral("Command2_minus"));
    minus->setToolTip(QStringLiteral("Зняти всі відмітки"));
    Command3 = new QPushButton(QStringLiteral("Зберегти зміни"), page1);
    Command3->setObjectName(QStringLiteral("Command3"));
    gb->addWidget(plus);
    gb->addWidget(minus);
    gb->addStretch();
    gb->addWidget(Command3);
    p1->addLayout(gb);
    grid2 = grid(page1, {QString(), QStringLiteral("Назва зміни")}, "grid2");
    p1->addWidget(new QLabel(QStringLiteral("Зміни, додатки"), page1));
    p1->addWidget(grid2, 1);
    Pf->addWidget(page1);
    Pf->addWidget(new QWidget(Pf));
    outer->addWidget(Pf, 1);

    connect(combo1, &QComboBox::activated, this, [this](int i) {
        logic_->chooseProcess(i);
        showState();
    });
    connect(combo2, &QComboBox::activated, this, [this](int i) {
        readGrid();
        logic_->chooseStage(i);
        fillGrid();
        showState();
    });
    connect(cmdzam, &QPushButton::clicked, this, [this] {
        readGrid();
        const QString n = pickOrder ? pickOrder() : QString();
        if (n.trimmed().isEmpty()) return;
        logic_->pickOrder(n);
        fillGrid();
        showState();
    });
    connect(Command1, &QPushButton::clicked, this, [this] {
        readGrid();
        logic_->date = datez->date();
        logic_->note = text3->text();
        logic_->setStatusId(combo5->currentData().toString());
        logic_->execute();
        showState();
        combo1->setFocus();
    });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(combo5, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) showStatus(combo5->currentData().toString());
    });
    connect(plus, &QPushButton::clicked, this, [this] {
        readGrid();
        logic_->tickAll(true);
        fillGrid();
    });
    connect(minus, &QPushButton::clicked, this, [this] {
        readGrid();
        logic_->tickAll(false);
        fillGrid();
    });
    connect(Command3, &QPushButton::clicked, this, [this] {
        readGrid();
        logic_->saveAmendments();
    });
    connect(grid1, &QTableWidget::currentCellChanged, this, [this](int r, int, int previous) {
        if (filling_ || r == previous) return;
        readGrid();
        logic_->setCurrentRow(r);
        fillAmendments();
    });
    connect(grid2, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (filling_ || it->column() != 0) return;
        auto& a = logic_->amendments();
        if (it->row() < a.size()) a[it->row()].checked = it->checkState() == Qt::Checked;
    });
    fillGrid();
    showState();
}

frmproc::~frmproc() = default;

void frmproc::showStatus(const QString& id) {
    for (const OrderStatus& s : logic_->statuses())
        if (s.id == id) {
            QPixmap pm;
            pm.loadFromData(s.picture);
            Image1->setPixmap(pm);
        }
}

void frmproc::showState() {
    filling_ = true;
    StagedOrder& l = *logic_;
    combo2->clear();
    for (const Stage& s : l.stages()) combo2->addItem(s.caption + QStringLiteral("  ") + s.id);
    int stageIndex = -1;
    for (int i = 0; i < l.stages().size(); ++i)
        if (l.stages()[i].number == l.stage()) stageIndex = i;
    combo2->setCurrentIndex(stageIndex);
    combo2->setEnabled(l.stageChoosable());
    text2->setText(l.number());
    datez->setDate(l.date.isValid() ? l.date : QDate::currentDate());
    text3->setText(l.note);
    combo3->setText(l.declarant);
    combo4->setText(l.provider);
    combo5->setCurrentIndex(combo5->findData(l.statusId()));
    showStatus(l.statusId());
    for (QWidget* w : std::initializer_list<QWidget*>{datez, text3, combo3, combo4})
        w->setEnabled(l.fieldsEnabled());
    combo5->setEnabled(l.fieldsEnabled() && l.statusEnabled());
    cmdzam->setEnabled(l.canPick());
    Command1->setEnabled(l.canExecute());
    Pf->setCurrentIndex(l.page() - 1);
    Pf->setVisible(l.wide());
    filling_ = false;
    if (!l.wide()) {
        setMinimumWidth(0);
        resize(400, 360);
    } else {
        resize(1150, 560);
    }
}

void frmproc::fillGrid() {
    filling_ = true;
    auto& rows = logic_->rows();
    grid1->setRowCount(int(rows.size()));
    QStringList typeIds;
    for (const ChangeType& t : logic_->changeTypes()) typeIds << t.id;
    for (int r = 0; r < rows.size(); ++r) {
        const WorkRow& w = rows[r];
        auto* tick = cell(QString());
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        tick->setCheckState(w.checked ? Qt::Checked : Qt::Unchecked);
        grid1->setItem(r, 0, tick);
        auto* state = cell(w.sflag ? QStringLiteral("●") : QStringLiteral("✓"));
        if (w.sflag) state->setToolTip(QStringLiteral("Збережено"));
        grid1->setItem(r, 1, state);
        grid1->setItem(r, 2, cell(args_.decipher ? args_.decipher(w.caption) : w.caption));
        grid1->setItem(r, 3, cell(QString::number(w.txp), true));
        grid1->setItem(r, 4, cell(QString::number(w.txf), true));
        auto* types = new QComboBox(grid1);
        for (const ChangeType& t : logic_->changeTypes())
            types->addItem(t.id + QStringLiteral("  ") + t.name, t.id);
        types->setCurrentIndex(types->findData(w.mdoc.trimmed()));
        grid1->setCellWidget(r, 5, types);
        grid1->setItem(r, 6, cell(w.note, true));
    }
    grid1->resizeColumnsToContents();
    grid1->setColumnWidth(2, std::min(grid1->columnWidth(2), 420));
    if (logic_->currentRow() >= 0) grid1->setCurrentCell(logic_->currentRow(), 2);
    filling_ = false;
    fillAmendments();
}

void frmproc::fillAmendments() {
    filling_ = true;
    const auto& a = logic_->amendments();
    grid2->setRowCount(int(a.size()));
    for (int r = 0; r < a.size(); ++r) {
        auto* tick = cell(QString());
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        tick->setCheckState(a[r].checked ? Qt::Checked : Qt::Unchecked);
        grid2->setItem(r, 0, tick);
        grid2->setItem(r, 1, cell(a[r].az));
    }
    grid2->resizeColumnsToContents();
    filling_ = false;
}

// What the user changed in the grid goes back to the work list.
void frmproc::readGrid() {
    auto& rows = logic_->rows();
    for (int r = 0; r < rows.size() && r < grid1->rowCount(); ++r) {
        WorkRow& w = rows[r];
        if (auto* t = grid1->item(r, 0)) w.checked = t->checkState() == Qt::Checked;
        if (auto* t = grid1->item(r, 3)) w.txp = std::clamp(t->text().toInt(), 0, 99);
        if (auto* t = grid1->item(r, 4)) w.txf = std::clamp(t->text().toInt(), 0, 99);
        if (auto* c = qobject_cast<QComboBox*>(grid1->cellWidget(r, 5)))
            if (c->currentIndex() >= 0) w.mdoc = c->currentData().toString();
        if (auto* t = grid1->item(r, 6)) w.note = t->text().left(250);
    }
}

}  // namespace ordering
