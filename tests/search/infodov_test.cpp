// The reference-book rules over a small database: the books, the columns from the field
// definitions, moving, the search, the filter, the pick and the export read back by openpyxl.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "peers.h"
#include "search/infodovbook.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace {

using search::DovColumn;
using search::InfoDovBook;
using xbase::FieldType;
using xbase::Value;

// One row of the vendors table in plain types. The expected codes, counts and sheet lines in the
// tests below are worked out from these rows, so a changed value shifts several of them.
struct Vendor {
    QString code, name;
    double qty;
    QDate since;
    bool active;
};

// The rows are stored out of code order, V03 first, so a grid that starts with V01 proves a sort
// took place. V04 has quantity 0 and a null date, the two edge values for the numeric and date
// rules. The mixed case in xABy and the letters Ґ and ї serve the searches that ignore case.
const std::vector<Vendor> kVendors = {
    {QStringLiteral("V03"), QStringLiteral("Завод «Ґрунт» xABy"), 12.5, QDate(2020, 1, 2), true},
    {QStringLiteral("V01"), QStringLiteral("Альфа"), 3, QDate(2021, 5, 6), false},
    {QStringLiteral("V02"), QStringLiteral("Бета їжак"), 7, QDate(2019, 12, 31), true},
    {QStringLiteral("V04"), QStringLiteral("Гамма"), 0, QDate(), false},
};

// Appends one definition row. A book has its own name as id and no tblname; a column's id joins
// table and field with an underscore, as vendors_qty does, and tblname names the table.
bool defRow(xbase::Table& t, const QString& id, const QString& caption, const QString& nameua,
            int fieldtype, const QString& values, const QString& tbl = {}) {
    // The append result is turned into a plain bool here, so the calls can be chained with && in
    // makeBooks.
    return bool(t.append({{QStringLiteral("id"), Value::text(id)},
                          {QStringLiteral("caption"), Value::text(caption)},
                          {QStringLiteral("nameua"), Value::text(nameua)},
                          {QStringLiteral("tblname"), Value::text(tbl)},
                          {QStringLiteral("fieldtype"), Value::number(fieldtype)},
                          {QStringLiteral("values"), Value::text(values)}}));
}

