#pragma once
// The sortable column header of the result grids: a click on a data column sorts the grid's
// result set by that column in memory (the clear text of an enciphered column), flipping the
// direction each time and showing it with the header's arrow; the current document stays
// current. Its right-click menu hides and shows the data columns of a chosen grid, keeping
// at least one of them visible.

#include <QHeaderView>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "xbase/expr.h"

namespace browsing {

class infogrid;

class MyHeader : public QHeaderView {
    Q_OBJECT
  public:
    // fields: the grid list, column k+1 showing fields[k].
    MyHeader(infogrid* grid, QStringList fields, QWidget* parent = nullptr);

    // How a field enters the sort key (its clear text through decr() when enciphered) and
    // the functions the key may call.
    std::function<bool(const QString& field)> isCrypted;
    const xbase::FunctionRegistry* functions = nullptr;
    // Where a refused sort is told (a transient message of 1.5 s in the window).
    std::function<void(const QString&)> tell;
    // The grid whose columns the right-click menu toggles (the group grid).
    QPointer<infogrid> chooserGrid;
    // Until its grid is first filled the header is the set-up header: a click on a data
    // column goes to the window's headclick instead of sorting here.
    std::function<void(int column)> headclick;
    bool sortable() const { return sortable_; }
    // The grid was filled: from now on the header sorts by itself, ascending first.
    void becomeSortable();

    // "ASCENDING" or "DESCENDING": the direction of the next sort of a column.
    QString cascending(int column) const;
    // Sorts by a data column (1-based in the grid); false when refused or nothing to sort.
    bool sortBy(int column);
    // The column chooser: toggles one data column, unless it is the last visible one.
    void toggleColumn(int column);

  protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    infogrid* grid_;
    QStringList fields_;
    std::vector<bool> descendingNext_;
    bool sortable_ = false;
};

}  // namespace browsing
