/*
 * Keeps a table's CDX index in step with its rows: compiles tag expressions, computes keys from
 * raw records, collects pending key changes, and writes them out. Record changes pass through
 * noteChange() into per-tag pending sets, which flush() puts into the file by in-place edits or,
 * failing that, by rewriting the whole file from one spec per tag. An exclusive handle puts the
 * flush off; other handles work under an index lock and check for files replaced by others. Reads
 * through cursor(), entries() and check() flush first, so they see pending changes. A small text
 * file beside the index keeps a copy of the tag definitions for rebuilds.
 */
#include "xbase/tableindex.h"

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <mutex>

#include "platform/errorlog.h"
#include "platform/paths.h"
#include "xbase/cdxwriter.h"
#include "xbase/fileio.h"
#include "xbase/table.h"

namespace xbase {

// Key type, key length and collation are left out on purpose: addTag() works them out again from
// the expressions and the table it is given.
IndexTagDef definitionOf(const CdxTagInfo& info) {
    IndexTagDef def;
    def.name = info.name;
    def.keyExpression = info.keyExpression;
    def.forExpression = info.forExpression;
    def.descending = info.descending;
    def.unique = info.unique;
    def.candidate = info.candidate;
    return def;
}

using platform::Result;
using platform::Status;

// The new extension follows the letter case of the old one: "ORDERS.CDX" gives "ORDERS.TGS", while
// "orders.cdx" and "Orders.Cdx" both end in ".tgs". The comparison with toLower() keeps a suffix
// without letters, which equals both of its forms, from counting as upper case.
QString tagDefinitionsPath(const QString& cdxPath) {
    const QFileInfo fi(cdxPath);
    const QString suffix = fi.suffix();
    const QString base =
        suffix.isEmpty() ? cdxPath : cdxPath.left(cdxPath.size() - suffix.size() - 1);
    const bool upper =
        !suffix.isEmpty() && suffix == suffix.toUpper() && suffix != suffix.toLower();
    return base + (upper ? QStringLiteral(".TGS") : QStringLiteral(".tgs"));
}

namespace {

// Must match the first line of the file byte for byte, otherwise readTagDefinitions() ignores the
// whole file. A change of the line layout needs a new mark here.
const QByteArray kDefinitionsMark = QByteArrayLiteral("tag definitions 1");

// Tabs separate the parts of a definition line and newlines end it, so one left inside an
// expression would change the number of parts and the reader would skip the tag.
QString oneLine(QString s) {
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

}  // namespace

// Writes the mark, then one line per tag with exactly four tab-separated parts: name, key, FOR
// condition, flags. A tag without a condition still has its empty third part, as in NAME,
// UPPER(NAME), nothing, "unique,descending".
Status saveTagDefinitions(const QString& cdxPath, const std::vector<IndexTagDef>& defs) {
    QByteArray text = kDefinitionsMark + '\n';
    for (const IndexTagDef& d : defs) {
        QStringList flags;
        if (d.unique) flags << QStringLiteral("unique");
        if (d.candidate) flags << QStringLiteral("candidate");
        if (d.descending) flags << QStringLiteral("descending");
        text += QStringList{oneLine(d.name), oneLine(d.keyExpression), oneLine(d.forExpression),
                            flags.join(QLatin1Char(','))}
                    .join(QLatin1Char('\t'))
                    .toUtf8() +
                '\n';
    }
    const QString path = tagDefinitionsPath(cdxPath);
    QFile old(path);
    // Unchanged definitions leave the file alone, so repeated saves cost a read and no
    // replacement. QSaveFile below writes a temporary file and renames it on commit, so a failure
    // part-way keeps the old copy.
    if (old.open(QIODevice::ReadOnly) && old.readAll() == text) return Status::ok();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        return Status::fail(QStringLiteral("%1: %2").arg(path, f.errorString()));
    return Status::ok();
}

// The copy is optional help, so a missing file, one over 1 MiB (1 << 20 bytes) or one with another
// mark gives an empty list and no error.
std::vector<IndexTagDef> readTagDefinitions(const QString& cdxPath) {
    std::vector<IndexTagDef> out;
    QFile f(tagDefinitionsPath(cdxPath));
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20)) return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines[0] != kDefinitionsMark) return out;
    // Starts after the mark. The newline that ends the last tag leaves an empty last element,
    // which splits into one part and is skipped by the check for four.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList parts = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        if (parts.size() != 4 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty())
            continue;
        IndexTagDef d;
        d.name = parts[0].trimmed();
        d.keyExpression = parts[1];
        d.forExpression = parts[2];
        const QStringList flags = parts[3].split(QLatin1Char(','));
        d.unique = flags.contains(QStringLiteral("unique"));
        d.candidate = flags.contains(QStringLiteral("candidate"));
        d.descending = flags.contains(QStringLiteral("descending"));
        out.push_back(d);
    }
    return out;
}

namespace {

// Function-local statics are built on first use, so the registry can be set or read during static
// initialization elsewhere. The slot below must be touched only with this mutex held.
std::mutex& functionsMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const FunctionRegistry>& functionsSlot() {
    static std::shared_ptr<const FunctionRegistry> f;
    return f;
}

// Past this many pending entries a rebuild from the table is cheaper than the merge.
constexpr size_t kMaxPending = 100000;
// Longest key in bytes: addTag() refuses a longer one, while tableRewritten() cuts an existing
// expression tag down to it.
constexpr int kMaxKeyLength = 240;

// One record's raw bytes behind the expression interfaces.
class RawRow : public RecordSchema, public RecordSource {
  public:
    explicit RawRow(const Table& t) : t_(t) {}
    // Keeps the pointer and copies nothing: the record buffer must stay valid and unchanged until
    // the evaluation that follows is over.
    void set(const char* rec, uint32_t recno) {
        rec_ = rec;
        recno_ = recno;
    }
    // The slot given to the compiled expression is the user field index, which fieldValue() hands
    // straight to Table::decode(). Compiled expressions therefore hold good only while the field
    // order stays, and tableRewritten() compiles them again. The qualifier before the name is
    // ignored.
    std::optional<FieldBinding> bindField(const QString&, const QString& name) const override {
        const int i = t_.fieldIndex(name);
        if (i < 0) return std::nullopt;
        const Field& f = t_.field(i);
        return FieldBinding{i, f.type, f.length, f.decimals};
    }
    Value fieldValue(int slot) const override {
        auto v = t_.decode(rec_, slot);
        return v ? std::move(*v) : Value();
    }
    int recno() const override { return int(recno_); }
    bool deleted() const override { return rec_ && rec_[0] == '*'; }

  private:
    const Table& t_;
    const char* rec_ = nullptr;
    uint32_t recno_ = 0;
};

// Fills tag.reads with user field indexes, each once, by walking the expression tree. A field the
// table does not have sets readsAll, so that any change counts as touching the tag rather than
// being missed.
void collectReads(const ExprNode& n, const Table& t, TableIndex::Tag& tag) {
    if (n.kind == ExprNode::Kind::Field) {
        const int i = t.fieldIndex(n.name);
        if (i < 0)
            tag.readsAll = true;
        else if (std::find(tag.reads.begin(), tag.reads.end(), i) == tag.reads.end())
            tag.reads.push_back(i);
    }
    if (n.kind == ExprNode::Kind::Call && n.name.compare(QLatin1String("DELETED")) == 0)
        tag.readsDeleted = true;
    for (const auto& a : n.args)
        if (a) collectReads(*a, t, tag);
}

// Gives the key type of a computed expression. Integer never comes from here: integer keys arise
// only for a bare field, through cdxKeyTypeFor(). Types without a case fall to Character, and
// compileTag() then rejects those it cannot index.
CdxKeyType keyTypeOf(ExprType t) {
    switch (t) {
        case ExprType::Numeric:
            return CdxKeyType::Numeric;
        case ExprType::Date:
            return CdxKeyType::Date;
        case ExprType::DateTime:
            return CdxKeyType::DateTime;
        case ExprType::Logical:
            return CdxKeyType::Logical;
        default:
            return CdxKeyType::Character;
    }
}

// Builds the index name from the table's own: "T.DBF" wants "T.CDX" and "t.dbf" wants "t.cdx". A
// file that resolveExisting() finds takes precedence over the spelling built here.
QString cdxPathFor(const Table& t) {
    const QFileInfo fi(t.path());
    const QString suffix = fi.suffix();
    const QString base =
        suffix.isEmpty() ? t.path() : t.path().left(t.path().size() - suffix.size() - 1);
    const bool upper =
        !suffix.isEmpty() && suffix == suffix.toUpper() && suffix != suffix.toLower();
    const QString wanted = base + (upper ? QStringLiteral(".CDX") : QStringLiteral(".cdx"));
    auto found = platform::resolveExisting(wanted);
    return found ? *found : wanted;
}

}  // namespace