// edb with the book vendors (one row deleted), an empty book states and the docs table.
bool makeBooks(const QString& folder) {
    // The definitions go into a separate db2settings.dbf in the same folder, outside this database
    // container. The fixture opens the folder, so both must be in place before the book is opened.
    auto db = xbase::Database::create(QDir(folder).filePath(QStringLiteral("edb.dbc")));
    if (!db) return false;
    xbase::TableSpec spec;
    spec.fields = {{QStringLiteral("code"), FieldType::Character, 10},
                   {QStringLiteral("name"), FieldType::Character, 60},
                   {QStringLiteral("qty"), FieldType::Numeric, 8, 2},
                   {QStringLiteral("since"), FieldType::Date, 8},
                   {QStringLiteral("active"), FieldType::Logical, 1}};
    auto t = (*db)->createTable(QStringLiteral("vendors"), spec);
    if (!t) return false;
    for (const Vendor& v : kVendors)
        if (!(*t)->append({{QStringLiteral("code"), Value::text(v.code)},
                           {QStringLiteral("name"), Value::text(v.name)},
                           {QStringLiteral("qty"), Value::number(v.qty)},
                           {QStringLiteral("since"), Value::date(v.since)},
                           {QStringLiteral("active"), Value::logical(v.active)}}))
            return false;
    // V00 would sort ahead of V01. If deleted rows were shown, both the row count of 4 and the
    // first code in the grid would come out wrong.
    auto gone = (*t)->append({{QStringLiteral("code"), Value::text(QStringLiteral("V00"))}});
    if (!gone || !(*t)->deleteRecord(*gone)) return false;
    // The table is created and left without rows, which gives the book Стани its counter of 0 з 0.
    xbase::TableSpec st;
    st.fields = {{QStringLiteral("kst"), FieldType::Character, 20}};
    if (!(*db)->createTable(QStringLiteral("states"), st)) return false;

    xbase::TableSpec defs;
    defs.fields = {{QStringLiteral("id"), FieldType::Character, 40},
                   {QStringLiteral("caption"), FieldType::Character, 30},
                   {QStringLiteral("nameua"), FieldType::Character, 60},
                   {QStringLiteral("tblname"), FieldType::Character, 20},
                   {QStringLiteral("fieldtype"), FieldType::Numeric, 3},
                   {QStringLiteral("values"), FieldType::Memo}};
    auto s = xbase::Table::create(QDir(folder).filePath(QStringLiteral("db2settings.dbf")), defs);
    if (!s) return false;
    // The reference points into the object held by s, so it is valid as long as s is, here to the
    // end of the function.
    auto& d = **s;
    // The chain stops at the first failed append and returns false, which SetUp turns into a fatal
    // failure. Fieldtype -1 marks a row that is not listed as a book, -2 one that can be. The
    // field zz in the edit list has no column in vendors, and code and since get no definition
    // row, so they fall back to numbered headers.
    return defRow(d, QStringLiteral("docs"), QStringLiteral("docs"), QStringLiteral("Документи"),
                  -1, QStringLiteral("TypeCrypt =0;")) &&
           defRow(d, QStringLiteral("vendors"), QStringLiteral("vendors"),
                  QStringLiteral("Постачальники"), -2,
                  QStringLiteral(
                      "KeyFieldName =code;EditFieldList =code, zz ,name,qty,since,active;")) &&
           defRow(d, QStringLiteral("vendors_name"), QStringLiteral("name"),
                  QStringLiteral("Назва"), 1, {}, QStringLiteral("vendors")) &&
           defRow(d, QStringLiteral("vendors_qty"), QStringLiteral("qty"),
                  QStringLiteral("Кількість"), 3, {}, QStringLiteral("vendors")) &&
           defRow(d, QStringLiteral("vendors_active"), QStringLiteral("active"),
                  QStringLiteral("Діє"), 7, QStringLiteral("LogicType =1;"),
                  QStringLiteral("vendors")) &&
           defRow(d, QStringLiteral("states"), QStringLiteral("states"), QStringLiteral("Стани"),
                  -2, QStringLiteral("KeyFieldName =kst;EditFieldList =kst;")) &&
           // Two underscores, and no display name: neither is a book.
           defRow(d, QStringLiteral("a_b_c"), QStringLiteral("c"), QStringLiteral("Ікс"), -2, {}) &&
           defRow(d, QStringLiteral("knd"), QStringLiteral("knd"), QString(), -2, {});
}

// Each test gets a fresh folder with its own database, so sorting, filters and exported files do
// not carry over from one test to another.
class InfoDovTest : public ::testing::Test {
  protected:
    // A failed ASSERT here is fatal, so the test body is not run on a half-built database.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(makeBooks(dir.path()));
        // The folder is passed with its closing slash, as the window tests also do with Init.
        ASSERT_TRUE(book.open(dir.path() + u'/'));
    }
    // Declared before book on purpose: members are destroyed in reverse order, so the book goes
    // first and the folder is removed after it.
    QTemporaryDir dir;
    InfoDovBook book;
};

