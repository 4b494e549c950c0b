#pragma once
// The order tables of one documents database, opened shared: the processes and their stages,
// the order numbering, the orders with their stage rows and documents, the documents' order
// mark (docs.nzam) and the deletion of an order. Every write is a single-row change, except
// the two steps other workstations must not interleave: issuing a number (under the lock of
// the counter table) and drawing a document row id with its append (under the lock of
// docs_purchase).

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/result.h"
#include "xbase/errors.h"
#include "xbase/value.h"

namespace xbase {
class Database;
class Table;
}  // namespace xbase

namespace ordering {

struct Process {
    QString code;
    QString caption;
    QString tablbd;
};

struct Stage {
    QString id;  // Z.2
    QString caption;
    int number = 0;  // the text after the first point
};

struct OrderStatus {
    QString id;
    QString name;
    QByteArray picture;
};

struct ChangeType {
    QString id;
    QString name;
};

struct Order {
    QString nzam;
    QDate datez;
    QString declarant;
    QString provider;
    QString statezam;
    QString ordername;
};

struct StageRow {
    QString stepproc;
    QDate datestep;
    QString comm;
};

// A document of an order as docs_purchase holds it (texts trimmed).
struct Purchase {
    QString id;
    QString iff;
    QString nzam;
    QString caption;
    QString nameua;
    int txp = 1;
    int txf = 0;
    QString mdoc = QStringLiteral("1");
    QString note;
    QString az;
};

// What deleting an order did.
enum class Deletion { Deleted, Refused, NoSuchOrder };

// Order numbers and other keys compare this way: trimmed, letter case ignored.
QString orderKey(const QString& s);
// The stage number of a stage id: the text after its first point.
int stageNumber(const QString& stageId);

class OrderBook {
  public:
    // Opens the order tables, docs and docs_az of the container in the database folder.
    static platform::Result<std::unique_ptr<OrderBook>> open(const QString& dbFolder);
    ~OrderBook();
    OrderBook(const OrderBook&) = delete;
    OrderBook& operator=(const OrderBook&) = delete;

    const QString& folder() const { return folder_; }

    // Processes (parent "0") and the stages of one, by id.
    platform::Result<QList<Process>> processes();
    platform::Result<QList<Stage>> stages(const QString& code);
    // The highest stage number of the process; 0 when it has none.
    int lastStage(const QString& code);
    // The caption of a kproc row by id (case-blind); empty when there is none.
    QString captionOf(const QString& id);
    platform::Result<QList<OrderStatus>> statuses();
    platform::Result<QList<ChangeType>> changeTypes();

    platform::Result<QList<Order>> orders();
    std::optional<Order> order(const QString& nzam);
    QList<StageRow> stageRows(const QString& nzam);
    std::optional<StageRow> stageRow(const QString& nzam, int stage);
    QList<Purchase> purchases(const QString& nzam);

    // A new order number for the process: the code and the counter after the increase, seven
    // digits. Fails with kind Locked when another workstation holds the counter table.
    xbase::Expected<QString> keygen(const QString& code, int lockTimeoutMs = 3000);
    // Stage 1: a number, the order row (status "1") and one stage row per stage of the
    // process, the row of stage 1 dated with the note.
    xbase::Expected<QString> createOrder(const QString& code, const QDate& date,
                                         const QString& declarant, const QString& provider,
                                         const QString& note);
    // Single-row stores; a missing row is skipped.
    platform::Status setStatus(const QString& nzam, const QString& statusId);
    platform::Status setStage(const QString& nzam, int stage, const QDate& date,
                              const QString& note);
    // The file name of the order's document in the orders folder.
    platform::Status setOrderName(const QString& nzam, const QString& ordername);
    // The page count (kps) of the document; nothing when there is no such document, 0 for a
    // null count.
    std::optional<double> pageCount(const QString& iff);

    // Puts a document into the order: its docs_purchase row of the order is rewritten, or
    // appended with the next row id, and docs.nzam names the order.
    platform::Status savePurchase(const QString& nzam, const Purchase& row);
    // Takes a document out of the order: its row of this order goes, and its mark is cleared
    // when it names this order.
    platform::Status removePurchase(const QString& nzam, const QString& iff);
    // Clears the document's mark when it names this order (a document may since have gone
    // into another order, whose mark stays).
    platform::Status clearMark(const QString& nzam, const QString& iff);
    // The docs.nzam of a document; nothing when there is no such document.
    std::optional<QString> markOf(const QString& iff);

    // The stored caption and nameua (texts, null kept as null) of the documents by key
    // (trimmed, lower case), in one pass over docs.
    struct DocumentTexts {
        xbase::Value caption;
        xbase::Value nameua;
    };
    QHash<QString, DocumentTexts> documentTexts();

    // The txf of the document's first docs_purchase row in any order (0 when none).
    int firstTxf(const QString& iff);
    // The names of the document's amendments (docs_az), in table order.
    QStringList amendments(const QString& iff);

    // Deletes an order of status 1, 3 or 4 with its stage rows and documents (clearing their
    // marks) and its order document, which is deleted only when it is a file zm_*.rtf directly
    // in the database's orders folder.
    platform::Result<Deletion> deleteOrder(const QString& nzam);

  private:
    OrderBook() = default;
    xbase::Table& table(const QString& name);
    platform::Status setMark(const QString& iff, const QString& nzam, bool onlyIfNames);

    QString folder_;
    std::unique_ptr<xbase::Database> db_;
    struct Tables;
    std::unique_ptr<Tables> t_;
};

}  // namespace ordering
