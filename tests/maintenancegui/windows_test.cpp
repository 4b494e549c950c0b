// The archive, restore and verification windows driven offscreen over the sample database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include "maintenance/archivewindows.h"
#include "maintenance/frmprogress.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "sampledb/generator.h"
#include "waitfor.h"
#include "xbase/database.h"
#include "testout.h"

using namespace maintenance;

namespace {

void shot(QWidget& w, const char* name) {
    testout::save(w.grab(), QString::fromLatin1(name) + QStringLiteral(".png"));
}

struct Rig {
    QTemporaryDir tmp;
    QString prog, db, backup;
    platform::ScriptedMessages messages;
    Rig() {
        prog = tmp.path() + QStringLiteral("/prog/");
        db = prog + QStringLiteral("bases/sample");
        backup = tmp.path() + QStringLiteral("/backup/");
        QDir().mkpath(backup);
        QDir().mkpath(prog + QStringLiteral("data"));
        sampledb::Options o;
        o.outDir = db;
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
        (*t)->append({{"caption", xbase::Value::text(QStringLiteral("BackupPath"))},
                      {"value", xbase::Value::text(backup)}});
    }
    QString lastText() const { return messages.asked().isEmpty() ? QString() : messages.last().text; }
};

int liveRows(const QString& folder, const QString& table) {
    auto db = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
    if (!db) return -1;
    auto t = (*db)->openTable(table);
    if (!t) return -1;
    int n = 0;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) n += !*(*t)->isDeleted(r);
    return n;
}

}  // namespace

TEST(MaintenanceWindows, ArchiveThenRestoreIntoANewFolder) {
    Rig rig;
    {
        createarchive w(rig.prog, rig.messages);
        w.show();
        ASSERT_EQ(w.databases()->topLevelItemCount(), 1);
        EXPECT_FALSE(w.archiveButton()->isEnabled());
        w.databases()->setCurrentItem(w.databases()->topLevelItem(0));
        ASSERT_TRUE(w.archiveButton()->isEnabled()) << rig.lastText().toStdString();
        EXPECT_EQ(w.method()->currentText(), QStringLiteral("Нормальний"));
        const int rows = w.grid()->table()->rowCount();
        ASSERT_GT(rows, 5);
        // "-" clears every tick, "+" ticks them again.
        w.grid()->findChild<QToolButton*>(QStringLiteral("minus"))->click();
        EXPECT_EQ(w.grid()->table()->item(0, 0)->checkState(), Qt::Unchecked);
        w.grid()->findChild<QToolButton*>(QStringLiteral("plus"))->click();
        EXPECT_EQ(w.grid()->table()->item(rows - 1, 0)->checkState(), Qt::Checked);
        shot(w, "archive_window");
        w.archiveButton()->click();
        EXPECT_TRUE(rig.lastText().startsWith(QStringLiteral("Створено архів ")))
            << rig.lastText().toStdString();
        EXPECT_EQ(rig.messages.last().title, QStringLiteral("Повідомлення"));
        EXPECT_TRUE(w.archiveButton()->isEnabled());
        shot(w, "archive_done");
    }
    ASSERT_EQ(QDir(rig.backup).entryList({QStringLiteral("*.zip")}, QDir::Files).size(), 1);

    const QString fresh = rig.tmp.path() + QStringLiteral("/fresh");
    QDir().mkpath(fresh);
    extractarchive w(rig.prog, rig.messages, nullptr);
    ASSERT_TRUE(w.prepare());
    w.show();
    ASSERT_EQ(w.archives()->topLevelItemCount(), 1);
    EXPECT_EQ(w.archives()->topLevelItem(0)->text(1),
              QStringLiteral("Нормативні документи (зразкова база)"));
    EXPECT_FALSE(w.intoNew()->isVisible());
    w.archives()->setCurrentItem(w.archives()->topLevelItem(0));
    ASSERT_TRUE(w.restoreButton()->isEnabled()) << rig.lastText().toStdString();
    EXPECT_TRUE(w.intoNew()->isVisible());
    w.intoNew()->setChecked(true);
    shot(w, "restore_window");
    rig.messages.queuePick(fresh);
    w.restoreButton()->click();
    EXPECT_EQ(rig.lastText(), QStringLiteral("Базу з архіву відновлено!"));
    EXPECT_EQ(liveRows(fresh, QStringLiteral("docs")), liveRows(rig.db, QStringLiteral("docs")));
    EXPECT_EQ(liveRows(fresh, QStringLiteral("docs")), 30);
    EXPECT_TRUE(w.status()->text().isEmpty());
}

TEST(MaintenanceWindows, RestoreWithoutArchivesDoesNotOpen) {
    Rig rig;
    extractarchive w(rig.prog, rig.messages, nullptr);
    EXPECT_FALSE(w.prepare());
    EXPECT_EQ(rig.lastText(), QStringLiteral("Відсутні архіви на вказаному шляху!"));
}

TEST(MaintenanceWindows, VerificationRepairsADamagedCopy) {
    Rig rig;
    // One record too many in the header of knd.
    {
        QFile f(rig.db + QStringLiteral("/knd.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray head = f.read(8);
        const quint32 count = quint8(head[4]) | quint8(head[5]) << 8;
        const quint32 more = count + 1;
        f.seek(4);
        const char b[4] = {char(more & 0xff), char(more >> 8 & 0xff), 0, 0};
        f.write(b, 4);
    }
    frmprogress w(rig.tmp.path(), rig.messages, nullptr);
    w.show();
    // Without the closing separator the folder is not the database's.
    w.pathBox()->setText(rig.db);
    w.findChild<QPushButton*>(QStringLiteral("run"))->click();
    EXPECT_EQ(rig.lastText(), QStringLiteral("За вказаним шляхом не виявлено Бази Даних"));
    EXPECT_EQ(rig.messages.last().title, QStringLiteral("Повыдомлення!!!"));
    rig.messages.clear();
    w.pathBox()->setText(rig.db + QLatin1Char('/'));
    w.findChild<QPushButton*>(QStringLiteral("run"))->click();
    EXPECT_TRUE(rig.messages.asked().isEmpty()) << rig.lastText().toStdString();
    const QString log = w.logBox()->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral(";Лог файл\nOPEN DATABASE EXCLUSIVE= OK ")));
    EXPECT_TRUE(log.contains(QStringLiteral("KND=ОК"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DOCS= OK ")));
    EXPECT_EQ(w.percentLabel()->text(), QStringLiteral("100%"));
    EXPECT_TRUE(w.tableLabel()->text().isEmpty());
    shot(w, "verification_window");
    EXPECT_GT(liveRows(rig.db, QStringLiteral("knd")), 0);
}
