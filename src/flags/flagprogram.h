#pragma once
// The flag programs: each recomputes the status codes of the documents of one database code
// and stamps the run into info.flagupdate. What they share is the frame here: the structure
// test, the pass over the documents with the progress window, the stamp and the closing
// message. The programs form a fixed registry by database code; nothing is looked up or run
// by a name made from data.

#include <QString>
#include <functional>
#include <memory>

#include "platform/result.h"
#include "xbase/table.h"

namespace platform {
class Clock;
class Messages;
}  // namespace platform
namespace xbase {
class Database;
class DataContext;
class Reader;
}  // namespace xbase

namespace flags {

class Progress;
struct DateWindows;

// What a run works in: the browser's data context with its open container, where the
// documents table stays open as `docs` after the run.
struct FlagEnvironment {
    xbase::DataContext* context = nullptr;
    const xbase::Database* database = nullptr;
    platform::Messages* messages = nullptr;
    Progress* progress = nullptr;
    const platform::Clock* clock = nullptr;  // the current clock when none
    // Asked every few rows; true stops the run, and what it wrote to the documents is put
    // back byte for byte (the stamp is not written).
    std::function<bool()> cancelled;
};

inline const QString kFlagsCancelled =
    QStringLiteral("Оновлення розрахункових даних скасовано. Таблиці залишено без змін.");

// The stamp of a run: dd/mm/yyyy hh:mm:ss.
QString flagStamp(const QDateTime& at);

class FlagProgram {
  public:
    enum class Outcome { Done, WrongStructure, Failed, Cancelled };
    struct Result {
        Outcome outcome = Outcome::Done;
        QString message;  // the failure's text
        uint32_t processed = 0;
    };

    virtual ~FlagProgram();
    // "flag_" and the code.
    virtual QString name() const = 0;
    // One run over the database folder (where info.dbf and Reestr\minireestrall.DBF lie).
    // Every outcome has been told to the user when it returns.
    Result run(const FlagEnvironment& env, const QString& pdatapath);

    // The parts of run() for a run outside the window thread. First, on the window thread:
    // the structure test and the documents table open as `docs` in the context; Done when
    // the pass may go on (nothing told), else what run() would have told and returned.
    Result begin(const FlagEnvironment& env);
    // Then, anywhere: the pass over `docs` (the caller's own handle of the documents table
    // of `db`) and the stamp. Tells nothing; env.context and env.messages are not used.
    Result pass(xbase::Table& docs, const xbase::Database& db, const QString& pdatapath,
                const FlagEnvironment& env);
    // Last, on the window thread: tells the outcome of the pass as run() does.
    void tell(const FlagEnvironment& env, const Result& r) const;

  protected:
    // The field of docs whose absence means a database of another version.
    virtual QString versionField() const = 0;
    // Before the pass: the tables the rules read, the column numbers.
    virtual platform::Status prepare(xbase::Table& docs, const xbase::Database& db,
                                     const QString& folder, const DateWindows& w) = 0;
    // The codes of the current document; only what differs from the stored values is put
    // into `out`.
    virtual platform::Status computeRow(const xbase::Reader& row, const DateWindows& w,
                                        xbase::FieldValues& out) = 0;
    // The closing message's box type and title (a null title: the program's own).
    virtual int closingType() const;
    virtual QString closingTitle() const { return QString(); }
    // Deletes a document in prepare(), so that a cancelled run can put it back.
    platform::Status erase(xbase::Table& docs, uint32_t recno);

  private:
    class Undo;
    Undo* undo_ = nullptr;  // while a pass runs
};

// The program of a database code; nullptr when the code has none.
std::unique_ptr<FlagProgram> flagProgram(const QString& code);

}  // namespace flags
