#pragma once
// Database archives: chosen tables of a database, copied as free tables with their memo files
// and structural indexes, packed with the field definitions, the information table, the
// display schema and the order stylesheet into one zip file of the backup folder. Each
// archive carries a key that is recorded in the database (a row of setusers) and in the
// catalogue (bases.arcid), by which a restore tells which database an archive was made of.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/result.h"

namespace platform {
class Clock;
}
namespace xbase {
class Database;
}

namespace maintenance {

// A row of the work table t_arc.
struct ArcRow {
    bool mark = true;
    QString name;     // lower case, at most 20 characters
    QString comment;  // the display name from the field definitions
    qint64 size = 0;  // bytes of the table's .dbf, .fpt and .cdx
};

inline const QString kArchiveSuffix = QStringLiteral(".zip");
inline const QString kArchiveMarker = QStringLiteral("_archive_");

// "arc_", the database code, the key, "_", YYMMDD and the suffix.
QString archiveFileName(const QString& databaseCode, const QString& key, const QDate& date);
// The key of an archive's file name: from its second underscore up to its third (the key's
// own underscore kept); empty when the name has fewer underscores.
QString archiveKeyOf(const QString& fileName);

// The free-space rule: the largest table of all rows plus an eighth of the ticked rows.
enum class SpaceVerdict { Enough, NotEnough, Unknown };
qint64 spaceNeeded(const QList<ArcRow>& rows);
SpaceVerdict freeSpaceVerdict(const QList<ArcRow>& rows, qint64 freeBytes);
// Free bytes of the folder's drive; -1 when they cannot be read.
qint64 freeBytesOf(const QString& folder);

// The database chosen for archiving: its container held exclusively while this lives.
class ArchiveSource {
  public:
    // Fails when the folder holds no container or it cannot be had exclusively.
    static platform::Result<std::unique_ptr<ArchiveSource>> open(const QString& folder);
    ~ArchiveSource();

    const QString& folder() const { return folder_; }  // with a closing '/'
    xbase::Database& database() { return *db_; }
    // The container's tables but the word indexes, in the container's order, all ticked.
    QList<ArcRow>& rows() { return rows_; }

  private:
    ArchiveSource() = default;
    QString folder_;
    std::unique_ptr<xbase::Database> db_;
    QList<ArcRow> rows_;
};

struct ArchiveRequest {
    QString programFolder;  // bases.dbf
    QString backupFolder;   // BackupPath; empty or missing: no folder
    QString catalogueName;  // the chosen catalogue entry's name
    int method = 3;         // 1 fastest .. 5 maximal
    QString machine;        // the computer name
    const platform::Clock* clock = nullptr;
};

struct ArchiveHooks {
    // The status line while tables are packed, as the share of bytes read grows.
    std::function<void(const QString&)> progress;
    // As the files of ticked table i (in packing order, 0-based) start to be read.
    std::function<void(int i)> tableStarted;
    // Asked when the free space cannot be read: true goes on.
    std::function<bool()> goOnWithoutFreeSpace;
    // Asked as each table's files are read; true stops the run: the archive goes, and setusers (or
    // the container, when the run made setusers) is put back byte for byte as it was; the source is
    // to be opened again then.
    std::function<bool()> cancelled;
};

struct ArchiveOutcome {
    enum Kind { Created, BadBackupFolder, NoSpace, Declined, NoRecord, Failed, Cancelled };
    Kind kind = Failed;
    QString archivePath;
    QString key;
    QString message;  // what the window shows
};

ArchiveOutcome makeArchive(ArchiveSource& source, const ArchiveRequest& request,
                           const ArchiveHooks& hooks = {});

// The backup folder of the settings table data/settings of a program folder (BackupPath,
// its caption compared case-blind); empty when there is none.
QString backupFolderSetting(const QString& programFolder);

}  // namespace maintenance
