#pragma once
// What the order requisites window works with, without its widgets: the details files, the
// named values of the order template, the order table drkzamov, the mail settings, the order
// template itself and the hand-over to the desktop's mail program.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ordering/orderbook.h"
#include "ordering/stagedorder.h"
#include "platform/result.h"

namespace ordering {

// The records of a details file (htm\TarveskData.xml, htm\UserData.xml): one per group element,
// its child elements the fields (names in lower case, texts trimmed). Empty when the file is
// missing or unreadable.
QList<QHash<QString, QString>> detailRecords(const QString& path);

// The invoice ways and the goods ways, in list order.
QStringList invoiceWays();
QStringList goodsWays();
// The panel page of a way: 1 address, 2 e-mail, 3 fax, 4 nothing.
int wayPage(const QString& way);

// The boxes of the window, as the user left them.
struct RequisitesBoxes {
    QString padress, ptel, pfax, pemail;  // supplier
    QString pfone, pkonpers, pprym;       // customer phone, contact person, note
    QString invoiceWay, goodsWay;
    // Region, district, town, postal index, street and house.
    QStringList invoiceAddress{5}, goodsAddress{5};
    QString invoiceEmail, invoiceFax;
};

// The template's named values: every text trimmed, those that do not apply to the chosen
// ways empty.
QHash<QString, QString> namedValues(const RequisitesBoxes& boxes, const QString& nzam,
                                    const QString& customer);

// What a row of drkzamov needs to know besides the work list.
struct OrderTableSource {
    QList<ChangeType> types;
    std::function<std::optional<double>(const QString& iff)> pageCount;  // null: not found
    std::function<QString(const QString&)> decipher;  // set when names are enciphered
    QString declarant;
    QString misto;  // the town box of the invoice address
    QString nzam;
    QDateTime now;
};

// Writes drkzamov.dbf anew with one row per ticked row of the work list, numbered from 1.
platform::Status writeOrderTable(const QString& path, const QList<WorkRow>& rows,
                                 const OrderTableSource& source);

// The order mail settings of the settings table, defaults for missing or empty keys.
struct OrderMailSettings {
    QString server;
    int port = 465;
    QString mailbox;
    QString login;
    QString password;
    bool ssl = true;  // false: through the program's own SMTP client
    QString caFile;   // OrderCAFile: extra certificates the SSL sender trusts
};
inline constexpr const char* kDefaultOrderPassword = "vurdakpesto";
// The password is read through unprotect (a protected value deciphered, an older clear one
// taken as it is); one that does not verify counts as missing.
OrderMailSettings readOrderMailSettings(
    const QString& settingsTable,
    const std::function<std::optional<QString>(const QString&)>& unprotect);

// The argument vector that hands a letter with one attachment to the desktop's mail program.
QStringList mailProgramArguments(const QString& to, const QString& subject,
                                 const QString& attachment);

// Writes the order template zamov.sab into the folder.
platform::Status writeOrderTemplate(const QString& folder);

}  // namespace ordering
