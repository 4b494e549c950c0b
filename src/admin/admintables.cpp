/*
 * Defines the layouts and shipped rows of the administration tables, makes the tables a folder
 * lacks, and opens them for use by several workstations at once. create_table finds the folder,
 * takes a lock file and walks the six names: a missing table is created from its spec and given
 * its standard rows, while an existing one keeps its rows. Later access goes through LockedTable
 * when reads and writes must not interleave, or through openShared and appendWaiting, which share
 * one retry loop. Nothing is remembered between calls; the static lists are constant.
 */
#include "admin/admintables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include "admin/passwordhash.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace admin {
namespace {

using xbase::FieldDef;
using xbase::FieldType;
using xbase::Value;

FieldDef c(const char* name, int width) {
    return FieldDef{QString::fromLatin1(name), FieldType::Character, width};
}
FieldDef n(const char* name, int width) {
    return FieldDef{QString::fromLatin1(name), FieldType::Numeric, width};
}
// Date-time and memo fields take no width from the caller, because their stored sizes, 8 and 4,
// are fixed by the type.
FieldDef t(const char* name) { return FieldDef{QString::fromLatin1(name), FieldType::DateTime, 8}; }
FieldDef m(const char* name) { return FieldDef{QString::fromLatin1(name), FieldType::Memo, 4}; }

// A packing by another workstation holds a copy exclusively for a moment; the waits below
// outlast one comfortably.
constexpr int kOpenWaitMs = 10000;
// Limits only the wait for the file lock in LockedTable::open. The shared open before it has its
// own limit, so one call can wait for both in turn.
constexpr int kFileLockWaitMs = 10000;

}  // namespace

// fbdkodd and logdostup have layouts in tableSpec but are left out here, so create_table does not
// make them.
const QStringList& adminTableNames() {
    static const QStringList names{kPerson, kGroup, kAccess, kConnect, kMonitor, kDepartment};
    return names;
}

// An unknown name falls through every branch and returns a spec with no fields, without an error.
// Code elsewhere finds fields by name, such as Password, Iff or namePr, so a field renamed here
// must be renamed there too.
xbase::TableSpec tableSpec(const QString& name) {
    xbase::TableSpec s;
    if (name == kPerson)
        s.fields = {c("iff", 10),
                    c("PIB", 70),
                    c("Posada", 254),
                    c("Pidrozd", 4),
                    c("Phone", 50),
                    c("Fax", 50),
                    c("Email", 100),
                    m("Prym"),
                    c("KodRM", 15),
                    c("Login", 20),
                    c("Password", kPasswordFieldWidth),
                    c("Flag1", 1),
                    c("Flag2", 1)};
    else if (name == kGroup)
        s.fields = {n("Iff", 2), c("name", 70), c("Right", 238), c("Flag1", 1)};
    else if (name == kAccess)
        s.fields = {n("iff", 2), c("name", 70), c("namePr", 70), c("Flag1", 1)};
    else if (name == kConnect)
        s.fields = {c("iff", 10),       t("DataModify"),    c("Iff_kor", 70), c("Iff_base", 70),
                    c("Iff_group", 70), c("Iff_right", 70), c("Flag1", 1)};
    else if (name == kMonitor)
        s.fields = {c("iff", 10),   c("Nmash", 15),   c("login", 20),  t("datep"),
                    t("datmodify"), c("n_base", 100), c("n_work", 100)};
    else if (name == kDepartment)
        s.fields = {c("no", 4), c("name", 50), c("prym", 250)};
    else if (name == kCodes)
        s.fields = {c("kod", 3), c("nameu", 100)};
    else if (name == kLog)
        s.fields = {c("iff", 10),     c("nmash", 15),     c("login", 20), c("datapath", 250),
                    c("Localip", 20), c("prym", 250),     t("time_in"),   t("time_out"),
                    c("flag1", 25),   c("operation", 250)};
    return s;
}

// The groups refer to these rights by number, so renumbering a row changes what the standard
// groups hold. The names are UTF-8 and must be converted with fromUtf8.
const std::vector<StandardRight>& standardRights() {
    static const std::vector<StandardRight> rows{
        {1, "Управління обліковими записами", "ADMIN"},
        {2, "Підключення баз", "AddData"},
        {3, "Оновлення бази", "UpdateBD"},
        {4, "Індексація бази", "IndexDB"},
        {5, "Видалення об'єктів", "DeleteObject"},
        {6, "Створення та редагування об'єктів БД (Ведення бази)", "BDedit"},
        {7, "Робота з примітками (COMM)", "COMM"},
        {8, "Реєстрація наявних примірників", "LIB"},
        {9, "Робота з бібліотекою", "Vessar_lib"},
        {10, "Створення замовлення", "Orderselection"},
        {11, "Зміна налаштувань", "Settings"},
        {12, "Друк бібліографій документів", "PrnBiblos"},
        {13, "Друк Текстів", "PrintDoc"},
        {14, "Перегляд повної бібліографії", "FullView"},
        {15, "Перегляд текстів", "PreviewDoc"},
        {16, "Пошук", "FindDoc"},
        {17, "Перегляд бази", "Opendoc"},
        {18, "Синхронізація текстів", "ActText"},
        {19, "Реанімація БД", "ReaBD"},
        {20, "Архівація баз даних", "ArhBD"},
        {21, "Відновлення баз даних", "RestoreBD"},
        {22, "Імпорт коментарів", "ImportComm"},
    };
    return rows;
}

