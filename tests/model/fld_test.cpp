#include "model/fld.h"

#include <gtest/gtest.h>

#include "model/configuration.h"
#include "model/htmlescape.h"
#include "openeddb.h"
#include "testdb.h"
#include "xbase/datacontext.h"

using namespace model;

namespace {

class Fld : public OpenedDbTest {
  protected:
    void SetUp() override {
        OpenedDbTest::SetUp();
        db_.messages.clear();
    }
    // Puts `main` on a document (record number = id) and makes it the current table.
    void onDocument(int id) {
        auto& ctx = config_->context();
        ASSERT_TRUE(ctx.find("main")->goTo(uint32_t(id)));
        ctx.select("main");
    }
    std::string render(const QString& key, const QString& keyValue = QString(), int style = 0,
                       int list = 1, const QString& keyColumn = "iff") {
        auto html = config_->CreateHTMLTable(key, keyColumn, keyValue, style, list);
        EXPECT_TRUE(html) << html.message().toStdString();
        return html ? html->toStdString() : std::string();
    }
};

TEST_F(Fld, ScalarRenderingsOfEveryType) {
    const std::string ok = (db_.program + "picts/ok.png").toStdString();
    const std::string no = (db_.program + "picts/no.png").toStdString();
    struct Case {
        int doc;
        const char* key;
        std::string html;
    };
    const Case cases[] = {
        {1, "docs_caption", "ДСТУ 3008:2015"},  // deciphered
        {1, "docs_nameua",
         "<A href=\"vessar://value{docs_rx_id}|{1}\">Документація. Звіти "
         "&lt;script&gt;x&lt;/script&gt;</A>"},
        {4, "docs_nameua", ""},  // NULL text
        {1, "docs_fpdf",
         "<A href=\"vessar://value{docs_fpdf}|{XX@dstu%203008.pdf}\">dstu 3008.pdf</A>"},
        {2, "docs_fpdf", ""},  // no file: no link, no text
        {3, "docs_fpdf", "<A href=\"vessar://value{docs_fpdf}|{СК@g.pdf}\">g.pdf</A>"},
        {1, "docs_pages", "12"},
        {1, "docs_price", "150.50"},
        {2, "docs_price", ""},
        {1, "docs_datepub", "5 березня 2015 р."},
        {2, "docs_datepub", ""},
        {1, "docs_flag1", "+"},
        {2, "docs_flag1", "+"},  // 1021 begins with 1
        {3, "docs_flag1", "-"},
        {4, "docs_flag1", ""},
        {1, "docs_flag2", "<img src=\"" + ok + "\" width=\"16\" height=\"16\">"},
        {2, "docs_flag2", "<img src=\"" + no + "\" width=\"16\" height=\"16\">"},
        {3, "docs_flag2", ""},
        {1, "knd", ""},  // a reference book's own row renders nothing
    };
    for (const Case& c : cases) {
        onDocument(c.doc);
        EXPECT_EQ(render(c.key), c.html) << c.key << " of " << c.doc;
    }
}

TEST_F(Fld, BlankNumbersAndFlagsShowAsEmptyLikeNull) {
    onDocument(3);
    xbase::RecordSet* main = config_->context().find("main");
    ASSERT_TRUE(main->replace("price", xbase::Value::blankNumber()));
    ASSERT_TRUE(main->replace("flag1", xbase::Value::blankNumber()));
    ASSERT_TRUE(main->replace("flag2", xbase::Value::blankLogical()));
    ASSERT_TRUE(main->value("price").isBlank());
    ASSERT_FALSE(main->value("flag2").isNull());
    for (const char* key : {"docs_price", "docs_flag1", "docs_flag2"})
        EXPECT_EQ(render(key), "") << key;
}

TEST_F(Fld, TextWithoutTheCipherKeyIsShownAsStored) {
    onDocument(1);
    fld* caption = config_->member("DOCS_CAPTION");
    ASSERT_NE(caption, nullptr);
    caption->setFldprop(QString());
    const QString stored = Cription::move_cr("ДСТУ 3008:2015");
    EXPECT_EQ(render("docs_caption"), htmlText(stored).toStdString());
}

TEST_F(Fld, ReferenceValueMergedIntoItsTemplate) {
    onDocument(1);
    EXPECT_EQ(render("docs_knd", "01.02", 0, 1, "knd"), "Житлові будинки (01.02)");
    EXPECT_EQ(render("docs_knd", " 01 ", 0, 1, "knd"), "Будівництво (01)");
    EXPECT_EQ(render("docs_knd", "77", 0, 1, "knd"), "");  // no row: empty
    EXPECT_EQ(render("docs_knd", "", 0, 1, "knd"), "");
    // The reference table is closed again after the request.
    EXPECT_FALSE(config_->context().isOpen("knd"));
    EXPECT_EQ(config_->context().selected().toLower(), "main");
}

TEST_F(Fld, MissingTablesOfListsAndReferences) {
    onDocument(1);
    EXPECT_EQ(render("docs_empty"),
              "<P color=red>Для реквізиту \"Порожній список\" даних немає</P>");
    EXPECT_EQ(render("docs_noref", "x"),
              "<P color=red>Для реквізиту Без довідника типу 'Значення з довідника' не вказано "
              "назву довідника</P>");
    const std::string bad = render("docs_bad");
    EXPECT_EQ(bad.rfind("<Div style ='background-color:red' >Помилка: ", 0), 0u) << bad;
    EXPECT_NE(bad.find("nosuch"), std::string::npos) << bad;
    EXPECT_FALSE(config_->CreateHTMLTable("docs_nothing", "iff", "", 0, 1));
}

TEST_F(Fld, ListAsTemplateSkipsEmptyMergesAndLeadingDelimiter) {
    onDocument(1);
    // Three rows; the second merges to an empty text.
    EXPECT_EQ(render("docs_az"), "Зміна №1<br>Зміна №3");
    EXPECT_EQ(render("docs_rx"),
              "<A href=\"vessar://value{DOCS_RX_RXID}|{2}\">2</A>,"
              "<A href=\"vessar://value{DOCS_RX_RXID}|{3}\">3</A>");
    onDocument(4);
    EXPECT_EQ(render("docs_az"), "");
    EXPECT_FALSE(config_->context().isOpen("docs_az"));
}

TEST_F(Fld, ListAsTable) {
    onDocument(1);
    const std::string html = render("docs_az", "I1", 1, 1);
    const std::string header =
        "<table id=\"docs_az\" WIDTH=\"100%\"><TR Class=\"TbHead\"><td>Зміна</td><td>Дата "
        "зміни</td><td>Файл зміни</td></TR>";
    EXPECT_EQ(html.rfind(header, 0), 0u) << html;
    // The attached-file flags come from docs_az_fl: its fl, or XX when it is NULL.
    EXPECT_NE(html.find("<tr Class=\"TbData\"><td>Зміна №1</td><td>10 січня 2016 р.</td><td><A "
                        "href=\"vessar://value{docs_az_fpdf}|{ЗМ@zm1.pdf}\">zm1.pdf</A></td></tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<tr Class=\"TbData\"><td></td><td></td><td></td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("{XX@zm3.pdf}"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 8), "</table>");
    // The full list has two columns; list type 3 fails the request.
    const std::string full = render("docs_az", "I1", 1, 2);
    EXPECT_EQ(full.find("Файл зміни"), std::string::npos);
    EXPECT_EQ(
        render("docs_az", "I1", 1, 3).rfind("<Div style ='background-color:red' >Помилка: ", 0),
        0u);
}

TEST_F(Fld, ListNameLinksToTheList) {
    fld* az = config_->member("docs_az");
    ASSERT_NE(az, nullptr);
    EXPECT_EQ(az->fldhtmlname().toStdString(), "<A href=\"vessar://value{docs_az}|{}\">Зміни</A>");
    az->fldidvalue = " 7 ";
    EXPECT_EQ(az->fldhtmlname().toStdString(), "<A href=\"vessar://value{docs_az}|{7}\">Зміни</A>");
    EXPECT_EQ(config_->member("docs_pages")->fldhtmlname(), "Сторінок");
}

// Lists keep their empty items (a doubled or trailing comma); the card and the grid pass
// over them.
TEST_F(Fld, EmptyListItemsAreKeptAndNameNoColumn) {
    fld* main = config_->maintbl;
    ASSERT_NE(main, nullptr);
    main->setFldprop(
        QStringLiteral("RefTable =docs;\r\nKeyFieldName =iff;\r\n"
                       "ShortFieldList =caption,,nameua,;\r\n"
                       "GridFieldList =caption, ,flag3;"));
    for (const char* list : {"ShortFieldList", "GridFieldList"}) main->ReadList(list);
    EXPECT_EQ(main->shortfieldlist, QStringList({"caption", "", "nameua", ""}));
    EXPECT_EQ(main->gridfieldlist, QStringList({"caption", "", "flag3"}));
    auto grid = config_->SetGridSetting(QStringLiteral("SearchResult"));
    ASSERT_TRUE(grid) << grid.message().toStdString();
    ASSERT_EQ(grid->columns.size(), 2u);
    EXPECT_EQ(grid->columns[1].field, QStringLiteral("flag3"));
    ASSERT_TRUE(config_->context().find("main")->goTo(1));
    auto card = config_->CreateHTMLTable("docs", "iff", "I1", 2, 1);
    ASSERT_TRUE(card) << card.message().toStdString();
    EXPECT_FALSE(card->contains(QStringLiteral("Помилка"))) << card->toStdString();
    EXPECT_TRUE(card->contains(QStringLiteral("ДСТУ 3008:2015")));
}

TEST_F(Fld, PropertyTextBuildsListsAndPlaceholders) {
    fld* main = config_->maintbl;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->fldkey, "docs");
    EXPECT_EQ(main->gridfieldlist, QStringList({"caption", "nameua", "flag3"}));
    EXPECT_EQ(main->fullfieldlist, QStringList({"caption", "nameua", "kst"}));
    EXPECT_EQ(config_->member("docs_knd")->relatedfieldscol, QStringList({"knd_name", "knd_code"}));
    fld* az = config_->member("docs_az");
    az->setFldprop("RefTable =t;\nDetailTemplate ={a} {} {b};");
    EXPECT_EQ(az->relatedfieldscol, QStringList({"t_a"}));  // stops at the empty placeholder
    EXPECT_EQ(az->getvalstring("reftable"), "t");
    // The first row of a key wins: docs_caption stays the text field.
    EXPECT_EQ(config_->member("docs_caption")->fldtype, 1);
    EXPECT_EQ(config_->member("docs_caption")->SortType(), -1);
    EXPECT_EQ(config_->member("docs_caption")->gridcolwidth, 25);
}

}  // namespace
