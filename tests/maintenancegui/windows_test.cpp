// The archive, restore and verification windows driven offscreen over the sample database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <map>

#include "folderbytes.h"
#include "maintenance/archivewindows.h"
#include "maintenance/frmprogress.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "sampledb/generator.h"
#include "testout.h"
#include "waitfor.h"
#include "xbase/database.h"
#include "xbase/tableindex.h"

using namespace maintenance;

namespace {

// Drives the archive, restore and verification windows as a user would, by selecting, clicking and
// reading their messages, over a fresh sample database that Rig builds for each test. The windows
// work in the background, so a test clicks, then pumps events through waitFor until running() is
// false, and only then looks at the result. The cancellation tests stop the run at a chosen point
// with a hook, press cancel, let the run go on and compare the bytes of the folder with a
// snapshot. Two readers check the outcome: the engine itself, and dbfread from outside it.
void shot(QWidget& w, const char* name) {
    testout::save(w.grab(), QString::fromLatin1(name) + QStringLiteral(".png"));
}

// One program folder with its settings, one sample database and an empty backup folder, removed
// with the object. prog and backup end in a slash and db does not, so tests add it where the
// window demands one.
struct Rig {
    QTemporaryDir tmp;
    QString prog, db, backup;
    platform::ScriptedMessages messages;
    Rig() {
        prog = tmp.path() + QStringLiteral("/prog/");
        db = prog + QStringLiteral("bases/sample");
        backup = tmp.path() + QStringLiteral("/backup/");
        QDir().mkpath(backup);
        // The data folder must exist before the settings table is created in it.
        QDir().mkpath(prog + QStringLiteral("data"));
        sampledb::Options o;
        o.outDir = db;
        // The tests below expect exactly this many documents after a restore or a repair.
        o.docs = 30;
        o.maxFiles = 0;
        o.catalogueFolder = prog;
        auto made = sampledb::generate(o, platform::Clock::current());
        EXPECT_TRUE(made) << made.message().toStdString();
        xbase::TableSpec spec;
        spec.format = xbase::TableFormat::FoxPro2;
        spec.fields = {{"caption", xbase::FieldType::Character, 30},
                       {"value", xbase::FieldType::Character, 200}};
        auto t = xbase::Table::create(prog + QStringLiteral("data/settings.dbf"), spec);
        EXPECT_TRUE(t);
        // The windows get only the program folder; this row gives them the place of the archives.
        EXPECT_TRUE((*t)->append({{"caption", xbase::Value::text(QStringLiteral("BackupPath"))},
                                  {"value", xbase::Value::text(backup)}}));
    }
    // Empty when nothing was asked, so that failure texts can be built without calling last() on
    // an empty list.
    QString lastText() const {
        return messages.asked().isEmpty() ? QString() : messages.last().text;
    }
};

// Counts the records not marked as deleted. It returns -1 when the container or the table does not
// open, which keeps a failure apart from a table with no live rows.
int liveRows(const QString& folder, const QString& table) {
    auto db = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
    if (!db) return -1;
    auto t = (*db)->openTable(table);
    if (!t) return -1;
    int n = 0;
    // Record numbers start at 1. isDeleted gives a result that is unwrapped first, then negated,
    // so a live record adds 1 and a deleted one 0.
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) n += !*(*t)->isDeleted(r);
    return n;
}

}  // namespace

