#include "xbase/table.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/paths.h"
#include "platform/uniquename.h"
#include "xbase/fieldcodec.h"
#include "xbase/rewritejournal.h"
#include "xbase/tableindex.h"

namespace xbase {

namespace {

using platform::Status;

QString upperKey(const QString& name) { return platform::toUpper(name.trimmed()); }

// A temporary name beside the target, so that a rename replaces it on the same file system.
QString tempBeside(const QString& target, const QString& ext) {
    const QFileInfo fi(target);
    return fi.absolutePath() + QLatin1Char('/') + platform::uniqueName() + QLatin1Char('.') + ext;
}

// The extension in the letter case of the table's own.
QString extLike(const QString& tablePath, const QString& lowerExt) {
    const QString suffix = QFileInfo(tablePath).suffix();
    const bool upper =
        !suffix.isEmpty() && suffix == suffix.toUpper() && suffix != suffix.toLower();
    return upper ? lowerExt.toUpper() : lowerExt;
}

QString withoutSuffix(const QString& path) {
    const QFileInfo fi(path);
    if (fi.suffix().isEmpty()) return path;
    return path.left(path.size() - fi.suffix().size() - 1);
}

uint32_t memoTypeFor(const Field& f) { return f.type == FieldType::Memo ? MemoText : MemoPicture; }

// A number field's usual text (blanks, an optional minus, up to 15 digits with an optional
// point) read without allocating. Such a number and its power of ten are exact doubles, so
// one division rounds it as a full conversion does. Anything else: false, for decodeField.
bool plainNumber(const char* p, int n, double* out) {
    int i = 0;
    while (i < n && p[i] == ' ') ++i;
    const bool negative = i < n && p[i] == '-';
    if (negative) ++i;
    qint64 digits = 0;
    int count = 0, decimals = -1;
    for (; i < n && p[i] != ' '; ++i) {
        const char c = p[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
        } else if (c >= '0' && c <= '9') {
            if (++count > 15) return false;
            digits = digits * 10 + (c - '0');
            if (decimals >= 0) ++decimals;
        } else {
            return false;
        }
    }
    while (i < n && p[i] == ' ') ++i;
    if (i != n || count == 0) return false;
    static const double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double d = double(digits);
    if (decimals > 0) d /= kTens[decimals];
    *out = negative ? -d : d;
    return true;
}

}  // namespace

Table::~Table() {
    // Pending index changes reach the file when the table closes; nobody is left to tell
    // of a failure here, which is why writers call flushIndex() when it matters.
    if (index_)
        platform::ignoreResult(index_->flush(), "index changes pending when the table closes");
    // Locks go before the descriptors they sit on.
    memoLocks_.reset();
    locks_.reset();
}

Status Table::openLocked(OpenMode mode, ErrorKind* kind) {
    *kind = ErrorKind::Io;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Status s = file_.open(path_, mode != OpenMode::ReadOnly);
        // A share that refuses writes to this user is still read, as the index is; writes are
        // then refused (needWritable).
        if (!s && mode == OpenMode::Shared &&
            ::access(QFile::encodeName(path_).constData(), W_OK) != 0)
            s = file_.open(path_, false);
        if (!s) return s;
        locks_ = std::make_unique<LockHolder>(file_.fd());
        s = mode == OpenMode::Exclusive ? locks_->openExclusive() : locks_->openShared();
        if (!s) {
            *kind = ErrorKind::Locked;
            return Status::fail(QStringLiteral("%1: %2").arg(path_, s.message()));
        }
        // A handle that rewrote the table renames the new file over the path while it holds
        // the old one: a lock won on the old file, after it let go, guards nothing.
        struct stat opened, named;
        if (::fstat(file_.fd(), &opened) != 0 ||
            ::stat(QFile::encodeName(path_).constData(), &named) != 0 ||
            (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino))
            return Status::ok();
        locks_.reset();
    }
    return Status::fail(QStringLiteral("%1: the file keeps being replaced").arg(path_));
}

Status Table::failed(ErrorKind kind, const QString& message) const {
    last_ = Problem{kind, message};
    return Status::fail(message);
}

Status Table::needWritable() const {
    if (mode_ == OpenMode::ReadOnly || !file_.writable())
        return failed(ErrorKind::NotAllowed,
                      QStringLiteral("%1: the table is open read-only").arg(path_));
    if (countMismatch_)
        return failed(ErrorKind::CountMismatch,
                      QStringLiteral("%1; доки таблицю не виправлено, змін вона не приймає")
                          .arg(countMessage(fileSize_)));
    return needIndex();
}

Status Table::needExclusive() const {
    if (mode_ != OpenMode::Exclusive)
        return failed(ErrorKind::NotAllowed,
                      QStringLiteral("%1: the table must be open exclusive").arg(path_));
    return needWritable();
}

// A write that the structural index would miss leaves it wrong for every program that reads
// it; only a caller that opened the table without its index on purpose may write so.
Status Table::needIndex() const {
    if (index_ || options_.withoutIndex || !hasStructuralIndex() || isContainer())
        return Status::ok();
    const QString cdx =
        QFileInfo(withoutSuffix(path_) + QLatin1Char('.') + extLike(path_, QStringLiteral("cdx")))
            .fileName();
    return failed(ErrorKind::IndexMissing,
                  QStringLiteral("%1: the structural index %2 is missing or cannot be read, so "
                                 "the table takes no writes (%3)")
                      .arg(path_, cdx, indexProblem_));
}

MemoFormat Table::memoFormatFor(const Header& h) {
    if (h.typeByte == 0x8B) return MemoFormat::Dbt4;
    if (h.typeByte == 0x83) return MemoFormat::Dbt3;
    return MemoFormat::Fpt;
}

QString Table::memoPathFor(const QString& tablePath, const Header& h, bool mustExist) {
    const QString base = withoutSuffix(tablePath);
    QStringList exts;
    if (QFileInfo(tablePath).suffix().compare(QLatin1String("dbc"), Qt::CaseInsensitive) == 0)
        exts << QStringLiteral("dct");
    else if (h.typeByte == 0x83 || h.typeByte == 0x8B)
        exts << QStringLiteral("dbt");
    else if (h.typeByte == 0x03)
        exts << QStringLiteral("fpt") << QStringLiteral("dbt");
    else
        exts << QStringLiteral("fpt");
    if (!mustExist) return base + QLatin1Char('.') + extLike(tablePath, exts.first());
    for (const QString& e : exts) {
        auto r = platform::resolveExisting(base + QLatin1Char('.') + e);
        if (r) return *r;
    }
    return QString();
}

void Table::indexFields() {
    userFields_.clear();
    userToHeader_.clear();
    for (size_t i = 0; i < header_.fields.size(); ++i) {
        const Field& f = header_.fields[i];
        if (f.type == FieldType::NullFlags || f.isSystem()) continue;
        userFields_.push_back(f);
        userToHeader_.push_back(int(i));
    }
    byName_.clear();
    for (int i = 0; i < int(userFields_.size()); ++i)
        byName_.insert(upperKey(userFields_[size_t(i)].name), i);
}

void Table::setLongNames(const QHash<QString, QString>& shortToLong) {
    QHash<QString, QString> m;
    for (auto it = shortToLong.begin(); it != shortToLong.end(); ++it)
        m.insert(upperKey(it.key()), it.value());
    for (int i = 0; i < int(userFields_.size()); ++i) {
        Field& f = userFields_[size_t(i)];
        const auto it = m.constFind(upperKey(f.name));
        if (it == m.constEnd()) continue;
        f.longName = it.value().trimmed();
        header_.fields[size_t(userToHeader_[size_t(i)])].longName = f.longName;
        byName_.insert(upperKey(f.longName), i);
    }
    // Tags of a container's table name its fields by their long names.
    if (index_) index_->fieldsRenamed();
}

int Table::fieldIndex(const QString& name) const { return byName_.value(upperKey(name), -1); }

