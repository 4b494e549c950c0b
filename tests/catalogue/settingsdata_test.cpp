/*
 * Runs the settings functions against real files in a temporary folder. One group covers the
 * caption and value table: values are loaded, changed, saved and loaded again, and the raw rows
 * are read where the loaded values alone could hide a loss. Another covers the order password,
 * which is protected with a key that belongs to one user, so two key folders play two people on
 * one table. The rest edit text inside larger stores, a memo of field lists and an XML schema
 * file, and check that the neighbours of the edited entry survive.
 */
#include "catalogue/settingsdata.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "catalogue/settings.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "testutil.h"
#include "xbase/table.h"

using namespace catalogue;

namespace {

// Seeds a small table by hand instead of using the program's defaults, so that it can hold a
// caption nobody owns and a doubled one. Tests index these rows by position, so new seed rows
// belong at the end.
class SettingsDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("data/settings.dbf"));
        xbase::TableSpec spec;
        spec.fields = {{"CAPTION", xbase::FieldType::Character, 40},
                       {"VALUE", xbase::FieldType::Character, 254}};
        QDir().mkpath(dir.filePath("data"));
        auto t = xbase::Table::create(path, spec);
        ASSERT_TRUE(t);
        // Rows 1 and 2 share the caption Messbase with different values, which shows which of the
        // two is read and written. Rows 0 and 3 must come through a save unchanged.
        for (const auto& [c, v] :
             std::vector<std::pair<const char*, const char*>>{{"Unknown", "keep me"},
                                                              {"Messbase", "0"},
                                                              {"Messbase", "second"},
                                                              {"FilePath", "/x/"}})
            ASSERT_TRUE((*t)->append(
                {{"CAPTION", xbase::Value::text(c)}, {"VALUE", xbase::Value::text(v)}}));
    }
    // Reads the table as it is stored, without the interpretation that loadSettingValues adds.
    // EXPECT is used because ASSERT cannot return from a function that has a result; a failed read
    // is recorded and gives an empty list.
    std::vector<SettingRow> rows() {
        auto r = readSettingRows(path);
        EXPECT_TRUE(r);
        return r ? *r : std::vector<SettingRow>();
    }
    QTemporaryDir dir;
    QString path;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    platform::UserSecret secret{dir.filePath(QStringLiteral("config"))};
};

// Every key goes out through the save and comes back equal; rows the dialog does not own,
// and the second row of a doubled key, are left as they were.
TEST_F(SettingsDataTest, EverySettingRoundTripsThroughTheSave) {
    // The second pass starts from the table the first one saved. That is why the seeded Messbase
    // value "0" is checked in the first pass only: by the second it has been saved as true.
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        auto loaded = loadSettingValues(path, multi, secret);
        ASSERT_TRUE(loaded) << loaded.message().toStdString();
        if (!multi) {
            EXPECT_FALSE(loaded->messbase);  // the first Messbase row counts
        }

        SettingsValues v;
        v.messbase = true;
        v.messprg = false;
        v.comments = "Shared";
        v.findfiles = "Change";
        v.backupPath = "/arch/";
        v.updatePath = "/upd/";
        v.libPath = "/lib/";
        v.libCount = "Mat";
        v.libComm = false;
        v.povdani = "2";
        // The single-user save adds no ZhurnallPath row, so a path given here in that mode would
        // not come back and the comparison below would fail.
        v.zhurnallPath = multi ? "/log/" : "";
        v.orderEmail = "a@b.c";
        v.orderSMTP = "smtp.b.c";
        v.orderPort = "465";
        v.orderLogin = "user";
        // The semicolon, the space and the letter outside ASCII have to survive both the
        // protection and the table's text encoding.
        v.orderPassword = "pa;ss wörd";
        v.orderSSL = "2";  // the program's SMTP client: kept as 2
        v.orderCAFile = "/etc/company-ca.pem";
        ASSERT_TRUE(saveSettingValues(path, v, multi, secret));
        auto back = loadSettingValues(path, multi, secret);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v) << multi;
    }
    const auto all = rows();
    EXPECT_EQ(all[0].caption, "Unknown");
    EXPECT_EQ(all[0].value, "keep me");
    EXPECT_EQ(all[2].value, "second");
    EXPECT_EQ(all[3].value, "/x/");
    int journals = 0;
    // Each comparison adds 0 or 1, so this counts the rows with that caption over both passes.
    for (const auto& r : all) journals += r.caption == "ZhurnallPath";
    EXPECT_EQ(journals, 1);  // appended once, in multi-user mode only
}