// The index lock on the CDX, through a descriptor of its own. The file is replaced by rename
// on every rewrite, so a lock won on the file this descriptor opened guards nothing once the
// path names another: after each take the two are compared, and on a mismatch the lock is let
// go and taken again on the file the path names now (as the table's open-mode lock does).
// Takes nest: the first one locks, the last release unlocks; a shared take inside an
// exclusive one adds nothing, an exclusive one inside a shared one raises the lock until the
// outermost release.
// How long a file other handles keep replacing is waited for (each take of the lock itself
// waits kLockRetryMs at most).
constexpr int kReplacedWaitMs = 10 * kLockRetryMs;

class TableIndex::FileLock : public CdxReadLock {
  public:
    FileLock(QString path, bool writable) : path_(std::move(path)), writable_(writable) {}
    ~FileLock() override { detach(); }

    // Each successful take must be matched by one release(); a failed one leaves depth_ as it was
    // and must not be released. refused_ tells a lock held by others from a file that could not be
    // opened, which failureKind() turns into Locked or Io.
    Status acquire(LockKind kind) {
        if (depth_ > 0) {
            // Raising happens at most once per outermost take. With no holder_ the path had no
            // file at the first take, so there is nothing to raise and only the depth grows.
            if (kind == LockKind::Exclusive && kind_ == LockKind::Shared && holder_) {
                Status s = holder_->lockIndex(LockKind::Exclusive, kLockRetryMs);
                refused_ = !s;
                if (!s) return refusal(s);
                kind_ = LockKind::Exclusive;
            }
            ++depth_;
            return Status::ok();
        }
        // Other writers may replace the file between our open and our lock, again and again
        // while they keep writing: that is waited out like a held lock, for as long.
        QElapsedTimer clock;
        clock.start();
        // Tries at least 8 times and goes on until 3000 ms (10 times kLockRetryMs) have passed.
        // The count guarantees several tries even when a single one is slow.
        for (int attempt = 0; attempt < 8 || clock.elapsed() < kReplacedWaitMs; ++attempt) {
            // release() unlocks but keeps the descriptor, so the usual take finds the same file
            // still in place and opens nothing.
            if (!holder_ || !namesOurFile()) {
                detach();
                if (!QFileInfo::exists(path_)) {
                    // Nothing to guard yet: the first tag's write creates the file.
                    refused_ = false;
                    depth_ = 1;
                    kind_ = kind;
                    return Status::ok();
                }
                // A file this process may not write can still be opened for reading, which is
                // enough for a shared lock by readers.
                Status s = file_.open(path_, writable_);
                if (!s && writable_) s = file_.open(path_, false);
                if (!s) {
                    refused_ = false;
                    return s;
                }
                holder_ = std::make_unique<LockHolder>(file_.fd());
            }
            // A lock held that long is refused as before; only replacements are waited out.
            const int left = kLockRetryMs;
            Status s = holder_->lockIndex(kind, left);
            if (!s) {
                refused_ = true;
                return refusal(s);
            }
            // Checked again after the lock is won. If another handle renamed a new file over the
            // path between our open and our lock, we hold a lock on a file nobody will open again;
            // the next round opens the one now named.
            if (namesOurFile()) {
                refused_ = false;
                depth_ = 1;
                kind_ = kind;
                return Status::ok();
            }
            platform::ignoreResult(holder_->unlockIndex(),
                                   "the lock goes when the descriptor closes");
        }
        // Counts as a refusal, so callers report Locked and may try again later, not a broken
        // file.
        refused_ = true;
        return Status::fail(QStringLiteral("%1: the index keeps being replaced").arg(path_));
    }

    void release() {
        // Inner releases only count down, and one too many does nothing. holder_ is empty when the
        // file did not exist at the take.
        if (depth_ == 0 || --depth_ > 0) return;
        if (holder_)
            platform::ignoreResult(holder_->unlockIndex(),
                                   "the lock goes when the descriptor closes");
    }

    // While held: a rewrite of ours renamed a new file over the path, so the lock moves to it
    // (taken before the old one goes, so nobody gets in between).
    Status follow() {
        if (depth_ == 0 || !holder_ || namesOurFile()) return Status::ok();
        FileHandle fresh;
        Status s = fresh.open(path_, writable_);
        if (!s && writable_) s = fresh.open(path_, false);
        if (!s) return s;
        auto h = std::make_unique<LockHolder>(fresh.fd());
        s = h->lockIndex(kind_, kLockRetryMs);
        if (!s) {
            refused_ = true;
            return refusal(s);
        }
        // The old lock goes only once the new one is held. The new holder was built on fresh's
        // descriptor, so both move into the members together.
        detach();
        file_ = std::move(fresh);
        holder_ = std::move(h);
        return Status::ok();
    }

    Status lockForRead() override { return acquire(LockKind::Shared); }
    void unlockRead() override { release(); }
    bool refused() const { return refused_; }
    void clearRefusal() { refused_ = false; }

  private:
    // Device and inode name a file whatever its path. While our descriptor is open its inode
    // cannot be reused, so an equal pair means the same file. A path that no longer exists gives
    // false.
    bool namesOurFile() const {
        struct stat opened, named;
        return file_.isOpen() && ::fstat(file_.fd(), &opened) == 0 &&
               ::stat(QFile::encodeName(path_).constData(), &named) == 0 &&
               opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }
    void detach() {
        holder_.reset();  // its locks go before the descriptor
        file_.close();
    }
    Status refusal(const Status& s) const {
        return Status::fail(QStringLiteral("%1: %2").arg(path_, s.message()));
    }

    QString path_;
    bool writable_;
    FileHandle file_;
    // Empty before the first take and when the path had no file; otherwise built on file_'s
    // descriptor, which must outlive it.
    std::unique_ptr<LockHolder> holder_;
    // Takes not yet released. Zero means no lock is held, even though file_ may still be open.
    int depth_ = 0;
    LockKind kind_ = LockKind::Shared;
    // Outlives the failed call so that failureKind() can be asked afterwards. Operations clear it
    // at their start, or an old refusal would be reported for a new failure.
    bool refused_ = false;
};

