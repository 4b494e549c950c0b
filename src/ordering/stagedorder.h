#pragma once
// What the staged processing window does, without its widgets: the chosen process and stage,
// the picked order, the work list of the stage's documents with their amendments, and the
// carrying out of a stage ("Виконати"). Questions and notices go through Messages.

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "ordering/orderbook.h"

namespace platform {
class Messages;
}

namespace ordering {

// A row of the browser's result set: its mark, key, designation and name as stored, and the
// state text when the set has a column kst.
struct MarkedDocument {
    bool checked = false;
    QString id;
    QString caption;
    QString nameua;
    std::optional<QString> kst;
};

// A row of the work list (czamov): a document as the order would hold it (iff its key), its
// tick and whether it was loaded from the order's saved documents.
struct WorkRow : Purchase {
    bool checked = true;
    bool sflag = false;
};

struct Amendment {
    QString az;
    bool checked = false;
};

// What the order requisites form is handed at stage 3.
struct RequisitesCall {
    QString fcryption;
    QString bPath;
    QString dbpath;
    QString nzam;  // trimmed, lower case
    const QList<WorkRow>* czamov = nullptr;
};

// The order requisites form of stage 3 (it writes and dispatches the order document).
class OrderRequisites {
  public:
    virtual ~OrderRequisites() = default;
    virtual void frmzamov(const RequisitesCall& call) = 0;
};

// The text the window's supplier field holds.
QString supplierName();
// The customer of new orders: the trimmed `name` of the first record of htm\UserData.xml in
// the program folder; empty when the file or the element is missing.
QString customerName(const QString& programFolder);

// The key of the type of change and the marked-documents limit of stage 2.
inline constexpr int kOrderDocumentLimit = 1000;
// How many designations the stage-2 question lists.
inline constexpr int kQuestionListed = 20;

class StagedOrder {
  public:
    struct Setup {
        QString fcryption;
        QString bPath;   // program folder
        QString dbpath;  // container file
        QString customer;
        // Designations as stored into clear text (when the database enciphers them).
        std::function<QString(const QString&)> decipher;
    };
    StagedOrder(OrderBook& book, platform::Messages* messages, OrderRequisites* requisites,
                QList<MarkedDocument> marked, Setup setup);

    // Lists.
    const QList<Process>& processes() const { return processes_; }
    const QList<Stage>& stages() const { return stages_; }
    const QList<OrderStatus>& statuses() const { return statuses_; }
    const QList<ChangeType>& changeTypes() const { return types_; }

    // Choices.
    void chooseProcess(int index);
    void chooseStage(int index);  // -1: none
    // The order picked for the current stage; false when it is not taken.
    bool pickOrder(const QString& nzam);
    void execute();

    // State.
    QString processCode() const { return process_; }
    int stage() const { return stage_; }
    QString number() const { return number_; }
    QString statusId() const { return status_; }
    void setStatusId(const QString& id) { status_ = id; }
    QString statusName(const QString& id) const;
    QDate date;
    QString note;
    QString declarant;
    QString provider;
    bool canExecute() const { return canExecute_; }
    bool canPick() const { return canPick_; }
    bool statusEnabled() const { return statusEnabled_; }
    bool fieldsEnabled() const { return fieldsEnabled_; }
    bool stageChoosable() const { return stageChoosable_; }
    bool wide() const { return wide_; }
    // 1 for the process Z, 2 for any other.
    int page() const {
        return process_.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0 ? 1 : 2;
    }

    // The work list and the amendments of its current row.
    QList<WorkRow>& rows() { return rows_; }
    void tickAll(bool on);
    void setCurrentRow(int row);
    int currentRow() const { return current_; }
    QList<Amendment>& amendments() { return amendments_; }
    void saveAmendments();
    void setDecipher(std::function<QString(const QString&)> d) { setup_.decipher = std::move(d); }

  private:
    void fillMarked();
    int lastStage() const;

    OrderBook& book_;
    platform::Messages* messages_;
    OrderRequisites* requisites_;
    QList<MarkedDocument> marked_;
    Setup setup_;
    QList<Process> processes_;
    QList<Stage> stages_;
    QList<OrderStatus> statuses_;
    QList<ChangeType> types_;
    QString process_;
    int stage_ = 0;
    QString number_;
    QString status_ = QStringLiteral("1");
    bool canExecute_ = false, canPick_ = false, statusEnabled_ = false, fieldsEnabled_ = false;
    bool stageChoosable_ = false, wide_ = false;
    QList<WorkRow> rows_;
    int current_ = -1;
    QList<Amendment> amendments_;
};

}  // namespace ordering
