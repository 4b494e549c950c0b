#pragma once
// Stored paths are Windows paths (backslashes, any letter case, ".\" and relative parts).
// Every file access maps them onto the local file system through this resolver, which
// matches each component without regard to letter case.

#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace platform {

// A stored path in local form: '/' separators, "X:" of a drive dropped (the rest is taken
// from the root), "." parts removed and ".." folded where they can be. Letter case is kept.
QString normalizeStoredPath(const QString& stored);

// Whether a stored path is absolute (a drive, a UNC name or a leading separator).
bool isAbsoluteStoredPath(const QString& stored);

// Joins a base folder and a stored path (absolute paths ignore the base).
QString joinStoredPath(const QString& base, const QString& stored);

// The existing file or folder that the stored path names, matched case-blind component by
// component, relative paths from base (or the current folder). Fails with a message naming
// the path when nothing matches. When several entries differ only in case, the exact
// spelling wins, else the first in name order.
Result<QString> resolveExisting(const QString& stored, const QString& base = QString());

// The local path for the stored path whether or not it exists: the longest existing leading
// part is matched case-blind, the rest is kept as written. For creating files.
QString resolvePath(const QString& stored, const QString& base = QString());

// True when the stored path names an existing file or folder (case-blind).
bool storedPathExists(const QString& stored, const QString& base = QString());

// The short 8.3 form of a path. This platform has no short names, so it is the path itself
// when it exists (case-blind) and "" when it does not.
QString ShortPath(const QString& path);

// The file search path: a file named without a folder is looked for in the default folder,
// then in data, progs, forms, picts, classes and project of the program folder.
class SearchPath {
  public:
    SearchPath() = default;
    SearchPath(QString programFolder, QString defaultFolder = QString());

    const QString& programFolder() const { return program_; }
    const QString& defaultFolder() const { return default_; }
    QStringList folders() const;

    // The existing file for a name: a name with a folder part is resolved from the default
    // folder only; a bare name is looked up along the search path. Empty when not found.
    QString find(const QString& name) const;

  private:
    QString program_;
    QString default_;
};

}  // namespace platform
