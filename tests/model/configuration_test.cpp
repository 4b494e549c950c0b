/*
 * Checks how a database configuration opens, what it refuses, and the texts it produces. The
 * Opened tests start from a database already opened by OpenedDbTest and read its properties, HTML
 * cards and grid columns. Refusals fills in a TestDb, writes it, damages or alters it and then
 * opens it, comparing the recorded message boxes. The notice tests mostly call the date, version
 * and notice functions directly with a fixed day, and one at the end goes through a real opening.
 * Message texts are compared literally, so a changed wording or line break in the program fails
 * here.
 */
#include "model/configuration.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "openeddb.h"
#include "testdb.h"
#include "xbase/datacontext.h"

using namespace model;
using platform::ScriptedMessages;
using testdb::T;
using testdb::TestDb;

namespace {

// Builds cards from the shared open configuration. The helpers return plain std::string so that
// searches and failure output work on UTF-8 bytes.
class Opened : public OpenedDbTest {
  protected:
    // The number serves both as the record to go to in main and as the id passed on as text, so
    // the sample data must keep the two equal. Failures are reported with EXPECT because ASSERT
    // cannot be used in a function that returns a value; the empty string then makes the caller's
    // searches fail instead of dereferencing a missing result.
    std::string card(int id, int list = 1) {
        auto& ctx = config_->context();
        EXPECT_TRUE(ctx.find("main")->goTo(uint32_t(id)));
        auto html = config_->CreateHTMLTable("docs", "iff", QString::number(id), 2, list);
        EXPECT_TRUE(html);
        return html ? html->toStdString() : std::string();
    }
    // Repeats the card's row markup exactly, attribute case and closing \r included. Caption and
    // value go in unescaped, so a caller looking for escaped text must pass it escaped, as with
    // "&lt;3&gt;".
    static std::string row(const std::string& caption, const std::string& value) {
        return "<TR><TD Class=\"TbHead\" width=\"30%\">" + caption +
               "</TD><td Class=\"TbData\" width=\"70%\">" + value + "</td></TR>\r";
    }
};

TEST_F(Opened, PropertiesAndContextAfterOpening) {
    EXPECT_EQ(config_->caption, "Стандарти");
    EXPECT_EQ(config_->bdid, "1001");  // info's code replaces the catalogue id
    EXPECT_EQ(config_->psblupdate, "p1");
    EXPECT_EQ(config_->dbpath, db_.folder + "db2settings.dbf");
    EXPECT_EQ(config_->UserSettings, db_.folder + "UsersSettings/usersSettings.xml");
    ASSERT_TRUE(config_->Schema);
    EXPECT_EQ(config_->Schema->name, "DefaultSchema");
    EXPECT_EQ(config_->Schema->xml, "defaultuser");  // the user whose schema is asked
    auto& ctx = config_->context();
    EXPECT_TRUE(ctx.isOpen("dbsettings"));
    EXPECT_TRUE(ctx.isOpen("main"));
    EXPECT_EQ(ctx.selected().toLower(), "main");
    EXPECT_EQ(ctx.find("main")->value("id").asNumber(), 1);
    EXPECT_TRUE(config_->Field_yes(" CAPTION "));
    EXPECT_FALSE(config_->Field_yes("nosuch"));
    // The text was enciphered by the scrambler, so getting "abc" back shows that this database
    // opened with the scrambler chosen and not the keyed cipher.
    EXPECT_EQ(config_->decrypt(Cription::move_cr("abc")), "abc");
    EXPECT_TRUE(db_.messages.asked().isEmpty());  // no notice for this code
    // Tables of the context can name decr() in their expressions.
    auto sorted = xbase::Query::select({xbase::q::col("DECR(caption)").as("c")})
                      .from("main")
                      .orderBy("c")
                      .run(ctx);
    // The order is taken from the alias c, which holds deciphered text. Г sorts before Д, so the
    // ГОСТ record leads the ДСТУ ones; sorting the stored cipher text would not follow the
    // alphabet.
    ASSERT_TRUE(sorted) << sorted.message().toStdString();
    ASSERT_TRUE((*sorted)->goTop());
    EXPECT_EQ((*sorted)->value(0).asText().trimmed(), "ГОСТ 2.105");
}

TEST_F(Opened, CardOfADocument) {
    const std::string html = card(1);
    // rfind with position 0 can match only at the very start, which makes this a starts-with test
    // that does not scan the rest of the card.
    EXPECT_EQ(html.rfind("<table id=\"docs\" WIDTH=\"100%\">", 0), 0u) << html;
    EXPECT_NE(html.find(row("Позначення", "ДСТУ 3008:2015")), std::string::npos) << html;
    // Values are text: the script in the name stays text.
    EXPECT_NE(html.find("Звіти &lt;script&gt;x&lt;/script&gt;</A>"), std::string::npos);
    // Searches the whole card and not just the name row, so a raw tag let through by another row
    // would fail too.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find(row("Класифікатор", "Житлові будинки (01.02)")), std::string::npos);
    EXPECT_NE(html.find(row("Ціна", "150.50")), std::string::npos);
    EXPECT_NE(html.find(row("Дата видання", "5 березня 2015 р.")), std::string::npos);
    // Lists: the name links to the list of this document; related documents link by id.
    EXPECT_NE(
        html.find(row("<A href=\"vessar://value{docs_az}|{1}\">Зміни</A>", "Зміна №1<br>Зміна №3")),
        std::string::npos)
        << html;
    EXPECT_NE(html.find("<A href=\"vessar://value{DOCS_RX_RXID}|{2}\">2</A>"), std::string::npos);
    // An empty flag3 shows no row; no library or comment rows while c_enabled is off.
    EXPECT_EQ(html.find(">Стан<"), std::string::npos);
    EXPECT_EQ(html.find("Коментар"), std::string::npos);
    // The closing text is 12 characters long, 8 for </table> and 4 for <br>, so this pins what the
    // card ends with.
    EXPECT_EQ(html.substr(html.size() - 12), "</table><br>");
}

// Covers three outcomes for a value: a flag code is shown by its name, a null flag gives no row,
// and empty text or a list without rows drops the caption as well.
TEST_F(Opened, CardShowsFlagNamesAndSkipsEmptyValues) {
    const std::string html = card(3);
    EXPECT_NE(html.find(row("Стан", "Скасований")), std::string::npos) << html;
    EXPECT_NE(html.find(row("Ознака", "-")), std::string::npos);
    EXPECT_EQ(html.find("Чинність"), std::string::npos);  // NULL flag
    const std::string bare = card(4);
    EXPECT_EQ(bare.find("Назва"), std::string::npos);
    EXPECT_EQ(bare.find("Зміни"), std::string::npos);  // no rows: an empty list
    // The full list: caption, name and text state.
    const std::string full = card(3, 2);
    // List 2 selects another set of rows: the text state appears and the price, which list 1 shows
    // for document 1, does not.
    EXPECT_NE(full.find(row("Стан тексту", "скасований")), std::string::npos);
    EXPECT_EQ(full.find("Ціна"), std::string::npos);
}

// These rows need both the three extra tables open and c_enabled on. The comments setting then
// decides between shared comments and the user's own, while the copy count and the library note
// stay the same in the four cases.
TEST_F(Opened, LibraryAndCommentRowsFollowTheBrowserSettings) {
    auto& ctx = config_->context();
    for (const char* t : {"libr", "minireestrall", "minireestr"})
        ASSERT_TRUE(config_->openShared(t));
    // Held by reference, so each change made below reaches the next card without reopening the
    // database.
    CardOptions& o = config_->cardOptions();
    o.c_enabled = true;
    o.libcount = "All";
    o.libcomm = "1";
    o.computerName = "WS-01";
    // The two flags say which kind of comment must show: "Shared" gives true and false, "User" the
    // reverse, "All" both and "None" neither.
    struct Case {
        const char* comments;
        bool shared, own;
    };
    for (const Case c : {Case{"All", true, true}, Case{"Shared", true, false},
                         Case{"User", false, true}, Case{"None", false, false}}) {
        o.comments = QString::fromLatin1(c.comments);
        // Returns to the selection that opening leaves, so a pass does not depend on what the
        // tables opened above or the previous card left selected.
        ctx.select("main");
        const std::string html = card(1);
        EXPECT_NE(html.find(row("<i>К-сть ел. примірників</i>", "2")), std::string::npos);
        EXPECT_EQ(html.find("мат. примірників"), std::string::npos);  // 0
        EXPECT_NE(
            html.find(row("<i>Примітка до документу (бібліотека)</i>", "На полиці &lt;3&gt;")),
            std::string::npos);
        const bool shared =
            html.find("<i><b>Коментар 1</b>&nbsp;&nbsp;20 травня 2024 р.</i>") != std::string::npos;
        EXPECT_EQ(shared, c.shared) << c.comments;
        // An empty comment has no heading even when shared comments are on, and the next one keeps
        // its own number: 1 and 3 appear, not 1 and 2.
        EXPECT_EQ(html.find("Коментар 2") != std::string::npos, false);  // empty
        EXPECT_EQ(html.find("<b>Коментар 3</b>") != std::string::npos, c.shared);
        EXPECT_EQ(html.find("<b>Свій коментар</b>") != std::string::npos, c.own) << c.comments;
        // Comments belonging to someone else stay out in every mode, "All" included.
        EXPECT_EQ(html.find("Чужий"), std::string::npos);
        // Kept HTML of comments is sanitised; line breaks kept.
        EXPECT_EQ(html.find("<script"), std::string::npos);
        EXPECT_EQ(html.find("onclick"), std::string::npos);
        if (c.shared) {
            EXPECT_NE(html.find("</br>\rрядок 2"), std::string::npos) << html;
        }
    }
    // The tables remain open here, so the missing rows are due to the switch alone.
    o.c_enabled = false;
    EXPECT_EQ(card(1).find("примірників"), std::string::npos);
}

TEST_F(Opened, GridColumnsFromTheGridList) {
    auto grid = config_->SetGridSetting("SearchResult");
    ASSERT_TRUE(grid) << grid.message().toStdString();
    EXPECT_EQ(grid->recordSource, "SearchResult");
    // Must stop the test on a wrong count, since the loop and the checks after it index three
    // columns directly.
    ASSERT_EQ(grid->columns.size(), 3u);
    struct Want {
        const char* field;
        const char* header;
        const char* tooltip;
        int width;
        bool deciphered;
    };
    // The second column has an empty header but still a tooltip, so the tooltip cannot simply be
    // taken from the header. Only the first column is marked as enciphered.
    const Want want[] = {{"caption", "Позначення", "Позначення", 25, true},
                         {"nameua", "", "Назва", 20, false},
                         {"flag3", "Стан", "Стан", 6, false}};
    for (size_t i = 0; i < 3; ++i) {
        const GridColumn& c = grid->columns[i];
        EXPECT_EQ(c.field, want[i].field);
        EXPECT_EQ(c.header, want[i].header);
        EXPECT_EQ(c.tooltip, want[i].tooltip);
        EXPECT_EQ(c.width, want[i].width);
        EXPECT_EQ(c.deciphered, want[i].deciphered);
        // Ties the column to the definition registered under table and field name, for example
        // docs_caption, by comparing with what member() returns.
        EXPECT_EQ(c.oField, config_->member(QStringLiteral("docs_") + want[i].field));
    }
    const GridColumn& flags = grid->columns[2];
    ASSERT_EQ(flags.pictures.size(), 2);
    EXPECT_EQ(flags.pictures[0].key, "ЧН");
    // A flag value with a trailing blank, as a fixed-width column holds it, still finds its
    // picture. A null value finds none and gives nullptr, so callers must test the result before
    // using it.
    EXPECT_EQ(flags.pictureFor(T("СК "))->picture.asText().trimmed(), "picts/no.png");
    EXPECT_EQ(flags.pictureFor(xbase::Value()), nullptr);
    EXPECT_TRUE(grid->columns[0].pictures.isEmpty());
    // The picture lists are already filled at this point, and the table behind them is not left
    // open in the context.
    EXPECT_FALSE(config_->context().isOpen("flagpic"));
    // Cells of enciphered columns read deciphered.
    auto* main = config_->context().find("main");
    ASSERT_TRUE(main->goTo(2));
    // The cell takes the configuration because the deciphering is done through it; the next line
    // reads a column not marked as enciphered, which comes back as stored.
    EXPECT_EQ(grid->cell(*config_, *main, 0).asText(), "ДСТУ Б В.2");
    EXPECT_EQ(grid->cell(*config_, *main, 1).asText().trimmed(), "Будівлі");
}

// ----- refusals and messages

class Refusals : public testing::Test {
  protected:
    void SetUp() override { testdb::standard(db_); }
    // Looks at the last message only, so a test that cares about the number of boxes has to check
    // it separately. The ASSERT leaves just this helper, but it keeps last() from being called on
    // an empty list.
    void expectRefused(const QString& text, int type, const QString& title) {
        auto c = db_.open();
        EXPECT_FALSE(c);
        ASSERT_FALSE(db_.messages.asked().isEmpty());
        const auto& m = db_.messages.last();
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.type, type);
        EXPECT_EQ(m.title, title);
    }
    TestDb db_;
    const QString id_ = QStringLiteral("_A12345678");
};

