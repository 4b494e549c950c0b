#include "search/fieldlistchooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "model/propertytext.h"
#include "platform/messages.h"

namespace search {

namespace {

QString position(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

bool excluded(const model::FieldDefinition& f, const QString& listKey) {
    auto has = [&](const char* key) {
        return !model::getvalstring(f.values, QString::fromLatin1(key)).isEmpty();
    };
    if (listKey.compare(QLatin1String("GridFieldList"), Qt::CaseInsensitive) == 0)
        return has("NotGrid");
    if (listKey.compare(QLatin1String("FullFieldList"), Qt::CaseInsensitive) == 0)
        return has("NotFull");
    if (listKey.compare(QLatin1String("ShortFieldList"), Qt::CaseInsensitive) == 0)
        return has("NotShort");
    if (listKey.compare(QLatin1String("FavorFieldList"), Qt::CaseInsensitive) == 0)
        return f.fieldtype != model::fieldtype::Flag || (!has("RefPicture") && !has("RefName"));
    return false;
}

}  // namespace

QList<FieldChoiceRow> chooserRows(const model::FieldDefinitions& defs, const QString& list,
                                  const QString& table, const QString& listKey) {
    std::vector<const model::FieldDefinition*> offered;
    for (const model::FieldDefinition& f : defs.rows())
        if (!f.isTableRow() &&
            f.tblname.trimmed().compare(table.trimmed(), Qt::CaseInsensitive) == 0 &&
            !excluded(f, listKey))
            offered.push_back(&f);
    auto named = [&](const QString& name) -> const model::FieldDefinition* {
        for (const auto* f : offered)
            if (f->caption.trimmed().toLower() == name) return f;
        return nullptr;
    };
    QList<FieldChoiceRow> rows;
    QStringList items;
    for (const QString& part : list.toLower().split(QLatin1Char(','))) {
        const QString item = part.trimmed();
        items << item;
        const auto* f = named(item);
        bool already = false;
        for (const FieldChoiceRow& r : rows) already = already || r.rfname == item;
        if (!f || already) continue;
        rows.append({position(int(rows.size()) + 1), true, item, f->nameua.trimmed()});
    }
    for (const auto* f : offered) {
        const QString name = f->caption.trimmed().toLower();
        if (items.contains(name)) continue;
        bool already = false;
        for (const FieldChoiceRow& r : rows) already = already || r.rfname == name;
        if (!already) rows.append({QString(), false, name, f->nameua.trimmed()});
    }
    return rows;
}

void chkfield(QList<FieldChoiceRow>& rows, int row) {
    if (row < 0 || row >= rows.size()) return;
    if (rows[row].rvalue) {
        int highest = 0;
        for (const FieldChoiceRow& r : rows) highest = std::max(highest, r.rcount.toInt());
        rows[row].rcount = position(highest + 1);
        return;
    }
    const int p = rows[row].rcount.toInt();
    rows[row].rcount.clear();
    if (p <= 0) return;
    for (FieldChoiceRow& r : rows)
        if (!r.rcount.isEmpty() && r.rcount.toInt() > p) r.rcount = position(r.rcount.toInt() - 1);
}

void clearMarks(QList<FieldChoiceRow>& rows) {
    for (FieldChoiceRow& r : rows) {
        r.rvalue = false;
        r.rcount.clear();
    }
}

QString chooserResult(const QList<FieldChoiceRow>& rows, const QString& listKey) {
    QList<const FieldChoiceRow*> ordered;
    for (const FieldChoiceRow& r : rows) ordered << &r;
    // By position as text: the rows without one first, in table order.
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const FieldChoiceRow* a, const FieldChoiceRow* b) { return a->rcount < b->rcount; });
    const bool grid = listKey.compare(QLatin1String("GridFieldList"), Qt::CaseInsensitive) == 0;
    QStringList out;
    for (const FieldChoiceRow* r : ordered)
        if (r->rvalue || (grid && (r->rfname == QLatin1String("nameua") ||
                                   r->rfname == QLatin1String("caption"))))
            out << r->rfname.trimmed().toLower();
    return out.join(QLatin1Char(','));
}

