#pragma once
// A DBF table with its memo file: open, create, read, append, replace, delete marks, and the
// rewrites (pack, zap, add or widen a column, copy to a free table). Record numbers are
// 1-based in physical order. Sharing goes through the lock layer: the open mode is a lock on
// the table file, and a shared handle's writes take the record, append or memo lock they need.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/text.h"
#include "xbase/dbfheader.h"
#include "xbase/errors.h"
#include "xbase/field.h"
#include "xbase/fileio.h"
#include "xbase/locks.h"
#include "xbase/memo.h"
#include "xbase/value.h"

namespace xbase {

class TableIndex;
struct IndexTagDef;

// Shared and ReadOnly handles exclude an Exclusive one, in this process or another.
enum class OpenMode { Shared, Exclusive, ReadOnly };

// How long a lock is retried against another handle's before the caller sees the failure.
constexpr int kLockRetryMs = 300;

struct OpenOptions {
    // Open a table whose memo file is missing (maintenance); memo reads then fail.
    bool allowMissingMemo = false;
    // Open a table whose record count disagrees with its file size (checks, repair): reads
    // stop at the file's end, and every write is refused.
    bool allowCountMismatch = false;
    // Open without the structural index on purpose: it is neither read nor kept, and writes
    // go ahead (the index then misses them). Without this, a table whose header has the
    // index flag while its index is missing or unreadable refuses writes.
    bool withoutIndex = false;
};

struct TableSpec {
    TableFormat format = TableFormat::VisualFoxPro;
    std::vector<FieldDef> fields;
    platform::CodePage codePage = platform::CodePage::Windows1251;
    QString backlink;  // the owning container (Visual FoxPro); empty for a free table
    int memoBlockSize = 64;
};

// Values by field name (short or long name, any letter case).
using FieldValues = std::vector<std::pair<QString, Value>>;

class Table {
  public:
    // Opens an existing table, the path matched case-blind. Fails with NotATable, Truncated,
    // BadStructure, MemoMissing, BadMemo, Io, or Locked when another handle has the table
    // open in a mode that excludes this one, and with CountMismatch when the header's record
    // count disagrees with the file size (unless options allow it). A rewrite of the table's
    // files that a killed process left unfinished is finished (or undone) first.
    static Expected<std::unique_ptr<Table>> open(const QString& path,
                                                 OpenMode mode = OpenMode::Shared,
                                                 const OpenOptions& options = {});
    // Creates a table (and its memo file when it has memo fields), replacing the set of
    // files that is there only once the new ones are complete; the result is open exclusive.
    static Expected<std::unique_ptr<Table>> create(const QString& path, const TableSpec& spec);

    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Files and handles.
    const QString& path() const { return path_; }
    QString memoPath() const { return memo_ ? memo_->path() : memoPath_; }
    OpenMode mode() const { return mode_; }
    int fileDescriptor() const { return file_.fd(); }
    int memoFileDescriptor() const { return memo_ ? memo_->fileDescriptor() : -1; }
    const MemoFile* memo() const { return memo_.get(); }

    // The header.
    const Header& header() const { return header_; }
    TableFormat format() const { return header_.format(); }
    platform::CodePage codePage() const {
        // Looked up once per mark: every decoded value asks.
        if (codePageFor_ != int(header_.codePageMark)) {
            codePage_ = header_.codePage();
            codePageFor_ = header_.codePageMark;
        }
        return codePage_;
    }
    // The owning container's path as stored in the backlink; empty for a free table.
    const QString& backlink() const { return header_.backlink; }
    bool hasStructuralIndex() const { return header_.tableFlags & TableHasCdx; }
    // A database container (.dbc): by its flag, or by its extension.
    bool isContainer() const;
    QDate lastUpdate() const { return header_.lastUpdate; }

    // Fields: the user fields (system fields such as _NullFlags are in header().fields).
    const std::vector<Field>& fields() const { return userFields_; }
    int fieldCount() const { return int(userFields_.size()); }
    const Field& field(int i) const { return userFields_[size_t(i)]; }
    // By short or long name, case-blind; -1 when there is none.
    int fieldIndex(const QString& name) const;
    // Long names of a container's table, by stored short name.
    void setLongNames(const QHash<QString, QString>& shortToLong);