TEST_F(Refusals, UnknownEntryIsRefusedSilently) {
    ASSERT_TRUE(db_.write());
    // The id changes after writing, so the files are intact and only the lookup of the entry can
    // fail.
    db_.id = "_nothere";
    EXPECT_FALSE(db_.open());
    EXPECT_TRUE(db_.messages.asked().isEmpty());
}

TEST_F(Refusals, MissingInformationOrDefinitions) {
    for (const char* file : {"info.dbf", "db2settings.dbf"}) {
        // A fresh database for each pass, because the first one is left without its information
        // file and would hide the effect of removing the second.
        TestDb db;
        testdb::standard(db);
        ASSERT_TRUE(db.write());
        ASSERT_TRUE(QFile::remove(db.folder + file));
        EXPECT_FALSE(db.open());
        ASSERT_EQ(db.messages.asked().size(), 1);
        EXPECT_EQ(db.messages.last().text,
                  QStringLiteral("Неможливо завантажити файл конфігурації!\r") + id_);
        EXPECT_EQ(db.messages.last().type, platform::mb::IconExclamation);
        EXPECT_EQ(db.messages.last().title, "Повідомлення");
    }
}

TEST_F(Refusals, DefinitionsThatDoNotOpen) {
    ASSERT_TRUE(db_.write());
    QFile f(db_.folder + "db2settings.dbf");
    // WriteOnly truncates, so just these 11 bytes remain: the file exists but cannot be read as a
    // table. That gives another message than the missing file above. Closing it flushes the text
    // before the opening reads it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a table");
    f.close();
    expectRefused("Не вдається відкрити настройки", platform::mb::IconError,
                  "Багатокорстувацька версія програми.");
}

