/*
 * Lets two processes log on at the same time against one database folder and one log folder, then
 * counts the rows each of them left there. The parent prepares both program folders first;
 * runInTwoProcesses then runs the same function on each side, and the results are checked after
 * both are done. The counts come from dbfread, which reads the registry and the log as plain
 * files. Everything the two sides share passes through those files, so a lost or doubled row shows
 * up in the numbers.
 */
#include <gtest/gtest.h>

#include "admin/passwordhash.h"
#include "adminfixture.h"
#include "catalogue/settings.h"
#include "forktest.h"
#include "peers.h"

using namespace admintest;
using xbase::Value;

// Two workstations (program folders of their own) over one database and one shared log:
// each logs on a thousand times, entering the registry and writing the log each time.
TEST(AdminTwoWorkstations, LogOnsRegistryAndLogLoseNothing) {
    VESSAR_NEED_PEER(havePython("dbfread"), "python3-dbfread missing");
    Program a(1);
    Program b(0, false);
    // B must work on the same database as A, so its own catalogue makes way for a copy of A's.
    QFile::remove(b.root + QStringLiteral("bases.dbf"));
    QFile::remove(b.root + QStringLiteral("bases.fpt"));
    ASSERT_TRUE(
        QFile::copy(a.root + QStringLiteral("bases.dbf"), b.root + QStringLiteral("bases.dbf")));
    ASSERT_TRUE(
        QFile::copy(a.root + QStringLiteral("bases.fpt"), b.root + QStringLiteral("bases.fpt")));
    const QString shared = a.root + QStringLiteral("sharedlog/");
    QDir().mkpath(shared);
    for (Program* p : {&a, &b}) {
        const QString settings = catalogue::settingsTablePath(p->root);
        ASSERT_TRUE(catalogue::writeDefaultSettingsTable(settings));
        // Both settings tables name the folder under A's root, and that is what makes the log a
        // shared one.
        ASSERT_TRUE(appendRow(
            settings, {{QStringLiteral("caption"), Value::text(QStringLiteral("ZhurnallPath"))},
                       {QStringLiteral("value"), Value::text(shared)}}));
        ASSERT_TRUE(admin::create_table(p->ctx.drvessar));
        // Both folders get the same user, so only the machine name tells their rows apart later.
        // One hash iteration keeps two thousand password checks cheap.
        ASSERT_TRUE(appendRow(admin::adminFolder(p->ctx.drvessar) + QStringLiteral("fbdperson.dbf"),
                              {{QStringLiteral("iff"), Value::text(QStringLiteral("_USER00001"))},
                               {QStringLiteral("Login"), Value::text(QStringLiteral("user"))},
                               {QStringLiteral("Password"),
                                Value::text(admin::hashPassword(QStringLiteral("pw"), 1))}}));
    }
    // Made once by the parent, before the two processes start to use the registry.
    ASSERT_TRUE(admin::create_table(a.baseFolders[0]));
    constexpr int kRuns = 1000;
    const auto outcome =
        forktest::runInTwoProcesses([&](QChar who, const std::function<void()>& ready) {
            // Each process has its own copy of a and b in memory and uses only the one that
            // belongs to its letter.
            Program& p = who == u'A' ? a : b;
            // Run ids are made from the time, and only one process keeps its own apart: clocks an
            // hour apart (and past every name the parent made before the fork) keep the two
            // workstations' ids apart.
            p.clock.set(QDateTime(QDate(2031, 3, 10), QTime(who == u'A' ? 10 : 11, 0)));
            admin::admin object(p.ctx, admin::AdminHooks{}, &p.clock);
            object.setMachineName(who == u'A' ? QStringLiteral("WSA") : QStringLiteral("WSB"));
            object.setPasswordIterations(1);
            p.ctx.username = QStringLiteral("user");
            ready();
            int failures = 0;
            for (int i = 0; i < kRuns; ++i) {
                if (!object.checkpass(QStringLiteral("user"), QStringLiteral("pw"))) ++failures;
                // Emptied so that each turn registers as a run of its own; the check for 2000
                // distinct ids depends on it.
                object.iff_run.clear();
                object.reestr_user();
                // Ids are made from the time, so the clock moves between turns. A thousand turns
                // move it by one second in all, far less than the hour between the two sides.
                p.clock.advanceMs(1);
            }
            // Counts one more failure if multi-user mode is no longer on after the loop.
            return failures + (p.ctx.gmultiuser ? 0 : 1);
        });
    ASSERT_TRUE(outcome.childExited);
    EXPECT_EQ(outcome.childFailures, 0);
    EXPECT_EQ(outcome.ourFailures, 0);
    const QByteArray script = R"(
import dbfread, sys, collections
for path in sys.argv[1:]:
    t = dbfread.DBF(path, encoding='cp1251')
    ids = [r['IFF'] for r in t]
    by = collections.Counter((r['NMASH'].strip() for r in t))
    print(len(ids), len(set(ids)), by['WSA'], by['WSB'])
)";
    const QString registry =
        admin::adminFolder(a.baseFolders[0]) + QStringLiteral("fbdmonitor.dbf");
    const QString log = shared + QStringLiteral("logdostup.dbf");
    const QList<QByteArray> lines = python(script, {registry, log}).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    // Rows, distinct ids, rows of WSA, rows of WSB. Equal first numbers rule out doubled ids, and
    // 1000 for each side shows that neither lost rows to the other.
    EXPECT_EQ(lines[0].trimmed(), QByteArray("2000 2000 1000 1000"));
    EXPECT_EQ(lines[1].trimmed(), QByteArray("2000 2000 1000 1000"));
    // What a workstation could not write it says in its error log.
    for (Program* p : {&a, &b}) {
        QFile errors(QDir(p->ctx.dirstart).filePath(QStringLiteral("Errors.log")));
        EXPECT_FALSE(errors.exists())
            << (errors.open(QIODevice::ReadOnly) ? errors.readAll().left(2000).toStdString()
                                                 : std::string());
    }
}
