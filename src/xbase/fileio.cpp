#include "xbase/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace xbase {

static QString sysError(const QString& path, const char* what) {
    return QStringLiteral("%1: %2 failed: %3")
        .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

FileHandle::~FileHandle() { close(); }

FileHandle::FileHandle(FileHandle&& o) noexcept
    : fd_(o.fd_), writable_(o.writable_), path_(std::move(o.path_)) {
    o.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        writable_ = o.writable_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

platform::Status FileHandle::open(const QString& path, bool writable) {
    close();
    path_ = path;
    writable_ = writable;
    fd_ = ::open(QFile::encodeName(path).constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) return platform::Status::fail(sysError(path, "open"));
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        return platform::Status::fail(QStringLiteral("%1: is a folder").arg(path));
    }
    return platform::Status::ok();
}

platform::Status FileHandle::create(const QString& path) {
    close();
    path_ = path;
    writable_ = true;
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return platform::Status::fail(sysError(path, "create"));
    return platform::Status::ok();
}

void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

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
    if (got != n)
        return platform::Status::fail(QStringLiteral("%1: the file ends at %2, before byte %3")
                                          .arg(path_)
                                          .arg(pos + got)
                                          .arg(pos + n));
    return platform::Status::ok();
}

platform::Status FileHandle::writeAt(qint64 pos, const char* data, qint64 n) {
    qint64 done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, data + done, size_t(n - done), off_t(pos + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return platform::Status::fail(sysError(path_, "write"));
        }
        done += r;
    }
    return platform::Status::ok();
}

platform::Status FileHandle::truncate(qint64 size) {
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

}  // namespace xbase
