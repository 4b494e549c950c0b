// Cursors: the record pointer, write-out read back by dbfread, APPEND FROM, mark columns.
#include "xbase/cursor.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "peers.h"
#include "testutil.h"

using namespace xbase;

namespace {

// Builds a cursor whose N equals its record number and whose NAME is "row1", "row2" and so on, so
// a later check of N tells which original row is being looked at. The helper returns a value, so
// it has to use EXPECT_TRUE: the ASSERT macros return without a value and would not compile here.
std::unique_ptr<Cursor> numbers(int rows) {
    auto c = Cursor::create({{"N", FieldType::Numeric, 5, 0}, {"NAME", FieldType::Character, 8}});
    EXPECT_TRUE(c);
    for (int i = 1; i <= rows; ++i)
        EXPECT_TRUE(
            (*c)->appendRow({Value::number(i), Value::text(QStringLiteral("row%1").arg(i))}));
    // The result holds a unique_ptr, which cannot be copied, so it is moved out.
    return std::move(*c);
}

// Where the pointer is: "BOF", "EOF", both, or the row's N; with the record number.
std::string where(const Cursor& c) {
    // Both flags are tested together first, because a cursor with no visible row is at both ends
    // at once. "BOF:" takes a row number after it, since BOF leaves the pointer on a real row.
    std::string s = c.bof() && c.eof() ? "BOF+EOF" : c.bof() ? "BOF:" : c.eof() ? "EOF" : "";
    // At EOF there is only the blank phantom row, so N is left out and the record number alone
    // tells the position: five rows give "EOF@6", while row 2 reached by skipping too far back
    // gives "BOF:2@2".
    if (!c.eof()) s += std::to_string(int(c.value(0).asNumber()));
    return s + "@" + std::to_string(c.currentRecno());
}

// Runs each move on its own cursor and checks two things separately: what the last call returned
// and where the pointer ended up. A failed move still has a defined place to stop, and callers
// rely on it.
TEST(CursorTest, NavigationEdges) {
    struct Step {
        const char* name;
        std::function<bool(Cursor&)> move;
        // The outcome of the whole lambda; with && chains a false may come from the last call, as
        // in goBottom() && skip(1).
        bool result;
        const char* at;
    };
    // Five rows; rows 1 and 4 deleted unless the case says otherwise.
    const Step steps[] = {
        {"top skips a deleted first row", [](Cursor& c) { return c.goTop(); }, true, "2@2"},
        {"bottom", [](Cursor& c) { return c.goBottom(); }, true, "5@5"},
        {"skip passes deleted rows", [](Cursor& c) { return c.goTop() && c.skip(2); }, true, "5@5"},
        {"skip past the end: EOF at count+1", [](Cursor& c) { return c.goBottom() && c.skip(1); },
         false, "EOF@6"},
        {"skip at EOF stays",
         [](Cursor& c) {
             // The first skip leaves row 5 for EOF at record 6. The second has nowhere to go and
             // must not count on to 7.
             c.goBottom();
             c.skip();
             return c.skip();
         },
         false, "EOF@6"},
        {"back from EOF lands on the last row",
         [](Cursor& c) {
             // EOF lies one step behind the last visible row, so a single step back from record 6
             // gives row 5 and succeeds.
             c.goBottom();
             c.skip();
             return c.skip(-1);
         },
         true, "5@5"},
        {"before the first row: BOF on the first visible",
         [](Cursor& c) { return c.goTop() && c.skip(-1); }, false, "BOF:2@2"},
        {"a long skip back stops at BOF",
         [](Cursor& c) {
             // The visible rows are 2, 3 and 5. Ten steps back from 5 pass 3 and reach 2, where
             // the move stops; it returns false because the full distance was not covered, yet the
             // pointer stays on a readable row.
             c.goBottom();
             return c.skip(-10);
         },
         false, "BOF:2@2"},
        {"goTo reaches a deleted row", [](Cursor& c) { return c.goTo(4); }, true, "4@4"},
        {"goTo 0 is EOF", [](Cursor& c) { return c.goTo(0); }, false, "EOF@6"},
        {"goTo past the end is EOF", [](Cursor& c) { return c.goTo(9); }, false, "EOF@6"},
        {"filter",
         [](Cursor& c) {
             // The expression is compiled against the cursor it will filter, so that N is looked
             // up in its columns. Rows 3, 4 and 5 match, row 4 is deleted, so the top is 3 and one
             // skip gives 5.
             c.setFilter(*Expression::compile("N > 2", &c));
             return c.goTop() && c.skip(1);
         },
         true, "5@5"},
        {"filter that takes nothing: BOF and EOF",
         [](Cursor& c) {
             // With no visible row there is nothing to stand on: goTop fails, both flags are set
             // and the pointer goes to count + 1, here 6.
             c.setFilter(*Expression::compile("N > 20", &c));
             return c.goTop();
         },
         false, "BOF+EOF@6"},
        {"deleted rows shown",
         [](Cursor& c) {
             // With deleted rows shown, rows 1 and 4 count as steps: three skips from row 1 give
             // row 4, where the default settings would start at 2.
             ExprSettings s;
             s.deletedVisible = true;
             c.setSettings(s);
             return c.goTop() && c.skip(3);
         },
         true, "4@4"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A fresh cursor for each case, because some moves set a filter or change settings that
        // would otherwise carry over into the next one.
        auto c = numbers(5);
        // Rows are flagged by record number, before the move runs, so that each move meets a
        // deleted row at the start and another in the middle.
        ASSERT_TRUE(c->setDeletedAt(1, true));
        ASSERT_TRUE(c->setDeletedAt(4, true));
        EXPECT_EQ(s.move(*c), s.result);
        EXPECT_EQ(where(*c), s.at);
    }
    // An empty cursor has the same phantom position as EOF elsewhere: count + 1, which is record 1
    // when there are no rows.
    auto empty = numbers(0);
    EXPECT_TRUE(empty->bof() && empty->eof());
    EXPECT_FALSE(empty->goTop());
    EXPECT_FALSE(empty->skip(-1));
    EXPECT_EQ(where(*empty), "BOF+EOF@1");
    EXPECT_EQ(empty->value(1), Value::text("        "));  // the blank phantom row at EOF
    // The phantom row can be read but not written, so a replace at EOF fails.
    EXPECT_FALSE(empty->replace(0, Value::number(1)));
}

// Edits one cursor step by step. The checks build on each other: later record numbers and values
// depend on the rows changed, appended and removed earlier, so the order of the blocks matters.
TEST(CursorTest, EditsCountsAndLocate) {
    auto c = numbers(6);
    EXPECT_EQ(c->count(), 6u);
    ASSERT_TRUE(c->goTo(3));
    ASSERT_TRUE(c->deleteCurrent());
    // count() gives the visible rows and leaves out deleted ones, while recordCount() gives all
    // stored rows until a pack: 5 against 6 here.
    EXPECT_EQ(c->count(), 5u);
    EXPECT_EQ(c->recordCount(), 6u);
    ASSERT_TRUE(c->recallCurrent());
    EXPECT_EQ(c->count(), 6u);

    // Values are checked against the column: wrong types and NULLs without a NULL column fail.
    EXPECT_FALSE(c->replace("N", Value::text("x")));
    EXPECT_FALSE(c->replace("N", Value()));
    EXPECT_FALSE(c->replace("nosuch", Value::number(1)));
    // Column names match regardless of case: "name" writes NAME. Text that is too long is cut to
    // the width of 8 instead of being refused.
    ASSERT_TRUE(c->replace("name", Value::text("longer than eight")));
    EXPECT_EQ(c->value("NAME"), Value::text("longer t"));
    // The current row is still 3, so rounding 2.6 up gives back the value it had. The check after
    // pack() counts on that 3.
    ASSERT_TRUE(c->replace("N", Value::number(2.6)));
    EXPECT_EQ(c->value("N").asNumber(), 3.0);  // N(5,0) rounds

    // Row 5 is the only match, so locate stops there and continueLocate, finding no second one,
    // runs on to EOF.
    auto found = Expression::compile("N = 5", c.get());
    ASSERT_TRUE(found);
    EXPECT_TRUE(c->locate(*found));
    EXPECT_EQ(c->currentRecno(), 5u);
    EXPECT_FALSE(c->continueLocate());
    EXPECT_TRUE(c->eof());

    // Appending returns the new record number and moves the pointer to that row, even from EOF. A
    // blank number without NULL support reads as 0.
    auto added = c->appendBlank();
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 7u);
    EXPECT_EQ(c->currentRecno(), 7u);
    EXPECT_EQ(c->value("N"), Value::number(0));
    // Pack removes row 2 of 7 for good and closes the gap, so old row 3 is now record 2. Record
    // numbers kept from before a pack no longer fit.
    ASSERT_TRUE(c->goTo(2) && c->deleteCurrent());
    c->pack();
    EXPECT_EQ(c->recordCount(), 6u);
    EXPECT_EQ(c->valueAt(2, 0), Value::number(3));
    c->zap();
    EXPECT_EQ(c->recordCount(), 0u);
    EXPECT_TRUE(c->eof());
}

// The mark column is an ordinary Logical column added behind the others, so it can be written by
// name, by index and used in a filter.
TEST(CursorTest, CheckedColumnMarksRows) {
    auto c = numbers(4);
    ASSERT_TRUE(c->goTo(2));
    ASSERT_TRUE(c->addMarkColumn());
    EXPECT_EQ(c->currentRecno(), 2u);  // adding a column leaves the pointer
    // N and NAME take indexes 0 and 1, so the new column is 2. Rows that existed before it are
    // filled with false.
    const int checked = c->fieldIndex("checked");
    ASSERT_EQ(checked, 2);
    EXPECT_EQ(c->field(checked).type, FieldType::Logical);
    for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(c->valueAt(r, checked), Value::logical(false));
    // One mark is set through the current row, 2, the other by record number, 4. Both must land in
    // the same column for the filter to count two rows.
    ASSERT_TRUE(c->replace("Checked", Value::logical(true)));
    ASSERT_TRUE(c->setValueAt(4, checked, Value::logical(true)));
    // A Logical column is a complete condition by itself and needs no comparison.
    c->setFilter(*Expression::compile("Checked", c.get()));
    EXPECT_EQ(c->count(), 2u);
    EXPECT_FALSE(c->addMarkColumn());  // the name is taken
    // Rows appended later start unticked.
    c->setFilter(std::nullopt);
    ASSERT_TRUE(c->appendBlank());
    EXPECT_EQ(c->value(checked), Value::logical(false));
    // A column with a start value.
    ASSERT_TRUE(c->addColumn({"KST", FieldType::Character, 10}, Value::text("чинний")));
    EXPECT_EQ(xbtest::trimmedText(c->valueAt(1, 3)), "чинний");
    // Refused are a name that starts with a digit and a Character column wider than the type
    // allows.
    EXPECT_FALSE(c->addColumn({"1bad", FieldType::Logical}));
    EXPECT_FALSE(c->addColumn({"WIDE", FieldType::Character, 300}));
}

// A new row order moves every kind of stored value, the NULLs, blanks, marks and deleted
// flags with their rows; an order that is no permutation changes nothing.
TEST(CursorTest, ReorderMovesWholeRows) {
    // One column for each kind of storage, with N allowing NULL, since a reorder has to move each
    // kind separately and forgetting one would leave its values behind in the old rows.
    auto made = Cursor::create({{"ID", FieldType::Character, 4},
                                {"N", FieldType::Numeric, 6, 1, true},
                                {"D", FieldType::Date},
                                {"T", FieldType::DateTime},
                                {"L", FieldType::Logical},
                                {"M", FieldType::Memo},
                                {"B", FieldType::Blob}});
    ASSERT_TRUE(made);
    Cursor& c = **made;
    // The mark column comes last, so each appended row carries an eighth value for it.
    ASSERT_TRUE(c.addMarkColumn());
    const QDateTime stamp(QDate(2024, 3, 1), QTime(10, 30), Qt::UTC);
    // Values differ from row to row so that a mix-up shows: the memo is 301 to 304 characters
    // long, the blob 1 to 4 bytes, N is NULL in row 2 and the mark is set in row 3.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(
            c.appendRow({Value::text(QString::number(i)), i == 2 ? Value() : Value::number(i * 1.5),
                         Value::date(QDate(2020, 1, i)), Value::dateTime(stamp.addDays(i)),
                         Value::logical(i % 2), Value::text(QString(300 + i, QChar(u'я'))),
                         Value::binary(QByteArray(i, 'b')), Value::logical(i == 3)}));
    ASSERT_TRUE(c.setDeletedAt(4, true));
    // Collects a whole row for comparison. The deleted flag is no column, so it is added at the
    // end as a Logical value.
    auto rowOf = [&](uint32_t r) {
        std::vector<Value> v;
        for (int f = 0; f < c.fieldCount(); ++f) v.push_back(c.valueAt(r, f));
        v.push_back(Value::logical(c.deletedAt(r)));
        return v;
    };
    std::vector<std::vector<Value>> before;
    for (uint32_t r = 1; r <= 4; ++r) before.push_back(rowOf(r));
    // The four orders fail in different ways: one row too few, row 2 twice and 3 left out, a
    // record number 0, and a number beyond the four rows. Comparing all rows after each shows that
    // the order is checked before anything moves.
    for (const std::vector<uint32_t>& bad :
         std::vector<std::vector<uint32_t>>{{1, 2, 3}, {1, 2, 2, 4}, {0, 1, 2, 3}, {1, 2, 3, 5}}) {
        EXPECT_FALSE(c.reorder(bad));
        for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(rowOf(r), before[r - 1]);
    }
    // Entry r - 1 holds the old record number of the row that becomes record r: old row 3 comes
    // first and old row 2, the one with the NULL, comes last.
    const std::vector<uint32_t> order{3, 1, 4, 2};
    ASSERT_TRUE(c.reorder(order));
    // The pointer does not follow its row. It stood on the row appended last, which is now record
    // 3, and is put on record 1.
    EXPECT_EQ(c.currentRecno(), 1u);
    for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(rowOf(r), before[order[r - 1] - 1]) << r;
    // Rows appended afterwards land after them as before.
    ASSERT_TRUE(c.appendRow({Value::text("5")}));
    EXPECT_EQ(xbtest::trimmedText(c.valueAt(5, 0)), "5");
    EXPECT_EQ(rowOf(4), before[1]);
}