// The third value lists right numbers as single values and ranges. For example, "4-6, 12-20"
// covers 4, 5 and 6 and then 12 to 20, twelve rights in all, while "16,17" names just two.
const std::vector<StandardGroup>& standardGroups() {
    static const std::vector<StandardGroup> rows{
        {1, "Головний Адміністратор", "1-22"},
        {2, "Адміністратори", "3-22"},
        {3, "Редактори", "4-6, 12-20"},
        {4, "Реєстратори", "9-10, 12-17"},
        {5, "Бібліотекарі", "8-10, 12-17"},
        {6, "Користувачі", "12-17"},
        {7, "Гості", "16,17"},
    };
    return rows;
}

platform::Status writeShippedCodes(const QString& folder) {
    // The names behind the codes the program writes.
    static const std::pair<const char*, const char*> codes[] = {
        {"000", "Загальні операції"},
        {"001", "Тарвеск Вессар"},
        {"002", "Редактор записів"},
        {"003", "Коментарі та захищені файли"},
        {"004", "Бібліотека"},
        {"005", "Імпорт коментарів"},
        {"103", "Перегляд вкладеного файлу"},
        {"107", "Відновлення бази з архіву"},
        {"108", "Перевірка та відновлення таблиць бази"},
        {"109", "Вхід до програми"},
        {"110", "Вихід з програми"},
    };
    if (!QDir().mkpath(folder))
        return platform::Status::fail(QStringLiteral("Не вдалося створити теку ") + folder);
    auto t = xbase::Table::create(tableFile(folder, kCodes), tableSpec(kCodes));
    if (!t) return t.status();
    // The codes are plain ASCII, so fromLatin1 is enough, but the Cyrillic names need fromUtf8.
    // The first append that fails ends the call, and the rows already written stay in the table.
    for (const auto& [kod, name] : codes)
        if (auto r =
                (*t)->append({{QStringLiteral("kod"), Value::text(QString::fromLatin1(kod))},
                              {QStringLiteral("nameu"), Value::text(QString::fromUtf8(name))}});
            !r)
            return r.status();
    return platform::Status::ok();
}

// The result ends with a slash whether or not the folder exists, and create_table depends on that
// when it adds the lock file's name directly.
QString adminFolder(const QString& folder) {
    QString base = folder;
    if (!base.endsWith(u'/')) base += u'/';
    if (auto found = platform::resolveExisting(QStringLiteral("admin"), base)) return *found + u'/';
    return base + QStringLiteral("admin/");
}

QString tableFile(const QString& folder, const QString& name) {
    const QString file = name + QStringLiteral(".dbf");
    // A file that differs only in case, such as FBDPERSON.DBF, is found under its real name.
    // Without this, a case-sensitive file system would treat it as missing and create_table would
    // make a second, empty table beside it.
    if (auto found = platform::resolveExisting(file, folder)) return *found;
    QString f = folder;
    if (!f.endsWith(u'/')) f += u'/';
    return f + file;
}

namespace {

// Only groups and rights have standard rows; the other tables stay empty and return ok. It is
// called just after a table is created, so rows that were later edited or removed are not put
// back.
platform::Status fillStandardRows(xbase::Table& t, const QString& name) {
    if (name == kGroup) {
        for (const StandardGroup& g : standardGroups())
            if (auto r =
                    t.append({{QStringLiteral("Iff"), Value::number(g.iff)},
                              {QStringLiteral("name"), Value::text(QString::fromUtf8(g.name))},
                              {QStringLiteral("Right"), Value::text(QString::fromUtf8(g.right))}});
                !r)
                return r.status();
    } else if (name == kAccess) {
        for (const StandardRight& a : standardRights())
            if (auto r = t.append(
                    {{QStringLiteral("iff"), Value::number(a.iff)},
                     {QStringLiteral("name"), Value::text(QString::fromUtf8(a.name))},
                     {QStringLiteral("namePr"), Value::text(QString::fromUtf8(a.namePr))}});
                !r)
                return r.status();
    }
    return platform::Status::ok();
}

// Earlier installations kept passwords in clear in a field of 12 characters.
void widenPassword(const QString& path) {
    // The width is checked through a read-only handle first, so a table that is already wide never
    // needs the exclusive open.
    auto probe = xbase::Table::open(path, xbase::OpenMode::ReadOnly);
    if (!probe) return;
    const int i = (*probe)->fieldIndex(QStringLiteral("Password"));
    if (i < 0 || (*probe)->field(i).length >= kPasswordFieldWidth) return;
    // The probe has to be closed before the exclusive open, since this function's own handle would
    // otherwise stand in its way.
    probe->reset();
    auto t = xbase::Table::open(path, xbase::OpenMode::Exclusive);
    if (!t) return;  // someone has it open: the next call tries again
    platform::ignoreResult((*t)->widenField(QStringLiteral("Password"), kPasswordFieldWidth),
                           "the next call tries again");
}

}  // namespace

