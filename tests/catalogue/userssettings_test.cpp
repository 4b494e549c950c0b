#include "catalogue/userssettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/text.h"
#include "testutil.h"

using namespace catalogue;

namespace {

// A small schema file as databases carry it, in Windows-1251.
QByteArray sampleFile() {
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<users>\n"
        " <User Id=\"DefaultUser\">\n"
        "  <CurrentSchema name=\"DefaultSchema\"/>\n"
        "  <schema name=\"DefaultSchema\">\n"
        "   <VisualSettings>\n"
        "    <ScreenSettings><SearchList><fld name=\"docs\">\n"
        "     <field id=\"docs_name\" Caption=\"Назва\" IndexLen=\"100\"/>\n"
        "     <field id=\"docs_zero\" Caption=\"Нуль\" IndexLen=\"0\"/>\n"
        "     <group id=\"docs_list\" Caption=\"Список\">\n"
        "      <item id=\"list_text\" Caption=\"Текст\" IndexLen=\"20\" "
        "DisplayFunction=\"decr\"/>\n"
        "     </group>\n"
        "    </fld></SearchList></ScreenSettings>\n"
        "    <PrintList>\n"
        "     <fld name=\"docs\" type=\"-1\" visible=\"true\" Caption=\"Документи\">\n"
        "      <fld name=\"nd\" visible=\"true\" Caption=\"Позначення\" id=\"docs_nd\" "
        "type=\"1\"/>\n"
        "      <fld name=\"nm\" visible=\"\" Caption=\"Назва\" id=\"docs_nm\" type=\"1\"/>\n"
        "     </fld>\n"
        "     <fld name=\"second\"/>\n"
        "    </PrintList>\n"
        "    <OrderList><fld name=\"docs\" type=\"-1\" visible=\"true\"/></OrderList>\n"
        "   </VisualSettings>\n"
        "  </schema>\n"
        "  <schema name=\"Коротка\"><VisualSettings/></schema>\n"
        " </User>\n"
        " <User Id=\"Оператор\">\n"
        "  <CurrentSchema name=\"Моя\"/>\n"
        "  <schema name=\"Моя\"><VisualSettings><PrintList><fld name=\"mine\"/></PrintList>"
        "</VisualSettings></schema>\n"
        " </User>\n"
        "</users>\n");
    return platform::encode(text, platform::CodePage::Windows1251);
}

TEST(UsersSettings, ChoosesTheCurrentSchemaOrTheDefaultCopy) {
    auto s = UsersSettings::parse(sampleFile());
    ASSERT_TRUE(s) << s.message().toStdString();
    EXPECT_EQ(s->users(), QStringList({"DefaultUser", "Оператор"}));
    EXPECT_EQ(s->schemaNames(kDefaultUser), QStringList({"DefaultSchema", "Коротка"}));

    struct Case {
        QString user;
        QString schema;
        QString firstPrintField;
    };
    const Case cases[] = {
        {QStringLiteral("Оператор"), QStringLiteral("Моя"), QStringLiteral("mine")},
        // Ids compare exactly: the browser's "defaultuser" is a user the file does not know.
        {QStringLiteral("defaultuser"), kDefaultSchema, QStringLiteral("docs")},
        {QStringLiteral("Новий"), kDefaultSchema, QStringLiteral("docs")},
    };
    const QByteArray before = s->serialize();
    for (const Case& c : cases) {
        auto schema = s->schemaFor(c.user);
        ASSERT_TRUE(schema) << c.user.toStdString();
        EXPECT_EQ(schema->name(), c.schema);
        ASSERT_TRUE(schema->printList());
        EXPECT_EQ(schema->printList()->attr(QStringLiteral("name")), c.firstPrintField);
    }
    // Choosing changes nothing in the document.
    EXPECT_EQ(s->serialize(), before);

    // A known user whose current schema is not among theirs has none: no default copy.
    auto lost = UsersSettings::parse(
        "<users><User Id=\"DefaultUser\"><schema name=\"DefaultSchema\"/></User>"
        "<User Id=\"Lost\"><CurrentSchema name=\"Gone\"/><schema name=\"Other\"/></User>"
        "<User Id=\"NoCurrent\"><schema name=\"Other\"/></User></users>");
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->schemaFor(QStringLiteral("Lost")));
    EXPECT_FALSE(lost->schemaFor(QStringLiteral("NoCurrent")));
    ASSERT_TRUE(lost->schemaFor(QStringLiteral("Stranger")));
    EXPECT_EQ(lost->schemaFor(QStringLiteral("Stranger"))->name(), kDefaultSchema);
}

