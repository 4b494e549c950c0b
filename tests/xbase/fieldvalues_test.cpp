// Field values at the edges of their fields: numbers too wide, blank against NULL.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "testutil.h"
#include "xbase/cursor.h"
#include "xbase/expr.h"
#include "xbase/fieldcodec.h"
#include "xbase/table.h"

using namespace xbase;

namespace {

const QString kTool = QStringLiteral(VESSAR_BINARY_DIR "/prog/xbtool");

std::unique_ptr<Table> make(const QString& path, TableFormat format,
                            std::vector<FieldDef> fields) {
    TableSpec s;
    s.format = format;
    s.fields = std::move(fields);
    auto t = Table::create(path, s);
    EXPECT_TRUE(t) << t.message().toStdString();
    return t ? std::move(*t) : nullptr;
}

Value eval(RecordSet& set, const char* text) {
    auto e = Expression::compile(QString::fromLatin1(text), &set);
    EXPECT_TRUE(e) << text << ": " << e.message().toStdString();
    if (!e) return Value();
    auto v = e->evaluate(set);
    EXPECT_TRUE(v) << text << ": " << v.message().toStdString();
    return v ? *v : Value();
}

}  // namespace

TEST(NumericOverflow, TooWideANumberIsRefusedAndNothingIsWritten) {
    for (TableFormat format : {TableFormat::VisualFoxPro, TableFormat::DBase3}) {
        SCOPED_TRACE(int(format));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.dbf"));
        auto t = make(path, format,
                      {{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                       {QStringLiteral("F"), FieldType::Float, 5, 0},
                       {QStringLiteral("C"), FieldType::Character, 4}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(999.99)},
                               {QStringLiteral("F"), Value::number(-9999)}}));
        const QByteArray before = xbtest::readAll(path);
        struct Case {
            const char* field;
            double v;
        } cases[] = {{"N", 1234.5}, {"N", -999.99}, {"N", 999.995}, {"F", 123456}, {"F", -10000}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.v);
            EXPECT_FALSE(t->append({{QStringLiteral("C"), Value::text(QStringLiteral("x"))},
                                    {QString::fromLatin1(c.field), Value::number(c.v)}}));
            EXPECT_EQ(t->lastProblem().kind, ErrorKind::NumericOverflow);
            EXPECT_TRUE(t->lastProblem().message.contains(QLatin1String(c.field)));
            EXPECT_FALSE(t->replace(1, QString::fromLatin1(c.field), Value::number(c.v)));
            EXPECT_EQ(t->lastProblem().kind, ErrorKind::NumericOverflow);
            EXPECT_EQ(t->recordCount(), 1u);
            EXPECT_EQ(xbtest::readAll(path), before);
        }
        EXPECT_EQ(*t->value(1, QStringLiteral("N")), Value::number(999.99));
    }
}

TEST(NumericOverflow, ACursorWrittenIntoANarrowerFieldFailsAndLeavesNoTable) {
    QTemporaryDir dir;
    auto c = Cursor::create({{QStringLiteral("N"), FieldType::Numeric, 4, 1}});
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->appendRow({Value::number(9.5)}));
    ASSERT_TRUE((*c)->appendRow({Value::number(12345.5)}));
    const QString out = dir.filePath(QStringLiteral("out.dbf"));
    auto s = (*c)->writeTable(out);
    EXPECT_FALSE(s);
    EXPECT_TRUE(s.message().contains(QLatin1String("numeric overflow"))) << s.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(NumericOverflow, AsterisksOtherProgramsStoredStillReadAsNoNumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stars.dbf"));
    {
        auto t = make(path, TableFormat::DBase3,
                      {{QStringLiteral("N"), FieldType::Numeric, 4, 0},
                       {QStringLiteral("C"), FieldType::Character, 2}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(12)},
                               {QStringLiteral("C"), Value::text(QStringLiteral("ok"))}}));
    }
    QByteArray b = xbtest::readAll(path);
    const int at = readLE16(b.constData() + 8) + 1;
    b.replace(at, 4, "****");
    ASSERT_TRUE(xbtest::writeAll(path, b));
    auto t = Table::open(path);
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_TRUE((*t)->value(1, 0)->isNull());
    EXPECT_EQ(*(*t)->value(1, 1), Value::text(QStringLiteral("ok")));
    // The row can be mended by writing a number that fits.
    EXPECT_TRUE((*t)->replace(1, QStringLiteral("N"), Value::number(7)));
    EXPECT_EQ(*(*t)->value(1, 0), Value::number(7));
}