Expected<std::unique_ptr<Table>> Table::open(const QString& path, OpenMode mode,
                                             const OpenOptions& options) {
    using R = Expected<std::unique_ptr<Table>>;
    auto resolved = platform::resolveExisting(path);
    // A rewrite killed part-way is finished before anything is read: its journal tells how.
    auto recovered = RewriteJournal::recover(resolved ? *resolved : platform::resolvePath(path));
    if (!recovered) return R(recovered.problem());
    if (*recovered && !resolved) resolved = platform::resolveExisting(path);
    if (!resolved) return R::fail(ErrorKind::Io, QStringLiteral("%1: no such table").arg(path));
    std::unique_ptr<Table> t(new Table);
    t->path_ = *resolved;
    t->mode_ = mode;
    t->options_ = options;
    ErrorKind kind = ErrorKind::Io;
    Status s = t->openLocked(mode, &kind);
    if (!s) return R::fail(kind, s.message());
    t->fileSize_ = t->file_.size();
    QByteArray first(32, '\0');
    qint64 got = 0;
    s = t->file_.readAt(0, first.data(), 32, &got);
    if (!s) return R::fail(ErrorKind::Io, s.message());
    first.resize(got);
    const int need = int(std::min<qint64>(headerBytesNeeded(first), t->fileSize_));
    QByteArray head = first;
    if (need > 32) {
        head.resize(need);
        s = t->file_.readAt(0, head.data(), need, &got);
        if (!s) return R::fail(ErrorKind::Io, s.message());
        head.resize(got);
    }
    auto h = parseHeader(head, t->fileSize_, t->path_);
    if (!h) return R(h.problem());
    t->header_ = *h;
    t->locks_->setLayout(LockLayout(t->header_.headerLength, t->header_.recordLength));
    uint32_t torn = 0;  // the first row a killed append left uncounted
    if (!t->countAgreesAtOpen() && !t->finishTornAppend(&torn)) {
        if (!options.allowCountMismatch)
            return R::fail(ErrorKind::CountMismatch, t->countMessage(t->fileSize_));
        t->countMismatch_ = true;
    }
    t->indexFields();
    if (t->header_.hasMemoFields()) {
        t->memoPath_ = memoPathFor(t->path_, t->header_, true);
        if (t->memoPath_.isEmpty()) {
            t->memoPath_ = memoPathFor(t->path_, t->header_, false);
            if (!options.allowMissingMemo)
                return R::fail(ErrorKind::MemoMissing,
                               QStringLiteral("Таблиця %1: немає мемо-файлу %2")
                                   .arg(t->path_, QFileInfo(t->memoPath_).fileName()));
        } else {
            MemoFormat mf = memoFormatFor(t->header_);
            if (t->memoPath_.endsWith(QLatin1String(".dbt"), Qt::CaseInsensitive) &&
                mf == MemoFormat::Fpt)
                mf = MemoFormat::Dbt3;
            auto m =
                MemoFile::open(t->memoPath_, mf, mode != OpenMode::ReadOnly && t->file_.writable());
            if (!m) {
                if (!(options.allowMissingMemo && m.kind() == ErrorKind::MemoMissing))
                    return R::fail(m.kind(), QStringLiteral("%1: %2").arg(t->path_, m.message()));
            } else {
                t->memo_ = std::move(*m);
                t->memo_->setShared(mode == OpenMode::Shared);
                t->memoLocks_ = std::make_unique<LockHolder>(t->memo_->fileDescriptor());
            }
        }
    }
    // A container's index is its .dcx, which Database rewrites from the catalogue after each
    // change: upkeep here as well would race with that and is not needed.
    if (t->hasStructuralIndex() && !t->isContainer() && !options.withoutIndex) {
        s = t->openIndex();
        if (!s) return R::fail(ErrorKind::Locked, s.message());
    }
    // The killed append never reached the index either: its rows go in now.
    if (torn && t->index_ && mode != OpenMode::ReadOnly) {
        for (uint32_t r = torn; r <= t->header_.recordCount; ++r) {
            auto rec = t->rawRecord(r);
            Status is = rec ? t->index_->recordAppended(r, *rec) : Status::fail(rec.message());
            if (!is) break;
        }
        platform::ignoreResult(t->index_->flush(),
                               "rows the index misses are left for check and reindex");
    }
    return t;
}

// A file longer than its count by whole records, while nobody holds the append lock, is an
// append killed between its record and its count: the count is written as the writer would
// have (under the append lock, the rows looked at first). Read-only handles count them
// without writing. Anything else past the count stays damage.
bool Table::finishTornAppend(uint32_t* firstTorn) {
    const qint64 reclen = header_.recordLength;
    if (reclen == 0) return false;
    LockGuard appendLock;
    if (mode_ == OpenMode::Shared) {
        auto g = LockGuard::header(*locks_, kLockRetryMs);
        if (!g) return false;
        appendLock = std::move(*g);
        char count[4];
        if (!file_.readExact(4, count, 4)) return false;
        header_.recordCount = readLE32(count);
        fileSize_ = file_.size();
        if (sizeAgrees(fileSize_, header_.recordCount)) return true;
    }
    const qint64 counted = qint64(header_.headerLength) + qint64(header_.recordCount) * reclen;
    const qint64 extra = fileSize_ - counted;
    if (extra < reclen) return false;
    const qint64 rows = extra / reclen;
    const qint64 rest = extra % reclen;
    if (rows > qint64(0xFFFFFFFFu - header_.recordCount) || rest > 1) return false;
    if (rest == 1) {
        char eof = 0;
        if (!file_.readExact(fileSize_ - 1, &eof, 1) || eof != '\x1A') return false;
    }
    // Every row starts with a delete flag; read in blocks of whole records.
    const qint64 perBlock = std::max<qint64>(1, (qint64(1) << 22) / reclen);
    QByteArray block;
    for (qint64 i = 0; i < rows; i += perBlock) {
        const qint64 n = std::min(perBlock, rows - i);
        block.resize(n * reclen);
        if (!file_.readExact(counted + i * reclen, block.data(), block.size())) return false;
        for (qint64 k = 0; k < n; ++k) {
            const char flag = block[k * reclen];
            if (flag != ' ' && flag != '*') return false;
        }
    }
    const uint32_t was = header_.recordCount;
    header_.recordCount = uint32_t(was + rows);
    if (mode_ == OpenMode::ReadOnly) {
        tornCounted_ = header_.recordCount;  // what the file's count says until a writer comes
    } else if (!writeHeaderCount()) {
        header_.recordCount = was;
        return false;
    }
    *firstTorn = was + 1;
    return true;
}

Expected<std::unique_ptr<Table>> Table::create(const QString& path, const TableSpec& spec) {
    using R = Expected<std::unique_ptr<Table>>;
    const QString target = platform::resolvePath(path);
    auto h = layoutHeader(spec.format, spec.fields, spec.codePage, spec.backlink);
    if (!h) return R::fail(h.kind(), QStringLiteral("%1: %2").arg(target, h.message()));
    const Header header = *h;
    Problem p;
    Status s = installSet(target, header, false, &p, [&](const QString& t, const QString& m) {
        FileHandle f;
        Status w = f.create(t);
        if (!w) return w;
        QByteArray bytes = serializeHeader(header);
        bytes.append('\x1A');
        w = f.writeAt(0, bytes);
        if (w) w = f.sync();
        f.close();
        if (w && !m.isEmpty()) {
            auto mf = MemoFile::create(m, memoFormatFor(header), spec.memoBlockSize);
            if (!mf) w = Status::fail(mf.message());
        }
        return w;
    });
    if (!s) return R(p);
    return open(target, OpenMode::Exclusive);
}

// A new free table with its memo at target, in place of the set of files there (whose
// structural index goes: the new table has none). lockTarget: a table there must not be open
// elsewhere while it is replaced.
Status Table::installSet(const QString& target, const Header& h, bool lockTarget, Problem* problem,
                         const std::function<Status(const QString&, const QString&)>& build) {
    const auto fail = [&](ErrorKind kind, const QString& message) {
        *problem = Problem{kind, message};
        return Status::fail(message);
    };
    auto recovered = RewriteJournal::recover(target);
    if (!recovered) return fail(recovered.kind(), recovered.message());
    FileHandle old;
    std::unique_ptr<LockHolder> oldLocks;
    if (lockTarget && QFileInfo::exists(target) && old.open(target, true)) {
        oldLocks = std::make_unique<LockHolder>(old.fd());
        Status l = oldLocks->openExclusive();
        if (!l) return fail(ErrorKind::Locked, QStringLiteral("%1: %2").arg(target, l.message()));
    }
    const QString t = tempBeside(target, QStringLiteral("tmp"));
    const QString m = h.hasMemoFields() ? memoPathFor(t, h, false) : QString();
    std::vector<RewriteJournal::Move> moves;
    if (!m.isEmpty()) moves.push_back({m, memoPathFor(target, h, false)});
    moves.push_back({t, target});
    QStringList removals;
    const bool container =
        QFileInfo(target).suffix().compare(QLatin1String("dbc"), Qt::CaseInsensitive) == 0;
    if (auto cdx = platform::resolveExisting(withoutSuffix(target) + QLatin1Char('.') +
                                             extLike(target, QStringLiteral("cdx")));
        cdx && !container) {
        removals.append(*cdx);
        if (QFileInfo::exists(tagDefinitionsPath(*cdx))) removals.append(tagDefinitionsPath(*cdx));
    }
    auto journal = RewriteJournal::begin(target, std::move(moves), removals);
    if (!journal) return fail(journal.kind(), journal.message());
    Status s = build(t, m);
    if (s) s = (*journal)->commit();
    if (!s) return fail(ErrorKind::Io, s.message());
    return Status::ok();
}

// The file holds the header, the counted records and maybe the end-of-file byte. A tail
// shorter than a record past them is no lost row, and some writers leave one.
bool Table::sizeAgrees(qint64 size, uint32_t count) const {
    const qint64 counted = qint64(header_.headerLength) + qint64(count) * header_.recordLength;
    return size >= counted && size - counted < std::max<qint64>(2, header_.recordLength);
}

QString Table::countMessage(qint64 size) const {
    const qint64 holds =
        header_.recordLength
            ? std::max<qint64>(0, (size - header_.headerLength) / header_.recordLength)
            : 0;
    return QStringLiteral("Пошкоджена таблиця %1: у заголовку записів %2, а у файлі %3")
        .arg(path_)
        .arg(header_.recordCount)
        .arg(holds);
}

