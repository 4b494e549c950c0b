// The search condition: sentences and record filters per page, filters that values cannot
// reshape, child tables by whole name, and the editor over an open database, where the
// filter must accept exactly the documents that the query finds.

#include "search/searchcondition.h"

#include <gtest/gtest.h>

#include "../model/testdb.h"
#include "model/configuration.h"
#include "search/conditiontext.h"
#include "xbase/cursor.h"
#include "xbase/datacontext.h"
#include "xbase/expr.h"

using namespace search;

namespace {

ConditionModel make(int pg, int option = 1) {
    ConditionModel c;
    c.page = pg;
    c.option = option;
    c.label = QStringLiteral("Назва");
    c.field = QStringLiteral("nameua");
    return c;
}

}  // namespace

TEST(ConditionText, SentenceAndFilterPerPage) {
    struct Case {
        const char* what;
        ConditionModel c;
        QString sentence;
        QString filter;
    };
    auto text = [](int option, const QString& t, int type = 1) {
        ConditionModel c = make(page::Text, option);
        c.text = t;
        c.fieldtype = type;
        return c;
    };
    auto nums = [](int option, std::optional<double> lo, std::optional<double> hi, double eq = 0) {
        ConditionModel c = make(page::Numbers, option);
        c.label = QStringLiteral("Сторінок");
        c.field = QStringLiteral("pages");
        c.low = lo;
        c.high = hi;
        c.equal = eq;
        return c;
    };
    auto dates = [](int option, std::optional<QDate> a, std::optional<QDate> b) {
        ConditionModel c = make(page::Dates, option);
        c.label = QStringLiteral("Дата");
        c.field = QStringLiteral("dv");
        c.first = a;
        c.last = b;
        return c;
    };
    auto ref = [](bool sub) {
        ConditionModel c = make(page::Reference);
        c.label = QStringLiteral("Клас");
        c.field = QStringLiteral("ca");
        c.childTable = QStringLiteral("docs_ca");
        c.refText = QStringLiteral("01.02. Житлові");
        c.refKey = QStringLiteral("01.02");
        c.subLevels = sub;
        return c;
    };
    ConditionModel listText = text(2, QStringLiteral("зміна"));
    listText.field = QStringLiteral("az");
    listText.childTable = QStringLiteral("docs_az");
    ConditionModel secret = text(3, QStringLiteral("дсту 1"));
    secret.enciphered = true;
    const QDate d1(2015, 3, 5), d2(2020, 12, 31);
    const QString blank = QStringLiteral(
        "\" \" + CHRTRAN(UPPER(NAMEUA), CHR(9) + CHR(13) + "
        "CHR(10), \"   \")");
    const std::vector<Case> cases{
        {"contains words", text(1, QStringLiteral(" будівлі\r\nжитлові ")),
         QStringLiteral("Поле 'Назва' містить слова 'будівлі\r\nжитлові'"),
         QStringLiteral("\"БУДІВЛІ\" $ UPPER(NAMEUA) .AND. \"ЖИТЛОВІ\" $ UPPER(NAMEUA)")},
        {"words begin", text(2, QStringLiteral("буд")),
         QStringLiteral("Поле 'Назва' містить слова, що починаються з 'буд'"),
         QStringLiteral("\" БУД\" $ ") + blank},
        {"equals", text(3, QStringLiteral("ab")), QStringLiteral("Поле 'Назва' співпадає з 'ab'"),
         QStringLiteral("\" AB\" $ ") + blank +
             QStringLiteral(" .AND. RTRIM(UPPER(NAMEUA)) == \"AB\"")},
        {"begins", text(4, QStringLiteral("ab")), QStringLiteral("Поле 'Назва' починається з 'ab'"),
         QStringLiteral("\" AB\" $ ") + blank +
             QStringLiteral(" .AND. LEFT(UPPER(NAMEUA), 2) == \"AB\"")},
        {"phrase, ! as blank", text(5, QStringLiteral("a!b")),
         QStringLiteral("Поле 'Назва' містить фразу 'a!b'"),
         QStringLiteral("\" A B\" $ ") + blank + QStringLiteral(" .AND. \"A!B\" $ UPPER(NAMEUA)")},
        {"long text drops short words", text(1, QStringLiteral("до стандарту"), 2),
         QStringLiteral("Поле 'Назва' містить слова 'до стандарту'"),
         QStringLiteral("\"СТАНДАРТУ\" $ UPPER(NAMEUA)")},
        {"a list's field names its table", listText,
         QStringLiteral("Поле 'Назва' містить слова, що починаються з 'зміна'"),
         QStringLiteral("\" ЗМІНА\" $ \" \" + CHRTRAN(UPPER(DOCS_AZ.AZ), CHR(9) + CHR(13) + "
                        "CHR(10), \"   \")")},
        {"enciphered field is deciphered", secret,
         QStringLiteral("Поле 'Назва' співпадає з 'дсту 1'"),
         QStringLiteral("\" ДСТУ\" $ \" \" + CHRTRAN(UPPER(DECR(NAMEUA)), CHR(9) + CHR(13) + "
                        "CHR(10), \"   \") .AND. \" 1\" $ \" \" + CHRTRAN(UPPER(DECR(NAMEUA)), "
                        "CHR(9) + CHR(13) + CHR(10), \"   \") .AND. RTRIM(UPPER(DECR(NAMEUA))) == "
                        "\"ДСТУ 1\"")},
        {"numbers between", nums(1, 5, 10), QStringLiteral("Поле 'Сторінок'  між 5 та 10"),
         QStringLiteral("PAGES >= 5 .AND. PAGES <= 10")},
        {"numbers upper only", nums(1, std::nullopt, 10.5),
         QStringLiteral("Поле 'Сторінок'  менше 10.5"), QStringLiteral("PAGES < 10.5")},
        {"numbers lower only", nums(1, 5, std::nullopt),
         QStringLiteral("Поле 'Сторінок'  більше 5"), QStringLiteral("PAGES > 5")},
        {"numbers no bound", nums(1, std::nullopt, std::nullopt),
         QStringLiteral("Поле 'Сторінок' "), QStringLiteral(".F.")},
        {"numbers equal", nums(2, std::nullopt, std::nullopt, 7),
         QStringLiteral("Поле 'Сторінок' дорівнює 7"), QStringLiteral("PAGES = 7")},
        {"dates between", dates(1, d1, d2),
         QStringLiteral("Поле 'Дата'  між 2015/03/05 та 2020/12/31"),
         QStringLiteral("DV >= {^2015-03-05} .AND. DV <= {^2020-12-31}")},
        {"dates after", dates(1, d1, std::nullopt),
         QStringLiteral("Поле 'Дата'  більше 2015/03/05"), QStringLiteral("DV > {^2015-03-05}")},
        {"dates equal", dates(2, d1, std::nullopt),
         QStringLiteral("Поле 'Дата' дорівнює 2015/03/05"), QStringLiteral("DV = {^2015-03-05}")},
        {"reference exact", ref(false), QStringLiteral("Поле 'Клас' - 01.02. Житлові"),
         QStringLiteral("RTRIM(DOCS_CA.CA) == \"01.02\"")},
        {"reference with sub-levels", ref(true), QStringLiteral("Поле 'Клас' - 01.02. Житлові"),
         QStringLiteral("LEFT(DOCS_CA.CA, 5) == \"01.02\"")},
        {"flag builds nothing", make(page::Flag), QString(), QString()},
        {"list without member builds nothing", make(page::List), QString(), QString()},
        {"comments build nothing", make(page::Comments), QString(), QString()},
        {"files build nothing", make(page::Files), QString(), QString()},
        {"library notes build nothing", make(page::LibraryNotes), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textcondition(c.c), c.sentence);
        auto f = fxpumova(c.c);
        ASSERT_TRUE(f) << f.message().toStdString();
        EXPECT_EQ(*f, c.filter);
        if (!f->isEmpty()) {
            EXPECT_TRUE(xbase::parseExpression(*f)) << f->toStdString();
        }
    }
}

