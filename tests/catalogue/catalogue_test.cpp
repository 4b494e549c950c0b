#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

#include "platform/clock.h"
#include "testutil.h"
#include "xbase/table.h"

using namespace catalogue;

namespace {

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Catalogue::create(dir.filePath(QStringLiteral("bases.dbf"))));
        cat = std::make_unique<Catalogue>(Catalogue::inProgramFolder(dir.path()));
    }
    QString add(const QString& parent, int type, const QString& name) {
        auto e = cat->addEntry(parent, type);
        EXPECT_TRUE(e) << e.message().toStdString();
        EXPECT_TRUE(cat->rename(e->id, name));
        return e->id;
    }
    QStringList names(const QString& folder) {
        QStringList out;
        auto rows = cat->children(folder);
        EXPECT_TRUE(rows);
        if (rows)
            for (const auto& e : *rows) out << e.name;
        return out;
    }
    QTemporaryDir dir;
    std::unique_ptr<Catalogue> cat;
};

TEST_F(CatalogueTest, FixedFoldersAndPictures) {
    EXPECT_EQ(names(kRootId), QStringList({"Бази \"Тарвеск\"", "Власні бази"}));
    auto tarv = cat->find(QStringLiteral(" tarv "));
    ASSERT_TRUE(tarv && *tarv);
    EXPECT_TRUE((*tarv)->isFolder());
    EXPECT_FALSE((*tarv)->users);
    EXPECT_TRUE(isFixedFolder(QStringLiteral("user ")));
    EXPECT_FALSE(isFixedFolder(QStringLiteral("User")));
    // Ids compare exactly unless the caller asks otherwise (openconf does).
    EXPECT_FALSE(cat->find(QStringLiteral("TARV"))->has_value());
    EXPECT_TRUE(cat->find(QStringLiteral("TARV"), true)->has_value());

    EXPECT_EQ(entryPicture(kFolder, true), 1);
    EXPECT_EQ(entryPicture(kFolder, false), 2);
    EXPECT_EQ(entryPicture(kDatabase, true), 3);
    EXPECT_EQ(entryPicture(kDatabase, false), 4);
}

TEST_F(CatalogueTest, NewEntriesGetDistinctIdsWithinOneTick) {
    platform::ManualClock clock;  // never moves: every id falls into the same tick
    QSet<QString> ids;
    for (int i = 0; i < 20; ++i) {
        auto e = cat->addEntry(kUserFolderId, i % 2 ? kFolder : kDatabase, clock);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->id.size(), 10);
        EXPECT_TRUE(e->id.startsWith(QLatin1Char('_')));
        EXPECT_TRUE(e->available);
        EXPECT_FALSE(e->users);
        EXPECT_TRUE(e->dbpath.isEmpty());
        ids.insert(e->id);
    }
    EXPECT_EQ(ids.size(), 20);
    EXPECT_EQ(cat->children(kUserFolderId)->size(), 20);
}

TEST_F(CatalogueTest, DeletingAFolderMarksEveryGeneration) {
    const QString a = add(kUserFolderId, kFolder, "A");
    const QString b = add(a, kFolder, "B");
    const QString c = add(b, kFolder, "C");
    const QString dbInC = add(c, kDatabase, "DB in C");
    add(a, kDatabase, "DB in A");
    add(kUserFolderId, kDatabase, "Sibling");
    const QString other = add(kSupplierFolderId, kFolder, "Other");
    add(other, kDatabase, "Elsewhere");

    auto marked = cat->remove(b);  // two levels deep: B, C and the database in C
    ASSERT_TRUE(marked) << marked.message().toStdString();
    EXPECT_EQ(*marked, 3);
    EXPECT_EQ(names(a), QStringList{"DB in A"});
    EXPECT_TRUE(names(c).isEmpty());
    EXPECT_FALSE(cat->find(dbInC)->has_value());
    EXPECT_EQ(names(other), QStringList{"Elsewhere"});

    // On disk: only the chosen folder got the X; the rows below keep their ids.
    auto t = xbase::Table::open(cat->path());
    ASSERT_TRUE(t);
    QStringList deletedIds;
    xbase::Reader r(**t, true);
    while (r.next())
        if (r.isDeleted()) deletedIds << r.value(QStringLiteral("id"))->asText().trimmed();
    EXPECT_EQ(deletedIds, QStringList({"X" + b.mid(1), c, dbInC}));

    // A fixed folder goes the same way, with everything in it.
    ASSERT_TRUE(cat->remove(kUserFolderId));
    EXPECT_EQ(names(kRootId), QStringList{"Бази \"Тарвеск\""});
    auto all = cat->all();
    ASSERT_TRUE(all);
    for (const auto& e : *all) EXPECT_NE(e.parent, a) << e.name.toStdString();
    EXPECT_FALSE(cat->remove(QStringLiteral("_NOSUCH123")));
}