TEST_F(Refusals, SchemaFileMissing) {
    ASSERT_TRUE(db_.write());
    ASSERT_TRUE(QFile::remove(db_.folder + "UsersSettings/usersSettings.xml"));
    // This box has type 0 and no title. Null and empty QStrings compare equal, so the check
    // accepts either.
    expectRefused("Файлу настройок не знайдено.", 0, QString());
}

TEST_F(Refusals, NoSchemaForTheUserStillOpens) {
    ASSERT_TRUE(db_.write());
    auto env = db_.environment();
    // The lookup succeeds but holds no schema, which is different from a failed lookup. Opening
    // must go on and leave Schema empty.
    env.schemas = [](const QString&, const QString&) {
        return platform::Result<std::optional<DisplaySchema>>(std::optional<DisplaySchema>());
    };
    auto c = Configuration::create(id_, "Docs", env);
    ASSERT_TRUE(c);
    EXPECT_FALSE((*c)->Schema);
}

// Goes through three openings of one folder: index missing and rebuilding declined, the same with
// rebuilding accepted, then the container missing. The order matters, since declining must leave
// the index absent for the second opening to ask again.
TEST_F(Refusals, ContainerOrDocumentsMissing) {
    ASSERT_TRUE(db_.write());
    ASSERT_TRUE(QFile::remove(db_.folder + "docs.cdx"));  // no order Id
    // Asked once, naming the file and what is wrong, whether to rebuild the index.
    const QString opening = QStringLiteral("Неможливо відкрити базу!\r") + id_ + QLatin1Char('\n');
    db_.messages.queueAnswer(platform::answer::No);
    EXPECT_FALSE(db_.open());
    ASSERT_EQ(db_.messages.asked().size(), 1);
    const auto& asked = db_.messages.asked().front();
    EXPECT_TRUE(asked.text.startsWith(opening)) << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(QStringLiteral("docs.cdx"))) << asked.text.toStdString();
    EXPECT_TRUE(asked.text.endsWith(QStringLiteral("Перебудувати індекси бази?")));
    // The type adds the buttons to the icon. A question needs YesNo; the missing container further
    // down gets the icon alone, as no rebuilding is offered for it.
    EXPECT_EQ(asked.type, platform::mb::YesNo + platform::mb::IconExclamation);
    // Yes: rebuilt from the tag definitions kept beside it, the database opens.
    db_.messages.clear();
    db_.messages.queueAnswer(platform::answer::Yes);
    auto opened = db_.open();
    ASSERT_TRUE(opened) << opened.message().toStdString();
    // One box in total: the question itself, with no further message after a successful rebuild.
    EXPECT_EQ(db_.messages.asked().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(db_.folder + "docs.cdx"));
    // Drops the test's hold on the opened configuration before a file is removed from its folder
    // and the folder is opened again.
    opened->reset();
    db_.messages.clear();
    ASSERT_TRUE(QFile::remove(db_.folder + "edb.dbc"));
    EXPECT_FALSE(db_.open());
    ASSERT_EQ(db_.messages.asked().size(), 1);
    EXPECT_TRUE(db_.messages.last().text.startsWith(opening));
    EXPECT_TRUE(db_.messages.last().text.contains(QStringLiteral("edb.dbc")))
        << db_.messages.last().text.toStdString();
    EXPECT_EQ(db_.messages.last().type, platform::mb::IconExclamation);
}

