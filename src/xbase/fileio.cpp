/*
 * Moves bytes between memory and a file by descriptor, and keeps what was read in blocks so that
 * nearby reads need no system call. A cached read goes from the handle to its BlockCache, which on
 * a miss calls back into the handle's plain positioned reads or, in a sequential run, reads
 * several blocks through the descriptor. Writes go straight to the file and then patch the cached
 * copies. Cached data counts only while its epoch is the current one, so one increment forgets it
 * all. Write counters, per handle and per file in the process, let callers notice that data read
 * earlier may be stale.
 */
#include "xbase/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace xbase {

// Reads errno, so it has to run right after the failed call, before anything else can overwrite
// the value.
static QString sysError(const QString& path, const char* what) {
    return QStringLiteral("%1: %2 failed: %3")
        .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A read of n bytes at pos that got only `got`.
static platform::Status endsEarly(const QString& path, qint64 pos, qint64 got, qint64 n) {
    // A read of 32 bytes at 100 that got 20 reports that the file ends at byte 120, short of byte
    // 132.
    if (got == n) return platform::Status::ok();
    return platform::Status::fail(QStringLiteral("Файл %1 обривається на байті %2, до байта %3")
                                      .arg(path)
                                      .arg(pos + got)
                                      .arg(pos + n));
}

std::optional<FileStamp> fileStamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileHandle::~FileHandle() { close(); }

// The source gives up its descriptor, so its destructor closes nothing; the cache moves along
// because it holds blocks of this same file.
FileHandle::FileHandle(FileHandle&& o) noexcept
    : fd_(o.fd_),
      writes_(o.writes_),
      processWrites_(o.processWrites_),
      ownWrites_(o.ownWrites_),
      writable_(o.writable_),
      path_(std::move(o.path_)),
      cache_(std::move(o.cache_)) {
    o.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        writable_ = o.writable_;
        path_ = std::move(o.path_);
        cache_ = std::move(o.cache_);
        // The sum is above both old counts: 5 here and 3 there give 9, so a caller comparing with
        // either remembered value sees a change.
        writes_ += o.writes_ + 1;  // another file: what was read from the old one is gone
        processWrites_ = o.processWrites_;
        ownWrites_ = o.ownWrites_;
        o.fd_ = -1;
    }
    return *this;
}

platform::Status FileHandle::open(const QString& path, bool writable) {
    // Counted before the outcome is known, so even a failed open makes earlier reads count as
    // stale.
    ++writes_;  // a file (re)opened: nothing read before holds
    close();
    path_ = path;
    writable_ = writable;
    fd_ = ::open(QFile::encodeName(path).constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) return platform::Status::fail(sysError(path, "open"));
    struct stat st;
    // A folder can be opened read-only without an error, and only reading it would fail, so it is
    // refused here.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        return platform::Status::fail(QStringLiteral("%1: is a folder").arg(path));
    }
    attachCounter();
    return platform::Status::ok();
}

namespace {
// Writes made in this process to each file (by device and inode), by any handle.
std::atomic<quint64>* processWritesOf(dev_t dev, ino_t ino) {
    // The mutex guards only the map. Entries are never erased and each counter sits in its own
    // allocation, so handles can keep the returned pointer and use it without the lock.
    static std::mutex m;
    static std::map<std::pair<quint64, quint64>, std::unique_ptr<std::atomic<quint64>>> all;
    const std::lock_guard<std::mutex> g(m);
    auto& slot = all[{quint64(dev), quint64(ino)}];
    if (!slot) slot = std::make_unique<std::atomic<quint64>>(0);
    return slot.get();
}
}  // namespace

void FileHandle::attachCounter() {
    struct stat st;
    // Without a counter, when fstat fails, othersWrites() stays 0 and other handles' writes go
    // unnoticed.
    processWrites_ =
        fd_ >= 0 && ::fstat(fd_, &st) == 0 ? processWritesOf(st.st_dev, st.st_ino) : nullptr;
    ownWrites_ = 0;
}

quint64 FileHandle::othersWrites() const {
    // Only a change in this value means something, not its size: the counter may already stand at
    // 5 when the file is opened, and after 2 own writes 7 - 2 still gives 5.
    return processWrites_ ? processWrites_->load(std::memory_order_relaxed) - ownWrites_ : 0;
}

platform::Status FileHandle::create(const QString& path) {
    ++writes_;  // a file (re)opened: nothing read before holds
    close();
    path_ = path;
    writable_ = true;
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return platform::Status::fail(sysError(path, "create"));
    attachCounter();
    return platform::Status::ok();
}

void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Cached blocks belong to the file just closed; kept, they would be served for the next file
    // opened on this handle.
    cache_.reset();
}

// Loops because one pread may return less than asked. On failure *got is left untouched; on
// success a count below n means the end of the file was reached.
platform::Status FileHandle::readAt(qint64 pos, char* out, qint64 n, qint64* got) const {
    qint64 done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, out + done, size_t(n - done), off_t(pos + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return platform::Status::fail(sysError(path_, "read"));
        }
        if (r == 0) break;
        done += r;
    }
    if (got) *got = done;
    return platform::Status::ok();
}

