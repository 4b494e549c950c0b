// Tables written by other xBase programs read as the other library's summaries say.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include "testutil.h"

using namespace xbase;
using xbtest::fixture;

namespace {

struct Summary {
    uint32_t records = 0;
    bool memo = false;
    struct F {
        QString name;
        char type;
        int length, decimals;
    };
    std::vector<F> fields;
};

Summary readSummary(const QString& path) {
    Summary s;
    const QStringList lines = QString::fromUtf8(xbtest::readAll(path)).split(QLatin1Char('\n'));
    bool inFields = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Records:"))) s.records = line.mid(8).trimmed().toUInt();
        if (line.startsWith(QLatin1String("Memo File:")))
            s.memo = line.contains(QLatin1String("true"));
        if (line.startsWith(QLatin1String("-----"))) {
            inFields = true;
            continue;
        }
        if (!inFields) continue;
        const QStringList p =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (p.size() < 4) continue;
        s.fields.push_back({p[0], p[1].at(0).toLatin1(), p[2].toInt(), p[3].toInt()});
    }
    return s;
}

}  // namespace

class FixtureSummary : public testing::TestWithParam<const char*> {};

TEST_P(FixtureSummary, StructureAndEveryValueRead) {
    const QString base = QString::fromLatin1(GetParam());
    const Summary want = readSummary(fixture(base + QStringLiteral("_summary.txt")));
    ASSERT_FALSE(want.fields.empty());
    auto t = Table::open(fixture(base + QStringLiteral(".dbf")), OpenMode::ReadOnly);
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_EQ((*t)->recordCount(), want.records);
    EXPECT_EQ((*t)->memo() != nullptr, want.memo);
    const auto& all = (*t)->header().fields;  // the summary lists _NullFlags too
    ASSERT_EQ(all.size(), want.fields.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(want.fields[i].name.toStdString());
        EXPECT_EQ(all[i].name, want.fields[i].name);
        EXPECT_EQ(char(all[i].type), want.fields[i].type);
        EXPECT_EQ(all[i].length, want.fields[i].length);
        EXPECT_EQ(all[i].decimals, want.fields[i].decimals);
    }
    // Some of these tables were collected without the index their header flag names: check
    // says so, and nothing else.
    const auto problems = (*t)->check();
    const bool cdxMissing =
        (*t)->hasStructuralIndex() && !QFileInfo::exists(fixture(base + QStringLiteral(".cdx")));
    ASSERT_EQ(problems.size(), cdxMissing ? 1u : 0u);
    if (cdxMissing) {
        EXPECT_EQ(problems[0].kind, ErrorKind::IndexMissing);
        EXPECT_TRUE(problems[0].message.contains(base + QStringLiteral(".cdx")));
    }
    // Every value of every record reads, memos included.
    Reader rd(**t, true);
    uint32_t n = 0;
    while (rd.next()) {
        ++n;
        for (int f = 0; f < (*t)->fieldCount(); ++f) {
            auto v = rd.value(f);
            ASSERT_TRUE(v) << v.message().toStdString();
        }
    }
    EXPECT_EQ(rd.problem().kind, ErrorKind::None);
    EXPECT_EQ(n, want.records);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureSummary,
                         testing::Values("dbase_30", "dbase_31", "dbase_32", "dbase_83", "dbase_8b",
                                         "dbase_f5"));