TEST(BlankValues, BlankNumbersAndLogicalsAreBlankNotNull) {
    for (TableFormat format : {TableFormat::VisualFoxPro, TableFormat::DBase3}) {
        SCOPED_TRACE(int(format));
        const bool vfp = format == TableFormat::VisualFoxPro;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.dbf"));
        std::vector<FieldDef> defs{{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                                   {QStringLiteral("F"), FieldType::Float, 8, 3},
                                   {QStringLiteral("L"), FieldType::Logical}};
        if (vfp) defs.push_back({QStringLiteral("NN"), FieldType::Numeric, 5, 0, true});
        auto t = make(path, format, defs);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->appendBlank());
        if (vfp) ASSERT_TRUE(t->replace(1, QStringLiteral("NN"), Value::null()));
        for (const char* name : {"N", "F", "L"}) {
            SCOPED_TRACE(name);
            const Value v = *t->value(1, QString::fromLatin1(name));
            EXPECT_FALSE(v.isNull());
            EXPECT_TRUE(v.isBlank());
            EXPECT_EQ(v.asNumber(), 0);
            EXPECT_FALSE(v.asLogical());
        }
        if (vfp) EXPECT_TRUE(t->value(1, QStringLiteral("NN"))->isNull());
        // Written back as read, a blank stays blank on disk; zero and .F. are values.
        const QByteArray blankRecord = *t->rawRecord(1);
        ASSERT_TRUE(t->replace(1, {{QStringLiteral("N"), *t->value(1, 0)},
                                   {QStringLiteral("L"), *t->value(1, 2)}}));
        EXPECT_EQ(*t->rawRecord(1), blankRecord);
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(0)},
                               {QStringLiteral("L"), Value::logical(false)}}));
        EXPECT_FALSE(t->value(2, 0)->isBlank());
        EXPECT_EQ(*t->value(2, 0), Value::number(0));
        EXPECT_EQ(*t->value(2, 2), Value::logical(false));
        t.reset();

        auto scan = TableScan::open(path);
        ASSERT_TRUE(scan) << scan.message().toStdString();
        RecordSet& s = **scan;
        ASSERT_TRUE(s.goTop());
        struct Case {
            const char* expr;
            Value want;
        } cases[] = {
            {"EMPTY(N)", Value::logical(true)},    {"ISNULL(N)", Value::logical(false)},
            {"ISBLANK(N)", Value::logical(true)},  {"EMPTY(L)", Value::logical(true)},
            {"ISNULL(L)", Value::logical(false)},  {"ISBLANK(F)", Value::logical(true)},
            {"N + 1", Value::number(1)},           {"N = 0", Value::logical(true)},
            {"NVL(N, 5)", Value::blankNumber()},       {"IIF(L, 1, 2)", Value::number(2)},
        };
        for (const Case& c : cases) EXPECT_EQ(eval(s, c.expr), c.want) << c.expr;
        if (vfp) {
            EXPECT_EQ(eval(s, "ISNULL(NN)"), Value::logical(true));
            EXPECT_EQ(eval(s, "ISBLANK(NN)"), Value::logical(false));
        }
        ASSERT_TRUE(s.skip(1));
        EXPECT_EQ(eval(s, "ISBLANK(N)"), Value::logical(false));
        EXPECT_EQ(eval(s, "EMPTY(N)"), Value::logical(true));
    }
}

TEST(BlankValues, DumpShowsBlankEmptyAndNullApart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.dbf"));
    {
        auto t = make(path, TableFormat::VisualFoxPro,
                      {{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                       {QStringLiteral("L"), FieldType::Logical},
                       {QStringLiteral("NN"), FieldType::Numeric, 5, 0, true},
                       {QStringLiteral("LN"), FieldType::Logical, 0, 0, true}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append({{QStringLiteral("NN"), Value::null()},
                               {QStringLiteral("LN"), Value::null()}}));
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(0)},
                               {QStringLiteral("L"), Value::logical(false)},
                               {QStringLiteral("NN"), Value::number(0)},
                               {QStringLiteral("LN"), Value::logical(true)}}));
    }
    auto r = xbtest::run(kTool, {QStringLiteral("dump"), path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("N,L,NN,LN\r\n"
                                                       ",,\\N,\\N\r\n"
                                                       "0.00,F,0,T\r\n"));
}

TEST(BlankValues, CursorsAndCopiesKeepBlanks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("src.dbf"));
    {
        auto t = make(path, TableFormat::DBase3,
                      {{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                       {QStringLiteral("L"), FieldType::Logical}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->appendBlank());
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(0)},
                               {QStringLiteral("L"), Value::logical(false)}}));
    }
    auto src = Table::open(path);
    ASSERT_TRUE(src);
    auto c = Cursor::createLike(**src);
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->appendFrom(**src));
    EXPECT_TRUE((*c)->valueAt(1, 0).isBlank());
    EXPECT_TRUE((*c)->valueAt(1, 1).isBlank());
    EXPECT_FALSE((*c)->valueAt(2, 0).isBlank());
    const QString out = dir.filePath(QStringLiteral("out.dbf"));
    ASSERT_TRUE((*c)->writeTable(out, TableFormat::DBase3));
    auto o = Table::open(out);
    ASSERT_TRUE(o);
    EXPECT_EQ(*(*o)->rawRecord(1), *(*src)->rawRecord(1));
    EXPECT_EQ(*(*o)->rawRecord(2), *(*src)->rawRecord(2));
}