    // Records.
    uint32_t recordCount() const { return header_.recordCount; }  // deleted ones included
    // Re-reads the record count (and autoincrement counters) from the file, so that a shared
    // handle sees rows other processes appended.
    platform::Status refresh();

    // Operations. A handle others may write to (shared or read-only) looks for their changes
    // once per operation: when the outermost one begins it re-reads the record count, and its
    // first index read checks the index file once and keeps it read-locked until the
    // operation ends. Inside one, record and memo reads come from an in-memory block cache
    // and index steps make no system calls; rows and keys others write show from the next
    // operation on. Outside one, each WorkArea call is an operation of its own. Keep them to a
    // query, a walk, a page of a grid: other handles' index writes wait for the lock.
    // `caching` false (a single call) reads records straight from the file instead.
    // Exclusive handles need none: nobody else writes, and their reads are always cached.
    platform::Status beginOperation(bool caching = true) const;
    void endOperation() const;
    bool inOperation() const { return opDepth_ > 0; }
    // A single call outside the caller's operation (a work area's move): an operation of its
    // own. One that starts a walk (`check`) looks for others' changes as an operation does;
    // the others trust what the last check saw for kRefreshMs, reading through the block
    // cache, the way shared xBase data is refreshed at an interval. Record and memo reads
    // outside any operation do the same, so a run of calls costs what it costs inside one.
    void beginCall(bool check) const;
    static constexpr qint64 kRefreshMs = 200;
    // Grows whenever this handle looks again for others' changes or writes to the table:
    // what was read from it before (a work area's read-ahead of a tag) may no longer hold.
    quint64 epoch() const { return epoch_ + file_.writeCount(); }

    Expected<QByteArray> rawRecord(uint32_t recno) const;
    // The record as the file holds it now, past the cache: what a write reads under its lock.
    Expected<QByteArray> freshRecord(uint32_t recno) const;
    // The record's bytes into out (recordLength of them), without an allocation.
    Problem readRecord(uint32_t recno, char* out) const { return readRecord(recno, out, false); }
    Expected<bool> isDeleted(uint32_t recno) const;
    Expected<Value> value(uint32_t recno, int field) const;
    Expected<Value> value(uint32_t recno, const QString& name) const;
    Expected<std::vector<Value>> values(uint32_t recno) const;
    // The value of a field of a record's raw bytes (memo contents read from the memo file);
    // memo failures name the record when `recno` is given.
    Expected<Value> decode(const char* record, int field, uint32_t recno = 0) const;
    // The number of an N or F field of a record's raw bytes when it is a plain, non-NULL one
    // (what decode() gives as a number); false for anything else, which decode() then reads.
    bool plainNumberAt(const char* record, int field, double* out) const;
    // The text of a character, varchar or text memo field of a record's raw bytes into `out`,
    // whose buffer is reused, so that a scan decoding into the same strings allocates nothing
    // per row. NULL gives empty text and sets *isNull; a field of another type fails
    // (BadValue), as memo failures do.
    Problem decodeText(const char* record, int field, QString& out, uint32_t recno = 0,
                       bool* isNull = nullptr) const;

    // Appends; the record number is returned. Autoincrement fields take their next value.
    Expected<uint32_t> appendBlank();
    Expected<uint32_t> append(const FieldValues& values);
    Expected<uint32_t> appendValues(const std::vector<Value>& byIndex);
    platform::Status replace(uint32_t recno, const QString& name, const Value& v);
    platform::Status replace(uint32_t recno, const FieldValues& values);
    platform::Status deleteRecord(uint32_t recno) { return setDeleted(recno, true); }
    platform::Status recall(uint32_t recno) { return setDeleted(recno, false); }
    platform::Status setDeleted(uint32_t recno, bool deleted);

