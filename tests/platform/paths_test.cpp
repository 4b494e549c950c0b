#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/clock.h"
#include "platform/plainname.h"
#include "platform/uniquename.h"
#include "touch.h"

using testfiles::touch;
using namespace platform;

TEST(Paths, Normalize) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DATA\\Settings.DBF", "DATA/Settings.DBF"},
        {".\\data\\..\\htm\\x.htm", "htm/x.htm"},
        {"C:\\Vessar\\bases.dbf", "/Vessar/bases.dbf"},
        {"..\\..\\a", "../../a"},
        {"\\..\\a", "/a"},
        {"a\\\\b\\", "a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeStoredPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Paths, ResolvesWithoutRegardToCase) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + "/data/settings.dbf");
    touch(root + "/Бази/Docs.DBF");

    auto r = resolveExisting("DATA\\Settings.DBF", root);
    ASSERT_TRUE(r) << r.message().toStdString();
    EXPECT_EQ(*r, root + "/data/settings.dbf");
    EXPECT_EQ(*resolveExisting(".\\бази\\..\\БАЗИ\\docs.dbf", root), root + "/Бази/Docs.DBF");
    EXPECT_EQ(*resolveExisting(root + "/DATA/SETTINGS.dbf"), root + "/data/settings.dbf");

    auto missing = resolveExisting("data\\nothere.dbf", root);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.message().contains("data\\nothere.dbf"));
    // New files keep the existing folders' spelling and their own.
    EXPECT_EQ(resolvePath("DATA\\New.DBF", root), root + "/data/New.DBF");
    EXPECT_FALSE(storedPathExists("", root));
}

TEST(Paths, ExactSpellingWinsAmongCaseTwins) {
    QTemporaryDir tmp;
    touch(tmp.path() + "/a.dbf");
    touch(tmp.path() + "/A.dbf");
    EXPECT_EQ(*resolveExisting("A.dbf", tmp.path()), tmp.path() + "/A.dbf");
    EXPECT_EQ(*resolveExisting("a.dbf", tmp.path()), tmp.path() + "/a.dbf");
}

TEST(Paths, ShortPath) {
    QTemporaryDir tmp;
    QDir(tmp.path()).mkdir("Data");
    EXPECT_EQ(ShortPath(tmp.path() + "/DATA"), tmp.path() + "/Data");
    EXPECT_EQ(ShortPath(tmp.path() + "\\data\\"), tmp.path() + "/Data/");
    EXPECT_EQ(ShortPath(tmp.path() + "/nothere"), QString());
}

TEST(Paths, SearchPathOrder) {
    QTemporaryDir tmp;
    const QString p = tmp.path();
    touch(p + "/data/toolbar.dbf");
    touch(p + "/picts/toolbar.dbf");
    touch(p + "/picts/open.png");
    touch(p + "/project/vessarv.exe");
    touch(p + "/other/only.txt");
    SearchPath sp(p);
    EXPECT_EQ(sp.find("TOOLBAR.DBF"), p + "/data/toolbar.dbf");
    EXPECT_EQ(sp.find("open.PNG"), p + "/picts/open.png");
    EXPECT_EQ(sp.find("vessarv.exe"), p + "/project/vessarv.exe");
    EXPECT_EQ(sp.find("only.txt"), QString());
    EXPECT_EQ(sp.find("other\\only.txt"), p + "/other/only.txt");
    touch(p + "/toolbar.dbf");
    EXPECT_EQ(sp.find("toolbar.dbf"), p + "/toolbar.dbf");  // the default folder first
    EXPECT_EQ(sp.folders().size(), 7);
}

TEST(UniqueName, ShapeAndNeverTwice) {
    ManualClock clock;
    QSet<QString> seen;
    QString prev;
    for (int i = 0; i < 2000; ++i) {
        if (i % 100 == 0) clock.advanceMs(1);
        const QString n = uniqueName(clock);
        ASSERT_EQ(n.size(), 10);
        ASSERT_EQ(n[0], QChar('_'));
        for (int k = 1; k < 10; ++k)
            ASSERT_TRUE(n[k].isDigit() || (n[k] >= 'A' && n[k] <= 'Z')) << n.toStdString();
        ASSERT_FALSE(seen.contains(n));
        ASSERT_GT(n, prev);
        seen.insert(n);
        prev = n;
    }
    // Later times give later names.
    clock.advanceMs(3600 * 1000);
    EXPECT_GT(uniqueName(clock), prev);
}

TEST(Paths, PlainNameChecker) {
    for (const char* good : {"4417SAMPLE.fvl", "protupd_4417_2017_05.txt", "Норми ДБН.docx",
                             ".hidden", "a..b", "x-y_z (1).zip"})
        EXPECT_TRUE(platform::checkPlainName(QString::fromUtf8(good))) << good;
    const QString tooLong(128, QChar(0x0416));  // 256 bytes in UTF-8
    for (const QString& bad : {QString(),
                               QStringLiteral("."),
                               QStringLiteral(".."),
                               QStringLiteral("../../zz"),
                               QStringLiteral("a/b"),
                               QStringLiteral("a\\b"),
                               QStringLiteral("..\\x"),
                               QStringLiteral("c:x"),
                               QStringLiteral("/etc/passwd"),
                               QStringLiteral("x\ny"),
                               QStringLiteral("x\ty"),
                               QStringLiteral("a\x7f"),
                               QStringLiteral(" lead"),
                               QStringLiteral("trail "),
                               QStringLiteral("a*b"),
                               QStringLiteral("a?b"),
                               QStringLiteral("a\"b"),
                               QStringLiteral("<a>"),
                               QStringLiteral("a|b"),
                               tooLong,
                               QString(QChar(0))}) {
        const platform::Status s = platform::checkPlainName(bad);
        ASSERT_FALSE(s) << bad.toStdString();
        EXPECT_TRUE(s.message().contains(bad)) << s.message().toStdString();
    }
}
