/*
 * Checks that rows found through the index tags of a table are the rows a plain scan finds. One
 * test asks TableIndexLookup directly which tags it will answer from. The others run the same
 * Query in two DataContexts, the default one, which can use the tags, and one whose opener returns
 * a TableScan, and compare the sorted ids. The last also measures the bytes read, because a query
 * that quietly fell back to scanning would still return the right rows.
 */
#include "xbase/tablelookup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "xbase/cursor.h"
#include "xbase/datacontext.h"
#include "xbase/query.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

using namespace xbase;
using namespace xbase::q;

namespace {

// Each of the seven names occurs 100 times, N runs from 0 to 12, and ID is the record number. Row
// 5, an "аб", is deleted before the tags are built. The handle closes on return, so the tests open
// the finished file anew.
QString makeIndexedTable(const QTemporaryDir& dir) {
    const QString path = dir.filePath("docs.dbf");
    TableSpec spec;
    spec.fields = {{"ID", FieldType::Integer},
                   {"NAME", FieldType::Character, 20},
                   {"N", FieldType::Numeric, 6, 0}};
    auto t = Table::create(path, spec);
    EXPECT_TRUE(t);
    const QStringList names = {"Абетка", "абзац", "Аби", "Бджола", "аб", "Вишня", "АБ РИС"};
    for (int i = 0; i < 700; ++i)
        EXPECT_TRUE((*t)->appendValues(
            {Value::number(i + 1), Value::text(names[i % names.size()]), Value::number(i % 13)}));
    EXPECT_TRUE((*t)->deleteRecord(5));
    EXPECT_TRUE((*t)->createTag({"NAMEUP", "UPPER(name)"}));
    EXPECT_TRUE((*t)->createTag({"BYN", "n"}));
    EXPECT_TRUE((*t)->createTag({"SOME", "name", "n > 5"}));
    return path;
}

// Sorted because rows read through a tag may come in another order than a scan gives; only the set
// of ids is compared.
std::vector<int> ids(Cursor& c) {
    std::vector<int> out;
    for (uint32_t r = 1; r <= c.recordCount(); ++r) out.push_back(int(c.valueAt(r, 0).asNumber()));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(TableIndexLookup, AnswersOnlyFromSuitableTags) {
    QTemporaryDir dir;
    auto t = Table::open(makeIndexedTable(dir), OpenMode::Shared);
    ASSERT_TRUE(t);
    TableIndexLookup lookup(**t);
    // The tag was made as UPPER(name), so expressions are matched regardless of case. The last
    // argument asks for keys that begin with the value; false asks for the whole key.
    auto ab = lookup.lookup("UPPER(NAME)", Value::text("АБ"), true);
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->size(), 500u);  // Абетка, абзац, Аби, аб, АБ РИС: deleted rows stay in tags
    EXPECT_TRUE(std::is_sorted(ab->begin(), ab->end()));
    auto seven = lookup.lookup("N", Value::number(7), false);
    ASSERT_TRUE(seven);
    // i % 13 is 7 for i = 7, 20 and so on up to 696, which makes 54 rows.
    EXPECT_EQ(seven->size(), 54u);
    // The SOME tag covers only rows with n > 5, so an answer from it would lose the others.
    // Refusing lets the caller scan instead.
    EXPECT_FALSE(lookup.lookup("NAME", Value::text("Аби"), false));  // only a FOR tag has it
    EXPECT_FALSE(lookup.lookup("LOWER(NAME)", Value::text("аб"), true));
}

// Queries over work areas read through the tags and find what a scan finds.
TEST(TableIndexLookup, QueriesAgreeWithAScan) {
    QTemporaryDir dir;
    const QString path = makeIndexedTable(dir);
    DataContext indexed;
    // This opener replaces the default one and hands out a bare TableScan, which gives the
    // expected result without the tags.
    DataContext scanned(
        [](const QString& p, OpenMode mode) -> platform::Result<std::unique_ptr<RecordSet>> {
            auto scan = TableScan::open(p, mode);
            if (!scan) return scan.status();
            return std::unique_ptr<RecordSet>(std::move(*scan));
        });
    ASSERT_TRUE(indexed.openTable(path, "d"));
    ASSERT_TRUE(scanned.openTable(path, "d"));
    // Without this check both contexts could be scanning, and their agreement would prove nothing.
    ASSERT_NE(indexed.find("d")->indexLookup(), nullptr);
    // The last case mixes an indexed condition with a second one, and both must hold. Its first
    // match is i = 68, where 68 % 13 is 3 and 68 % 7 is 5, the place of "Вишня"; that is id 69.
    struct Case {
        const char* name;
        Condition cond;
    } cases[] = {
        {"prefix", beginsWith("UPPER(d.name)", Value::text("АБ"))},
        {"equality, EXACT off", eq("UPPER(name)", Value::text("АБИ"))},
        {"exact equality", exactEq("UPPER(name)", Value::text("АБ"))},
        {"number", eq("n", Value::number(7))},
        {"with another condition",
         allOf({eq("n", Value::number(3)), beginsWith("UPPER(name)", Value::text("В"))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Query::select({col("id")}).from("d").where(c.cond).run(indexed);
        auto b = Query::select({col("id")}).from("d").where(c.cond).run(scanned);
        ASSERT_TRUE(a && b) << (a ? b.message() : a.message()).toStdString();
        EXPECT_EQ(ids(**a), ids(**b));
        // Two empty results would also agree, so each case has to find something.
        EXPECT_GT((*a)->recordCount(), 0u);
    }
}

namespace {

// Bytes this process has read from files so far (page cache or not).
qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

// IN over an indexed key (a list of values, or a sub-query's values) reads the rows through
// the tag: the same rows as a scan, whole keys only ("1" does not take "10"), and of a large
// table only the found records.
TEST(TableIndexLookup, InListsAndSubQueriesReadTheTagAndFindWhatAScanFinds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("docs.dbf");
    {
        TableSpec spec;
        // A record takes 8 + 4 + 60 bytes and one for the deleted flag, so 20000 of them make 1.46
        // MB.
        spec.fields = {{"ID", FieldType::Character, 8},
                       {"GROUP", FieldType::Character, 4},
                       {"NAME", FieldType::Character, 60}};
        auto t = Table::create(path, spec);
        ASSERT_TRUE(t);
        for (int i = 1; i <= 20000; ++i)
            ASSERT_TRUE((*t)->appendValues({Value::text(QString::number(i)),
                                            Value::text(QString::number(i % 7)),
                                            Value::text(QStringLiteral("Документ %1").arg(i))}));
        ASSERT_TRUE((*t)->deleteRecord(30));
        ASSERT_TRUE((*t)->createTag({"ID", "id"}));
    }
    const QString picks = dir.filePath("picks.dbf");
    {
        TableSpec spec;
        // DOC is two characters wider than the ID it is compared with, so the padding of the two
        // differs and must not prevent a match.
        spec.fields = {{"DOC", FieldType::Character, 10}};
        auto t = Table::create(picks, spec);
        ASSERT_TRUE(t);
        // Only 1, 25 and 19999 can be found: 25 is repeated but gives one row, 30 is deleted,
        // 77777 does not exist, and the blank value matches no id.
        for (const char* v : {"1", "25", "25", "30", "19999", "77777", "  "})
            ASSERT_TRUE((*t)->appendValues({Value::text(QString::fromLatin1(v))}));
    }
    DataContext indexed;
    DataContext scanned(
        [](const QString& p, OpenMode mode) -> platform::Result<std::unique_ptr<RecordSet>> {
            auto scan = TableScan::open(p, mode);
            if (!scan) return scan.status();
            return std::unique_ptr<RecordSet>(std::move(*scan));
        });
    for (DataContext* c : {&indexed, &scanned}) {
        ASSERT_TRUE(c->openTable(path, "d"));
        ASSERT_TRUE(c->openTable(picks, "p"));
    }
    auto texts = [](std::initializer_list<const char*> list) {
        std::vector<Operand> out;
        for (const char* v : list) out.push_back(Value::text(QString::fromUtf8(v)));
        return out;
    };
    // A NULL in the list matches nothing, and it must not stop 7 and 8 from being found.
    std::vector<Operand> withNull = texts({"7", "8"});
    withNull.push_back(Value());
    // The expected ids are written out, so a mistake shared by both ways of reading is caught too.
    // In the combined case 14 % 7 is 0 and 15 % 7 is 1, so group "0" keeps only 14.
    struct Case {
        const char* name;
        Condition cond;
        std::vector<int> found;
    } cases[] = {
        {"short values are whole keys", in("id", texts({"1", "2", "10"})), {1, 2, 10}},
        {"trailing blanks, absent and repeated values",
         in("d.id", texts({"5  ", "abc", "5"})),
         {5}},
        {"a deleted row stays hidden", in("id", texts({"30", "31"})), {31}},
        {"a value longer than the key", in("id", texts({"123456789"})), {}},
        {"NULL in the list", in("id", withNull), {7, 8}},
        {"with another condition",
         allOf({in("id", texts({"14", "15"})), eq("group", Value::text("0"))}),
         {14}},
        {"a sub-query's values", in("id", Query::select({col("doc")}).from("p")), {1, 25, 19999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = bytesRead();
        // VAL turns the Character id into a number, as ids() reads numbers. The byte count is
        // taken right after this run, before the scanning query adds its own reads.
        auto a = Query::select({col("VAL(id)")}).from("d").where(c.cond).anyOrder().run(indexed);
        const qint64 read = bytesRead() - before;
        auto b = Query::select({col("VAL(id)")}).from("d").where(c.cond).anyOrder().run(scanned);
        ASSERT_TRUE(a && b) << (a ? b.message() : a.message()).toStdString();
        EXPECT_EQ(ids(**a), c.found);
        EXPECT_EQ(ids(**b), c.found);
        // The table holds some 1.5 MB: a pass over it would read all of that.
        EXPECT_LT(read, 300000) << "bytes read through the tag";
    }
}
