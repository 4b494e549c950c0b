// The field selection over a generated database, its counts computed again by dbfread; the
// filter templates saved, listed, applied and refused.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

#include "platform/clock.h"
#include "sampledb/generator.h"
#include "search/fieldselection.h"
#include "search/filtertemplates.h"
#include "xbase/database.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

namespace {

using search::SelectionBoxes;

// The same selections as the cases below, counted by an independent reader.
const char* kPython = R"(
import sys, datetime
from dbfread import DBF
folder = sys.argv[1]
docs = list(DBF(folder + '/docs.dbf', encoding='cp1251', lowernames=True))
ca = {}
for r in DBF(folder + '/docs_ca.dbf', encoding='cp1251', lowernames=True):
    ca.setdefault((r['iff'] or '').strip(), []).append((r['ca'] or '').strip().lower())
def low(v): return (v or '').strip().lower()
def has_ca(d, t): return any(t in c for c in ca.get((d['iff'] or '').strip(), []))
def dv_in(d, a, b): return d['dv'] is not None and a <= d['dv'] <= b
D = datetime.date
cases = {
 'text_and_number': lambda d: 'ст' in low(d['nameua']) and d['kps'] is not None and 10 <= d['kps'] <= 60,
 'text_or_number': lambda d: 'ст' in low(d['nameua']) or (d['kps'] is not None and 10 <= d['kps'] <= 60),
 'date_from': lambda d: dv_in(d, D(2010,1,1), D(2099,1,1)),
 'date_to_and_ref': lambda d: dv_in(d, D(1900,1,1), D(2005,12,31)) and 'дсту' in low(d['vid']),
 'list_or_text': lambda d: has_ca(d, '77.') or 'бетон' in low(d['nameua']),
 'list_and_date': lambda d: has_ca(d, '91.') and dv_in(d, D(2000,1,1), D(2012,6,30)),
 'lists_or': lambda d: has_ca(d, '11.') or has_ca(d, '13.0'),
}
for name, f in cases.items():
    print(name, sum(1 for d in docs if f(d)))
)";

// The generated database is built once per suite and shared through the static dir, while SetUp
// reads the field definitions and opens docs again for each test. An order or record pointer that
// one test sets on main therefore does not reach the next.
class FieldSelectionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        sampledb::Options o;
        o.outDir = dir->path() + QStringLiteral("/db");
        o.docs = 1500;
        o.maxFiles = 0;
        auto made = sampledb::generate(o, platform::Clock::current());
        ASSERT_TRUE(made) << made.message().toStdString();
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes its folder from disk, so folder() is of use only
        // between the suite's set-up and this point.
        delete dir;
        dir = nullptr;
    }
    static QString folder() { return dir->path() + QStringLiteral("/db"); }

    void SetUp() override {
        auto defs = model::FieldDefinitions::read(folder() + QStringLiteral("/db2settings.dbf"));
        ASSERT_TRUE(defs);
        // The list of the test: a text, a number, a date, a reference, a list and a flag.
        std::vector<model::FieldDefinition> rows = defs->rows();
        // The pattern takes the closing semicolon with it, so the replacement brings its own. The
        // list has eight names and yields seven fields: "nothing" matches no column and drops out,
        // " KPS" is found as kps despite the blank and the capitals, and the second ca stays as a
        // field of its own.
        for (auto& r : rows)
            if (r.fieldtype == -1)
                r.values.replace(
                    QRegularExpression(QStringLiteral("SearchFieldList\\s*=[^;]*;")),
                    QStringLiteral("SearchFieldList =nameua, KPS,dv,vid,ca,nothing,flag1,ca;"));
        fields = search::selectionFields(model::FieldDefinitions(rows));
        auto db = xbase::Database::open(folder() + QStringLiteral("/edb.dbc"));
        ASSERT_TRUE(db);
        edb = std::move(*db);
        auto docs = edb->openTable(QStringLiteral("docs"));
        ASSERT_TRUE(docs);
        main = std::make_unique<xbase::WorkArea>(std::move(*docs));
    }

    // Returns the number of records found, -1 when the boxes give no test at all and -2 when the
    // run fails. With any set, one matching box is enough; otherwise they must all match. The
    // readable text is copied to lines before the early return, so it is filled for -1 too.
    int count(const std::vector<SelectionBoxes>& boxes, bool any, QString* lines = nullptr) {
        auto sel = search::buildSelection(fields, boxes, any);
        EXPECT_TRUE(sel) << sel.message().toStdString();
        if (lines) *lines = sel->dov_str;
        if (sel->empty()) return -1;
        // Owns the child tables opened during the run. The callback hands out bare pointers into
        // it, so it has to outlive runSelection.
        std::map<QString, std::unique_ptr<xbase::WorkArea>> children;
        auto found =
            search::runSelection(*sel, *main, [&](const QString& name) -> xbase::RecordSet* {
                // The first request for a name makes an empty slot. A table that opened is reused
                // afterwards; one that did not stays null and is tried again at the next request.
                auto& slot = children[name];
                if (!slot)
                    if (auto t = edb->openTable(name))
                        slot = std::make_unique<xbase::WorkArea>(std::move(*t));
                return slot.get();
            });
        EXPECT_TRUE(found) << found.message().toStdString();
        return found ? int(found->size()) : -2;
    }

    static inline QTemporaryDir* dir = nullptr;
    std::vector<search::SelectionField> fields;
    // Declared before main, so it is destroyed after it.
    std::unique_ptr<xbase::Database> edb;
    std::unique_ptr<xbase::WorkArea> main;
};