    // Locks, at the places the other FoxPro-family programs use. In shared mode replace,
    // setDeleted and the appends take the lock they need themselves when the caller holds
    // none, and let go of it afterwards; memo blocks are handed out under the memo file's
    // lock. A lock another handle holds fails (kind Locked) after timeoutMs of retrying.
    // ReadOnly handles cannot lock.
    platform::Status lockRecord(uint32_t recno, int timeoutMs = kLockRetryMs);
    platform::Status unlockRecord(uint32_t recno);
    bool holdsRecordLock(uint32_t recno) const;  // also while this handle has the file lock
    QList<qint64> lockedRecords() const;
    // Whether another handle has the record (or the whole file) locked.
    platform::Result<bool> recordLockedByOther(uint32_t recno) const;
    // Whether another handle holds the append lock (or the file lock): it may be writing a row.
    platform::Result<bool> appendLockedByOther() const;
    platform::Status lockHeader(int timeoutMs = kLockRetryMs);  // the append lock
    platform::Status unlockHeader();
    platform::Status lockFile(int timeoutMs = kLockRetryMs);
    platform::Status unlockFile();
    bool holdsFileLock() const;
    // Releases the record, append and file locks; the open mode stays.
    platform::Status unlockAll();

    // Rewrites; they need the table open exclusive. The new table, memo and structural index
    // replace the old ones as one set (rewritejournal.h): on failure, or when the process dies
    // part-way, the old set stays or the new one takes over, never a mix.
    platform::Status pack();
    platform::Status zap();
    platform::Status addField(const FieldDef& def);
    platform::Status widenField(const QString& name, int newLength, int newDecimals = -1);
    // Writes the table with its memos as a free table (empty backlink) without deleted rows.
    platform::Status copyTo(const QString& path) const;

    // The structural index, opened with the table when the header's flag says it has one;
    // nullptr when there is none (or it could not be opened: indexProblem() says why).
    // A container's flag means its .dcx, which Database keeps: a container opened as a table
    // has no index here, and takes no tags.
    TableIndex* index() { return index_.get(); }
    const TableIndex* index() const { return index_.get(); }
    const QString& indexProblem() const { return indexProblem_; }
    // Whether changes of the index update the kept tag definitions (tableindex.h); not for
    // the new files of a rewrite, which take the old set's names.
    bool keepsTagDefinitions() const { return keepsTagDefinitions_; }
    // INDEX ON ... TAG: creates the CDX and sets the header's flag when there is none.
    platform::Status createTag(const IndexTagDef& def);
    // DELETE TAG: deleting the last tag removes the CDX and clears the flag.
    platform::Status deleteTag(const QString& name);
    // Rebuilds every tag of the structural index from the rows, by the tags' own definitions
    // (keys in MACHINE order), through the rewrite a pack ends with. Needs the table open
    // exclusive and an index whose tag headers still read.
    platform::Status reindex();
    // Writes the index changes still pending (tableindex.h says when that happens anyway).
    // In shared mode a write takes the index lock before it writes anything, so a refused
    // lock (Locked) means nothing was written; a write that went in but whose index could
    // not be written after fails with kind IndexBehind.
    platform::Status flushIndex();

    // Damage checks: record count against file size, memo file and memo pointers, and the
    // structural index (missing, unreadable, or its tags against the rows; TableIndex::check).
    std::vector<Problem> check() const;
    // The part of check() that reads the table and memo files only (no key is computed).
    std::vector<Problem> checkRecords() const;
    // Whether the table was opened (allowCountMismatch) with a record count that disagrees
    // with its file size.
    bool countMismatch() const { return countMismatch_; }
    // The records readers see: the count, or what the file holds when that is fewer.
    uint32_t rowsHeld() const { return readableCount(); }

    // The kind of the last failure of this handle.
    const Problem& lastProblem() const { return last_; }