// Holds the index lock, when the index has one, for a scope.
class TableIndex::LockScope {
  public:
    // A null lock is normal: an exclusive table has none, and status() then stays ok.
    LockScope(FileLock* lock, LockKind kind) : lock_(lock) {
        if (lock_) {
            status_ = lock_->acquire(kind);
            // Forgets a lock that was refused, or the destructor would release a take that never
            // happened and shorten the hold of an enclosing scope.
            if (!status_) lock_ = nullptr;
        }
    }
    ~LockScope() {
        if (lock_) lock_->release();
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
    const Status& status() const { return status_; }

  private:
    FileLock* lock_;
    Status status_;
};

// Affects indexes opened or created from now on: open() and create() take their copy of the shared
// pointer once, and an index already open keeps the registry it started with.
void setIndexFunctions(std::shared_ptr<const FunctionRegistry> functions) {
    std::lock_guard<std::mutex> g(functionsMutex());
    functionsSlot() = std::move(functions);
}

std::shared_ptr<const FunctionRegistry> indexFunctions() {
    std::lock_guard<std::mutex> g(functionsMutex());
    return functionsSlot();
}

TableIndex::TableIndex(Table& table) : table_(table) {}

TableIndex::~TableIndex() = default;

// Meaningful right after a failure of this index. Anything but a refused lock, such as a key that
// does not compile, is given as Io.
ErrorKind TableIndex::failureKind() const {
    return lock_ && lock_->refused() ? ErrorKind::Locked : ErrorKind::Io;
}

// True for ReadOnly handles too: they write nothing themselves, but others may write, so they need
// the same locks and checks.
bool TableIndex::shared() const { return table_.mode() != OpenMode::Exclusive; }

// A header count the file cannot hold (a damaged table opened for a check) sizes nothing.
uint32_t TableIndex::rowCount() const {
    return table_.countMismatch() ? table_.rowsHeld() : table_.recordCount();
}

// Every new CdxFile object must come through here, so that it gets the read lock and the facts
// about rows it judges tags by. The callbacks capture this, so the file must not outlive the
// index.
void TableIndex::setFile(std::unique_ptr<CdxFile> file) {
    file_ = std::move(file);
    if (!file_) return;
    file_->setReadLock(lock_.get());
    CdxFile::RowFacts rows;
    // With reread set, a shared handle looks at the table again first, so rows appended by others
    // are not taken for surplus index entries.
    rows.count = [this](bool reread) {
        if (reread && shared())
            platform::ignoreResult(table_.refresh(),
                                   "the count last read stands; the tag is judged on it");
        return rowCount();
    };
    // The file lags behind our own pending changes, and, while another handle holds the
    // append lock, behind the row it is writing.
    rows.settled = [this]() {
        if (isDirty()) return false;
        if (!shared()) return true;
        auto other = table_.appendLockedByOther();
        // A lock query that fails counts as unsettled too: the file is then not judged against a
        // row count that may be moving.
        return other && !*other;
    };
    file_->setRowFacts(std::move(rows));
    // Alone, nobody else changes the file: only our rewrites, after which we look.
    file_->setChecked(checked_ || !shared());
}

// Ends what flush() began for the operation: gives back its shared lock and drops checked_, so the
// next operation's first read looks at the file again. Without an operation lock only the flags
// are reset.
void TableIndex::operationEnded() {
    if (operationLock_ && lock_) lock_->release();
    operationLock_ = false;
    checked_ = false;
    if (file_) file_->setChecked(!shared());
}

// Empties all forms of pending work: the rebuild mark, the added and removed sets of an exclusive
// handle, and the touched records of a shared one. It clears rebuild as well, so callers that want
// a rebuild must set it after this call.
void TableIndex::clearPending(Tag& t) {
    t.rebuild = false;
    t.added.clear();
    t.removed.clear();
    t.touched.clear();
}

// Sets *refused when the failure was a lock held by someone else, which lets the caller tell a
// busy index from a missing or unreadable one. Only load() can set it; a missing file leaves it
// false.
Result<std::unique_ptr<TableIndex>> TableIndex::open(Table& table, bool* refused) {
    if (refused) *refused = false;
    std::unique_ptr<TableIndex> ix(new TableIndex(table));
    ix->functions_ = indexFunctions();
    ix->path_ = cdxPathFor(table);
    // Alone on the table, key changes can be gathered and written together; other handles must see
    // a shared write's keys at once, so there each write flushes.
    ix->deferred_ = table.mode() == OpenMode::Exclusive;
    if (ix->shared())
        ix->lock_ = std::make_unique<FileLock>(ix->path_, table.mode() == OpenMode::Shared);
    if (!QFileInfo::exists(ix->path_))
        return Status::fail(QStringLiteral("%1: структурний індекс %2 не знайдено")
                                .arg(table.path(), QFileInfo(ix->path_).fileName()));
    Status s = ix->load();
    if (!s) {
        if (refused) *refused = ix->failureKind() == ErrorKind::Locked;
        return s;
    }
    // The temporary files of index writes (QSaveFile's "<name>.XXXXXX" beside the index and
    // the kept definitions) that a killed process left. A live writer holds the index lock
    // exclusive while its temporary file exists (alone, the table's exclusive opening keeps
    // everyone else out): whoever can take that lock may remove them.
    if (table.mode() != OpenMode::ReadOnly) {
        const QFileInfo fi(ix->path_);
        const QDir dir = fi.dir();
        // Matches exactly six characters after the name, as in "orders.cdx.Ab12Cd", hidden files
        // included. The listing takes no lock, so the lock is asked for only when there is
        // something to remove.
        const QStringList left = dir.entryList(
            {fi.fileName() + QStringLiteral(".??????"),
             QFileInfo(tagDefinitionsPath(ix->path_)).fileName() + QStringLiteral(".??????")},
            QDir::Files | QDir::Hidden);
        if (!left.isEmpty()) {
            const LockScope locked(ix->lock_.get(), LockKind::Exclusive);
            if (locked.status())  // else someone is writing: the next opening looks again
                for (const QString& name : left) QFile::remove(dir.filePath(name));
        }
    }
    return ix;
}

// Tags read from the index itself win and the kept copy fills in the rest: with A and B salvaged
// and B and C kept, the result is A, B, C with B as the index has it. Works with a damaged index
// or none, since it never opens it in the normal way.
std::vector<IndexTagDef> TableIndex::rebuildDefinitions(const Table& table) {
    const QString path = cdxPathFor(table);
    std::vector<IndexTagDef> out;
    if (QFileInfo::exists(path))
        if (auto tags = CdxFile::salvageTags(path, table.codePage()))
            for (const CdxTagInfo& info : *tags) out.push_back(definitionOf(info));
    for (const IndexTagDef& d : readTagDefinitions(path))
        if (std::none_of(out.begin(), out.end(), [&](const IndexTagDef& o) {
                return platform::equalsNoCase(o.name, d.name);
            }))
            out.push_back(d);
    return out;
}

// Called after the set of tags has changed, once file_ shows the new set. The new files of a
// rewrite are skipped, as they still bear temporary names.
void TableIndex::saveDefinitions() const {
    if (!file_ || !table_.keepsTagDefinitions()) return;
    std::vector<IndexTagDef> defs;
    for (const CdxTagInfo& info : file_->tags()) defs.push_back(definitionOf(info));
    // The copy is a help for a rebuild; the index itself is written.
    platform::ignoreResult(saveTagDefinitions(path_, defs),
                           "a help for a rebuild; the index itself is written");
}

// The file comes into being through addTag(), whose flush() writes it. A failure there drops the
// object and hands nothing out.
Result<std::unique_ptr<TableIndex>> TableIndex::create(Table& table, const IndexTagDef& def) {
    std::unique_ptr<TableIndex> ix(new TableIndex(table));
    ix->functions_ = indexFunctions();
    ix->path_ = cdxPathFor(table);
    ix->deferred_ = table.mode() == OpenMode::Exclusive;
    if (ix->shared())
        ix->lock_ = std::make_unique<FileLock>(ix->path_, table.mode() == OpenMode::Shared);
    Status s = ix->addTag(def);
    if (!s) return s;
    return ix;
}

// Builds the tags anew from the file, which drops pending changes; flush() therefore calls it only
// when none are left. The shared lock keeps the file from being replaced between opening it and
// reading its tags, and nests inside a lock already held.
Status TableIndex::load() {
    const LockScope locked(lock_.get(), LockKind::Shared);
    if (!locked.status()) return locked.status();
    auto f = CdxFile::open(path_, CdxOpenMode::Shared, table_.codePage());
    if (!f) return f.status();
    setFile(std::move(*f));
    ++generation_;  // cursors over the old file object must not be used again
    counted_.clear();
    tags_.clear();
    for (const CdxTagInfo& info : file_->tags()) {
        Tag t;
        t.info = info;
        compileTag(t);
        if (t.key) {
            // The key type is worked out from the expression, so the file object has to be told. A
            // key that did not compile gives no type worth passing on.
            file_->setKeyType(info.name, t.info.keyType);
        }
        tags_.push_back(std::move(t));
    }
    return Status::ok();
}

// Compiles the tag's expressions and works out what they read and the key's type. A tag
// whose expression does not compile keeps its stored facts; compileError says why.
void TableIndex::compileTag(Tag& t) const {
    t.key.reset();
    t.cond.reset();
    t.reads.clear();
    t.readsAll = t.readsDeleted = false;
    t.bareField = -1;
    t.compileError.clear();
    for (const QString& text : {t.info.keyExpression, t.info.forExpression}) {
        if (text.trimmed().isEmpty()) continue;
        auto tree = parseExpression(text);
        if (!tree) {
            // What an unparsable expression reads is unknown, so any change is taken to touch the
            // tag. The loop goes on, because the other expression can still add its fields.
            t.readsAll = true;
            t.compileError = tree.status().message();
            continue;
        }
        collectReads(**tree, table_, t);
    }
    RawRow schema(table_);
    auto key = Expression::compile(t.info.keyExpression, &schema, functions_.get());
    if (!key) {
        t.compileError = key.status().message();
        return;
    }
    t.key = *key;
    const TypeInfo ti = key->type();
    t.keyType = ti.type;
    const ExprNodePtr& tree = key->tree();
    // A key that is nothing but a field name is keyed by the field's own type, length and
    // nullability. Any other key goes by the type of the expression: an integer field alone gives
    // Integer keys, the same field inside a sum gives Numeric ones.
    if (tree && tree->kind == ExprNode::Kind::Field) t.bareField = table_.fieldIndex(tree->name);
    if (t.bareField >= 0) {
        const Field& f = table_.field(t.bareField);
        t.info.keyType = cdxKeyTypeFor(f.type);
        if (f.isMemo()) t.readsAll = true;  // memo contents change in place
    } else {
        t.info.keyType = keyTypeOf(ti.type);
    }
    for (int i : t.reads)
        if (table_.field(i).isMemo()) t.readsAll = true;
    if (!t.info.forExpression.trimmed().isEmpty()) {
        auto cond = Expression::compile(t.info.forExpression, &schema, functions_.get());
        if (!cond) {
            t.compileError = cond.status().message();
            return;
        }
        // Unknown passes because the type may show only when a row is evaluated; keyOf() then
        // reports a failing test for that record.
        if (cond->type().type != ExprType::Logical && cond->type().type != ExprType::Unknown) {
            t.compileError = QStringLiteral("Тег %1: умова FOR не логічна").arg(t.info.name);
            return;
        }
        t.cond = *cond;
    }
    if (t.keyType != ExprType::Character && t.keyType != ExprType::Numeric &&
        t.keyType != ExprType::Date && t.keyType != ExprType::DateTime &&
        t.keyType != ExprType::Logical) {
        t.compileError =
            QStringLiteral("Тег %1: ключ такого типу не індексується").arg(t.info.name);
        // Dropping the key makes keyOf() refuse the tag with compileError, so no keys of a wrong
        // type get written.
        t.key.reset();
        return;
    }
}

const TableIndex::Tag* TableIndex::tag(const QString& name) const {
    for (const Tag& t : tags_)
        if (platform::equalsNoCase(t.info.name, name.trimmed())) return &t;
    return nullptr;
}

TableIndex::Tag* TableIndex::findTag(const QString& name) {
    return const_cast<Tag*>(static_cast<const TableIndex*>(this)->tag(name));
}

// Has three outcomes: a key, an empty optional for a record the FOR condition leaves out, and a
// failure when the key cannot be computed. Callers must keep the last two apart, as an empty
// optional is a normal "no entry".
Result<std::optional<QByteArray>> TableIndex::keyOf(const Tag& t, const char* record,
                                                    uint32_t recno) const {
    using R = Result<std::optional<QByteArray>>;
    if (!t.key)
        return Status::fail(
            QStringLiteral("Тег %1 не можна обчислити: %2").arg(t.info.name, t.compileError));
    const int raw = rawKeyOffset(t);
    if (raw >= 0) return R(QByteArray(record + raw, t.info.keyLength));
    RawRow row(table_);
    row.set(record, recno);
    // The condition goes first, so a key expression that makes no sense for filtered-out rows is
    // never evaluated on them.
    if (t.cond) {
        auto pass = t.cond->test(row);
        if (!pass) return pass.status();
        if (!*pass) return R(std::optional<QByteArray>());
    }
    auto v = t.key->evaluate(row);
    if (!v) return v.status();
    const int kl = t.info.keyLength;
    const platform::CodePage cp = table_.codePage();
    std::optional<QByteArray> k;
    if (t.bareField >= 0) {
        const Field& f = table_.field(t.bareField);
        Value val = *v;
        // NULL in a column that cannot hold it is stored blank: as a key it is the blank value.
        if (val.isNull() && !f.isNullable()) {
            switch (cdxKeyTypeFor(f.type)) {
                case CdxKeyType::Numeric:
                case CdxKeyType::Integer:
                    val = Value::number(0);
                    break;
                case CdxKeyType::Date:
                    val = Value::date(QDate());
                    break;
                case CdxKeyType::DateTime:
                    val = Value::dateTime(QDateTime());
                    break;
                case CdxKeyType::Logical:
                    val = Value::logical(false);
                    break;
                case CdxKeyType::Character:
                    val = Value::text(QString());
                    break;
            }
        }
        k = cdxKeyForValue(val, f.type, kl, f.isNullable(), cp);
    } else {
        const Value& val = *v;
        // Computed keys are brought to the tag's fixed length: binary values are padded with
        // spaces, numbers, dates and logicals with zero bytes. A value whose type does not fit
        // leaves k empty, which becomes a failure below.
        switch (t.info.keyType) {
            case CdxKeyType::Character:
                if (val.isBinary())
                    k = cdxPadKey(val.asBinary(), kl, ' ');
                else if (val.isText() || val.isNull())
                    k = cdxCharacterKey(val.asText(), kl, cp);
                break;
            case CdxKeyType::Numeric:
            case CdxKeyType::Integer:
                if (val.isNumber() || val.isNull())
                    k = cdxPadKey(cdxNumericKey(val.asNumber()), kl, '\0');
                break;
            case CdxKeyType::Date:
                k = cdxPadKey(cdxDateKey(val.asDate()), kl, '\0');
                break;
            case CdxKeyType::DateTime:
                k = cdxPadKey(cdxDateTimeKey(val.asDateTime()), kl, '\0');
                break;
            case CdxKeyType::Logical:
                k = cdxPadKey(cdxLogicalKey(val.asLogical()), kl, '\0');
                break;
        }
    }
    if (!k)
        return Status::fail(
            QStringLiteral("Тег %1: запис %2 дає ключ не того типу").arg(t.info.name).arg(recno));
    return R(std::move(k));
}

// Unlike keyOf(), it does not pad: "AB" sought in a tag of length 10 gives a 2-byte key, while
// text longer than the key is cut to it. A value of another type fails instead of being converted,
// save that a date and a datetime may stand in for each other.
Result<QByteArray> TableIndex::seekKey(const Tag& t, const Value& v) const {
    const platform::CodePage cp = table_.codePage();
    // Keys of a nullable field carry one extra byte in front: for a 10-byte text the key length is
    // 11, so 10 bytes are left for the text, and 0x80 is put before a value at the end.
    const bool nullable = t.bareField >= 0 && table_.field(t.bareField).isNullable();
    const int kl = t.info.keyLength - (nullable ? 1 : 0);
    QByteArray k;
    auto mismatch = [&] {
        return Status::fail(
            QStringLiteral("Тег %1: значення пошуку не того типу").arg(t.info.name));
    };
    switch (t.info.keyType) {
        case CdxKeyType::Character:
            if (v.isText())
                k = platform::encode(v.asText(), cp).left(kl);
            else if (v.isBinary())
                k = v.asBinary().left(kl);
            else
                return mismatch();
            break;
        case CdxKeyType::Numeric:
            if (!v.isNumber()) return mismatch();
            k = cdxNumericKey(v.asNumber());
            break;
        case CdxKeyType::Integer: {
            if (!v.isNumber()) return mismatch();
            const double d = v.asNumber();
            // Checked before rounding, since the cast to qint32 must not overflow; written with a
            // negation so that NaN fails as well. Inside the range halves round away from zero:
            // 7.5 seeks 8.
            if (!(d >= -2147483648.0 && d <= 2147483647.0)) return mismatch();
            k = cdxIntegerKey(qint32(std::llround(d)));
            break;
        }
        case CdxKeyType::Date:
            if (!v.isDate() && !v.isDateTime()) return mismatch();
            k = cdxDateKey(v.asDate());
            break;
        case CdxKeyType::DateTime:
            if (!v.isDate() && !v.isDateTime()) return mismatch();
            k = cdxDateTimeKey(v.asDateTime());
            break;
        case CdxKeyType::Logical:
            if (!v.isLogical()) return mismatch();
            k = cdxLogicalKey(v.asLogical());
            break;
    }
    if (nullable) k.prepend('\x80');
    return k;
}

// Flushes first, so the cursor sees this handle's own pending changes. Each tag's entries are
// counted against the rows on first use after a load, and counted_ spares later cursors that cost.
Result<CdxCursor> TableIndex::cursor(const QString& name) {
    Status s = flush();
    if (!s) return s;
    if (const Tag* t = tag(name); t && !counted_.count(t->info.name)) {
        s = checkCount(t->info.name);
        if (!s) return s;
    }
    return file_->cursor(name);
}

// Compares the entries a tag has with the number it should have, which finds rows added or lost
// behind the index's back but not wrong keys; check() does that. A match is remembered in
// counted_; the early ok returns are not, so the next cursor looks again.
Status TableIndex::checkCount(const QString& name) {
    const Tag* t = tag(name);
    if (!t || !file_ || !file_->tag(name))
        return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path_));
    // A plain tag lists every row, so its count is simply the row count. A FOR or unique tag needs
    // the rows read to know how many entries belong in it.
    const bool filtered = t->info.hasFor || !t->info.forExpression.isEmpty() || t->info.unique;
    if (filtered && !t->updatable()) return Status::ok();  // its rows cannot be told here
    const LockScope locked(lock_.get(), LockKind::Shared);
    if (!locked.status()) return locked.status();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Another handle between its row and its index (deferred writes under the table's
        // lock) makes any count a guess: look again on the next read.
        if (shared() && !isDirty()) {
            auto other = table_.appendLockedByOther();
            // If the lock query fails the answer is the same as for a held lock: no verdict now.
            if (!other || *other) return Status::ok();
        }
        auto have = file_->countEntries(t->info.name);
        if (!have) return have.status();
        quint64 want = rowCount();
        if (filtered && !t->info.unique && t->cond) {
            // Only the condition is asked of each row: no key is built.
            RawRow row(table_);
            Reader rd(table_, true);
            want = 0;
            while (rd.next()) {
                row.set(rd.raw(), rd.recno());
                auto pass = t->cond->test(row);
                if (!pass) return pass.status();
                want += *pass;
            }
            if (rd.problem().kind != ErrorKind::None) return Status::fail(rd.problem().message);
        } else if (filtered) {
            auto rows = scan(*t);
            if (!rows) return rows.status();
            want = rows->size();
            if (t->info.unique) {
                std::vector<QByteArray> keys;
                keys.reserve(rows->size());
                for (const CdxEntry& e : *rows) keys.push_back(e.key);
                std::sort(keys.begin(), keys.end());
                // A unique tag has one entry per different key: rows with keys A, A, B should give
                // 2. Sorting puts equal keys side by side, as std::unique drops only neighbours.
                want = quint64(std::unique(keys.begin(), keys.end()) - keys.begin());
            }
        }
        if (*have == want) {
            counted_.insert(t->info.name);
            return Status::ok();
        }
        // Rows others appended since this handle last counted them.
        if (!shared() || attempt > 0) {
            return Status::fail(
                QStringLiteral("Пошкоджений індексний файл %1, тег %2: ключів %3, а записів %4")
                    .arg(path_, t->info.name)
                    .arg(*have)
                    .arg(want));
        }
        // One more look before calling the index damaged: the count known here may be older than
        // the entries, for example 100 rows against 101 after another handle appended one.
        Status r = table_.refresh();
        if (!r) return r;
    }
    return Status::ok();
}