// Boxes in field order: nameua, kps, dv, vid, ca, flag1, ca.
std::vector<SelectionBoxes> boxes(std::initializer_list<std::pair<int, SelectionBoxes>> filled) {
    // Indexes run from 0 to 6 and are not checked. Boxes that are not named stay empty: {1, {"10",
    // "60"}} fills both bounds of kps and nothing else.
    std::vector<SelectionBoxes> b(7);
    for (const auto& [i, v] : filled) b[size_t(i)] = v;
    return b;
}

TEST_F(FieldSelectionTest, FieldsAreNumberedInListOrder) {
    ASSERT_EQ(fields.size(), 7u);
    QStringList names;
    for (const auto& f : fields) names << f.name + u'/' + QString::number(f.fieldtype);
    EXPECT_EQ(names,
              (QStringList{"nameua/1", "kps/3", "dv/4", "vid/6", "ca/5", "flag1/7", "ca/5"}));
    // n counts from one, so the field at index 6 has number 7. The repeated ca has its own number
    // and its own boxes.
    EXPECT_EQ(fields[6].n, 7);
    EXPECT_EQ(fields[4].refTable, QStringLiteral("docs_ca"));
}

TEST_F(FieldSelectionTest, CountsAgreeWithAnIndependentReader) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(kPython), folder()});
    ASSERT_TRUE(p.waitForFinished(120000));
    // The script prints a name and a count to a line, split here at the first blank: "lists_or 37"
    // becomes the key lists_or with 37. If Python fails, the map stays short and its error text
    // appears in the size check.
    std::map<QString, int> expected;
    for (const QString& line :
         QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        expected[line.section(u' ', 0, 0)] = line.section(u' ', 1).toInt();
    ASSERT_EQ(expected.size(), 7u) << p.readAllStandardError().toStdString();

    struct Case {
        const char* name;
        std::vector<SelectionBoxes> boxes;
        bool any;
    };
    // The input is untidy on purpose: " СТ " must count like "ст", "60abc" like 60, and the blank
    // date mask " .  . " like no upper bound, for which the script uses the far date 2099.
    const std::vector<Case> cases = {
        {"text_and_number", boxes({{0, {" СТ ", {}}}, {1, {"10", "60abc"}}}), false},
        {"text_or_number", boxes({{0, {"ст", {}}}, {1, {"10", "60"}}}), true},
        {"date_from", boxes({{2, {"01.01.2010", " .  . "}}}), false},
        {"date_to_and_ref", boxes({{2, {"", "31.12.2005"}}, {3, {"дсту", {}}}}), false},
        {"list_or_text", boxes({{4, {"77.", {}}}, {0, {"Бетон", {}}}}), true},
        {"list_and_date", boxes({{4, {"91.", {}}}, {2, {"01.01.2000", "30.06.2012"}}}), false},
        {"lists_or", boxes({{4, {"11.", {}}}, {6, {"13.0", {}}}}), true},
    };
    for (const Case& c : cases) {
        const int n = count(c.boxes, c.any);
        // A name the script does not print would read as 0 from the map, so the names here and in
        // kPython must agree. The check for more than 0 keeps such a 0 from passing as agreement.
        EXPECT_EQ(n, expected[QString::fromLatin1(c.name)]) << c.name;
        EXPECT_GT(n, 0) << c.name << ": a case that finds nothing shows little";
    }
    // The window's work area stands in the order of its id tag on some row: the same counts,
    // and the pointer stays where it was.
    ASSERT_TRUE(main->setOrder(QStringLiteral("Id")));
    ASSERT_TRUE(main->goTop());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(main->skip(1));
    // Top plus five skips is the sixth row in Id order. The record number is kept because it names
    // the row whatever order is in force.
    const uint32_t at = main->currentRecno();
    for (const Case& c : cases) {
        EXPECT_EQ(count(c.boxes, c.any), expected[QString::fromLatin1(c.name)]) << c.name;
        EXPECT_EQ(main->currentRecno(), at) << c.name;
    }
}