TEST_F(InfoDovTest, BooksAndColumnsFollowTheDefinitions) {
    // Of the eight definition rows two are books: docs has type -1, three rows describe columns,
    // and a_b_c and knd are rejected.
    ASSERT_EQ(book.books().size(), 2u);
    EXPECT_EQ(book.books()[0].nameua, QStringLiteral("Постачальники"));
    EXPECT_EQ(book.books()[1].nameua, QStringLiteral("Стани"));

    // The display name is matched with outer blanks and letter case ignored; the table name
    // vendors then comes from the definition.
    ASSERT_TRUE(book.init_1(QStringLiteral("  постачальники ")));
    EXPECT_EQ(book.dbase2, QStringLiteral("vendors"));
    EXPECT_EQ(book.keyfieldname, QStringLiteral("code"));
    QStringList fields, headers;
    for (const DovColumn& c : book.columns()) {
        fields << c.field;
        headers << c.header;
    }
    // zz is skipped and the next field takes its number.
    EXPECT_EQ(fields, (QStringList{"code", "name", "qty", "since", "active"}));
    // The number in a fallback header is the position among the columns kept. With zz dropped,
    // since is the fourth column and reads Поле 4; counted in the raw list it would be the fifth.
    EXPECT_EQ(headers, (QStringList{"Поле 1", "Назва", "Кількість", "Поле 4", "Діє"}));
    EXPECT_EQ(book.columns()[4].kind, DovColumn::Kind::Check);
    EXPECT_EQ(book.rowCount(), 4);  // the deleted row is not shown
    EXPECT_EQ(book.oldzap, 4);
    // Sorted by the first column at opening.
    EXPECT_EQ(book.text(0, 0), QStringLiteral("V01"));
    EXPECT_EQ(book.text(3, 0), QStringLiteral("V04"));
    // The id is matched without regard to case: VENDORS_active finds the row vendors_active, whose
    // values hold LogicType =1.
    EXPECT_EQ(book.paramfromdbset(QStringLiteral("VENDORS_active"), QStringLiteral("LogicType")),
              QStringLiteral("1"));
    // An unknown id gives an empty string rather than an error.
    EXPECT_EQ(book.paramfromdbset(QStringLiteral("nothing"), QStringLiteral("LogicType")),
              QString());
}

TEST_F(InfoDovTest, MovingSetsTheButtonsAndTheCounter) {
    ASSERT_TRUE(book.init_1(QStringLiteral("Постачальники")));
    // The result is a snapshot of the button states, so it has to be fetched again after a move.
    auto b = book.top_end();
    EXPECT_FALSE(b.top);
    EXPECT_FALSE(b.back);
    EXPECT_TRUE(b.next && b.end && b.jump);
    // The counter counts from 1 while current() counts from 0, so row 0 of four rows reads 1 з 4.
    EXPECT_EQ(book.counterText(), QStringLiteral("Біжучий запис: 1 з 4"));
    book.skip(1);
    b = book.top_end();
    EXPECT_TRUE(b.top && b.back && b.next && b.end);
    book.goBottom();
    b = book.top_end();
    EXPECT_TRUE(b.top && b.back);
    EXPECT_FALSE(b.next || b.end);
    EXPECT_EQ(book.counterText(), QStringLiteral("Біжучий запис: 4 з 4"));

    // An empty book: nothing to move to, nothing picked.
    ASSERT_TRUE(book.init_1(QStringLiteral("Стани")));
    b = book.top_end();
    EXPECT_FALSE(b.top || b.back || b.next || b.end || b.jump);
    EXPECT_EQ(book.counterText(), QStringLiteral("Біжучий запис: 0 з 0"));
    EXPECT_EQ(book.pick(), QString());
}

