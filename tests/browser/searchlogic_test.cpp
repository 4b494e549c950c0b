// The search panel's rules and the in-memory sort of result sets, over small cursors.
#include "browser/searchlogic.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "xbase/table.h"
#include "xbase/workarea.h"

using namespace browsing;
using xbase::Value;

namespace {

// A result set like SearchResult: Checked, id, caption (and extra columns when asked).
std::unique_ptr<xbase::Cursor> docs(const std::vector<std::pair<QString, QString>>& rows,
                                    int captionWidth = 120) {
    // The tests address these columns by position, so their order matters: 0 is the mark, 1 the
    // id, 2 the caption, 3 the notes. A column put in between would shift the index passed to
    // valueAt and setValueAt all over this file.
    auto c = xbase::Cursor::create({{"Checked", xbase::FieldType::Numeric, 1},
                                    {"id", xbase::FieldType::Character, 20},
                                    {"caption", xbase::FieldType::Character, captionWidth},
                                    {"notes", xbase::FieldType::Memo}});
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which doesn't
    // compile in a helper that returns one.
    EXPECT_TRUE(bool(c));
    for (const auto& [id, caption] : rows)
        EXPECT_TRUE(bool((*c)->appendRow(
            {Value::number(0), Value::text(id), Value::text(caption), Value::text(QString())})));
    (*c)->goTop();
    // The pointer is moved out of the result that holds it, so the caller becomes the sole owner
    // of the cursor.
    return std::move(*c);
}

// Record numbers start at 1 while column numbers start at 0, so column 1 is the id. Rows are read
// by number without a goTo; the sort test relies on that when it reads the current record after
// calling this. Trimming takes off any padding of the fixed-width column.
QStringList ids(xbase::Cursor& c) {
    QStringList out;
    for (uint32_t r = 1; r <= c.recordCount(); ++r) out << c.valueAt(r, 1).asText().trimmed();
    return out;
}

// Builds the source tables of the searches, whose columns differ from test to test. Both arguments
// are taken by value, because the columns are moved into the cursor and the blanks below are
// written into the rows themselves.
std::unique_ptr<xbase::Cursor> table(std::vector<xbase::ColumnDef> cols,
                                     std::vector<std::vector<Value>> rows) {
    // From here on cols is moved from, so the loop below asks the cursor for a column's type and
    // whether it takes nulls.
    auto c = xbase::Cursor::create(std::move(cols));
    EXPECT_TRUE(bool(c));
    for (auto& r : rows) {
        // A null stands for the column's blank unless the column takes nulls.
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i].isNull() && !(*c)->column(int(i)).nullable)
                r[i] = xbase::blankValueOf((*c)->column(int(i)).type);
        EXPECT_TRUE(bool((*c)->appendRow(r)));
    }
    (*c)->goTop();
    return std::move(*c);
}

// The literals hold Cyrillic as UTF-8, so they are decoded explicitly. The same text value serves
// Character and Memo columns alike.
Value t(const char* s) { return Value::text(QString::fromUtf8(s)); }

}  // namespace

// combineAdditional writes its outcome into the first set and only reads the second, so each case
// builds both sets anew.
TEST(SearchLogic, AdditionalConditionAndOr) {
    struct Case {
        Combine how;
        QStringList expected;
    } cases[] = {{Combine::And, {"2", "3"}}, {Combine::Or, {"1", "2", "3", "4", "5"}}};
    for (const Case& c : cases) {
        auto main = docs({{"1", "a"}, {"2", "b"}, {"3", "c"}});
        // The ids are out of order and 4 comes twice. With And the main set's own order wins,
        // giving 2, 3 and not 3, 2. With Or the ids 3 and 2 are already held, so just 4 and 5 are
        // added, and the second 4 is dropped.
        auto add = docs({{"3", "c"}, {"2", "b"}, {"4", "d"}, {"5", "e"}, {"4", "d"}});
        ASSERT_TRUE(combineAdditional(*main, *add, c.how));
        EXPECT_EQ(ids(*main), c.expected);
    }
    // "і" with an additional condition that finds nothing leaves nothing.
    auto main = docs({{"1", "a"}});
    auto none = docs({});
    ASSERT_TRUE(combineAdditional(*main, *none, Combine::And));
    EXPECT_EQ(main->recordCount(), 0u);
}

