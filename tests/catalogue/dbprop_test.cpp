#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "catalogue/dbprop_logic.h"
#include "platform/messages.h"
#include "testutil.h"
#include "xbase/dbcprops.h"
#include "xbase/table.h"

using namespace catalogue;
using xbase::Value;

namespace {

// A container edb.dbc holding one table, setusers.
bool makeContainer(const QString& folder) {
    using xbase::FieldType;
    xbase::TableSpec spec;
    spec.fields = {{"OBJECTID", FieldType::Integer},
                   {"PARENTID", FieldType::Integer},
                   {"OBJECTTYPE", FieldType::Character, 10},
                   {"OBJECTNAME", FieldType::Character, 128},
                   {"PROPERTY", FieldType::Memo}};
    QDir().mkpath(folder);
    auto t = xbase::Table::create(QDir(folder).filePath("edb.dbc"), spec);
    if (!t) return false;
    if (!(*t)->append({{"OBJECTID", Value::number(1)},
                       {"PARENTID", Value::number(1)},
                       {"OBJECTTYPE", Value::text("Database")},
                       {"OBJECTNAME", Value::text("Database")}}))
        return false;
    return bool(
        (*t)->append({{"OBJECTID", Value::number(2)},
                      {"PARENTID", Value::number(1)},
                      {"OBJECTTYPE", Value::text("Table")},
                      {"OBJECTNAME", Value::text("setusers")},
                      {"PROPERTY", Value::binary(xbase::tablePropertyBlob("setusers.dbf"))}}));
}

class DbPropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Catalogue::create(dir.filePath("bases.dbf")));
        cat = std::make_unique<Catalogue>(Catalogue::inProgramFolder(dir.path()));
        db = dir.filePath("My Base");
        ASSERT_TRUE(makeContainer(db));
        ASSERT_TRUE(cattest::writeFile(db + "/dbsettings.dbf", "x"));
        auto e = cat->addEntry(kUserFolderId, kDatabase);
        ASSERT_TRUE(e);
        id = e->id;
    }
    void markers(const QStringList& nforms) {
        std::vector<QStringList> rows;
        for (const QString& n : nforms) rows.push_back({"_baseid_", n});
        rows.push_back({"other", "ignored"});
        ASSERT_TRUE(cattest::makeTable(db + "/setusers.dbf", {"MUSER", "NFORM"}, rows));
    }
    int liveMarkers() {
        auto t = xbase::Table::open(db + "/setusers.dbf");
        int n = 0;
        xbase::Reader r(**t);
        while (r.next()) n += r.value("muser")->asText().trimmed() == "_baseid_";
        return n;
    }
    QTemporaryDir dir;
    std::unique_ptr<Catalogue> cat;
    QString db, id;
    platform::ScriptedMessages messages;
};

TEST_F(DbPropTest, ChoosingAFolderMigratesAndKeepsItsSpelling) {
    ASSERT_TRUE(cattest::makeInfo(db, "xxxx", "Назва з info"));
    DbPropLogic logic(*cat, messages, id, "", "");
    messages.queuePick(db);
    messages.queueAnswer(platform::answer::Yes);
    logic.chooseFolder();
    EXPECT_EQ(messages.asked()[0].kind, platform::ScriptedMessages::Kind::PickFolder);
    EXPECT_EQ(messages.asked()[0].title, QStringLiteral("Вкажіть розташування бази"));
    EXPECT_EQ(messages.asked()[1].text, QStringLiteral("Прочитати інформацію про базу?"));
    EXPECT_EQ(logic.path, db + "/db2settings.dbf");  // as chosen, no recasing
    EXPECT_TRUE(QFileInfo::exists(db + "/db2settings.dbf"));
    EXPECT_EQ(logic.name, QStringLiteral("Назва з info"));

    // A folder without any settings file: the box keeps its value.
    messages.clear();
    logic.folderChosen(dir.filePath("Empty"));
    EXPECT_EQ(messages.last().text, QStringLiteral("Файл db2settings не знайдено."));
    EXPECT_EQ(logic.path, db + "/db2settings.dbf");
}