platform::Status FileHandle::readExact(qint64 pos, char* out, qint64 n) const {
    qint64 got = 0;
    platform::Status s = readAt(pos, out, n, &got);
    if (!s) return s;
    return endsEarly(path_, pos, got, n);
}

platform::Status FileHandle::writeAt(qint64 pos, const char* data, qint64 n) {
    // Counted up front, so a write that fails partway still changes the counters, as some bytes
    // may have reached the file.
    noteWrite();
    qint64 done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, data + done, size_t(n - done), off_t(pos + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return platform::Status::fail(sysError(path_, "write"));
        }
        done += r;
    }
    if (cache_) cache_->wrote(pos, data, n);
    return platform::Status::ok();
}

platform::Status FileHandle::truncate(qint64 size) {
    noteWrite();
    // Blocks past the new end must not be served any more, and a new epoch drops them without
    // visiting the slots.
    if (cache_) cache_->newEpoch();
    if (::ftruncate(fd_, off_t(size)) != 0)
        return platform::Status::fail(sysError(path_, "truncate"));
    return platform::Status::ok();
}

platform::Status FileHandle::sync() {
    if (::fsync(fd_) != 0) return platform::Status::fail(sysError(path_, "sync"));
    return platform::Status::ok();
}

qint64 FileHandle::size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return qint64(st.st_size);
}

platform::Status FileHandle::cachedRead(qint64 pos, char* out, qint64 n, qint64* got) const {
    if (!cache_) cache_ = std::make_unique<BlockCache>();
    return cache_->read(*this, pos, out, n, got);
}

platform::Status FileHandle::cachedReadExact(qint64 pos, char* out, qint64 n) const {
    qint64 got = 0;
    platform::Status s = cachedRead(pos, out, n, &got);
    if (!s) return s;
    return endsEarly(path_, pos, got, n);
}

const char* FileHandle::cachedView(qint64 pos, qint64 n, qint64* avail) const {
    if (!cache_) cache_ = std::make_unique<BlockCache>();
    // The read error is dropped here; the caller gets only nullptr and learns the cause by
    // repeating the request through cachedRead().
    platform::Status error;
    return cache_->view(*this, pos, n, &error, avail);
}

const char* FileHandle::cachedAhead(qint64 pos, qint64 n, qint64* avail) const {
    if (!cache_) cache_ = std::make_unique<BlockCache>();
    return cache_->ahead(*this, pos, n, avail);
}

void FileHandle::forgetCached() const {
    if (cache_) cache_->newEpoch();
}

// Frees the memory itself, so pointers from cachedView() and cachedAhead() dangle afterwards,
// while forgetCached() keeps the buffers allocated.
void FileHandle::releaseCache() const { cache_.reset(); }

namespace {
// Smallest k with 2^k >= n: 512 gives 9, 1000 gives 10, 1 gives 0. The stop at 30 keeps the shift
// within an int.
int log2Above(int n) {
    int k = 0;
    while ((1 << k) < n && k < 30) ++k;
    return k;
}
}  // namespace

// blockBytes_ must stay declared before shift_, which is computed from it. The defaults give
// 16384-byte blocks and a shift of 14; sizes under 512 are raised to 512.
BlockCache::BlockCache(int blockBytes, int slotCount)
    : blockBytes_(1 << log2Above(std::max(512, blockBytes))),
      shift_(log2Above(blockBytes_)),
      slots_(size_t(1) << log2Above(std::max(1, slotCount))) {}

BlockCache::Slot* BlockCache::fetch(const FileHandle& f, qint64 block, platform::Status* error) {
    // The mask works as a modulo because the slot count is a power of two: with 2048 slots, block
    // 2049 lands in slot 1 and evicts block 1.
    Slot& s = slots_[size_t(block) & (slots_.size() - 1)];
    if (s.block == block && s.epoch == epoch_) return &s;
    if (!s.data) s.data.reset(new char[size_t(blockBytes_)]);
    // Marked empty before the buffer is overwritten, so a failed read can't leave new bytes under
    // the old block number.
    s.block = -1;
    // Misses in file order read the blocks after as well, up to kRun at once.
    run_ = block == lastMiss_ + 1 ? std::min({run_ * 2, kRun, int(slots_.size())}) : 1;
    lastMiss_ = block;
    // When the run reads nothing, the single-block read below decides between an error and the end
    // of the file.
    if (run_ > 1 && fetchRun(f, block)) return &s;
    qint64 got = 0;
    platform::Status st = f.readAt(block * blockBytes_, s.data.get(), blockBytes_, &got);
    if (!st) {
        *error = st;
        return nullptr;
    }
    s.block = block;
    s.epoch = epoch_;
    s.valid = got;
    return &s;
}

