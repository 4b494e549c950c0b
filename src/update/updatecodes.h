#pragma once
// Update codes and the lists one update run works from: the archives of a folder, the
// installed databases of the catalogue and the due list that pairs them.
//
// An update code is VS_dddd_yyyy_nn_yyyymmdd: the database code, the year and number of the
// issue, and the date of the update. It names the archive too, so only a name of exactly
// that form is ever used as a file name; package names have patterns of their own.

#include <QList>
#include <QString>
#include <QStringList>

namespace update {

// Whether text (without extension) is an update code; letter case ignored.
bool isUpdateCode(const QString& code);
// Support packages ON-*.zip and program-update packages Vessar2_*.zip: names of letters,
// digits, '_', '-' and '.' (never "..").
bool isSupportPackageName(const QString& fileName);
bool isProgramPackageName(const QString& fileName);
// A code of the update list that may become a file name: an update code or a package name
// (without its extension).
bool isListCode(const QString& code);

// The database code of an update list's row: characters 4-7 of the code when it holds "VS_"
// (any case), else "4417", the database the packages belong to.
QString listDatabaseCode(const QString& code);

// One VS_*.zip of the archive folder.
struct UpdateArchive {
    QString file;  // full path
    QString name;  // file name upper-cased, e.g. VS_4417_2019_05_20190520.ZIP
    QString code;  // the database code (second part of the name between underscores)
};
// The VS_*.zip files of a folder whose names are update codes, in name order.
QList<UpdateArchive> archiveList(const QString& folder);
// The database codes of the archive list, each once in the order first met, each followed
// by a comma.
QString codesWithArchives(const QList<UpdateArchive>& archives);

struct InstalledDatabase {
    QString dbpath;      // as the catalogue stores it, trimmed
    QString folder;      // the database folder, local form
    QString code;        // info.id, trimmed
    QString crntupdate;  // info.crntupdate, trimmed
};
// One entry per distinct dbpath of the catalogue whose folder holds info.dbf.
QList<InstalledDatabase> installedDatabases(const QString& programFolder);
// The folder a catalogue dbpath names: its folder part when it names dbsettings.dbf, else
// the path itself.
QString databaseFolderOf(const QString& dbpath, const QString& programFolder);

struct DuePair {
    InstalledDatabase database;
    UpdateArchive archive;
};
// Pairs of equal database codes where the database takes updates (code and current code
// non-empty) and the archive's name sorts after the current code + ".ZIP"; ordered by
// database code, then archive name.
QList<DuePair> dueList(const QList<InstalledDatabase>& databases,
                       const QList<UpdateArchive>& archives);

// Whether code sorts after the current update code (byte order, case kept, trailing blanks
// ignored): a row of the update list due for a database.
bool sortsAfter(const QString& code, const QString& crntupdate);

}  // namespace update