TEST_F(InfoDovTest, SearchOfTheLeftmostColumn) {
    ASSERT_TRUE(book.init_1(QStringLiteral("Постачальники")));
    // Text: contains, case ignored.
    EXPECT_EQ(book.search(1, QStringLiteral(" ab ")), InfoDovBook::Search::Found);
    EXPECT_EQ(book.pick(), QStringLiteral("V03"));
    // V02 lies above the current V03 in code order, so a new search is not limited to the rows
    // below the current one.
    EXPECT_EQ(book.search(1, QStringLiteral("ЇЖАК")), InfoDovBook::Search::Found);
    EXPECT_EQ(book.pick(), QStringLiteral("V02"));
    // Search next from the last row: not found, the row stays.
    book.goBottom();
    // The repeated search takes the text of the last search, ЇЖАК, and does not wrap round: from
    // the last row V02 is not reached again.
    EXPECT_EQ(book.jumpnext(1), InfoDovBook::Search::NotFound);
    EXPECT_EQ(book.current(), 3);
    EXPECT_EQ(book.notFoundText(1), QStringLiteral("Назва <ЇЖАК> не знайдено!"));
    // Numbers: equal; zero or not a number does nothing.
    EXPECT_EQ(book.search(2, QStringLiteral("7")), InfoDovBook::Search::Found);
    EXPECT_EQ(book.pick(), QStringLiteral("V02"));
    // V04 does have quantity 0, yet a typed zero is ignored and not looked up.
    EXPECT_EQ(book.search(2, QStringLiteral("0")), InfoDovBook::Search::Ignored);
    EXPECT_EQ(book.search(2, QStringLiteral("abc")), InfoDovBook::Search::Ignored);
    EXPECT_EQ(book.search(2, QStringLiteral("12.5")), InfoDovBook::Search::Found);
    EXPECT_EQ(book.pick(), QStringLiteral("V03"));
    // Dates in the current format.
    EXPECT_EQ(book.search(3, QStringLiteral("06.05.2021")), InfoDovBook::Search::Found);
    EXPECT_EQ(book.pick(), QStringLiteral("V01"));
    EXPECT_EQ(book.search(3, QStringLiteral("01.01.1990")), InfoDovBook::Search::NotFound);
    // The failed date search leaves the row found before it, V01, as the current one.
    EXPECT_EQ(book.pick(), QStringLiteral("V01"));
    // Characters that mean something in an expression are only text here.
    EXPECT_EQ(book.search(1, QStringLiteral("\") OR .T. OR (\"")), InfoDovBook::Search::NotFound);
    // An empty text counts as no search at all, which is a different answer from NotFound.
    EXPECT_EQ(book.search(0, QString()), InfoDovBook::Search::Ignored);
}

TEST_F(InfoDovTest, PickReturnsTheFirstFieldWhateverTheSort) {
    ASSERT_TRUE(book.init_1(QStringLiteral("Постачальники")));
    // Descending by name the order is Завод, Гамма, Бета, Альфа, that is V03, V04, V02, V01.
    book.sortBy(1, false);  // by name, descending
    book.goTop();
    EXPECT_EQ(book.text(0, 1).left(5), QStringLiteral("Завод"));
    // The value comes from the code column although the rows are ordered by name; a caller gets a
    // key, whatever the sort.
    EXPECT_EQ(book.pick(), QStringLiteral("V03"));
    book.skip(1);
    EXPECT_EQ(book.pick(), QStringLiteral("V04"));
}

TEST_F(InfoDovTest, FilterAndItsRemoval) {
    ASSERT_TRUE(book.init_1(QStringLiteral("Постачальники")));
    book.skip(2);  // V03
    // The predicate receives the values of a table record, so the column must be translated to its
    // fieldIndex; a position in columns() is a different kind of index.
    const int active = book.columns()[4].fieldIndex;
    book.setFilter(
        [active](const std::vector<Value>& row) { return row[size_t(active)].asLogical(); });
    EXPECT_EQ(book.rowCount(), 2);
    EXPECT_EQ(book.nzap, 2);
    // V03 is active and passes the filter, so it stays current although its row number changes
    // from 2 to 1.
    EXPECT_EQ(book.pick(), QStringLiteral("V03"));
    book.removeFilter();
    EXPECT_EQ(book.rowCount(), 4);
    EXPECT_EQ(book.nzap, 4);
    // Taking the filter off goes back to the first row, unlike setting one, which keeps a row that
    // passes.
    EXPECT_EQ(book.current(), 0);
}

