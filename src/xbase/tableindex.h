#pragma once
// The structural index of a table (<table>.cdx beside it): its tags with their key and FOR
// expressions compiled against the table's fields, and the upkeep that keeps the file valid
// after the table's writes.
//
// Upkeep. A write does not touch the file: it records, per affected tag, the entries it
// removes and adds (a tag that cannot be patched this way is marked for a rebuild from the
// table). flush() then edits the nodes those entries live in, in place (CdxFile::editInPlace),
// or, for rebuilds and edits that do not fit so, rewrites the file whole with the changes
// merged into what it holds. It runs before any read through this index, on close, and, when
// the table is open shared, at the end of every write, since another handle may read the file
// at any time. setDeferred() lets a caller that holds the table's lock batch shared writes.
//
// Sharing. While the table is open shared or read-only, other processes rewrite the file too.
// Reads of it (cursor moves, entries, revalidation) then run under the index lock taken shared,
// and rewrites under it taken exclusive, each retried for kLockRetryMs at most; a refusal fails
// the read or the flush (failureKind() Locked) and keeps the pending changes for the next one.
// A shared flush re-reads the file under the exclusive lock, and instead of replaying the
// entries it noted it drops the entry each record it wrote had before, and adds their keys
// computed from those records as the table holds them now. So it keeps what the others wrote, and
// it stays right when another handle changed the same record after us but flushed before us (which
// a replay of our old before/after keys would undo). Rebuilds re-read the record count first, so
// rows other handles appended are in them.
//
// Collations. Keys we compute are MACHINE bytes. A tag stored in another collation holds
// weights whose tables are not public: it is read and walked in its stored order, but not
// sought, and a write that touches it rebuilds it in MACHINE order (the tag's collation
// becomes MACHINE), so the file never holds a tag whose order disagrees with its keys.
//
// A tag whose expression we cannot compile (a function not registered) cannot be kept
// current: writes that would change it are refused rather than leaving it stale.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/result.h"
#include "xbase/cdx.h"
#include "xbase/errors.h"
#include "xbase/expr.h"
#include "xbase/field.h"
#include "xbase/locks.h"

namespace xbase {

class Table;

// INDEX ON key TAG name [FOR cond] [DESCENDING] [UNIQUE | CANDIDATE]
struct IndexTagDef {
    QString name;
    QString keyExpression;
    QString forExpression{};  // none: every row
    bool descending = false;
    bool unique = false;
    bool candidate = false;
};

// The definition a tag was made from, to make the same tag on another table.
IndexTagDef definitionOf(const CdxTagInfo& info);

// The tag definitions kept beside a structural index (<table>.tgs, which other programs
// ignore), written whenever the engine creates or changes the index, so that the index can
// be rebuilt when the file itself no longer reads. Text, one tag a line.
QString tagDefinitionsPath(const QString& cdxPath);
platform::Status saveTagDefinitions(const QString& cdxPath, const std::vector<IndexTagDef>& defs);
std::vector<IndexTagDef> readTagDefinitions(const QString& cdxPath);

// Functions (the program's decipher function and the like) that index expressions may call.
// Set once at start-up; tables opened afterwards compile their tags with them.
void setIndexFunctions(std::shared_ptr<const FunctionRegistry> functions);
std::shared_ptr<const FunctionRegistry> indexFunctions();

class TableIndex {
  public:
    struct EntryLess {
        bool operator()(const CdxEntry& a, const CdxEntry& b) const {
            const int c = a.key.compare(b.key);
            return c != 0 ? c < 0 : a.recno < b.recno;
        }
    };

    struct Tag {
        CdxTagInfo info;
        std::optional<Expression> key;
        std::optional<Expression> cond;
        QString compileError;  // why key or cond did not compile
        ExprType keyType = ExprType::Character;
        int bareField = -1;      // the key is this one field (its own key encoding applies)
        std::vector<int> reads;  // user fields the expressions read
        bool readsDeleted = false;
        bool readsAll = false;  // could not tell what it reads
        // Pending upkeep.
        bool rebuild = false;
        std::set<CdxEntry, EntryLess> added, removed;
        // Shared handles: records whose keys are taken afresh, each with the key the index
        // held for it before the first change (none for a record it did not list).
        std::map<uint32_t, std::optional<QByteArray>> touched;
        bool dirty() const {
            return rebuild || !added.empty() || !removed.empty() || !touched.empty();
        }
        bool updatable() const { return key.has_value() && (info.forExpression.isEmpty() || cond); }
    };

    // Opens the table's CDX; fails when it is missing or unreadable, or (*refused set) when
    // its lock could not be had.
    static platform::Result<std::unique_ptr<TableIndex>> open(Table& table,
                                                              bool* refused = nullptr);
    // The definitions to rebuild the table's index from: every tag of the file whose
    // header still reads, then the kept definitions of tags the file no longer shows.
    static std::vector<IndexTagDef> rebuildDefinitions(const Table& table);
    // Creates the CDX with one tag built from the table.
    static platform::Result<std::unique_ptr<TableIndex>> create(Table& table,
                                                                const IndexTagDef& def);
    ~TableIndex();

    const QString& path() const { return path_; }
    const std::vector<Tag>& tags() const { return tags_; }
    // Case-blind; nullptr when absent.
    const Tag* tag(const QString& name) const;
    int tagCount() const { return int(tags_.size()); }

    // The key of a record's raw bytes for a tag; nullopt when the record is not in the tag
    // (its FOR clause fails). Fails when the expression cannot be evaluated.
    platform::Result<std::optional<QByteArray>> keyOf(const Tag& tag, const char* record,
                                                      uint32_t recno) const;
    // The key bytes SEEK looks for: a value of the key's type in the table's code page, not
    // padded (the cursor pads for an exact seek).
    platform::Result<QByteArray> seekKey(const Tag& tag, const Value& v) const;

