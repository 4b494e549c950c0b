#include "xbase/locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/errorlog.h"

namespace xbase {

namespace {

constexpr qint64 kTwoGiB = qint64(1) << 31;
constexpr int kRetryPauseMs = 20;

int levelOf(LockKind kind) { return kind == LockKind::Exclusive ? 2 : 1; }

bool overlaps(const LockRange& a, const LockRange& b) {
    return a.start < b.end() && b.start < a.end();
}

bool isBusy(int err) { return err == EAGAIN || err == EACCES; }

// One kernel call on this open file description: level 0 unlocks, 1 shared, 2 exclusive.
int setLevel(int fd, qint64 start, qint64 length, int level) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = level == 0 ? F_UNLCK : (level == 1 ? F_RDLCK : F_WRLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    return errno;
}

// Beside the kernel's locks the process keeps a lock table of its own, by file (device and
// inode): every holder's locks are entered there, and a lock another holder of this process
// has is refused before the kernel is asked. So handles in two threads exclude each other
// even where the kernel would see one owner (descriptors sharing a description, file systems
// that keep locks per process), and a thread waiting for another thread's lock is woken when
// it goes instead of polling.
//
// The locks of every holder in this process, by file. Kernel calls that place or drop a lock
// run under the same mutex, so what the table says and what the kernel holds change together.
class ProcessLocks {
  public:
    using Key = std::pair<quint64, quint64>;
    struct Entry {
        const void* owner;
        LockRange range;
        int level;
    };

    // Under the mutex. A forked child starts with a copy of its parent's table, whose
    // holders are not its own: it drops them on first use.
    static ProcessLocks& instance() {
        static ProcessLocks locks;
        return locks;
    }
    void forgetParent() {
        const pid_t now = ::getpid();
        if (pid_ == now) return;
        pid_ = now;
        files_.clear();
    }

    std::mutex mutex;
    std::condition_variable released;

    // Whether another owner holds a lock over part of `range` that level excludes.
    bool conflicts(const Key& key, const void* owner, LockRange range, int level) const {
        const auto it = files_.find(key);
        if (it == files_.end()) return false;
        for (const Entry& e : it->second)
            if (e.owner != owner && overlaps(e.range, range) && (level == 2 || e.level == 2))
                return true;
        return false;
    }
    // Enters (level 1, 2) or removes (0) one owner's lock on exactly this range.
    void set(const Key& key, const void* owner, LockRange range, int level) {
        std::vector<Entry>& v = files_[key];
        auto it = std::find_if(v.begin(), v.end(), [&](const Entry& e) {
            return e.owner == owner && e.range == range;
        });
        if (it != v.end()) {
            if (level == 0)
                v.erase(it);
            else
                it->level = level;
        } else if (level != 0) {
            v.push_back({owner, range, level});
        }
        if (v.empty()) files_.erase(key);
    }
    void drop(const Key& key, const void* owner) {
        const auto it = files_.find(key);
        if (it == files_.end()) return;
        std::erase_if(it->second, [&](const Entry& e) { return e.owner == owner; });
        if (it->second.empty()) files_.erase(it);
    }
    // For a holder whose descriptor no longer tells its file: its entries wherever they are.
    void dropEverywhere(const void* owner, std::optional<LockRange> only = std::nullopt) {
        for (auto it = files_.begin(); it != files_.end();) {
            std::erase_if(it->second, [&](const Entry& e) {
                return e.owner == owner && (!only || e.range == *only);
            });
            it = it->second.empty() ? files_.erase(it) : std::next(it);
        }
    }

