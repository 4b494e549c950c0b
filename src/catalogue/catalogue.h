#pragma once
// The catalogue bases.dbf (with bases.fpt) in the program folder: the installed databases
// and the folders that arrange them. Every operation opens the table shared, does its work
// and closes it again, so other windows may read the catalogue meanwhile.

#include <QList>
#include <QString>
#include <optional>

#include "platform/result.h"

namespace platform {
class Clock;
class Messages;
}  // namespace platform

namespace catalogue {

inline constexpr int kDatabase = 1;
inline constexpr int kFolder = 2;

// The root's id, and the fixed top-level folders of the supplier's and the user's databases.
inline const QString kRootId = QStringLiteral("0_");
inline const QString kSupplierFolderId = QStringLiteral("tarv");
inline const QString kUserFolderId = QStringLiteral("user");

struct CatalogueEntry {
    uint32_t recno = 0;
    QString id;      // trimmed
    QString parent;  // trimmed
    QString name;    // trimmed
    int itemtype = kDatabase;
    bool users = false;
    QString dbpath;  // trimmed
    bool available = true;
    QString comment;

    bool isFolder() const { return itemtype == kFolder; }
};

// What a catalogue write fails with when another user holds the row, the append lock or
// the whole table.
inline const QString kLockedMessage =
    QStringLiteral("Процес заблокований іншим користувачем. Спробуйте пізніше!");

// Shows a failed catalogue write: a refused lock as a notice titled "Повідомлення", any
// other failure as an error titled "Помилка".
void tellWriteFailure(platform::Messages& messages, const platform::Status& failure);

// The entry's picture, 1..4: own folder, supplier's folder, own database, supplier's database.
int entryPicture(int itemtype, bool users);

// Whether an id names a fixed folder, which the open dialog's list refuses to rename.
bool isFixedFolder(const QString& id);

// The id a deleted entry keeps: its first character replaced by "X".
QString deletedId(const QString& id);

class Catalogue {
  public:
    explicit Catalogue(QString tablePath) : path_(std::move(tablePath)) {}
    // bases.dbf of a program folder, matched case-blind.
    static Catalogue inProgramFolder(const QString& programFolder);

    const QString& path() const { return path_; }

    // Creates an empty catalogue with the fixed folders (Бази "Тарвеск" and Власні бази).
    static platform::Status create(const QString& tablePath);

    // Clears read-only and like marks of bases.dbf and bases.fpt: both get the plain
    // owner-writable permissions of a data file.
    platform::Status resetAttributes() const;

    // Live entries whose parent is the folder id (trimmed comparison), in table order.
    platform::Result<QList<CatalogueEntry>> children(const QString& folderId) const;
    // The live entry with the id (trimmed; caseBlind as openconf looks it up).
    platform::Result<std::optional<CatalogueEntry>> find(const QString& id,
                                                         bool caseBlind = false) const;
    platform::Result<QList<CatalogueEntry>> all() const;

    // Appends a new entry below parent: a fresh unique id, empty name, users false,
    // available true, no path or comment.
    platform::Result<CatalogueEntry> addEntry(const QString& parent, int itemtype) const;
    platform::Result<CatalogueEntry> addEntry(const QString& parent, int itemtype,
                                              const platform::Clock& clock) const;
    // Appends a complete entry as given (the id included).
    platform::Status insert(const CatalogueEntry& entry) const;

    platform::Status rename(const QString& id, const QString& name) const;
    platform::Status setFolderProperties(const QString& id, const QString& name,
                                         const QString& comment) const;
    // Gives the database entry dbid a new id, name and path.
    platform::Status setDatabaseProperties(const QString& dbid, const QString& newId,
                                           const QString& name, const QString& dbpath) const;

    // Deletes an entry: its id gets the "X", its row the deletion mark; below a folder every
    // entry at every depth is marked deleted, generation by generation, ids unchanged.
    // Returns the number of rows marked.
    platform::Result<int> remove(const QString& id) const;

  private:
    platform::Status updateRow(const QString& id,
                               const std::vector<std::pair<QString, QString>>& fields) const;

    QString path_;
};

// Writes a catalogue (bases.dbf with bases.fpt) in the program folder holding the fixed
// folders and one supplier's database entry named name, with id id, whose DBPath is the
// database folder followed by "dbsettings.dbf". Replaces an existing catalogue.
platform::Status writeCatalogueWithDatabase(const QString& programFolder,
                                            const QString& databaseFolder, const QString& name,
                                            const QString& id = QStringLiteral("_SAMPLE0001"));

// --- The database folder -------------------------------------------------------------

// The folder part of a DBPath: everything up to its last separator, the separator
// included ("" when the path has none).
QString folderPart(const QString& dbpath);

// The local folder of a stored folder (case-blind), nothing when it does not exist.
std::optional<QString> localFolder(const QString& storedFolder);

// The existing file name in a folder, matched case-blind; nothing when it is not there.
std::optional<QString> fileIn(const QString& folder, const QString& name);

// The DBPath writers store: the folder, a separator when it has none at its end, and
// "dbsettings.dbf". The folder keeps its spelling; the separator follows the folder's own.
QString dbpathForFolder(const QString& folder);

// The first record of a database folder's info.dbf.
struct InfoRecord {
    QString id;  // the database code
    QString name;
    QString comment;
    QString crntupdate;
};
// Fails when the folder has no info.dbf or it cannot be read.
platform::Result<InfoRecord> readInfo(const QString& folder);
bool hasInfo(const QString& folder);

// A code of "xxxx" in any letter case: the database property dialog gives such a
// database's info the catalogue name.
bool isOwnDatabaseCode(const QString& code);
// Shortcuts and the browser's record commands count a code holding "XXXX" or beginning
// with X, in any letter case, as an own database too.
bool looksLikeOwnDatabase(const QString& code);

// The update protocol and change list named after an update code (trimmed, upper-cased):
// VS_4417_2017_05_20170522 gives protupd_4417_2017_05_20170522.txt and
// VERVS_4417_2017_05.html. Empty for an empty code.
QString protocolFileName(const QString& crntupdate);
QString changeListFileName(const QString& crntupdate);

}  // namespace catalogue