// A count that disagrees with the size is damage, with one exception. A shared append writes
// its record first and its count after, both under the append lock, so while another handle
// holds that lock the file may be longer than the count by whole records. A file shorter than
// its count is never such a moment: no writer counts a record before it is there. The count
// and size are read again a few times, so that an append that ended just before the lock was
// looked at is not taken for damage either.
bool Table::countAgreesAtOpen() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (sizeAgrees(fileSize_, header_.recordCount)) return true;
        if (mode_ == OpenMode::Exclusive) return false;
        const qint64 counted =
            qint64(header_.headerLength) + qint64(header_.recordCount) * header_.recordLength;
        if (fileSize_ > counted) {
            auto appending = locks_->lockedByOther(LockLayout::header());
            if (appending && *appending) return true;
        }
        char count[4];
        if (!file_.readExact(4, count, 4)) return false;
        header_.recordCount = readLE32(count);
        fileSize_ = file_.size();
    }
    return sizeAgrees(fileSize_, header_.recordCount);
}

uint32_t Table::readableCount() const {
    const qint64 room = fileSize_ - header_.headerLength;
    if (room <= 0 || header_.recordLength == 0) return 0;
    const qint64 fit = room / header_.recordLength;
    return uint32_t(std::min<qint64>(fit, header_.recordCount));
}

Status Table::refresh() {
    file_.forgetCached();
    if (memo_) memo_->forgetCached();
    ++epoch_;
    trustUntil_ = 0;
    QByteArray head(header_.headerLength, '\0');
    Status s = file_.readExact(0, head.data(), head.size());
    if (!s) return failed(ErrorKind::Io, s.message());
    header_.recordCount = std::max(readLE32(head.constData() + 4), tornCounted_);
    header_.lastUpdate = decodeHeaderDate(uint8_t(head[1]), uint8_t(head[2]), uint8_t(head[3]));
    for (size_t i = 0; i < header_.fields.size(); ++i) {
        const char* fd = head.constData() + 32 + 32 * int(i);
        header_.fields[i].autoNext = readLE32(fd + 19);
    }
    for (size_t i = 0; i < userFields_.size(); ++i)
        userFields_[i].autoNext = header_.fields[size_t(userToHeader_[i])].autoNext;
    fileSize_ = file_.size();
    if (memo_) {
        s = memo_->refresh();
        if (!s) return failed(ErrorKind::BadMemo, s.message());
    }
    return Status::ok();
}

void Table::refreshCount() {
    char head[8];
    if (!file_.readExact(0, head, 8)) return;  // the next read says what is wrong
    const uint32_t count = std::max(readLE32(head + 4), tornCounted_);
    if (count == header_.recordCount) return;
    header_.recordCount = count;
    header_.lastUpdate = decodeHeaderDate(uint8_t(head[1]), uint8_t(head[2]), uint8_t(head[3]));
    fileSize_ = file_.size();
}

namespace {
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void Table::recheck(bool count) const {
    file_.forgetCached();
    if (memo_) memo_->forgetCached();
    if (count) const_cast<Table*>(this)->refreshCount();
    ++epoch_;
    trustUntil_ = steadyMs() + kRefreshMs;
    seenOthers_ = othersWrites();
}

// A lock is where a shared handle must see what others wrote before it: the read that follows
// it (a counter read under its record lock) never comes from the refresh interval's cache.
void Table::lockTaken() const {
    if (mode_ == OpenMode::Exclusive) return;
    file_.forgetCached();
    if (memo_) memo_->forgetCached();
    ++epoch_;
    trustUntil_ = 0;
}

quint64 Table::othersWrites() const {
    return file_.othersWrites() + (memo_ ? memo_->othersWrites() : 0);
}

bool Table::trusted() const { return steadyMs() < trustUntil_ && othersWrites() == seenOthers_; }

bool Table::cachedReads() const {
    if (mode_ == OpenMode::Exclusive || opCaching_) return true;
    if (opDepth_ > 0) return false;  // an operation that asked for direct reads
    if (!trusted()) recheck(false);
    return true;
}

Status Table::beginOperation(bool caching) const {
    if (opDepth_++ > 0) return Status::ok();
    opCaching_ = caching;
    opIsCall_ = false;
    if (mode_ == OpenMode::Exclusive) return Status::ok();
    // What others wrote since the last operation shows from here on.
    recheck(true);
    return Status::ok();
}

void Table::beginCall(bool check) const {
    if (opDepth_++ > 0) return;
    opCaching_ = true;
    opIsCall_ = true;
    if (mode_ == OpenMode::Exclusive) return;
    if (check || !trusted()) recheck(true);
}

void Table::endOperation() const {
    if (opDepth_ == 0 || --opDepth_ > 0) return;
    opCaching_ = false;
    if (index_) index_->operationEnded();
    if (mode_ == OpenMode::Exclusive) return;
    // A call's cached blocks serve the calls after it until the refresh interval is over.
    if (opIsCall_) return;
    // What others may write makes the cached blocks useless to the next operation.
    file_.releaseCache();
    if (memo_) memo_->releaseCache();
    trustUntil_ = 0;
}

Problem Table::readRecord(uint32_t recno, char* out, bool fresh) const {
    if (recno < 1 || recno > header_.recordCount)
        return {ErrorKind::NoSuchRecord, QStringLiteral("%1: no record %2").arg(path_).arg(recno)};
    if (recno > readableCount())
        return {ErrorKind::Truncated,
                QStringLiteral("%1: the file ends before record %2").arg(path_).arg(recno)};
    const Status s = !fresh && cachedReads()
                         ? file_.cachedReadExact(recordPos(recno), out, header_.recordLength)
                         : file_.readExact(recordPos(recno), out, header_.recordLength);
    if (!s) return {ErrorKind::Truncated, s.message()};
    return {};
}

Expected<QByteArray> Table::rawRecord(uint32_t recno) const {
    QByteArray rec(header_.recordLength, Qt::Uninitialized);
    Problem p = readRecord(recno, rec.data(), false);
    if (p.kind != ErrorKind::None) return Expected<QByteArray>(std::move(p));
    return rec;
}

Expected<QByteArray> Table::freshRecord(uint32_t recno) const {
    QByteArray rec(header_.recordLength, Qt::Uninitialized);
    Problem p = readRecord(recno, rec.data(), mode_ != OpenMode::Exclusive);
    if (p.kind != ErrorKind::None) return Expected<QByteArray>(std::move(p));
    return rec;
}

QDate Table::today() const {
    const platform::Clock& clock = platform::Clock::current();
    const qint64 at = clock.elapsedMs();
    if (!today_.isValid() || at - todayAt_ > 60000 || at < todayAt_) {
        today_ = clock.now().date();
        todayAt_ = at;
    }
    return today_;
}

Expected<bool> Table::isDeleted(uint32_t recno) const {
    auto r = rawRecord(recno);
    if (!r) return Expected<bool>(r.problem());
    return r->at(0) == '*';
}

Expected<Value> Table::decode(const char* record, int field, uint32_t recno) const {
    if (!record || field < 0 || field >= int(userFields_.size()))
        return Expected<Value>::fail(ErrorKind::NoSuchField,
                                     QStringLiteral("%1: no field %2").arg(path_).arg(field + 1));
    const Field& f = userFields_[size_t(field)];
    const Field* nf = header_.nullFlags();
    if (!f.isMemo()) {
        if (f.type == FieldType::Numeric || f.type == FieldType::Float) {
            double d = 0;
            if (plainNumber(record + f.offset, f.length, &d) && !fieldIsNull(f, record, nf))
                return Value::number(d);
        }
        return decodeField(f, record, nf, codePage());
    }
    if (fieldIsNull(f, record, nf)) return Value::null();
    const bool asText = f.type == FieldType::Memo && !f.isBinary();
    auto m = memoView(f, record, recno);
    if (!m) return Expected<Value>(m.problem());
    if (asText) return Value::text(platform::decode(m->data, int(m->size), codePage()));
    return Value::binary(QByteArray(m->data, qsizetype(m->size)));
}

bool Table::plainNumberAt(const char* record, int field, double* out) const {
    if (!record || field < 0 || field >= int(userFields_.size())) return false;
    const Field& f = userFields_[size_t(field)];
    if (f.type != FieldType::Numeric && f.type != FieldType::Float) return false;
    return plainNumber(record + f.offset, f.length, out) &&
           !(f.nullBit >= 0 && fieldIsNull(f, record, header_.nullFlags()));
}

Expected<MemoFile::View> Table::memoView(const Field& f, const char* record, uint32_t recno) const {
    bool valid = true;
    const uint32_t block = memoBlock(f, record, header_.binaryMemoPointers(), &valid);
    // Memo failures say where, as check() does (worded only when one happens).
    const auto where = [&] {
        return recno ? QStringLiteral("запис %1, поле %2").arg(recno).arg(f.displayName())
                     : QStringLiteral("поле %1").arg(f.displayName());
    };
    using R = Expected<MemoFile::View>;
    if (!valid)
        return R::fail(ErrorKind::BadMemo,
                       QStringLiteral("Пошкоджена таблиця %1, %2: немає вказівника на мемо")
                           .arg(path_, where()));
    if (block == 0) return MemoFile::View{};
    if (!memo_)
        return R::fail(ErrorKind::MemoMissing,
                       QStringLiteral("Немає мемо-файлу %1 (%2)").arg(memoPath_, where()));
    auto m = memo_->view(block, cachedReads(), readers_ > 0);
    if (!m) return R::fail(m.kind(), QStringLiteral("%1 (%2)").arg(m.message(), where()));
    return m;
}

Problem Table::decodeText(const char* record, int field, QString& out, uint32_t recno,
                          bool* isNull) const {
    if (isNull) *isNull = false;
    if (!record || field < 0 || field >= int(userFields_.size()))
        return {ErrorKind::NoSuchField,
                QStringLiteral("%1: no field %2").arg(path_).arg(field + 1)};
    const Field& f = userFields_[size_t(field)];
    const Field* nf = header_.nullFlags();
    const bool memoText = f.type == FieldType::Memo && !f.isBinary();
    if (f.type != FieldType::Character && f.type != FieldType::Varchar && !memoText)
        return {ErrorKind::BadValue,
                QStringLiteral("%1: field %2 holds no text").arg(path_, f.displayName())};
    if (f.nullBit >= 0 && fieldIsNull(f, record, nf)) {
        if (isNull) *isNull = true;
        out.clear();
        return {};
    }
    if (f.type == FieldType::Character) {
        platform::decodeInto(record + f.offset, f.length, codePage(), out);
        return {};
    }
    if (f.type == FieldType::Varchar) {
        out = decodeField(f, record, nf, codePage()).textRef();
        return {};
    }
    auto m = memoView(f, record, recno);
    if (!m) return m.problem();
    platform::decodeInto(m->data, int(m->size), codePage(), out);
    return {};
}

Expected<Value> Table::value(uint32_t recno, int field) const {
    auto r = rawRecord(recno);
    if (!r) return Expected<Value>(r.problem());
    return decode(r->constData(), field, recno);
}

Expected<Value> Table::value(uint32_t recno, const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0)
        return Expected<Value>::fail(ErrorKind::NoSuchField,
                                     QStringLiteral("%1: no field %2").arg(path_, name));
    return value(recno, i);
}