  private:
    std::map<Key, std::vector<Entry>> files_;
    pid_t pid_ = ::getpid();
};

// The file of a descriptor in the table; nothing when fstat fails (kernel locks only). Looked
// up per call rather than kept, as the holder's descriptor is its caller's.
std::optional<ProcessLocks::Key> fileKey(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return ProcessLocks::Key{quint64(st.st_dev), quint64(st.st_ino)};
}

QString busyMessage() { return QStringLiteral("Область файлу заблокована іншим користувачем"); }

QString systemMessage(int err) {
    if (err == EINVAL) return QStringLiteral("Невірна область блокування");
    return QStringLiteral("Помилка блокування файлу: %1")
        .arg(QString::fromLocal8Bit(strerror(err)));
}

platform::Status statusOf(int err, const QString& busy) {
    if (err == 0) return platform::Status::ok();
    return platform::Status::fail(isBusy(err) ? busy : systemMessage(err));
}

}  // namespace

LockLayout::LockLayout(quint32 headerLength, quint32 recordLength) {
    const qint64 room = kTwoGiB - qint64(headerLength) - 2;
    maxRecords_ = room > 0 ? room / (qint64(recordLength) + 1) : 0;
}

std::optional<LockRange> LockLayout::record(qint64 n) const {
    if (n < 1 || n > maxRecords_) return std::nullopt;
    return LockRange{kHeaderByte - n, 1};
}

LockHolder::LockHolder(int fd, LockLayout layout) : fd_(fd), layout_(layout) {}

LockHolder::~LockHolder() {
    platform::ignoreResult(unlockAll(), "locks not released go when the descriptor closes");
}

int LockHolder::levelAt(qint64 at, int skip) const {
    int level = 0;
    for (int i = 0; i < held_.size(); ++i) {
        if (i == skip) continue;
        const Held& h = held_[i];
        if (at >= h.range.start && at < h.range.end()) level = std::max(level, levelOf(h.kind));
    }
    return level;
}

std::vector<LockHolder::Change> LockHolder::changes(LockRange range, int replace, int level) const {
    // Cut the range at every edge of a held lock inside it: between two cuts the level is even.
    std::vector<qint64> cuts{range.start, range.end()};
    for (const Held& h : held_) {
        if (!overlaps(h.range, range)) continue;
        if (h.range.start > range.start) cuts.push_back(h.range.start);
        if (h.range.end() < range.end()) cuts.push_back(h.range.end());
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Change> result;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const qint64 at = cuts[i];
        const int before = levelAt(at, -1);
        const int after = std::max(levelAt(at, replace), level);
        if (before != after) result.push_back({at, cuts[i + 1] - at, before, after});
    }
    return result;
}

// Raising comes first and is undone when any part is refused, so a refusal leaves the kernel
// as it was; lowering cannot be refused and comes last.
int LockHolder::lockImpl(LockRange range, LockKind kind, int timeoutMs) {
    if (range.length <= 0 || range.start < 0) return EINVAL;
    int existing = -1;
    for (int i = 0; i < held_.size(); ++i)
        if (held_[i].range == range) existing = i;
    if (existing >= 0 && held_[existing].kind == kind) return 0;
    const std::vector<Change> todo = changes(range, existing, levelOf(kind));

    ProcessLocks& table = ProcessLocks::instance();
    const std::optional<ProcessLocks::Key> fileId = fileKey(fd_);
    const bool keyed = fileId.has_value();
    const ProcessLocks::Key key = fileId.value_or(ProcessLocks::Key{});
    QElapsedTimer clock;
    clock.start();
    std::unique_lock<std::mutex> lock(table.mutex);
    table.forgetParent();
    for (;;) {
        int err = 0;
        size_t done = 0;
        if (keyed && table.conflicts(key, this, range, levelOf(kind))) {
            err = EAGAIN;
        } else {
            for (; done < todo.size(); ++done) {
                const Change& c = todo[done];
                if (c.after < c.before) continue;
                err = setLevel(fd_, c.start, c.length, c.after);
                if (err != 0) break;
            }
        }
        if (err == 0) {
            for (const Change& c : todo)
                if (c.after < c.before) setLevel(fd_, c.start, c.length, c.after);
            if (existing >= 0)
                held_[existing].kind = kind;
            else
                held_.append({range, kind});
            if (keyed) {
                table.set(key, this, range, levelOf(kind));
                // A shared lock in place of an exclusive one lets waiters in.
                if (existing >= 0) table.released.notify_all();
            }
            return 0;
        }
        for (size_t i = 0; i < done; ++i) {
            const Change& c = todo[i];
            if (c.after > c.before) setLevel(fd_, c.start, c.length, c.before);
        }
        if (!isBusy(err)) return err;
        const qint64 left = qint64(timeoutMs) - clock.elapsed();
        if (left <= 0) return EAGAIN;
        // Woken at once when a holder of this process lets go; another process's lock is
        // polled for.
        table.released.wait_for(lock,
                                std::chrono::milliseconds(std::min<qint64>(left, kRetryPauseMs)));
    }
}

platform::Status LockHolder::tryLock(LockRange range, LockKind kind, int timeoutMs) {
    return statusOf(lockImpl(range, kind, timeoutMs), busyMessage());
}

platform::Status LockHolder::unlock(LockRange range) {
    int index = -1;
    for (int i = 0; i < held_.size(); ++i)
        if (held_[i].range == range) index = i;
    if (index < 0) return platform::Status::ok();
    int firstErr = 0;
    {
        ProcessLocks& table = ProcessLocks::instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.forgetParent();
        for (const Change& c : changes(range, index, 0)) {
            const int err = setLevel(fd_, c.start, c.length, c.after);
            if (err != 0 && firstErr == 0) firstErr = err;
        }
        held_.removeAt(index);
        if (const auto key = fileKey(fd_))
            table.set(*key, this, range, 0);
        else
            table.dropEverywhere(this, range);
    }
    ProcessLocks::instance().released.notify_all();
    // EBADF: the descriptor is already closed, and its locks went with it.
    if (firstErr != 0 && firstErr != EBADF) return platform::Status::fail(systemMessage(firstErr));
    return platform::Status::ok();
}

platform::Status LockHolder::unlockAll() {
    if (held_.isEmpty()) return platform::Status::ok();
    int err = 0;
    {
        ProcessLocks& table = ProcessLocks::instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.forgetParent();
        held_.clear();
        // One call over everything this description holds; the other handles' locks stay.
        err = setLevel(fd_, 0, 0, 0);
        if (const auto key = fileKey(fd_))
            table.drop(*key, this);
        else
            table.dropEverywhere(this);
    }
    ProcessLocks::instance().released.notify_all();
    if (err != 0 && err != EBADF) return platform::Status::fail(systemMessage(err));
    return platform::Status::ok();
}

bool LockHolder::holds(LockRange range) const {
    return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.range == range; });
}