Status TableIndex::checkTrees() {
    if (!file_) return Status::ok();
    const LockScope locked(lock_.get(), LockKind::Shared);
    if (!locked.status()) return locked.status();
    if (shared()) {
        Status s = file_->revalidate();
        if (!s) return s;
    }
    // Only tags changed since by something else than whole edits of this engine are walked.
    for (const CdxTagInfo& info : file_->tags()) {
        if (file_->knownSound(info.name)) continue;
        // The number itself is not used here; what matters is that the walk through the tag
        // succeeds. A tag that passes is marked and skipped next time.
        auto n = file_->countEntries(info.name);
        if (!n) return n.status();
        file_->markSound(info.name);
    }
    return Status::ok();
}

Result<std::vector<CdxEntry>> TableIndex::entries(const QString& name) {
    Status s = flush();
    if (!s) return s;
    return file_->entries(name);
}

// Adds or replaces a tag in order: compile the expressions, fix the key length, put the tag in the
// list marked for rebuild, then let flush() write it. Until the list is changed a failure leaves
// the index as it was; after that the old state is put back.
Status TableIndex::addTag(const IndexTagDef& def) {
    // From here on failureKind() speaks of this call: a failure to compile must not be reported as
    // Locked because of an earlier refusal.
    if (lock_) lock_->clearRefusal();
    Tag t;
    t.info.name = def.name.trimmed().toUpper();
    t.info.keyExpression = def.keyExpression.trimmed();
    t.info.forExpression = def.forExpression.trimmed();
    t.info.hasFor = !t.info.forExpression.isEmpty();
    t.info.unique = def.unique;
    t.info.candidate = def.candidate;
    t.info.descending = def.descending;
    t.info.collation = QStringLiteral("MACHINE");
    if (t.info.name.isEmpty()) return Status::fail(QStringLiteral("Не вказано ім'я тегу"));
    compileTag(t);
    if (!t.compileError.isEmpty()) return Status::fail(t.compileError);
    // The key length from the key's static type; text of unknown width is measured on a
    // blank record, as xBase sizes such keys from a record it evaluates.
    int kl = 0;
    if (t.bareField >= 0) {
        const Field& f = table_.field(t.bareField);
        kl = cdxKeyLengthFor(f.type, f.length, f.isNullable());
    } else {
        switch (t.info.keyType) {
            case CdxKeyType::Character: {
                kl = t.key->type().width;
                if (kl < 0) {
                    // All spaces, so the deletion mark in byte 0 also reads as not deleted. The
                    // length is taken from the encoded text, as keys are measured in bytes of the
                    // table's code page.
                    QByteArray blank(table_.header().recordLength, ' ');
                    RawRow row(table_);
                    row.set(blank.constData(), 0);
                    auto v = t.key->evaluate(row);
                    if (!v) return v.status();
                    kl = int(platform::encode(v->asText(), table_.codePage()).size());
                }
                break;
            }
            case CdxKeyType::Logical:
                kl = 1;
                break;
            default:
                kl = 8;
        }
    }
    if (kl < 1 || kl > kMaxKeyLength)
        return Status::fail(QStringLiteral("Тег %1: довжина ключа %2 (можна від 1 до %3)")
                                .arg(t.info.name)
                                .arg(kl)
                                .arg(kMaxKeyLength));
    t.info.keyLength = kl;
    // The tag has no entries yet, so flush() must compute them all from the rows.
    t.rebuild = true;
    // A tag of the same name is replaced; it comes back if the new one cannot be written.
    std::optional<Tag> replaced;
    size_t at = tags_.size();
    for (size_t i = 0; i < tags_.size(); ++i)
        if (platform::equalsNoCase(tags_[i].info.name, t.info.name)) {
            // The new definition always goes to the end of the list: redefining B in A, B, C gives
            // A, C, B. On failure the last tag is dropped and the old B goes back to its former
            // place, giving A, B, C again.
            replaced = std::move(tags_[i]);
            tags_.erase(tags_.begin() + qsizetype(i));
            at = i;
            break;
        }
    tags_.push_back(std::move(t));
    Status s = flush();
    if (!s) {
        tags_.pop_back();
        if (replaced) tags_.insert(tags_.begin() + qsizetype(at), std::move(*replaced));
        return s;
    }
    saveDefinitions();
    return s;
}

