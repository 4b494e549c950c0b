#include "catalogue/shortcutstore.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "catalogue/catalogue.h"
#include "shell/shortcuts.h"
#include "testutil.h"

using namespace catalogue;

namespace {

TEST(ShortcutTable, RowsAreStoredWholeAndReadBackTrimmed) {
    QTemporaryDir dir;
    ShortcutTable table(dir.path());
    auto none = table.read();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);  // no table yet
    const QList<shell::ShortcutRow> rows = {{"SC_a12345678", "_db1", "Перша база", 10, 20},
                                            {"SC_b12345678", "", "Без бази", -5, 300}};
    ASSERT_TRUE(table.write(rows));
    auto back = ShortcutTable(dir.path()).read();
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, rows);
    // Another reader sees the same rows.
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys,dbfread;print([(r['ID'],r['CAPTION'],r['LEFT'],r['TOP']) for r in "
              "dbfread.DBF(sys.argv[1],encoding='cp1251')])",
              table.tablePath()});
    ASSERT_TRUE(py.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
              "[('SC_a12345678', 'Перша база', 10, 20), ('SC_b12345678', 'Без бази', -5, 300)]");
    // Written anew also without rows.
    ASSERT_TRUE(table.write({}));
    EXPECT_TRUE(table.read()->value().isEmpty());
}

TEST(ShortcutTable, LooksUpTheCatalogueWithoutRegardToCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(cattest::makeTable(dir.filePath("bases.dbf"),
                                   {"ID", "PARENT", "NAME", "ITEMTYPE", "DBPATH", "COMMENT*"},
                                   {{"_db1", "", "База", "1", "/x/Db1/dbsettings.dbf", ""}}));
    ShortcutTable table(dir.path());
    auto db = table.lookup(" _DB1 ");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->name, "База");
    EXPECT_EQ(db->folder, "/x/Db1/");
    EXPECT_EQ(shell::shortcutTooltip(*db), "/x/Db1/");
    EXPECT_FALSE(table.lookup("gone"));
    EXPECT_FALSE(table.lookup(""));
}

}  // namespace