dov_tabfld::dov_tabfld(QList<FieldChoiceRow> rows, const QString& table, const QString& listKey,
                       QWidget* parent, const QString& programFolder)
    : infodov(nullptr, nullptr, parent), rows_(std::move(rows)), key_(listKey) {
    Q_UNUSED(programFolder);
    setObjectName(QStringLiteral("dov_tabfld"));
    setWindowTitle(QStringLiteral("Список полів для ") + listKey + QStringLiteral(" таблиці ") +
                   table);
    for (int i = 0; i < rows_.size(); ++i) order_ << i;
    // The frame's search, filter and export serve no field list.
    for (QWidget* w :
         std::initializer_list<QWidget*>{c_jump, c_jumpnext, c_locate, c_out, c_excel, Combo1}) {
        w->hide();
        w->setEnabled(false);
    }
    offerFilter(false);
    setAction(c_top, [this] { go(0); });
    setAction(c_back, [this] { go(grid_->currentRow() - 1); });
    setAction(c_next, [this] { go(grid_->currentRow() + 1); });
    setAction(c_end, [this] { go(grid_->rowCount() - 1); });
    setAction(c_exit, [this] { reject(); });
    c_top->setToolTip(QStringLiteral("На початок списку (Ctrl+PgUp)"));
    c_back->setToolTip(QStringLiteral("Попередній запис"));
    c_next->setToolTip(QStringLiteral("Наступний запис"));
    c_end->setToolTip(QStringLiteral("В кінець списку (Ctrl+PgDown)"));
    c_exit->setToolTip(QStringLiteral("Вихід в меню (Esc)"));

    grid_ = infodov::g1;
    grid_->setObjectName(QStringLiteral("g1"));
    // The chooser sorts by its own rule (positions stay), not the book's.
    disconnect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, nullptr);
    grid_->horizontalHeader()->setSectionsMovable(false);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setColumnCount(4);
    grid_->setHorizontalHeaderLabels(
        {QString(), QString(), QStringLiteral("Поле"), QStringLiteral("Назва поля")});
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    grid_->horizontalHeader()->setStretchLastSection(true);
    hdrchk_ = new QToolButton(grid_->horizontalHeader());
    hdrchk_->setObjectName(QStringLiteral("hdrchk"));
    hdrchk_->setText(QStringLiteral("..."));
    hdrchk_->setToolTip(QStringLiteral("Зняти всі відмітки"));
    hdrchk_->move(grid_->columnWidth(0), 0);
    connect(hdrchk_, &QToolButton::clicked, this, [this] {
        clearMarks(rows_);
        fill();
        grid_->setCurrentCell(0, 1);
    });
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &dov_tabfld::sortBy);
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != 1) return;
        const int r = order_.value(item->row(), -1);
        if (r < 0) return;
        rows_[r].rvalue = item->checkState() == Qt::Checked;
        chkfield(rows_, r);
        fill();
    });
    fill();
    go(0);
    top_end();
    resize(640, 480);
}

void dov_tabfld::go(int row) {
    if (grid_->rowCount()) grid_->setCurrentCell(std::clamp(row, 0, grid_->rowCount() - 1), 1);
    grid_->setFocus();
}

void dov_tabfld::top_end() {
    // The rows are the chooser's, not a book's: the counter and the buttons follow g1.
    if (!grid_) return;
    const int n = grid_->rowCount(), r = grid_->currentRow();
    const bool some = n > 1 && r >= 0;
    c_top->setEnabled(some && r > 0);
    c_back->setEnabled(some && r > 0);
    c_next->setEnabled(some && r + 1 < n);
    c_end->setEnabled(some && r + 1 < n);
    h1->setText(QStringLiteral("Біжучий запис: ") + QString::number(r + 1) + QStringLiteral(" з ") +
                QString::number(n));
}

void dov_tabfld::fill() {
    filling_ = true;
    const int current = grid_->currentRow();
    grid_->setRowCount(int(order_.size()));
    for (int i = 0; i < order_.size(); ++i) {
        const FieldChoiceRow& r = rows_[order_[i]];
        auto text = [](const QString& t) {
            auto* item = new QTableWidgetItem(t);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            return item;
        };
        grid_->setItem(i, 0, text(r.rcount));
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        tick->setCheckState(r.rvalue ? Qt::Checked : Qt::Unchecked);
        grid_->setItem(i, 1, tick);
        grid_->setItem(i, 2, text(r.rfname));
        grid_->setItem(i, 3, text(r.rfnameua));
    }
    if (current >= 0 && current < grid_->rowCount()) grid_->setCurrentCell(current, 1);
    filling_ = false;
}

void dov_tabfld::sortBy(int column) {
    if (column == 1) return;
    ascending_ = sortColumn_ == column ? !ascending_ : true;
    sortColumn_ = column;
    auto field = [&](int i) {
        const FieldChoiceRow& r = rows_[i];
        return column == 0 ? r.rcount : column == 2 ? r.rfname : r.rfnameua;
    };
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        return ascending_ ? field(a) < field(b) : field(b) < field(a);
    });
    fill();
}

void dov_tabfld::confirm() {
    result_ = chooserResult(rows_, key_);
    accept();
}

void dov_tabfld::keyPressEvent(QKeyEvent* e) {
    // Enter builds the list; the other keys are the frame's.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        confirm();
        return;
    }
    infodov::keyPressEvent(e);
}

std::optional<QString> dov_tabfld::choose(const QString& databaseFolder, const QString& list,
                                          const QString& table, const QString& listKey,
                                          QWidget* parent) {
    auto defs = model::FieldDefinitions::read(
        QDir(databaseFolder).filePath(QStringLiteral("db2settings.dbf")));
    if (!defs) return std::nullopt;
    dov_tabfld window(chooserRows(*defs, list, table, listKey), table, listKey, parent);
    window.setWindowState(Qt::WindowMaximized);
    window.exec();
    return window.result();
}

}  // namespace search
