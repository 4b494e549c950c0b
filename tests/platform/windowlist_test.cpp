#include "platform/windowlist.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(WindowList, ListTextFromTheOwnWindowOnward) {
    struct Case {
        const char* name;
        QStringList titles;
        QString own;
        QString expected;
    };
    const QString head = QStringLiteral("Список робочих програм\r\r");
    const Case cases[] = {
        {"all windows", {"Редактор", "Термінал"}, {}, head + "Редактор\rТермінал\r"},
        {"windows above the own one are skipped",
         {"Тарвеск Вессар 1", "Vessar ", "Термінал"},
         "Vessar ",
         head + "Vessar\rТермінал\r"},
        {"own caption not shown: every window", {"А", "Б"}, "Немає такого", head + "А\rБ\r"},
        {"trailing blanks and zero characters",
         {QString("Один  "), QString("Д") + QChar(0) + "ва", "   "},
         {},
         head + "Один\rДва\r"},
        {"no titles", {}, {}, "Немає робочих програм"},
        {"only empty titles", {"", "  "}, {}, "Немає робочих програм"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listApp(c.titles, c.own), c.expected);
    }
}

TEST(WindowList, TitlesAreCutAt255Characters) {
    const QString longTitle(300, QChar(u'Ж'));
    EXPECT_EQ(cleanWindowTitle(longTitle).size(), 255);
    EXPECT_EQ(cleanWindowTitle(QString(254, u'a') + "  b"), QString(254, u'a'));
}

TEST(WindowList, NoDisplayMeansNoWindows) {
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_TRUE(topLevelWindowTitles().isEmpty());
    EXPECT_EQ(listApp(), "Немає робочих програм");
    if (!saved.isEmpty()) qputenv("DISPLAY", saved);
}