Expected<std::vector<Value>> Table::values(uint32_t recno) const {
    using R = Expected<std::vector<Value>>;
    auto r = rawRecord(recno);
    if (!r) return R(r.problem());
    std::vector<Value> out;
    out.reserve(userFields_.size());
    for (int i = 0; i < int(userFields_.size()); ++i) {
        auto v = decode(r->constData(), i, recno);
        if (!v) return R(v.problem());
        out.push_back(*v);
    }
    return out;
}

Status Table::applyValue(char* record, int field, const Value& v) {
    const Field& f = userFields_[size_t(field)];
    const Field* nf = header_.nullFlags();
    const bool vfp = header_.isVisualFoxPro();
    if (!f.isMemo()) {
        const Problem p = encodeField(f, v, record, nf, header_.codePage(), vfp);
        if (p.kind != ErrorKind::None)
            return failed(p.kind, QStringLiteral("%1: %2").arg(path_, p.message));
        return Status::ok();
    }
    if (!memo_)
        return failed(ErrorKind::MemoMissing,
                      QStringLiteral("%1: the memo file is missing").arg(memoPath_));
    const bool binPtr = header_.binaryMemoPointers();
    bool valid = true;
    const uint32_t old = memoBlock(f, record, binPtr, &valid);
    QByteArray data;
    bool null = false;
    if (v.isNull()) {
        null = f.nullBit >= 0 && nf;
    } else if (v.isText()) {
        data = platform::encode(v.asText(), header_.codePage());
    } else if (v.isBinary()) {
        data = v.asBinary();
    } else {
        return failed(
            ErrorKind::BadValue,
            QStringLiteral("%1: field %2 needs text or bytes").arg(path_, f.displayName()));
    }
    if (memo_->format() == MemoFormat::Dbt3 && data.contains('\x1A'))
        return failed(ErrorKind::BadValue,
                      QStringLiteral("%1: a dBase III memo cannot hold the byte 0x1A").arg(path_));
    // New blocks come from the next-free pointer, which the memo file re-reads before handing
    // them out: under its lock no two handles get the same blocks.
    LockGuard memoLock;
    if (mode_ == OpenMode::Shared && memoLocks_) {
        auto g =
            LockGuard::range(*memoLocks_, LockLayout::memo(), LockKind::Exclusive, kLockRetryMs);
        if (!g)
            return failed(
                ErrorKind::Locked,
                QStringLiteral("%1: %2").arg(memo_->path(), QStringLiteral("Мемо-файл заблокований "
                                                                           "іншим користувачем")));
        memoLock = std::move(*g);
    }
    auto block = memo_->write(valid ? old : 0, data, memoTypeFor(f));
    if (!block) return failed(block.kind(), block.message());
    setMemoBlock(f, record, binPtr, *block);
    setNullBit(f, record, nf, null, f.nullBit);
    return Status::ok();
}

// The date alone: a shared handle's record count may be behind the file's.
Status Table::writeHeaderDate() {
    char date[3];
    header_.lastUpdate = today();
    encodeHeaderDate(header_.lastUpdate, date);
    Status s = file_.writeAt(1, date, 3);
    if (!s) return failed(ErrorKind::Io, s.message());
    return Status::ok();
}

Status Table::writeHeaderCount() {
    char head[8];
    header_.lastUpdate = today();
    head[0] = char(header_.typeByte);
    encodeHeaderDate(header_.lastUpdate, head + 1);
    writeLE32(head + 4, header_.recordCount);
    Status s = file_.writeAt(0, head, 8);
    if (!s) return failed(ErrorKind::Io, s.message());
    return Status::ok();
}

Expected<std::pair<int, Value>> Table::resolve(const std::pair<QString, Value>& nv) const {
    const int i = fieldIndex(nv.first);
    if (i < 0)
        return Expected<std::pair<int, Value>>::fail(
            ErrorKind::NoSuchField, QStringLiteral("%1: no field %2").arg(path_, nv.first));
    return std::make_pair(i, nv.second);
}

Expected<uint32_t> Table::appendRecord(std::vector<std::pair<int, Value>> values) {
    using R = Expected<uint32_t>;
    if (!needWritable()) return R(last_);
    if (index_) {
        Status c = index_->checkChange({}, false, true);
        if (!c) return R::fail(ErrorKind::NotAllowed, c.message());
    }
    // Another handle may have appended: under the append lock the count on disk is the one
    // to go on, and nobody else appends until ours is counted.
    LockGuard appendLock;
    if (mode_ == OpenMode::Shared) {
        auto g = LockGuard::header(*locks_, kLockRetryMs);
        if (!g) return R(Problem{ErrorKind::Locked, lockFailed(g.status()).message()});
        appendLock = std::move(*g);
        if (!refresh()) return R(last_);
    }
    // Under the append lock nobody else is between writing a record and counting it: a size
    // that disagrees now is damage, and an append would write over or past the wrong place.
    if (!sizeAgrees(fileSize_, header_.recordCount)) {
        countMismatch_ = true;
        return R(Problem{ErrorKind::CountMismatch, needWritable().message()});
    }
    auto indexLock = indexWriteLock();
    if (!indexLock) return R(last_);
    if (!needSoundIndex()) return R(last_);
    if (header_.recordCount == 0xFFFFFFFFu)
        return R::fail(ErrorKind::BadValue, QStringLiteral("%1: the table is full").arg(path_));
    QByteArray rec(header_.recordLength, ' ');
    blankRecord(header_.fields, rec.data(), rec.size());
    std::vector<int> autoFields;
    for (int i = 0; i < int(userFields_.size()); ++i) {
        const Field& f = userFields_[size_t(i)];
        if (!f.isAutoIncrement() || f.type != FieldType::Integer) continue;
        autoFields.push_back(i);
        char* p = rec.data() + f.offset;
        writeLE32(p, f.autoNext);
        setNullBit(f, rec.data(), header_.nullFlags(), false, f.nullBit);
    }
    for (auto& [i, v] : values) {
        if (userFields_[size_t(i)].isAutoIncrement()) continue;  // the counter decides
        if (!applyValue(rec.data(), i, v)) return R(last_);
    }
    const uint32_t recno = header_.recordCount + 1;
    QByteArray out = rec;
    out.append('\x1A');
    const qint64 pos = recordPos(recno);
    Status s = file_.writeAt(pos, out);
    if (!s) return R::fail(ErrorKind::Io, s.message());
    // A file that held junk past the records must not keep it after the end-of-file byte.
    const qint64 end = pos + out.size();
    // Only alone: a shared file's tail may be another handle's fresh rows.
    if (mode_ == OpenMode::Exclusive && fileSize_ > end)
        platform::ignoreResult(file_.truncate(end), "bytes past the end-of-file mark stay");
    for (int i : autoFields) {
        Field& f = userFields_[size_t(i)];
        const int hi = userToHeader_[size_t(i)];
        f.autoNext += f.autoStep ? f.autoStep : 1;
        header_.fields[size_t(hi)].autoNext = f.autoNext;
        char b[4];
        writeLE32(b, f.autoNext);
        s = file_.writeAt(32 + 32 * hi + 19, b, 4);
        if (!s) return R::fail(ErrorKind::Io, s.message());
    }
    header_.recordCount = recno;
    if (!writeHeaderCount()) {
        header_.recordCount = recno - 1;
        return R(last_);
    }
    // Alone, the file ends where this row does; shared, others may have written past it.
    fileSize_ = mode_ == OpenMode::Exclusive ? end : std::max(fileSize_, end);
    if (index_) {
        Status is = index_->recordAppended(recno, rec);
        if (is) is = index_->afterWrite();
        if (!indexAfterWrite(is)) return R(last_);
    }
    return recno;
}