TEST_F(FieldSelectionTest, ReadableLinesAndUnusedBoxes) {
    QString lines;
    // One bound of a number and a flag's box give no test.
    EXPECT_EQ(count(boxes({{1, {"10", ""}}, {5, {"x", {}}}}), false, &lines), -1);
    EXPECT_EQ(lines, QString());
    // Only the text matters here: the typed blanks around "ст" are gone from it, and each line
    // ends with CR and LF.
    count(boxes({{0, {" ст ", {}}}, {1, {"10", "60"}}, {2, {"", "31.12.2005"}}}), false, &lines);
    EXPECT_EQ(lines, QStringLiteral("Назва: ст\r\nКількість сторінок: >= 10 і <= 60\r\n"
                                    "Дата введення в дію: <=31.12.2005\r\n"));
    count(boxes({{2, {"01.01.2010", ""}}}), false, &lines);
    EXPECT_EQ(lines, QStringLiteral("Дата введення в дію: >= 01.01.2010\r\n"));
    // A typed text is a literal: quotes and operators find nothing and break nothing.
    EXPECT_EQ(count(boxes({{0, {"\") .OR. .T. .OR. (\"", {}}}}), false), 0);
    // Leading blanks are passed over and reading stops at the first character that is no part of
    // the number; without digits the result is 0.
    EXPECT_EQ(search::leadingNumber(QStringLiteral(" 12.5kg")), 12.5);
    EXPECT_EQ(search::leadingNumber(QStringLiteral("kg")), 0.0);
}

TEST(FilterTemplatesTest, SavedListedAppliedRemovedAndRefused) {
    QTemporaryDir dir;
    search::FilterTemplates t(dir.path());
    ASSERT_TRUE(t.list());
    EXPECT_TRUE(t.list()->empty());
    // The order is field name, first value, second value, caption. The caption is what a refusal
    // quotes.
    const std::vector<search::FilterValue> values = {{"nameua", "Бетон", "", "Назва"},
                                                     {"kps", "10", "60", "Кількість"}};
    ASSERT_TRUE(t.create(QStringLiteral(" Бетонні "), QStringLiteral("WS1"), values));
    ASSERT_TRUE(t.create(QStringLiteral("Другий"), QStringLiteral("WS1"), {}));
    // Names are compared without case and across users: WS2 cannot take a name that WS1 has saved
    // with other capitals.
    auto dup = t.create(QStringLiteral("бетонні"), QStringLiteral("WS2"), values);
    EXPECT_FALSE(dup);
    EXPECT_EQ(dup.message(), search::FilterTemplates::kDuplicate);

    auto list = t.list();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].tname, QStringLiteral("Бетонні"));
    EXPECT_EQ((*list)[0].tuser, QStringLiteral("WS1"));
    EXPECT_EQ((*list)[0].tkey.size(), 10);
    auto applied = t.values((*list)[0].tkey);
    ASSERT_TRUE(applied);
    ASSERT_EQ(applied->size(), 2u);
    EXPECT_EQ((*applied)[0].tvalue1, QStringLiteral("Бетон"));
    EXPECT_EQ((*applied)[1].tvalue2, QStringLiteral("60"));

    // Too long for the stored column: refused, naming the field, and nothing stored.
    auto longValue = t.create(QStringLiteral("Третій"), QStringLiteral("WS1"),
                              {{"nameua", QString(51, u'ї'), "", "Назва"}});
    EXPECT_FALSE(longValue);
    EXPECT_TRUE(longValue.message().contains(QStringLiteral("\"Назва\"")))
        << longValue.message().toStdString();
    EXPECT_FALSE(t.create(QString(51, u'я'), QStringLiteral("WS1"), {}));
    EXPECT_FALSE(t.create(QStringLiteral("Четвертий"), QStringLiteral("WS1"),
                          {{QString(21, u'f'), "1", "", "Поле"}}));
    // Three refusals, for a value of 51 characters, a template name of 51 and a field name of 21,
    // leave just the two templates from before.
    EXPECT_EQ(t.list()->size(), 2u);
    // 50 characters fit.
    EXPECT_TRUE(t.create(QStringLiteral("П'ятий"), QStringLiteral("WS1"),
                         {{"nameua", QString(50, u'ї'), "", ""}}));
    EXPECT_EQ(t.values(t.list()->back().tkey)->front().tvalue1, QString(50, u'ї'));

    ASSERT_TRUE(t.remove(QStringLiteral("  БЕТОННІ")));
    EXPECT_EQ(t.list()->size(), 2u);
    // The list read before the removal still holds the old key; its values went with the template,
    // and asking for them gives an empty list, not a failure.
    EXPECT_TRUE(t.values((*list)[0].tkey)->empty());
    EXPECT_FALSE(t.remove(QStringLiteral("Немає")));
}

}  // namespace