// Follows a password stored as clear text: it loads as it stands, and the next ordinary save
// replaces it with the protected form without the user typing it again.
TEST_F(SettingsDataTest, PasswordIsStoredProtectedAndALegacyClearValueIsStillRead) {
    ASSERT_TRUE(loadSettingValues(path, false, secret));
    ASSERT_TRUE(writeSetting(path, "OrderPassword", "old clear"));
    auto loaded = loadSettingValues(path, false, secret);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->orderPassword, "old clear");
    ASSERT_TRUE(saveSettingValues(path, *loaded, false, secret));
    const auto stored = readSetting(path, "OrderPassword");
    // Two separate questions: did the read succeed, and does the caption have a value. Only after
    // both does **stored give the text.
    ASSERT_TRUE(stored && *stored);
    EXPECT_FALSE(stored->value().contains("old clear"));
    EXPECT_TRUE(platform::UserSecret::isProtected(**stored));
    // The mask keeps Qt's owner, group and other bits and leaves out 0x0700, the bits for the
    // current user. Read and write for the owner, 0x6000, must be all that remains, so one extra
    // bit for group or others fails the test.
    EXPECT_EQ(QFile::permissions(secret.keyFile()) & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Another user's key does not open it.
    platform::UserSecret other(dir.filePath(QStringLiteral("other")));
    // Shows that the other user has a working key, so the refusal on the next line comes from a
    // different key and not from the lack of one.
    ASSERT_TRUE(other.protect("x"));
    EXPECT_FALSE(other.unprotect(**stored));
    EXPECT_EQ(secret.unprotect(**stored), QString("old clear"));
}

// Someone whose key cannot open the stored password sees it empty and marked; saving their
// other settings keeps it byte for byte, and only a password they type replaces it.
TEST_F(SettingsDataTest, AnotherPersonsPasswordIsKeptWhenTheirOtherSettingsAreSaved) {
    auto mine = loadSettingValues(path, false, secret);
    ASSERT_TRUE(mine);
    mine->orderPassword = "owner's";
    ASSERT_TRUE(saveSettingValues(path, *mine, false, secret));
    const auto stored = readSetting(path, "OrderPassword");
    ASSERT_TRUE(stored && *stored);

    platform::UserSecret other(dir.filePath(QStringLiteral("other")));
    auto theirs = loadSettingValues(path, false, other);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(theirs->orderPassword.isEmpty());
    EXPECT_TRUE(theirs->orderPasswordOfAnother);
    // Changes a setting that has nothing to do with the password, so the save has real work to do
    // while the password stays empty and marked.
    theirs->orderEmail = "other@vessar.example";
    ASSERT_TRUE(saveSettingValues(path, *theirs, false, other));
    // Compares the protected text itself. Decrypting would not be enough, since protecting the
    // same password anew could give other text.
    EXPECT_EQ(readSetting(path, "OrderPassword")->value(), *stored);
    auto again = loadSettingValues(path, false, secret);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->orderPassword, "owner's");
    EXPECT_FALSE(again->orderPasswordOfAnother);
    EXPECT_EQ(again->orderEmail, "other@vessar.example");

    // The mark set by the load is still on theirs; a password that is not empty is what makes the
    // save replace the stored one.
    theirs->orderPassword = "new one";
    ASSERT_TRUE(saveSettingValues(path, *theirs, false, other));
    EXPECT_EQ(other.unprotect(readSetting(path, "OrderPassword")->value()), QString("new one"));
    // The roles are now reversed: the first person's key no longer opens the value, so they are
    // the one who sees it marked.
    EXPECT_TRUE(loadSettingValues(path, false, secret)->orderPasswordOfAnother);
}