Expected<uint32_t> Table::appendBlank() { return appendRecord({}); }

Expected<uint32_t> Table::append(const FieldValues& values) {
    std::vector<std::pair<int, Value>> byIndex;
    for (const auto& nv : values) {
        auto r = resolve(nv);
        if (!r) {
            last_ = r.problem();
            return Expected<uint32_t>(r.problem());
        }
        byIndex.push_back(*r);
    }
    return appendRecord(std::move(byIndex));
}

Expected<uint32_t> Table::appendValues(const std::vector<Value>& byIndex) {
    std::vector<std::pair<int, Value>> v;
    for (int i = 0; i < int(byIndex.size()) && i < int(userFields_.size()); ++i)
        v.emplace_back(i, byIndex[size_t(i)]);
    return appendRecord(std::move(v));
}

Status Table::replace(uint32_t recno, const QString& name, const Value& v) {
    return replace(recno, FieldValues{{name, v}});
}

// Every lock a replace needs (record, index, memo) is taken and every value checked before
// anything is written: a replace that fails has changed nothing.
Status Table::replace(uint32_t recno, const FieldValues& values) {
    if (!needWritable()) return Status::fail(last_.message);
    auto lock = autoRecordLock(recno);
    if (!lock) return Status::fail(last_.message);
    // Read under the lock: the memo pointers must be the ones on disk now.
    auto rec = freshRecord(recno);
    if (!rec) return failed(rec.kind(), rec.message());
    std::vector<std::pair<int, Value>> resolved;
    std::vector<int> touched;
    bool memos = false;
    for (const auto& nv : values) {
        auto r = resolve(nv);
        if (!r) return failed(r.kind(), r.message());
        const Field& f = userFields_[size_t(r->first)];
        if (f.isAutoIncrement())
            return failed(
                ErrorKind::NotAllowed,
                QStringLiteral("%1: field %2 is read-only (autoincrement)").arg(path_, nv.first));
        if (f.isMemo()) {
            const Value& v = r->second;
            if (!v.isNull() && !v.isText() && !v.isBinary())
                return failed(
                    ErrorKind::BadValue,
                    QStringLiteral("%1: field %2 needs text or bytes").arg(path_, f.displayName()));
            memos = true;
        }
        touched.push_back(r->first);
        resolved.push_back(std::move(*r));
    }
    if (index_) {
        Status c = index_->checkChange(touched, false, false);
        if (!c) return failed(ErrorKind::NotAllowed, c.message());
    }
    auto indexLock = indexWriteLock();
    if (!indexLock) return Status::fail(last_.message);
    if (!needSoundIndex()) return Status::fail(last_.message);
    LockGuard memoLock;
    if (memos && mode_ == OpenMode::Shared && memoLocks_) {
        auto g =
            LockGuard::range(*memoLocks_, LockLayout::memo(), LockKind::Exclusive, kLockRetryMs);
        if (!g)
            return failed(ErrorKind::Locked,
                          QStringLiteral("%1: %2").arg(memo_ ? memo_->path() : memoPath_,
                                                       QStringLiteral("Мемо-файл заблокований "
                                                                      "іншим користувачем")));
        memoLock = std::move(*g);
    }
    const QByteArray before = *rec;
    // Fields of the record itself first: they fail without a trace; memo contents go to the
    // memo file as they are set.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [i, v] : resolved)
            if (userFields_[size_t(i)].isMemo() == (pass == 1) && !applyValue(rec->data(), i, v))
                return Status::fail(last_.message);
    Status s = file_.writeAt(recordPos(recno), *rec);
    if (!s) return failed(ErrorKind::Io, s.message());
    if (header_.lastUpdate != today())
        platform::ignoreResult(writeHeaderDate(),
                               "the row is written; only the date of last update is behind");
    if (index_) {
        Status is = index_->recordChanged(recno, before, *rec, touched);
        if (is) is = index_->afterWrite();
        if (!indexAfterWrite(is)) return Status::fail(last_.message);
    }
    return Status::ok();
}

Table::IndexWriteLock::~IndexWriteLock() {
    if (index) index->unlockForWrite();
}

Expected<Table::IndexWriteLock> Table::indexWriteLock() {
    using R = Expected<IndexWriteLock>;
    if (!index_ || mode_ != OpenMode::Shared || index_->deferred()) return R(IndexWriteLock());
    Status s = index_->lockForWrite();
    if (!s) {
        const Status f = failed(index_->failureKind(), s.message());
        return R(Problem{index_->failureKind(), f.message()});
    }
    return R(IndexWriteLock(index_.get()));
}

// A damaged tag tree would fail the index rewrite after the row went in: refused first.
Status Table::needSoundIndex() {
    if (!index_) return Status::ok();
    Status s = index_->checkTrees();
    if (s) return s;
    return failed(
        index_->failureKind() == ErrorKind::Locked ? ErrorKind::Locked : ErrorKind::BadIndex,
        QStringLiteral("%1: the index cannot follow a write, nothing was written: %2")
            .arg(path_, s.message()));
}

// After the write went in: a failure of its index is told apart from a write that failed.
Status Table::indexAfterWrite(const Status& written) {
    if (written) return written;
    return failed(ErrorKind::IndexBehind,
                  QStringLiteral("%1: the change was written, but its index could not follow: %2")
                      .arg(path_, written.message()));
}

Status Table::setDeleted(uint32_t recno, bool deleted) {
    if (!needWritable()) return Status::fail(last_.message);
    auto lock = autoRecordLock(recno);
    if (!lock) return Status::fail(last_.message);
    if (recno < 1 || recno > readableCount())
        return failed(ErrorKind::NoSuchRecord,
                      QStringLiteral("%1: no record %2").arg(path_).arg(recno));
    const char flag = deleted ? '*' : ' ';
    QByteArray before;
    if (index_) {
        Status c = index_->checkChange({}, true, false);
        if (!c) return failed(ErrorKind::NotAllowed, c.message());
        auto r = freshRecord(recno);
        if (!r) return failed(r.kind(), r.message());
        before = *r;
    }
    auto indexLock = indexWriteLock();
    if (!indexLock) return Status::fail(last_.message);
    if (!needSoundIndex()) return Status::fail(last_.message);
    Status s = file_.writeAt(recordPos(recno), &flag, 1);
    if (!s) return failed(ErrorKind::Io, s.message());
    if (index_) {
        // Deleted rows stay in the index; only tags that read DELETED() change.
        QByteArray after = before;
        after[0] = flag;
        Status is = index_->recordChanged(recno, before, after, {});
        if (is) is = index_->afterWrite();
        if (!indexAfterWrite(is)) return Status::fail(last_.message);
    }
    return Status::ok();
}

// --- locks ------------------------------------------------------------------------------

Status Table::needLockable() const {
    // A read-only descriptor cannot carry a write lock.
    if (mode_ == OpenMode::ReadOnly)
        return failed(ErrorKind::NotAllowed,
                      QStringLiteral("%1: a table open read-only takes no locks").arg(path_));
    return Status::ok();
}

Status Table::lockFailed(const Status& s) const {
    return failed(ErrorKind::Locked, QStringLiteral("%1: %2").arg(path_, s.message()));
}

Expected<LockGuard> Table::autoRecordLock(uint32_t recno) {
    if (mode_ != OpenMode::Shared) return LockGuard();
    // A row another handle appended after our last look.
    if (recno > header_.recordCount && !refresh()) return Expected<LockGuard>(last_);
    if (recno < 1 || recno > header_.recordCount) return LockGuard();  // the write says why
    if (locks_->holdsRecord(recno)) return LockGuard();
    auto g = LockGuard::record(*locks_, recno, kLockRetryMs);
    if (!g)
        return Expected<LockGuard>(Problem{ErrorKind::Locked, lockFailed(g.status()).message()});
    return std::move(*g);
}

Status Table::lockRecord(uint32_t recno, int timeoutMs) {
    if (!needLockable()) return Status::fail(last_.message);
    Status s = locks_->lockRecord(recno, timeoutMs);
    if (!s) return lockFailed(s);
    lockTaken();
    return s;
}

Status Table::unlockRecord(uint32_t recno) { return locks_->unlockRecord(recno); }

bool Table::holdsRecordLock(uint32_t recno) const { return locks_->holdsRecord(recno); }

QList<qint64> Table::lockedRecords() const { return locks_->lockedRecords(); }

platform::Result<bool> Table::recordLockedByOther(uint32_t recno) const {
    // Another handle's file lock covers the record's byte too.
    return locks_->recordLockedByOther(recno);
}

platform::Result<bool> Table::appendLockedByOther() const {
    if (!locks_) return false;
    return locks_->lockedByOther(LockLayout::header(), LockKind::Exclusive);
}

Status Table::lockHeader(int timeoutMs) {
    if (!needLockable()) return Status::fail(last_.message);
    Status s = locks_->lockHeader(timeoutMs);
    if (!s) return lockFailed(s);
    lockTaken();
    return s;
}

