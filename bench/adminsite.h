/*
 * Builds, in a temporary folder, the on-disk state that the benchmarks run against. Installation
 * writes the catalogue first, creates the tables through the admin object, appends groups, users
 * and connections directly to the table files, and then sets the current user and rebuilds the
 * rights table. BigLog holds a one-user Installation and grows its log file with raw bytes copied
 * from one stored record. The folder goes with the object, so its paths are good only while the
 * object lives.
 */
#pragma once
// The administration tables of a large installation for the benchmarks: users, groups and
// databases with a connection of every user to every database, and an activity log of a
// million rows written in bulk.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "admin/admin.h"
#include "admin/admintables.h"
#include "catalogue/catalogue.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/table.h"

namespace bench {

using xbase::Value;

// The object gets the address of clock, and ctx points to messages, so both are declared before
// it: members are destroyed in reverse order, and the object goes first.
struct Installation {
    QTemporaryDir dir;
    QString root;
    platform::RunContext ctx;
    platform::ScriptedMessages messages;
    platform::ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    std::unique_ptr<admin::admin> object;
    QString lastBaseId;

    Installation(int users, int groups, int bases) {
        root = dir.path() + u'/';
        QDir(root).mkpath(QStringLiteral("data"));
        catalogue::Catalogue cat(root + QStringLiteral("bases.dbf"));
        (void)catalogue::Catalogue::create(cat.path());
        for (int i = 0; i < bases; ++i) {
            const QString folder = root + QStringLiteral("db%1/").arg(i);
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("dbsettings.dbf"));
            (void)f.open(QIODevice::WriteOnly);
            catalogue::CatalogueEntry e;
            // The number is padded with zeros to eight digits: i = 7 gives _B00000007, in folder
            // db7/.
            e.id = QStringLiteral("_B%1").arg(i, 8, 10, QChar('0'));
            e.parent = QStringLiteral("user");
            e.name = QStringLiteral("База %1").arg(i);
            e.dbpath = folder + QStringLiteral("dbsettings.dbf");
            (void)cat.insert(e);
            // Ends as the id of the last database, _B00000199 for 200 of them, and stays empty
            // when bases is 0.
            lastBaseId = e.id;
        }
        ctx = *platform::RunContext::forProgramFolder(root);
        ctx.messages = &messages;
        ctx.gmultiuser = true;
        object = std::make_unique<admin::admin>(ctx, admin::AdminHooks{}, &clock);
        (void)object->create();
        const QString ws = admin::adminFolder(ctx.drvessar);
        {
            auto t = xbase::Table::open(ws + QStringLiteral("fbdtgroup.dbf"),
                                        xbase::OpenMode::Exclusive);
            // Rows are appended from group 8 up, so 99 groups add 92 rows and 7 groups add none.
            // Group 8 gets the rights ",9,13": 8 % 22 + 1 and 8 % 7 + 12.
            for (int g = 8; g <= groups; ++g)
                (void)(*t)->append(
                    {{QStringLiteral("Iff"), Value::number(g)},
                     {QStringLiteral("name"), Value::text(QStringLiteral("Група %1").arg(g))},
                     {QStringLiteral("Right"),
                      Value::text(QStringLiteral(",%1,%2").arg(g % 22 + 1).arg(g % 7 + 12))}});
        }
        const auto keys = object->catalogueBases();
        {
            auto p = xbase::Table::open(ws + QStringLiteral("fbdperson.dbf"),
                                        xbase::OpenMode::Exclusive);
            auto c = xbase::Table::open(ws + QStringLiteral("fbdconnect.dbf"),
                                        xbase::OpenMode::Exclusive);
            for (int u = 0; u < users; ++u) {
                const QString iff = QStringLiteral("_U%1").arg(u, 8, 10, QChar('0'));
                (void)(*p)->append(
                    {{QStringLiteral("iff"), Value::text(iff)},
                     {QStringLiteral("Login"), Value::text(QStringLiteral("user%1").arg(u))}});
                int n = 0;
                // An entry with an empty key gets no connection and uses no number. Each user has
                // a block of 1000 connection ids, so user 3's fifth is _C00003004; more than 1000
                // bases would make the blocks overlap. The user's own group wraps round: with 99
                // groups, user 100 gets ",6,2".
                for (const auto& b : keys) {
                    if (b.key.isEmpty()) continue;
                    (void)(*c)->append(
                        {{QStringLiteral("iff"), Value::text(QStringLiteral("_C%1").arg(
                                                     u * 1000 + n++, 8, 10, QChar('0')))},
                         {QStringLiteral("Iff_kor"), Value::text(iff)},
                         {QStringLiteral("Iff_base"), Value::text(b.key)},
                         {QStringLiteral("Iff_group"),
                          Value::text(QStringLiteral(",6,%1").arg(u % groups + 1))}});
                }
            }
        }
        // The middle user is current: 250 of 500, or 0 when there is only one.
        ctx.iduser = QStringLiteral("_U%1").arg(users / 2, 8, 10, QChar('0'));
        ctx.username = QStringLiteral("user%1").arg(users / 2);
        object->create_rigth();
    }
};

struct BigLog {
    Installation inst{1, 7, 0};
    QString path;
    // varied: every row a second older than the one before (the viewer sorts them); else
    // copies of one row.
    explicit BigLog(bool varied = false) {
        path = inst.object->logFolder() + QStringLiteral("logdostup.dbf");
        auto t = xbase::Table::create(path, admin::tableSpec(admin::kLog));
        const uint32_t first =
            *(*t)->append({{QStringLiteral("iff"), Value::text(QStringLiteral("_SEED00000"))},
                           {QStringLiteral("login"), Value::text(QStringLiteral("user"))},
                           {QStringLiteral("time_in"), Value::dateTime(inst.clock.now())}});
        const QByteArray record = *(*t)->rawRecord(first);
        // Where time_in starts inside a raw record; the varied rows are patched there.
        const int timeAt = (*t)->field((*t)->fieldIndex(QStringLiteral("time_in"))).offset;
        t->reset();
        // The other rows as copies of the first, written in bulk, with the count set after.
        constexpr uint32_t kRows = 1000000;
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.seek(f.size() - 1);  // over the end-of-file mark
        QByteArray chunk;
        chunk.reserve(record.size() * 10000);
        for (int i = 0; i < 10000; ++i) chunk += record;
        // done starts at 1 because the sample row is already stored. The last chunk is therefore
        // short: at 990 001 it writes 9 999 rows, which makes exactly 1 000 000.
        for (uint32_t done = 1; done < kRows; done += 10000) {
            const uint32_t n = std::min<uint32_t>(10000, kRows - done);
            if (varied)
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t row = done + i;
                    char* rec = chunk.data() + qint64(i) * record.size() + timeAt;
                    // A date-time is stored as a Julian day and the milliseconds of that day, four
                    // bytes each. Row 1 gets 10 March at 23:59:58, and row 86 400 gets 9 March at
                    // 23:59:59.
                    const quint32 jd = quint32(QDate(2026, 3, 10).toJulianDay()) - row / 86400;
                    const quint32 ms = (86399 - row % 86400) * 1000;
                    memcpy(rec, &jd, 4);
                    memcpy(rec + 4, &ms, 4);
                }
            f.write(chunk.constData(), qint64(n) * record.size());
        }
        f.write("\x1A", 1);
        f.seek(4);
        const uint32_t count = kRows;
        f.write(reinterpret_cast<const char*>(&count), 4);
        f.close();
    }
};

}  // namespace bench