// The VALUE column here has the width makeTable gives it, not the fixture's 254, and the protected
// form of forty characters does not fit. The save must report this, because a shortened value
// could not be opened again.
TEST_F(SettingsDataTest, APasswordTheTableCannotHoldIsRefused) {
    const QString narrow = dir.filePath("narrow/settings.dbf");
    ASSERT_TRUE(cattest::makeTable(narrow, {"CAPTION", "VALUE"}, {}));
    auto v = loadSettingValues(narrow, false, secret);
    ASSERT_TRUE(v);
    v->orderPassword = QString(40, 'p');
    EXPECT_FALSE(saveSettingValues(narrow, *v, false, secret));
}

// Writes the odd values straight into the table. "all" and "x" match no known word and load as
// "None", while "2.0" is not the text "2" but loads as it.
TEST_F(SettingsDataTest, ChoicesOutsideTheirWordsReadAsTheLastOption) {
    ASSERT_TRUE(loadSettingValues(path, false, secret));
    ASSERT_TRUE(writeSetting(path, "Comments", "all"));
    ASSERT_TRUE(writeSetting(path, "LibCount", "x"));
    ASSERT_TRUE(writeSetting(path, "Povdani", "2.0"));
    auto v = loadSettingValues(path, false, secret);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->comments, "None");
    EXPECT_EQ(v->libCount, "None");
    EXPECT_EQ(v->povdani, "2");
}

TEST_F(SettingsDataTest, FieldListsAreStoredInTheMainRowThroughTheWriter) {
    const QString folder = dir.filePath("db");
    QDir().mkpath(folder);
    xbase::TableSpec spec;
    spec.fields = {{"TBLNAME", xbase::FieldType::Character, 20},
                   {"FIELDTYPE", xbase::FieldType::Numeric, 3},
                   {"VALUES", xbase::FieldType::Memo, 0}};
    auto t = xbase::Table::create(folder + "/db2settings.dbf", spec);
    ASSERT_TRUE(t);
    // A decoy placed first: it has the same key but FIELDTYPE 1. Getting "no" back would mean that
    // the first row was taken instead of the one with FIELDTYPE -1.
    ASSERT_TRUE((*t)->append({{"TBLNAME", xbase::Value::text("x")},
                              {"FIELDTYPE", xbase::Value::number(1)},
                              {"VALUES", xbase::Value::text("GridFieldList =no;")}}));
    // The key is in lower case here and is asked for as GridFieldList, so case must not matter. X
    // on the second line shows whether rewriting one entry damages another.
    ASSERT_TRUE((*t)->append({{"TBLNAME", xbase::Value::text("docs")},
                              {"FIELDTYPE", xbase::Value::number(-1)},
                              {"VALUES", xbase::Value::text("gridfieldlist =a,b;\r\nX =1;")}}));
    t->reset();  // closed before the functions under test open it
    ASSERT_EQ(*readFieldList(folder, "GridFieldList"), "a,b");
    ASSERT_TRUE(savetodb(folder, "GridFieldList", "c,d"));
    // This key is not in the memo yet, so the call has to add an entry, where the one before
    // replaced an existing one.
    ASSERT_TRUE(savetodb(folder, "FullFieldList", "e"));
    EXPECT_EQ(*readFieldList(folder, "GridFieldList"), "c,d");
    EXPECT_EQ(*readFieldList(folder, "fullfieldlist"), "e");
    EXPECT_EQ(*readFieldList(folder, "X"), "1");
}