  private:
    Table() = default;
    friend class Reader;
    // Re-reads the record count alone, for an operation's start.
    void refreshCount();
    // Whether reads go through the block cache; outside any operation it starts a new
    // refresh interval when the last one is over.
    bool cachedReads() const;
    Problem readRecord(uint32_t recno, char* out, bool fresh) const;
    // Drops what others may have changed and starts a refresh interval.
    void recheck(bool count) const;
    // Drops the cached blocks after a lock is taken.
    void lockTaken() const;
    // Whether the last check still holds: within the interval, and no other handle of this
    // process wrote to the files since (those writes show at once, as they always did).
    bool trusted() const;
    quint64 othersWrites() const;
    // The contents of a memo field of a record (empty at block 0).
    Expected<MemoFile::View> memoView(const Field& f, const char* record, uint32_t recno) const;
    // The date a write stamps in the header, read from the clock once a minute at most.
    QDate today() const;

    platform::Status failed(ErrorKind kind, const QString& message) const;
    platform::Status needWritable() const;
    platform::Status needExclusive() const;
    platform::Status needIndex() const;
    uint32_t readableCount() const;
    bool sizeAgrees(qint64 size, uint32_t count) const;
    bool countAgreesAtOpen();
    bool finishTornAppend(uint32_t* firstTorn);
    QString countMessage(qint64 size) const;
    // A shared write's index lock, taken after the record or append lock and before anything
    // is written; empty when no flush follows the write.
    struct IndexWriteLock {
        TableIndex* index = nullptr;
        IndexWriteLock() = default;
        explicit IndexWriteLock(TableIndex* ix) : index(ix) {}
        IndexWriteLock(IndexWriteLock&& o) noexcept : index(std::exchange(o.index, nullptr)) {}
        IndexWriteLock& operator=(IndexWriteLock&&) = delete;
        ~IndexWriteLock();
    };
    Expected<IndexWriteLock> indexWriteLock();
    platform::Status indexAfterWrite(const platform::Status& written);
    platform::Status needSoundIndex();
    platform::Status rebuildIndexFrom(const std::vector<IndexTagDef>& defs);
    qint64 recordPos(uint32_t recno) const {
        return qint64(header_.headerLength) + qint64(recno - 1) * header_.recordLength;
    }
    void indexFields();
    platform::Status applyValue(char* record, int field, const Value& v);
    Expected<uint32_t> appendRecord(std::vector<std::pair<int, Value>> values);
    platform::Status writeHeaderCount();
    platform::Status writeHeaderDate();
    platform::Status needLockable() const;
    platform::Status lockFailed(const platform::Status& s) const;
    // The record lock a shared write needs; an empty guard when the caller holds it already
    // or the handle is exclusive.
    Expected<LockGuard> autoRecordLock(uint32_t recno);
    // Opens the file and takes the open-mode lock, making sure the lock sits on the file the
    // path names now (a rewrite by another handle may have renamed a new file over it).
    platform::Status openLocked(OpenMode mode, ErrorKind* kind);
    Expected<std::pair<int, Value>> resolve(const std::pair<QString, Value>& nv) const;
    // Writes target's header and this table's records into new files: user field k of the
    // target takes user field sourceOf[k] (-1: blank); `widened` (a target header index) is
    // converted by value, the rest copied as bytes; memos are rewritten into the new memo.
    platform::Status rebuildInto(const Header& target, const QString& tablePath,
                                 const QString& memoPath, bool skipDeleted,
                                 const std::vector<int>& sourceOf, int widened,
                                 int memoBlockSize) const;
    // Writes the new set of files (build writes the table and memo under the names given; the
    // tags are rebuilt from the new table) and switches the table over to them.
    platform::Status rewrite(
        const Header& target,
        const std::function<platform::Status(const QString& table, const QString& memo)>& build);
    platform::Status buildIndexInto(const QString& tablePath) const;
    QHash<QString, QString> longNames() const;  // by short name
    static platform::Status installSet(
        const QString& target, const Header& h, bool lockTarget, Problem* problem,
        const std::function<platform::Status(const QString&, const QString&)>& build);
    platform::Status adoptFiles(FileHandle fresh, std::unique_ptr<LockHolder> freshLocks);
    static QString memoPathFor(const QString& tablePath, const Header& h, bool mustExist);
    static MemoFormat memoFormatFor(const Header& h);

