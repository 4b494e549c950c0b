#pragma once
// The windows of staged orders, thin over the logic: the staged processing window frmproc,
// the order list infodov_list and the order picker infodov_nzam.

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "ordering/orderbook.h"
#include "ordering/stagedorder.h"
#include "search/infodov.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace platform {
class Messages;
class ProgramChooser;
}  // namespace platform

namespace ordering {

// The clear text of a stored designation or name.
using Decipher = std::function<QString(const QString&)>;

// The order picker: every order of orderlist in the reference-book window; choosing one (the
// choice button or Enter) gives its number, the book's first column.
class infodov_nzam : public search::infodov {
    Q_OBJECT
  public:
    infodov_nzam(OrderBook& book, QWidget* parent = nullptr);
    // The chosen order number, trimmed; empty when closed without a choice.
    QString chosen() const { return zn_orderlist_; }

  private:
    QString zn_orderlist_;
};

// The order list in the reference-book window, with the stages and documents of the current
// order; its Excel button opens the order's document and its own button deletes the order.
class infodov_list : public search::infodov {
    Q_OBJECT
  public:
    // The chooser is offered when the desktop has no program for the order's document.
    infodov_list(OrderBook& book, platform::Messages* messages, Decipher decipher,
                 QWidget* parent = nullptr, platform::ProgramChooser* chooser = nullptr);
    QTableWidget* cgrid1 = nullptr;  // stages
    QTableWidget* grid1 = nullptr;   // documents
    // Opens the current order's document; deletes the current order.
    void viewOrder();
    void deleteOrder();
    void refresh();

  private:
    void showOrder();
    std::optional<Order> currentOrder();
    OrderBook& orders_;
    platform::Messages* messages_;
    Decipher decipher_;
    platform::ProgramChooser* chooser_;
};

class frmproc : public QDialog {
    Q_OBJECT
  public:
    struct Args {
        QList<MarkedDocument> marked;
        QString dbpath;  // container file
        QString programFolder;
        Decipher decipher;  // for designations when they are stored enciphered
    };
    frmproc(OrderBook& book, platform::Messages* messages, OrderRequisites* requisites, Args args,
            QWidget* parent = nullptr);
    ~frmproc() override;

    StagedOrder& logic() { return *logic_; }
    // Opens the picker; tests replace it with their own choice.
    std::function<QString()> pickOrder;

    QComboBox *combo1 = nullptr, *combo2 = nullptr, *combo5 = nullptr;
    QLineEdit *text2 = nullptr, *combo3 = nullptr, *combo4 = nullptr, *text3 = nullptr;
    QDateEdit* datez = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton *cmdzam = nullptr, *Command1 = nullptr, *Command2 = nullptr;
    QStackedWidget* Pf = nullptr;
    QTableWidget *grid1 = nullptr, *grid2 = nullptr;
    QPushButton *plus = nullptr, *minus = nullptr, *Command3 = nullptr;

  private:
    void showState();
    void fillGrid();
    void fillAmendments();
    void readGrid();
    void showStatus(const QString& id);
    OrderBook& book_;
    platform::Messages* messages_;
    Args args_;
    std::unique_ptr<StagedOrder> logic_;
    bool filling_ = false;
};

}  // namespace ordering
