// Work areas: the record pointer in each order, seek, filters, writes, temporary orders.
#include "xbase/workarea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "testutil.h"

using namespace xbase;
using platform::Status;

namespace {

std::unique_ptr<Table> makeTable(const QTemporaryDir& dir, const std::vector<const char*>& names,
                                 const std::vector<int>& deleted = {}) {
    TableSpec s;
    s.fields = {{QStringLiteral("NAME"), FieldType::Character, 10},
                {QStringLiteral("QTY"), FieldType::Numeric, 6}};
    auto t = Table::create(dir.filePath(QStringLiteral("nav.dbf")), s);
    EXPECT_TRUE(t);
    int q = 0;
    for (const char* n : names)
        EXPECT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(QString::fromUtf8(n))},
                                  {QStringLiteral("QTY"), Value::number(++q)}}));
    for (int r : deleted) EXPECT_TRUE((*t)->deleteRecord(uint32_t(r)));
    EXPECT_TRUE((*t)->createTag({QStringLiteral("NAME"), QStringLiteral("name")}));
    EXPECT_TRUE((*t)->createTag(
        {QStringLiteral("NAMED"), QStringLiteral("name"), QString(), /*descending=*/true}));
    return std::move(*t);
}

QString nameAt(const WorkArea& w) { return xbtest::trimmedText(w.value(QStringLiteral("NAME"))); }

}  // namespace

TEST(WorkArea, NavigationEdgeCases) {
    struct Step {
        char op;  // T top, B bottom, S skip, G go to
        int arg;
        bool ret;
        uint32_t recno;
        bool bof, eof;
    };
    struct Case {
        const char* what;
        std::vector<const char*> names;
        std::vector<int> deleted;
        const char* filter;
        const char* order;
        bool descending;
        bool showDeleted;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"empty table",
         {},
         {},
         "",
         "",
         false,
         false,
         {{'T', 0, false, 1, true, true},
          {'S', 1, false, 1, true, true},
          {'S', -1, false, 1, true, true},
          {'B', 0, false, 1, true, true},
          {'G', 1, false, 1, false, true}}},
        {"empty table in a tag",
         {},
         {},
         "",
         "NAME",
         false,
         false,
         {{'T', 0, false, 1, true, true}, {'B', 0, false, 1, true, true}}},
        {"physical order past both ends",
         {"c", "a", "b"},
         {},
         "",
         "",
         false,
         false,
         {{'T', 0, true, 1, false, false},
          {'S', -1, false, 1, true, false},
          {'S', 1, true, 2, false, false},
          {'S', 5, false, 4, false, true},
          {'S', 1, false, 4, false, true},
          {'S', -1, true, 3, false, false},
          {'G', 9, false, 4, false, true},
          {'G', 2, true, 2, false, false},
          {'S', 0, true, 2, false, false}}},
        {"all rows deleted",
         {"a", "b", "c"},
         {1, 2, 3},
         "",
         "",
         false,
         false,
         {{'T', 0, false, 4, true, true},
          {'B', 0, false, 4, true, true},
          {'G', 2, true, 2, false, false},  // GO reaches a hidden row
          {'S', 1, false, 4, false, true}}},
        {"deleted rows shown when asked",
         {"a", "b", "c"},
         {1, 2, 3},
         "",
         "NAME",
         false,
         true,
         {{'T', 0, true, 1, false, false}, {'B', 0, true, 3, false, false}}},
        {"filter hiding everything",
         {"a", "b"},
         {},
         "qty > 100",
         "NAME",
         false,
         false,
         {{'T', 0, false, 3, true, true}, {'B', 0, false, 3, true, true}}},
        {"tag order skipping deleted and filtered rows",
         {"d", "b", "a", "c", "e"},
         {4},
         "qty <> 5",
         "NAME",
         false,
         false,
         {{'T', 0, true, 3, false, false},
          {'S', 1, true, 2, false, false},
          {'S', 1, true, 1, false, false},
          {'S', 1, false, 6, false, true},
          {'S', -1, true, 1, false, false},
          {'B', 0, true, 1, false, false},
          {'S', -2, true, 3, false, false},
          {'S', -1, false, 3, true, false}}},
        {"descending order",
         {"c", "a", "b"},
         {},
         "",
         "NAME",
         true,
         false,
         {{'T', 0, true, 1, false, false},
          {'S', 1, true, 3, false, false},
          {'S', 1, true, 2, false, false},
          {'S', 1, false, 4, false, true},
          {'S', -1, true, 2, false, false},
          {'T', 0, true, 1, false, false},
          {'S', -1, false, 1, true, false},
          {'B', 0, true, 2, false, false},
          {'G', 3, true, 3, false, false},
          {'S', 1, true, 2, false, false}}},
        {"descending tag walked ascending",
         {"c", "a", "b"},
         {},
         "",
         "NAMED",
         true,
         false,
         {{'T', 0, true, 2, false, false},
          {'S', 1, true, 3, false, false},
          {'B', 0, true, 1, false, false}}},
        {"descending tag as stored",
         {"c", "a", "b"},
         {},
         "",
         "NAMED",
         false,
         false,
         {{'T', 0, true, 1, false, false}, {'S', 2, true, 2, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        WorkArea w(makeTable(dir, c.names, c.deleted));
        ExprSettings st;
        st.deletedVisible = c.showDeleted;
        w.setSettings(st);
        if (*c.filter) {
            auto f = Expression::compile(QString::fromLatin1(c.filter), &w);
            ASSERT_TRUE(f);
            w.setFilter(*f);
        }
        ASSERT_TRUE(w.setOrder(QString::fromLatin1(c.order), c.descending));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " " << s.op << s.arg);
            bool ret = false;
            switch (s.op) {
                case 'T':
                    ret = w.goTop();
                    break;
                case 'B':
                    ret = w.goBottom();
                    break;
                case 'S':
                    ret = w.skip(s.arg);
                    break;
                case 'G':
                    ret = w.goTo(uint32_t(s.arg));
                    break;
            }
            EXPECT_EQ(ret, s.ret);
            EXPECT_EQ(w.currentRecno(), s.recno);
            EXPECT_EQ(w.bof(), s.bof);
            EXPECT_EQ(w.eof(), s.eof);
            EXPECT_TRUE(w.error().isOk()) << w.error().message().toStdString();
        }
    }
}

