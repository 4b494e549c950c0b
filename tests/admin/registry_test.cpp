#include <gtest/gtest.h>

#include <QFileInfo>
#include <thread>

#include "adminfixture.h"
#include "catalogue/settings.h"
#include "forktest.h"

using namespace admintest;
using xbase::Value;

namespace {

QString monitorOf(const QString& folder) {
    return admin::adminFolder(folder) + QStringLiteral("fbdmonitor.dbf");
}

void addRun(const QString& path, const QString& iff, const QString& login, const QString& mash,
            const QDateTime& datep, const QDateTime& changed) {
    ASSERT_TRUE(appendRow(path, {{QStringLiteral("iff"), Value::text(iff)},
                                 {QStringLiteral("login"), Value::text(login)},
                                 {QStringLiteral("Nmash"), Value::text(mash)},
                                 {QStringLiteral("datep"), Value::dateTime(datep)},
                                 {QStringLiteral("datmodify"), Value::dateTime(changed)}}));
}

}  // namespace

TEST(AdminRegistry, LogOnDropsThisComputersOldRowsOnlyAfterTenMinutes) {
    for (int ago : {601, 599}) {
        Program p(0);
        auto a = p.object();
        ASSERT_TRUE(a->create());
        p.ctx.username = QStringLiteral("olena");
        const QDateTime now = p.clock.now();
        addRun(monitorOf(p.ctx.drvessar), QStringLiteral("_RUNOLD001"), QStringLiteral("olena"),
               QStringLiteral("WS1"), now.addSecs(-5000), now.addSecs(-ago));
        addRun(monitorOf(p.ctx.drvessar), QStringLiteral("_RUNOLD002"), QStringLiteral("olena"),
               QStringLiteral("WS1"), now.addSecs(-9000), now.addSecs(-9000));
        a->reestr_user();
        const auto r = rows(monitorOf(p.ctx.drvessar));
        EXPECT_EQ(r.size(), ago == 601 ? 1u : 3u) << ago;
    }
}

TEST(AdminRegistry, DatabaseCopiesFollowTheRunAndLeavingDropsIdleRows) {
    Program p(2);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    p.ctx.username = QStringLiteral("admin");
    const QDateTime t0 = p.clock.now();
    for (const QString& f : p.baseFolders) ASSERT_TRUE(admin::create_table(f));
    // Another run, seen in the second database only.
    addRun(monitorOf(p.baseFolders[1]), QStringLiteral("_OTHER0001"), QStringLiteral("petro"),
           QStringLiteral("WS2"), t0, t0);
    a->reestr_user();
    ASSERT_FALSE(a->iff_run.isEmpty());
    for (const QString& f : p.baseFolders) {
        bool mine = false;
        for (auto& r : rows(monitorOf(f))) mine |= r[QStringLiteral("iff")] == a->iff_run;
        EXPECT_TRUE(mine);
    }
    // The local registry is the copy of the last database: this run and the other one.
    EXPECT_EQ(rows(monitorOf(p.ctx.drvessar)).size(), 2u);

    // A granted test refreshes the row everywhere, with the database's text.
    p.clock.advanceMs(60000);
    EXPECT_TRUE(a->verefy_user(QStringLiteral("OpenDoc"), p.baseId(0)));
    for (auto& r : rows(monitorOf(p.baseFolders[0])))
        if (r[QStringLiteral("iff")] == a->iff_run) {
            EXPECT_EQ(r[QStringLiteral("datmodify")], p.clock.now().toString(Qt::ISODate));
        }
    for (auto& r : rows(monitorOf(p.ctx.drvessar)))
        if (r[QStringLiteral("iff")] == a->iff_run) {
            EXPECT_EQ(r[QStringLiteral("n_base")], QStringLiteral("База 0"));
        }

    // Rows idle for 181 s go when a run leaves; 179 s stay; an empty datep always goes.
    const QDateTime now = p.clock.now();
    const QString copy = monitorOf(p.baseFolders[0]);
    addRun(copy, QStringLiteral("_IDLE00179"), QStringLiteral("x"), QStringLiteral("A"), now,
           now.addSecs(-179));
    addRun(copy, QStringLiteral("_IDLE00181"), QStringLiteral("x"), QStringLiteral("B"), now,
           now.addSecs(-181));
    addRun(copy, QStringLiteral("_NODATEP01"), QStringLiteral("x"), QStringLiteral("C"),
           QDateTime(), now);
    a->unreestr_user();
    QStringList left;
    for (auto& r : rows(copy)) left << r[QStringLiteral("iff")];
    EXPECT_EQ(left, QStringList{QStringLiteral("_IDLE00179")});
}

