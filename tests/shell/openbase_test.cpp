/*
 * Checks, on real files in temporary folders, how a folder's settings table and memo are brought
 * to the db2settings name, and how openconf turns a typed id into an opened database. The
 * migration cases fill a folder from a list of names, run the migration and compare the listing.
 * The openconf cases build a Catalogue, set its fakes, pass services() to the call and look at the
 * result, the messages and what the opener was given.
 */
#include "kernel/openbase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fakes.h"
#include "platform/messages.h"
#include "xbase/table.h"

namespace {

// Returns void because ASSERT_TRUE ends a failing function with a bare return; it leaves only this
// helper, so the calling test goes on after a failed open.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened gives a marker text, so a failed comparison tells it apart from an
// empty file.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QDir::Name sorts by character code here, capitals first, which is why the expected lists put
// db2settings.Fpt before db2settings.dbf. Folders are left out.
QStringList files(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

TEST(OpenBase, SettingsFileMigration) {
    struct Case {
        const char* name;
        QStringList present;
        bool holds;
        QStringList after;
        const char* memoFrom = nullptr;  // whose bytes db2settings.Fpt holds afterwards
    };
    const Case cases[] = {
        {"renamed from cdb2settings",
         {"cdb2settings.dbf", "cdb2settings.Fpt"},
         true,
         {"db2settings.Fpt", "db2settings.dbf"}},
        {"copied from dbsettings",
         {"dbsettings.dbf", "dbsettings.Fpt"},
         true,
         {"db2settings.Fpt", "db2settings.dbf", "dbsettings.Fpt", "dbsettings.dbf"}},
        {"already there: no name changes",
         {"db2settings.dbf", "cdb2settings.dbf"},
         true,
         {"cdb2settings.dbf", "db2settings.dbf"}},
        {"found in another letter case", {"DB2SETTINGS.DBF"}, true, {"DB2SETTINGS.DBF"}},
        {"cdb2settings wins over dbsettings",
         {"CDB2SETTINGS.DBF", "dbsettings.dbf"},
         true,
         {"db2settings.dbf", "dbsettings.dbf"}},
        {"a table without its memo still moves",
         {"dbsettings.dbf"},
         true,
         {"db2settings.dbf", "dbsettings.dbf"}},
        {"nothing to migrate", {"info.dbf"}, false, {"info.dbf"}},
        {"a leftover memo gives way to the renamed one",
         {"cdb2settings.dbf", "cdb2settings.Fpt", "db2settings.Fpt"},
         true,
         {"db2settings.Fpt", "db2settings.dbf"},
         "cdb2settings.Fpt"},
        {"a leftover memo in another case gives way to the copy",
         {"dbsettings.dbf", "dbsettings.Fpt", "DB2SETTINGS.FPT"},
         true,
         {"db2settings.Fpt", "db2settings.dbf", "dbsettings.Fpt", "dbsettings.dbf"},
         "dbsettings.Fpt"},
        {"a leftover memo goes when the table has none",
         {"dbsettings.dbf", "db2settings.fpt"},
         true,
         {"db2settings.dbf", "dbsettings.dbf"}},
        {"a leftover memo stays beside a table already there",
         {"db2settings.dbf", "db2settings.Fpt", "dbsettings.Fpt"},
         true,
         {"db2settings.Fpt", "db2settings.dbf", "dbsettings.Fpt"},
         "db2settings.Fpt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        // Each file holds its own name as its contents, so the bytes show where it came from: when
        // cdb2settings.Fpt replaces a leftover db2settings.Fpt, the latter reads
        // "cdb2settings.Fpt" afterwards.
        for (const QString& f : c.present) write(tmp.filePath(f), f.toUtf8());
        EXPECT_EQ(kernel::migrateSettingsFile(tmp.path()), c.holds);
        EXPECT_EQ(files(tmp.path()), c.after);
        // The listing looks the same whichever memo survived, so these cases compare contents too;
        // a null memoFrom skips the step.
        if (c.memoFrom) {
            EXPECT_EQ(read(tmp.filePath("db2settings.Fpt")), c.memoFrom);
        }
    }
    // A memo that cannot take its new name keeps the table from moving without it.
    {
        QTemporaryDir tmp;
        write(tmp.filePath("dbsettings.dbf"), "table");
        write(tmp.filePath("dbsettings.Fpt"), "memo");
        // The folder gets a child so that it is not empty and a plain rmdir cannot free the name
        // for the memo either.
        ASSERT_TRUE(QDir(tmp.path()).mkpath("db2settings.Fpt/in"));  // the name is taken
        EXPECT_FALSE(kernel::migrateSettingsFile(tmp.path()));
        EXPECT_FALSE(QFile::exists(tmp.filePath("db2settings.dbf")));
    }
    // Copies carry the contents; renames keep them.
    QTemporaryDir tmp;
    write(tmp.filePath("dbsettings.dbf"), "table");
    write(tmp.filePath("dbsettings.Fpt"), "memo");
    ASSERT_TRUE(kernel::migrateSettingsFile(tmp.path()));
    EXPECT_EQ(read(tmp.filePath("db2settings.dbf")), "table");
    EXPECT_EQ(read(tmp.filePath("db2settings.Fpt")), "memo");
    EXPECT_FALSE(kernel::migrateSettingsFile(tmp.filePath("missing")));
}

using shelltest::RecordingOpener;
using shelltest::ScriptedDialog;

// A program folder with a catalogue of three entries; the stored paths are Windows paths in
// other letter case.
struct Catalogue {
    QTemporaryDir tmp;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    shelltest::FakeAdministration admin;
    ScriptedDialog dialog;
    RecordingOpener opener;
    bool browserOpen = false;

    Catalogue() {
        // On disk the folder is Bases/Db1 while the table says BASES\DB1, so the lookup has to
        // ignore letter case as well as turn the slashes.
        QDir(tmp.path()).mkpath("Bases/Db1");
        QDir(tmp.path()).mkpath("Bases/Empty");
        // The entry names dbsettings.dbf but the folder holds only the cdb2settings pair, so
        // opening it cannot depend on the stored file name being there.
        write(tmp.filePath("Bases/Db1/cdb2settings.dbf"), "t");
        write(tmp.filePath("Bases/Db1/cdb2settings.Fpt"), "m");
        using xbase::FieldType;
        using xbase::Value;
        xbase::TableSpec spec;
        spec.fields = {{"id", FieldType::Character, 10}, {"dbpath", FieldType::Character, 200}};
        auto t = xbase::Table::create(tmp.filePath("bases.dbf"), spec);
        EXPECT_TRUE(t);
        const QString root = QString(tmp.path()).replace('/', '\\');
        EXPECT_TRUE((*t)->append({{"id", Value::text("_abc")},
                                  {"dbpath", Value::text(root + "\\BASES\\DB1\\dbsettings.dbf")}}));
        EXPECT_TRUE(
            (*t)->append({{"id", Value::text("empty")},
                          {"dbpath", Value::text(root + "\\Bases\\Empty\\dbsettings.dbf")}}));
        EXPECT_TRUE(
            (*t)->append({{"id", Value::text("gone")},
                          {"dbpath", Value::text(root + "\\Bases\\Gone\\dbsettings.dbf")}}));
        auto c = platform::RunContext::forProgramFolder(tmp.path());
        EXPECT_TRUE(c);
        context = *c;
    }
    // The struct carries raw pointers and a lambda bound to this, so it is valid only while this
    // Catalogue stays alive and in place. The lambda reads browserOpen when it is called, not when
    // services() runs.
    kernel::OpenConfServices services() {
        kernel::OpenConfServices s;
        s.context = &context;
        s.messages = &messages;
        s.administration = &admin;
        s.dialog = &dialog;
        s.opener = &opener;
        s.browserOpen = [this] { return browserOpen; };
        return s;
    }
};

TEST(OpenBase, OpenconfFindsTheEntryMigratesAndHandsOver) {
    using R = kernel::OpenConfResult;
    const QString unavailable =
        "Неможливо відкрити базу! За вказаним шляхом база відсутня, або недоступна.";
    struct Case {
        const char* name;
        std::optional<QString> answer;
        bool browserOpen, multi, granted;
        R result;
        QString told;
        QStringList opened;
    };
    // The id is matched without its outer blanks and letter case, but the opener receives it as
    // typed: "  _ABC " finds _abc and is logged as "  _ABC /docs".
    const Case cases[] = {
        {"opens, id in other case",
         "  _ABC ",
         false,
         false,
         false,
         R::Opened,
         "",
         {"  _ABC /docs"}},
        {"a browser is open",
         "_abc",
         true,
         false,
         false,
         R::BrowserAlreadyOpen,
         "Неможливо відкрити базу! Інша база вже є відкрита.",
         {}},
        {"cancelled", std::nullopt, false, false, false, R::Cancelled, "", {}},
        {"unknown id", "nosuch", false, false, false, R::Unavailable, unavailable, {}},
        {"folder without settings file",
         "empty",
         false,
         false,
         false,
         R::Unavailable,
         unavailable,
         {}},
        {"folder gone", "gone", false, false, false, R::Unavailable, unavailable, {}},
        {"multi-user refused", "_abc", false, true, false, R::Refused, "", {}},
        {"multi-user granted", "_abc", false, true, true, R::Opened, "", {"_abc/docs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since a migration changes the files and the fakes keep
        // their logs.
        Catalogue cat;
        cat.dialog.answer = c.answer;
        cat.browserOpen = c.browserOpen;
        cat.context.gmultiuser = c.multi;
        // The right is bound to the id, as in OpenDoc@_abc. It counts only in multi-user mode: the
        // first row opens with nothing granted.
        if (c.granted) cat.admin.granted = {"OpenDoc@" + c.answer.value_or("")};
        EXPECT_EQ(kernel::openconf(cat.services()), c.result);
        if (c.told.isEmpty()) {
            EXPECT_TRUE(cat.messages.asked().isEmpty());
        } else {
            ASSERT_EQ(cat.messages.asked().size(), 1);
            EXPECT_EQ(cat.messages.last().text, c.told);
            EXPECT_EQ(cat.messages.last().title, "Повідомлення");
            EXPECT_EQ(cat.messages.last().type, 64);
        }
        EXPECT_EQ(cat.opener.opened, c.opened);
        // An open browser is noticed before the dialog is shown, so the run count is 0; the other
        // cases run it once, the cancelled one included.
        EXPECT_EQ(cat.dialog.runs, c.browserOpen ? 0 : 1);
    }
}

}  // namespace