// Checks the writer against an independent reader, so that an error shared by this library's own
// reading and writing cannot hide. It needs a Python that can import dbfread.
TEST(CursorTest, WrittenOutAsAFreeTableThatDbfreadReads) {
    VESSAR_NEED_PEER(xbtest::python("import dbfread").exitCode == 0, "no python3-dbfread");
    QTemporaryDir dir;
    // A free table allows ten characters in a field name, and both long names begin with the same
    // ten. They must come out different: A_VERY_LON and A_VERY_LO1.
    auto made = Cursor::create({{"ID", FieldType::Numeric, 6},
                                {"CAPTION", FieldType::Character, 12},
                                {"PRICE", FieldType::Numeric, 9, 2, true},
                                {"VALID", FieldType::Date},
                                {"NOTE", FieldType::Memo},
                                {"A_VERY_LONG_NAME_1", FieldType::Integer},
                                {"A_VERY_LONG_NAME_2", FieldType::Integer}});
    ASSERT_TRUE(made) << made.message().toStdString();
    Cursor& c = **made;
    ASSERT_TRUE(c.addMarkColumn());
    ASSERT_TRUE(c.appendRow({Value::number(1), Value::text("ДСТУ 1"), Value::number(12.5),
                             Value::date(QDate(2020, 2, 29)), Value::text("Довга примітка"),
                             Value::number(7), Value::number(8), Value::logical(true)}));
    // This row is flagged deleted, and dbfread's plain iteration passes over deleted records, so
    // the expected output holds only rows 1 and 3.
    ASSERT_TRUE(c.appendRow({Value::number(2), Value::text("gone")}));
    ASSERT_TRUE(c.deleteCurrent());
    // A NULL price, a blank date and an empty memo are stored differently, but dbfread gives None
    // for each, hence three nulls in the expected row.
    ASSERT_TRUE(c.appendRow({Value::number(3), Value::text("ГОСТ"), Value(), Value::date(QDate()),
                             Value::text(QString()), Value::number(-1), Value::number(0),
                             Value::logical(false)}));
    const QString path = dir.filePath("out.dbf");
    ASSERT_TRUE(c.writeTable(path));
    // Strict decoding turns a byte that is not valid cp1251 into a failure of the script instead
    // of a replaced character. _NullFlags is the hidden column that stores which values are NULL,
    // present because PRICE allows it, and is dropped from both names and values.
    auto r = xbtest::python(R"(
import sys, json, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict')
rows = []
for rec in t:
    rows.append([str(v) if v is not None else None
                 for k, v in rec.items() if k != '_NullFlags'])
names = [n for n in t.field_names if n != '_NullFlags']
print(json.dumps({'fields': names, 'rows': rows}, ensure_ascii=False))
)",
                            {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // Comparing compact JSON text checks the order of the fields along with their names.
    EXPECT_EQ(QJsonDocument(o["fields"].toArray()).toJson(QJsonDocument::Compact).toStdString(),
              R"(["ID","CAPTION","PRICE","VALID","NOTE","A_VERY_LON","A_VERY_LO1","CHECKED"])");
    EXPECT_EQ(QJsonDocument(o["rows"].toArray()).toJson(QJsonDocument::Compact).toStdString(),
              "[[\"1\",\"ДСТУ 1\",\"12.5\",\"2020-02-29\",\"Довга примітка\",\"7\",\"8\","
              "\"True\"],[\"3\",\"ГОСТ\",null,null,null,\"-1\",\"0\",\"False\"]]");
    // Writing where it cannot leaves nothing and says so.
    EXPECT_FALSE(c.writeTable(dir.filePath("missing/out.dbf")));
}

// Source and target list their columns in different orders and letter cases, so only matching by
// name can give the expected values.
TEST(CursorTest, AppendFromTakesColumnsByName) {
    QTemporaryDir dir;
    TableSpec spec;
    spec.fields = {{"ID", FieldType::Numeric, 6}, {"NAME", FieldType::Character, 12},
                   {"BORN", FieldType::Date},     {"CODE", FieldType::Character, 5},
                   {"OK", FieldType::Logical},    {"EXTRA", FieldType::Character, 3}};
    auto t = Table::create(dir.filePath("src.dbf"), spec);
    ASSERT_TRUE(t);
    // CODE holds text that reads as a number after a leading space; the next row has "abc" there,
    // which does not.
    ASSERT_TRUE((*t)->appendValues({Value::number(12), Value::text("Іваненко"),
                                    Value::date(QDate(1990, 5, 17)), Value::text(" 42.5"),
                                    Value::logical(true), Value::text("x")}));
    // The name has 13 characters. The source column cuts it to 12 and the target column to 8,
    // which leaves just the surname.
    ASSERT_TRUE(
        (*t)->appendValues({Value::number(13), Value::text("Петренко Олег"), Value::date(QDate()),
                            Value::text("abc"), Value::logical(false), Value::text("y")}));
    ASSERT_TRUE((*t)->appendValues({Value::number(14), Value::text("deleted")}));
    // The deleted source row must not be taken, so appendFrom reports 2 of the 3 records.
    ASSERT_TRUE((*t)->deleteRecord(3));

    // Target columns: narrower text, number into text, date into text, text into number,
    // logical into text, a column the source lacks, and a mark column.
    auto c = Cursor::create({{"name", FieldType::Character, 8},
                             {"ID", FieldType::Character, 6},
                             {"born", FieldType::Character, 8},
                             {"code", FieldType::Numeric, 6, 1},
                             {"ok", FieldType::Character, 1},
                             {"missing", FieldType::Numeric, 3}});
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->addMarkColumn());
    auto n = (*c)->appendFrom(**t);
    ASSERT_TRUE(n) << n.message().toStdString();
    EXPECT_EQ(*n, 2u);
    auto text = [&](uint32_t r, int f) {
        return xbtest::trimmedText((*c)->valueAt(r, f)).toStdString();
    };
    EXPECT_EQ(text(1, 0), "Іваненко");
    EXPECT_EQ(text(2, 0), "Петренко");
    // A number turned into text is right-aligned: 12 from a column six wide becomes four spaces
    // and two digits. Conditions on such a column have to include the spaces.
    EXPECT_EQ(text(1, 1), "    12");
    EXPECT_EQ(text(1, 2), "17.05.90");
    EXPECT_EQ(text(2, 2), "  .  .");  // DTOC of a blank date
    EXPECT_EQ((*c)->valueAt(1, 3), Value::number(42.5));
    // Text that is no number becomes 0 and does not make the append fail.
    EXPECT_EQ((*c)->valueAt(2, 3), Value::number(0));
    EXPECT_EQ(text(1, 4), "T");
    // Columns without a counterpart in the source get their blank value: 0 for the number, false
    // for the mark.
    EXPECT_EQ((*c)->valueAt(1, 5), Value::number(0));
    EXPECT_EQ((*c)->valueAt(2, 6), Value::logical(false));

    // From another cursor, with a condition; the source keeps its place.
    auto d = Cursor::create({{"NAME", FieldType::Character, 20}, {"ID", FieldType::Numeric, 4}});
    ASSERT_TRUE(d);
    // The scan visits both rows of the source and must put its pointer back: left where the scan
    // ends, it would be at EOF, record 3.
    ASSERT_TRUE((*c)->goTo(2));
    // The condition is compiled against the source, whose ID is text, so it names the padded "
    // 13". The value then turns into the number 13 in the target.
    auto m = (*d)->appendFrom(**c, *Expression::compile("ID = \"    13\"", c->get()));
    ASSERT_TRUE(m) << m.message().toStdString();
    EXPECT_EQ(*m, 1u);
    EXPECT_EQ((*c)->currentRecno(), 2u);
    EXPECT_EQ(xbtest::trimmedText((*d)->valueAt(1, 0)), "Петренко");
    EXPECT_EQ((*d)->valueAt(1, 1), Value::number(13));
    // Appending a cursor to itself doubles it once.
    auto self = (*d)->appendFrom(**d);
    ASSERT_TRUE(self);
    EXPECT_EQ((*d)->recordCount(), 2u);
}