TEST(MaintenanceWindows, ArchiveThenRestoreIntoANewFolder) {
    Rig rig;
    {
        // The block destroys the archive window before the restore window is made.
        createarchive w(rig.prog, rig.messages);
        w.show();
        ASSERT_EQ(w.databases()->topLevelItemCount(), 1);
        // Nothing is selected yet; choosing a database is what enables the button.
        EXPECT_FALSE(w.archiveButton()->isEnabled());
        w.databases()->setCurrentItem(w.databases()->topLevelItem(0));
        ASSERT_TRUE(w.archiveButton()->isEnabled()) << rig.lastText().toStdString();
        EXPECT_EQ(w.method()->currentText(), QStringLiteral("Нормальний"));
        const int rows = w.grid()->table()->rowCount();
        ASSERT_GT(rows, 5);
        // "-" clears every tick, "+" ticks them again.
        w.grid()->findChild<QToolButton*>(QStringLiteral("minus"))->click();
        // The first row is looked at after clearing and the last after ticking, so a button that
        // stops short of either end is noticed.
        EXPECT_EQ(w.grid()->table()->item(0, 0)->checkState(), Qt::Unchecked);
        w.grid()->findChild<QToolButton*>(QStringLiteral("plus"))->click();
        EXPECT_EQ(w.grid()->table()->item(rows - 1, 0)->checkState(), Qt::Checked);
        shot(w, "archive_window");
        w.archiveButton()->click();
        ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
        EXPECT_TRUE(rig.lastText().startsWith(QStringLiteral("Створено архів ")))
            << rig.lastText().toStdString();
        EXPECT_EQ(rig.messages.last().title, QStringLiteral("Повідомлення"));
        EXPECT_TRUE(w.archiveButton()->isEnabled());
        shot(w, "archive_done");
    }
    // Exactly one archive, which is also the single entry expected in the restore window.
    ASSERT_EQ(QDir(rig.backup).entryList({QStringLiteral("*.zip")}, QDir::Files).size(), 1);

    const QString fresh = rig.tmp.path() + QStringLiteral("/fresh");
    QDir().mkpath(fresh);
    extractarchive w(rig.prog, rig.messages, nullptr);
    // Looks for the archives and must succeed before the window is shown.
    ASSERT_TRUE(w.prepare());
    w.show();
    ASSERT_EQ(w.archives()->topLevelItemCount(), 1);
    EXPECT_EQ(w.archives()->topLevelItem(0)->text(1),
              QStringLiteral("Нормативні документи (зразкова база)"));
    // The choice of a new folder appears only once an archive is selected, as the check after the
    // selection shows.
    EXPECT_FALSE(w.intoNew()->isVisible());
    w.archives()->setCurrentItem(w.archives()->topLevelItem(0));
    ASSERT_TRUE(w.restoreButton()->isEnabled()) << rig.lastText().toStdString();
    EXPECT_TRUE(w.intoNew()->isVisible());
    w.intoNew()->setChecked(true);
    shot(w, "restore_window");
    // The click asks for the target folder, so the answer has to be queued first.
    rig.messages.queuePick(fresh);
    w.restoreButton()->click();
    // The click returns with the restore still under way; results must not be read until running()
    // turns false.
    EXPECT_TRUE(w.running());
    ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
    EXPECT_EQ(rig.lastText(), QStringLiteral("Базу з архіву відновлено!"));
    EXPECT_EQ(liveRows(fresh, QStringLiteral("docs")), liveRows(rig.db, QStringLiteral("docs")));
    // Needed beside the comparison above: if neither table opened, -1 would equal -1 and that
    // check alone would pass.
    EXPECT_EQ(liveRows(fresh, QStringLiteral("docs")), 30);
    EXPECT_TRUE(w.status()->text().isEmpty());
}

TEST(MaintenanceWindows, RestoreWithoutArchivesDoesNotOpen) {
    Rig rig;
    // Rig creates the backup folder but puts nothing in it, so the path is valid and only the
    // archives are lacking.
    extractarchive w(rig.prog, rig.messages, nullptr);
    EXPECT_FALSE(w.prepare());
    EXPECT_EQ(rig.lastText(), QStringLiteral("Відсутні архіви на вказаному шляху!"));
}