TEST(AdminRegistry, ADatabaseThatBecameReachableGetsTheRunAtItsNextTest) {
    Program p(1);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    p.ctx.username = QStringLiteral("admin");
    a->reestr_user();
    const QDateTime entered = p.clock.now();
    p.addBase(1);
    p.clock.advanceMs(30000);
    EXPECT_TRUE(a->verefy_user(QStringLiteral("FindDoc")));
    const auto r = rows(monitorOf(p.baseFolders[1]));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].at(QStringLiteral("iff")), a->iff_run);
    EXPECT_EQ(r[0].at(QStringLiteral("datep")), entered.toString(Qt::ISODate));
}

TEST(AdminLog, LogOnVisitAndLogOffRows) {
    Program p(1);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    // The shipped log codes.
    const QString codes = p.ws() + QStringLiteral("fbdkodd.dbf");
    ASSERT_TRUE(xbase::Table::create(codes, admin::tableSpec(admin::kCodes)));
    for (auto [k, n] :
         {std::pair{"000", "Загальне"}, {"001", "Вессар"}, {"109", "Вхід"}, {"110", "Вихід"}})
        ASSERT_TRUE(
            appendRow(codes, {{QStringLiteral("kod"), Value::text(QString::fromLatin1(k))},
                              {QStringLiteral("nameu"), Value::text(QString::fromUtf8(n))}}));
    p.ctx.username = QStringLiteral("admin");
    p.ctx.localip = QStringLiteral("10.0.0.5");
    a->reestr_user();                                                    // logs the log-on
    const QString log = p.ctx.drdata + QStringLiteral("logdostup.dbf");  // no ZhurnallPath row
    ASSERT_TRUE(QFileInfo::exists(log));
    ASSERT_TRUE(a->verefy_user(QStringLiteral("OpenDoc"), p.baseId(0)));
    a->createlog(2);
    p.clock.advanceMs(5000);
    a->createlog(4);
    a->createlog(2);
    a->createlog(8);  // no action was started: nothing changes
    p.clock.advanceMs(5000);
    a->unreestr_user();  // leaving: the visit ends, the log-off row
    const auto r = rows(log);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].at(QStringLiteral("prym")), QStringLiteral("Вессар"));
    EXPECT_EQ(r[0].at(QStringLiteral("operation")), QStringLiteral("Вхід"));
    EXPECT_EQ(r[0].at(QStringLiteral("localip")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(r[0].at(QStringLiteral("iff")), a->iff_run);
    EXPECT_EQ(r[0].at(QStringLiteral("time_out")), p.clock.now().toString(Qt::ISODate));
    EXPECT_FALSE(r[1].at(QStringLiteral("time_out")).isEmpty());
    EXPECT_NE(r[1].at(QStringLiteral("iff")), r[2].at(QStringLiteral("iff")));
    EXPECT_EQ(r[1].at(QStringLiteral("datapath")),
              p.baseFolders[0] + QStringLiteral("dbsettings.dbf"));
    EXPECT_FALSE(r[2].at(QStringLiteral("time_out")).isEmpty());  // closed when the run left
    EXPECT_EQ(r[3].at(QStringLiteral("operation")), QStringLiteral("Вихід"));
    EXPECT_EQ(r[3].at(QStringLiteral("time_in")), r[3].at(QStringLiteral("time_out")));
}

TEST(AdminLog, PurgeDropsRowsOlderThanThreeCalendarMonths) {
    struct Case {
        QDate in, today;
        bool purged;
    } cases[] = {
        {QDate(2026, 5, 31), QDate(2026, 8, 30), false},
        {QDate(2026, 5, 31), QDate(2026, 8, 31), true},
        {QDate(2025, 11, 30), QDate(2026, 2, 27), false},
        {QDate(2025, 11, 30), QDate(2026, 2, 28), true},
        {QDate(2027, 11, 30), QDate(2028, 2, 28), false},
        {QDate(2027, 11, 30), QDate(2028, 2, 29), true},
    };
    for (const Case& c : cases) {
        Program p;
        auto a = p.object();
        ASSERT_TRUE(a->create());
        const QString log = a->logFolder() + QStringLiteral("logdostup.dbf");
        ASSERT_TRUE(xbase::Table::create(log, admin::tableSpec(admin::kLog)));
        ASSERT_TRUE(appendRow(
            log, {{QStringLiteral("iff"), Value::text(QStringLiteral("_OLDROW001"))},
                  {QStringLiteral("time_in"), Value::dateTime(QDateTime(c.in, QTime(23, 0)))}}));
        p.clock.set(QDateTime(c.today, QTime(0, 0, 1)));
        a->createlog(5, QStringLiteral("004"));
        const auto r = rows(log);
        EXPECT_EQ(r.size(), c.purged ? 1u : 2u)
            << c.in.toString().toStdString() << " " << c.today.toString().toStdString();
    }
}

TEST(AdminLog, FolderFromTheSettingsAndFailuresGoToErrorsLogOnly) {
    Program p;
    const QString settings = catalogue::settingsTablePath(p.root);
    ASSERT_TRUE(catalogue::writeDefaultSettingsTable(settings));
    ASSERT_TRUE(appendRow(settings,
                          {{QStringLiteral("caption"), Value::text(QStringLiteral("ZhurnallPath"))},
                           {QStringLiteral("value"), Value::text(QString())}}));
    auto a = p.object();
    ASSERT_TRUE(a->create());
    EXPECT_EQ(a->logFolder(), p.ctx.dirstart);  // present and empty: the program folder
    ASSERT_TRUE(catalogue::writeSetting(settings, QStringLiteral("ZhurnallPath"),
                                        p.root + QStringLiteral("logs\\")));
    a->createlog(5);
    EXPECT_TRUE(QFileInfo::exists(p.root + QStringLiteral("logs/logdostup.dbf")));
    // A log that is no table: the command goes on, Errors.log has one line about it.
    QFile::remove(p.root + QStringLiteral("logs/logdostup.dbf"));
    QFile bad(p.root + QStringLiteral("logs/logdostup.dbf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a table");
    bad.close();
    a->createlog(5);
    QFile errors(p.root + QStringLiteral("Errors.log"));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = errors.readAll().split('\n');
    EXPECT_EQ(lines.size(), 2);  // one line and its end
    EXPECT_TRUE(lines[0].startsWith("createlog\t5\t"));
}

// A log row waits while another workstation holds the log's append lock, however long the
// engine's own short wait would be; it is neither dropped nor written over.
TEST(AdminLog, RowWaitsForAnotherWorkstationsAppend) {
    Program p(1);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    p.ctx.username = QStringLiteral("admin");
    a->reestr_user();
    const QString log = p.ctx.drdata + QStringLiteral("logdostup.dbf");
    ASSERT_TRUE(QFileInfo::exists(log));
    const size_t before = rows(log).size();
    forktest::CommandPeer peer([&](int in, int out) {
        auto t = xbase::Table::open(log, xbase::OpenMode::Shared);
        forktest::answerCommands(in, out, [&](char c, qint64 ms) {
            if (!t) return false;
            if (c == 'l') return bool((*t)->lockHeader());
            if (c == 'u') {
                ::usleep(useconds_t(ms) * 1000);
                return bool((*t)->unlockHeader());
            }
            return false;
        });
    });
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.ask('l'), 'y');
    // The peer lets go 1.5 s after it is asked to, from its own process.
    std::thread release([&] { EXPECT_EQ(peer.ask('u', 1500), 'y'); });
    ::usleep(100 * 1000);
    ASSERT_TRUE(a->verefy_user(QStringLiteral("OpenDoc"), p.baseId(0)));
    a->createlog(2);
    release.join();
    EXPECT_EQ(rows(log).size(), before + 1);
}
