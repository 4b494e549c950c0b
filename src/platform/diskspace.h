#pragma once
// Free space of the file system that holds a folder.

#include <QString>

namespace platform {

// Bytes an unprivileged user may still write on the file system of `folder` (an existing
// file or folder); -1 when the system cannot say.
qint64 freeBytes(const QString& folder);

}  // namespace platform
