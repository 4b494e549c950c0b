#pragma once
// The order reports: F01, the ordered documents of the orders of a period, and F02, the
// progress of those orders stage by stage; gathered from the order tables and written into
// the .docx templates Reports\Q2_report1.docx and Q2_report2.docx (the first table's second
// row is the model row; the bookmarks datestart and dateend take the period).

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "ordering/orderbook.h"
#include "platform/result.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace platform {
class Messages;
}

namespace ordering {

// The number of a designation: the digits before the first ":", else before the first "-"
// (all of them without one), read as a number; 0 without digits.
qint64 documentNumber(const QString& designation);

struct F01Row {
    xbase::Value caption, nameua;  // as stored
    QString az, nzam;
    int txp = 0, txf = 0;
    QDate datez;
    QString nstat, fstat;
    qint64 num = 0;
};

struct F02Row {
    QString nzam, prov, nstep;
    QDate dstep;
    QString com;
};

enum class ReportKind { F01, F02 };
// F01's sort: the document number, the order date, the order number.
enum class F01Order { Number, Date, Order };

class OrderReports {
  public:
    using Decipher = std::function<QString(const QString&)>;
    OrderReports(OrderBook& book, Decipher decipher, bool crcaption, bool crnameua);

    // Gathers the rows of the orders dated from..to, both included; the row count.
    int gather(ReportKind kind, const QDate& from, const QDate& to);
    ReportKind kind() const { return kind_; }
    const QList<F01Row>& f01() const { return f01_; }
    const QList<F02Row>& f02() const { return f02_; }
    // The cells of the report's rows, in the report's order.
    QList<QStringList> f01Cells(F01Order order) const;
    QList<QStringList> f02Cells() const;
    // Writes the report from its template into a .docx file.
    platform::Status write(const QString& templateFile, const QString& outFile,
                           F01Order order) const;

  private:
    OrderBook& book_;
    Decipher decipher_;
    bool crcaption_, crnameua_;
    ReportKind kind_ = ReportKind::F01;
    QDate from_, to_;
    QList<F01Row> f01_;
    QList<F02Row> f02_;
};

// The report window.
class qreports : public QDialog {
    Q_OBJECT
  public:
    qreports(OrderBook& book, platform::Messages* messages, const QString& programFolder,
             OrderReports::Decipher decipher, QWidget* parent = nullptr);
    ~qreports() override;

    QComboBox *combo1 = nullptr, *combo2 = nullptr;
    QDateEdit *datetime1 = nullptr, *datetime2 = nullptr;
    QLabel *Label1 = nullptr, *sortLabel = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr;
    int step = 1;
    // Where the last report was written (the desktop opens it).
    QString written;
    // Opens the written document; tests replace it.
    std::function<void(const QString&)> openDocument;

  private:
    void next();
    void print();
    OrderBook& book_;
    platform::Messages* messages_;
    QString program_;
    std::unique_ptr<OrderReports> reports_;
};

}  // namespace ordering

namespace ordering {
// Writes the report templates Q2_report1.docx (F01) and Q2_report2.docx (F02) into a folder.
platform::Status writeReportTemplates(const QString& reportsFolder);
}  // namespace ordering