// There is no way to drop a tag in place: the file is written again from the specs of all the
// others. The exclusive lock is taken before they are read, so no other handle can change the file
// between the reading and the writing.
Status TableIndex::removeTag(const QString& name) {
    Tag* t = findTag(name);
    if (!t) return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path_));
    if (lock_) lock_->clearRefusal();
    const LockScope locked(lock_.get(), LockKind::Exclusive);
    if (!locked.status()) return locked.status();
    if (file_) {
        Status s = file_->revalidate();
        if (!s) return s;
    }
    std::vector<CdxTagSpec> specs;
    for (Tag& o : tags_) {
        if (&o == t) continue;
        auto spec = specOf(o);
        if (!spec) return spec.status();
        specs.push_back(std::move(*spec));
    }
    // For the last tag nothing is written and tags_ still lists it: success here tells the caller
    // to delete the file.
    if (specs.empty()) return Status::ok();  // the caller removes the file
    Status s = writeAll(std::move(specs));
    if (!s) return s;
    // The list must not change before this point, because t points into it. The specs just written
    // held the other tags' pending changes too, so those are cleared next or they would be applied
    // twice.
    tags_.erase(tags_.begin() + (t - tags_.data()));
    for (Tag& o : tags_) clearPending(o);
    s = reopen();
    if (s) saveDefinitions();
    return s;
}

// Asks ahead of a write whether it would touch a tag that cannot be updated. Such a tag blocks
// only the changes it depends on: editing a field it does not read is allowed, while an append
// concerns every tag.
Status TableIndex::checkChange(const std::vector<int>& fields, bool deletion, bool append) const {
    for (const Tag& t : tags_) {
        if (t.updatable()) continue;
        bool touched = append || t.readsAll || (deletion && t.readsDeleted);
        for (int f : fields)
            if (std::find(t.reads.begin(), t.reads.end(), f) != t.reads.end()) touched = true;
        if (touched)
            return Status::fail(QStringLiteral("Тег %1 індексу %2 не можна оновити: %3")
                                    .arg(t.info.name, path_, t.compileError));
    }
    return Status::ok();
}

Status TableIndex::checkRewrite() const { return checkChange({}, true, true); }