TEST_F(DbPropTest, SavingTakesTheRememberedIdWhenItIsFree) {
    markers({"_REMEMBER1", "_SECOND001"});
    ASSERT_TRUE(cattest::makeInfo(db, "XxXx", "old"));
    DbPropLogic logic(*cat, messages, id, "Моя база", db + "/db2settings.dbf");
    ASSERT_TRUE(logic.save());
    EXPECT_EQ(logic.dbid, QStringLiteral("_REMEMBER1"));
    auto e = cat->find("_REMEMBER1");
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->name, QStringLiteral("Моя база"));
    EXPECT_EQ((*e)->dbpath, db + "/dbsettings.dbf");  // dbsettings.dbf, whatever the box says
    EXPECT_EQ(liveMarkers(), 2);                      // the remembered rows stay
    // An own database's info takes the catalogue name.
    auto info = readInfo(db);
    EXPECT_EQ(info->name, QStringLiteral("Моя база"));
    // A second save works on the same row under its new id.
    logic.name = "Друга назва";
    ASSERT_TRUE(logic.save());
    EXPECT_EQ((*cat->find("_REMEMBER1"))->name, QStringLiteral("Друга назва"));
}

TEST_F(DbPropTest, ARememberedIdInUseIsDropped) {
    auto other = cat->addEntry(kUserFolderId, kDatabase);
    markers({other->id.toLower()});  // compared without regard to case
    DbPropLogic logic(*cat, messages, id, "Назва", db + "/");
    ASSERT_TRUE(logic.save());
    EXPECT_EQ(logic.dbid, id);
    EXPECT_EQ((*cat->find(id))->name, QStringLiteral("Назва"));
    EXPECT_EQ(liveMarkers(), 0);
}

TEST_F(DbPropTest, RefusalsAndMissingTables) {
    // No edb.dbc: nothing saved.
    DbPropLogic none(*cat, messages, id, "X", dir.filePath("Nowhere/dbsettings.dbf"));
    EXPECT_FALSE(none.save());
    EXPECT_EQ(messages.last().text, QStringLiteral("Файл бази (EDB) не знайдено."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Увага!"));
    EXPECT_TRUE((*cat->find(id))->name.isEmpty());
    // No setusers: name and path saved, id kept.
    DbPropLogic plain(*cat, messages, id, "Без setusers", db + "/dbsettings.dbf");
    ASSERT_TRUE(plain.save());
    EXPECT_EQ((*cat->find(id))->name, QStringLiteral("Без setusers"));
    // A container that cannot be read: the message, the row unchanged.
    ASSERT_TRUE(cattest::writeFile(db + "/edb.dbc", "not a table"));
    DbPropLogic broken(*cat, messages, id, "Інша", db + "/dbsettings.dbf");
    EXPECT_TRUE(broken.save());
    EXPECT_EQ(messages.last().text, QStringLiteral("Неможливо відкрити базу!"));
    EXPECT_EQ((*cat->find(id))->name, QStringLiteral("Без setusers"));
}

TEST_F(DbPropTest, AnotherUsersRowLockReachesTheUserAsANotice) {
    auto e = cat->find(id);
    ASSERT_TRUE(e && *e);
    auto other = xbase::Table::open(cat->path(), xbase::OpenMode::Shared);
    ASSERT_TRUE(other);
    ASSERT_TRUE((*other)->lockRecord((*e)->recno));
    DbPropLogic logic(*cat, messages, id, "Моя база", db + "/db2settings.dbf");
    EXPECT_FALSE(logic.save());
    ASSERT_FALSE(messages.asked().isEmpty());
    EXPECT_EQ(messages.last().text, kLockedMessage);
    EXPECT_EQ(messages.last().title, QStringLiteral("Повідомлення"));
    EXPECT_EQ(platform::mb::iconOf(messages.last().type),
              platform::mb::iconOf(platform::mb::IconInformation));
    EXPECT_EQ((*cat->find(id))->name, QString());
    // Once let go, the same save goes through.
    ASSERT_TRUE((*other)->unlockRecord((*e)->recno));
    messages.clear();
    EXPECT_TRUE(logic.save());
    EXPECT_EQ((*cat->find(logic.dbid))->name, QStringLiteral("Моя база"));
}

}  // namespace
