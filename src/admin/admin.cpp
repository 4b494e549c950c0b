#include "admin/admin.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include "admin/admintables.h"
#include "admin/passwordhash.h"
#include "admin/rightslist.h"
#include "catalogue/catalogue.h"
#include "catalogue/settings.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "platform/uniquename.h"

namespace admin {
namespace {

using xbase::Reader;
using xbase::Table;
using xbase::Value;

QString textOf(const Reader& rd, const QString& field) {
    auto v = rd.value(field);
    return v ? v->asText().trimmed() : QString();
}

QString textOf(const Table& t, uint32_t recno, const QString& field) {
    auto v = t.value(recno, field);
    return v ? v->asText().trimmed() : QString();
}

double numberOf(const Reader& rd, const QString& field) {
    auto v = rd.value(field);
    return v ? v->asNumber() : 0.0;
}

// The key by which replication matches the rows of a table.
QString rowKey(const QString& table, const Reader& rd) {
    if (table == kConnect)
        return textOf(rd, QStringLiteral("Iff_kor")) + u'\n' + textOf(rd, QStringLiteral("Iff_base"));
    if (table == kGroup || table == kAccess)
        return QString::number(numberOf(rd, QStringLiteral("iff")));
    if (table == kDepartment) return textOf(rd, QStringLiteral("no"));
    return textOf(rd, QStringLiteral("iff"));
}

// The values of the reader's row for the fields the target has, by name.
xbase::FieldValues rowValues(const Table& source, const Reader& rd, const Table& target) {
    xbase::FieldValues out;
    for (int i = 0; i < source.fieldCount(); ++i) {
        const QString& name = source.field(i).name;
        if (target.fieldIndex(name) < 0) continue;
        auto v = rd.value(i);
        if (v) out.emplace_back(name, *v);
    }
    return out;
}

// A users table whose password field is still the narrow one would cut hashes short.
bool passwordsFit(const Table& t) {
    const int i = t.fieldIndex(QStringLiteral("Password"));
    return i < 0 || t.field(i).length >= kPasswordFieldWidth;
}

// The tables whose empty or unreadable workstation copy means a lost file, never a wish to
// empty every database's copy.
bool emptyMeansLost(const QString& table) {
    return table == kPerson || table == kGroup || table == kAccess || table == kConnect;
}

QString withSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

QString stripMarkup(QString s) {
    s.remove(QStringLiteral("<B><I>"));
    s.remove(QStringLiteral("</I></B>"));
    return s;
}

const QStringList& replicatedTables() {
    static const QStringList t{kConnect, kPerson, kGroup, kAccess, kDepartment};
    return t;
}

constexpr int kMessageTimeoutMs = 15000;

}  // namespace

admin::admin(platform::RunContext& context, AdminHooks hooks, const platform::Clock* clock)
    : ctx_(context),
      hooks_(std::move(hooks)),
      clock_(clock),
      iterations_(kDefaultPasswordIterations) {
    setMachineName(QSysInfo::machineHostName());
}

void admin::setMachineName(const QString& name) {
    const QString n = name.trimmed();
    mashname = n.size() > 15 ? n.right(15) : n;
}

QDateTime admin::now() const {
    return (clock_ ? *clock_ : platform::Clock::current()).now();
}

QString admin::workstationFolder() const { return adminFolder(ctx_.drvessar); }

platform::Status admin::create() { return create_table(ctx_.drvessar); }

platform::Status admin::create_table(const QString& folder) {
    return ::admin::create_table(folder);
}

void admin::logon(platform::RunContext& context) {
    if (hooks_.logonDialog)
        hooks_.logonDialog(context);
    else
        context.dostup = 0;
}

// --- The catalogue -------------------------------------------------------------------

QString admin::databaseKey(const QString& dbpath) const {
    if (dbpath.trimmed().isEmpty()) return QString();
    const QString local = platform::resolvePath(dbpath.trimmed(), ctx_.dirstart);
    if (!QFileInfo(local).isFile()) return QString();
    return platform::ShortPath(local).left(kKeyWidth);
}

std::vector<CatalogueBase> admin::catalogueBases() const {
    std::vector<CatalogueBase> out;
    auto rows = catalogue::Catalogue::inProgramFolder(ctx_.dirstart).all();
    if (!rows) return out;
    for (const catalogue::CatalogueEntry& e : *rows) {
        CatalogueBase b{e.id, e.name, e.comment, e.dbpath, databaseKey(e.dbpath), QString()};
        if (!b.key.isEmpty()) b.folder = withSlash(QFileInfo(b.key).absolutePath());
        out.push_back(std::move(b));
    }
    return out;
}

const std::vector<CatalogueBase>& admin::cachedCatalogue() const {
    // The rights test runs before every command: the catalogue is read again only when its
    // file changed.
    if (cataloguePath_.isEmpty() || !QFileInfo::exists(cataloguePath_))
        cataloguePath_ = catalogue::Catalogue::inProgramFolder(ctx_.dirstart).path();
    const QFileInfo fi(cataloguePath_);
    const QDateTime stamp = fi.lastModified();
    if (catalogueSize_ < 0 || stamp != catalogueStamp_ || fi.size() != catalogueSize_) {
        catalogue_ = catalogueBases();
        catalogueStamp_ = stamp;
        catalogueSize_ = fi.exists() ? fi.size() : 0;
    }
    return catalogue_;
}

QString admin::baseText(const QString& key, QString* dbpath) const {
    for (const CatalogueBase& b : cachedCatalogue()) {
        if (b.key.isEmpty() || b.key != key) continue;
        if (dbpath) *dbpath = b.dbpath;
        const QString comment = stripMarkup(b.comment).trimmed();
        return (comment.isEmpty() ? b.name : comment).left(100);
    }
    if (dbpath) dbpath->clear();
    return QString();
}

QString admin::initialAdminPassword() const {
    // The installation's initial administrator password is a setting, shipped as "907".
    auto v = catalogue::readSetting(catalogue::settingsTablePath(ctx_.dirstart),
                                    QStringLiteral("AdminPassword"));
    if (v && *v) return (**v).trimmed();
    return QStringLiteral("907");
}

// --- Log-on check ----------------------------------------------------------------------

bool admin::checkpass(const QString& luser, const QString& lpass) {
    const QString dir = workstationFolder();
    // Rows marked deleted count here until a leaving run packs the table.
    auto person = LockedTable::open(tableFile(dir, kPerson), false);
    if (!person) return false;
    if ((*person)->recordCount() == 0) {
        const QString iff = platform::uniqueName(clock_ ? *clock_ : platform::Clock::current());
        const QString hash = hashPassword(initialAdminPassword(), iterations_);
        if (hash.isEmpty()) return false;
        auto added = (*person)->append({{QStringLiteral("iff"), Value::text(iff)},
                                        {QStringLiteral("PIB"), Value::text(QStringLiteral("Адміністратор"))},
                                        {QStringLiteral("Login"), Value::text(QStringLiteral("admin"))},
                                        {QStringLiteral("Password"), Value::text(hash)}});
        if (added) {
            if (auto connect = LockedTable::open(tableFile(dir, kConnect), false)) {
                for (const CatalogueBase& b : catalogueBases())
                    platform::ignoreResult((*connect)->append(
                        {{QStringLiteral("iff"), Value::text(platform::uniqueName())},
                         {QStringLiteral("DataModify"), Value::dateTime(now())},
                         {QStringLiteral("Iff_kor"), Value::text(iff)},
                         {QStringLiteral("Iff_base"), Value::text(b.key)},
                         {QStringLiteral("Iff_group"), Value::text(QStringLiteral(",1"))}}), "the database is listed again on the next log-on");
            }
        }
    }
    const QString login = luser.trimmed();
    Reader rd(**person);
    while (rd.next()) {
        if (textOf(rd, QStringLiteral("Login")) != login) continue;
        auto stored = rd.value(QStringLiteral("Password"));
        const QString value = stored ? stored->asText() : QString();
        if (!passwordMatches(value, lpass)) continue;
        ctx_.iduser = textOf(rd, QStringLiteral("iff"));
        // A password an earlier installation kept in clear is stored hashed from now on.
        if (isLegacyClearPassword(value) && passwordsFit(**person)) {
            const QString hash = hashPassword(lpass, iterations_);
            if (!hash.isEmpty())
                platform::ignoreResult((*person)->replace(rd.recno(), QStringLiteral("Password"), Value::text(hash)), "the clear password stays until the next log-on");
        }
        return true;
    }
    return false;
}

// --- Rights test ---------------------------------------------------------------------

void admin::create_rigth() {
    rights_.clear();
    anyBase_.clear();
    onBase_.clear();
    const QString dir = workstationFolder();
    struct Group {
        int iff;
        QString right;
    };
    std::vector<Group> groups;
    std::vector<std::pair<int, QString>> access;
    if (auto t = openShared(tableFile(dir, kGroup))) {
        Reader rd(**t);
        while (rd.next())
            groups.push_back({int(numberOf(rd, QStringLiteral("Iff"))), textOf(rd, QStringLiteral("Right"))});
    }
    if (auto t = openShared(tableFile(dir, kAccess))) {
        Reader rd(**t);
        while (rd.next())
            access.emplace_back(int(numberOf(rd, QStringLiteral("iff"))), textOf(rd, QStringLiteral("namePr")));
    }
    auto connect = openShared(tableFile(dir, kConnect));
    if (!connect) return;
    const QString user = ctx_.iduser.trimmed();
    QSet<QString> entered;
    Reader rd(**connect);
    while (rd.next()) {
        if (textOf(rd, QStringLiteral("Iff_kor")) != user) continue;
        const QString base = textOf(rd, QStringLiteral("Iff_base"));
        const QString groupList = textOf(rd, QStringLiteral("Iff_group"));
        const QString own = textOf(rd, QStringLiteral("Iff_right"));
        std::vector<const Group*> mine;
        for (const Group& g : groups)
            if (IsInCondition(QString::number(g.iff), groupList)) mine.push_back(&g);
        for (const auto& [iff, namePr] : access) {
            const QString number = QString::number(iff);
            bool held = IsInCondition(number, own);
            for (size_t i = 0; !held && i < mine.size(); ++i)
                held = IsInCondition(number, mine[i]->right);
            if (!held) continue;
            const QString once = base + u'\n' + number;
            if (entered.contains(once)) continue;
            entered.insert(once);
            rights_.push_back({base, iff, namePr});
            const QString lower = namePr.toLower();
            anyBase_.insert(lower);
            onBase_.insert(lower + u'\n' + base);
        }
    }
}

bool admin::holdsRight(const QString& key, const QString& dbKey) const {
    const QString lower = key.trimmed().toLower();
    if (dbKey.isEmpty()) return anyBase_.contains(lower);
    return onBase_.contains(lower + u'\n' + dbKey.trimmed());
}

bool admin::verefy_user(const QString& cprog, const QString& ciddata) {
    if (!ctx_.gmultiuser) return true;
    const int dot = int(cprog.lastIndexOf(u'.'));
    const QString key = dot >= 0 ? cprog.mid(dot + 1) : cprog;
    QString db;
    if (!ciddata.isEmpty()) {
        db = ciddata.trimmed();
        for (const CatalogueBase& b : cachedCatalogue())
            if (b.id == ciddata.trimmed()) {
                db = b.key;
                break;
            }
    }
    if (ctx_.username == QLatin1String("admin") || holdsRight(key, db)) {
        reestr_data(key, db);
        return true;
    }
    // A print refused to a user who may view the texts ends without a word: the viewer
    // shows them restricted instead.
    if (key.compare(QLatin1String("PrintDoc"), Qt::CaseInsensitive) == 0 &&
        holdsRight(QStringLiteral("PreviewDoc"), db))
        return false;
    if (ctx_.messages)
        ctx_.messages->ask(QStringLiteral("У Вас відсутні права для виконнання даної операції..."),
                           platform::mb::Ok + platform::mb::IconInformation,
                           QStringLiteral("Повідомлення..."), kMessageTimeoutMs);
    return false;
}

// --- Replication -------------------------------------------------------------------

void admin::accessFailure(const QString& path, const QString& textStart) {
    if (ctx_.messages)
        ctx_.messages->ask(textStart + QDir::toNativeSeparators(path),
                           platform::mb::Ok + platform::mb::IconError,
                           QStringLiteral("Попереждження!!!"), kMessageTimeoutMs);
    ctx_.gmultiuser = false;
    ctx_.dostup = 0;
    if (hooks_.endLoop) hooks_.endLoop();
}

bool admin::mergeRows(const QString& table, const Table& from, Table& into, const QString& intoPath,
                      bool keepWhenSourceEmpty) {
    QHash<QString, uint32_t> have;  // the first row of each key
    {
        Reader rd(into);
        while (rd.next()) {
            const QString k = rowKey(table, rd);
            if (!have.contains(k)) have.insert(k, rd.recno());
        }
    }
    QSet<QString> seen;
    Reader rd(from);
    while (rd.next()) {
        const QString k = rowKey(table, rd);
        seen.insert(k);
        const xbase::FieldValues values = rowValues(from, rd, into);
        if (auto it = have.find(k); it != have.end()) {
            if (!into.replace(*it, values)) {
                accessFailure(intoPath, QStringLiteral("Немає доступу до "));
                return false;
            }
            continue;
        }
        auto added = into.append(values);
        if (!added) {
            accessFailure(intoPath, QStringLiteral("Немає доступу до "));
            return false;
        }
        have.insert(k, *added);
    }
    if (seen.isEmpty() && keepWhenSourceEmpty) return true;
    for (auto it = have.begin(); it != have.end(); ++it)
        if (!seen.contains(it.key()) && !into.deleteRecord(*it)) {
            accessFailure(intoPath, QStringLiteral("Немає доступу до "));
            return false;
        }
    return true;
}

bool admin::pullTable(const QString& table, const QString& fromFolder) {
    const QString wsPath = tableFile(workstationFolder(), table);
    auto src = openShared(tableFile(adminFolder(fromFolder), table));
    if (!src) return true;
    auto ws = LockedTable::open(wsPath);
    if (!ws) {
        accessFailure(wsPath, QStringLiteral("Немає доступу до "));
        return false;
    }
    if (table == kPerson && !passwordsFit(**ws)) return true;
    // An empty database copy takes nothing away.
    return mergeRows(table, **src, **ws, wsPath, true);
}

void admin::pushTable(const QString& table, const QString& toFolder, bool packCopy) {
    const QString dstPath = tableFile(adminFolder(toFolder), table);
    auto ws = openShared(tableFile(workstationFolder(), table));
    if (!ws) return;  // an unreadable workstation copy is never pushed
    bool empty = true;
    {
        Reader rd(**ws);
        empty = !rd.next();
    }
    if (empty && emptyMeansLost(table)) return;
    auto dst = LockedTable::open(dstPath, packCopy);
    if (!dst) return;
    if (table == kPerson && !passwordsFit(**dst)) return;
    (void)mergeRows(table, **ws, **dst, dstPath, false);
}

void admin::pushUnpacked() {
    std::vector<CatalogueBase> bases = catalogueBases();
    std::stable_sort(bases.begin(), bases.end(),
                     [](const CatalogueBase& a, const CatalogueBase& b) { return a.id < b.id; });
    for (const CatalogueBase& b : bases) {
        if (b.folder.isEmpty() || !QFileInfo(adminFolder(b.folder)).isDir()) continue;
        for (const QString& table : replicatedTables()) {
            pushTable(table, b.folder, false);
            if (!ctx_.gmultiuser) return;  // an access failure ended multi-user mode
        }
    }
}

void admin::verify_data(int nCase) {
    if (nCase != 1 && nCase != 2) nCase = 3;
    const QStringList tables = nCase == 1 ? QStringList{kMonitor} : replicatedTables();
    const QString deciding = tables.first();
    const std::vector<CatalogueBase> bases = catalogueBases();
    if (nCase == 1 || nCase == 3) {
        QDateTime best;
        QString source;
        for (const CatalogueBase& b : bases) {
            if (b.folder.isEmpty()) continue;
            platform::ignoreResult(::admin::create_table(b.folder), "the newest copy is chosen among the tables there are");
            const QString path = tableFile(adminFolder(b.folder), deciding);
            const QFileInfo fi(path);
            if (!fi.exists()) continue;
            const QDateTime stamp = fi.lastModified();
            bool hasRows = false;
            if (auto t = LockedTable::open(path)) {
                Reader rd(**t);
                hasRows = rd.next();
            }
            if (!hasRows) continue;
            // Of equal stamps the database later in the catalogue wins.
            if (source.isEmpty() || stamp >= best) {
                best = stamp;
                source = b.folder;
            }
        }
        const QDateTime own = QFileInfo(tableFile(workstationFolder(), deciding)).lastModified();
        for (const QString& table : tables) {
            if (nCase == 3 || (!source.isEmpty() && best > own)) {
                if (!source.isEmpty()) {
                    pullTable(table, source);
                    continue;
                }
            }
            platform::ignoreResult(LockedTable::open(tableFile(workstationFolder(), table)), "opened only to pack it");  // packs it
        }
    }
    if (nCase == 1 || nCase == 2) {
        for (const CatalogueBase& b : bases) {
            if (b.folder.isEmpty() || !QFileInfo(adminFolder(b.folder)).isDir()) continue;
            for (const QString& table : tables) pushTable(table, b.folder);
        }
    }
    create_rigth();
}

void admin::zastavka() {
    if (hooks_.splash)
        hooks_.splash([this] { verify_data(3); });
    else
        verify_data(3);
}

void admin::verify_in(const QString& pbasepath) {
    for (const QString& table : replicatedTables()) pullTable(table, withSlash(pbasepath));
    create_rigth();
}

void admin::verify_out(const QString& pbasepath) {
    for (const QString& table : replicatedTables()) pushTable(table, withSlash(pbasepath));
    create_rigth();
}

// --- Registry of connected users ---------------------------------------------------

void admin::reestr_user() {
    const QString path = tableFile(workstationFolder(), kMonitor);
    {
        auto t = LockedTable::open(path);
        if (!t) {
            accessFailure(path, QStringLiteral("Немає доступу до журналу! "));
            return;
        }
        const QDateTime at = now();
        Reader first(**t);
        if (first.next()) {
            auto changed = first.value(QStringLiteral("datmodify"));
            const QDateTime when = changed ? changed->asDateTime() : QDateTime();
            if (when.isValid() && when.secsTo(at) > 600) {
                Reader rd(**t);
                while (rd.next())
                    if (textOf(rd, QStringLiteral("login")) == ctx_.username.trimmed() &&
                        textOf(rd, QStringLiteral("Nmash")) == mashname)
                        platform::ignoreResult((*t)->deleteRecord(rd.recno()), "a stale activity row stays");
            }
        }
        if (iff_run.isEmpty())
            iff_run = platform::uniqueName(clock_ ? *clock_ : platform::Clock::current());
        uint32_t own = 0;
        Reader rd(**t);
        while (rd.next())
            if (textOf(rd, QStringLiteral("iff")) == iff_run &&
                textOf(rd, QStringLiteral("login")) == ctx_.username.trimmed() &&
                textOf(rd, QStringLiteral("Nmash")) == mashname) {
                own = rd.recno();
                break;
            }
        if (own == 0) {
            auto added = (*t)->appendBlank();
            if (!added) {
                accessFailure(path, QStringLiteral("Немає доступу до журналу! "));
                return;
            }
            own = *added;
        }
        platform::ignoreResult((*t)->replace(own, {{QStringLiteral("iff"), Value::text(iff_run)},
                                  {QStringLiteral("login"), Value::text(ctx_.username.trimmed())},
                                  {QStringLiteral("Nmash"), Value::text(mashname)},
                                  {QStringLiteral("datep"), Value::dateTime(at)},
                                  {QStringLiteral("datmodify"), Value::dateTime(at)}}), "the activity row keeps its last values");
    }
    monitor(1);
}

void admin::reestr_data(const QString&, const QString& res) {
    QString dbText;
    data_path.clear();
    if (!res.trimmed().isEmpty()) dbText = baseText(res.trimmed(), &data_path);
    const QString path = tableFile(workstationFolder(), kMonitor);
    if (auto t = openShared(path)) {
        Reader rd(**t);
        while (rd.next()) {
            if (textOf(rd, QStringLiteral("iff")) != iff_run || iff_run.isEmpty()) continue;
            platform::ignoreResult((*t)->replace(rd.recno(),
                                {{QStringLiteral("login"), Value::text(ctx_.username.trimmed())},
                                 {QStringLiteral("Nmash"), Value::text(mashname)},
                                 {QStringLiteral("n_base"), Value::text(dbText)},
                                 {QStringLiteral("datmodify"), Value::dateTime(now())}}), "the activity row keeps its last values");
            break;
        }
    }
    monitor(2);
}

void admin::monitor(int nwork) {
    if (!ctx_.gmultiuser) return;
    if (nwork != 1 && nwork != 3) nwork = 2;
    const QString activity = hooks_.activityText ? hooks_.activityText().trimmed() : QString();
    const QString localPath = tableFile(workstationFolder(), kMonitor);
    {
        // Leaving packs the local registry; the other updates leave deleted rows in place.
        auto local = LockedTable::open(localPath, nwork == 3);
        if (!local) return;
        const QDateTime at = now();
        xbase::FieldValues own;
        {
            Reader rd(**local);
            while (rd.next()) {
                if (iff_run.isEmpty() || textOf(rd, QStringLiteral("iff")) != iff_run) continue;
                platform::ignoreResult((*local)->replace(rd.recno(), {{QStringLiteral("datmodify"), Value::dateTime(at)},
                                                     {QStringLiteral("n_work"), Value::text(activity)}}), "the activity row keeps its last values");
                if (auto vals = (*local)->values(rd.recno()))
                    for (int i = 0; i < (*local)->fieldCount(); ++i)
                        own.emplace_back((*local)->field(i).name, (*vals)[size_t(i)]);
                break;
            }
        }
        for (const CatalogueBase& b : cachedCatalogue()) {
            if (b.folder.isEmpty()) continue;
            // Made complete once per run: the registry is updated at every granted test.
            if (!complete_.contains(b.folder) && ::admin::create_table(b.folder))
                complete_.insert(b.folder);
            const QString copyPath = tableFile(adminFolder(b.folder), kMonitor);
            if (!QFileInfo::exists(copyPath)) continue;
            auto copy = LockedTable::open(copyPath, false);
            if (!copy) continue;
            bool found = false;
            {
                Reader rd(**copy);
                while (rd.next()) {
                    if (iff_run.isEmpty() || textOf(rd, QStringLiteral("iff")) != iff_run) continue;
                    found = true;
                    if (nwork == 3)
                        platform::ignoreResult((*copy)->deleteRecord(rd.recno()), "the activity row goes on the next replication");
                    else
                        platform::ignoreResult((*copy)->replace(rd.recno(), QStringLiteral("datmodify"), Value::dateTime(at)), "the activity row keeps its last values");
                    break;
                }
            }
            if (nwork == 3) {
                Reader rd(**copy);
                while (rd.next()) {
                    auto changed = rd.value(QStringLiteral("datmodify"));
                    auto entered = rd.value(QStringLiteral("datep"));
                    const QDateTime when = changed ? changed->asDateTime() : QDateTime();
                    const bool noEntry = !entered || !entered->asDateTime().isValid();
                    if (noEntry || !when.isValid() || when.secsTo(at) > 180)
                        platform::ignoreResult((*copy)->deleteRecord(rd.recno()), "the activity row goes on the next replication");
                }
            } else if (!found && !own.empty()) {
                if (!(*copy)->append(own)) {
                    accessFailure(copyPath, QStringLiteral("Немає доступу до журналу! "));
                    continue;
                }
            }
            // The local registry follows the database copy.
            QHash<QString, uint32_t> localRows;
            {
                Reader rd(**local);
                while (rd.next()) localRows.insert(textOf(rd, QStringLiteral("iff")), rd.recno());
            }
            QSet<QString> inCopy;
            Reader rd(**copy);
            while (rd.next()) {
                const QString id = textOf(rd, QStringLiteral("iff"));
                inCopy.insert(id);
                if (id == iff_run || localRows.contains(id)) continue;
                auto added = (*local)->append(rowValues(**copy, rd, **local));
                if (!added) {
                    accessFailure(localPath, QStringLiteral("Немає доступу до журналу! "));
                    break;
                }
                localRows.insert(id, *added);
            }
            for (auto it = localRows.begin(); it != localRows.end(); ++it)
                if (!inCopy.contains(it.key())) platform::ignoreResult((*local)->deleteRecord(*it), "the activity row goes on the next replication");
        }
    }
    if (nwork == 1) createlog(1);
    if (nwork == 3) {
        createlog(4);
        createlog(3);
    }
}

void admin::unreestr_user() {
    const QString path = tableFile(workstationFolder(), kMonitor);
    if (auto t = LockedTable::open(path, false)) {
        Reader rd(**t);
        while (rd.next())
            if (textOf(rd, QStringLiteral("iff")) == iff_run &&
                textOf(rd, QStringLiteral("login")) == ctx_.username.trimmed())
                platform::ignoreResult((*t)->deleteRecord(rd.recno()), "a stale activity row stays");
        if ((*t)->mode() == xbase::OpenMode::Exclusive) platform::ignoreResult((*t)->pack(), "deleted rows stay until a later pack");
    }
    // Users deleted in the administration window go for good.
    if (auto t = Table::open(tableFile(workstationFolder(), kPerson), xbase::OpenMode::Exclusive))
        if (hasDeletedRows(**t)) platform::ignoreResult((*t)->pack(), "deleted rows stay until a later pack");
    monitor(3);
}

// --- Activity log ------------------------------------------------------------------

QString admin::logFolder() const {
    auto value = catalogue::readSetting(catalogue::settingsTablePath(ctx_.dirstart),
                                        QStringLiteral("ZhurnallPath"));
    const QString folder =
        catalogue::zhurnallFolder(value ? *value : std::optional<QString>(), ctx_.drdata);
    if (folder.trimmed().isEmpty()) return withSlash(ctx_.dirstart);
    return withSlash(platform::resolvePath(folder.trimmed(), ctx_.dirstart));
}

void admin::logFailure(const QString& what) {
    // A log that cannot be written never stops the command it records; the failure is told
    // once, in Errors.log.
    appendErrorsLog(ctx_.dirstart, QStringLiteral("createlog\t") + what);
}

void admin::purgeLog(const QString& path) {
    // Rows leave the log when their day, three calendar months on, has begun. That moment
    // only moves at midnight, so one purge per day and run finds everything there is to
    // find; the other writes of the day spare the scan of the whole log.
    const QDateTime at = now();
    if (purged_.value(path) == at.date()) return;
    auto t = Table::open(path, xbase::OpenMode::Exclusive);
    if (!t) return;  // another workstation has the log open: no purge this time
    const int field = (*t)->fieldIndex(QStringLiteral("time_in"));
    if (field < 0 || (*t)->field(field).type != xbase::FieldType::DateTime) return;
    const int offset = (*t)->field(field).offset;
    // The day of a date-time field is its first four bytes, a Julian day number (0: empty);
    // the answer for a day is worked out once.
    QHash<qint32, bool> goes;
    auto purged = [&](qint32 jd) {
        auto it = goes.find(jd);
        if (it != goes.end()) return *it;
        const QDate day = jd > 0 ? QDate::fromJulianDay(jd) : QDate();
        const bool old = !day.isValid() || QDateTime(day.addMonths(3), QTime(0, 0)) < at;
        goes.insert(jd, old);
        return old;
    };
    bool deleted = false;
    Reader rd(**t, true);
    while (rd.next()) {
        if (rd.isDeleted()) {
            deleted = true;
            continue;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(rd.raw() + offset);
        const qint32 jd = qint32(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 |
                                 quint32(b[3]) << 24);
        if (purged(jd)) {
            platform::ignoreResult((*t)->deleteRecord(rd.recno()), "an old log row stays until the next purge");
            deleted = true;
        }
    }
    if (deleted && !(*t)->pack()) return;
    purged_.insert(path, at.date());
}

void admin::createlog(int nwork, const QString& kodd, const QString& cOperation) {
    QString code = nwork == 1 ? QStringLiteral("001")
                              : (kodd.trimmed().isEmpty() ? QStringLiteral("000") : kodd.trimmed());
    QString folder = logFolder();
    QString path = tableFile(folder, kLog);
    if (!QFileInfo::exists(path)) {
        const bool made = QDir().mkpath(folder) && Table::create(path, tableSpec(kLog));
        if (!made) {
            if (ctx_.messages)
                ctx_.messages->ask(QStringLiteral("Неможливо створити файл журнала за вказаним "
                                                  "шляхом.\nПеревірте налаштування шляху!"),
                                   platform::mb::Ok + platform::mb::IconError,
                                   QStringLiteral("Попереждження!!!"), kMessageTimeoutMs);
            folder = withSlash(ctx_.drdata);
            path = tableFile(folder, kLog);
            if (!QFileInfo::exists(path) && !Table::create(path, tableSpec(kLog))) {
                logFailure(QString::number(nwork) + QStringLiteral("\tНеможливо створити ") + path);
                if (nwork == 4) iff_data.clear();
                if (nwork == 6) iff_modul.clear();
                if (nwork == 8) id_work.clear();
                return;
            }
        }
    }
    purgeLog(path);

    QString operation;
    if (nwork != 4) {
        QString firstName, codeName;
        auto nameOf = [&](const QString& kod) {
            QString name;
            if (auto t = openShared(tableFile(workstationFolder(), kCodes))) {
                Reader rd(**t);
                bool first = true;
                while (rd.next()) {
                    if (first) firstName = textOf(rd, QStringLiteral("nameu"));
                    first = false;
                    if (textOf(rd, QStringLiteral("kod")) == kod) {
                        name = textOf(rd, QStringLiteral("nameu"));
                        break;
                    }
                }
            }
            return name;
        };
        if (nwork == 3) {
            code = QStringLiteral("000");
            nameOf(QString());  // only the first row's name is wanted
        } else {
            codeName = nameOf(code);
        }
        if (code.toInt() > 100) {
            operation = codeName + QStringLiteral(" - ") + cOperation.trimmed();
        } else {
            namemodul = nwork == 3 ? firstName : codeName;
            if (nwork == 1) operation = nameOf(QStringLiteral("109"));
            if (nwork == 3) operation = nameOf(QStringLiteral("110"));
        }
    }

    auto log = openShared(path);
    if (!log) {
        logFailure(QString::number(nwork) + u'\t' + log.message());
        return;
    }
    const QDateTime at = now();
    auto add = [&](const QString& id, bool withBase, bool withOperation, bool closed) {
        xbase::FieldValues v{{QStringLiteral("iff"), Value::text(id)},
                             {QStringLiteral("nmash"), Value::text(mashname)},
                             {QStringLiteral("login"), Value::text(ctx_.username.trimmed())},
                             {QStringLiteral("Localip"), Value::text(ctx_.localip)},
                             {QStringLiteral("prym"), Value::text(namemodul)},
                             {QStringLiteral("time_in"), Value::dateTime(at)}};
        if (withBase) v.emplace_back(QStringLiteral("datapath"), Value::text(data_path));
        if (withOperation) v.emplace_back(QStringLiteral("operation"), Value::text(operation));
        if (closed) v.emplace_back(QStringLiteral("time_out"), Value::dateTime(at));
        auto added = appendWaiting(**log, v);
        if (!added) {
            logFailure(QString::number(nwork) + u'\t' + added.message());
            return;
        }
        if (!closed) logRows_.insert(id, *added);
    };
    // The row that carries an id: where this run wrote it when it is still there, else the
    // first in stored order.
    auto complete = [&](const QString& id, bool withOperation) {
        if (id.isEmpty()) return;
        uint32_t recno = 0;
        const uint32_t hint = logRows_.take(id);
        if (hint > 0 && hint <= (*log)->recordCount() && textOf(**log, hint, QStringLiteral("iff")) == id)
            recno = hint;
        if (recno == 0) {
            Reader rd(**log);
            while (rd.next())
                if (textOf(rd, QStringLiteral("iff")) == id) {
                    recno = rd.recno();
                    break;
                }
        }
        if (recno == 0) return;
        xbase::FieldValues v{{QStringLiteral("time_out"), Value::dateTime(at)}};
        if (withOperation) v.emplace_back(QStringLiteral("operation"), Value::text(operation));
        if (platform::Status s = (*log)->replace(recno, v); !s)
            logFailure(QString::number(nwork) + u'\t' + s.message());
    };
    const platform::Clock& clock = clock_ ? *clock_ : platform::Clock::current();
    switch (nwork) {
        case 1:
            add(iff_run, false, true, false);
            break;
        case 2:
            iff_data = platform::uniqueName(clock);
            add(iff_data, true, false, false);
            break;
        case 3: {
            // The log-on row keeps its place in the hints: it is completed here.
            complete(iff_run, false);
            add(iff_run, false, true, true);
            break;
        }
        case 4:
            complete(iff_data, false);
            iff_data.clear();
            break;
        case 5:
            iff_modul = platform::uniqueName(clock);
            add(iff_modul, true, false, false);
            break;
        case 6:
            complete(iff_modul, false);
            iff_modul.clear();
            break;
        case 7:
            id_work = platform::uniqueName(clock);
            add(id_work, true, true, false);
            break;
        case 8:
            complete(id_work, true);
            id_work.clear();
            break;
        default:
            break;
    }
}

}  // namespace admin