// Turns one record's change into pending work for one tag; before is null for an appended record.
// Returns a failure when a key cannot be computed, and the callers then mark the tag for rebuild.
Status TableIndex::noteChange(Tag& t, uint32_t recno, const QByteArray* before,
                              const QByteArray* after) {
    if (t.rebuild) return Status::ok();
    // Keys computed here are MACHINE keys, so they cannot be mixed into a tag of another
    // collation, and a tag that may read anything has no reliable old key. Both are rebuilt whole;
    // the rebuilt tag is then in MACHINE order.
    if (!t.info.isMachine() || t.readsAll) {
        clearPending(t);
        t.rebuild = true;
        return Status::ok();
    }
    std::optional<QByteArray> was, now;
    if (before) {
        auto k = keyOf(t, before->constData(), recno);
        if (!k) return k.status();
        was = *k;
    }
    if (after) {
        auto k = keyOf(t, after->constData(), recno);
        if (!k) return k.status();
        now = *k;
    }
    if (was == now) return Status::ok();
    if (shared()) {
        // emplace keeps the first old key, the one the file still lists. If record 5 goes from A
        // to B to C before a flush, A stays here, and the flush removes (A, 5) and reads the new
        // key from the table.
        t.touched.emplace(recno, was);
        if (t.touched.size() > kMaxPending) {
            clearPending(t);
            t.rebuild = true;
        }
        return Status::ok();
    }
    if (was) {
        // The two sets hold the net difference from the file. A to B gives removed {A} and added
        // {B}; B to C takes B out again and adds C; C back to A empties both, and the tag is
        // clean. An entry is never in both sets.
        const CdxEntry e{*was, recno};
        if (t.added.erase(e) == 0) t.removed.insert(e);
    }
    if (now) {
        const CdxEntry e{*now, recno};
        if (t.removed.erase(e) == 0) t.added.insert(e);
    }
    // Beyond the limit the sets are thrown away, as a rebuild reads all keys from the table anyway
    // and ignores them.
    if (t.added.size() + t.removed.size() > kMaxPending) {
        t.rebuild = true;
        t.added.clear();
        t.removed.clear();
    }
    return Status::ok();
}

Status TableIndex::recordAppended(uint32_t recno, const QByteArray& record) {
    for (Tag& t : tags_) {
        Status s = noteChange(t, recno, nullptr, &record);
        if (!s) {
            t.rebuild = true;  // the next flush reports the failure from the table
            return s;
        }
    }
    return Status::ok();
}

// Works on the tags the change concerns and leaves the rest alone, so no key is computed for a
// field a tag does not read. Byte 0 is the deletion mark: a change there matters to tags that call
// DELETED().
Status TableIndex::recordChanged(uint32_t recno, const QByteArray& before, const QByteArray& after,
                                 const std::vector<int>& fields) {
    const bool flagChanged = !before.isEmpty() && !after.isEmpty() && before[0] != after[0];
    for (Tag& t : tags_) {
        bool touched = t.readsAll || (flagChanged && t.readsDeleted);
        for (int f : fields)
            if (std::find(t.reads.begin(), t.reads.end(), f) != t.reads.end()) touched = true;
        if (!touched) continue;
        Status s = noteChange(t, recno, &before, &after);
        if (!s) {
            t.rebuild = true;
            return s;
        }
    }
    return Status::ok();
}

// For a table whose fields or rows were written anew: field indexes, offsets and record numbers
// may all differ, so expressions are compiled again and every tag is rebuilt from the rows.
Status TableIndex::tableRewritten() {
    for (Tag& t : tags_) {
        compileTag(t);
        if (t.bareField >= 0) {
            const Field& f = table_.field(t.bareField);
            t.info.keyLength = cdxKeyLengthFor(f.type, f.length, f.isNullable());
        } else if (t.key && t.info.keyType == CdxKeyType::Character && t.key->type().width > 0) {
            // The key grows with its fields up to the longest allowed, so a width of 300 gives
            // 240. An expression of unknown width keeps the length it had.
            t.info.keyLength = std::min(kMaxKeyLength, t.key->type().width);
        }
        clearPending(t);
        t.rebuild = true;
    }
    Status s = flush();
    if (s) saveDefinitions();
    return s;
}

void TableIndex::fieldsRenamed() {
    for (Tag& t : tags_) {
        const CdxKeyType stored = t.info.keyType;
        compileTag(t);
        if (t.key) {
            file_->setKeyType(t.info.name, t.info.keyType);
        } else {
            // compileTag() may already have set another type before it rejected the key, so the
            // type the file's entries were written with is put back.
            t.info.keyType = stored;
        }
    }
}

// Taken before the row is written, so a refusal means nothing has changed yet. The flush that
// follows nests inside it. Every success needs an unlockForWrite(); an exclusive handle has no
// lock and always succeeds.
Status TableIndex::lockForWrite() {
    if (!lock_) return Status::ok();
    lock_->clearRefusal();
    return lock_->acquire(LockKind::Exclusive);
}

void TableIndex::unlockForWrite() {
    if (lock_) lock_->release();
}

// An exclusive handle leaves its changes pending until something reads the index or asks for a
// flush.
Status TableIndex::afterWrite() { return deferred_ ? Status::ok() : flush(); }

bool TableIndex::isDirty() const {
    for (const Tag& t : tags_)
        if (t.dirty()) return true;
    return false;
}

// A text field as the whole key: its stored bytes are the key (decoding them and encoding
// the text back gives the same bytes).
int TableIndex::rawKeyOffset(const Tag& t) const {
    // Gives the key's offset in the record, or -1 when the bytes cannot be used as they stand: a
    // FOR condition has to be evaluated, a nullable field has an extra byte in its key, and a
    // differing length would need cutting or padding.
    if (t.bareField < 0 || t.cond || !t.key) return -1;
    const Field& f = table_.field(t.bareField);
    if (f.type != FieldType::Character || f.isNullable() || f.length != t.info.keyLength) return -1;
    return f.offset;
}

// Reads all rows and returns their entries in record order, not key order. Deleted rows are
// included, since they stay in an index unless its condition leaves them out. When *storage is
// set, the returned keys point into that block, so it must be kept as long as the entries.
Result<std::vector<CdxEntry>> TableIndex::scan(const Tag& t,
                                               std::shared_ptr<const QByteArray>* storage) const {
    std::vector<CdxEntry> out;
    out.reserve(rowCount());
    Reader rd(table_, true);
    const int raw = storage ? rawKeyOffset(t) : -1;
    if (raw >= 0) {
        // One block for all the keys, viewed once it stops growing.
        const int kl = t.info.keyLength;
        auto block = std::make_shared<QByteArray>();
        block->reserve(qsizetype(rowCount()) * kl);
        std::vector<uint32_t> recnos;
        recnos.reserve(rowCount());
        while (rd.next()) {
            // Keys lie end to end, so with length 10 the key at index 3 takes bytes 30 to 39. The
            // views are made after the loop because an append may move the block.
            block->append(rd.raw() + raw, kl);
            recnos.push_back(rd.recno());
        }
        // next() gives false both at the end and on a read failure. Without this test a failed
        // read would pass for a short table and the tag would lose its remaining rows.
        if (rd.problem().kind != ErrorKind::None) return Status::fail(rd.problem().message);
        for (size_t i = 0; i < recnos.size(); ++i)
            out.push_back(
                {QByteArray::fromRawData(block->constData() + qsizetype(i) * kl, kl), recnos[i]});
        *storage = std::move(block);
        return out;
    }
    while (rd.next()) {
        auto k = keyOf(t, rd.raw(), rd.recno());
        if (!k) return k.status();
        if (*k) out.push_back({std::move(**k), rd.recno()});
    }
    if (rd.problem().kind != ErrorKind::None) return Status::fail(rd.problem().message);
    return out;
}

// Describes one tag for writeAll() by the cheapest way that is correct: a clean tag is exported as
// it is, a rebuilt or unique one is computed from all rows, and otherwise the pending changes are
// merged into the stored entries.
Result<CdxTagSpec> TableIndex::specOf(Tag& t) {
    CdxTagSpec spec;
    if (!t.dirty() && file_ && file_->tag(t.info.name)) {
        auto e = file_->exportTag(t.info.name);
        if (!e) return e.status();
        e->keyType = t.info.keyType;
        return e;
    }
    spec.name = t.info.name;
    spec.keyExpression = t.info.keyExpression;
    spec.forExpression = t.info.forExpression;
    spec.unique = t.info.unique;
    spec.candidate = t.info.candidate;
    spec.descending = t.info.descending;
    spec.keyType = t.info.keyType;
    spec.keyLength = t.info.keyLength;
    // Continues from the counter last read, so a changed tag gets a higher one; a clean tag
    // returned above keeps its own.
    spec.updateCounter = t.info.updateCounter + 1;
    // A unique tag holds one record per key: which one depends on all the others.
    if (t.rebuild || t.info.unique || !file_ || !file_->tag(t.info.name)) {
        auto e = scan(t, &spec.keyStorage);
        if (!e) return e.status();
        spec.entries = std::move(*e);
        return spec;
    }
    auto stored = file_->storedEntries(t.info.name);
    if (!stored) return stored.status();
    if (!t.touched.empty()) {
        auto fresh = freshEntries(t);
        if (!fresh) return fresh.status();
        spec.entries.reserve(stored->size() + fresh->size());
        EntryLess less;
        auto add = fresh->begin();
        // Merges two sorted lists. With A1, C2, D3 stored (key, then record) and record 2 now
        // having key B, the old C2 is skipped and B2 goes in before D3, giving A1, B2, D3. Entries
        // left in fresh after the loop come last.
        for (CdxEntry& e : *stored) {
            if (t.touched.count(e.recno)) continue;
            while (add != fresh->end() && less(*add, e)) spec.entries.push_back(*add++);
            spec.entries.push_back(std::move(e));
        }
        while (add != fresh->end()) spec.entries.push_back(*add++);
        return spec;
    }
    spec.entries.reserve(stored->size() + t.added.size());
    EntryLess less;
    auto add = t.added.begin();
    for (CdxEntry& e : *stored) {
        // Here the match is on key and record together, so another record with the same key stays.
        if (t.removed.count(e)) continue;
        while (add != t.added.end() && less(*add, e)) spec.entries.push_back(*add++);
        spec.entries.push_back(std::move(e));
    }
    while (add != t.added.end()) spec.entries.push_back(*add++);
    return spec;
}

