#include "xbase/tablelookup.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "xbase/cursor.h"
#include "xbase/datacontext.h"
#include "xbase/query.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

using namespace xbase;
using namespace xbase::q;

namespace {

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
    auto ab = lookup.lookup("UPPER(NAME)", Value::text("АБ"), true);
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->size(), 500u);  // Абетка, абзац, Аби, аб, АБ РИС: deleted rows stay in tags
    EXPECT_TRUE(std::is_sorted(ab->begin(), ab->end()));
    auto seven = lookup.lookup("N", Value::number(7), false);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->size(), 54u);
    EXPECT_FALSE(lookup.lookup("NAME", Value::text("Аби"), false));  // only a FOR tag has it
    EXPECT_FALSE(lookup.lookup("LOWER(NAME)", Value::text("аб"), true));
}

// Queries over work areas read through the tags and find what a scan finds.
TEST(TableIndexLookup, QueriesAgreeWithAScan) {
    QTemporaryDir dir;
    const QString path = makeIndexedTable(dir);
    DataContext indexed;
    DataContext scanned(
        [](const QString& p, OpenMode mode) -> platform::Result<std::unique_ptr<RecordSet>> {
            auto scan = TableScan::open(p, mode);
            if (!scan) return scan.status();
            return std::unique_ptr<RecordSet>(std::move(*scan));
        });
    ASSERT_TRUE(indexed.openTable(path, "d"));
    ASSERT_TRUE(scanned.openTable(path, "d"));
    ASSERT_NE(indexed.find("d")->indexLookup(), nullptr);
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
        EXPECT_GT((*a)->recordCount(), 0u);
    }
}