TEST(UsersSettings, SearchAndPrintStructures) {
    auto s = UsersSettings::parse(sampleFile());
    ASSERT_TRUE(s);
    auto schema = s->defaultSchema();
    ASSERT_TRUE(schema);
    // IndexLen 0 or missing is not offered; a child above 0 is, though its parent is not.
    QStringList ids;
    for (const SearchField& f : schema->searchFields()) ids << f.id;
    EXPECT_EQ(ids, QStringList({"docs_name", "list_text"}));
    EXPECT_EQ(schema->searchFields().last().displayFunction, QStringLiteral("decr"));
    EXPECT_EQ(schema->searchFields().first().caption, QStringLiteral("Назва"));

    auto print = schema->printList();
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->isLevel());
    ASSERT_EQ(print->children.size(), 2);
    EXPECT_TRUE(print->children[0].isVisible());
    EXPECT_FALSE(print->children[1].isVisible());  // an empty visible leaves it out
    EXPECT_FALSE(print->children[0].isLevel());
    ASSERT_TRUE(schema->orderList());
    EXPECT_FALSE(s->schemaFor(QStringLiteral("Оператор"))->orderList());
}

TEST(UsersSettings, WritesBackInWindows1251WithItsDeclaration) {
    QTemporaryDir dir;
    ASSERT_TRUE(cattest::writeFile(dir.filePath("UsersSettings/usersSettings.xml"), sampleFile()));
    const QString path = UsersSettings::pathIn(dir.path());
    auto s = UsersSettings::load(path);
    ASSERT_TRUE(s) << s.message().toStdString();
    ASSERT_TRUE(s->addSchemaCopy(QStringLiteral("Гість"), kDefaultUser, kDefaultSchema,
                                 QStringLiteral("Копія")));
    ASSERT_TRUE(s->setCurrentSchema(QStringLiteral("Оператор"), QStringLiteral("Моя")));
    EXPECT_FALSE(s->setCurrentSchema(QStringLiteral("Оператор"), QStringLiteral("Чужа")));
    ASSERT_TRUE(s->save(path));

    const QByteArray bytes = cattest::readFile(path);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"))
        << bytes.left(60).toStdString();
    // Cyrillic is stored as single Windows-1251 bytes, not UTF-8 nor character references.
    EXPECT_TRUE(bytes.contains(platform::encode(QStringLiteral("Копія"))));
    EXPECT_FALSE(bytes.contains("&#"));
    EXPECT_FALSE(bytes.contains(QStringLiteral("Копія").toUtf8()));

    auto again = UsersSettings::load(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->currentSchemaName(QStringLiteral("Гість")), QStringLiteral("Копія"));
    EXPECT_EQ(again->schemaFor(QStringLiteral("Гість"))->searchFields().size(), 2);
    // The untouched part keeps its lines as they were.
    EXPECT_TRUE(bytes.contains(
        platform::encode(QStringLiteral("      <fld name=\"nd\" visible=\"true\" "
                                        "Caption=\"Позначення\" id=\"docs_nd\" type=\"1\"/>\n"))));
}

TEST(UsersSettings, PickerItemsAndBrokenFiles) {
    auto s = UsersSettings::parse(sampleFile());
    ASSERT_TRUE(s);
    QStringList texts;
    QList<int> numbers;
    for (const SchemaPickItem& i : s->pickerItems(QStringLiteral("Оператор"))) {
        texts << i.text;
        numbers << (i.selectable ? i.number : 0);
    }
    EXPECT_EQ(texts, QStringList({"Стандартні схеми", "DefaultSchema", "Коротка", "",
                                  "Користувацькі схеми", "Моя"}));
    EXPECT_EQ(numbers, QList<int>({0, 1, 2, 0, 0, 3}));

    EXPECT_FALSE(UsersSettings::parse("<users><User></users>"));
    EXPECT_FALSE(UsersSettings::parse(QByteArray()));
    auto noDefault = UsersSettings::parse("<?xml version=\"1.0\"?><users/>");
    ASSERT_TRUE(noDefault);
    EXPECT_FALSE(noDefault->schemaFor(QStringLiteral("x")));
    EXPECT_FALSE(UsersSettings::load(QStringLiteral("/no/such/usersSettings.xml")));
}

}  // namespace
