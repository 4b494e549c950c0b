#pragma once
// The rows of the desktop shortcuts' table data\ShortCuts and the store the main window's
// shortcuts read them through; ShortcutTable keeps them over the catalogue.

#include <QList>
#include <QString>
#include <optional>

#include "platform/result.h"

namespace catalogue {

struct ShortcutRow {
    QString id;  // "SC" and a unique name
    QString dbid;
    QString caption;
    int left = 0;
    int top = 0;
    bool operator==(const ShortcutRow&) const = default;
};

// A catalogue row as the shortcuts show it.
struct ShortcutDatabase {
    QString name;
    QString folder;  // the folder of its dbpath, with a trailing separator
    QString comment;
};

class ShortcutStore {
  public:
    virtual ~ShortcutStore() = default;
    // The stored rows, values trimmed; nothing when the table does not exist.
    virtual platform::Result<std::optional<QList<ShortcutRow>>> read() = 0;
    // Replaces the whole table (written anew also without rows).
    virtual platform::Status write(const QList<ShortcutRow>& rows) = 0;
    // The catalogue row of an id (trimmed, without regard to case).
    virtual std::optional<ShortcutDatabase> lookup(const QString& id) = 0;
};

}  // namespace catalogue
