#include "browser/myheader.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTableView>

#include "browser/infogrid.h"
#include "browser/searchlogic.h"

namespace browsing {

MyHeader::MyHeader(infogrid* grid, QStringList fields, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), grid_(grid), fields_(std::move(fields)) {
    descendingNext_.assign(fields_.size() + 1, false);
    setSectionsClickable(true);
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setFixedHeight(20);
    setSectionsMovable(false);
    connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0)
            grid_->headerClick();
        else if (!sortable_ && headclick)
            headclick(section);
        else
            sortBy(section);
    });
    // A refilled grid starts over: no arrow, ascending first.
    connect(grid_->model(), &QAbstractItemModel::modelReset, this, [this] {
        descendingNext_.assign(fields_.size() + 1, false);
        setSortIndicatorShown(false);
    });
}

void MyHeader::becomeSortable() {
    sortable_ = true;
    descendingNext_.assign(fields_.size() + 1, false);
    setSortIndicatorShown(false);
}

QString MyHeader::cascending(int column) const {
    const bool desc = column > 0 && column < int(descendingNext_.size()) && descendingNext_[column];
    return desc ? QStringLiteral("DESCENDING") : QStringLiteral("ASCENDING");
}

bool MyHeader::sortBy(int column) {
    if (column <= 0 || column > fields_.size()) return false;
    xbase::Cursor* set = grid_->model()->cursor();
    if (!set || set->recordCount() == 0) return false;
    const QString field = fields_[column - 1].trimmed();
    QString expression = field;
    if (isCrypted && isCrypted(field) && functions && functions->find(QStringLiteral("decr")))
        expression = QStringLiteral("decr(%1)").arg(field);
    // The set stands on the grid's row, whatever the cursor was last moved to.
    const int row = grid_->currentRow();
    if (row >= 0) set->goTo(uint32_t(row + 1));
    const bool descending = descendingNext_[column];
    auto kept = sortKeepingId(*set, expression, descending, functions);
    if (!kept) {
        if (tell) tell(kept.message());
        return false;
    }
    descendingNext_[column] = !descending;
    setSortIndicatorShown(true);
    setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    grid_->model()->refresh();
    grid_->setCurrentRow(int(*kept) - 1);
    grid_->grid()->setFocus();
    return true;
}

void MyHeader::toggleColumn(int column) {
    infogrid* target = chooserGrid ? chooserGrid.data() : grid_;
    QTableView* view = target->grid();
    const int count = view->model() ? view->model()->columnCount() : 0;
    if (column <= 0 || column >= count) return;
    int visible = 0;
    for (int c = 1; c < count; ++c) visible += view->isColumnHidden(c) ? 0 : 1;
    if (!view->isColumnHidden(column) && visible <= 1) return;
    view->setColumnHidden(column, !view->isColumnHidden(column));
}

void MyHeader::contextMenuEvent(QContextMenuEvent* e) {
    infogrid* target = chooserGrid ? chooserGrid.data() : grid_;
    QTableView* view = target->grid();
    QAbstractItemModel* m = view->model();
    if (!m) return;
    QMenu menu;
    for (int c = 1; c < m->columnCount(); ++c) {
        QString caption = m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString();
        if (caption.isEmpty())
            caption = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QAction* a = menu.addAction(caption);
        a->setCheckable(true);
        a->setChecked(!view->isColumnHidden(c));
        connect(a, &QAction::triggered, this, [this, c] { toggleColumn(c); });
    }
    menu.exec(e->globalPos());
}

}  // namespace browsing