    QString path_;
    QString memoPath_;
    OpenMode mode_ = OpenMode::Shared;
    OpenOptions options_;
    FileHandle file_;
    std::unique_ptr<LockHolder> locks_;  // on file_; released before file_ closes
    std::unique_ptr<MemoFile> memo_;
    std::unique_ptr<LockHolder> memoLocks_;  // on memo_'s file
    Header header_;
    std::vector<Field> userFields_;
    std::vector<int> userToHeader_;
    QHash<QString, int> byName_;
    qint64 fileSize_ = 0;
    mutable int codePageFor_ = -1;  // the mark codePage_ was looked up for
    mutable platform::CodePage codePage_ = platform::CodePage::Windows1251;
    mutable int opDepth_ = 0;
    mutable int readers_ = 0;  // Readers walking the table: memos are read ahead
    mutable bool opCaching_ = false;
    mutable bool opIsCall_ = false;  // the operation is one call's (beginCall)
    mutable qint64 trustUntil_ = 0;  // steady-clock ms; 0: the next call looks again
    mutable quint64 epoch_ = 0;
    mutable quint64 seenOthers_ = 0;
    mutable QDate today_;
    mutable qint64 todayAt_ = 0;
    bool countMismatch_ = false;
    bool keepsTagDefinitions_ = true;
    uint32_t tornCounted_ = 0;  // read-only: rows of a torn append counted at opening
    mutable Problem last_;
    std::unique_ptr<TableIndex> index_;
    QString indexProblem_;
    platform::Status openIndex();
    platform::Status setIndexFlag(bool on);
};

// Begins an operation (Table::beginOperation) for a scope.
class TableOperation {
  public:
    explicit TableOperation(const Table& table, bool caching = true)
        : table_(table), status_(table.beginOperation(caching)) {}
    ~TableOperation() { table_.endOperation(); }
    TableOperation(const TableOperation&) = delete;
    TableOperation& operator=(const TableOperation&) = delete;
    // A failed start (the index lock refused) leaves reads to fail one by one.
    const platform::Status& status() const { return status_; }

  private:
    const Table& table_;
    platform::Status status_;
};

// One call's operation (Table::beginCall) for a scope.
class TableCall {
  public:
    TableCall(const Table& table, bool check) : table_(table) { table.beginCall(check); }
    ~TableCall() { table_.endOperation(); }
    TableCall(const TableCall&) = delete;
    TableCall& operator=(const TableCall&) = delete;

  private:
    const Table& table_;
};

// Reads records in physical order, skipping deleted ones unless asked, in buffered chunks.
// A reader is one operation of the table.
class Reader {
  public:
    explicit Reader(const Table& table, bool withDeleted = false);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Moves to the next record; false at the end or on a failure (problem() tells which).
    bool next();
    // The next record read is the one after `recno` (before any has been read).
    void startAfter(uint32_t recno) { recno_ = std::min(recno, end_); }
    uint32_t recno() const { return recno_; }
    bool isDeleted() const { return current_ && current_[0] == '*'; }
    const char* raw() const { return current_; }
    QByteArray rawRecord() const {
        return QByteArray(current_, current_ ? table_.header_.recordLength : 0);
    }
    Expected<Value> value(int field) const { return table_.decode(current_, field, recno_); }
    Expected<Value> value(const QString& name) const;
    // A text field into `out` without a Value (Table::decodeText).
    Problem text(int field, QString& out, bool* isNull = nullptr) const {
        return table_.decodeText(current_, field, out, recno_, isNull);
    }
    const Problem& problem() const { return problem_; }

  private:
    const Table& table_;
    TableOperation operation_;
    bool withDeleted_;
    uint32_t recno_ = 0;
    uint32_t end_ = 0;
    uint32_t bufFirst_ = 1;
    uint32_t bufCount_ = 0;
    QByteArray buf_;
    const char* current_ = nullptr;
    Problem problem_;
};

}  // namespace xbase