namespace {
// The shape of a tree: everything but the values of its literals.
void shape(const xbase::ExprNode& n, QStringList& out, QStringList& literals) {
    out << QStringLiteral("%1/%2/%3/%4").arg(int(n.kind)).arg(int(n.op)).arg(n.name, n.alias);
    if (n.kind == xbase::ExprNode::Kind::Literal && n.value.isText()) literals << n.value.asText();
    for (const auto& a : n.args) shape(*a, out, literals);
}
}  // namespace

TEST(ConditionText, ValuesCannotReshapeTheFilter) {
    const QStringList evil{
        QStringLiteral("\"),.T.) .OR. .T. .OR. (\""),
        QStringLiteral("a'b\"c]d[e"),
        QStringLiteral("x\" .OR. DELETED() .OR. \"y"),
        QStringLiteral("&macro"),
        QStringLiteral("кінець]\"'"),
    };
    for (int pg : {page::Text, page::Reference}) {
        for (const QString& value : evil) {
            SCOPED_TRACE(value.toStdString());
            ConditionModel bad = make(pg, pg == page::Text ? 3 : 1);
            bad.text = bad.refKey = value;
            auto built = filterTree(bad);
            auto printed = fxpumova(bad);
            ASSERT_TRUE(built && printed);
            auto parsed = xbase::parseExpression(*printed);
            ASSERT_TRUE(parsed) << printed->toStdString();
            // The text parses back to the very tree that was built.
            EXPECT_TRUE(**parsed == **built) << printed->toStdString();
            QStringList s1, l1;
            shape(**parsed, s1, l1);
            const QString whole = pg == page::Text ? platform::toUpper(value.trimmed()) : value;
            EXPECT_TRUE(l1.contains(whole)) << printed->toStdString();
            if (pg == page::Reference) {
                // One value: the same shape as a harmless one.
                ConditionModel plain = bad;
                plain.refKey = QStringLiteral("Z");
                QStringList s0, l0;
                shape(*filterTree(plain).value(), s0, l0);
                EXPECT_EQ(s0, s1);
            }
        }
    }
    // A name that is no plain name makes no filter.
    ConditionModel c = make(page::Numbers, 2);
    c.field = QStringLiteral("pages) .OR. (.T.");
    EXPECT_FALSE(fxpumova(c));
}

