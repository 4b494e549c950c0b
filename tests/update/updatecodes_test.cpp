// Update codes, the archive list and the due list over several databases.
#include <gtest/gtest.h>

#include "update/updatecodes.h"
#include "updaterig.h"

using namespace update;
using updtest::Rig;

// Each text goes through both checks. List codes are the wider set: every update code here is also
// a list code, but the ON- and Vessar2_ forms are list codes only.
TEST(UpdateCodes, PatternsDecideWhatMayBecomeAFileName) {
    struct Case {
        const char* code;
        bool update, listCode;
    };
    // The whole text must fit and the digit groups have fixed widths: month "5", the seven-digit
    // date 2019052 and a trailing X all fail, while a lower-case prefix passes. "Vessar2_.." is
    // refused even without a slash.
    const Case cases[] = {
        {"VS_4417_2019_05_20190520", true, true},
        {"vs_4417_2019_05_20190520", true, true},
        {"VS_4417_2019_5_20190520", false, false},
        {"VS_4417_2019_05_2019052", false, false},
        {"VS_4417_2019_05_20190520X", false, false},
        {"VS_44/7_2019_05_20190520", false, false},
        {"../VS_4417_2019_05_2019", false, false},
        {"ON-support_2019", false, true},
        {"ON-../../etc", false, false},
        {"Vessar2_Update_2X5", false, true},
        {"Vessar2_a/b", false, false},
        {"Vessar2_..", false, false},
        {"/etc/passwd", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUpdateCode(QString::fromLatin1(c.code)), c.update) << c.code;
        EXPECT_EQ(isListCode(QString::fromLatin1(c.code)), c.listCode) << c.code;
    }
    // The number after VS_ is the database code. The other two forms carry no number and fall to
    // 4417.
    EXPECT_EQ(listDatabaseCode(QStringLiteral("VS_5012_2019_05_20190520")), QStringLiteral("5012"));
    EXPECT_EQ(listDatabaseCode(QStringLiteral("ON-support")), QStringLiteral("4417"));
    EXPECT_EQ(listDatabaseCode(QStringLiteral("Vessar2_Update")), QStringLiteral("4417"));
}

TEST(UpdateCodes, ArchiveListTakesOnlyUpdateCodesInNameOrder) {
    Rig rig;
    const QString folder = rig.dir.path() + QStringLiteral("/arch");
    for (const char* n : {"VS_4417_2019_06_20190620.zip", "vs_4417_2019_05_20190520.ZIP",
                          "VS_5012_2019_01_20190101.zip", "VS_4417_bad.zip", "other.zip",
                          "VS_4417_2019_07_20190720.txt"})
        updtest::writeFile(folder + QLatin1Char('/') + QLatin1String(n), "x");
    const auto list = archiveList(folder);
    QStringList names;
    // Names come back in upper case, extension included, so a.name may differ from the spelling on
    // disk.
    for (const auto& a : list) names << a.name + QLatin1Char(':') + a.code;
    EXPECT_EQ(names, (QStringList{QStringLiteral("VS_4417_2019_05_20190520.ZIP:4417"),
                                  QStringLiteral("VS_4417_2019_06_20190620.ZIP:4417"),
                                  QStringLiteral("VS_5012_2019_01_20190101.ZIP:5012")}));
    // 4417 has two archives but appears once, and a comma follows each code, the last one too.
    EXPECT_EQ(codesWithArchives(list), QStringLiteral("4417,5012,"));
}

TEST(UpdateCodes, DueListForSeveralDatabasesAndCurrentCodes) {
    Rig rig;
    const QString a = rig.addDatabase(QStringLiteral("a"), QStringLiteral("4417"),
                                      QStringLiteral("VS_4417_2019_05_20190520"));
    // Six entries are made but four databases are expected: this one repeats a dbpath, and "gone"
    // points to a folder that does not exist.
    rig.enter(QStringLiteral("a-again"), a + QStringLiteral("dbsettings.dbf"));  // same dbpath
    // The current code is in lower case here, yet it must still hold back the 06 archive and let
    // only 07 through.
    rig.addDatabase(QStringLiteral("b"), QStringLiteral("4417"),
                    QStringLiteral("vs_4417_2019_06_20190620"));
    rig.addDatabase(QStringLiteral("c"), QStringLiteral("5012"), QString());  // takes none
    rig.addDatabase(QStringLiteral("d"), QStringLiteral("3001"),
                    QStringLiteral("VS_3001_2018_12_20181220"));
    rig.enter(QStringLiteral("gone"), rig.dir.path() + QStringLiteral("/nowhere/dbsettings.dbf"));

    const auto dbs = installedDatabases(rig.program);
    ASSERT_EQ(dbs.size(), 4);
    const QString folder = rig.dir.path() + QStringLiteral("/arch");
    for (const char* n : {"VS_4417_2019_05_20190520.zip", "VS_4417_2019_06_20190620.zip",
                          "VS_4417_2019_07_20190720.zip", "VS_5012_2019_01_20190101.zip",
                          "VS_3001_2019_01_20190101.zip"})
        updtest::writeFile(folder + QLatin1Char('/') + QLatin1String(n), "x");
    QStringList pairs;
    // mid(8, 7) skips "VS_4417_" and keeps year and month, such as 2019_06. cleanPath drops the
    // closing slash, without which fileName() would be empty.
    for (const DuePair& p : dueList(dbs, archiveList(folder)))
        pairs << QFileInfo(QDir::cleanPath(p.database.folder)).fileName() + QLatin1Char(':') +
                     p.archive.name.mid(8, 7);
    // By database code, then archive name; the current code itself is not due, and the
    // database with an empty current code takes nothing.
    EXPECT_EQ(pairs, (QStringList{QStringLiteral("d:2019_01"), QStringLiteral("a:2019_06"),
                                  QStringLiteral("a:2019_07"), QStringLiteral("b:2019_07")}));
    // Blanks at the end of a code do not count in the comparison.
    EXPECT_TRUE(sortsAfter(QStringLiteral("VS_4417_2019_06_20190620"),
                           QStringLiteral("VS_4417_2019_05_20190520  ")));
    // The order is strict, so a database is not given its current update again.
    EXPECT_FALSE(sortsAfter(QStringLiteral("VS_4417_2019_05_20190520"),
                            QStringLiteral("VS_4417_2019_05_20190520")));
}
