#pragma once
// The administration object of multi-user mode (class `admin`, one per run): the log-on
// check with the first administrator, the rights test over the user's effective rights,
// replication of the administration tables between the workstation and the databases, the
// registry of connected users and the activity log. Each part has its own file: admin.cpp
// (state and catalogue), logoncheck.cpp, rights.cpp, replication.cpp, registry.cpp and
// activitylog.cpp.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "kernel/administration.h"

namespace xbase {
class Table;
}
namespace platform {
class Clock;
class RunContext;
}  // namespace platform

namespace admin {

// A catalogue row as this code uses it.
struct CatalogueBase {
    QString id, name, comment, dbpath;
    QString key;     // the database key: short form of dbpath, "" when its file is missing
    QString folder;  // the database folder (from the key), with a trailing '/'; "" with no key
};

// One right the user holds on a database (a row of the work table tmpconnect).
struct HeldRight {
    QString iddata;  // database key
    int idright = 0;
    QString namepr;
};

struct AdminHooks {
    // The log-on dialog; leaves dostup and username in the context.
    std::function<void(platform::RunContext&)> logonDialog;
    // Ends the event loop after a table could not be written.
    std::function<void()> endLoop;
    // Shows the splash while it runs the work given (the pull at log-on).
    std::function<void(const std::function<void()>&)> splash;
    // The activity text of the registry.
    std::function<QString()> activityText;
};

class admin : public kernel::Administration {
  public:
    // context carries the folders, the log-on globals and the messages. The clock decides
    // every time written and every idle test (the system clock when none).
    explicit admin(platform::RunContext& context, AdminHooks hooks = {},
                   const platform::Clock* clock = nullptr);

    // kernel::Administration
    platform::Status create() override;  // Init: mashname, data/admin complete
    void logon(platform::RunContext& context) override;
    void verify_data(int nCase) override;
    void zastavka() override;
    void reestr_user() override;
    void unreestr_user() override;
    void reestr_data(const QString& cprog, const QString& res) override;
    bool verefy_user(const QString& cprog, const QString& ciddata = QString()) override;
    void verify_in(const QString& pbasepath) override;
    void verify_out(const QString& pbasepath) override;
    void createlog(int nwork, const QString& kodd = QString(),
                   const QString& cOperation = QString()) override;

    bool checkpass(const QString& luser, const QString& lpass);
    void create_rigth();
    void monitor(int nwork);
    platform::Status create_table(const QString& folder);
    // Hands the five replicated tables to every reachable database in the order of the
    // catalogue's ids, each copy opened shared and never packed; the rights work table stays
    // as it is (the administration window's push after its saves).
    void pushUnpacked();

    // The rights work table as it stands.
    const std::vector<HeldRight>& tmpconnect() const { return rights_; }
    // Whether the work table holds the right key on the database ("" any database).
    bool holdsRight(const QString& key, const QString& dbKey) const;

    // Catalogue rows in catalogue order, with their keys made afresh.
    std::vector<CatalogueBase> catalogueBases() const;
    // The database key of a catalogue row's dbpath.
    QString databaseKey(const QString& dbpath) const;

    // The log folder of the settings (with a trailing '/').
    QString logFolder() const;

    void setHooks(AdminHooks hooks) { hooks_ = std::move(hooks); }
    // Options for tests and tools.
    void setPasswordIterations(int n) { iterations_ = n; }
    void setMachineName(const QString& name);

    // State of the object.
    QString mashname, iff_run, data_path, iff_data, iff_modul, id_work, namemodul;

  private:
    QString workstationFolder() const;  // drvessar + admin/
    QString initialAdminPassword() const;
    QDateTime now() const;
    void accessFailure(const QString& path, const QString& textStart);
    // Copies every row of `from` into the row of `into` with its key (appended when none) and
    // deletes the rows of `into` whose key `from` lacks; false after an append failed.
    bool mergeRows(const QString& table, const xbase::Table& from, xbase::Table& into,
                   const QString& intoPath, bool keepWhenSourceEmpty);
    bool pullTable(const QString& table, const QString& fromFolder);
    void pushTable(const QString& table, const QString& toFolder, bool packCopy = true);
    const std::vector<CatalogueBase>& cachedCatalogue() const;
    QString baseText(const QString& key, QString* dbpath) const;
    void logFailure(const QString& what);
    void purgeLog(const QString& path);
    // The log table of the settings (made when missing, else the one under data), "" when
    // neither can be made; the ids the event would close are then cleared.
    QString logTable(int nwork);
    // The operation text of the event; sets the module name it records.
    QString logOperation(int nwork, QString code, const QString& cOperation);

    platform::RunContext& ctx_;
    AdminHooks hooks_;
    const platform::Clock* clock_;
    int iterations_;
    std::vector<HeldRight> rights_;
    QSet<QString> anyBase_;  // right keys in lower case
    QSet<QString> onBase_;   // lower-case key + '\n' + database key
    // The catalogue as last read for the rights test, and the file state it was read at.
    mutable std::vector<CatalogueBase> catalogue_;
    mutable QDateTime catalogueStamp_;
    mutable qint64 catalogueSize_ = -1;
    mutable QString cataloguePath_;
    // Database folders whose administration tables this run has made complete.
    QSet<QString> complete_;
    // The day of this run's last purge of the log, per log file.
    QHash<QString, QDate> purged_;
    // Where this run's open log rows stand, by id (a hint; checked before use).
    QHash<QString, uint32_t> logRows_;
};

// The database key as stored: 70 characters at most.
inline constexpr int kKeyWidth = 70;

}  // namespace admin