namespace {

// Shows a key in messages: text for MACHINE character keys, hexadecimal for the rest, whose bytes
// do not read as text.
QString keyText(const QByteArray& key, const TableIndex::Tag& t, platform::CodePage cp) {
    if (t.info.keyType == CdxKeyType::Character && t.info.isMachine())
        return QLatin1Char('"') + platform::decode(key, cp).trimmed() + QLatin1Char('"');
    return QStringLiteral("0x") + QString::fromLatin1(key.toHex());
}

}  // namespace

// Compares each tag with the keys its rows give, in both directions: stored entries that are wrong
// or surplus, then rows that have no entry. A tag that cannot be read or computed is reported and
// the next one is checked.
std::vector<Problem> TableIndex::check() {
    std::vector<Problem> out;
    Status s = flush();
    if (!s) return {{ErrorKind::BadIndex, s.message()}};
    if (tags_.empty())
        return {
            {ErrorKind::BadIndex, QStringLiteral("Індексний файл %1 не містить тегів").arg(path_)}};
    constexpr int kShown = 10;
    const uint32_t rows = rowCount();
    for (const Tag& t : tags_) {
        int differences = 0;
        auto say = [&](const QString& what) {
            // Differences past the tenth are counted but not listed; a closing line then gives the
            // total, so a badly damaged tag does not flood the report.
            if (++differences <= kShown)
                out.push_back({ErrorKind::BadIndex,
                               QStringLiteral("Пошкоджений індексний файл %1, тег %2: %3")
                                   .arg(path_, t.info.name, what)});
        };
        auto stored = file_->storedEntries(t.info.name);
        if (!stored) {
            out.push_back({ErrorKind::BadIndex, stored.message()});
            continue;
        }
        if (!t.updatable()) {
            // A function of the program, not registered in this run, may be all that is
            // missing; anything else (a syntax error, fields this table lacks, as in an index
            // made for another table) means the tag cannot work here.
            // A container's table opened on its own does not know its long field names,
            // which its tags may use.
            const bool longName = !table_.backlink().isEmpty() &&
                                  t.compileError.startsWith(QLatin1String("Variable '"));
            if (!t.compileError.contains(QLatin1String(": no function ")) && !longName)
                say(QStringLiteral("ключовий вираз або умова FOR тут не компілюється: %1")
                        .arg(t.compileError));
            continue;
        }
        auto want = scan(t);
        if (!want) {
            say(QStringLiteral("ключі не обчислюються: %1").arg(want.message()));
            continue;
        }
        // Weights of other collations are not ours to compute: there only the records count.
        const bool keys = t.info.isMachine();
        // Indexed by record number, which starts at 1, hence the extra slot. The pointers lead
        // into *want, which must not change while they are used. A null means the row should have
        // no entry.
        std::vector<const QByteArray*> wanted(size_t(rows) + 1, nullptr);
        for (const CdxEntry& e : *want)
            if (e.recno <= rows) wanted[e.recno] = &e.key;
        std::vector<bool> seen(size_t(rows) + 1, false);
        std::set<QByteArray> storedKeys;
        for (const CdxEntry& e : *stored) {
            if (e.recno == 0 || e.recno > rows) {
                say(QStringLiteral("запис %1 за межами таблиці, а записів %2")
                        .arg(e.recno)
                        .arg(rows));
                continue;
            }
            if (seen[e.recno]) {
                say(QStringLiteral("запис %1 двічі").arg(e.recno));
                continue;
            }
            seen[e.recno] = true;
            storedKeys.insert(e.key);
            const QByteArray* k = wanted[e.recno];
            if (!k)
                say(QStringLiteral("запис %1 у тегу, а умова FOR його не пропускає").arg(e.recno));
            else if (keys && *k != e.key)
                say(QStringLiteral("запис %1 під ключем %2, а його рядок дає %3")
                        .arg(e.recno)
                        .arg(keyText(e.key, t, table_.codePage()),
                             keyText(*k, t, table_.codePage())));
        }
        // A unique tag lists one record of each key, whichever it is.
        for (const CdxEntry& e : *want) {
            if (seen[e.recno]) continue;
            // A row missing from a unique tag is fine if another record holds its key. Under
            // another collation the stored keys cannot be compared with ours, so nothing is said
            // about it.
            if (t.info.unique && (!keys || storedKeys.count(e.key))) continue;
            say(QStringLiteral("запису %1 немає (ключ %2)")
                    .arg(e.recno)
                    .arg(keyText(e.key, t, table_.codePage())));
        }
        if (differences > kShown)
            out.push_back(
                {ErrorKind::BadIndex,
                 QStringLiteral("Пошкоджений індексний файл %1, тег %2: усього розбіжностей %3")
                     .arg(path_, t.info.name)
                     .arg(differences)});
    }
    return out;
}

// The keys of the touched records as the table holds them now, sorted.
Result<std::vector<CdxEntry>> TableIndex::freshEntries(const Tag& t) const {
    std::vector<CdxEntry> out;
    out.reserve(t.touched.size());
    for (const auto& touched : t.touched) {
        const uint32_t recno = touched.first;
        // Read past the cache: another handle may have changed the record since, and the key
        // written must match the row as it is under the lock.
        auto rec = table_.freshRecord(recno);
        if (!rec) {
            // A record that is no longer there has no entry.
            if (rec.kind() == ErrorKind::NoSuchRecord) continue;
            return rec.status();
        }
        auto k = keyOf(t, rec->constData(), recno);
        if (!k) return k.status();
        if (*k) out.push_back({std::move(**k), recno});
    }
    // The touched records were visited in the order of that container, while specOf() merges this
    // list with entries sorted by key.
    std::sort(out.begin(), out.end(), EntryLess());
    return out;
}

Status TableIndex::writeAll(std::vector<CdxTagSpec> specs) {
    CdxWriteOptions o;
    o.codePage = table_.codePage();
    return writeCdxFile(path_, std::move(specs), o);
}

namespace {

// Past this many entries a tag is rewritten whole: the rewrite then costs less than the nodes
// it would touch.
constexpr size_t kMaxInPlace = 2000;

}  // namespace

// Gives the entries to remove and add for an in-place edit. An exclusive handle has them ready in
// its two sets; a shared one knows the old keys and reads the new ones from the table.
Result<CdxFile::TagEdit> TableIndex::changesOf(const Tag& t) const {
    CdxFile::TagEdit edit;
    edit.tag = t.info.name;
    if (t.touched.empty()) {
        edit.remove.assign(t.removed.begin(), t.removed.end());
        edit.add.assign(t.added.begin(), t.added.end());
        return edit;
    }
    auto fresh = freshEntries(t);
    if (!fresh) return fresh.status();
    std::map<uint32_t, const QByteArray*> now;
    for (const CdxEntry& e : *fresh) now[e.recno] = &e.key;
    for (const auto& [recno, original] : t.touched) {
        auto k = now.find(recno);
        const bool listed = k != now.end();
        // A record that is back at its original key needs no edit. Otherwise an appended record
        // has no original and is only added, one that left the condition is only removed, and a
        // changed key is both.
        if (original && listed && *original == *k->second) continue;
        if (original) edit.remove.push_back({*original, recno});
        if (listed) edit.add.push_back({*k->second, recno});
    }
    return edit;
}