    // Index reads: flush first, then the file. A tag's first cursor after the file was read
    // checks that the tag holds as many entries as rows its FOR condition admits (one walk
    // of the tag, and a pass over the rows when it has FOR or UNIQUE): a short or long tag
    // fails the read (BadIndex) rather than hiding rows.
    platform::Result<CdxCursor> cursor(const QString& tag);
    platform::Result<std::vector<CdxEntry>> entries(const QString& tag);
    // Grows whenever the file was rewritten.
    quint64 generation() const { return generation_; }

    // Tags.
    platform::Status addTag(const IndexTagDef& def);
    // Removes a tag; the caller removes the file when it was the last.
    platform::Status removeTag(const QString& name);

    // Upkeep hooks of the table. check*() before a write: fails when a tag the write would
    // change cannot be kept current. The others after the write succeeded.
    platform::Status checkChange(const std::vector<int>& fields, bool deletion, bool append) const;
    // Before a write, under the write's index lock: every tag's tree reads, so that the
    // rewrite after it can carry them all (fails BadIndex naming the tag otherwise). Walks
    // only when the file changed since it last did or since we wrote it.
    platform::Status checkTrees();
    // Whether the tag's entry count is the rows its FOR condition admits; fails naming the
    // file, the tag and both counts.
    platform::Status checkCount(const QString& tag);
    platform::Status recordAppended(uint32_t recno, const QByteArray& record);
    // `fields`: the user fields the write set (empty for a delete mark).
    platform::Status recordChanged(uint32_t recno, const QByteArray& before,
                                   const QByteArray& after, const std::vector<int>& fields);
    // Before pack, zap or a column change: fails when a tag could not be rebuilt.
    platform::Status checkRewrite() const;
    // After pack, zap or a column change: recompiles against the new fields and rebuilds.
    platform::Status tableRewritten();
    // After the table's set of files was replaced with a new index: reads its tags afresh;
    // pending changes, which were the old files', go.
    platform::Status reload() { return load(); }
    // The table's fields took long names: the expressions are bound again.
    void fieldsRenamed();
    // End of a write: flushes unless deferred.
    platform::Status afterWrite();

    // Compares every tag with keys computed afresh from the rows by the tag's own key and
    // FOR expressions, and walks it for damage; what differs (BadIndex), a few lines a tag.
    // Tags whose expressions do not compile here are walked only.
    std::vector<Problem> check();

    // Flushes pending changes; with none, makes sure the file read next is the one there
    // now: inside a table operation (Table::beginOperation) once, keeping the index lock
    // taken shared until operationEnded(), outside one on every call.
    platform::Status flush();
    void operationEnded();
    bool isDirty() const;
    // A shared write takes the index lock exclusive before it writes its record, and lets go
    // after its flush: so a flush is never refused once the record went in. Takes nest with
    // the flush's own.
    platform::Status lockForWrite();
    void unlockForWrite();
    void setDeferred(bool deferred) { deferred_ = deferred; }
    bool deferred() const { return deferred_; }

    // The kind of the last failure: Locked when the index lock was refused, else Io.
    ErrorKind failureKind() const;

  private:
    class FileLock;
    class LockScope;
    explicit TableIndex(Table& table);
    platform::Status load();
    // A key or FOR that does not compile leaves t.compileError set (and no key when the key
    // itself failed): the tag reports it where it is used.
    void compileTag(Tag& t) const;
    Tag* findTag(const QString& name);
    // The tag's entries from the table. With `storage`, keys that are a field's stored bytes
    // point into one block it then holds, rather than each having its own.
    platform::Result<std::vector<CdxEntry>> scan(
        const Tag& t, std::shared_ptr<const QByteArray>* storage = nullptr) const;
    // The record offset of the text field whose bytes are the tag's key; -1 when the key is
    // anything else.
    int rawKeyOffset(const Tag& t) const;
    platform::Result<CdxTagSpec> specOf(Tag& t);
    platform::Status noteChange(Tag& t, uint32_t recno, const QByteArray* before,
                                const QByteArray* after);
    platform::Status writeAll(std::vector<CdxTagSpec> specs);
    // The pending changes as edits of the file's nodes in place; false when they need the
    // whole rewrite (a rebuild, a unique tag, too many, an entry not where it should be).
    platform::Result<bool> flushInPlace();
    // A tag's pending changes as entries to take out and put in.
    platform::Result<CdxFile::TagEdit> changesOf(const Tag& t) const;
    platform::Result<CdxFile::TagEdit> uniqueChangesOf(const Tag& t) const;
    platform::Status reopen();
    void saveDefinitions() const;
    void setFile(std::unique_ptr<CdxFile> file);
    bool shared() const;
    uint32_t rowCount() const;
    void clearPending(Tag& t);
    platform::Result<std::vector<CdxEntry>> freshEntries(const Tag& t) const;

    Table& table_;
    QString path_;
    std::unique_ptr<CdxFile> file_;
    std::vector<Tag> tags_;
    std::shared_ptr<const FunctionRegistry> functions_;
    bool deferred_ = false;
    quint64 generation_ = 1;
    std::unique_ptr<FileLock> lock_;  // none while the table is open exclusive
    bool checked_ = false;            // the file was checked in this table operation
    bool operationLock_ = false;      // and the operation holds lock_ for it
    std::set<QString> counted_;       // tags whose count was found right since load()
};

}  // namespace xbase