TEST_F(CatalogueTest, PropertiesAndCatalogueForADatabase) {
    const QString f = add(kUserFolderId, kFolder, "F");
    ASSERT_TRUE(
        cat->setFolderProperties(f, QStringLiteral("Папка"), QStringLiteral("<b>Опис</b>")));
    auto e = cat->find(f);
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->comment, QStringLiteral("<b>Опис</b>"));
    const QString d = add(f, kDatabase, "D");
    ASSERT_TRUE(cat->setDatabaseProperties(d, QStringLiteral("_REMEMBER1"), QStringLiteral("База"),
                                           QStringLiteral("/srv/Bases/Db/dbsettings.dbf")));
    EXPECT_FALSE(cat->find(d)->has_value());
    EXPECT_EQ((*cat->find(QStringLiteral("_REMEMBER1")))->dbpath,
              QStringLiteral("/srv/Bases/Db/dbsettings.dbf"));

    ASSERT_TRUE(writeCatalogueWithDatabase(dir.path(), QStringLiteral("/srv/Sample Db"),
                                           QStringLiteral("Зразкова база")));
    auto rows = cat->children(kSupplierFolderId);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0).dbpath, QStringLiteral("/srv/Sample Db/dbsettings.dbf"));
    EXPECT_EQ(rows->at(0).itemtype, kDatabase);
    EXPECT_EQ(names(kRootId).size(), 2);
}

TEST(CatalogueRules, PathsCodesAndUpdateFiles) {
    struct PathCase {
        const char* in;
        const char* folder;
        const char* stored;
    };
    const PathCase paths[] = {
        {"D:\\Bases\\4417\\dbsettings.dbf", "D:\\Bases\\4417\\", "D:\\Bases\\4417\\dbsettings.dbf"},
        {"/srv/My Bases/db2settings.dbf", "/srv/My Bases/", "/srv/My Bases/dbsettings.dbf"},
        {"dbsettings.dbf", "", "\\dbsettings.dbf"},
    };
    for (const PathCase& c : paths) {
        EXPECT_EQ(folderPart(QString::fromUtf8(c.in)), QString::fromUtf8(c.folder)) << c.in;
        EXPECT_EQ(dbpathForFolder(folderPart(QString::fromUtf8(c.in))), QString::fromUtf8(c.stored))
            << c.in;
    }
    // A chosen folder keeps its spelling: a case-sensitive file system needs it.
    EXPECT_EQ(dbpathForFolder(QStringLiteral("/data/MyBase")),
              QStringLiteral("/data/MyBase/dbsettings.dbf"));

    struct CodeCase {
        const char* code;
        bool own;
        bool looksOwn;
    };
    const CodeCase codes[] = {{"xxxx", true, true},    {" XxXx ", true, true},
                              {"4417", false, false},  {"X123", false, true},
                              {"12XXXX", false, true}, {"xxx", false, true},
                              {"", false, false}};
    for (const CodeCase& c : codes) {
        EXPECT_EQ(isOwnDatabaseCode(QString::fromUtf8(c.code)), c.own) << c.code;
        EXPECT_EQ(looksLikeOwnDatabase(QString::fromUtf8(c.code)), c.looksOwn) << c.code;
    }

    EXPECT_EQ(protocolFileName(QStringLiteral("VS_4417_2017_05_20170522")),
              QStringLiteral("protupd_4417_2017_05_20170522.txt"));
    EXPECT_EQ(changeListFileName(QStringLiteral("VS_4417_2017_05_20170522")),
              QStringLiteral("VERVS_4417_2017_05.html"));
    EXPECT_EQ(protocolFileName(QStringLiteral(" vs_1_2 ")), QStringLiteral("protupd_1_2.txt"));
    EXPECT_TRUE(protocolFileName(QStringLiteral("  ")).isEmpty());
    EXPECT_TRUE(changeListFileName(QString()).isEmpty());
}

TEST(CatalogueInfo, ReadsTheFirstRecordCaseBlind) {
    QTemporaryDir dir;
    ASSERT_TRUE(cattest::makeTable(dir.filePath(QStringLiteral("Info.DBF")),
                                   {"ID", "NAME", "COMMENT*", "CRNTUPDATE"},
                                   {{"4417", "  Повна назва ", "<i>при</i>", "VS_4417_2017_05_1"},
                                    {"", "db2settings.dbf", "", ""}}));
    EXPECT_TRUE(hasInfo(dir.path()));
    auto info = readInfo(dir.path() + QStringLiteral("/"));
    ASSERT_TRUE(info) << info.message().toStdString();
    EXPECT_EQ(info->id, QStringLiteral("4417"));
    EXPECT_EQ(info->name, QStringLiteral("Повна назва"));
    EXPECT_EQ(info->comment, QStringLiteral("<i>при</i>"));
    EXPECT_EQ(info->crntupdate, QStringLiteral("VS_4417_2017_05_1"));
    EXPECT_FALSE(readInfo(dir.filePath(QStringLiteral("none"))));
    EXPECT_FALSE(hasInfo(QString()));
}

}  // namespace
