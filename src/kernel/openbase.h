#pragma once
// Opening a documents database from the main window: the open dialog's answer, the
// catalogue row, the settings-file migration of the database folder and the hand-over to
// the document browser. The dialog and the browser belong to other subsystems and come in
// through the interfaces below.

#include <QString>
#include <functional>
#include <optional>

#include "platform/result.h"

namespace platform {
class RunContext;
class Messages;
}  // namespace platform

namespace kernel {

class Administration;

// The open dialog: the catalogue id of the chosen database, or nothing when cancelled.
class OpenDialog {
  public:
    virtual ~OpenDialog() = default;
    virtual std::optional<QString> run() = 0;
};

// Opens the document browser on a catalogue id and a main table name; false when the
// browser refused (it has told why).
class BrowserOpener {
  public:
    virtual ~BrowserOpener() = default;
    virtual bool open(const QString& catalogueId, const QString& mainTable) = 0;
};

// Gives a database folder its db2settings.dbf and db2settings.Fpt: renamed from
// cdb2settings when only those are there, else copied from dbsettings (which stay). Names
// are matched without regard to case. The memo and the table move as a pair: a leftover
// db2settings.Fpt is dropped first, and the table does not move when its memo could not.
// The result says whether the folder holds db2settings.dbf afterwards.
bool migrateSettingsFile(const QString& folder);

// The local database folder of a catalogue entry: the folder part of its DBPath, looked up
// in programFolder/bases.dbf by id (trimmed, without regard to case). Nothing when the
// row, its path or the folder is missing or the catalogue cannot be read.
std::optional<QString> catalogueDatabaseFolder(const QString& programFolder, const QString& id);

struct OpenConfServices {
    platform::RunContext* context = nullptr;
    platform::Messages* messages = nullptr;
    Administration* administration = nullptr;
    OpenDialog* dialog = nullptr;     // always given
    BrowserOpener* opener = nullptr;  // always given
    std::function<bool()> browserOpen;
};

enum class OpenConfResult {
    BrowserAlreadyOpen,
    Cancelled,
    Unavailable,
    Refused,
    BrowserRefused,
    Opened,
};

// The main window's openconf.
OpenConfResult openconf(const OpenConfServices& s);

// The steps of openconf after the dialog, for a known catalogue id (the desktop shortcuts'
// checkpath): the database folder and its migration, the right OpenDoc when askRight, and
// the browser. The refusal while a browser is open comes first, as in openconf.
OpenConfResult openCatalogueDatabase(const OpenConfServices& s, const QString& id,
                                     const QString& mainTable, bool askRight);

}  // namespace kernel
