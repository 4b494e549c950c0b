#include "platform/diskspace.h"

#include <sys/statvfs.h>

#include <QFile>

namespace platform {

// statvfs asks the file system itself, so it answers in containers and chroots too, where
// the mount table lists no entry for the folder.
qint64 freeBytes(const QString& folder) {
    struct statvfs s {};
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &s) != 0) return -1;
    const unsigned long unit = s.f_frsize ? s.f_frsize : s.f_bsize;
    return qint64(s.f_bavail) * qint64(unit);
}

}  // namespace platform
