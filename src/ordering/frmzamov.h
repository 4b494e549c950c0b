#pragma once
// The order requisites window of stage 3: the supplier's and the customer's details, the ways
// the invoice and the goods are received, and the build of the order document, which is
// copied into the database's orders folder, packed with its order table and mailed or saved.

#include <QDialog>
#include <functional>
#include <optional>

#include "ordering/requisites.h"
#include "ordering/stagedorder.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace platform {
class Clock;
class Messages;
}  // namespace platform

namespace ordering {

// What the window reaches outside itself; tests replace the desktop parts.
struct RequisitesServices {
    OrderBook* book = nullptr;
    platform::Messages* messages = nullptr;
    std::function<QString(const QString&)> decipher;  // the field cipher of the main window
    platform::Clock* clock = nullptr;                 // null: the current clock
    // The folder chosen for saving; empty when the user cancelled. Null: the folder dialog.
    std::function<QString()> chooseFolder;
    // Starts the desktop's mail program; false when it cannot be started. Null: a detached
    // process.
    std::function<bool(const QStringList& args)> startMailProgram;
    // The clear text of a stored secret. Null: the user's secret store.
    std::function<std::optional<QString>(const QString&)> unprotect;
    QString caFile;   // extra trusted certificates for the SSL sender, when no setting names one
    int sslPort = 0;  // tests: the port of a loopback server in place of the sender's 465
};

class frmzamov : public QDialog {
    Q_OBJECT
  public:
    frmzamov(const RequisitesCall& call, RequisitesServices services, QWidget* parent = nullptr);

    RequisitesBoxes boxes() const;
    QString thisklient() const { return thisklient_; }

    // The buttons.
    void order();
    void saveToFile();
    void cancelOrder();

  private:
    void build(bool mail);
    bool mailArchive(const QString& archive);
    void sendmail(const QString& file);
    bool saveArchive(const QString& archive);
    void step(const QString& text);
    void tell(const QString& text);

    RequisitesCall call_;
    QList<WorkRow> rows_;
    RequisitesServices s_;
    QString thisklient_;
    QLineEdit *padress_, *ptel_, *pfax_, *pemail_, *pfone_, *pkonpers_;
    QPlainTextEdit* pprym_;
    QComboBox *invoiceWay_, *goodsWay_;
    QStackedWidget *invoicePages_, *goodsPages_;
    QList<QLineEdit*> invoiceAddress_, goodsAddress_;
    QLineEdit *invoiceEmail_, *invoiceFax_;
    QLabel *warning_, *progress_;
    QList<QPushButton*> buttons_;
};

// Opens frmzamov for the order, modal.
class RequisitesForm : public OrderRequisites {
  public:
    RequisitesForm(RequisitesServices services, QWidget* parent)
        : s_(std::move(services)), parent_(parent) {}
    void frmzamov(const RequisitesCall& call) override;

  private:
    RequisitesServices s_;
    QWidget* parent_;
};

}  // namespace ordering
