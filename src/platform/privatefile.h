#pragma once
// Files with the user's data in a shared temporary folder (letters, their encoded
// attachments, the mail protocol): readable by their owner alone.

#include <QFile>
#include <QString>

namespace platform {

// Opens the file for writing (mode: WriteOnly with Truncate or Append) as the owner's alone
// (0600, also when it was there before with other permissions). Refuses a link, anything
// but a plain file, and a file of another user.
bool openPrivate(QFile& file, QIODevice::OpenMode mode);

// A folder of the temporary folder that only this user may enter (0700), created when
// missing; empty when it cannot be had.
QString privateTempFolder(const QString& name);

}  // namespace platform
