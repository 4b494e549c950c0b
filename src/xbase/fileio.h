#pragma once
// A file opened by descriptor: positioned reads and writes that complete or fail, and the
// descriptor itself for byte-range locks.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace xbase {

class BlockCache;

// What tells one file from another and a changed file from the same one: device, inode,
// size and modification time (nanoseconds).
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file a path names now; nothing when it cannot be asked.
std::optional<FileStamp> fileStamp(const QString& path);

class FileHandle {
  public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& o) noexcept;
    FileHandle& operator=(FileHandle&& o) noexcept;

    // Opens an existing file for reading, or for reading and writing.
    platform::Status open(const QString& path, bool writable);
    // Creates (or truncates) a file for reading and writing.
    platform::Status create(const QString& path);
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    bool writable() const { return writable_; }

    // Reads up to n bytes at pos; fewer only at the end of the file.
    platform::Status readAt(qint64 pos, char* out, qint64 n, qint64* got) const;
    // Reads exactly n bytes at pos, failing when the file ends before.
    platform::Status readExact(qint64 pos, char* out, qint64 n) const;
    platform::Status writeAt(qint64 pos, const char* data, qint64 n);
    platform::Status writeAt(qint64 pos, const QByteArray& b) {
        return writeAt(pos, b.constData(), b.size());
    }
    platform::Status truncate(qint64 size);
    platform::Status sync();
    qint64 size() const;  // -1 on failure

    // Reads through the handle's block cache (made on first use; see BlockCache). Writes
    // through this handle keep it current; forgetCached() drops what others may have changed.
    platform::Status cachedRead(qint64 pos, char* out, qint64 n, qint64* got) const;
    platform::Status cachedReadExact(qint64 pos, char* out, qint64 n) const;
    // The n bytes at pos inside the block cache, without a copy, when they lie in one of its
    // blocks; nullptr otherwise (crossing a block, past the end, or a failed read: cachedRead
    // then tells). *avail: the bytes from pos to the end of what that block holds. Valid until
    // the next cached read of this handle.
    const char* cachedView(qint64 pos, qint64 n, qint64* avail = nullptr) const;
    // The same from a window that a forward walk through the file (a scan reading memos in
    // file order) slides along: one read of a large piece instead of one per block, in memory
    // that stays the same. nullptr for bytes behind the window or far ahead of it.
    const char* cachedAhead(qint64 pos, qint64 n, qint64* avail) const;
    void forgetCached() const;
    // Gives the cache's memory back (it is made again on the next cached read).
    void releaseCache() const;
    // Grows with every write and truncation through this handle.
    quint64 writeCount() const { return writes_; }
    // Grows with every write other handles of this process make to the same file.
    quint64 othersWrites() const;

  private:
    void attachCounter();
    void noteWrite() {
        ++writes_;
        ++ownWrites_;
        if (processWrites_) processWrites_->fetch_add(1, std::memory_order_relaxed);
    }
    int fd_ = -1;
    quint64 writes_ = 0;
    std::atomic<quint64>* processWrites_ = nullptr;
    quint64 ownWrites_ = 0;
    bool writable_ = false;
    QString path_;
    mutable std::unique_ptr<BlockCache> cache_;
};

// Blocks of one file kept in memory between reads, so that record and memo reads cost a
// copy, not a system call. The owner says how long they hold: newEpoch() forgets them all at
// once (another process may have written since), and its own writes go through wrote().
// Direct-mapped: a block lands in slot (block % slots), evicting what was there. Block size
// and slot count are powers of two (rounded up), so that finding a block costs no division.
class BlockCache {
  public:
    explicit BlockCache(int blockBytes = 16384, int slotCount = 2048);
    // Copies n bytes at pos into out; *got < n only at the end of the file.
    platform::Status read(const FileHandle& f, qint64 pos, char* out, qint64 n, qint64* got);
    // The bytes at [pos, pos + n) when they lie within one block; nullptr at the end of the
    // file or when they cross a block (read() then copies them).
    const char* view(const FileHandle& f, qint64 pos, qint64 n, platform::Status* error,
                     qint64* avail = nullptr);
    // Bytes from the read-ahead window (FileHandle::cachedAhead).
    const char* ahead(const FileHandle& f, qint64 pos, qint64 n, qint64* avail);
    // This handle wrote these bytes: cached copies take them.
    void wrote(qint64 pos, const char* data, qint64 n);
    void newEpoch() { ++epoch_; }
    int blockBytes() const { return blockBytes_; }

  private:
    struct Slot {
        qint64 block = -1;
        quint64 epoch = 0;
        qint64 valid = 0;  // bytes read; short only for the file's last block
        std::unique_ptr<char[]> data;
    };
    Slot* fetch(const FileHandle& f, qint64 block, platform::Status* error);
    int blockBytes_;
    int shift_;  // log2 of blockBytes_
    static constexpr int kRun = 8;
    qint64 lastMiss_ = -2;
    int run_ = 1;
    bool fetchRun(const FileHandle& f, qint64 block);
    std::vector<Slot> slots_;
    quint64 epoch_ = 1;
    static constexpr qint64 kWindow = 256 * 1024;
    std::unique_ptr<char[]> window_;
    qint64 windowPos_ = -1;  // -1: nothing read
    qint64 windowValid_ = 0;
    quint64 windowEpoch_ = 0;
};

}  // namespace xbase