// The named definitions file does not exist at first, so two boxes come in a fixed order: first
// the missing file, then the general failure with the database id.
TEST_F(Refusals, SecondInformationRecordNamesTheDefinitions) {
    db_.definitionsName = "other.dbf";
    ASSERT_TRUE(db_.write());
    auto c = db_.open();
    EXPECT_FALSE(c);
    ASSERT_EQ(db_.messages.asked().size(), 2);
    EXPECT_EQ(db_.messages.asked()[0].text, "Файл конфігурації не знайдено!");
    EXPECT_EQ(db_.messages.asked()[0].type, platform::mb::IconExclamation);
    EXPECT_EQ(db_.messages.asked()[1].text, QStringLiteral("Неможливо відкрити базу!\r") + id_);

    // With the file there, it is read while dbsettings stays db2settings.dbf.
    db_.messages.clear();
    ASSERT_TRUE(QFile::copy(db_.folder + "db2settings.dbf", db_.folder + "other.dbf"));
    // The .fpt holds the memo fields of the .dbf and has to be copied under the same base name.
    ASSERT_TRUE(QFile::copy(db_.folder + "db2settings.fpt", db_.folder + "other.fpt"));
    auto opened = db_.open();
    ASSERT_TRUE(opened) << opened.message().toStdString();
    EXPECT_EQ((*opened)->dbpath, db_.folder + "other.dbf");
    EXPECT_EQ((*opened)->settingfilename, db_.folder + "other.dbf");
    // Finding a member shows that the definitions were really read from the copy and not merely
    // that its path was stored.
    EXPECT_NE((*opened)->member("docs_az"), nullptr);
}