bool LockHolder::holds(LockRange range, LockKind kind) const {
    return std::any_of(held_.begin(), held_.end(),
                       [&](const Held& h) { return h.range == range && h.kind == kind; });
}

platform::Result<bool> LockHolder::lockedByOther(LockRange range, LockKind kind) const {
    if (range.length <= 0 || range.start < 0)
        return platform::Result<bool>::fail(QStringLiteral("Невірна область блокування"));
    if (const auto key = fileKey(fd_)) {
        ProcessLocks& table = ProcessLocks::instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.forgetParent();
        if (table.conflicts(*key, this, range, levelOf(kind))) return true;
    }
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = range.start;
    fl.l_len = range.length;
    // Locks of this same description never conflict with it, so they are not reported.
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0)
        return platform::Result<bool>::fail(systemMessage(errno));
    return fl.l_type != F_UNLCK;
}

platform::Status LockHolder::lockRecord(qint64 n, int timeoutMs) {
    const auto range = layout_.record(n);
    if (!range)
        return platform::Status::fail(
            QStringLiteral("Запис %1 поза межами, які можна блокувати").arg(n));
    return statusOf(lockImpl(*range, LockKind::Exclusive, timeoutMs),
                    QStringLiteral("Запис %1 заблокований іншим користувачем").arg(n));
}

platform::Status LockHolder::unlockRecord(qint64 n) {
    const auto range = layout_.record(n);
    if (!range) return platform::Status::ok();
    return unlock(*range);
}

bool LockHolder::holdsRecord(qint64 n) const {
    const auto range = layout_.record(n);
    return range && (holds(*range) || holdsFile());
}

platform::Result<bool> LockHolder::recordLockedByOther(qint64 n) const {
    const auto range = layout_.record(n);
    if (!range)
        return platform::Result<bool>::fail(
            QStringLiteral("Запис %1 поза межами, які можна блокувати").arg(n));
    return lockedByOther(*range, LockKind::Exclusive);
}

QList<qint64> LockHolder::lockedRecords() const {
    QList<qint64> records;
    const LockRange file = layout_.file();
    for (const Held& h : held_) {
        if (h.range.length == 1 && h.range.start >= file.start &&
            h.range.start < LockLayout::kHeaderByte)
            records.append(LockLayout::kHeaderByte - h.range.start);
    }
    std::sort(records.begin(), records.end());
    return records;
}

