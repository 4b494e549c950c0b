#pragma once
// The desktop's application entries (.desktop files under the XDG application folders), read
// for the "open with" chooser and turned into argument vectors.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

struct DesktopEntry {
    QString id;    // the file name, e.g. "org.example.viewer.desktop"
    QString path;  // the file it was read from
    QString name;  // Ukrainian name when the entry has one
    QString exec;  // the Exec line, string escapes already undone
    QString tryExec;
    QString icon;
    QString workingFolder;  // the Path key
    QStringList mimeTypes;
    bool application = false;  // Type=Application
    bool hidden = false;       // Hidden=true: the entry counts as deleted
    bool noDisplay = false;
};

// The entry of one .desktop file; nothing when it cannot be read or has no [Desktop Entry].
std::optional<DesktopEntry> readDesktopEntry(const QString& path);

// The argument vector (program first) that an Exec line gives for one file, with the field
// codes of the desktop entry format replaced: %f %F %u %U by the file (appended when the line
// has none), %c by the name, %k by the entry's path, %i by "--icon" and the icon, %% by %;
// the deprecated codes are dropped. Empty when the line cannot be split (an open quote).
QStringList desktopExecArguments(const DesktopEntry& entry, const QString& file);

// The application folders in order of precedence: the user's, then the system's.
QStringList applicationFolders();

// The applications that declare one of the MIME types (a type and its ancestors), from the
// folders in order; an id found in an earlier folder hides the same id in later ones. Hidden
// entries, non-applications and entries whose TryExec program is missing are left out.
// Entries for the first type come first, then those for its ancestors; each group by name.
QList<DesktopEntry> applicationsForMimeTypes(const QStringList& mimeTypes,
                                             const QStringList& folders = applicationFolders());

}  // namespace platform
