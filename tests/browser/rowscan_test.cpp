// Reading a work area's rows in one physical pass while keeping the order its tag gives.
#include "browser/rowscan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "xbase/cursor.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

using namespace browsing;
using xbase::Value;

TEST(RowScan, PickedRowsComeInTheWorkAreasOrder) {
    QTemporaryDir dir;
    xbase::TableSpec spec;
    spec.fields = {{"id", xbase::FieldType::Character, 6}, {"n", xbase::FieldType::Numeric, 4}};
    const QString path = dir.filePath("t.dbf");
    {
        auto t = xbase::Table::create(path, spec);
        // Ten rows get n from 1 to 10, so n doubles as the record number. The key a stands at
        // records 2, 5 and 10, so ties have to come out right as well.
        ASSERT_TRUE(t);
        // Repeated keys, keys that differ only past a shorter one, letters above the Latin.
        const char* ids[] = {"b", "a", "ab", "Я", "a", "", "ї", "b", "aa", "a"};
        int n = 0;
        for (const char* id : ids)
            ASSERT_TRUE((*t)->append(
                {{"id", Value::text(QString::fromUtf8(id))}, {"n", Value::number(++n)}}));
        // Record 8 has an even n, so a pass that forgot to skip deleted rows would pick it and
        // fail both checks below.
        ASSERT_TRUE((*t)->deleteRecord(8));
        ASSERT_TRUE((*t)->createTag({"Id", "id"}));
        ASSERT_TRUE((*t)->createTag({"Up", "UPPER(id)"}));
    }
    auto t = xbase::Table::open(path);
    ASSERT_TRUE(t);
    xbase::WorkArea area(std::move(*t));
    auto even = [](const RowView& row) { return int(row.value(1).asNumber()) % 2 == 0; };
    // The reference answer: walks the area row by row in whatever order is set at the call, so it
    // must run under the same setOrder as the pick it is compared with. Comparing with it spares
    // the test from spelling out how a tag ranks equal keys.
    auto stepped = [&] {
        std::vector<int> out;
        xbase::forEachRow(area, [&] {
            const int n = int(area.value(1).asNumber());
            if (n % 2 == 0) out.push_back(n);
            return true;
        });
        return out;
    };
    struct Case {
        const char* tag;
        bool descending;
    };
    for (const Case& c :
         {Case{"Id", false}, Case{"Id", true}, Case{"", false}, Case{"Up", false}}) {
        SCOPED_TRACE(std::string(c.tag) + (c.descending ? " desc" : ""));
        ASSERT_TRUE(area.setOrder(QString::fromLatin1(c.tag), c.descending));
        area.goTop();
        // The list names the fields to bring back, here only field 1, so r[0] below is n and not
        // id.
        auto rows = pickRows(area, {1}, even);
        ASSERT_TRUE(rows);
        std::vector<int> picked;
        for (const auto& r : *rows) picked.push_back(int(r[0].asNumber()));
        EXPECT_EQ(picked, stepped());
        EXPECT_EQ(picked.size(), 4u);  // 2, 4, 6, 10: the deleted 8 is not shown
    }
    int seen = 0;
    // The callback's result is true for each row, so the scan goes on to the end: ten rows less
    // the deleted one.
    EXPECT_TRUE(scanRows(area, [&](const RowView&) { return ++seen > 0; }));
    EXPECT_EQ(seen, 9);
}
