// Replication of the administration tables between the workstation and the databases.
#include "admin/admin.h"

#include <QDir>
#include <QFileInfo>

#include "admin/adminrows.h"
#include "admin/admintables.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/uniquename.h"

namespace admin {

using namespace rows;

namespace {

// The key by which replication matches the rows of a table.
QString rowKey(const QString& table, const Reader& rd) {
    if (table == kConnect)
        return textOf(rd, QStringLiteral("Iff_kor")) + u'\n' +
               textOf(rd, QStringLiteral("Iff_base"));
    if (table == kGroup || table == kAccess)
        return QString::number(numberOf(rd, QStringLiteral("iff")));
    if (table == kDepartment) return textOf(rd, QStringLiteral("no"));
    return textOf(rd, QStringLiteral("iff"));
}

// The tables whose empty or unreadable workstation copy means a lost file, never a wish to
// empty every database's copy.
bool emptyMeansLost(const QString& table) {
    return table == kPerson || table == kGroup || table == kAccess || table == kConnect;
}

const QStringList& replicatedTables() {
    static const QStringList t{kConnect, kPerson, kGroup, kAccess, kDepartment};
    return t;
}

}  // namespace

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
            platform::ignoreResult(::admin::create_table(b.folder),
                                   "the newest copy is chosen among the tables there are");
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
            platform::ignoreResult(LockedTable::open(tableFile(workstationFolder(), table)),
                                   "opened only to pack it");  // packs it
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

}  // namespace admin
