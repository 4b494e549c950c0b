#include "catalogue/dbinfo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/text.h"
#include "testutil.h"

using namespace catalogue;

namespace {

TEST(DatabaseInfo, FragmentAndUpdateFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(cattest::makeInfo(dir.path(), "4417", "Стандарти", "VS_4417_2017_05_20170522",
                                  "<b>жирна</b>"));
    struct Case {
        QStringList files;
        bool protocol;
        bool changes;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"protupd_4417_2017_05_20170522.txt"}, true, false},
        {{"PROTUPD_4417_2017_05_20170522.TXT", "vervs_4417_2017_05.html"}, true, true},
    };
    for (const Case& c : cases) {
        for (const QString& f : c.files) ASSERT_TRUE(cattest::writeFile(dir.filePath(f), "x"));
        const DatabaseInfoView v = databaseInfo(dir.path());
        EXPECT_TRUE(v.found);
        EXPECT_EQ(!v.protocol.isEmpty(), c.protocol) << c.files.join(',').toStdString();
        EXPECT_EQ(!v.changeList.isEmpty(), c.changes) << c.files.join(',').toStdString();
        EXPECT_TRUE(v.fragment.contains(QStringLiteral("<td class=\"tbData\"><b>жирна</b></td>")));
        EXPECT_TRUE(v.fragment.contains(QStringLiteral("Код останнього оновлення:")));
        EXPECT_TRUE(v.fragment.contains(
            QStringLiteral("style=\"font-size: 10px\">VS_4417_2017_05_20170522</td>")));
        EXPECT_EQ(v.fragment.count(QStringLiteral("<tr>")), 8);
    }
    // No update code: no buttons, whatever files lie there.
    QTemporaryDir plain;
    ASSERT_TRUE(cattest::makeInfo(plain.path(), "1", "Без оновлень"));
    ASSERT_TRUE(cattest::writeFile(plain.filePath("protupd.txt"), "x"));
    const DatabaseInfoView v = databaseInfo(plain.path());
    EXPECT_TRUE(v.found && v.protocol.isEmpty() && v.changeList.isEmpty());

    const DatabaseInfoView none = databaseInfo(dir.filePath("missing"));
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.fragment.contains(QStringLiteral("За вказаним шляхом базу не знайдено!")));
    EXPECT_TRUE(none.fragment.contains(QStringLiteral("../picts/24x24/info2.ico")));
    EXPECT_TRUE(databaseInfo(QString()).fragment.contains(QStringLiteral("не знайдено")));

    const QString page = infoPage(QStringLiteral("<p>x</p>"), QStringLiteral("/prog/htm"));
    EXPECT_TRUE(page.contains(QStringLiteral("<base href=\"file:///prog/htm/\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"default.css\" media=\"screen\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("<body style=\"padding: 5px\"><p>x</p></body>")));
}

TEST(ErrorsLog, LineFormat) {
    QTemporaryDir dir;
    ASSERT_TRUE(appendErrorLog(dir.path(), QStringLiteral("loaddata"),
                               {QStringLiteral("1"), QStringLiteral(" Файл не знайдено "),
                                QStringLiteral("bases.dbf"), QString()}));
    ASSERT_TRUE(appendErrorLog(dir.path(), QStringLiteral("browser\t12"),
                               {QStringLiteral(" 2 "), QStringLiteral(" m ")}, true));
    const QByteArray expected =
        platform::encode(QStringLiteral("loaddata\t1\t Файл не знайдено \tbases.dbf\t.NULL.\t.NULL."
                                        "\t.NULL.\t.NULL.")) +
        "\n\r" + "browser\t12\t2\tm\t.NULL.\t.NULL.\t.NULL.\t.NULL.\t.NULL.\n\r";
    EXPECT_EQ(cattest::readFile(dir.filePath("Errors.log")), expected);
}

}  // namespace
