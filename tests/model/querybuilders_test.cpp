#include <gtest/gtest.h>

#include <set>

#include "model/configuration.h"
#include "model/fld.h"
#include "openeddb.h"
#include "testdb.h"
#include "xbase/datacontext.h"

using namespace model;
using testdb::D;
using testdb::N;
using xbase::Value;

namespace {

class Search : public OpenedDbTest {
  protected:
    fld& f(const char* key) {
        fld* d = config_->member(key);
        EXPECT_NE(d, nullptr) << key;
        return *d;
    }
    // The ids a query finds, in any order; every document at most once.
    std::multiset<int> ids(const SearchQuery& s) {
        auto rows = s.run(config_->context());
        EXPECT_TRUE(rows) << rows.message().toStdString() << " "
                          << s.query.describe().toStdString();
        std::multiset<int> out;
        if (!rows) return out;
        xbase::forEachRow(**rows, [&] {
            out.insert(int((*rows)->value("id").asNumber()));
            return true;
        });
        return out;
    }
    std::multiset<int> ids(const std::optional<SearchQuery>& s) {
        EXPECT_TRUE(s.has_value());
        return s ? ids(*s) : std::multiset<int>();
    }
};

using Ids = std::multiset<int>;

TEST_F(Search, NumberBounds) {
    // Pages: 12, 5, 6, 10.
    struct Case {
        int kind;
        Value low, high;
        Ids found;
    };
    const Case cases[] = {
        {1, N(5), Value(), {1, 3, 4}},  // lower bound 5 finds 6, not 5
        {1, N(5), N(10), {2, 3, 4}},    // both ends included
        {1, Value(), N(6), {2}},       {1, Value(), Value(), {}},
        {2, N(6), Value(), {3}},       {7, N(6), Value(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(f("docs_pages").SearchNums(c.kind, c.low, c.high)), c.found);
}

TEST_F(Search, DateBoundsAndResultColumns) {
    fld& d = f("docs_datepub");
    EXPECT_EQ(ids(d.SearchDate(1, D(2000, 1, 1), Value())), Ids({1}));
    EXPECT_EQ(ids(d.SearchDate(1, D(2000, 1, 1), D(2015, 3, 5))), Ids({1, 3}));
    EXPECT_EQ(ids(d.SearchDate(2, D(2000, 1, 1), Value())), Ids({3}));
    EXPECT_EQ(ids(d.SearchDate(1, Value(), Value())), Ids());
    // id, then the grid columns; the value is a parameter, not text of the query.
    const SearchQuery s = d.SearchDate(2, D(2000, 1, 1), Value());
    auto rows = s.run(config_->context());
    ASSERT_TRUE(rows);
    ASSERT_EQ((*rows)->fieldCount(), 4);
    const char* names[] = {"id", "caption", "nameua", "flag3"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ((*rows)->field(i).name.toLower(), names[i]);
    EXPECT_EQ(s.params.value("lo"), D(2000, 1, 1));
}

TEST_F(Search, WordPatterns) {
    struct Case {
        int kind;
        const char* text;
        Ids found;
    };
    const Case cases[] = {
        {2, "документ", {1, 3}},         // a word-index id without a document is dropped
        {1, "кумент", {1, 3}},           // kind 1: inside a word
        {2, "кумент", {}},               // kind 2: only at its start
        {2, "текстові документи", {3}},  // every word must match
        {2, "документ\r\nзвіти", {1}},
        {2, "текстові!документи", {3}},  // one pattern with a blank
        {2, "звіти!документи", {}},
    };
    for (const Case& c : cases) {
        db_.messages.clear();
        EXPECT_EQ(ids(f("docs_nameua").searchText(c.kind, QString::fromUtf8(c.text))), c.found)
            << c.text;
        EXPECT_TRUE(db_.messages.asked().isEmpty()) << c.text;
    }
    const auto s = f("docs_nameua").searchText(2, "текстові!документи");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->params.value("w1"), Value::text("ТЕКСТОВІ ДОКУМЕНТИ"));
}

TEST_F(Search, ShortWordsOfLongTextAsk) {
    const QString intro = QStringLiteral(
        "Підчас пошуку слова довжиною менше трьох символів буде проігноровано.\r"
        "Продовжити пошук для слів: \"");
    db_.messages.queueAnswer(platform::answer::Yes);
    EXPECT_EQ(ids(f("docs_nameua").searchText(2, "за звіти")), Ids({1}));
    ASSERT_EQ(db_.messages.asked().size(), 1);
    EXPECT_EQ(db_.messages.last().text, intro + " ЗВІТИ\"?");
    EXPECT_EQ(db_.messages.last().type, platform::mb::YesNo + platform::mb::IconExclamation);
    EXPECT_EQ(db_.messages.last().title, "Увага!");

    db_.messages.clear();
    db_.messages.queueAnswer(platform::answer::No);
    EXPECT_FALSE(f("docs_nameua").searchText(2, "за звіти"));

    // Only short words: the question has no words, and Yes ends with the empty criterion.
    db_.messages.clear();
    db_.messages.queueAnswer(platform::answer::Yes);
    EXPECT_FALSE(f("docs_nameua").searchText(2, "за до"));
    ASSERT_EQ(db_.messages.asked().size(), 2);
    EXPECT_EQ(db_.messages.asked()[0].text, intro + "\"?");
    EXPECT_EQ(db_.messages.asked()[1].text, "Не вказано критерій пошуку.");
    EXPECT_EQ(db_.messages.asked()[1].type, platform::mb::IconError);
    EXPECT_EQ(db_.messages.asked()[1].title, "Увага!");

    // A text column keeps short words and asks nothing.
    db_.messages.clear();
    EXPECT_EQ(ids(f("docs_caption").searchText(2, "б")), Ids({2}));
    EXPECT_TRUE(db_.messages.asked().isEmpty());
}

TEST_F(Search, MissingIndexRefusesWithoutAQuery) {
    EXPECT_FALSE(f("docs_kst").searchText(1, "чинний"));
    ASSERT_EQ(db_.messages.asked().size(), 1);
    EXPECT_EQ(db_.messages.last().text,
              "Реквізит таблиці не проіндесований. Щоб здійснити пошук, виберіть пункт меню "
              "Сервіс\\Індексація. Перед індексацією базу необхідно закрити.");
    EXPECT_EQ(db_.messages.last().type, platform::mb::IconInformation);
    EXPECT_EQ(db_.messages.last().title, "Пошук неможливий!");
    db_.messages.clear();
    EXPECT_FALSE(f("docs_kst").searchText(1, "   "));
    EXPECT_EQ(db_.messages.last().text, "Не вказано критерій пошуку.");
}

TEST_F(Search, WholeValueKindsCompareDecipheredText) {
    // Captions are stored enciphered: "ДСТУ 3008:2015", "ДСТУ Б В.2", "ГОСТ 2.105", "ДСТУ 9999".
    struct Case {
        int kind;
        const char* text;
        Ids found;
    };
    const Case cases[] = {
        {3, "дсту б в.2", {2}}, {3, "дсту", {}},
        {4, "дсту", {1, 2, 4}}, {4, "ДСТУ 3008", {1}},
        {5, "3008", {1}},       {5, "в.2", {2}},
        {4, "гост", {3}},       {3, "ДСТУ 3008:2015 ", {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(f("docs_caption").searchText(c.kind, QString::fromUtf8(c.text))), c.found)
            << c.kind << " " << c.text;
}

TEST_F(Search, ReferenceValuesWithSubLevels) {
    // knd: "01.02", "01", "02", "99"; list rows of docs_az: I1 twice, I2 once.
    EXPECT_EQ(ids(f("docs_knd").searchRef(0, "01")), Ids({2}));
    EXPECT_EQ(ids(f("docs_knd").searchRef(1, "01")), Ids({1, 2}));
    EXPECT_EQ(ids(f("docs_knd").searchRef(1, "03")), Ids());
    EXPECT_EQ(ids(f("docs_az_az").searchRef(0, "Зміна №1")), Ids({1}));
    EXPECT_EQ(ids(f("docs_az_az").searchRef(1, "Зміна")), Ids({1, 2}));  // each once
}

TEST_F(Search, NamesFromTheDefinitionsNeverBecomeExpressions) {
    fld& pages = f("docs_pages");
    pages.fldcaption = "pages .OR. .T.";
    EXPECT_EQ(ids(pages.SearchNums(1, N(5), Value())), Ids());
    config_->maintbl->gridfieldlist = {"caption", "DECR(caption)+nameua"};
    const SearchQuery s = f("docs_knd").searchRef(0, "01");
    auto rows = s.run(config_->context());
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)->fieldCount(), 2);  // id and caption
    fld* az = config_->member("docs_az");
    az->setFldprop("RefTable =docs_az;\nKeyFieldName =iff .OR. .T.;\nDetailTemplate ={az};");
    ASSERT_TRUE(config_->context().find("main")->goTo(4));
    auto html = config_->CreateHTMLTable("docs_az", "iff", "", 0, 1);
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->startsWith("<Div style ='background-color:red' >Помилка: "))
        << html->toStdString();
}

}  // namespace