Status Table::unlockHeader() { return locks_->unlockHeader(); }

Status Table::lockFile(int timeoutMs) {
    if (!needLockable()) return Status::fail(last_.message);
    Status s = locks_->lockFile(timeoutMs);
    if (!s) return lockFailed(s);
    lockTaken();
    return s;
}

Status Table::unlockFile() { return locks_->unlockFile(); }

bool Table::holdsFileLock() const { return locks_->holdsFile(); }

Status Table::unlockAll() {
    Status result = Status::ok();
    for (qint64 n : locks_->lockedRecords()) {
        Status s = locks_->unlockRecord(n);
        if (!s && result) result = s;
    }
    for (Status s : {locks_->unlockHeader(), locks_->unlockFile()})
        if (!s && result) result = s;
    return result;
}

// --- rewrites ---------------------------------------------------------------------------

Status Table::rebuildInto(const Header& target, const QString& tablePath, const QString& memoPath,
                          bool skipDeleted, const std::vector<int>& sourceOf, int widened,
                          int memoBlockSize) const {
    FileHandle out;
    Status s = out.create(tablePath);
    if (!s) return s;
    std::unique_ptr<MemoFile> newMemo;
    if (target.hasMemoFields()) {
        MemoFormat mf = memo_ ? memo_->format() : memoFormatFor(target);
        int bs = memo_ ? memo_->blockSize() : memoBlockSize;
        auto m = MemoFile::create(memoPath, mf, bs);
        if (!m) return Status::fail(m.message());
        newMemo = std::move(*m);
        newMemo->setShared(false);
    }
    const Field* oldNf = header_.nullFlags();
    const Field* newNf = target.nullFlags();
    const bool oldBin = header_.binaryMemoPointers();
    const bool newBin = target.binaryMemoPointers();
    // Map header field indexes of the target onto this table's header fields.
    std::vector<int> src(target.fields.size(), -1);
    {
        int user = 0;
        for (size_t i = 0; i < target.fields.size(); ++i) {
            if (target.fields[i].type == FieldType::NullFlags) continue;
            const int from = user < int(sourceOf.size()) ? sourceOf[size_t(user)] : -1;
            src[i] = from >= 0 ? userToHeader_[size_t(from)] : -1;
            ++user;
        }
    }
    QByteArray chunk;
    uint32_t written = 0;
    qint64 pos = target.headerLength;
    Reader rd(*this, !skipDeleted);
    QByteArray rec(target.recordLength, ' ');
    while (rd.next()) {
        const char* in = rd.raw();
        blankRecord(target.fields, rec.data(), rec.size());
        rec[0] = in[0] == '*' ? '*' : ' ';
        if (oldNf && newNf)
            std::memcpy(rec.data() + newNf->offset, in + oldNf->offset,
                        size_t(std::min(oldNf->length, newNf->length)));
        for (size_t i = 0; i < target.fields.size(); ++i) {
            const Field& nf = target.fields[i];
            if (src[i] < 0) continue;
            const Field& of = header_.fields[size_t(src[i])];
            if (nf.isMemo()) {
                if (fieldIsNull(of, in, oldNf)) {
                    setMemoBlock(nf, rec.data(), newBin, 0);
                    continue;
                }
                bool valid = true;
                const uint32_t b = memoBlock(of, in, oldBin, &valid);
                uint32_t nb = 0;
                if (valid && b != 0) {
                    if (!memo_)
                        return Status::fail(
                            QStringLiteral("%1: the memo file is missing").arg(memoPath_));
                    auto m = memo_->read(b);
                    if (!m)
                        return Status::fail(QStringLiteral("%1 (запис %2, поле %3)")
                                                .arg(m.message())
                                                .arg(rd.recno())
                                                .arg(of.displayName()));
                    auto w = newMemo->append(m->data, m->type);
                    if (!w) return Status::fail(w.message());
                    nb = *w;
                }
                setMemoBlock(nf, rec.data(), newBin, nb);
            } else if (int(i) == widened) {
                const Value v = decodeField(of, in, oldNf, header_.codePage());
                const Problem es = encodeField(nf, v, rec.data(), newNf, target.codePage(),
                                               target.isVisualFoxPro());
                if (es.kind != ErrorKind::None)
                    return Status::fail(QStringLiteral("%1: %2").arg(path_, es.message));
            } else {
                std::memcpy(rec.data() + nf.offset, in + of.offset,
                            size_t(std::min(nf.length, of.length)));
            }
        }
        chunk += rec;
        ++written;
        if (chunk.size() >= (1 << 20)) {
            s = out.writeAt(pos, chunk);
            if (!s) return s;
            pos += chunk.size();
            chunk.clear();
        }
    }
    if (rd.problem().kind != ErrorKind::None) return Status::fail(rd.problem().message);
    chunk.append('\x1A');
    s = out.writeAt(pos, chunk);
    if (!s) return s;
    Header h = target;
    h.recordCount = written;
    h.lastUpdate = platform::Clock::current().now().date();
    s = out.writeAt(0, serializeHeader(h));
    if (s) s = out.sync();
    return s;
}

QHash<QString, QString> Table::longNames() const {
    QHash<QString, QString> longs;
    for (const Field& f : userFields_)
        if (!f.longName.isEmpty()) longs.insert(f.name, f.longName);
    return longs;
}

// Goes over to the new files once they took the table's names.
Status Table::adoptFiles(FileHandle fresh, std::unique_ptr<LockHolder> freshLocks) {
    memoLocks_.reset();
    memo_.reset();
    locks_.reset();
    file_ = std::move(fresh);
    locks_ = std::move(freshLocks);
    fileSize_ = file_.size();
    QByteArray first(32, '\0');
    Status s = file_.readExact(0, first.data(), 32);
    if (!s) return failed(ErrorKind::Io, s.message());
    QByteArray head(int(std::min<qint64>(headerBytesNeeded(first), fileSize_)), '\0');
    s = file_.readExact(0, head.data(), head.size());
    if (!s) return failed(ErrorKind::Io, s.message());
    auto h = parseHeader(head, fileSize_, path_);
    if (!h) return failed(h.kind(), h.message());
    const QHash<QString, QString> longs = longNames();
    header_ = *h;
    locks_->setLayout(LockLayout(header_.headerLength, header_.recordLength));
    indexFields();
    if (header_.hasMemoFields()) {
        memoPath_ = memoPathFor(path_, header_, true);
        MemoFormat mf = memoFormatFor(header_);
        if (memoPath_.endsWith(QLatin1String(".dbt"), Qt::CaseInsensitive) && mf == MemoFormat::Fpt)
            mf = MemoFormat::Dbt3;
        auto m = MemoFile::open(memoPath_, mf, true);
        if (!m) return failed(m.kind(), m.message());
        memo_ = std::move(*m);
        memo_->setShared(mode_ == OpenMode::Shared);
        memoLocks_ = std::make_unique<LockHolder>(memo_->fileDescriptor());
    }
    // The tags are read from the new index before the long names bind them again.
    if (index_) {
        s = index_->reload();
        if (!s) return failed(ErrorKind::IndexMissing, s.message());
    }
    setLongNames(longs);
    return Status::ok();
}

// The new index is built on the new table, under its temporary name, with this one's tags.
Status Table::buildIndexInto(const QString& tablePath) const {
    OpenOptions o;
    o.withoutIndex = true;
    auto nt = Table::open(tablePath, OpenMode::Exclusive, o);
    if (!nt) return nt.status();
    (*nt)->setLongNames(longNames());
    (*nt)->keepsTagDefinitions_ = false;  // the old set's copy holds for the new one
    for (const TableIndex::Tag& tag : index_->tags()) {
        Status s = (*nt)->createTag(definitionOf(tag.info));
        if (!s) return s;
    }
    return (*nt)->flushIndex();
}

Status Table::rewrite(const Header& target,
                      const std::function<Status(const QString&, const QString&)>& build) {
    const QString t = tempBeside(path_, QStringLiteral("tmp"));
    const QString m = target.hasMemoFields() ? memoPathFor(t, target, false) : QString();
    std::vector<RewriteJournal::Move> moves;
    if (!m.isEmpty())
        moves.push_back({m, memo_ ? memo_->path() : memoPathFor(path_, target, false)});
    if (index_) moves.push_back({withoutSuffix(t) + QStringLiteral(".cdx"), index_->path()});
    moves.push_back({t, path_});  // last: a new table file means a new set
    auto journal = RewriteJournal::begin(path_, std::move(moves), {});
    if (!journal) return failed(journal.kind(), journal.message());
    Status s = build(t, m);
    if (s && index_) s = buildIndexInto(t);
    // The new file is held exclusive before it takes the path, so nobody opens it in between.
    FileHandle fresh;
    std::unique_ptr<LockHolder> freshLocks;
    if (s) s = fresh.open(t, true);
    if (s) {
        freshLocks = std::make_unique<LockHolder>(fresh.fd());
        s = freshLocks->openExclusive();
    }
    if (s) s = (*journal)->commit();
    if (!s) {
        freshLocks.reset();
        return failed(ErrorKind::Io, s.message());
    }
    return adoptFiles(std::move(fresh), std::move(freshLocks));
}