// Guards the memory used per row. The bare values come to 65 bytes, so the limit of 100 leaves 35
// for spare capacity, and storing each cell as a separate object would soon go over it.
TEST(CursorTest, StorageStaysCompact) {
    // 200 000 rows of a number, a date, a logical and a 40-character text half filled.
    auto c = Cursor::create({{"ID", FieldType::Numeric, 8},
                             {"D", FieldType::Date},
                             {"L", FieldType::Logical},
                             {"T", FieldType::Character, 40}});
    ASSERT_TRUE(c);
    const int rows = 200000;
    for (int i = 0; i < rows; ++i)
        EXPECT_TRUE(
            (*c)->appendRow({Value::number(i), Value::date(QDate(2000, 1, 1).addDays(i % 5000)),
                             Value::logical(i % 2), Value::text(QString(20, QChar(u'Ж')))}));
    const double perRow = double((*c)->memoryUsage()) / rows;
    // Values alone take 8 + 8 + 1 + 8 + 40 bytes; the rest is the vectors' spare capacity.
    EXPECT_LT(perRow, 100.0);
    // Reads the last row back, so that the saving in memory is not bought with lost text.
    EXPECT_EQ(xbtest::trimmedText((*c)->valueAt(rows, 3)), QString(20, QChar(u'Ж')));
}