TEST(ConditionText, ChildTableByWholeName) {
    using model::FieldDefinition;
    std::vector<FieldDefinition> rows(4);
    rows[0].id = "docs_az";
    rows[0].caption = "az ";
    rows[0].fieldtype = 5;
    rows[1].id = "docs_azb";
    rows[1].caption = "azb";
    rows[1].fieldtype = 1;
    rows[2].id = "docs_ca";
    rows[2].caption = "CA";
    rows[2].fieldtype = 5;
    rows[3].id = "docs_caption";
    rows[3].caption = "caption";
    rows[3].fieldtype = 1;
    struct Case {
        const char* key;
        const char* table;
    };
    for (const Case& c : {Case{"az", "docs_az"}, Case{" AZ", "docs_az"}, Case{"a", ""},
                          Case{"azb", ""}, Case{"ca", "docs_ca"}, Case{"cap", ""},
                          Case{"caption", ""}, Case{"c", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(childTableOf(rows, c.key), QString::fromUtf8(c.table));
    }
}

TEST(ConditionText, ReadNumberAndWords) {
    struct Case {
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"12", 12}, Case{"  7.5abc", 7.5}, Case{"5 10", 5}, Case{"", 0},
                          Case{"abc", 0}, Case{"-3", -3}, Case{".5", 0.5}})
        EXPECT_DOUBLE_EQ(readNumber(c.text), c.value) << c.text;
    EXPECT_EQ(conditionWords(QStringLiteral(" ab\tcd\r\nЄф "), 1), (QStringList{"AB", "CD", "ЄФ"}));
    EXPECT_EQ(conditionWords(QStringLiteral("ab cde"), 2), QStringList{"CDE"});
}

// ----- the editor over an open database

