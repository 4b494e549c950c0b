#pragma once
// Restore from a database archive: the archives of the backup folder with the catalogued
// database each was made of, the tables an archive holds, and the restore of ticked tables
// with the field definitions, info and the display schema into an existing database (after
// the test that the archive was made of it) or into a new folder.
//
// Nothing of the target changes until the whole archive has been extracted into a staging
// folder inside the target and every table it will put in place has opened there. The files
// it then replaces are moved aside under a journal; a run that fails, or a process that dies
// part-way, is rolled back from that journal, so the database stays as it was.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "maintenance/archive.h"
#include "platform/result.h"

namespace kernel {
class Administration;
}  // namespace kernel

namespace maintenance {

inline constexpr int kRestoreLogCode = 107;

struct ArchiveEntry {
    QString fileName;
    QString databaseName;    // of the catalogue entry whose arcid holds the key; may be empty
    QString databaseFolder;  // its folder
};

// The archives of the backup folder, in name order.
QList<ArchiveEntry> listArchives(const QString& backupFolder, const QString& programFolder);

// The tables of an archive's listing (the archiver's l layout), ticked, with their display
// names, in order of name.
QList<ArcRow> parseListing(const QByteArray& listing, const QHash<QString, QString>& names);
// The tables of an archive, with the display names of its own field definitions.
platform::Result<QList<ArcRow>> archiveTables(const QString& archive);

enum class RestoreInto { Existing, New };

struct RestoreHooks {
    std::function<void(const QString&)> progress;
    // The archive's key is in no setusers row of the target: true restores all the same.
    std::function<bool()> restoreAnyway;
    // After each step that changes the target (tests end the process there).
    std::function<void(const QString& step)> stepDone;
    // Asked as the archive is read and before each table is put in place; true stops the
    // run, and whatever it changed is put back from the journal.
    std::function<bool()> cancelled;
    // Writes a line of the administration log (7 start, 8 end); where set, it is used instead
    // of `administration`, for a run outside the window thread.
    std::function<void(int kind)> log;
    kernel::Administration* administration = nullptr;  // multi-user mode
};

struct RestoreOutcome {
    enum Kind { Restored, CannotCreate, CannotOpen, NeverArchived, Declined, Failed, Cancelled };
    Kind kind = Failed;
    QString message;       // what the window shows
    QStringList restored;  // the tables put in place
};

inline const QString kRestoreCancelled =
    QStringLiteral("Відновлення скасовано. База даних залишилась без змін.");

RestoreOutcome restoreArchive(const QString& archive, const QList<ArcRow>& rows,
                              const QString& targetFolder, RestoreInto into,
                              const RestoreHooks& hooks = {});

// Rolls back a restore of the folder that did not finish (its journal is still there).
// True when there was one.
bool recoverInterruptedRestore(const QString& targetFolder);

}  // namespace maintenance