static std::vector<FieldDef> defsOf(const std::vector<Field>& fields) {
    std::vector<FieldDef> defs;
    for (const Field& f : fields) {
        FieldDef d;
        d.name = f.name;
        d.type = f.type;
        d.length = f.length;
        d.decimals = f.decimals;
        d.nullable = f.isNullable();
        d.binary = f.isBinary();
        d.autoIncrement = f.isAutoIncrement();
        d.autoNext = f.autoNext;
        d.autoStep = f.autoStep;
        defs.push_back(d);
    }
    return defs;
}

// A header for new fields that keeps what the old one says about the table.
static Expected<Header> relayout(const Header& old, const std::vector<FieldDef>& defs) {
    auto h = layoutHeader(old.format(), defs, old.codePage(), old.backlink);
    if (!h) return h;
    // Keep the stored field flags and counters the layout does not know.
    for (auto& f : h->fields)
        for (const Field& o : old.fields)
            if (o.name.compare(f.name, Qt::CaseInsensitive) == 0 && o.type == f.type &&
                o.type != FieldType::NullFlags) {
                f.flags = o.flags;
                f.autoNext = o.autoNext;
                f.autoStep = o.autoStep;
            }
    h->codePageMark = old.codePageMark;
    h->tableFlags = old.tableFlags | (h->hasMemoFields() ? TableHasMemo : 0);
    // A Visual FoxPro table keeps a type byte that says more than the new fields need.
    if (old.isVisualFoxPro() && h->typeByte == 0x30) h->typeByte = old.typeByte;
    if (old.isVisualFoxPro() && !old.hasBacklinkArea) {
        // Keep a writer's choice of no backlink.
        h->hasBacklinkArea = false;
        h->headerLength = uint16_t(h->headerLength - kBacklinkSize);
    }
    return h;
}

Status Table::pack() {
    if (!needExclusive()) return Status::fail(last_.message);
    if (index_) {
        Status c = index_->checkRewrite();
        if (!c) return failed(ErrorKind::NotAllowed, c.message());
    }
    std::vector<int> same(userFields_.size());
    for (size_t i = 0; i < same.size(); ++i) same[i] = int(i);
    const Header target = header_;
    if (header_.hasMemoFields() && !memo_)
        return failed(ErrorKind::MemoMissing,
                      QStringLiteral("%1: the memo file is missing").arg(memoPath_));
    return rewrite(target, [&](const QString& t, const QString& m) {
        return rebuildInto(target, t, m, true, same, -1, 64);
    });
}

Status Table::zap() {
    if (!needExclusive()) return Status::fail(last_.message);
    if (index_) {
        Status c = index_->checkRewrite();
        if (!c) return failed(ErrorKind::NotAllowed, c.message());
    }
    Header target = header_;
    target.recordCount = 0;
    target.lastUpdate = platform::Clock::current().now().date();
    return rewrite(target, [&](const QString& t, const QString& m) {
        FileHandle f;
        Status s = f.create(t);
        QByteArray bytes = serializeHeader(target);
        bytes.append('\x1A');
        if (s) s = f.writeAt(0, bytes);
        if (s) s = f.sync();
        f.close();
        if (s && !m.isEmpty()) {
            auto mf = MemoFile::create(m, memo_ ? memo_->format() : memoFormatFor(header_),
                                       memo_ ? memo_->blockSize() : 64);
            if (!mf) s = Status::fail(mf.message());
        }
        return s;
    });
}

Status Table::addField(const FieldDef& def) {
    if (!needExclusive()) return Status::fail(last_.message);
    if (index_) {
        Status c = index_->checkRewrite();
        if (!c) return failed(ErrorKind::NotAllowed, c.message());
    }
    if (fieldIndex(def.name) >= 0)
        return failed(ErrorKind::BadValue,
                      QStringLiteral("%1: field %2 exists").arg(path_, def.name));
    std::vector<FieldDef> defs = defsOf(userFields_);
    defs.push_back(def);
    auto h = relayout(header_, defs);
    if (!h) return failed(h.kind(), QStringLiteral("%1: %2").arg(path_, h.message()));
    std::vector<int> src(defs.size(), -1);
    for (size_t i = 0; i + 1 < defs.size(); ++i) src[i] = int(i);
    return rewrite(*h, [&](const QString& t, const QString& m) {
        return rebuildInto(*h, t, m, false, src, -1, 64);
    });
}

Status Table::widenField(const QString& name, int newLength, int newDecimals) {
    if (!needExclusive()) return Status::fail(last_.message);
    if (index_) {
        Status c = index_->checkRewrite();
        if (!c) return failed(ErrorKind::NotAllowed, c.message());
    }
    const int i = fieldIndex(name);
    if (i < 0)
        return failed(ErrorKind::NoSuchField, QStringLiteral("%1: no field %2").arg(path_, name));
    const Field& f = userFields_[size_t(i)];
    const bool sized = f.type == FieldType::Character || f.type == FieldType::Numeric ||
                       f.type == FieldType::Float || f.type == FieldType::Varchar ||
                       f.type == FieldType::Varbinary;
    if (newDecimals < 0) newDecimals = f.decimals;
    if (!sized || newLength < f.length || newLength - newDecimals < f.length - f.decimals)
        return failed(ErrorKind::BadValue, QStringLiteral("%1: field %2 cannot widen to %3,%4")
                                               .arg(path_, name)
                                               .arg(newLength)
                                               .arg(newDecimals));
    std::vector<FieldDef> defs = defsOf(userFields_);
    defs[size_t(i)].length = newLength;
    defs[size_t(i)].decimals = newDecimals;
    auto h = relayout(header_, defs);
    if (!h) return failed(h.kind(), QStringLiteral("%1: %2").arg(path_, h.message()));
    std::vector<int> src(defs.size());
    for (size_t k = 0; k < defs.size(); ++k) src[k] = int(k);
    // The header index of the widened field in the target.
    int widenedHeader = -1;
    {
        int user = 0;
        for (size_t k = 0; k < h->fields.size(); ++k) {
            if (h->fields[k].type == FieldType::NullFlags) continue;
            if (user == i) widenedHeader = int(k);
            ++user;
        }
    }
    return rewrite(*h, [&](const QString& t, const QString& m) {
        return rebuildInto(*h, t, m, false, src, widenedHeader, 64);
    });
}

// --- index hooks ------------------------------------------------------------------------

// A healthy index that other handles hold or keep replacing is no missing one: it is waited
// for, and when it stays out of reach the opening fails (Locked) rather than go on without.
Status Table::openIndex() {
    bool refused = false;
    auto ix = TableIndex::open(*this, &refused);
    for (int attempt = 0; !ix && refused && attempt < 3; ++attempt)
        ix = TableIndex::open(*this, &refused);
    if (!ix) {
        if (refused) return ix.status();
        indexProblem_ = ix.status().message();
        return Status::ok();
    }
    index_ = std::move(*ix);
    return Status::ok();
}

Status Table::setIndexFlag(bool on) {
    const uint8_t flags =
        on ? uint8_t(header_.tableFlags | TableHasCdx) : uint8_t(header_.tableFlags & ~TableHasCdx);
    const char b = char(flags);
    Status s = file_.writeAt(28, &b, 1);
    if (!s) return failed(ErrorKind::Io, s.message());
    header_.tableFlags = flags;
    return Status::ok();
}

bool Table::isContainer() const {
    return (header_.tableFlags & TableIsContainer) ||
           QFileInfo(path_).suffix().compare(QLatin1String("dbc"), Qt::CaseInsensitive) == 0;
}

Status Table::createTag(const IndexTagDef& def) {
    if (!needWritable()) return Status::fail(last_.message);
    if (isContainer())
        return failed(
            ErrorKind::NotAllowed,
            QStringLiteral("%1: the container's index is kept by the database").arg(path_));
    if (index_) {
        Status s = index_->addTag(def);
        if (!s)
            return failed(index_->failureKind() == ErrorKind::Locked ? ErrorKind::Locked
                                                                     : ErrorKind::BadValue,
                          s.message());
        return Status::ok();
    }
    if (hasStructuralIndex() && !indexProblem_.isEmpty())
        return failed(ErrorKind::Io, indexProblem_);
    auto ix = TableIndex::create(*this, def);
    if (!ix) return failed(ErrorKind::BadValue, ix.status().message());
    index_ = std::move(*ix);
    indexProblem_.clear();
    return setIndexFlag(true);
}

Status Table::deleteTag(const QString& name) {
    if (!needWritable()) return Status::fail(last_.message);
    // A shared handle counts the tags the file holds now, other handles' included.
    if (index_ && mode_ == OpenMode::Shared) {
        Status f = flushIndex();
        if (!f) return f;
    }
    if (!index_ || !index_->tag(name))
        return failed(ErrorKind::BadValue,
                      QStringLiteral("%1: тег %2 не знайдено").arg(path_, name));
    if (index_->tagCount() > 1) {
        Status s = index_->removeTag(name);
        if (!s) return failed(index_->failureKind(), s.message());
        return Status::ok();
    }
    // The last tag: the file goes, and the header stops pointing at it.
    Status s = setIndexFlag(false);
    if (!s) return s;
    const QString cdx = index_->path();
    index_.reset();
    if (::unlink(QFile::encodeName(cdx).constData()) != 0)
        return failed(ErrorKind::Io, QStringLiteral("%1: не вдалося вилучити").arg(cdx));
    QFile::remove(tagDefinitionsPath(cdx));
    return Status::ok();
}