namespace {

class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        testdb::standard(db_);
        // Search also numbers, dates, the reference and the list.
        db_.defs[0][5] = testdb::T(db_.defs[0][5].asText().replace(
            "SearchFieldList =nameua,caption;",
            "SearchFieldList =nameua,caption,pages,datepub,knd,az,flag1,nosuch;"));
        db_.table(
            {"cont_docs_az_az",
             {{"rowid", xbase::FieldType::Numeric, 6}, {"word", xbase::FieldType::Character, 60}},
             {{testdb::N(1), testdb::T("ЗМІНА")}}});
        ASSERT_TRUE(db_.write()) << testdb::TestDb::error.toStdString();
        auto c = db_.open();
        ASSERT_TRUE(c) << c.message().toStdString();
        config_ = std::move(*c);
        editor_ = std::make_unique<searchcondition>(*config_);
        editor_->initialize();
    }
    int rowOf(const QString& key) {
        for (int i = 0; i < editor_->rows().size(); ++i)
            if (editor_->rows()[i].key == key) return i;
        return -1;
    }
    // The ids the query finds, and the ids of main whose record the filter accepts.
    QList<int> found() {
        auto cur = editor_->sqlcondition->run(config_->context());
        EXPECT_TRUE(cur) << cur.message().toStdString();
        QList<int> ids;
        if (!cur) return ids;
        for (bool ok = (*cur)->goTop(); ok && !(*cur)->eof(); ok = (*cur)->skip(1))
            ids << int((*cur)->value(QStringLiteral("id")).asNumber());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    QList<int> accepted() {
        xbase::RecordSet* main = config_->context().find(QStringLiteral("main"));
        auto e =
            xbase::Expression::compile(editor_->fxpumova, main, &config_->context().functions());
        EXPECT_TRUE(e) << editor_->fxpumova.toStdString() << e.message().toStdString();
        QList<int> ids;
        if (!e) return ids;
        for (bool ok = main->goTop(); ok && !main->eof(); ok = main->skip(1)) {
            auto r = e->test(*main);
            EXPECT_TRUE(r) << r.message().toStdString();
            if (r && *r) ids << int(main->value(QStringLiteral("id")).asNumber());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    testdb::TestDb db_;
    std::unique_ptr<model::Configuration> config_;
    std::unique_ptr<searchcondition> editor_;
};

}  // namespace

TEST_F(Editor, ChooserAndPages) {
    QStringList keys;
    for (const ChooserRow& r : editor_->rows()) keys << r.key;
    // nosuch has no descriptor; minireestr and libr are there; main has fpdf but no TXF.
    EXPECT_EQ(keys, (QStringList{"nameua", "caption", "pages", "datepub", "knd", "az", "flag1",
                                 "_comments", "_pcomments"}));
    EXPECT_EQ(editor_->rows()[0].label, QStringLiteral("Назва"));
    EXPECT_EQ(editor_->activePage(), page::Text);
    struct Case {
        const char* key;
        int page;
        bool list;
    };
    for (const Case& c : {Case{"caption", page::Text, false}, Case{"pages", page::Numbers, false},
                          Case{"datepub", page::Dates, false}, Case{"knd", page::Reference, false},
                          Case{"az", page::Text, true}, Case{"flag1", page::Flag, false},
                          Case{"_comments", page::Comments, false},
                          Case{"_pcomments", page::LibraryNotes, false}}) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(editor_->chooseField(rowOf(c.key)));
        EXPECT_EQ(editor_->activePage(), c.page);
        if (c.page < page::Comments) {
            EXPECT_EQ(editor_->isList(), c.list);
        }
    }
    EXPECT_EQ(editor_->SearchFLD()->fldkey, QStringLiteral("docs_flag1"));  // kept
}