// A database another workstation has open is not checked: the window says so, in a plain box.
TEST(MaintenanceWindows, VerificationOfADatabaseOpenElsewhere) {
    Rig rig;
    // Kept open to the end of the test. Even a shared opening denies the verification the
    // exclusive one it needs.
    auto other =
        xbase::Database::open(rig.db + QStringLiteral("/edb.dbc"), xbase::OpenMode::Shared);
    ASSERT_TRUE(other) << other.message().toStdString();
    frmprogress w(rig.tmp.path(), rig.messages, nullptr);
    w.show();
    w.pathBox()->setText(rig.db + QLatin1Char('/'));
    w.findChild<QPushButton*>(QStringLiteral("run"))->click();
    ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
    // One message and no more. The log box below must also stay without the container's line,
    // since no verification was begun.
    ASSERT_EQ(rig.messages.asked().size(), 1);
    EXPECT_EQ(rig.lastText(),
              QStringLiteral("Не вдається відкрити базу монопольно. Можливо база відкрита іншими "
                             "користувачами.\nПісля завершення роботи всіх користувачів з даною "
                             "базою, спробуйте знову."));
    EXPECT_EQ(rig.messages.last().type, platform::mb::Ok);
    EXPECT_TRUE(rig.messages.last().title.isEmpty());
    EXPECT_FALSE(w.logBox()->toPlainText().contains(QStringLiteral("OPEN DATABASE")));
}