Status Table::reindex() {
    // The index is what is being mended: its absence refuses nothing here.
    if (mode_ != OpenMode::Exclusive) return needExclusive();
    if (countMismatch_) return needWritable();
    if (isContainer())
        return failed(
            ErrorKind::NotAllowed,
            QStringLiteral("%1: the container's index is kept by the database").arg(path_));
    if (!index_ || index_->tagCount() == 0) {
        if (!index_ && !hasStructuralIndex())
            return failed(ErrorKind::IndexMissing,
                          QStringLiteral("%1: the table has no structural index").arg(path_));
        return rebuildIndexFrom(TableIndex::rebuildDefinitions(*this));
    }
    Status c = index_->checkRewrite();
    if (!c) return failed(ErrorKind::BadIndex, c.message());
    // The index file alone changes: it is written whole beside the old one and renamed over it.
    Status s = index_->tableRewritten();
    if (!s) return failed(index_->failureKind(), s.message());
    return Status::ok();
}

// A new structural index in place of one that does not read as a whole, from the tag
// definitions that still read.
Status Table::rebuildIndexFrom(const std::vector<IndexTagDef>& defs) {
    const QString problem = indexProblem_.isEmpty() && index_
                                ? QStringLiteral("%1: holds no tags").arg(index_->path())
                                : indexProblem_;
    if (defs.empty())
        return failed(ErrorKind::IndexMissing,
                      QStringLiteral("%1; no tag definition to rebuild it from").arg(problem));
    index_.reset();
    for (const IndexTagDef& d : defs) {
        Status s;
        if (!index_) {
            auto ix = TableIndex::create(*this, d);
            if (ix) index_ = std::move(*ix);
            s = ix.status();
        } else {
            s = index_->addTag(d);
        }
        if (!s)
            return failed(
                ErrorKind::BadIndex,
                QStringLiteral("%1: tag %2 cannot be rebuilt: %3").arg(path_, d.name, s.message()));
    }
    indexProblem_.clear();
    return setIndexFlag(true);
}

Status Table::flushIndex() {
    if (!index_) return Status::ok();
    Status s = index_->flush();
    if (!s) return failed(index_->failureKind(), s.message());
    return s;
}

// Field bytes that are no value of their type, naming record and field: up to `max` of them
// (a last line counts the rest).
static std::vector<Problem> undecodable(const Table& t, const Header& h,
                                        const std::vector<Field>& fields, size_t max) {
    std::vector<Problem> out;
    size_t found = 0;
    const Field* nf = h.nullFlags();
    Reader rd(t, true);
    while (rd.next())
        for (const Field& f : fields) {
            if (f.isMemo()) continue;
            QString why = undecodableMessage(t.path(), rd.recno(), f, rd.raw(), nf);
            if (why.isEmpty()) continue;
            if (++found <= max) out.push_back({ErrorKind::BadValue, std::move(why)});
        }
    if (found > max)
        out.push_back({ErrorKind::BadValue,
                       QStringLiteral("Пошкоджена таблиця %1: усього значень, що не читаються, %2")
                           .arg(t.path())
                           .arg(found)});
    return out;
}

Status Table::copyTo(const QString& path) const {
    const QString target = platform::resolvePath(path);
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(path_).absoluteFilePath())
        return failed(ErrorKind::BadValue,
                      QStringLiteral("%1: cannot copy a table onto itself").arg(path_));
    // A value that does not read would reach the copy as bytes no reader accepts.
    if (auto bad = undecodable(*this, header_, userFields_, 1); !bad.empty())
        return failed(bad.front().kind, bad.front().message);
    Header h = header_;
    h.backlink.clear();
    h.tableFlags &= uint8_t(~(TableHasCdx | TableIsContainer));
    std::vector<int> same(userFields_.size());
    for (size_t i = 0; i < same.size(); ++i) same[i] = int(i);
    Problem p;
    Status s = installSet(target, h, true, &p, [&](const QString& t, const QString& m) {
        return rebuildInto(h, t, m, true, same, -1, 64);
    });
    if (!s) return failed(p.kind, p.message);
    return Status::ok();
}

std::vector<Problem> Table::check() const {
    std::vector<Problem> out = checkRecords();
    for (Problem& p : undecodable(*this, header_, userFields_, 20)) out.push_back(std::move(p));
    // A container's index is its database's to check.
    if (!hasStructuralIndex() || isContainer()) return out;
    if (!index_) {
        out.push_back({ErrorKind::IndexMissing,
                       indexProblem_.isEmpty()
                           ? QStringLiteral("Таблиця %1: немає структурного індексу").arg(path_)
                           : indexProblem_});
        return out;
    }
    for (Problem& p : index_->check()) out.push_back(std::move(p));
    return out;
}

std::vector<Problem> Table::checkRecords() const {
    std::vector<Problem> out;
    const qint64 size = file_.size();
    // As at opening: a longer file is an append under way while another handle holds its lock.
    const auto appending = [&] {
        if (mode_ == OpenMode::Exclusive) return false;
        auto held = locks_->lockedByOther(LockLayout::header());
        return held && *held;
    };
    if (!sizeAgrees(size, header_.recordCount) &&
        (size < qint64(header_.headerLength) + qint64(header_.recordCount) * header_.recordLength ||
         !appending()))
        out.push_back({ErrorKind::CountMismatch, countMessage(size)});
    if (!header_.hasMemoFields()) return out;
    if (!memo_) {
        out.push_back({ErrorKind::MemoMissing, QStringLiteral("Таблиця %1: немає мемо-файлу %2")
                                                   .arg(path_, QFileInfo(memoPath_).fileName())});
        return out;
    }
    const bool binPtr = header_.binaryMemoPointers();
    const Field* nf = header_.nullFlags();
    uint64_t highest = 0;
    int bad = 0;
    Reader rd(*this, true);
    while (rd.next()) {
        for (const Field& f : userFields_) {
            if (!f.isMemo() || fieldIsNull(f, rd.raw(), nf)) continue;
            bool valid = true;
            const uint32_t b = memoBlock(f, rd.raw(), binPtr, &valid);
            if (!valid) {
                if (++bad <= 20)
                    out.push_back(
                        {ErrorKind::BadMemo,
                         QStringLiteral(
                             "Пошкоджена таблиця %1, запис %2, поле %3: немає вказівника на мемо")
                             .arg(path_)
                             .arg(rd.recno())
                             .arg(f.displayName())});
                continue;
            }
            if (b == 0) continue;
            auto m = memo_->read(b);
            if (!m) {
                if (++bad <= 20)
                    out.push_back({m.kind(), QStringLiteral("%1 (запис %2, поле %3)")
                                                 .arg(m.message())
                                                 .arg(rd.recno())
                                                 .arg(f.displayName())});
                continue;
            }
            highest = std::max<uint64_t>(highest, uint64_t(b) + uint64_t(m->blocksUsed));
        }
    }
    if (rd.problem().kind != ErrorKind::None) out.push_back(rd.problem());
    if (bad > 20)
        out.push_back({ErrorKind::BadMemo,
                       QStringLiteral("Пошкоджена таблиця %1: усього хибних вказівників на мемо %2")
                           .arg(path_)
                           .arg(bad)});
    if (memo_->format() != MemoFormat::Dbt3 && highest > memo_->nextFree())
        out.push_back(
            {ErrorKind::BadMemo,
             QStringLiteral(
                 "Пошкоджений мемо-файл %1: наступний вільний блок %2 лежить усередині мемо")
                 .arg(memo_->path())
                 .arg(memo_->nextFree())});
    return out;
}

// --- reader -----------------------------------------------------------------------------

Reader::Reader(const Table& table, bool withDeleted)
    : table_(table), operation_(table), withDeleted_(withDeleted), end_(table.readableCount()) {
    ++table_.readers_;
}

Reader::~Reader() { --table_.readers_; }

bool Reader::next() {
    const int len = table_.header_.recordLength;
    while (true) {
        current_ = nullptr;
        if (recno_ >= end_) return false;
        ++recno_;
        if (recno_ >= bufFirst_ + bufCount_ || recno_ < bufFirst_) {
            const uint32_t n =
                std::min<uint32_t>(end_ - recno_ + 1, std::max(1, (256 * 1024) / len));
            buf_.resize(qsizetype(n) * len);
            Status s = table_.file_.readExact(table_.recordPos(recno_), buf_.data(), buf_.size());
            if (!s) {
                problem_ = Problem{ErrorKind::Truncated, s.message()};
                end_ = recno_ - 1;
                return false;
            }
            bufFirst_ = recno_;
            bufCount_ = n;
        }
        current_ = buf_.constData() + qsizetype(recno_ - bufFirst_) * len;
        if (withDeleted_ || current_[0] != '*') return true;
    }
}

Expected<Value> Reader::value(const QString& name) const {
    const int i = table_.fieldIndex(name);
    if (i < 0)
        return Expected<Value>::fail(ErrorKind::NoSuchField,
                                     QStringLiteral("%1: no field %2").arg(table_.path_, name));
    return value(i);
}

}  // namespace xbase
