#pragma once
// The file-system steps that make a change durable: a file put in place of another in one
// step, and a file's or a folder's contents forced to disk.

#include <QFile>
#include <QString>

namespace platform {

// Puts `from` in place of `to` in one step (same file system); `to` may be missing.
bool replaceFile(const QString& from, const QString& to);
// Forces what the open file holds to disk (after flushing its buffer).
bool syncFile(QFile& file);
// Forces a folder's entries (a rename into it) to disk; false where the folder cannot be
// opened for it.
bool syncFolder(const QString& folder);

}  // namespace platform
