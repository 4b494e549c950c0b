#pragma once
// The checkable grid of the browser's result sets: column 0 is the mark, a row move reports
// the row's id, Space and a click on the mark toggle it, the mark's header marks or clears
// every row, and the grid counts the marks it made.

#include <QString>
#include <QWidget>
#include <vector>

#include "browser/resultmodel.h"

class QTableView;

namespace browsing {

class infogrid : public QWidget {
    Q_OBJECT
  public:
    explicit infogrid(const QString& sourcecursor, QWidget* parent = nullptr);

    QString sourcecursor;
    int selectedcount = 0;
    // The id of the current row; "" when the set stands on none.
    QString currentrecid() const;
    int currentRow() const;
    void setCurrentRow(int row);
    // Makes the current row count as not yet shown: the next click or key shows it.
    void forgetShownRow() { lastRow_ = -2; }

    void setCursor(xbase::Cursor* cursor, const QStringList& fields, const QStringList& headers);
    // Widths of the field columns as the database defines them; each column is made at least
    // as wide as its header's text (up to a limit past which the header elides), and the
    // last one takes the room left. With exact widths the headers do not widen their columns
    // and the first field column takes the room left instead.
    void setFieldWidths(std::vector<int> widths, bool exact = false);

    ResultModel* model() const { return model_; }
    QTableView* grid() const { return view_; }

    // Marking: the toggle of the current row, the mark-all header, and selectall/unselectall.
    void toggleCurrent();
    void headerClick();
    void selectall();
    void unselectall();

  signals:
    void itemchange(const QString& id);
    void itemdblclick(const QString& id);
    void itemcheck(const QString& id);
    void itemrightclick(const QString& id);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void rowChanged();
    ResultModel* model_;
    QTableView* view_;
    int lastRow_ = -2;
    void applyWidths();
    std::vector<int> widths_;
    bool exact_ = false;
};

}  // namespace browsing