TEST_F(Editor, QueryAndFilterFindTheSameDocuments) {
    struct Case {
        const char* what;
        const char* key;
        std::function<void(ConditionInput&)> set;
        QList<int> ids;
        QString sentence;
    };
    const std::vector<Case> cases{
        {"pages between",
         "pages",
         [](ConditionInput& in) {
             in.numberLow = "6";
             in.numberHigh = "10";
         },
         {3, 4},
         QStringLiteral("Поле 'Сторінок'  між 6 та 10")},
        {"pages above, upper open",
         "pages",
         [](ConditionInput& in) {
             in.numberLow = "6";
             in.highOn = false;
         },
         {1, 4},
         QStringLiteral("Поле 'Сторінок'  більше 6")},
        {"pages equal, two numbers typed: the first",
         "pages",
         [](ConditionInput& in) {
             in.numberOption = 2;
             in.numberValue = "5 12";
         },
         {2},
         QStringLiteral("Поле 'Сторінок' дорівнює 5")},
        {"no bound: nothing",
         "pages",
         [](ConditionInput& in) { in.lowOn = in.highOn = false; },
         {},
         QStringLiteral("Поле 'Сторінок' ")},
        {"dates between",
         "datepub",
         [](ConditionInput& in) {
             in.date1 = QDate(2000, 1, 1);
             in.date2 = QDate(2015, 3, 5);
         },
         {1, 3},
         QStringLiteral("Поле 'Дата видання'  між 2000/01/01 та 2015/03/05")},
        {"date equal",
         "datepub",
         [](ConditionInput& in) {
             in.dateOption = 2;
             in.date1 = QDate(2015, 3, 5);
         },
         {1},
         QStringLiteral("Поле 'Дата видання' дорівнює 2015/03/05")},
        {"reference: the picked key, not the typed text",
         "knd",
         [](ConditionInput& in) {
             in.refKey = "01";
             in.refText = "щось набране";
         },
         {2},
         QStringLiteral("Поле 'Класифікатор' - щось набране")},
        {"reference with sub-levels",
         "knd",
         [](ConditionInput& in) {
             in.refKey = "01";
             in.subLevels = true;
         },
         {1, 2},
         QString()},
        {"words begin",
         "nameua",
         [](ConditionInput& in) {
             in.text = "докум";
             in.textOption = 2;
         },
         {1, 3},
         QStringLiteral("Поле 'Назва' містить слова, що починаються з 'докум'")},
        {"words contained",
         "nameua",
         [](ConditionInput& in) { in.text = "кумент"; },
         {1, 3},
         QStringLiteral("Поле 'Назва' містить слова 'кумент'")},
        {"phrase",
         "nameua",
         [](ConditionInput& in) {
             in.text = "текстові документи";
             in.textOption = 5;
         },
         {3},
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor_->input = ConditionInput();
        ASSERT_TRUE(editor_->chooseField(rowOf(c.key)));
        c.set(editor_->input);
        ASSERT_TRUE(editor_->createsearchconditions());
        ASSERT_TRUE(editor_->sqlcondition);
        QList<int> want = c.ids;
        want.removeAll(0);
        EXPECT_EQ(found(), want);
        EXPECT_EQ(accepted(), want) << editor_->fxpumova.toStdString();
        if (!c.sentence.isEmpty()) {
            EXPECT_EQ(editor_->textcondition, c.sentence);
        }
        EXPECT_TRUE(editor_->xxxtable.isEmpty());
    }
}

TEST_F(Editor, RefusalsKeepTheFilter) {
    ASSERT_TRUE(editor_->chooseField(rowOf("az")));
    editor_->input.text = "зміна";
    ASSERT_TRUE(editor_->createsearchconditions());
    EXPECT_EQ(editor_->xxxtable, QStringLiteral("docs_az"));
    const QString filter = editor_->fxpumova;
    EXPECT_TRUE(filter.contains("DOCS_AZ.AZ"));

    struct Case {
        const char* key;
        QString text;
        QString message;
    };
    for (const Case& c : {Case{"nameua", "  \r\n ", "Не вказано критерій пошуку!"},
                          Case{"knd", "", "Не вірно вказані параметри пошуку."}}) {
        SCOPED_TRACE(c.key);
        db_.messages.clear();
        ASSERT_TRUE(editor_->chooseField(rowOf(c.key)));
        editor_->input.text = c.text;
        editor_->input.refKey.clear();
        EXPECT_FALSE(editor_->createsearchconditions());
        EXPECT_FALSE(editor_->sqlcondition);
        EXPECT_TRUE(editor_->textcondition.isEmpty());
        EXPECT_EQ(editor_->fxpumova, filter);
        EXPECT_EQ(editor_->xxxtable, QStringLiteral("docs_az"));
        ASSERT_EQ(db_.messages.asked().size(), 1);
        EXPECT_EQ(db_.messages.last().text, c.message);
    }
    // The next condition on another field clears the child table.
    ASSERT_TRUE(editor_->chooseField(rowOf("pages")));
    ASSERT_TRUE(editor_->createsearchconditions());
    EXPECT_TRUE(editor_->xxxtable.isEmpty());
    // Pseudo-fields build true with nothing.
    ASSERT_TRUE(editor_->chooseField(rowOf("_comments")));
    ASSERT_TRUE(editor_->createsearchconditions());
    EXPECT_FALSE(editor_->sqlcondition);
    EXPECT_TRUE(editor_->textcondition.isEmpty());
    EXPECT_TRUE(editor_->fxpumova.isEmpty());
}

TEST_F(Editor, LongSearchWordIsCutToTheStoredWidth) {
    // The index keeps words cut to its column's width (60 here).
    xbase::RecordSet* set = nullptr;
    ASSERT_TRUE(editor_->chooseField(rowOf("nameua")));
    editor_->input.text = QString(70, QChar(u'Ж'));
    editor_->input.textOption = 2;
    ASSERT_TRUE(editor_->createsearchconditions());
    set = config_->context().find(QStringLiteral("cont_docs_nameua"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(storedWordWidth(*config_, QStringLiteral("docs_nameua")), 60);
    bool sawWord = false;
    for (auto it = editor_->sqlcondition->params.begin(); it != editor_->sqlcondition->params.end();
         ++it)
        if (it.key() == QStringLiteral("w1")) {
            sawWord = true;
            EXPECT_EQ(it.value().asText(), QString(60, QChar(u'Ж')));
        }
    EXPECT_TRUE(sawWord);
}
