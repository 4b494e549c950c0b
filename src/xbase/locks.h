#pragma once
// Byte-range locks on table, memo and index files, placed where the other FoxPro-family
// programs on a shared folder place theirs, so that their locks and ours exclude each other.
//
// The locks are Linux open-file-description locks: they belong to the open file (one open()
// of the file, shared only by dup() and fork()), not to the process. So two handles opened
// separately in one process exclude each other, closing an unrelated descriptor of the same
// file drops nothing, and a dying process loses its locks with its descriptors. On a CIFS
// mount the kernel turns them into SMB byte-range locks.

#include <QList>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "platform/errorlog.h"
#include "platform/result.h"

namespace xbase {

struct LockRange {
    qint64 start = 0;
    qint64 length = 0;
    qint64 end() const { return start + length; }  // one past the last byte
    bool operator==(const LockRange&) const = default;
};

enum class LockKind {
    Shared,     // read lock: any number of handles at once
    Exclusive,  // write lock: one handle, and no shared holder besides it
};

// Where each lock of a table lies.
//
// Settled choices (the other programs' documentation leaves them open):
// - One scheme for every table, with or without a structural CDX. The scheme belongs to the
//   programs sharing the files, not to the file; switching it by a header flag would make two
//   programs disagree the moment one of them adds or drops the index while the other has the
//   table open, and our tables always go through this one layout.
// - The file lock runs from fileLockStart() through 0x7FFFFFFE inclusive: it covers the
//   header/append byte, so a file lock also stops appends, and every record lock that can
//   exist. The record count it allows for, Int((2^31 - header - 2) / (record length + 1)),
//   is the largest n for which the lock bytes 0x7FFFFFFE - n stay above the end of the data
//   (header + n * record length), which matters where locks are mandatory (Windows): a
//   locked byte inside the data would make that data unreadable to others. A record beyond
//   that count has no lock byte, and record() says so.
// - The memo file (FPT) lock is byte 0, the first byte of the next-free-block pointer that the
//   lock guards. It lies in the 512-byte header, where no memo block ever starts, whatever the
//   file's size; 0x40000000 would fall inside memo data once the file passes 1 GiB.
// - The index (CDX) lock is 1 byte at 0x7FFFFFFE of the index file, shared while reading,
//   exclusive while writing.
// - The open mode is byte 0x7FFFFFFF of the table, which no record lock reaches: every shared
//   opener holds a shared lock on it, an exclusive opener an exclusive one.
class LockLayout {
  public:
    static constexpr qint64 kHeaderByte = 0x7FFFFFFE;
    static constexpr qint64 kOpenModeByte = 0x7FFFFFFF;
    static constexpr qint64 kMemoByte = 0;
    static constexpr qint64 kIndexByte = 0x7FFFFFFE;

    LockLayout() = default;
    LockLayout(quint32 headerLength, quint32 recordLength);

    // The number of records the scheme can lock one by one (and the file lock covers).
    qint64 maxRecords() const { return maxRecords_; }

    // Record n (1-based); none for 0 or past maxRecords().
    std::optional<LockRange> record(qint64 n) const;
    static LockRange header() { return {kHeaderByte, 1}; }
    LockRange file() const { return {kHeaderByte - maxRecords_, maxRecords_ + 1}; }
    static LockRange openMode() { return {kOpenModeByte, 1}; }
    static LockRange memo() { return {kMemoByte, 1}; }
    static LockRange index() { return {kIndexByte, 1}; }

  private:
    qint64 maxRecords_ = 0;
};

// The locks one handle (one open file description) holds on one file. It does not own the
// descriptor; it releases what it holds when it goes away. Nothing here ever waits without
// bound: a lock someone else holds is a failure the caller sees, after at most timeoutMs of
// retrying.
//
// The holder keeps the list of what it locked because the kernel merges a handle's own
// overlapping locks: after a file lock over its own record locks, releasing the file lock must
// leave those records locked, and releasing one record inside a held file lock must not open a
// hole in it. Every change is therefore applied only to the bytes where the strongest lock
// still held changes, which also never lets another handle in between.
//
// Use one holder per open file description, and end it (or call unlockAll()) before the
// descriptor is closed: a closed descriptor's number may already name another file.
class LockHolder {
  public:
    explicit LockHolder(int fd, LockLayout layout = {});
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    int fd() const { return fd_; }
    const LockLayout& layout() const { return layout_; }
    // After the table's structure changed; only while no record or file lock is held, since
    // those were placed by the old layout.
    void setLayout(const LockLayout& layout) { layout_ = layout; }