// A unique tag lists the first record of each key. For the keys the changes left or reached,
// that record is looked up in a tag of the same key that lists every record (just brought up
// to date), or else in the rows; the edit moves the tag's entry where it differs.
Result<CdxFile::TagEdit> TableIndex::uniqueChangesOf(const Tag& t) const {
    auto changes = changesOf(t);
    if (!changes) return changes.status();
    // Say key A is in records 3 and 8 and the tag lists 3. When record 3 becomes B, the keys to
    // look at are A and B; the first records are now 8 and 3, so (A, 3) goes out and (A, 8) and
    // (B, 3) come in.
    std::set<QByteArray> keys;
    for (const auto* list : {&changes->remove, &changes->add})
        for (const CdxEntry& e : *list) keys.insert(e.key);
    std::map<QByteArray, uint32_t> first;
    const Tag* whole = nullptr;
    for (const Tag& o : tags_)
        if (!o.info.unique && !o.info.descending && o.key && o.info.isMachine() &&
            o.info.keyLength == t.info.keyLength &&
            platform::equalsNoCase(o.info.keyExpression.trimmed(),
                                   t.info.keyExpression.trimmed()) &&
            platform::equalsNoCase(o.info.forExpression.trimmed(), t.info.forExpression.trimmed()))
            whole = &o;
    if (whole) {
        auto c = file_->cursor(whole->info.name);
        if (!c) return c.status();
        for (const QByteArray& k : keys) {
            const CdxSeekResult r = c->seek(k);
            if (!c->error().isOk()) return c->error();
            if (r.found) first[k] = r.entry.recno;
        }
    } else {
        Reader rd(table_, true);
        while (rd.next()) {
            auto k = keyOf(t, rd.raw(), rd.recno());
            if (!k) return k.status();
            // emplace keeps the first record met, and the reader goes in physical order, so the
            // lowest record number stays.
            if (*k && keys.count(**k)) first.emplace(**k, rd.recno());
        }
        if (rd.problem().kind != ErrorKind::None) return Status::fail(rd.problem().message);
    }
    CdxFile::TagEdit edit;
    edit.tag = t.info.name;
    auto c = file_->cursor(t.info.name);
    if (!c) return c.status();
    for (const QByteArray& k : keys) {
        const CdxSeekResult r = c->seek(k);
        if (!c->error().isOk()) return c->error();
        auto want = first.find(k);
        // The tag already lists the right record. Otherwise the old entry is removed and the new
        // one added; a key no row has any more is only removed.
        if (r.found && want != first.end() && r.entry.recno == want->second) continue;
        if (r.found) edit.remove.push_back(r.entry);
        if (want != first.end()) edit.add.push_back({k, want->second});
    }
    return edit;
}

// True means the pending changes are in the file; false means the caller must rewrite it whole,
// which is no failure. Needs the exclusive index lock and a file object brought up to date, as
// flush() arranges.
Result<bool> TableIndex::flushInPlace() {
    if (!file_) return false;
    for (const Tag& t : tags_)
        if (t.dirty() &&
            (t.rebuild || !file_->tag(t.info.name) || !t.key ||
             std::max(t.touched.size(), t.added.size() + t.removed.size()) > kMaxInPlace))
            return false;
    // Tags that list every record first; unique tags then look up the first record of a key
    // in them.
    for (bool unique : {false, true}) {
        std::vector<CdxFile::TagEdit> edits;
        std::vector<Tag*> edited;
        for (Tag& t : tags_) {
            // The first round takes the ordinary tags and the second the unique ones, so that the
            // tag uniqueChangesOf() may look keys up in has been edited by then.
            if (!t.dirty() || t.info.unique != unique) continue;
            if (unique && shared()) {
                Status s = table_.refresh();  // the rows others appended count too
                if (!s) return s;
            }
            auto edit = unique ? uniqueChangesOf(t) : changesOf(t);
            if (!edit) return edit.status();
            edits.push_back(std::move(*edit));
            edited.push_back(&t);
        }
        if (edited.empty()) continue;
        // The edits of a round go in together. If the second round fails to fit after the first
        // succeeded, the tags of the first are already clean and the rewrite merely copies them.
        auto done = file_->editInPlace(edits);
        if (!done || !*done) {
            // Part of it may be in the file: a rebuild puts every entry right. Nothing of it
            // is when the edits did not fit: the whole rewrite takes them as they are.
            for (Tag* t : edited)
                if (!done || t->info.unique) {
                    clearPending(*t);
                    t->rebuild = true;
                }
            if (!done) return done.status();
            return false;
        }
        for (Tag* t : edited) {
            clearPending(*t);
            // Takes over the counter as the edit left it, so that a later rewrite counts on from
            // there.
            if (const CdxTagInfo* info = file_->tag(t->info.name))
                t->info.updateCounter = info->updateCounter;
        }
        // Cursors opened before the edit may stand on nodes that have changed.
        ++generation_;
    }
    return true;
}

// Takes over the facts of the file just written while keeping the tags and their compiled
// expressions; load() would compile everything again.
Status TableIndex::reopen() {
    if (file_) {
        Status s = file_->revalidate();
        if (!s) return s;
    } else {
        auto f = CdxFile::open(path_, CdxOpenMode::Shared, table_.codePage());
        if (!f) return f.status();
        setFile(std::move(*f));
    }
    for (Tag& t : tags_) {
        const CdxTagInfo* info = file_->tag(t.info.name);
        if (!info) continue;
        const CdxKeyType kt = t.info.keyType;
        t.info = *info;
        // The type worked out from the expression is kept over the one in the file's own
        // description, and passed back to the file object.
        t.info.keyType = kt;
        file_->setKeyType(t.info.name, kt);
    }
    ++generation_;
    for (const CdxTagInfo& info : file_->tags()) file_->markSound(info.name);  // we just wrote it
    return Status::ok();
}

// Without pending changes it only makes sure the file object matches the file on disk. With them
// it tries the in-place edit first and then the full rewrite. Pending sets are cleared only after
// their changes are written, so a failed flush can be repeated.
Status TableIndex::flush() {
    if (lock_) lock_->clearRefusal();
    if (!isDirty()) {
        // This operation has looked already and holds the shared lock since, so nobody can have
        // changed the index.
        if (checked_) return Status::ok();
        if (file_ && shared() && table_.inOperation()) {
            // Once per operation, under the lock it keeps until it ends.
            Status s = lock_->acquire(LockKind::Shared);
            if (!s) return s;
            // Set before the checks below, so that operationEnded() gives the lock back even when
            // one of them fails.
            operationLock_ = true;
            s = file_->revalidate();
            if (s && file_->tags().size() != tags_.size()) s = load();
            if (!s) return s;
            checked_ = true;
            file_->setChecked(true);
            return Status::ok();
        }
        // Another handle may have rewritten the file: tags it added or dropped show here.
        if (file_ && shared()) {
            const LockScope locked(lock_.get(), LockKind::Shared);
            if (!locked.status()) return locked.status();
            Status s = file_->revalidate();
            if (!s) return s;
            if (file_->tags().size() != tags_.size()) return load();
        }
        return Status::ok();
    }
    // The whole file is rewritten: under the exclusive lock, from what it holds now.
    const LockScope locked(lock_.get(), LockKind::Exclusive);
    if (!locked.status()) return locked.status();
    if (file_) {
        Status s = file_->revalidate();
        if (!s) return s;
    } else if (shared() && QFileInfo::exists(path_)) {
        // Another handle made the file since we looked: its tags stay beside our first one.
        auto f = CdxFile::open(path_, CdxOpenMode::Shared, table_.codePage());
        if (!f) return f.status();
        setFile(std::move(*f));
    }
    {
        auto inPlace = flushInPlace();
        if (!inPlace) return inPlace.status();
        if (*inPlace) return Status::ok();
    }
    if (shared() &&
        std::any_of(tags_.begin(), tags_.end(), [](const Tag& t) { return t.rebuild; })) {
        Status s = table_.refresh();  // a rebuild must see the rows others appended
        if (!s) return s;
    }
    std::vector<CdxTagSpec> specs;
    std::vector<bool> rewritten;
    for (Tag& t : tags_) {
        // Noted before writing, because clearPending() below wipes what dirty() goes by.
        rewritten.push_back(t.dirty());
        auto spec = specOf(t);
        if (!spec) return spec.status();
        specs.push_back(std::move(*spec));
    }
    // Tags another handle added meanwhile stay as that handle wrote them.
    if (file_)
        for (const CdxTagInfo& info : file_->tags())
            if (!tag(info.name)) {
                auto e = file_->exportTag(info.name);
                if (!e) return e.status();
                specs.push_back(std::move(*e));
            }
    Status s = writeAll(std::move(specs));
    if (!s) return s;
    for (size_t i = 0; i < tags_.size(); ++i) {
        Tag& t = tags_[i];
        // The changes are in the file now. Left in place, they would be merged a second time by
        // the next flush.
        clearPending(t);
        if (rewritten[i]) t.info.collation = QStringLiteral("MACHINE");
    }
    s = reopen();
    if (!s) return s;
    // An operation that holds the lock goes on holding it on the file now in place.
    if (operationLock_) s = lock_->follow();
    if (!s) return s;
    // The file also holds tags another handle added, which were carried over above but are not in
    // tags_ yet; loading compiles them, so that later changes keep them up to date.
    if (file_->tags().size() != tags_.size()) return load();
    return Status::ok();
}

}  // namespace xbase