// The same pointer rules as for Cursor, but over a table on disk, where edits go to the table
// itself.
TEST(TableScanTest, WalksATableInPhysicalOrder) {
    QTemporaryDir dir;
    TableSpec spec;
    spec.fields = {{"N", FieldType::Numeric, 4}};
    auto t = Table::create(dir.filePath("t.dbf"), spec);
    ASSERT_TRUE(t);
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE((*t)->appendValues({Value::number(i)}));
    ASSERT_TRUE((*t)->deleteRecord(1));
    // Closes the table before it is opened again in exclusive mode.
    t->reset();
    // The file was created as t.dbf and is asked for as T.DBF: the name is found regardless of
    // case, and the alias comes out as T.
    auto scan = TableScan::open(dir.filePath("T.DBF"), OpenMode::Exclusive);
    ASSERT_TRUE(scan) << scan.message().toStdString();
    TableScan& s = **scan;
    EXPECT_EQ(s.alias(), "T");
    std::vector<int> seen;
    // Returning true asks for the next row. Row 1 is deleted, so the walk starts at 2.
    forEachRow(s, [&] {
        seen.push_back(int(s.value(0).asNumber()));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(s.goTop());
    EXPECT_FALSE(s.skip(-1));
    EXPECT_TRUE(s.bof());
    EXPECT_EQ(s.currentRecno(), 2u);
    // goBottom stands on record 4 and the skip leads to EOF at 5. The record number is checked
    // next because a failed goBottom would also make the condition false.
    EXPECT_FALSE(s.goBottom() && s.skip(1));
    EXPECT_EQ(s.currentRecno(), 5u);
    ASSERT_TRUE(s.goTo(3));
    ASSERT_TRUE(s.replace("N", Value::number(30)));
    ASSERT_TRUE(s.deleteCurrent());
    EXPECT_TRUE(s.isDeleted());
    auto added = s.appendBlank();
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 5u);
    // Read through the table, after the append has moved the scan to record 5: the edit of record
    // 3 has reached the table and was not lost when the pointer moved on.
    EXPECT_EQ(s.table().value(3, 0)->asNumber(), 30.0);
}

}  // namespace