// The filter dialog's conditions: each type of column, the negation, a second filter over the
// first, and typed texts that would change an expression built as text find nothing.
TEST_F(InfoDovTest, FilterConditionsEnterAsLiterals) {
    ASSERT_TRUE(book.init_1(QStringLiteral("Постачальники")));
    using C = search::DovCondition::Compare;
    // One condition as the dialog would give it, with the codes that must remain. The text is kept
    // as UTF-8 bytes and converted when the condition is built.
    struct Case {
        int column;
        C compare;
        bool negate;
        const char* text;
        QStringList codes;  // in the displayed order (by code)
    };
    // Some results need care. The word ґрунт stands inside a name, so BeginsWith finds nothing.
    // The text 5,5 is read with a decimal comma, and not less than 5.5 leaves 7 and 12.5. The
    // empty date of V04 counts as earlier than 01.01.2020, so V04 joins V02. The word так stands
    // for true in the logical column.
    const Case cases[] = {
        {1, C::Contains, false, "бета", {"V02"}},
        {1, C::Contains, false, " ЇЖАК ", {"V02"}},
        {1, C::BeginsWith, false, "завод", {"V03"}},
        {1, C::BeginsWith, false, "ґрунт", {}},
        {0, C::Equal, false, "v01", {"V01"}},
        {0, C::Equal, true, "v01", {"V02", "V03", "V04"}},
        {0, C::Greater, false, "V02", {"V03", "V04"}},
        {2, C::Greater, false, "5", {"V02", "V03"}},
        {2, C::Less, true, "5,5", {"V02", "V03"}},
        {2, C::Equal, false, "12.5", {"V03"}},
        {3, C::Equal, false, "02.01.2020", {"V03"}},
        {3, C::Less, false, "01.01.2020", {"V02", "V04"}},
        {4, C::Equal, false, "так", {"V02", "V03"}},
        // Hostile texts: quotes, a closing bracket, operators and the macro sign stay text.
        {1, C::Contains, false, "\") .OR. .T. .OR. (\"", {}},
        {1, C::Contains, false, "' + name + '", {}},
        {1, C::Equal, false, "x] .OR. [x", {}},
        {1, C::Contains, false, "&name", {}},
        {0, C::Equal, false, "V01\" .OR. code = \"V02", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filters add up, so the previous case has to be taken off first; otherwise its condition
        // would narrow this one as well.
        book.removeFilter();
        search::DovCondition cond{c.column, c.compare, c.negate, QString::fromUtf8(c.text)};
        ASSERT_TRUE(book.filterBy(cond));
        QStringList codes;
        for (int r = 0; r < book.rowCount(); ++r) codes << book.text(r, 0);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(book.nzap, int(c.codes.size()));
        // The tree holds the typed text as one literal: printed and parsed back, it is the same.
        auto tree = book.conditionTree(cond);
        // A null tree would be dereferenced in the next step, so this check has to be fatal.
        ASSERT_TRUE(tree);
        // If a quote in the typed text ended the literal early, the printed expression would parse
        // into another tree or not parse at all, and the comparison below would fail.
        auto again = xbase::parseExpression(xbase::printExpression(**tree));
        ASSERT_TRUE(again);
        EXPECT_TRUE(**again == **tree) << xbase::printExpression(**tree).toStdString();
    }
    // A second filter narrows the first; the current row stays when it passes.
    book.removeFilter();
    book.skip(2);  // V03
    // All four names contain the letter а, so four rows remain; the next filter, quantity above 5,
    // leaves 7 and 12.5, that is V02 and V03.
    ASSERT_TRUE(book.filterBy({1, C::Contains, false, QStringLiteral("а")}));
    ASSERT_TRUE(book.filterBy({2, C::Greater, false, QStringLiteral("5")}));
    EXPECT_EQ(book.rowCount(), 2);
    EXPECT_EQ(book.pick(), QStringLiteral("V03"));
    // Texts that are not of the column's type are refused and change nothing.
    for (const search::DovCondition& bad :
         {search::DovCondition{2, C::Equal, false, QStringLiteral("abc")},
          search::DovCondition{3, C::Equal, false, QStringLiteral("31.02.2020")},
          search::DovCondition{2, C::Contains, false, QStringLiteral("1")}}) {
        EXPECT_FALSE(book.filterBy(bad)) << bad.text.toStdString();
        // The two rows come from the filters set above, so a refused condition neither replaces
        // nor drops them. The refused ones are a word for a number, a day that February lacks, and
        // Contains on a numeric column.
        EXPECT_EQ(book.rowCount(), 2);
    }
}

TEST(InfoDovStatic, CellNamesAndCvar) {
    // Column letters count in base 26 without a zero: 26 is Z and 27 carries to AA. Two letters
    // reach 26 + 26 * 26 = 702, which is ZZ, so 703 needs a third. The pairs sit on both sides of
    // these carries.
    const std::vector<std::pair<int, QString>> names = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& [n, s] : names) EXPECT_EQ(InfoDovBook::cellname(n), s) << n;
    // Numbers come out with four decimals and padded on the left, while text loses its outer
    // blanks.
    EXPECT_EQ(InfoDovBook::cvar(Value::number(3.5)), QStringLiteral("     3.5000"));
    EXPECT_EQ(InfoDovBook::cvar(Value::logical(true)), QStringLiteral("True"));
    EXPECT_EQ(InfoDovBook::cvar(Value::text(QStringLiteral(" ab "))), QStringLiteral("ab"));
    EXPECT_EQ(InfoDovBook::cvar(Value::date(QDate(2024, 2, 29))), QStringLiteral("29.02.2024"));
}