TEST(MaintenanceWindows, VerificationRepairsADamagedCopy) {
    Rig rig;
    // One record too many in the header of knd.
    {
        // The block closes the file, so the changed header is written out and the file is free
        // before the run.
        QFile f(rig.db + QStringLiteral("/knd.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray head = f.read(8);
        // Only the low two bytes of the count are read, and zeros are written above them, so this
        // holds for tables of fewer than 65535 records.
        const quint32 count = quint8(head[4]) | quint8(head[5]) << 8;
        const quint32 more = count + 1;
        // The read left the position at 8; the count starts at byte 4.
        f.seek(4);
        // Lowest byte first: a count of 255 becomes 256 and is written as 00 01 00 00.
        const char b[4] = {char(more & 0xff), char(more >> 8 & 0xff), 0, 0};
        f.write(b, 4);
    }
    frmprogress w(rig.tmp.path(), rig.messages, nullptr);
    w.show();
    // Without the closing separator the folder is not the database's.
    w.pathBox()->setText(rig.db);
    w.findChild<QPushButton*>(QStringLiteral("run"))->click();
    // No wait is needed here: the path is refused within the click, before a run starts.
    EXPECT_EQ(rig.lastText(), QStringLiteral("За вказаним шляхом не виявлено Бази Даних"));
    EXPECT_EQ(rig.messages.last().title, QStringLiteral("Повыдомлення!!!"));
    // The later check that nothing was asked would otherwise see the refusal above.
    rig.messages.clear();
    w.pathBox()->setText(rig.db + QLatin1Char('/'));
    w.findChild<QPushButton*>(QStringLiteral("run"))->click();
    ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
    // A repair that succeeds raises no message; its outcome is read from the log box.
    EXPECT_TRUE(rig.messages.asked().isEmpty()) << rig.lastText().toStdString();
    const QString log = w.logBox()->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral(";Лог файл\nOPEN DATABASE EXCLUSIVE= OK ")));
    // Cyrillic letters without blanks mark a repaired table, the Latin " OK " with blanks, as for
    // DOCS below, a sound one.
    EXPECT_TRUE(log.contains(QStringLiteral("KND=ОК"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DOCS= OK ")));
    EXPECT_EQ(w.percentLabel()->text(), QStringLiteral("100%"));
    EXPECT_TRUE(w.tableLabel()->text().isEmpty());
    shot(w, "verification_window");
    // liveRows gives -1 for a table that does not open, so this also shows that the repaired
    // header is accepted.
    EXPECT_GT(liveRows(rig.db, QStringLiteral("knd")), 0);

    // A container written in capitals, as copies from other systems have it, is found too.
    for (const char* ext : {"dbc", "dct", "dcx"}) {
        const QString from = rig.db + QStringLiteral("/edb.") + QString::fromLatin1(ext);
        // Only the files of the container that are there are renamed, for example edb.dct to
        // EDB.DCT. The tables keep their names.
        if (QFile::exists(from)) {
            ASSERT_TRUE(QFile::rename(
                from, rig.db + QStringLiteral("/EDB.") + QString::fromLatin1(ext).toUpper()));
        }
    }
    rig.messages.clear();
    w.findChild<QPushButton*>(QStringLiteral("run"))->click();
    EXPECT_TRUE(rig.messages.asked().isEmpty()) << rig.lastText().toStdString();
    EXPECT_TRUE(w.logBox()->toPlainText().startsWith(
        QStringLiteral(";Лог файл\nOPEN DATABASE EXCLUSIVE= OK ")))
        << w.logBox()->toPlainText().toStdString();
}

namespace {

using testgui::differing;
using testgui::folderBytes;

}  // namespace

// "Відміна" pressed while the run is held before a table: at the first table, at the table
// after the damaged one was repaired, and at the last. The window answers, the run stops, the
// database folder holds exactly the bytes it held (the repair put back), and the window says
// the run was cancelled.
TEST(MaintenanceWindows, VerificationCancelledAtAnyTableLeavesTheDatabaseAsItWas) {
    Rig rig;
    {
        QFile f(rig.db + QStringLiteral("/knd.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray head = f.read(8);
        // The same damage as in the repair test: one record too many, written back to bytes 4 to
        // 7.
        const quint32 more = (quint8(head[4]) | quint8(head[5]) << 8) + 1;
        f.seek(4);
        const char b[4] = {char(more & 0xff), char(more >> 8 & 0xff), 0, 0};
        f.write(b, 4);
    }
    // Taken after the damage, so "as it was" includes the wrong count: a cancelled run has to undo
    // its repair of knd as well.
    const auto before = folderBytes(rig.db);
    int tables = 0, knd = 0;
    {
        auto d =
            xbase::Database::open(rig.db + QStringLiteral("/edb.dbc"), xbase::OpenMode::ReadOnly);
        ASSERT_TRUE(d);
        const auto list = (*d)->tables();
        tables = int(list.size());
        // The position is counted from 1, as the verification hook counts its tables; 0 is left to
        // mean that knd was not found.
        for (int i = 0; i < tables; ++i)
            if (list[i].name.compare(QStringLiteral("knd"), Qt::CaseInsensitive) == 0) knd = i + 1;
    }
    ASSERT_GT(knd, 0);
    // Makes sure that a table follows knd. Holding the run there is what puts the cancellation
    // after a finished repair.
    ASSERT_LT(knd, tables);
    for (const int at : {1, knd + 1, tables}) {
        SCOPED_TRACE(at);
        rig.messages.clear();
        frmprogress w(rig.tmp.path(), rig.messages, nullptr);
        // Atomic because the hook runs in the worker's thread while the test reads and sets them
        // from the window's thread.
        std::atomic<bool> held{false}, release{false};
        w.setBeforeTable([&](int i) {
            // The other tables pass straight through; only the chosen one waits, with the worker
            // asleep and the window free to take clicks.
            if (i != at) return;
            held = true;
            while (!release) QThread::msleep(1);
        });
        w.show();
        w.pathBox()->setText(rig.db + QLatin1Char('/'));
        w.findChild<QPushButton*>(QStringLiteral("run"))->click();
        // Pumps events until the worker stands at the table, so the click below lands at a known
        // point of the run.
        ASSERT_TRUE(testgui::waitFor([&] { return held.load(); }));
        auto* cancel = w.findChild<QPushButton*>(QStringLiteral("cancel"));
        EXPECT_TRUE(cancel->isEnabled());
        EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("run"))->isEnabled());
        // Pressed before the release. The other way round the worker could pass the table, or
        // finish after the last one, before the request reached it.
        cancel->click();
        release = true;
        ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
        // Cancelling ends the run, not the window.
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(rig.lastText(), QStringLiteral("Верифікацію перервано. Таблиці залишено такими, "
                                                 "якими вони були до її початку."));
        EXPECT_TRUE(w.logBox()->toPlainText().contains(QStringLiteral("CANCELLED")));
        EXPECT_TRUE(w.findChild<QPushButton*>(QStringLiteral("run"))->isEnabled());
        // The list names the files whose bytes differ from the snapshot, so a failure shows which
        // ones were not put back.
        EXPECT_EQ(differing(folderBytes(rig.db), before), QStringList());
    }
}

// "Відміна" while the archive is being written, held at its first, a middle and its last
// table: no archive is left, the database (setusers included) holds the bytes it held, and
// the window says the run was cancelled; the next run then makes its archive.
TEST(MaintenanceWindows, ArchiveCancelledAtAnyTableLeavesNothingBehind) {
    Rig rig;
    // One snapshot serves all rounds, because each cancelled run must lead back to it.
    const auto before = folderBytes(rig.db);
    createarchive w(rig.prog, rig.messages);
    w.show();
    w.databases()->setCurrentItem(w.databases()->topLevelItem(0));
    ASSERT_TRUE(w.archiveButton()->isEnabled());
    // One row for each table. All of them must be in the run, or the hook would never be reached
    // at the last index.
    const int tables = w.grid()->table()->rowCount();
    // With at least four rows the first, middle and last are different tables: for four they are
    // 0, 2 and 3.
    ASSERT_GT(tables, 3);
    for (const int at : {0, tables / 2, tables - 1}) {
        SCOPED_TRACE(at);
        rig.messages.clear();
        std::atomic<bool> held{false}, release{false};
        // Here the index starts at 0, unlike in the verification window. The new hook replaces
        // that of the round before, whose flags no longer exist.
        w.setBeforeTable([&](int i) {
            if (i != at) return;
            held = true;
            while (!release) QThread::msleep(1);
        });
        w.archiveButton()->click();
        ASSERT_TRUE(testgui::waitFor([&] { return held.load(); }));
        // While the run is held a second one can't be started; the button comes back after the
        // cancellation.
        EXPECT_FALSE(w.archiveButton()->isEnabled());
        auto* cancel = w.findChild<QPushButton*>(QStringLiteral("cancel"));
        ASSERT_TRUE(cancel->isEnabled());
        cancel->click();
        release = true;
        ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(rig.lastText(), QStringLiteral("Архівацію скасовано. База даних залишилась без "
                                                 "змін, архів не створено."));
        // Hidden files and folders are counted too, so a partly written archive under another name
        // would also be found.
        EXPECT_TRUE(QDir(rig.backup)
                        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
        EXPECT_EQ(differing(folderBytes(rig.db), before), QStringList());
        EXPECT_TRUE(w.archiveButton()->isEnabled());
    }
    // The last hook refers to flags of a round that has ended, so it must be removed before the
    // next run.
    w.setBeforeTable({});
    w.archiveButton()->click();
    ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
    EXPECT_TRUE(rig.lastText().startsWith(QStringLiteral("Створено архів ")));
}

namespace {

// The live rows of a table as python3-dbfread reads them; -1 when it cannot.
int rowsByDbfread(const QString& table) {
    // Counts through a reader that shares no code with the engine. Iterating a dbfread table skips
    // deleted records, and characters that cannot be decoded are replaced so that they do not stop
    // the count.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys\nfrom dbfread import DBF\n"
                             "print(sum(1 for _ in DBF(sys.argv[1], encoding='cp1251', "
                             "char_decode_errors='replace')))"),
              table});
    // A process that did not start, ran over a minute or ended with an error gives -1, never a
    // count.
    if (!py.waitForFinished(60000) || py.exitCode() != 0) return -1;
    return py.readAllStandardOutput().trimmed().toInt();
}

bool haveDbfread() {
    // execute() gives the exit code, or a negative number when the interpreter cannot be run, so
    // both a lacking interpreter and a lacking module give false.
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import dbfread")}) == 0;
}

}  // namespace

// "Відміна" while a restore into the database runs, held at its start, after the middle
// table was put in place and after the last files: the window answers, the run stops, every
// file of the database holds the bytes it held (dbfread reads the documents as before), and
// the window says the restore was cancelled; the next run then restores.
TEST(MaintenanceWindows, RestoreCancelledAtAnyMomentLeavesTheDatabaseAsItWas) {
    // The document counts of this test come from dbfread, so the need is stated before the costly
    // sample is generated.
    VESSAR_NEED_PEER(haveDbfread(), "python3-dbfread");
    Rig rig;
    {
        // The archive is made by calling makeArchive directly, as only the restore window is under
        // test. The block lets go of the source before the snapshot is taken.
        auto src = ArchiveSource::open(rig.db);
        ASSERT_TRUE(src);
        ArchiveRequest r;
        r.programFolder = rig.prog;
        r.backupFolder = rig.backup;
        ASSERT_EQ(makeArchive(**src, r).kind, ArchiveOutcome::Created);
    }
    // Taken with the archive already made, so a difference found later can only come from the
    // restore.
    const auto before = folderBytes(rig.db);
    const int docs = rowsByDbfread(rig.db + QStringLiteral("/docs.dbf"));
    // Fixes the outside reader's count first; later equality with docs then can't be a match of
    // two failures.
    ASSERT_EQ(docs, 30);
    extractarchive w(rig.prog, rig.messages, nullptr);
    ASSERT_TRUE(w.prepare());
    w.show();
    w.archives()->setCurrentItem(w.archives()->topLevelItem(0));
    ASSERT_TRUE(w.restoreButton()->isEnabled());
    QStringList tables;
    for (const ArcRow& r : w.grid()->rows()) tables << r.name;
    std::sort(tables.begin(), tables.end());
    ASSERT_GT(tables.size(), 3);
    // The hook is matched by the text of the step, so the name has to be taken as the grid spells
    // it. Of four sorted names this is the third.
    const QString middle = QStringLiteral("table ") + tables[tables.size() / 2];
    for (const QString& at : {QStringLiteral("start"), middle, QStringLiteral("files")}) {
        SCOPED_TRACE(at.toStdString());
        rig.messages.clear();
        std::atomic<bool> held{false}, release{false};
        // Called with the name of the step just reached. "start" stands before the tables, "files"
        // after the last files are in place, when there is the most to put back.
        w.setAtStep([&](const QString& step) {
            if (step != at) return;
            held = true;
            while (!release) QThread::msleep(1);
        });
        // Each click uses up one answer, so it is queued anew in each round. The target is the
        // database itself, not a new folder.
        rig.messages.queuePick(rig.db);
        w.restoreButton()->click();
        ASSERT_TRUE(testgui::waitFor([&] { return held.load(); }));
        EXPECT_FALSE(w.restoreButton()->isEnabled());
        // The choice of archive is locked too while a restore runs, and is given back after the
        // cancellation.
        EXPECT_FALSE(w.archives()->isEnabled());
        auto* cancel = w.findChild<QPushButton*>(QStringLiteral("cancel"));
        ASSERT_TRUE(cancel->isEnabled());
        cancel->click();
        release = true;
        ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(rig.lastText(), kRestoreCancelled);
        // The bytes show that the files were put back, and the dbfread count below that an outside
        // program still reads them.
        EXPECT_EQ(differing(folderBytes(rig.db), before), QStringList());
        EXPECT_EQ(rowsByDbfread(rig.db + QStringLiteral("/docs.dbf")), docs);
        EXPECT_TRUE(w.restoreButton()->isEnabled());
        EXPECT_TRUE(w.archives()->isEnabled());
    }
    // Drops the hook of the last round together with its references to flags that are gone; the
    // final restore runs without a stop.
    w.setAtStep({});
    rig.messages.queuePick(rig.db);
    w.restoreButton()->click();
    ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
    EXPECT_EQ(rig.lastText(), QStringLiteral("Базу з архіву відновлено!"));
    EXPECT_EQ(rowsByDbfread(rig.db + QStringLiteral("/docs.dbf")), docs);
}

// Damaged indexes: the run rebuilds them (from the tags that still read, or from the kept
// definitions when the file reads no more) and says " OK " only of tables that check clean.
TEST(MaintenanceWindows, VerificationRebuildsDamagedIndexes) {
    Rig rig;
    const QString docsCdx = rig.db + QStringLiteral("/docs.cdx");
    const QString kndCdx = rig.db + QStringLiteral("/knd.cdx");
    // Both indexes must exist first, or the damage below would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(docsCdx));
    ASSERT_TRUE(QFileInfo::exists(kndCdx));
    {
        // The directory's root pointer of docs.cdx past the file: no tag reads through it.
        QFile f(docsCdx);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Lowest byte first this is 0x7FFFFE00, or 2147483136, an offset far behind the end of the
        // file. The casts are required, since 0xFE and 0xFF do not fit a signed char within
        // braces.
        const char far[4] = {0, char(0xFE), char(0xFF), 0x7F};
        f.write(far, 4);
    }
    ASSERT_TRUE(QFile::remove(kndCdx));  // gone: rebuilt from the kept definitions
    // Shows that the damage is of the intended kind: the tables still open, yet check() finds
    // something. The container is closed at the end of each round, before the run needs it for
    // itself.
    for (const char* t : {"docs", "knd"}) {
        auto db = xbase::Database::open(rig.db + QStringLiteral("/edb.dbc"));
        ASSERT_TRUE(db);
        auto table = (*db)->openTable(QString::fromLatin1(t));
        ASSERT_TRUE(table) << t;
        EXPECT_FALSE((*table)->check().empty()) << t;
    }
    frmprogress w(rig.tmp.path(), rig.messages, nullptr);
    w.show();
    w.pathBox()->setText(rig.db + QLatin1Char('/'));
    w.findChild<QPushButton*>(QStringLiteral("run"))->click();
    ASSERT_TRUE(testgui::waitFor([&] { return !w.running(); }, 60000));
    EXPECT_TRUE(rig.messages.asked().isEmpty()) << rig.lastText().toStdString();
    const QString log = w.logBox()->toPlainText();
    // Both tables carry the Cyrillic mark of a repair, though one index was unreadable and the
    // other gone.
    EXPECT_TRUE(log.contains(QStringLiteral("DOCS=ОК"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("KND=ОК"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("ERROR"))) << log.toStdString();
    shot(w, "verification_rebuilt_indexes");
    // Opened anew after the run, so the indexes are read from the files and not from the window's
    // memory.
    auto db = xbase::Database::open(rig.db + QStringLiteral("/edb.dbc"));
    ASSERT_TRUE(db);
    for (const char* t : {"docs", "knd"}) {
        auto table = (*db)->openTable(QString::fromLatin1(t));
        ASSERT_TRUE(table) << t;
        // The index and its tags are checked before check() is asked, so that a table left with no
        // index, or with an empty one, does not count as rebuilt.
        ASSERT_NE((*table)->index(), nullptr) << t;
        EXPECT_GT((*table)->index()->tagCount(), 0) << t;
        EXPECT_TRUE((*table)->check().empty()) << t;
    }
    // Rebuilding the index must not cost a document: all 30 are still there.
    EXPECT_EQ(liveRows(rig.db, QStringLiteral("docs")), 30);
}
