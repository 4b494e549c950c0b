#pragma once
// The administration tables: users, groups, rights, connections of users to databases, the
// registry of connected users and the departments, kept in data/admin of the workstation and
// in admin/ of every database folder; beside them the log codes and the activity log. And
// the way this code opens them: every write to a shared copy holds the engine's locks, so
// two workstations merging into one copy at once lose nothing of each other's rows.

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/result.h"
#include "xbase/table.h"

namespace admin {

inline const QString kPerson = QStringLiteral("fbdperson");
inline const QString kGroup = QStringLiteral("fbdtgroup");
inline const QString kAccess = QStringLiteral("fbdacces");
inline const QString kConnect = QStringLiteral("fbdconnect");
inline const QString kMonitor = QStringLiteral("fbdmonitor");
inline const QString kDepartment = QStringLiteral("fbdotdel");
inline const QString kCodes = QStringLiteral("fbdkodd");
inline const QString kLog = QStringLiteral("logdostup");

// The six tables in the order create_table makes them.
const QStringList& adminTableNames();

// The layout of a table of this subsystem (the six, fbdkodd and logdostup).
xbase::TableSpec tableSpec(const QString& name);

// The 22 standard rights and the 7 standard groups a new table receives.
struct StandardRight {
    int iff;
    const char* name;
    const char* namePr;
};
struct StandardGroup {
    int iff;
    const char* name;
    const char* right;
};
const std::vector<StandardRight>& standardRights();
const std::vector<StandardGroup>& standardGroups();

// Writes the shipped log-code table fbdkodd into the folder (data/admin of the program).
platform::Status writeShippedCodes(const QString& adminFolder);

// "<folder>/admin/", the folder matched case-blind when it exists.
QString adminFolder(const QString& folder);
// The table file of a name in a folder (matched case-blind; the expected path when missing).
QString tableFile(const QString& folder, const QString& name);

// Makes sure admin/ below the folder holds the six tables: the folder and every missing
// table are made (groups and rights with their standard rows); a table that exists is left
// as it is, except that a users table with the narrow password field of earlier
// installations gets the wide one, its values kept (only when no one else has it open; it
// is tried again at the next call).
platform::Status create_table(const QString& folder);

// A table handle for a sequence of reads and writes that must not interleave with another
// workstation's: exclusive when that can be had (rows marked deleted are packed away first),
// else shared with the table's file lock held until the handle goes.
class LockedTable {
  public:
    static xbase::Expected<LockedTable> open(const QString& path, bool packWhenExclusive = true);
    LockedTable(LockedTable&&) = default;
    LockedTable& operator=(LockedTable&&) = default;
    ~LockedTable();
    xbase::Table& operator*() { return *t_; }
    xbase::Table* operator->() { return t_.get(); }
    xbase::Table* get() { return t_.get(); }

  private:
    explicit LockedTable(std::unique_ptr<xbase::Table> t) : t_(std::move(t)) {}
    std::unique_ptr<xbase::Table> t_;
};

// Opens shared, waiting a while for another handle's exclusive use (a packing) to end.
xbase::Expected<std::unique_ptr<xbase::Table>> openShared(const QString& path);
// Appends to a shared table, waiting as long as openShared does while another workstation
// holds the table's append lock.
xbase::Expected<uint32_t> appendWaiting(xbase::Table& table, const xbase::FieldValues& values);

// Whether the table holds rows marked deleted.
bool hasDeletedRows(const xbase::Table& t);

// Appends a line to Errors.log of the program folder (Windows-1251, line feed and carriage
// return as the other writers of that file end their lines).
void appendErrorsLog(const QString& programFolder, const QString& line);

}  // namespace admin
