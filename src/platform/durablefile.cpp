#include "platform/durablefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

bool replaceFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool syncFile(QFile& file) { return file.flush() && ::fsync(file.handle()) == 0; }

bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace platform