// A table that fails does not stop the others from being made. The result keeps the last failure,
// and a later success does not clear it, so ok means that no creation or filling failed.
platform::Status create_table(const QString& folder) {
    const QString dir = adminFolder(folder);
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
        return platform::Status::fail(QStringLiteral("Не вдалося створити теку ") + dir);
    // Two workstations completing one folder at once must not replace each other's new
    // tables (the second create would drop rows the first run already wrote).
    QLockFile guard(dir + QStringLiteral("admin.lck"));
    guard.setStaleLockTime(30000);
    // Waits up to 10 seconds for another workstation to finish. When the lock is not obtained the
    // work goes on without it, so an unwritable lock file does not prevent the tables from being
    // made; the flag then keeps unlock from being called.
    const bool guarded = guard.tryLock(10000);
    platform::Status result = platform::Status::ok();
    for (const QString& name : adminTableNames()) {
        const QString path = tableFile(dir, name);
        // This test runs after the wait for the lock, so a table that another workstation made in
        // the meantime is seen here and kept.
        if (QFileInfo::exists(path)) {
            if (name == kPerson) widenPassword(path);
            continue;
        }
        // A second workstation making the same table at the same moment: Table::create
        // switches the complete set in, so either one's empty table stands.
        auto made = xbase::Table::create(path, tableSpec(name));
        if (!made) {
            result = made.status();
            continue;
        }
        if (platform::Status s = fillStandardRows(**made, name); !s) result = s;
    }
    if (guarded) guard.unlock();
    return result;
}

// The pointer is null in a handle that was moved from, for instance after open returns its result,
// and only the final owner releases the locks.
LockedTable::~LockedTable() {
    if (t_) platform::ignoreResult(t_->unlockAll(), "the lock goes when the table closes");
}

xbase::Expected<LockedTable> LockedTable::open(const QString& path, bool packWhenExclusive) {
    // Any failure of the exclusive open leads to the shared path, not only a table in use. An
    // error such as a missing file is therefore reported by the shared open.
    if (auto ex = xbase::Table::open(path, xbase::OpenMode::Exclusive)) {
        // Looking for deleted rows first avoids packing a table that has nothing to drop. A pack
        // that fails does not fail the open.
        if (packWhenExclusive && hasDeletedRows(**ex))
            platform::ignoreResult((*ex)->pack(), "deleted rows stay until a later pack");
        return LockedTable(std::move(*ex));
    }
    auto sh = openShared(path);
    if (!sh) return sh.problem();
    if (platform::Status s = (*sh)->lockFile(kFileLockWaitMs); !s)
        return xbase::Expected<LockedTable>::fail(xbase::ErrorKind::Locked, s.message());
    // Rows another workstation appended before the lock was ours.
    platform::ignoreResult((*sh)->refresh(),
                           "rows appended elsewhere are read on the next refresh");
    return LockedTable(std::move(*sh));
}

namespace {

// Repeats `step` while another workstation holds what it needs, up to the opening wait.
template <class Step>
auto whileLocked(Step step) {
    // The step runs at least once, and only a Locked result is repeated; success or any other
    // error returns at once. The time is checked after each attempt, so the last Locked result is
    // what the caller gets after about 10 seconds.
    const qint64 until = platform::Clock::system().elapsedMs() + kOpenWaitMs;
    for (;;) {
        auto r = step();
        if (r || r.kind() != xbase::ErrorKind::Locked ||
            platform::Clock::system().elapsedMs() > until)
            return r;
        QThread::msleep(2);
    }
}

}  // namespace

xbase::Expected<std::unique_ptr<xbase::Table>> openShared(const QString& path) {
    return whileLocked([&] { return xbase::Table::open(path, xbase::OpenMode::Shared); });
}

// Blocks the calling thread while it retries, and the same values are offered again on each
// attempt.
xbase::Expected<uint32_t> appendWaiting(xbase::Table& table, const xbase::FieldValues& values) {
    return whileLocked([&] { return table.append(values); });
}

bool hasDeletedRows(const xbase::Table& t) {
    // The second argument makes the reader return deleted rows as well. The scan stops at the
    // first one, so only a table without deleted rows is read to its end.
    xbase::Reader rd(t, true);
    while (rd.next())
        if (rd.isDeleted()) return true;
    return false;
}

void appendErrorsLog(const QString& programFolder, const QString& line) {
    platform::ignoreResult(platform::appendErrorLogLine(programFolder, line),
                           "the error log itself cannot be written");
}

}  // namespace admin