// Rows taken by record number stay in the table until a reader asks for a cell; what is read
// then, packed, replaced or appended from elsewhere is what a copied row would have shown.
TEST(CursorTest, RowsTakenByRecordNumberAreReadWhenAsked) {
    // Follows pendingCells(), the number of cells not yet read from the source, through each
    // operation. Every valueAt on a pending cell lowers it, so adding or moving a read changes the
    // counts expected further down.
    QTemporaryDir dir;
    TableSpec spec;
    spec.fields = {{"ID", FieldType::Character, 6},
                   {"NAME", FieldType::Character, 10},
                   {"N", FieldType::Numeric, 5},
                   {"NOTE", FieldType::Memo}};
    // Called twice to give two tables with the same contents: record i has ID i and N i * 10, so a
    // cell shows which record it came from.
    auto made = [&](const char* name) {
        auto t = Table::create(dir.filePath(name), spec);
        EXPECT_TRUE(t);
        for (int i = 1; i <= 5; ++i)
            EXPECT_TRUE(
                (*t)->append({{"ID", Value::text(QString::number(i))},
                              {"NAME", Value::text(QStringLiteral("Назва %1").arg(i))},
                              {"N", Value::number(i * 10)},
                              {"NOTE", Value::text(QStringLiteral("примітка %1").arg(i))}}));
        return std::move(*t);
    };
    auto t = made("t.dbf");
    // Checked and EXTRA have no source field. EXTRA allows NULL and so reads as NULL, while
    // Checked reads as 0.
    auto cursor = Cursor::create({{"Checked", FieldType::Numeric, 1},
                                  {"ID", FieldType::Character, 6},
                                  {"NAME", FieldType::Character, 4},  // narrower: cut as a copy is
                                  {"N", FieldType::Character, 8},     // another type: converted
                                  {"NOTE", FieldType::Memo},
                                  {"EXTRA", FieldType::Character, 4, 0, true}});
    ASSERT_TRUE(cursor);
    Cursor& c = **cursor;
    // Out of order on purpose: cursor rows 1, 2 and 3 stand for table records 4, 2 and 5.
    const std::vector<uint32_t> recnos{4, 2, 5};
    // The list has one entry per cursor column, giving the source field's index or -1 for none.
    // Four mapped columns times three rows make the 12 pending cells.
    auto n = c.appendRecords(tableRows(*t), recnos, {-1, 0, 1, 2, 3, -1});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(c.recordCount(), 3u);
    EXPECT_EQ(c.pendingCells(), 12u);
    // Checks a whole row against the record it was taken from. It reads the four mapped cells, so
    // none of that row's cells is pending afterwards.
    auto expect = [&](uint32_t row, uint32_t recno) {
        SCOPED_TRACE(recno);
        EXPECT_EQ(c.valueAt(row, 0).asNumber(), 0);
        EXPECT_EQ(c.valueAt(row, 1).asText().trimmed(), QString::number(recno));
        EXPECT_EQ(c.valueAt(row, 2).asText(), QStringLiteral("Назв"));
        EXPECT_EQ(c.valueAt(row, 3).asText().trimmed(), QString::number(recno * 10));
        EXPECT_EQ(c.valueAt(row, 4).asText(), QStringLiteral("примітка %1").arg(recno));
        EXPECT_TRUE(c.valueAt(row, 5).isNull());
    };
    // Reading one cell fetches that cell alone: 12 pending become 11, and the rest of row 2 stays
    // in the table.
    EXPECT_EQ(c.valueAt(2, 1).asText().trimmed(), "2");
    EXPECT_EQ(c.pendingCells(), 11u);
    // A replaced cell is never read from the table again.
    ASSERT_TRUE(c.setValueAt(1, 4, Value::text(QStringLiteral("своє"))));
    EXPECT_EQ(c.valueAt(1, 4).asText(), QStringLiteral("своє"));
    // Packing keeps what is still in the table there.
    ASSERT_TRUE(c.setDeletedAt(2, true));
    c.pack();
    ASSERT_EQ(c.recordCount(), 2u);
    EXPECT_EQ(c.pendingCells(), 7u);  // row 1 less its replaced cell, the row of record 5
    EXPECT_EQ(c.valueAt(1, 4).asText(), QStringLiteral("своє"));
    expect(2, 5);
    // Own rows and rows of another source beside them.
    ASSERT_TRUE(c.appendRow({Value::number(1), Value::text("own")}));
    auto other = made("u.dbf");
    // Record 1 of the second table becomes row 4. Only its four cells are pending, so row 1's
    // remaining cells have been fetched from the first table by now.
    ASSERT_TRUE(c.appendRecords(tableRows(*other), {1}, {-1, 0, 1, 2, 3, -1}));
    ASSERT_EQ(c.recordCount(), 4u);
    EXPECT_EQ(c.pendingCells(), 4u);  // the first source's rows were read before the switch
    EXPECT_EQ(c.valueAt(3, 1).asText().trimmed(), "own");
    // Row 2 must still show record 5 of the first table, and row 4 record 1 of the second.
    expect(2, 5);
    expect(4, 1);
    EXPECT_EQ(c.currentRecno(), 4u);
    // Zap has to drop the pending cells together with the rows; otherwise they would refer to rows
    // that are gone.
    c.zap();
    EXPECT_EQ(c.pendingCells(), 0u);
    EXPECT_EQ(c.recordCount(), 0u);
}
