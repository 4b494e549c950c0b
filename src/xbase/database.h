#pragma once
// A database container (DBC): itself a table (.dbc with its .dct memo and .dcx index) whose
// rows describe the database, its tables, their fields, indexes and relations. It lists the
// tables with the paths it records, opens a table by its name with the long field names it
// keeps, and adds, creates and removes tables.
//
// Changes need the container open exclusive, or, opened shared, they run under its file lock.
// Rows are appended or marked deleted in place, one complete record at a time, the way the
// other programs using the container change it; the .dcx index is rewritten whole into a new
// file that then replaces the old one. Paths are stored the Windows way (relative to the
// container's folder, backslashes) and found through the case-blind resolver.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

#include "platform/errorlog.h"
#include "platform/result.h"
#include "xbase/dbcprops.h"
#include "xbase/errors.h"
#include "xbase/table.h"

namespace xbase {

class Database {
  public:
    // Opens a container; a path without an extension gets ".dbc". Fails with NotATable for a
    // table that is not a container, and with Locked when the open mode is refused.
    static Expected<std::unique_ptr<Database>> open(const QString& path,
                                                    OpenMode mode = OpenMode::Shared);
    // Creates an empty container (its .dbc, .dct and .dcx) and opens it exclusive. Refuses to
    // replace one that is there.
    static Expected<std::unique_ptr<Database>> create(
        const QString& path, platform::CodePage codePage = platform::CodePage::Windows1251);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return catalogue_->path(); }
    QString folder() const;
    OpenMode mode() const { return catalogue_->mode(); }
    platform::CodePage codePage() const { return catalogue_->codePage(); }
    // The container's own table.
    const Table& catalogue() const { return *catalogue_; }

    // Re-reads the rows, for a shared handle whose container another handle changed.
    platform::Status refresh();

    // The tables in the container's order, with their paths as stored.
    QList<DbcTable> tables() const { return dbcTables(contents_); }
    std::optional<DbcTable> findTable(const QString& name) const;  // case-blind
    bool hasTable(const QString& name) const { return findTable(name).has_value(); }
    // The table's file on this system; fails when the container does not list it or the
    // file is missing.
    Expected<QString> tableFile(const QString& name) const;
    // The names the container gives the table's fields, in field order.
    QStringList fieldNames(const QString& name) const;

    // Opens a table by its container name, with the container's long field names.
    Expected<std::unique_ptr<Table>> openTable(const QString& name,
                                               OpenMode mode = OpenMode::Shared,
                                               const OpenOptions& options = {}) const;

    // Creates a Visual FoxPro table in the container. Field names longer than 10 characters
    // are kept in the container, the table getting short unique names for them. `file` is
    // relative to the container's folder (default: the name with ".dbf"); an existing file
    // there is never replaced. The result is open exclusive.
    Expected<std::unique_ptr<Table>> createTable(const QString& name, const TableSpec& spec,
                                                 const QString& file = QString());
    // Adds a free Visual FoxPro table under a name (default: its file's base name). Refuses a
    // table that belongs to another container or whose name the container already lists.
    platform::Status addTable(const QString& tablePath, const QString& name = QString());
    // Takes a table out of the container: its rows and the relations naming it. With
    // deleteFiles its .dbf, .fpt and .cdx go too; otherwise it is left a free table. Refused,
    // with nothing changed, while another handle has the table open.
    platform::Status removeTable(const QString& name, bool deleteFiles = false);

    const Problem& lastProblem() const { return last_; }

  private:
    Database() = default;
    platform::Status failed(ErrorKind kind, const QString& message) const;
    platform::Status load();
    // What a change holds: nothing more for an exclusive container, the file lock for a
    // shared one, released when the change ends.
    struct ChangeLock {
        Table* table = nullptr;
        ChangeLock() = default;
        explicit ChangeLock(Table* t) : table(t) {}
        ChangeLock(ChangeLock&& o) noexcept : table(std::exchange(o.table, nullptr)) {}
        ChangeLock& operator=(ChangeLock&&) = delete;
        ~ChangeLock() {
            if (table)
                platform::ignoreResult(table->unlockFile(), "the lock goes when the table closes");
        }
    };
    Expected<ChangeLock> changeLock();
    qint32 nextObjectId() const;
    platform::Status appendRow(qint32 id, qint32 parent, const QString& type, const QString& name,
                               const QByteArray& property);
    // The rows a table brings: its own and one per field.
    platform::Status appendTableRows(const QString& name, const QString& storedPath,
                                     const Table& table, const QStringList& fieldNames);
    platform::Status writeIndex();
    // The stored path of a file of this system, relative to the container where it can be.
    QString storedPathOf(const QString& file) const;
    // What a table in `file`'s folder keeps as its backlink to this container.
    QString backlinkFor(const QString& file) const;

    std::unique_ptr<Table> catalogue_;
    DbcContents contents_;
    mutable Problem last_;
};

}  // namespace xbase
