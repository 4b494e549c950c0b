// The registry of connected users.
#include "admin/admin.h"

#include <QFileInfo>

#include "admin/adminrows.h"
#include "admin/admintables.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/runcontext.h"
#include "platform/uniquename.h"

namespace admin {

using namespace rows;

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
                        platform::ignoreResult((*t)->deleteRecord(rd.recno()),
                                               "a stale activity row stays");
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
        platform::ignoreResult(
            (*t)->replace(own, {{QStringLiteral("iff"), Value::text(iff_run)},
                                {QStringLiteral("login"), Value::text(ctx_.username.trimmed())},
                                {QStringLiteral("Nmash"), Value::text(mashname)},
                                {QStringLiteral("datep"), Value::dateTime(at)},
                                {QStringLiteral("datmodify"), Value::dateTime(at)}}),
            "the activity row keeps its last values");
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
            platform::ignoreResult(
                (*t)->replace(rd.recno(),
                              {{QStringLiteral("login"), Value::text(ctx_.username.trimmed())},
                               {QStringLiteral("Nmash"), Value::text(mashname)},
                               {QStringLiteral("n_base"), Value::text(dbText)},
                               {QStringLiteral("datmodify"), Value::dateTime(now())}}),
                "the activity row keeps its last values");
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
                platform::ignoreResult(
                    (*local)->replace(rd.recno(),
                                      {{QStringLiteral("datmodify"), Value::dateTime(at)},
                                       {QStringLiteral("n_work"), Value::text(activity)}}),
                    "the activity row keeps its last values");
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
                        platform::ignoreResult((*copy)->deleteRecord(rd.recno()),
                                               "the activity row goes on the next replication");
                    else
                        platform::ignoreResult(
                            (*copy)->replace(rd.recno(), QStringLiteral("datmodify"),
                                             Value::dateTime(at)),
                            "the activity row keeps its last values");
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
                        platform::ignoreResult((*copy)->deleteRecord(rd.recno()),
                                               "the activity row goes on the next replication");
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
                if (!inCopy.contains(it.key()))
                    platform::ignoreResult((*local)->deleteRecord(*it),
                                           "the activity row goes on the next replication");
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
                platform::ignoreResult((*t)->deleteRecord(rd.recno()),
                                       "a stale activity row stays");
        if ((*t)->mode() == xbase::OpenMode::Exclusive)
            platform::ignoreResult((*t)->pack(), "deleted rows stay until a later pack");
    }
    // Users deleted in the administration window go for good.
    if (auto t = Table::open(tableFile(workstationFolder(), kPerson), xbase::OpenMode::Exclusive))
        if (hasDeletedRows(**t))
            platform::ignoreResult((*t)->pack(), "deleted rows stay until a later pack");
    monitor(3);
}

}  // namespace admin