// A second record without a name names no file: the folder alone is no field definitions.
TEST(Opening, SecondInformationRecordWithoutANameNamesNoFile) {
    // Blanks count as no name just like the empty string, and both give the two boxes of a missing
    // file.
    for (const char* name : {"", "   "}) {
        SCOPED_TRACE(std::string("name '") + name + "'");
        testdb::TestDb db;
        testdb::standard(db);
        db.definitionsName = QString::fromLatin1(name);
        ASSERT_TRUE(db.write()) << testdb::TestDb::error.toStdString();
        auto c = db.open();
        EXPECT_FALSE(c);
        ASSERT_EQ(db.messages.asked().size(), 2);
        EXPECT_EQ(db.messages.asked()[0].text, "Файл конфігурації не знайдено!");
        EXPECT_EQ(db.messages.asked()[0].type, platform::mb::IconExclamation);
    }
}

// ----- notices

TEST(Notices, UpdateCodeDatesMustBeRealDates) {
    struct Case {
        const char* code;
        bool valid;
    };
    const Case cases[] = {
        {"VS_4417_2026_03_20260115", true},  {"VS_4417_2026_03_20260231", false},
        {"VS_4417_2027_03_20270115", false},  // after this year
        {"VS_4417_2026_03_20261301", false}, {"VS_4418_2026_03_20260115", false},
        {"VS_4417_2026_03_2026011", false},  {"XS_4417_2026_03_20260115", false},
        {"VS_4417_2024_03_2024+1+1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updateCodeDate(c.code, "4417", 2026).has_value(), c.valid) << c.code;
    // The time part is dropped and the day comes first, so 05.03 is 5 March. 31 April and the
    // empty text give no date.
    EXPECT_EQ(*flagUpdateDate("05.03.2026 10:11:12", 2026), QDate(2026, 3, 5));
    EXPECT_FALSE(flagUpdateDate("31.04.2026 10:11:12", 2026));
    EXPECT_FALSE(flagUpdateDate("", 2026));
}

// As text "10" would sort before "9", hence numbers. The first differing part decides, so 4 beats
// 3.99.99, and missing parts count as zero, which makes 3.2 equal to 3.2.0.
TEST(Notices, VersionsComparePartByPartAsNumbers) {
    EXPECT_GT(compareVersions("3.10.0", "3.9.5"), 0);
    EXPECT_LT(compareVersions("3.9", "3.10"), 0);
    EXPECT_EQ(compareVersions("3.2", "3.2.0"), 0);
    EXPECT_GT(compareVersions("4", "3.99.99"), 0);
}

// Fixes the day at 10 March 2026 and keeps the day file in a temporary folder, so results depend
// neither on the clock nor on earlier runs.
class NoticeFiles : public testing::Test {
  protected:
    void SetUp() override {
        in_.code = "4417";
        in_.fullName = "ДСТУ фонд";
        in_.today = QDate(2026, 3, 10);
        in_.actbdFile = dir_.filePath("ActBD_4417.txt");
    }
    // Only the trailing date varies. The fixed 2026_07 is the part that reappears in the notice as
    // 07-2026.
    static QString updateCode(const QDate& d) {
        return "VS_4417_2026_07_" + d.toString("yyyyMMdd");
    }
    QTemporaryDir dir_;
    NoticeInput in_;
};

TEST_F(NoticeFiles, StaleAndFlagNoticesOncePerDay) {
    struct Case {
        int daysOld;
        bool messbase;
        QString flag;
        bool stale, flagNotice;
    };
    // The stale notice starts at 40 days and needs messbase; the flag notice ignores messbase.
    // Forty days before 10 March is 29 January, so in the last case the flag has the same day as
    // the update and does not count as later, while 1 March in the case before it does.
    const Case cases[] = {
        {39, true, "", false, true},
        {40, true, "", true, true},
        {40, false, "", false, true},
        {40, true, "01.03.2026 10:00:00", true, false},
        {40, true, "29.01.2026 10:00:00", true, true},  // flag time not after the update
    };
    for (const Case& c : cases) {
        // The day file written by the previous case would silence this one.
        QFile::remove(in_.actbdFile);
        in_.crntupdate = updateCode(in_.today.addDays(-c.daysOld));
        in_.messbase = c.messbase;
        in_.flagupdate = c.flag;
        const QString text = openingNotices(in_);
        EXPECT_EQ(text.contains("ЗАСТАРІЛА"), c.stale) << c.daysOld << c.flag.toStdString();
        EXPECT_EQ(text.contains("НЕОБХІДНО"), c.flagNotice) << c.daysOld << c.flag.toStdString();
        if (c.stale) {
            EXPECT_TRUE(text.startsWith("Інформація в БД < ДСТУ фонд > - ЗАСТАРІЛА !\r"));
            EXPECT_TRUE(text.contains("відповідно до ІПС 07-2026.\r"));
        }
        // The same day again: nothing.
        EXPECT_EQ(openingNotices(in_), "");
        // The file holds the bare day with no line end, and that is what keeps the second call
        // quiet.
        QFile act(in_.actbdFile);
        ASSERT_TRUE(act.open(QIODevice::ReadOnly));
        EXPECT_EQ(act.readAll(), "10.03.2026");
    }
}

// With code 1001 even an update 100 days old and messbase on give no stale notice. The version
// notice is not limited to once a day, so both passes must show it.
TEST_F(NoticeFiles, OtherDatabasesNeverTouchTheDayFileAndSeeTheVersionNotice) {
    in_.code = "1001";
    in_.crntupdate = updateCode(in_.today.addDays(-100));
    in_.messbase = true;
    in_.versionFile = dir_.filePath("VerVessar.txt");
    QFile v(in_.versionFile);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    // Only the first line counts as the version. 2.9.7 is older than 2.10.1 by number, though not
    // by text order.
    v.write("2.10.1\r\nignored");
    v.close();
    in_.programVersion = "2.9.7";
    for (int i = 0; i < 2; ++i) {  // at every opening
        const QString text = openingNotices(in_);
        EXPECT_TRUE(
            text.startsWith("Версія, використовуваної Вами програми Вессар 2.9.7 - НЕАКТУАЛЬНА.\r"))
            << text.toStdString();
        EXPECT_FALSE(text.contains("ЗАСТАРІЛА"));
    }
    EXPECT_FALSE(QFile::exists(in_.actbdFile));
    in_.programVersion = "2.10.1";
    EXPECT_EQ(openingNotices(in_), "");
}

// Sets up both notices, an old update with Messbase on and no flag time, and expects them joined
// in a single box. Reopening on the same day stays silent because of the day file.
TEST(NoticeOpening, ShownOnceInOneBoxWhenTheDatabaseOpens) {
    TestDb db;
    testdb::standard(db);
    db.code = "4417";
    db.crntupdate = "VS_4417_2025_12_20251201";
    db.settings = {{T("Messbase"), T("1")}};
    ASSERT_TRUE(db.write());
    ASSERT_TRUE(db.open());
    ASSERT_EQ(db.messages.asked().size(), 1);
    EXPECT_EQ(db.messages.last().title, "Тарвеск-Вессар2");
    EXPECT_EQ(db.messages.last().type, platform::mb::IconExclamation);
    EXPECT_TRUE(db.messages.last().text.contains("ЗАСТАРІЛА"));
    EXPECT_TRUE(db.messages.last().text.contains("НЕОБХІДНО"));
    db.messages.clear();
    ASSERT_TRUE(db.open());
    EXPECT_TRUE(db.messages.asked().isEmpty());
}

}  // namespace