TEST(WorkArea, SeekOnAHundredThousandRows) {
    QTemporaryDir dir;
    constexpr int kRows = 100000;
    std::map<int, uint32_t> where;  // even values present, odd ones absent
    {
        TableSpec s;
        s.fields = {{QStringLiteral("CODE"), FieldType::Character, 8},
                    {QStringLiteral("N"), FieldType::Numeric, 10}};
        auto t = Table::create(dir.filePath(QStringLiteral("big.dbf")), s);
        ASSERT_TRUE(t);
        std::vector<int> values(kRows);
        for (int i = 0; i < kRows; ++i) values[size_t(i)] = 2 * i;
        std::shuffle(values.begin(), values.end(), std::mt19937(5));
        for (int i = 0; i < kRows; ++i) {
            const int v = values[size_t(i)];
            auto r = (*t)->appendValues(
                {Value::text(QStringLiteral("K%1").arg(v, 6, 10, QLatin1Char('0'))),
                 Value::number(v)});
            ASSERT_TRUE(r);
            where[v] = *r;
        }
        ASSERT_TRUE((*t)->createTag({QStringLiteral("CODE"), QStringLiteral("code")}));
        ASSERT_TRUE((*t)->createTag({QStringLiteral("N"), QStringLiteral("n")}));
    }
    auto t = Table::open(dir.filePath(QStringLiteral("big.dbf")), OpenMode::Exclusive);
    ASSERT_TRUE(t);
    WorkArea w(std::move(*t));
    ASSERT_TRUE(w.setOrder(QStringLiteral("code")));
    auto code = [](int v) {
        return Value::text(QStringLiteral("K%1").arg(v, 6, 10, QLatin1Char('0')));
    };
    int wrong = 0;
    for (int v = 0; v < 2 * kRows; ++v) {
        auto r = w.seek(code(v));
        ASSERT_TRUE(r);
        const bool want = v % 2 == 0;
        const uint32_t at = want ? where[v] : kRows + 1;
        if (*r != want || w.found() != want || w.currentRecno() != at || w.eof() == want) ++wrong;
    }
    EXPECT_EQ(wrong, 0);

    struct Case {
        const char* what;
        const char* tag;
        Value key;
        bool exact, near, descending;
        bool found;
        int landsOn;  // the value of the row it lands on; -1 for EOF
    };
    const std::vector<Case> cases = {
        {"absent key", "CODE", code(1001), false, false, false, false, -1},
        {"absent key, near", "CODE", code(1001), false, true, false, false, 1002},
        {"before the first", "CODE", Value::text("A"), false, false, false, false, -1},
        {"before the first, near", "CODE", Value::text("A"), false, true, false, false, 0},
        {"after the last", "CODE", Value::text("L"), false, true, false, false, -1},
        {"prefix, exact off", "CODE", Value::text("K00010"), false, false, false, true, 100},
        {"prefix, exact on", "CODE", Value::text("K00010"), true, false, false, false, -1},
        {"whole key, exact on", "CODE", code(100), true, false, false, true, 100},
        {"longer than the key", "CODE", Value::text("K000100  "), false, false, false, true, 100},
        {"prefix, descending", "CODE", Value::text("K00010"), false, false, true, true, 108},
        {"absent, descending, near", "CODE", code(1001), false, true, true, false, 1000},
        {"number", "N", Value::number(4242), false, false, false, true, 4242},
        {"absent number, near", "N", Value::number(4243), false, true, false, false, 4244},
        {"number past the last", "N", Value::number(1e9), false, true, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w.setOrder(QString::fromLatin1(c.tag), c.descending));
        ExprSettings st;
        st.exact = c.exact;
        w.setSettings(st);
        auto r = w.seek(c.key, SeekOptions{c.near});
        ASSERT_TRUE(r) << r.message().toStdString();
        EXPECT_EQ(*r, c.found);
        if (c.landsOn < 0) {
            EXPECT_TRUE(w.eof());
            EXPECT_EQ(w.currentRecno(), uint32_t(kRows + 1));
        } else {
            EXPECT_FALSE(w.eof());
            EXPECT_EQ(w.value(QStringLiteral("N")), Value::number(c.landsOn));
        }
    }
    // Type mismatches fail rather than finding something.
    ASSERT_TRUE(w.setOrder(QStringLiteral("N")));
    EXPECT_FALSE(w.seek(Value::text("1")));
    ASSERT_TRUE(w.setOrder(QString()));
    EXPECT_FALSE(w.seek(code(2)));
}

