/*
 * Opens files and prepares a folder for the current user alone, checking type, owner and
 * permissions of what is really there instead of relying on the creation mode.
 */
#include "platform/privatefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>

namespace platform {

bool openPrivate(QFile& file, QIODevice::OpenMode mode) {
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    if (mode & QIODevice::Append) flags |= O_APPEND;
    if (mode & QIODevice::Truncate) flags |= O_TRUNC;
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // These checks use the descriptor, so they concern the very file opened even if its name is
    // reused meanwhile. fchmod is needed because open applies 0600 only to a file it creates.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return false;
    }
    // QFile closes the descriptor only once this open succeeds; until then it must be closed here.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString privateTempFolder(const QString& name) {
    const QString path =
        QDir(QDir::tempPath()).filePath(name + u'-' + QString::number(::geteuid()));
    const QByteArray raw = QFile::encodeName(path);
    if (::mkdir(raw.constData(), 0700) != 0 && errno != EEXIST) return QString();
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR.
    if (::lstat(raw.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return QString();
    if ((st.st_mode & 0777) != 0700 && ::chmod(raw.constData(), 0700) != 0) return QString();
    return path;
}

}  // namespace platform