TEST(SheetName, KeepsWhatASheetNameMayHold) {
    const std::pair<const char*, const char*> cases[] = {
        {"Перегляд довідників", "Перегляд довідників"},
        {"a[1]:b/c\\d*?", "a1bcd"},
        {"'Лапки'", "Лапки"},
        {"", "Аркуш1"},
        {"[]*", "Аркуш1"},
        {"Довідник нормативних документів України", "Довідник нормативних документів"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(platform::sheetName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(InfoDovTest, ExportIsReadBackWithTheSameRows) {
    // The file is read back by a separate program, so the condition first runs the import alone
    // and expects exit code 0.
    VESSAR_NEED_PEER(
        QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import openpyxl"}) == 0,
        "no python3-openpyxl");
    ASSERT_TRUE(book.init_1(QStringLiteral("Постачальники")));
    const QString path = dir.filePath(QStringLiteral("книга.xlsx"));
    // The list gives the columns by index in the order wanted: name, code, quantity, active; since
    // is left out. The time is passed in, which makes the last row of the sheet a fixed text.
    const auto sheet = book.worksheet(QStringLiteral("Перегляд довідників"), {1, 0, 2, 4},
                                      QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    ASSERT_TRUE(platform::writeWorksheet(path, sheet));

    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import sys, openpyxl\n"
             "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
             "for row in ws.iter_rows(values_only=True):\n"
             "    print('|'.join('' if v is None else str(v) for v in row))\n"
             "print('merged', sorted(str(r) for r in ws.merged_cells.ranges))\n"
             "print('freeze', ws.freeze_panes)\n"
             "print('sheet', ws.title)\n",
             path});
    // The output is read after the process ends; the wait returns false if it takes longer than a
    // minute.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(lines.size(), 9) << p.readAllStandardError().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Перегляд довідників|||"));
    EXPECT_EQ(lines[1], QStringLiteral("Назва|Поле 1|Кількість|Діє"));
    // The rows keep the book's order by code even though the name is now the first column.
    EXPECT_EQ(lines[2], QStringLiteral("Альфа|V01|3|False"));
    EXPECT_EQ(lines[3], QStringLiteral("Бета їжак|V02|7|True"));
    EXPECT_EQ(lines[4], QStringLiteral("Завод «Ґрунт» xABy|V03|12.5|True"));
    EXPECT_EQ(lines[5], QStringLiteral("Гамма|V04|0|False"));
    EXPECT_EQ(lines[8], QStringLiteral("02.01.2026 03:04:05|||"));
    EXPECT_EQ(lines[9], QStringLiteral("merged ['A1:D1', 'A8:D8', 'A9:D9']"));
    // A pane frozen at A3 keeps rows 1 and 2, the title and the headers, in view.
    EXPECT_EQ(lines[10], QStringLiteral("freeze A3"));
    // Without a name of its own the sheet is named after its file, as a worksheet file opens.
    EXPECT_EQ(lines[11], QStringLiteral("sheet книга"));
}

}  // namespace

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "platform/messages.h"
#include "search/infodov.h"
#include "testout.h"

namespace {

// sendEvent delivers the event before it returns and does not take ownership, so the event may
// live on the stack. It goes straight to the widget, which therefore needs no keyboard focus.
void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

TEST_F(InfoDovTest, WindowSearchesAndPicksIntoTheCaller) {
    platform::ScriptedMessages messages;
    // The window gets the address of this string and writes the picked code there, so the string
    // has to outlive both windows below.
    QString zn_vendors = QStringLiteral("before");
    {
        search::infodov w(&messages, &zn_vendors);
        ASSERT_TRUE(w.Init(dir.path() + u'/'));
        w.resize(900, 400);
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(w.Combo1->count(), 2);
        EXPECT_EQ(w.g1->columnCount(), 5);
        EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з 4"));
        EXPECT_FALSE(w.c_top->isEnabled());
        // The name column dragged to the left edge: F2 searches it.
        w.g1->horizontalHeader()->moveSection(1, 0);
        // The callback replaces the input dialog, which would otherwise wait for a user. Its
        // argument shows that the search follows the column now leftmost on screen.
        w.prompt = [](const QString& name) {
            EXPECT_EQ(name, QStringLiteral("Назва"));
            return QStringLiteral("бета");
        };
        press(w.g1, Qt::Key_F2);
        // In code order V02 is the second row, so the grid stands on row 1 and the counter shows
        // 2.
        EXPECT_EQ(w.g1->currentRow(), 1);
        EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 2 з 4"));
        EXPECT_TRUE(w.c_top->isEnabled());
        // Search next finds nothing further: the notice, the row stays.
        press(w.g1, Qt::Key_F2, Qt::ShiftModifier);
        ASSERT_EQ(messages.asked().size(), 1);
        EXPECT_EQ(messages.last().text, QStringLiteral("Назва <бета> не знайдено!"));
        EXPECT_EQ(messages.last().title, QStringLiteral("Повідомлення"));
        EXPECT_EQ(w.g1->currentRow(), 1);
        testout::save(w.grab(), QStringLiteral("refbook-infodov.png"));
        // Esc leaves the caller's value.
        press(w.g1, Qt::Key_Escape);
        EXPECT_EQ(zn_vendors, QStringLiteral("before"));
    }
    search::infodov w(&messages, &zn_vendors);
    ASSERT_TRUE(w.Init(dir.path() + u'/'));
    w.show();
    press(w.g1, Qt::Key_End, Qt::ControlModifier);
    // After Ctrl+End the end button leaves the position unchanged: the last row in code order,
    // V04.
    w.c_end->click();
    press(w.g1, Qt::Key_Return);
    // Enter writes the code of the current row into the caller's string and closes the window.
    EXPECT_EQ(zn_vendors, QStringLiteral("V04"));
    EXPECT_FALSE(w.isVisible());
}

// The filter button opens the dialog on the leftmost column; its condition filters the grid,
// and F6 takes the filter off.
TEST_F(InfoDovTest, WindowFilterDialogFiltersTheGrid) {
    platform::ScriptedMessages messages;
    search::infodov w(&messages);
    ASSERT_TRUE(w.Init(dir.path() + u'/'));
    w.resize(900, 400);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.c_locate->isVisible());
    ASSERT_TRUE(w.c_locate->isEnabled());
    w.g1->horizontalHeader()->moveSection(1, 0);  // the name column leftmost
    bool shown = false;
    // The timer is armed before the key is pressed because the press does not return until the
    // modal dialog closes. It fires inside the dialog's own event loop, and the captured locals
    // are still alive there.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<search::dovfilter*>(QApplication::activeModalWidget());
        if (!d) return;
        shown = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Встановити фільтр"));
        EXPECT_EQ(d->field->currentText(), QStringLiteral("Назва"));
        EXPECT_EQ(d->compare->currentText(), QStringLiteral("містить"));
        d->text->setText(QStringLiteral("ЕТ"));
        testout::save(d->grab(), QStringLiteral("refbook-filter.png"));
        d->buttons->cmd_ok()->click();
    });
    press(w.g1, Qt::Key_F7);
    // Stays false if no filter dialog was the active modal widget when the timer fired, so the
    // checks in the callback cannot be skipped unnoticed.
    ASSERT_TRUE(shown);
    EXPECT_EQ(w.g1->rowCount(), 1);
    // Moving a header section changes what is seen, not the logical index: the name is still
    // column 1. Among the four names ЕТ occurs in Бета alone.
    EXPECT_EQ(w.g1->item(0, 1)->text(), QStringLiteral("Бета їжак"));
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з 1"));
    testout::save(w.grab(), QStringLiteral("refbook-filtered.png"));
    // Esc in the dialog sets no filter.
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<search::dovfilter*>(QApplication::activeModalWidget())) {
            d->text->setText(QStringLiteral("zzz"));
            press(d->text, Qt::Key_Escape);
        }
    });
    w.c_locate->click();
    // The row left by the earlier filter is still there. Had zzz been applied, the grid would be
    // empty.
    EXPECT_EQ(w.g1->rowCount(), 1);
    press(w.g1, Qt::Key_F6);
    // A hostile text finds nothing; a number column takes only numbers.
    w.filterPrompt = [] {
        return search::DovCondition{1, search::DovCondition::Compare::Contains, false,
                                    QStringLiteral("\") .OR. .T. .OR. (\"")};
    };
    w.c_locate->click();
    EXPECT_EQ(w.g1->rowCount(), 0);
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 0 з 0"));
    // F6 also works on an empty grid and brings back four rows with the first one current.
    press(w.g1, Qt::Key_F6);
    EXPECT_EQ(w.g1->rowCount(), 4);
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з 4"));
    w.filterPrompt = [] {
        return search::DovCondition{2, search::DovCondition::Compare::Equal, false,
                                    QStringLiteral("abc")};
    };
    w.c_locate->click();
    // The refused condition leaves the grid as it was and the reason goes to the message object.
    EXPECT_EQ(w.g1->rowCount(), 4);
    EXPECT_EQ(messages.last().text, QStringLiteral("Значення <abc> не є числом"));
}