TEST(WorkArea, FixtureTagsOrderAndSeek) {
    auto t = Table::open(xbtest::fixture(QStringLiteral("foxprodb/calls.dbf")), OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    std::vector<std::pair<int, uint32_t>> want;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r)
        want.push_back({int((*t)->value(r, QStringLiteral("CONTACT_ID"))->asNumber()), r});
    std::sort(want.begin(), want.end());
    WorkArea w(std::move(*t));
    ExprSettings st;
    st.deletedVisible = true;
    w.setSettings(st);
    ASSERT_TRUE(w.setOrder(QStringLiteral("contact_id")));
    std::vector<std::pair<int, uint32_t>> got;
    for (bool ok = w.goTop(); ok; ok = w.skip())
        got.push_back({int(w.value(QStringLiteral("CONTACT_ID")).asNumber()), w.currentRecno()});
    EXPECT_EQ(got, want);
    std::vector<std::pair<int, uint32_t>> back;
    for (bool ok = w.goBottom(); ok; ok = w.skip(-1))
        back.push_back({int(w.value(QStringLiteral("CONTACT_ID")).asNumber()), w.currentRecno()});
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);

    EXPECT_TRUE(*w.seek(Value::number(2)));
    EXPECT_EQ(w.currentRecno(), 6u);
    EXPECT_FALSE(*w.seek(Value::number(0)));
    EXPECT_TRUE(w.eof());
    EXPECT_FALSE(*w.seek(Value::number(0), SeekOptions{true}));
    EXPECT_EQ(w.value(QStringLiteral("CONTACT_ID")), Value::number(want.front().first));
    ASSERT_TRUE(w.setOrder(QStringLiteral("CALL_ID"), true));
    double prev = 1e18;
    size_t n = 0;
    for (bool ok = w.goTop(); ok; ok = w.skip(), ++n) {
        const double id = w.value(QStringLiteral("CALL_ID")).asNumber();
        EXPECT_LT(id, prev);
        prev = id;
    }
    EXPECT_EQ(n, want.size());
}