// Two schemas, with CurrentSchema naming the first. The second has an nd field of its own, so an
// edit that reaches the wrong schema shows. ND is in upper case and nm has an empty visible
// attribute, to test how names and ticks are read.
QByteArray schemaFile() {
    return platform::encode(
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<users>\r\n <User Id=\"DefaultUser\">\r\n"
            "  <CurrentSchema name=\"DefaultSchema\"/>\r\n"
            "  <schema name=\"DefaultSchema\"><VisualSettings><PrintList>\r\n"
            "   <fld name=\"docs\" type=\"-1\" visible=\"true\" Caption=\"Документи\">\r\n"
            "    <fld name=\"ND\" visible=\"true\" Caption=\"Позначення\"/>\r\n"
            "    <fld name=\"nm\" visible=\"\" Caption=\"Назва\"/>\r\n"
            "   </fld>\r\n  </PrintList></VisualSettings></schema>\r\n"
            "  <schema name=\"Інша\"><VisualSettings><PrintList>"
            "<fld name=\"nd\" visible=\"true\"/></PrintList></VisualSettings></schema>\r\n"
            " </User>\r\n</users>\r\n"),
        platform::CodePage::Windows1251);
}

TEST_F(SettingsDataTest, PrintFieldsAreEditedInTheSchemaInUse) {
    const QString folder = dir.filePath("db");
    const QString file = folder + "/UsersSettings/usersSettings.xml";
    ASSERT_TRUE(cattest::writeFile(file, schemaFile()));
    // The file has the id DefaultUser, so users are matched without regard to case. The outer docs
    // element only groups the fields and is not counted, which leaves two.
    auto read = readPrintFields(folder, "defaultuser");
    ASSERT_TRUE(read) << read.message().toStdString();
    ASSERT_EQ(read->size(), 2);
    EXPECT_EQ((*read)[0].name, "nd");
    EXPECT_EQ((*read)[0].caption, "Позначення");
    EXPECT_TRUE((*read)[0].visible);
    EXPECT_FALSE((*read)[1].visible);

    // Unchanged ticks write nothing.
    EXPECT_FALSE(*savePrintFields(folder, "defaultuser", *read, *read));
    EXPECT_FALSE(QFile::exists(folder + "/UsersSettings/usersSettings.xxx"));

    auto ticked = *read;
    ticked[0].visible = false;
    ticked[1].visible = true;
    auto saved = savePrintFields(folder, "defaultuser", *read, ticked);
    ASSERT_TRUE(saved) << saved.message().toStdString();
    EXPECT_TRUE(*saved);
    // The .xxx file holds the bytes from before the save, so the previous state can be restored
    // from it.
    EXPECT_EQ(cattest::readFile(folder + "/UsersSettings/usersSettings.xxx"), schemaFile());
    const QByteArray bytes = cattest::readFile(file);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    const QString text = platform::decode(bytes, platform::CodePage::Windows1251);
    // An unticked field is written as an empty attribute, not as "false", and the name keeps its
    // upper case although it was read as "nd".
    EXPECT_TRUE(text.contains("<fld name=\"ND\" visible=\"\" Caption=\"Позначення\"/>"));
    EXPECT_TRUE(text.contains("<fld name=\"nm\" visible=\"true\" Caption=\"Назва\"/>"));
    // The other schema is untouched, and the file parses again.
    EXPECT_TRUE(text.contains("<fld name=\"nd\" visible=\"true\"/>"));
    auto again = readPrintFields(folder, "defaultuser");
    ASSERT_TRUE(again);
    EXPECT_FALSE((*again)[0].visible);
    EXPECT_TRUE((*again)[1].visible);
}

}  // namespace

// The SSL box shows what the order mail does with the stored value: "0", empty or no number
// and "1" the SSL sender, any other number the program's own SMTP client.
TEST(OrderSSLChoice, StoredValuesAsTheOrderMailReadsThem) {
    // The stored text is judged as a number, not as a string: " 0 " gives "0" and "1.0" gives "1",
    // while "3" and "-1" both fall to "2".
    const std::pair<const char*, const char*> cases[] = {{"", "0"},  {"0", "0"}, {" 0 ", "0"},
                                                         {"x", "0"}, {"1", "1"}, {"1.0", "1"},
                                                         {"2", "2"}, {"3", "2"}, {"-1", "2"}};
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(orderSSLChoice(QString::fromLatin1(stored)), QString::fromLatin1(shown))
            << stored;
}
