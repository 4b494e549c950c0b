// Scripts that never end: stopped by Cancel or by their limits, with the database put back;
// and a program killed in the middle of a script, whose kept copies the next start restores.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <map>
#include <thread>

#include "platform/longwork.h"
#include "platform/messages.h"
#include "update/updaterun.h"
#include "update/updatescript.h"
#include "updaterig.h"

using namespace update;
using updtest::k01;
using updtest::k02;
using updtest::Rig;

namespace {

// The bytes of every file under a folder, by relative name.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out[QDir(folder).relativeFilePath(f)] = updtest::readFile(f);
    }
    return out;
}

// Changes the database the way a real update does, then does what `tail` says.
QString scriptEnding(const QString& tail) {
    return QStringLiteral(
               "var t = vessar.open('docs.dbf');\n"
               "t.append({NAME: 'new'});\n"
               "var i = vessar.open('info.dbf');\n"
               "i.replace(1, {NAME: 'changed'});\n"
               "i.close();\n") +
           tail;
}

const QString kLoop = QStringLiteral("while (true) {}\n");
const QString kAllocate = QStringLiteral(
    "var keep = [];\nwhile (true) keep.push(new Array(100000).fill(keep.length));\n");

struct Fixture {
    Fixture() {
        db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                             {QStringLiteral("a"), QStringLiteral("b")});
        before = snapshot(db);
        unpack = rig.dir.path() + QStringLiteral("/unpack");
        QDir().mkpath(unpack);
    }
    ScriptRun run(const QString& script) const {
        ScriptRun r;
        r.script = script;
        r.dbpath = db + QStringLiteral("dbsettings.dbf");
        r.databaseFolder = QDir::cleanPath(db);
        r.archiveFolder = unpack;
        r.updateLog = rig.program + QStringLiteral("Update.log");
        r.journalFolder =
            rig.program + QStringLiteral("Updates/TEMP/") + k02 + QStringLiteral(".kept");
        r.code = k02;
        return r;
    }
    Rig rig;
    QString db;
    QString unpack;
    std::map<QString, QByteArray> before;
};

}  // namespace

// Looping and allocating scripts, each stopped by Cancel from another thread and by its limit
// alone; afterwards the database folder holds exactly what it held and no journal is left.
TEST(ScriptLimits, EndlessScriptsStopAndTheDatabaseIsPutBack) {
    struct Case {
        const char* name;
        QString tail;
        bool cancel;
        ScriptOutcome::Stop expected;
    };
    const Case cases[] = {
        {"loop, Cancel", kLoop, true, ScriptOutcome::Stop::Cancelled},
        {"allocation, Cancel", kAllocate, true, ScriptOutcome::Stop::Cancelled},
        {"loop, time limit", kLoop, false, ScriptOutcome::Stop::TimeLimit},
        {"allocation, memory limit", kAllocate, false, ScriptOutcome::Stop::MemoryLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        platform::CancelFlag cancel;
        ScriptRun run = f.run(scriptEnding(c.tail));
        run.cancel = &cancel;
        // Each limit alone stops its case; the other stays far off as a guard.
        run.timeLimitMs = c.expected == ScriptOutcome::Stop::TimeLimit ? 500 : 30000;
        // The Cancel cases must not reach the memory limit in the moment they are given; the
        // limit stays as a guard for the machine.
        run.memoryLimit = qint64(c.cancel ? 1024 : 64) << 20;
        std::thread canceller;
        QElapsedTimer sinceCancel;
        if (c.cancel)
            canceller = std::thread([&] {
                // Once the script has changed the database.
                while (!QFileInfo::exists(run.journalFolder + QStringLiteral("/journal.lst")))
                    QThread::msleep(1);
                QThread::msleep(50);
                sinceCancel.start();
                cancel.cancel();
            });
        const ScriptOutcome o = runUpdateScript(run);
        if (canceller.joinable()) {
            canceller.join();
            EXPECT_LT(sinceCancel.elapsed(), 1000);
        }
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.stopped, c.expected) << o.message.toStdString();
        EXPECT_FALSE(o.message.isEmpty());
        EXPECT_EQ(snapshot(f.db), f.before);
        EXPECT_FALSE(QFileInfo::exists(run.journalFolder));
    }
}

// A process killed while its script runs leaves the kept copies; the next start puts the
// database back before anything opens it, and says so.
TEST(ScriptLimits, KeptCopiesOfAKilledRunAreRestoredAtTheNextStart) {
    Fixture f;
    const ScriptRun run = f.run(scriptEnding(
        QStringLiteral("t.addColumn('NOTE', 'M');\nt.append({NAME: 'more', NOTE: 'memo'});\n"
                       "vessar.copyFile('extra.txt', 'sub/extra.txt');\n"
                       "vessar.setCurrentUpdate('%1');\nvessar.report('begun');\n"
                       "while (true) {}\n")
            .arg(k02)));
    updtest::writeFile(f.unpack + QStringLiteral("/extra.txt"), "extra");
    const QString logFile = run.updateLog;
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        ScriptRun r = run;
        r.timeLimitMs = 0;
        (void)runUpdateScript(r);
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    // Killed once the script got to its loop: everything it changes is changed by then.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(logFile) && waited.elapsed() < 20000) QThread::msleep(5);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(QFileInfo::exists(logFile)) << "the script never got to its loop";
    EXPECT_NE(snapshot(f.db), f.before);
    ASSERT_EQ(keptUpdates(f.rig.program + QStringLiteral("Updates/TEMP")).size(), 1);

    platform::ScriptedMessages messages;
    EXPECT_EQ(restoreKeptUpdates(f.rig.program, &messages), 1);
    EXPECT_EQ(snapshot(f.db), f.before);
    EXPECT_FALSE(QFileInfo::exists(f.db + QStringLiteral("docs.fpt")));
    EXPECT_TRUE(keptUpdates(f.rig.program + QStringLiteral("Updates/TEMP")).isEmpty());
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_TRUE(messages.last().text.contains(k02)) << messages.last().text.toStdString();
    // Nothing left to do at the start after.
    EXPECT_EQ(restoreKeptUpdates(f.rig.program, &messages), 0);
    EXPECT_EQ(messages.asked().size(), 1);
}

// A restore cut short (killed again) is finished by the next one: copies already put back
// are not undone.
TEST(ScriptLimits, ARestoreCanBeRepeated) {
    Fixture f;
    const QString journal = f.rig.program + QStringLiteral("Updates/TEMP/x.kept");
    QDir().mkpath(journal);
    const QString docs = QDir::cleanPath(f.db + QStringLiteral("docs.dbf"));
    const QString info = QDir::cleanPath(f.db + QStringLiteral("info.dbf"));
    QFile::copy(docs, journal + QStringLiteral("/0"));
    QFile::copy(info, journal + QStringLiteral("/1"));
    updtest::writeFile(journal + QStringLiteral("/journal.lst"),
                       QStringLiteral("F\t0\t%1\nF\t1\t%2\nF\t\t%3\nF\t9\t/x")
                           .arg(docs, info, f.db + QStringLiteral("new.txt"))
                           .toUtf8());
    // The first copy was already put back before the kill; the second not yet.
    QFile::remove(journal + QStringLiteral("/0"));
    updtest::writeFile(info, "damaged");
    updtest::writeFile(f.db + QStringLiteral("new.txt"), "made by the script");
    EXPECT_TRUE(restoreKeptUpdate(journal));
    EXPECT_EQ(snapshot(f.db), f.before);
    EXPECT_FALSE(QFileInfo::exists(journal));
}