// One read into the slots of blocks [block, block + run_): false when it did not fill the
// first. Only whole blocks are kept past the first; a short one is read again when asked.
bool BlockCache::fetchRun(const FileHandle& f, qint64 block) {
    iovec parts[kRun];
    int n = 0;
    for (; n < run_; ++n) {
        Slot& s = slots_[size_t(block + n) & (slots_.size() - 1)];
        // Stopping at a block already cached keeps the read contiguous and spares that slot; the
        // first block is always taken, so n is at least 1.
        if (n > 0 && s.block == block + n && s.epoch == epoch_) break;  // already here
        if (!s.data) s.data.reset(new char[size_t(blockBytes_)]);
        s.block = -1;
        parts[n] = {s.data.get(), size_t(blockBytes_)};
    }
    ssize_t got;
    do {
        got = ::preadv(f.fd(), parts, n, off_t(block * blockBytes_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    for (int i = 0; i < n; ++i) {
        const qint64 valid = std::min<qint64>(blockBytes_, qint64(got) - qint64(i) * blockBytes_);
        // With 16384-byte blocks and 40000 bytes read, blocks 0 and 1 of the run are whole and
        // kept, while the third has 7232 bytes and its slot stays empty.
        if (valid <= 0 || (i > 0 && valid < blockBytes_)) break;
        Slot& s = slots_[size_t(block + i) & (slots_.size() - 1)];
        s.block = block + i;
        s.epoch = epoch_;
        s.valid = valid;
    }
    // Set to the last block asked for, so that the next miss right after the run counts as
    // sequential and doubles it.
    lastMiss_ = block + n - 1;
    return true;
}

const char* BlockCache::view(const FileHandle& f, qint64 pos, qint64 n, platform::Status* error,
                             qint64* avail) {
    const qint64 block = pos >> shift_;
    const qint64 off = pos - (block << shift_);
    // Eight bytes at 16380 would end at 16388, past a 16384-byte block, and blocks are not
    // adjacent in memory.
    if (off + n > blockBytes_) return nullptr;
    Slot* s = fetch(f, block, error);
    if (!s || off + n > s->valid) return nullptr;
    if (avail) *avail = s->valid - off;
    return s->data.get() + off;
}

platform::Status BlockCache::read(const FileHandle& f, qint64 pos, char* out, qint64 n,
                                  qint64* got) {
    qint64 done = 0;
    while (done < n) {
        const qint64 at = pos + done;
        const qint64 block = at >> shift_;
        const qint64 off = at - (block << shift_);
        platform::Status error;
        Slot* s = fetch(f, block, &error);
        if (!s) return error;
        const qint64 take = std::min(n - done, s->valid - off);
        // Zero or less means pos lies at or past the end of the data in this block, which ends the
        // read without an error.
        if (take <= 0) break;
        std::memcpy(out + done, s->data.get() + off, size_t(take));
        done += take;
        if (s->valid < blockBytes_) break;  // the end of the file
    }
    if (got) *got = done;
    return platform::Status::ok();
}

const char* BlockCache::ahead(const FileHandle& f, qint64 pos, qint64 n, qint64* avail) {
    // Half a window at most, so that a request still fits after its start is rounded down by up to
    // 4095 bytes.
    if (pos < 0 || n < 0 || n > kWindow / 2) return nullptr;
    const bool current = windowPos_ >= 0 && windowEpoch_ == epoch_;
    if (!current || pos < windowPos_ || pos + n > windowPos_ + windowValid_) {
        // Only a walk forward slides the window; a jump back or far ahead reads blocks.
        if (current && (pos < windowPos_ || pos > windowPos_ + 2 * kWindow)) return nullptr;
        if (!window_) window_.reset(new char[size_t(kWindow)]);
        // Invalid while it is being refilled: if the read fails, the next call finds no window
        // instead of a half-overwritten one.
        windowPos_ = -1;
        // Rounds down to a multiple of 4096: 10000 becomes 8192.
        const qint64 start = pos & ~qint64(4095);
        qint64 got = 0;
        if (!f.readAt(start, window_.get(), kWindow, &got)) return nullptr;
        windowPos_ = start;
        windowValid_ = got;
        windowEpoch_ = epoch_;
        // The file ends before the request does; the window just read stays usable for shorter
        // requests.
        if (pos + n > start + got) return nullptr;
    }
    *avail = windowPos_ + windowValid_ - pos;
    return window_.get() + (pos - windowPos_);
}

void BlockCache::wrote(qint64 pos, const char* data, qint64 n) {
    // An overlapping write drops the whole window rather than patching it, and the next ahead()
    // reads it again.
    if (windowPos_ >= 0 && pos < windowPos_ + windowValid_ && pos + n > windowPos_) windowPos_ = -1;
    for (qint64 b = pos >> shift_; (b << shift_) < pos + n; ++b) {
        Slot& s = slots_[size_t(b) & (slots_.size() - 1)];
        if (s.block != b || s.epoch != epoch_) continue;
        const qint64 start = std::max(pos, b * blockBytes_);
        const qint64 end = std::min(pos + n, (b + 1) * blockBytes_);
        // If a block holds 100 valid bytes, a write to 50-60 is copied in, but one to 90-110
        // empties the slot, because valid would no longer match the file.
        if (end - b * blockBytes_ > s.valid) {
            // Past what was read (the file grew): read again when asked.
            s.block = -1;
            continue;
        }
        std::memcpy(s.data.get() + (start - b * blockBytes_), data + (start - pos),
                    size_t(end - start));
    }
}

}  // namespace xbase