TEST(WorkArea, WritesKeepThePointerAndTheOrder) {
    QTemporaryDir dir;
    WorkArea w(makeTable(dir, {"a", "b", "c", "d", "e"}));
    ASSERT_TRUE(w.setOrder(QStringLiteral("NAME")));
    ASSERT_TRUE(w.goTo(2));
    // The record moves to the end of the order; the pointer stays on it.
    ASSERT_TRUE(w.replace(QStringLiteral("NAME"), Value::text(QStringLiteral("z"))));
    EXPECT_EQ(w.currentRecno(), 2u);
    EXPECT_EQ(nameAt(w), QStringLiteral("z"));
    EXPECT_FALSE(w.skip());
    EXPECT_TRUE(w.eof());
    ASSERT_TRUE(w.goTo(2));
    ASSERT_TRUE(w.skip(-1));
    EXPECT_EQ(nameAt(w), QStringLiteral("e"));
    EXPECT_TRUE(*w.seek(Value::text(QStringLiteral("z"))));
    EXPECT_EQ(w.currentRecno(), 2u);

    // Appends land on the new row, in its place in the order.
    auto r = w.append({{QStringLiteral("NAME"), Value::text(QStringLiteral("bb"))}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 6u);
    EXPECT_EQ(w.currentRecno(), 6u);
    ASSERT_TRUE(w.skip(-1));
    EXPECT_EQ(nameAt(w), QStringLiteral("a"));
    ASSERT_TRUE(w.skip(2));
    EXPECT_EQ(nameAt(w), QStringLiteral("c"));

    // A deleted row stays current, and is passed over afterwards.
    ASSERT_TRUE(w.deleteCurrent());
    EXPECT_TRUE(w.isDeleted());
    EXPECT_EQ(nameAt(w), QStringLiteral("c"));
    ASSERT_TRUE(w.goTop());
    QStringList seen;
    for (bool ok = w.goTop(); ok; ok = w.skip()) seen << nameAt(w);
    EXPECT_EQ(seen.join(','), QStringLiteral("a,bb,d,e,z"));
    ASSERT_TRUE(w.goTo(3));
    ASSERT_TRUE(w.recallCurrent());
    EXPECT_FALSE(w.isDeleted());

    // LOCATE and CONTINUE follow the order and the settings.
    auto cond = Expression::compile(QStringLiteral("qty >= 4"), &w);
    ASSERT_TRUE(cond);
    ASSERT_TRUE(w.locate(*cond));
    EXPECT_EQ(nameAt(w), QStringLiteral("d"));
    ASSERT_TRUE(w.continueLocate());
    EXPECT_EQ(nameAt(w), QStringLiteral("e"));
    EXPECT_FALSE(w.continueLocate());
    EXPECT_TRUE(w.eof());
    // At EOF the fields read blank and writes are refused.
    EXPECT_EQ(nameAt(w), QString());
    EXPECT_FALSE(w.replace(QStringLiteral("NAME"), Value::text(QStringLiteral("x"))));
}

TEST(WorkArea, TemporaryOrdersSortWholeValuesStably) {
    QTemporaryDir dir;
    // Windows-1251 bytes: Ґ A5, Є AA, І B2, Ї AF, then А..Я C0..DF, а..я E0..FF.
    WorkArea w(
        makeTable(dir, {"Яра", "ab", "Ґава", "Іра", "АБ", "ab", "Їжа", "Єва", "а", "ab"}, {2}));
    auto order = [&](const QString& expr, bool desc) {
        auto r = sortedOrder(w, expr, desc);
        EXPECT_TRUE(r) << r.message().toStdString();
        return r ? *r : std::vector<uint32_t>();
    };
    const uint32_t before = w.currentRecno();
    // Row 2 is deleted and hidden; equal keys keep their order both ways.
    EXPECT_EQ(order(QStringLiteral("name"), false),
              (std::vector<uint32_t>{6, 10, 3, 8, 7, 4, 5, 1, 9}));
    EXPECT_EQ(order(QStringLiteral("name"), true),
              (std::vector<uint32_t>{9, 1, 5, 4, 7, 8, 3, 6, 10}));
    EXPECT_EQ(w.currentRecno(), before);
    // Whole values: text past any key length, numbers by value, NULL first.
    ASSERT_TRUE(w.goTo(4));
    ASSERT_TRUE(w.replace(QStringLiteral("QTY"), Value::null()));
    EXPECT_EQ(order(QStringLiteral("qty"), true),
              (std::vector<uint32_t>{10, 9, 8, 7, 6, 5, 3, 1, 4}));
    EXPECT_EQ(order(QStringLiteral("name + REPLICATE('x', 300) + STR(RECNO())"), false).front(),
              6u);
    EXPECT_FALSE(sortedOrder(w, QStringLiteral("nosuch"), false));

    ASSERT_TRUE(w.indexOn(QStringLiteral("UPPER(name)"), false));
    QStringList seen;
    for (bool ok = w.goTop(); ok; ok = w.skip()) seen << nameAt(w);
    EXPECT_EQ(seen.join(','), QString::fromUtf8("ab,ab,Ґава,Єва,Їжа,Іра,а,АБ,Яра"));
    ASSERT_TRUE(w.goBottom());
    ASSERT_TRUE(w.skip(-1));
    EXPECT_EQ(nameAt(w), QString::fromUtf8("АБ"));
    // A row appended here goes to the end of the temporary order.
    ASSERT_TRUE(w.append({{QStringLiteral("NAME"), Value::text(QStringLiteral("0"))}}));
    EXPECT_FALSE(w.skip());
    ASSERT_TRUE(w.goBottom());
    EXPECT_EQ(nameAt(w), QStringLiteral("0"));
    EXPECT_TRUE(w.hasTemporaryOrder());
    ASSERT_TRUE(w.setOrder(QString()));
    EXPECT_FALSE(w.hasTemporaryOrder());
}