platform::Status LockHolder::lockHeader(int timeoutMs) {
    return statusOf(lockImpl(LockLayout::header(), LockKind::Exclusive, timeoutMs),
                    QStringLiteral("Заголовок таблиці заблокований іншим користувачем"));
}

platform::Status LockHolder::unlockHeader() { return unlock(LockLayout::header()); }

platform::Status LockHolder::lockFile(int timeoutMs) {
    if (layout_.maxRecords() <= 0)
        return platform::Status::fail(QStringLiteral("Невідома будова таблиці для блокування"));
    return statusOf(lockImpl(layout_.file(), LockKind::Exclusive, timeoutMs),
                    QStringLiteral("Таблиця заблокована іншим користувачем"));
}

platform::Status LockHolder::unlockFile() { return unlock(layout_.file()); }

platform::Status LockHolder::openShared() {
    return statusOf(lockImpl(LockLayout::openMode(), LockKind::Shared, 0),
                    QStringLiteral("Таблицю відкрито монопольно іншим користувачем"));
}

platform::Status LockHolder::openExclusive() {
    return statusOf(lockImpl(LockLayout::openMode(), LockKind::Exclusive, 0),
                    QStringLiteral("Таблиця використовується іншим користувачем"));
}

platform::Status LockHolder::releaseOpenMode() { return unlock(LockLayout::openMode()); }

platform::Status LockHolder::lockMemo(int timeoutMs) {
    return tryLock(LockLayout::memo(), LockKind::Exclusive, timeoutMs);
}

platform::Status LockHolder::unlockMemo() { return unlock(LockLayout::memo()); }

platform::Status LockHolder::lockIndex(LockKind kind, int timeoutMs) {
    return tryLock(LockLayout::index(), kind, timeoutMs);
}

platform::Status LockHolder::unlockIndex() { return unlock(LockLayout::index()); }

// --- LockGuard

LockGuard::LockGuard(LockGuard&& other) noexcept
    : holder_(std::exchange(other.holder_, nullptr)), range_(other.range_) {}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
    if (this != &other) {
        platform::ignoreResult(release(), "a lock not released goes when its descriptor closes");
        holder_ = std::exchange(other.holder_, nullptr);
        range_ = other.range_;
    }
    return *this;
}

platform::Result<LockGuard> LockGuard::range(LockHolder& holder, LockRange range, LockKind kind,
                                             int timeoutMs) {
    const bool already = holder.holds(range);
    const platform::Status s = holder.tryLock(range, kind, timeoutMs);
    if (!s) return s;
    LockGuard guard;
    if (!already) {
        guard.holder_ = &holder;
        guard.range_ = range;
    }
    return guard;
}

platform::Result<LockGuard> LockGuard::record(LockHolder& holder, qint64 n, int timeoutMs) {
    const auto range = holder.layout().record(n);
    const bool already = range && holder.holds(*range);
    const platform::Status s = holder.lockRecord(n, timeoutMs);
    if (!s) return s;
    LockGuard guard;
    if (!already) {
        guard.holder_ = &holder;
        guard.range_ = *range;
    }
    return guard;
}

platform::Result<LockGuard> LockGuard::header(LockHolder& holder, int timeoutMs) {
    const bool already = holder.holds(LockLayout::header());
    const platform::Status s = holder.lockHeader(timeoutMs);
    if (!s) return s;
    LockGuard guard;
    if (!already) {
        guard.holder_ = &holder;
        guard.range_ = LockLayout::header();
    }
    return guard;
}

platform::Result<LockGuard> LockGuard::file(LockHolder& holder, int timeoutMs) {
    const bool already = holder.holdsFile();
    const platform::Status s = holder.lockFile(timeoutMs);
    if (!s) return s;
    LockGuard guard;
    if (!already) {
        guard.holder_ = &holder;
        guard.range_ = holder.layout().file();
    }
    return guard;
}

platform::Status LockGuard::release() {
    LockHolder* holder = std::exchange(holder_, nullptr);
    if (!holder) return platform::Status::ok();
    return holder->unlock(range_);
}

}  // namespace xbase