    // Any range. Locking what this holder already holds with the same kind succeeds at once.
    platform::Status tryLock(LockRange range, LockKind kind = LockKind::Exclusive,
                             int timeoutMs = 0);
    // Releases the lock taken on exactly this range (of either kind).
    platform::Status unlock(LockRange range);
    platform::Status unlockAll();
    bool holds(LockRange range) const;
    bool holds(LockRange range, LockKind kind) const;
    // Whether another handle (here or in another process) holds a lock on part of the range
    // that would stop this one from taking `kind` on it.
    platform::Result<bool> lockedByOther(LockRange range,
                                         LockKind kind = LockKind::Exclusive) const;

    // Table locks by name.
    platform::Status lockRecord(qint64 n, int timeoutMs = 0);
    platform::Status unlockRecord(qint64 n);
    bool holdsRecord(qint64 n) const;  // also true while this holder has the file lock
    platform::Result<bool> recordLockedByOther(qint64 n) const;
    QList<qint64> lockedRecords() const;  // those locked one by one, ascending

    platform::Status lockHeader(int timeoutMs = 0);  // also the append lock
    platform::Status unlockHeader();
    platform::Status lockFile(int timeoutMs = 0);
    platform::Status unlockFile();
    bool holdsFile() const { return holds(layout_.file()); }

    // Open mode: call right after opening the table. Fails while another handle has the table
    // open in a mode that excludes this one. Switching a handle between the modes is allowed
    // (to exclusive only while no other handle has the table open).
    platform::Status openShared();
    platform::Status openExclusive();
    platform::Status releaseOpenMode();

    // Memo and index files: use a holder on that file's descriptor.
    platform::Status lockMemo(int timeoutMs = 0);
    platform::Status unlockMemo();
    platform::Status lockIndex(LockKind kind, int timeoutMs = 0);
    platform::Status unlockIndex();

  private:
    struct Held {
        LockRange range;
        LockKind kind;
    };
    // A stretch of bytes whose lock level (0 none, 1 shared, 2 exclusive) changes.
    struct Change {
        qint64 start;
        qint64 length;
        int before;
        int after;
    };
    int levelAt(qint64 at, int skip) const;
    // What changes over `range` when held entry `replace` (-1: a new one) takes `level`
    // (0: goes away).
    std::vector<Change> changes(LockRange range, int replace, int level) const;
    // 0, or the errno of the refusal (EAGAIN when another handle holds a conflicting lock).
    int lockImpl(LockRange range, LockKind kind, int timeoutMs);

    int fd_;
    LockLayout layout_;
    QList<Held> held_;
};

// Holds one lock for a scope. A lock that the holder already held when the guard took it stays
// held when the guard ends: the guard releases only what it added.
class LockGuard {
  public:
    LockGuard() = default;
    ~LockGuard() {
        platform::ignoreResult(release(), "a lock not released goes when its descriptor closes");
    }
    LockGuard(LockGuard&& other) noexcept;
    LockGuard& operator=(LockGuard&& other) noexcept;
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    static platform::Result<LockGuard> range(LockHolder& holder, LockRange range,
                                             LockKind kind = LockKind::Exclusive,
                                             int timeoutMs = 0);
    static platform::Result<LockGuard> record(LockHolder& holder, qint64 n, int timeoutMs = 0);
    static platform::Result<LockGuard> header(LockHolder& holder, int timeoutMs = 0);
    static platform::Result<LockGuard> file(LockHolder& holder, int timeoutMs = 0);

    // Whether the guard will release a lock when it ends.
    bool owns() const { return holder_ != nullptr; }
    platform::Status release();

  private:
    LockHolder* holder_ = nullptr;
    LockRange range_;
};

}  // namespace xbase