// mergeFound leaves its outcome in the result set, the second argument. The result starts as 1 to
// 4 and the found rows are 2, 4, 5: within keeps the common ids 2 and 4, append adds the one new
// id 5 at the end, and with neither flag the found rows take the place of the old ones.
TEST(SearchLogic, WithinAppendAndReplace) {
    struct Case {
        bool within, append;
        QStringList expected;
        QList<int> marks;
    } cases[] = {
        {true, false, {"2", "4"}, {0, 0}},                          // within: marks cleared
        {false, true, {"1", "2", "3", "4", "5"}, {1, 0, 1, 0, 0}},  // append keeps marks
        {false, false, {"2", "4", "5"}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto result = docs({{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}});
        // Records 1 and 3 are marked beforehand. Append must leave exactly these two marks, hence
        // 1, 0, 1, 0, 0, while in the other two cases neither row survives.
        EXPECT_TRUE(result->setValueAt(1, 0, Value::number(1)));
        EXPECT_TRUE(result->setValueAt(3, 0, Value::number(1)));
        auto found = docs({{"2", "b"}, {"4", "d"}, {"5", "e"}});
        EXPECT_TRUE(found->setValueAt(1, 0, Value::number(1)));  // a found row comes in unmarked
        ASSERT_TRUE(mergeFound(*found, *result, c.within, c.append));
        EXPECT_EQ(ids(*result), c.expected);
        QList<int> marks;
        for (uint32_t r = 1; r <= result->recordCount(); ++r)
            marks << int(result->valueAt(r, 0).asNumber());
        EXPECT_EQ(marks, c.marks);
        // Whatever record was current before, the merged set ends up on its first row.
        EXPECT_EQ(result->currentRecno(), 1u);
    }
}

// The empty text divides the modes: nothing contains it, yet everything begins with it. Case is
// ignored for the Ukrainian letters too. Equals counts a trailing blank as a difference, so a
// caller comparing a padded column has to trim the value first.
TEST(SearchLogic, TextModes) {
    struct Case {
        const char* text;
        const char* t;
        TextMode mode;
        bool match;
    } cases[] = {
        {"Зауваження ДО Стандарту", "до ст", TextMode::Contains, true},
        {"Зауваження", "", TextMode::Contains, false},
        {"Зауваження", "", TextMode::Begins, true},
        {"Їжак і Ґава", "їжак", TextMode::Begins, true},
        {"Їжак", "ЇЖАК", TextMode::Equals, true},
        {"Їжак ", "їжак", TextMode::Equals, false},
        {"Їжаки", "їжак", TextMode::Equals, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textMatches(QString::fromUtf8(c.text), QString::fromUtf8(c.t), c.mode), c.match)
            << c.text << " / " << c.t;
}

// commentKeys joins two sources: the shared table, where a hit in a memo column gives the row's
// key, and the user's own table, where the row must also belong to this machine. The setting
// chooses which of them are read.
TEST(SearchLogic, CommentSearchBySetting) {
    // The searched word of row 2 stands only in mcomment3, with mcomment empty and mcomment2
    // blank, so the case for "Shared" passes only if the later memo columns are read as well.
    auto shared = table({{"miff", xbase::FieldType::Character, 20},
                         {"mcomment", xbase::FieldType::Memo},
                         {"mcomment2", xbase::FieldType::Memo},
                         {"mcomment3", xbase::FieldType::Memo}},
                        {{t("1"), t("перевірено"), Value(), Value()},
                         {t("2"), t(""), Value(), t("Увага: замінено")}});
    // Rows 3 and 4 carry the same comment and differ only by machine, so key 4 turning up in a
    // result would mean the machine was not compared.
    auto own =
        table({{"miff", xbase::FieldType::Character, 20},
               {"mcomment", xbase::FieldType::Memo},
               {"machine", xbase::FieldType::Character, 30}},
              {{t("3"), t("моя замітка"), t(" WS01 ")}, {t("4"), t("моя замітка"), t("other")}});
    // With Begins and an empty text each row that takes part matches, which shows who takes part:
    // 1 and 2 from the shared table and 3 from the user's. Row 4 stays out even then.
    struct Case {
        const char* comments;
        const char* text;
        TextMode mode;
        QSet<QString> keys;
    } cases[] = {
        {"All", "замі", TextMode::Contains, {"2", "3"}},
        {"Shared", "замі", TextMode::Contains, {"2"}},
        {"User", "замі", TextMode::Contains, {"3"}},
        {"None", "замі", TextMode::Contains, {}},
        {"All", "", TextMode::Begins, {"1", "2", "3"}},
        {"All", "", TextMode::Contains, {}},
        {"All", "перевірено", TextMode::Equals, {"1"}},
    };
    for (const Case& c : cases) {
        // The machine is given as "W-S01" but stored as " WS01 ". They must count as the same
        // name, so the comparison disregards the hyphen and the blanks around it.
        CommentSearch s{QString::fromUtf8(c.text), c.mode, QString::fromLatin1(c.comments),
                        QStringLiteral("W-S01")};
        EXPECT_EQ(commentKeys(shared.get(), own.get(), s), c.keys) << c.comments << c.text;
    }
    // Either table may be absent. Null pointers give an empty set, even with the empty Begins text
    // that would match each row of a table that is there.
    EXPECT_TRUE(commentKeys(nullptr, nullptr, {QString(), TextMode::Begins, "All", "x"}).isEmpty());
}

// fileKeys reads the main table, the table of amendments or both, as the setting says, and gives
// document keys. An amendment counts for the document named in its iff, so the amendment's file
// zm1.pdf brings in key 2 although document 2 has no file of its own.
TEST(SearchLogic, FileSearch) {
    // fpdf takes nulls here, so row 2 keeps a true null while row 3 holds only blanks. Both must
    // count as having no file.
    auto main = table({{"iff", xbase::FieldType::Character, 20},
                       {"fpdf", xbase::FieldType::Character, 60, 0, true},
                       {"caption", xbase::FieldType::Character, 60}},
                      {{t("1"), t("dstu1000.pdf"), t("ДСТУ 1000")},
                       {t("2"), Value(), t("ДСТУ 2000")},
                       {t("3"), t("  "), t("ГОСТ 3")},
                       {t("4"), t("gost310.pdf"), t("!ГОСТ 310")}});
    auto az = table({{"iff", xbase::FieldType::Character, 20},
                     {"fpdf", xbase::FieldType::Character, 60},
                     {"az", xbase::FieldType::Character, 60}},
                    {{t("2"), t("zm1.pdf"), t("Зміна 1")}});
    // The caption of row 4 is stored enciphered: '!' stands in for the cipher.
    Decipher clear = [](const QString& s) { return QString(s).remove(QLatin1Char('!')); };
    // Choice 1 takes the rows with a file, choice 2 those without one, choice 3 those whose file
    // name or caption matches the text. Searching "гост" gives 4 alone: row 3 has the word in its
    // caption but no file. Row 4 also begins with "гост" only once its caption is deciphered,
    // since the stored text starts with '!'.
    struct Case {
        int choice;
        TextMode mode;
        const char* text;
        const char* setting;
        QSet<QString> keys;
    } cases[] = {
        {1, TextMode::Contains, "", "All", {"1", "4", "2"}},
        {2, TextMode::Contains, "", "Main", {"2", "3"}},
        {3, TextMode::Contains, "гост", "Main", {"4"}},
        {3, TextMode::Begins, "гост", "Main", {"4"}},
        {3, TextMode::Equals, "dstu1000.pdf", "All", {"1"}},
        {3, TextMode::Contains, "зміна", "Change", {"2"}},
        {3, TextMode::Contains, "зміна", "Main", {}},
        {1, TextMode::Contains, "", "None", {}},
    };
    for (const Case& c : cases) {
        FileSearch s{c.choice, c.mode, QString::fromUtf8(c.text), QString::fromLatin1(c.setting)};
        // Declared inside the loop, so each case collects just its own messages.
        QStringList told;
        EXPECT_EQ(fileKeys(main.get(), az.get(), s, clear,
                           [&told](const QString& text) { told << text; }),
                  c.keys)
            << c.choice << c.text;
        // The status names each part of the files as its scan starts.
        const QString setting = QString::fromLatin1(c.setting);
        // The messages follow the setting and not the outcome: "зміна" under "Main" finds nothing
        // and still reports the main scan. Under "All" the main files come before the amendments,
        // and "None" reports nothing.
        QStringList expected;
        if (setting == "All" || setting == "Main") expected << "Триває пошук основних файлів...";
        if (setting == "All" || setting == "Change") expected << "Триває пошук змін...";
        EXPECT_EQ(told, expected) << c.setting;
    }
    // Change in a database without amendments finds nothing.
    EXPECT_TRUE(
        fileKeys(main.get(), nullptr, {1, TextMode::Contains, "", "Change"}, clear).isEmpty());
}

// The first member of the search picks the kind of table: 1 goes with libr and 2 with libre, whose
// comment and date columns have other names. The keys come back as a list, so their order is
// tested too.
TEST(SearchLogic, LibrarySearch) {
    auto libr =
        table({{"iff", xbase::FieldType::Character, 20},
               {"commkor", xbase::FieldType::Memo},
               {"dateofkor", xbase::FieldType::DateTime}},
              {{t("1"), t(" Перевірено бібліотекарем "),
                Value::dateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 0)))},
               {t("2"), t("застарів"), Value::dateTime(QDateTime(QDate(2024, 3, 6), QTime()))}});
    // The empty values for the last two dates are turned into blank dates by the helper, as these
    // columns don't take nulls.
    auto libre = table({{"iff", xbase::FieldType::Character, 20},
                        {"commekz", xbase::FieldType::Memo},
                        {"dateofree", xbase::FieldType::Date},
                        {"dateofcome", xbase::FieldType::Date},
                        {"dateoflive", xbase::FieldType::Date},
                        {"lang", xbase::FieldType::Character, 2},
                        {"origin", xbase::FieldType::Numeric, 1}},
                       {{t("3"), t("pdf копія"), Value::date(QDate(2023, 1, 2)), Value(), Value(),
                         t("UK"), Value::number(1)},
                        {t("4"), t("скан"), Value::date(QDate(2023, 1, 2)), Value(), Value(),
                         t("en"), Value::number(0)}});
    // The searches are filled in by position: after the kind and the text come four dates, then
    // the language, then the origin flag. The conditions given must hold together: "застарів" is
    // in row 2, dated 6 March, so asking for 5 March as well finds nothing. A date matches the
    // whole day, as 10:00 on 5 March shows, and "uk-UA" matches the stored "UK".
    struct Case {
        LibrarySearch s;
        xbase::Cursor* set;
        QStringList keys;
    } cases[] = {
        {{1, "БІБЛІОТЕКАР"}, libr.get(), {"1"}},
        {{1, "", QDate(2024, 3, 5)}, libr.get(), {"1"}},
        {{1, "застарів", QDate(2024, 3, 5)}, libr.get(), {}},
        {{1, ""}, libr.get(), {}},  // no test takes part
        {{2, "", {}, QDate(2023, 1, 2)}, libre.get(), {"3", "4"}},
        {{2, "", {}, {}, {}, {}, "uk-UA"}, libre.get(), {"3"}},
        {{2, "", {}, {}, {}, {}, "", true}, libre.get(), {"3"}},
        {{2, "скан", {}, QDate(2023, 1, 2)}, libre.get(), {"4"}},
        {{2, ""}, libre.get(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(libraryKeys(*c.set, c.s), c.keys) << c.s.text.toStdString();
}

// Fields are read from the main table unless they name a child table, whose rows lead back to a
// document through iff. The outcome is a set, so a document that matches in several fields still
// counts once.
TEST(SearchLogic, GlobalSearch) {
    auto main =
        table({{"id", xbase::FieldType::Character, 20},
               {"iff", xbase::FieldType::Character, 20},
               {"caption", xbase::FieldType::Character, 60},
               {"secret", xbase::FieldType::Character, 60},
               {"year", xbase::FieldType::Numeric, 6, 1},
               {"flag", xbase::FieldType::Character, 5}},
              {{t("1001"), t("1001"), t("ДСТУ Бетон"), t("!кла!сифіковано"), Value::number(2001.4),
                t("бетон")},
               {t("2"), t("2"), t("Бетонні конструкції"), t(""), Value::number(1998), t("")},
               {t("3"), t("3"), t("Цемент"), t(""), Value::number(0), t("")}});
    // Document 3 has only "Цемент" in its own row. It is found for "бетон" through this author
    // alone, which tells the reading of the child table from that of the main one.
    auto child = table(
        {{"iff", xbase::FieldType::Character, 20}, {"author", xbase::FieldType::Character, 40}},
        {{t("3"), t("Бетоненко")}});
    Decipher clear = [](const QString& s) { return QString(s).remove(QLatin1Char('!')); };
    // "nosuch" is a column that the main table lacks; a definition like that must be passed over
    // without spoiling the search. The secret field is flagged as enciphered, so it goes through
    // the decipher function before it is compared.
    const std::vector<GlobalField> fields{{"id", 1},
                                          {"iff", 1},
                                          {"caption", 1},
                                          {"secret", 1, true},
                                          {"year", 3},
                                          {"flag", 7},
                                          {"author", 5, false, child.get()},
                                          {"nosuch", 1}};
    // The text is trimmed and its case ignored, and it may stand anywhere in the field:
    // "класифіковано" is found although '!' splits it where it is stored. The number 2001.4 is
    // compared as 2001, so "2001" finds it and "2001.4" does not. An empty text finds nothing
    // rather than everything.
    struct Case {
        const char* text;
        QSet<QString> keys;
    } cases[] = {
        {"  БЕТОН ", {"1001", "2", "3"}},  // each document once, the child table counted
        {"1001", {}},                      // id and iff are not searched
        {"класифіковано", {"1001"}},       // inside a deciphered field
        {"2001", {"1001"}},                // numbers without decimals
        {"2001.4", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(globalKeys(*main, fields, QString::fromUtf8(c.text), clear), c.keys) << c.text;

    // Progress names the fields of each table as it is read; answering false stops the
    // search with what was found so far.
    std::vector<std::pair<int, QStringList>> told;
    // The callback answers true at its first call and false at its second, which comes when the
    // main table has been read and the child table is about to be.
    auto keys = globalKeys(*main, fields, QStringLiteral("бетон"), clear,
                           [&](int percent, const QStringList& names) {
                               told.push_back({percent, names});
                               return told.size() < 2;
                           });
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].first, 0);
    EXPECT_EQ(told[1].first, 75);  // the main table's three rows of four
    // The one name is that of the child table's only field, the next to be read.
    EXPECT_EQ(told[1].second.size(), 1);
    // Document 3 is missing because its match lies in the child table, which was never read after
    // the stop.
    EXPECT_EQ(keys, (QSet<QString>{"1001", "2"}));
    // A search that runs through ends its percentage at 100.
    told.clear();
    globalKeys(*main, fields, QStringLiteral("бетон"), clear,
               [&](int percent, const QStringList& names) {
                   told.push_back({percent, names});
                   return true;
               });
    // Fatal, since back() on an empty vector would be undefined.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().first, 100);
}

// Source columns are matched by name, as id is column 0 in the source and 1 in the result. Notes,
// which the source lacks, doesn't hinder the copy.
TEST(SearchLogic, AppendDocumentsByKey) {
    auto main = table({{"id", xbase::FieldType::Character, 20},
                       {"iff", xbase::FieldType::Character, 20},
                       {"caption", xbase::FieldType::Character, 60},
                       {"Checked", xbase::FieldType::Numeric, 1}},
                      {{t("1"), t("1"), t("a"), Value::number(1)},
                       {t("2"), t("2"), t("b"), Value::number(1)},
                       {t("3"), t("3"), t("c"), Value::number(1)}});
    auto result = docs({{"3", "c"}});
    // Of the three keys only 1 adds a row: 3 is already in the result and 9 has no document. The
    // count returned is that of rows added, not of keys given.
    auto n = appendDocuments(*main, "iff", {"1", "3", "9"}, *result);
    ASSERT_TRUE(bool(n)) << n.message().toStdString();
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(ids(*result), (QStringList{"3", "1"}));
    // The source row is marked with 1, but the mark is not copied: an appended row starts
    // unmarked.
    EXPECT_EQ(result->valueAt(2, 0).asNumber(), 0);
    EXPECT_EQ(result->valueAt(2, 2).asText().trimmed(), "a");
}

// Over the documents table itself the found rows are taken by record number and read only as
// they are shown; the result holds what copying the rows would have given, in the work
// area's order, first row of each id, ids the result had left out.
TEST(SearchLogic, AppendDocumentsFromTheTableReadsRowsWhenShown) {
    // Declared before the table and the work area, so it is destroyed after them and the folder is
    // removed once the file is closed.
    QTemporaryDir dir;
    xbase::TableSpec spec;
    spec.fields = {{"id", xbase::FieldType::Character, 20},
                   {"iff", xbase::FieldType::Character, 20},
                   {"caption", xbase::FieldType::Character, 60},
                   {"checked", xbase::FieldType::Numeric, 1},
                   {"notes", xbase::FieldType::Memo}};
    const QString path = dir.filePath("docs.dbf");
    {
        // The block ends the life of this table object, so the file is opened again below from
        // what is on disk.
        auto made = xbase::Table::create(path, spec);
        ASSERT_TRUE(bool(made));
        // id, iff, caption: a repeated id (7), a key padded on the left, a deleted row.
        const char* rows[][3] = {{"7", "k1", "сьомий"},    {"2", "k2", "другий"},
                                 {"9", " k1", "дев'ятий"}, {"7", "k1", "сьомий знову"},
                                 {"4", "k9", "четвертий"}, {"5", "k2", "п'ятий"},
                                 {"3", "k1", "вилучений"}};
        // Each row is marked and its note is made from its id, so the checks below can work out
        // the expected note. The two rows with id 7 thus have equal notes and differ only in
        // caption.
        for (const auto& r : rows)
            ASSERT_TRUE(bool(
                (*made)->append({{"id", t(r[0])},
                                 {"iff", t(r[1])},
                                 {"caption", t(r[2])},
                                 {"checked", Value::number(1)},
                                 {"notes", Value::text(QStringLiteral("примітка ") + r[0])}})));
        // Records are numbered from 1 in the order they were appended, so this is the row with id
        // 3. Its key k1 is searched for, yet 3 appears in none of the expected lists.
        ASSERT_TRUE(bool((*made)->deleteRecord(7)));
        ASSERT_TRUE(bool((*made)->createTag({"Id", "id"})));
    }
    auto opened = xbase::Table::open(path);
    ASSERT_TRUE(bool(opened));
    xbase::WorkArea area(std::move(*opened));
    // The keys k1 and k2 fit records 1, 2, 3, 4 and 6, with ids 7, 2, 9, 7 and 5; record 3 fits
    // only when its key is trimmed. Dropping the second 7 leaves 7, 2, 9, 5, which is the outcome
    // without an index. With the index it becomes 2, 5, 7, 9. An id already held keeps its place
    // in front, as 5 does in the last case.
    struct Case {
        const char* order;
        bool descending;
        QStringList have;  // ids the result holds before
        QStringList expected;
    } cases[] = {
        {"Id", false, {}, {"2", "5", "7", "9"}},
        {"Id", true, {}, {"9", "7", "5", "2"}},
        {"", false, {}, {"7", "2", "9", "5"}},
        {"Id", false, {"5"}, {"5", "2", "7", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.order) + (c.descending ? " desc " : " ") +
                     c.have.join(',').toStdString());
        // One work area serves all the cases, so the order has to be set anew each time, including
        // back to none.
        ASSERT_TRUE(bool(area.setOrder(QString::fromLatin1(c.order), c.descending)));
        std::vector<std::pair<QString, QString>> before;
        for (const QString& id : c.have) before.push_back({id, "своя"});
        auto result = docs(before);
        auto n = appendDocuments(area, "iff", {"k1", "k2"}, *result);
        ASSERT_TRUE(bool(n)) << n.message().toStdString();
        EXPECT_EQ(*n, uint32_t(c.expected.size() - c.have.size()));
        // Must come before ids() and the loop below, because reading the cells is what fetches
        // them. Once every row has been read, the same count is 0.
        EXPECT_GT(result->pendingCells(), 0u);
        EXPECT_EQ(ids(*result), c.expected);
        // Starts after the rows the result already held: those have the caption "своя" and empty
        // notes, so the checks here don't fit them.
        for (uint32_t r = uint32_t(c.have.size()) + 1; r <= result->recordCount(); ++r) {
            const QString id = result->valueAt(r, 1).asText().trimmed();
            EXPECT_EQ(result->valueAt(r, 0).asNumber(), 0) << "new rows come unmarked";
            EXPECT_EQ(result->valueAt(r, 3).asText(), QStringLiteral("примітка ") + id);
            const QString caption = result->valueAt(r, 2).asText().trimmed();
            // Two records share this id. The one with the lower record number is taken, and that
            // holds for the descending order as well.
            if (id == "7") {
                EXPECT_EQ(caption, "сьомий");
            }
        }
        EXPECT_EQ(result->pendingCells(), 0u);
    }
    // Ids read beforehand (by the worker) go in at once: sorting by id reads no record.
    ASSERT_TRUE(bool(area.setOrder(QStringLiteral("Id"))));
    // These are record numbers, deliberately not in the order of the index set above. The ids and
    // the appended rows must follow this list, giving 9, 7, 5 and not 5, 7, 9.
    const std::vector<uint32_t> recnos{3, 1, 6};
    const std::vector<QString> known = recordIds(area, recnos);
    EXPECT_EQ(known, (std::vector<QString>{"9", "7", "5"}));
    auto result = docs({});
    // The ids run parallel to the record numbers, entry by entry. With them given and the mark set
    // to 0, neither of these columns has to wait for the table.
    ASSERT_TRUE(bool(appendRecords(area, recnos, *result, &known)));
    EXPECT_EQ(result->pendingCells(), 6u);  // caption and notes of three rows
    EXPECT_EQ(ids(*result), (QStringList{"9", "7", "5"}));
    // The caption is fetched only now. Row 3 of the result must lead to record 6 of the table, not
    // to record 3.
    EXPECT_EQ(result->valueAt(3, 2).asText().trimmed(), "п'ятий");
}

TEST(SearchLogic, StateColours) {
    // Two parallel lists: a state's place in the first picks the colour at the same place in the
    // second. The third state is written with blanks around it and still leads to 65280. The
    // commas at both ends make empty entries, yet an empty state gets no colour.
    const QString stand = QStringLiteral(",чинний,скасований, замінений ,");
    const QString colord = QStringLiteral(",16777215,255,65280,");
    // The colour is optional, so that "no colour" stays distinct from a colour whose value is 0.
    struct Case {
        const char* kst;
        std::optional<int> colour;
    } cases[] = {{"Чинний ", 16777215},
                 {"скасований", 255},
                 {"ЗАМІНЕНИЙ", 65280},
                 {"інший", std::nullopt},
                 {"", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(stateColour(QString::fromUtf8(c.kst), stand, colord), c.colour) << c.kst;
}

TEST(SearchLogic, SortKeepsCurrentIdAndComparesWholeValues) {
    // Values share their first 20 and their first 70 characters, so only a whole-value
    // comparison tells them apart.
    const QString p20 = QString(20, QChar(u'Б'));
    const QString p70 = QString(70, QChar(u'А'));
    // Sorting moves rows to other record numbers, so the current document can't be kept by number.
    // In the first case id 3 is current at record 3 and must be current at record 2 afterwards. In
    // the last one "x" and "a" each come twice: the order 2, 4, 1, 3 shows a stable sort, and id 3
    // ends at record 4.
    struct Case {
        std::vector<std::pair<QString, QString>> rows;
        bool descending;
        QString current;
        QStringList order;
    } cases[] = {
        {{{"1", p20 + "в"}, {"2", p20 + "а"}, {"3", p20 + "б"}}, false, "3", {"2", "3", "1"}},
        {{{"1", p70 + "в"}, {"2", p70 + "а"}, {"3", p70 + "б"}}, false, "1", {"2", "3", "1"}},
        {{{"1", p70 + "в"}, {"2", p70 + "а"}, {"3", p70 + "б"}}, true, "2", {"1", "3", "2"}},
        // Equal keys keep their order; the current document is found by id, not by mark.
        {{{"1", "x"}, {"2", "a"}, {"3", "x"}, {"4", "a"}}, false, "3", {"2", "4", "1", "3"}},
    };
    for (const Case& c : cases) {
        auto set = docs(c.rows, 200);
        for (uint32_t r = 1; r <= set->recordCount(); ++r)
            if (set->valueAt(r, 1).asText().trimmed() == c.current) set->goTo(r);
        // Gives back the record number at which the formerly current document now stands, which
        // must also be the set's own current record.
        auto kept = sortKeepingId(*set, "caption", c.descending);
        ASSERT_TRUE(bool(kept)) << kept.message().toStdString();
        EXPECT_EQ(ids(*set), c.order);
        EXPECT_EQ(set->value(1).asText().trimmed(), c.current);
        EXPECT_EQ(*kept, set->currentRecno());
    }
}

TEST(SearchLogic, SortRefusalsAndDecipheredKeys) {
    auto set = docs({{"1", "b"}, {"2", "a"}});
    // A memo column and an expression over two columns are both refused with the same text. The
    // refusal must come before any row moves: sorted by caption the set would read 2, 1, but it is
    // still 1, 2 afterwards.
    for (const char* e : {"notes", "id+caption"}) {
        auto r = sortKeepingId(*set, e, false);
        EXPECT_FALSE(bool(r));
        EXPECT_EQ(r.message(), sortRefusedText());
    }
    EXPECT_EQ(ids(*set), (QStringList{"1", "2"}));
    auto empty = docs({});
    // Nothing to sort is a success, not a refusal. The 0 returned can't be mistaken for a row,
    // since records are numbered from 1.
    auto r = sortKeepingId(*empty, "caption", false);
    ASSERT_TRUE(bool(r));
    EXPECT_EQ(*r, 0u);

    // An enciphered column sorts by its clear text: here the cipher reverses the text.
    xbase::FunctionRegistry functions;
    // The text is trimmed before it is reversed, as otherwise any padding after it would end up in
    // front of the clear text.
    ASSERT_TRUE(functions.add("decr", 1, 1, [](const std::vector<Value>& a) {
        QString s = a[0].asText().trimmed();
        std::reverse(s.begin(), s.end());
        return platform::Result<Value>(Value::text(s));
    }));
    // As stored, the captions are already in ascending order, so a sort that skipped the
    // deciphering would leave 1, 2, 3 and fail. The current document, id 1, deciphers to "ba" and
    // so moves from the first row to the third.
    auto crypted = docs({{"1", "ab"}, {"2", "ba"}, {"3", "ca"}});
    crypted->goTo(1);
    auto k = sortKeepingId(*crypted, "decr(caption)", false, &functions);
    ASSERT_TRUE(bool(k)) << k.message().toStdString();
    EXPECT_EQ(ids(*crypted), (QStringList{"2", "3", "1"}));  // ab, ac, ba
    EXPECT_EQ(*k, 3u);
}