TEST(Fixtures, DBase3RecordsMatchTheirYaml) {
    auto t = Table::open(fixture(QStringLiteral("dbase_83.dbf")), OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    struct Row {
        uint32_t recno;
        double id, catcount, order;
        const char* code;
        const char* name;
        double price, weight;
        bool taxable, active;
        const char* memoStart;
        const char* memoEnd;
    } rows[] = {
        {1, 87, 2, 87, "1", "Assorted Petits Fours", 0.0, 5.51, true, true,
         "Our Original assortment...a little taste of heaven for everyone.  Let us\r\nselect",
         "Chocolate Hazelnut,\r\nGrand Orange, Plum Squares, Milk chocolate squares, and Raspberry "
         "Blanc."},
        {10, 34, 1, 34, "AB01", "Apricot Brandy Fruitcake", 37.95, 0.0, false, true,
         "Once tasted you will understand why we won The\r\nBoston Herald's",
         "Presented in a gift tin.  (3lbs. 4oz)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.recno);
        auto v = (*t)->values(r.recno);
        ASSERT_TRUE(v) << v.message().toStdString();
        const auto& x = *v;
        EXPECT_EQ(x[0].asNumber(), r.id);
        EXPECT_EQ(x[1].asNumber(), r.catcount);
        EXPECT_EQ(x[4].asNumber(), r.order);
        EXPECT_EQ(xbtest::trimmedText(x[5]), QString::fromLatin1(r.code));
        EXPECT_EQ(xbtest::trimmedText(x[6]), QString::fromLatin1(r.name));
        EXPECT_DOUBLE_EQ(x[9].asNumber(), r.price);
        EXPECT_DOUBLE_EQ(x[12].asNumber(), r.weight);
        EXPECT_EQ(x[13], Value::logical(r.taxable));
        EXPECT_EQ(x[14], Value::logical(r.active));
        ASSERT_TRUE(x[11].isText());
        EXPECT_TRUE(x[11].asText().startsWith(QString::fromLatin1(r.memoStart)));
        EXPECT_TRUE(x[11].asText().endsWith(QString::fromLatin1(r.memoEnd)));
    }
}

TEST(Fixtures, VisualFoxProTypesAndFlags) {
    // dbase_31: autoincrement counter, nullable fields, currency.
    auto t = Table::open(fixture(QStringLiteral("dbase_31.dbf")), OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    const Table& tb = **t;
    EXPECT_EQ(tb.header().typeByte, 0x31);
    EXPECT_EQ(tb.backlink(), QStringLiteral("northwind.dbc"));
    EXPECT_TRUE(tb.field(0).isAutoIncrement());
    EXPECT_EQ(tb.field(0).autoNext, 78u);
    EXPECT_TRUE(tb.field(2).isNullable());
    EXPECT_EQ(tb.codePage(), platform::CodePage::Windows1252);
    auto first = tb.values(1);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], Value::number(1));
    EXPECT_EQ(xbtest::trimmedText((*first)[1]), QStringLiteral("Chai"));
    EXPECT_EQ((*first)[5], Value::number(18));  // UNITPRICE currency
    // dbase_32: a varchar shorter than its field, length bit in _NullFlags.
    auto v = Table::open(fixture(QStringLiteral("dbase_32.dbf")), OpenMode::ReadOnly);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)->value(1, 0).value(), Value::text(QStringLiteral("Bad Meets Evil")));
}

TEST(Fixtures, ContainerTablesWithLongNames) {
    const QString dir = fixture(QStringLiteral("foxprodb/"));
    struct Case {
        const char* table;
        uint32_t records;
        int fields;
    } cases[] = {{"calls", 16, 6}, {"contacts", 5, 29}, {"setup", 0, 0}, {"types", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The file name is matched without regard to case.
        auto t = Table::open(dir + QString::fromLatin1(c.table).toUpper() + QStringLiteral(".DBF"),
                             OpenMode::ReadOnly);
        ASSERT_TRUE(t) << t.message().toStdString();
        EXPECT_EQ((*t)->backlink().toLower(), QStringLiteral("foxpro-db-test.dbc"));
        EXPECT_TRUE((*t)->hasStructuralIndex());
        if (c.fields) {
            EXPECT_EQ((*t)->recordCount(), c.records);
            EXPECT_EQ((*t)->fieldCount(), c.fields);
        }
        EXPECT_TRUE((*t)->check().empty());
        Reader rd(**t);
        while (rd.next())
            for (int f = 0; f < (*t)->fieldCount(); ++f) ASSERT_TRUE(rd.value(f));
    }
    auto contacts = Table::open(dir + QStringLiteral("contacts.dbf"), OpenMode::ReadOnly);
    ASSERT_TRUE(contacts);
    const int shortIdx = (*contacts)->fieldIndex(QStringLiteral("COMPANY_NA"));
    ASSERT_GE(shortIdx, 0);
    EXPECT_EQ((*contacts)->fieldIndex(QStringLiteral("company_name")), -1);
    (*contacts)->setLongNames({{QStringLiteral("company_na"), QStringLiteral("company_name")}});
    EXPECT_EQ((*contacts)->fieldIndex(QStringLiteral("Company_Name")), shortIdx);
    EXPECT_EQ((*contacts)->fieldIndex(QStringLiteral("COMPANY_NA")), shortIdx);
    EXPECT_EQ((*contacts)->field(shortIdx).displayName(), QStringLiteral("company_name"));
    // Memo text of a container table.
    auto calls = Table::open(dir + QStringLiteral("calls.dbf"), OpenMode::ReadOnly);
    ASSERT_TRUE(calls);
    auto notes = (*calls)->value(1, QStringLiteral("NOTES"));
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->isText());
    auto when = (*calls)->value(1, QStringLiteral("CALL_DATE"));
    ASSERT_TRUE(when);
    EXPECT_TRUE(when->isDateTime());
    EXPECT_TRUE(when->asDateTime().isValid());
}
