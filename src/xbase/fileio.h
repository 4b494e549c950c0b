#pragma once
// A file opened by descriptor: positioned reads and writes that complete or fail, and the
// descriptor itself for byte-range locks.

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace xbase {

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

  private:
    int fd_ = -1;
    bool writable_ = false;
    QString path_;
};

}  // namespace xbase
