// The browser's rows in setusers: layouts per computer, the column texts, and the table's
// set-up, which never destroys a table it cannot open.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "browser/layoutmemory.h"

using namespace browsing;

namespace {

std::unique_ptr<xbase::Database> container(const QTemporaryDir& tmp) {
    auto db = xbase::Database::create(tmp.filePath("edb.dbc"));
    EXPECT_TRUE(db);
    return std::move(*db);
}

}  // namespace

TEST(LayoutMemory, RowsPerComputerName) {
    QTemporaryDir tmp;
    auto db = container(tmp);
    auto ready = ensureSetusers(*db);
    ASSERT_TRUE(ready && *ready);
    auto t = db->openTable(QStringLiteral("setusers"), xbase::OpenMode::Shared);
    ASSERT_TRUE(t);
    BrowserLayout one;
    one.splitLeft = 333;
    one.splitTop = 222;
    one.left = 10;
    one.top = -5;  // stored as 0
    one.width = 1100;
    one.height = 20000;  // more than four digits hold
    one.columns = {{1, 24, true}, {3, 150, true}, {2, 0, false}};
    BrowserLayout two = one;
    two.splitLeft = 444;
    two.columns = {{1, 24, true}};
    ASSERT_TRUE(writeBrowserLayout(**t, QStringLiteral("PC-One"), one));
    ASSERT_TRUE(writeBrowserLayout(**t, QStringLiteral("pc-two"), two));
    ASSERT_TRUE(writeBrowserLayout(**t, QStringLiteral("pc-one "), one));  // the same row
    EXPECT_EQ((*t)->recordCount(), 2u);
    EXPECT_EQ((*t)->value(1, QStringLiteral("colord"))->asText(), QStringLiteral("  1  3  2"));
    EXPECT_EQ((*t)->value(1, QStringLiteral("colwidth"))->asText(), QStringLiteral("  24 150   0"));
    EXPECT_EQ((*t)->value(1, QStringLiteral("ena"))->asText(), QStringLiteral("ttf"));

    auto a = readBrowserLayout(**t, QStringLiteral("PC-ONE"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->splitLeft, 333);
    EXPECT_EQ(a->splitTop, 222);
    EXPECT_EQ(a->top, 0);
    EXPECT_EQ(a->height, 9999);
    EXPECT_EQ(a->wstate, 2);
    EXPECT_EQ(a->tset, 0);
    ASSERT_EQ(a->columns.size(), 3);
    EXPECT_EQ(a->columns[1].position, 3);
    EXPECT_EQ(a->columns[1].width, 150);
    EXPECT_FALSE(a->columns[2].enabled);
    auto b = readBrowserLayout(**t, QStringLiteral("pc-two"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->splitLeft, 444);
    EXPECT_FALSE(readBrowserLayout(**t, QStringLiteral("pc-three")));

    ASSERT_TRUE(deleteBrowserLayout(**t, QStringLiteral("Pc-One")));
    EXPECT_FALSE(readBrowserLayout(**t, QStringLiteral("pc-one")));
    EXPECT_TRUE(readBrowserLayout(**t, QStringLiteral("pc-two")));

    ASSERT_TRUE(ensureBaseId(**t, QStringLiteral("7")));
    ASSERT_TRUE(ensureBaseId(**t, QStringLiteral("8")));  // the first one stays
    int baseIds = 0;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r)
        if ((*t)->value(r, QStringLiteral("muser"))->asText() == QStringLiteral("_baseid_")) {
            ++baseIds;
            EXPECT_EQ((*t)->value(r, QStringLiteral("nform"))->asText(), QStringLiteral("7"));
        }
    EXPECT_EQ(baseIds, 1);
}

TEST(LayoutMemory, ColumnTextsThatDoNotParseEndTheList) {
    EXPECT_EQ(parseColumns("  1  2", "  24 100", "tt").size(), 2);
    EXPECT_EQ(parseColumns("  1 x2", "  24 100", "tt").size(), 1);
    EXPECT_EQ(parseColumns("  1  2", "  24", "tt").size(), 1);
    EXPECT_TRUE(parseColumns("", "", "").isEmpty());
}

TEST(LayoutMemory, SetUpMakesTheTableButNeverDestroysOneItCannotOpen) {
    QTemporaryDir tmp;
    auto db = container(tmp);
    // Stale files of a table the container does not list go before it is made.
    {
        QFile stale(tmp.filePath("setusers.dbf"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    auto made = ensureSetusers(*db);
    ASSERT_TRUE(made && *made);
    EXPECT_TRUE(db->hasTable(QStringLiteral("setusers")));
    EXPECT_TRUE(db->openTable(QStringLiteral("setusers")));
    // Listed but its file gone: made anew.
    ASSERT_TRUE(QFile::remove(tmp.filePath("setusers.dbf")));
    made = ensureSetusers(*db);
    ASSERT_TRUE(made && *made);
    EXPECT_TRUE(db->openTable(QStringLiteral("setusers")));
    // Listed and there, but not readable: left as it is.
    QFile f(tmp.filePath("setusers.dbf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(32, '\xff'));
    f.close();
    QFile again(tmp.filePath("setusers.dbf"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const QByteArray damaged = again.readAll();
    again.close();
    made = ensureSetusers(*db);
    ASSERT_TRUE(made);
    EXPECT_FALSE(*made);
    EXPECT_TRUE(db->hasTable(QStringLiteral("setusers")));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), damaged);
    EXPECT_TRUE(QFile::exists(tmp.filePath("setusers.fpt")));
}

TEST(LayoutMemory, StateColoursFromTheColourRow) {
    struct Case {
        const char *nform, *ngrid;
        const char *stand, *colord;
    };
    const Case cases[] = {
        {",чинний,скасований,", ",255,backcolor,", ",чинний,скасований,", ",255,16777215,"},
        {",чинний,скасований,", "", ",чинний,скасований,", ",16777215,16777215,"},
        {",backcolor,,", ",1,", "", ",1,"},
        {"", "", "", ","},
    };
    for (const Case& c : cases) {
        const StateColours got =
            stateColours(QString::fromUtf8(c.nform), QString::fromUtf8(c.ngrid), 16777215);
        EXPECT_EQ(got.stand, QString::fromUtf8(c.stand)) << c.nform;
        EXPECT_EQ(got.colord, QString::fromUtf8(c.colord)) << c.nform;
    }
    QTemporaryDir tmp;
    auto db = container(tmp);
    ASSERT_TRUE(ensureSetusers(*db));
    auto t = db->openTable(QStringLiteral("setusers"));
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->append({{"muser", xbase::Value::text("_color_")},
                              {"machine", xbase::Value::text("pc")},
                              {"nform", xbase::Value::text(QStringLiteral(",чинний,"))},
                              {"ngrid", xbase::Value::text(",255,")}}));
    EXPECT_EQ(readStateColours(**t, "PC", 0).stand, QStringLiteral(",чинний,"));
    EXPECT_EQ(readStateColours(**t, "other", 0).stand, QString());
}