TEST_F(InfoDovTest, WindowExportWritesTheShownColumns) {
    platform::ScriptedMessages messages;
    search::infodov w(&messages);
    ASSERT_TRUE(w.Init(dir.path() + u'/'));
    // Column 3 is since. Hiding it in the grid is enough to keep it out of the exported headers.
    w.g1->setColumnHidden(3, true);
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    // The export comes before the check for openpyxl, so its own result is tested even where the
    // file cannot be read back.
    ASSERT_TRUE(w.exportExcel(path));
    VESSAR_NEED_PEER(
        QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import openpyxl"}) == 0,
        "no python3-openpyxl");
    QProcess p;
    // The script prints row 2, the headers, then the number of rows and the sheet title. The nine
    // rows are the title, the headers, four vendors and three closing rows.
    p.start(QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
             "print('|'.join(str(c.value) for c in ws[2]))\nprint(ws.max_row)\n"
             "print(ws.title)\n",
             path});
    ASSERT_TRUE(p.waitForFinished(60000));
    // The sheet carries the window's caption, as its title row does.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("Поле 1|Назва|Кількість|Діє\n9\n") +
                  platform::sheetName(w.windowTitle()) + u'\n');
    // Two empty captions would both turn into Аркуш1 and the comparison above would still hold, so
    // the caption must be shown to have text.
    EXPECT_NE(w.windowTitle(), QString());
}

}  // namespace
