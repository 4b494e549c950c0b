#include "xbase/expr.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "platform/clock.h"
#include "xbase/exprrecords.h"

using namespace xbase;

namespace {

QString show(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return QStringLiteral(".NULL.");
        case Value::Kind::Text:
            return u'"' + v.asText() + u'"';
        case Value::Kind::Number:
            return QString::number(v.asNumber(), 'g', 17);
        case Value::Kind::Date:
            return v.asDate().isValid() ? v.asDate().toString(Qt::ISODate) : QStringLiteral("{}");
        case Value::Kind::DateTime:
            return v.asDateTime().toString(Qt::ISODate);
        case Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral(".T.") : QStringLiteral(".F.");
        case Value::Kind::Binary:
            return QString::fromLatin1(v.asBinary().toHex());
    }
    return QString();
}

Value T(const char* s) { return Value::text(QString::fromUtf8(s)); }
Value N(double d) { return Value::number(d); }
Value L(bool b) { return Value::logical(b); }
Value D(int y, int m, int d) { return Value::date(QDate(y, m, d)); }
const Value kNull;

// One record with a column of each kind the expressions meet in stored keys and filters.
struct Records {
    MemoryRecords rec{QStringLiteral("docs"),
                      {{"NAME", FieldType::Character, 20, 0},
                       {"CODE", FieldType::Character, 6, 0},
                       {"PRICE", FieldType::Numeric, 10, 2},
                       {"QTY", FieldType::Integer, 4, 0},
                       {"DT", FieldType::Date, 8, 0},
                       {"STAMP", FieldType::DateTime, 8, 0},
                       {"FLAG", FieldType::Logical, 1, 0},
                       {"NOTE", FieldType::Memo, 4, 0},
                       {"MAYBE", FieldType::Character, 5, 0},
                       {"EMPTYDT", FieldType::Date, 8, 0}}};
    Records() {
        rec.append({T("ґрунт Євро   "), T("ДСТУ  "), N(12.5), N(3), D(2024, 2, 29),
                    Value::dateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10))), L(true),
                    T("line one\nline two"), kNull, Value::date(QDate())});
    }
};

platform::Result<Value> eval(const QString& text, const ExprSettings& s = {}) {
    static Records r;
    auto e = Expression::compile(text, &r.rec);
    if (!e) return platform::Result<Value>::fail(e.message());
    return e->evaluate(r.rec, s);
}

struct Case {
    const char* expr;
    Value expected;
};

void runCases(const std::vector<Case>& cases, const ExprSettings& s = {}) {
    for (const Case& c : cases) {
        auto v = eval(QString::fromUtf8(c.expr), s);
        ASSERT_TRUE(v.isOk()) << c.expr << ": " << v.message().toStdString();
        EXPECT_EQ(*v, c.expected) << c.expr << " gave " << show(*v).toStdString() << ", expected "
                                  << show(c.expected).toStdString();
    }
}

}  // namespace

TEST(Expr, Operators) {
    runCases({
        // precedence: sign, power, product, sum, comparison, .NOT., .AND., .OR.
        {"1 + 2 * 3", N(7)},
        {"(1 + 2) * 3", N(9)},
        {"2 ^ 3 ^ 2", N(64)},
        {"2 ** 3", N(8)},
        {"-2 ^ 2", N(4)},
        {"10 - 4 - 3", N(3)},
        {"7 % 3", N(1)},
        {"-7 % 3", N(2)},
        {"7 % -3", N(-2)},
        {"1 + 2 = 3", L(true)},
        {".NOT. 1 = 2", L(true)},
        {"!.T. .OR. .T.", L(true)},
        {".T. .OR. .T. .AND. .F.", L(true)},
        {"(.T. .OR. .T.) .AND. .F.", L(false)},
        {".NOT..T..AND..F.", L(false)},
        {".Y. = .T.", L(true)},
        {".n. = .F.", L(true)},
        // text
        {"'ab  ' + 'cd'", T("ab  cd")},
        {"'ab  ' - 'cd'", T("abcd  ")},
        {"'ab' $ 'xaby'", L(true)},
        {"'' $ 'abc'", L(false)},
        {"[it's] + \"x\"", T("it'sx")},
        // dates
        {"{^2024-02-28} + 1", D(2024, 2, 29)},
        {"1 + {^2024-02-28}", D(2024, 2, 29)},
        {"{^2024-03-01} - 1", D(2024, 2, 29)},
        {"{^2024-03-01} - {^2024-02-01}", N(29)},
        {"{2024/03/01} = {^2024-03-01}", L(true)},
        {"{^2024-03-01 10:00:00} + 90",
         Value::dateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 1, 30)))},
        {"{^2024-03-01 10:00} - {^2024-03-01 09:59:00}", N(60)},
        {"{^2024-03-01 1:00 PM} = {^2024-03-01 13:00}", L(true)},
        {"{} < {^1900-01-01}", L(true)},
        {"{ .  . } = {}", L(true)},
        {"EMPTY({})", L(true)},
        {"DT = {^2024-02-29}", L(true)},
        {"STAMP > DT", L(true)},
        // fields with and without alias, case-blind
        {"docs.code", T("ДСТУ  ")},
        {"DOCS->Qty * price", N(37.5)},
        {"qty + 0.5", N(3.5)},
        {".5 + 1.", N(1.5)},
        {"1.5e2 + 1E-1", N(150.1)},
    });
}

TEST(Expr, StringComparisonFollowsExact) {
    // With EXACT off '=' looks only as far as the right operand; with it on trailing blanks
    // do not count; '==' is exact either way.
    struct {
        const char* expr;
        bool off, on;
    } cases[] = {
        {"'abc' = 'ab'", true, false},
        {"'ab' = 'abc'", false, false},
        {"'abc' = ''", true, false},
        {"'' = 'abc'", false, false},
        {"'abc  ' = 'abc'", true, true},
        {"'abc' = 'abc  '", false, true},
        {"'ab' < 'ab '", true, false},
        {"'abc' == 'abc  '", false, false},
        {"'abc' == 'abc'", true, true},
        {"'abc' <> 'ab'", false, true},
        {"'abc' > 'ab'", false, true},
        {"'abc' >= 'ab'", true, true},
        {"'ab' < 'abc'", true, true},
        {"CODE = 'ДСТУ'", true, true},
        {"CODE == 'ДСТУ'", false, false},
        {"CODE = 'ДС'", true, false},
        {"INLIST(CODE, 'ГОСТ', 'ДС')", true, false},
        // code-page order: Ґ Є І Ї sort before А in the tables' code page
        {"'Ґ' < 'А'", true, true},
        {"'І' < 'Я'", true, true},
        {"'я' > 'Я'", true, true},
        {"'Z' < 'А'", true, true},
    };
    ExprSettings off, on;
    on.exact = true;
    for (const auto& c : cases) {
        auto a = eval(QString::fromUtf8(c.expr), off);
        auto b = eval(QString::fromUtf8(c.expr), on);
        ASSERT_TRUE(a.isOk() && b.isOk()) << c.expr << a.message().toStdString();
        EXPECT_EQ(*a, L(c.off)) << c.expr << " with EXACT OFF";
        EXPECT_EQ(*b, L(c.on)) << c.expr << " with EXACT ON";
    }
}

TEST(Expr, Nulls) {
    runCases({
        {".NULL. = 1", kNull},
        {"MAYBE = 'x'", kNull},
        {"MAYBE + 'x'", kNull},
        {"1 + .NULL.", kNull},
        {".NOT. .NULL.", kNull},
        {".F. .AND. .NULL.", L(false)},
        {".NULL. .AND. .F.", L(false)},
        {".T. .AND. .NULL.", kNull},
        {".T. .OR. .NULL.", L(true)},
        {".NULL. .OR. .T.", L(true)},
        {".F. .OR. .NULL.", kNull},
        {"ISNULL(MAYBE)", L(true)},
        {"ISNULL(NAME)", L(false)},
        {"NVL(MAYBE, 'none')", T("none")},
        {"NVL(CODE, 'none')", T("ДСТУ  ")},
        {"EMPTY(.NULL.)", L(false)},
        {"UPPER(MAYBE)", kNull},
        {"IIF(.NULL., 1, 2)", N(2)},
        {"INLIST(.NULL., 1, 2)", kNull},
        {"INLIST(2, .NULL., 2)", L(true)},
        {"INLIST(3, .NULL., 2)", kNull},
        {"BETWEEN(5, .NULL., 9)", kNull},
        {"EVL(MAYBE, 0)", N(0)},
    });
}

TEST(Expr, ShortCircuitSkipsErrors) {
    // The right side would fail; it must not be evaluated.
    runCases({
        {".F. .AND. 1/0 = 1", L(false)},
        {".T. .OR. 1/0 = 1", L(true)},
        {"IIF(.T., 1, 1/0)", N(1)},
        {"IIF(.F., 1/0, 'b')", T("b")},
    });
}

TEST(Expr, TextFunctions) {
    runCases({
        {"UPPER(NAME)", T("ҐРУНТ ЄВРО   ")},
        {"LOWER('ЇЖАК І ҐАНОК Є')", T("їжак і ґанок є")},
        {"UPPER('abc-їі')", T("ABC-ЇІ")},
        {"ALLTRIM('  a b  ')", T("a b")},
        {"TRIM('  a  ')", T("  a")},
        {"RTRIM('a  ')", T("a")},
        {"LTRIM('  a ')", T("a ")},
        {"LEFT('abcdef', 2)", T("ab")},
        {"LEFT('ab', 5)", T("ab")},
        {"LEFT('ab', -1)", T("")},
        {"RIGHT('abcdef', 2)", T("ef")},
        {"SUBSTR('abcdef', 2, 3)", T("bcd")},
        {"SUBSTR('abcdef', 5)", T("ef")},
        {"SUBSTR('abc', 9)", T("")},
        {"SUBSTR('abc', 0, 2)", T("")},
        {"SUBS('abcdef', 2, 1)", T("b")},
        {"ALLT(' x ')", T("x")},
        {"PADL('ab', 5)", T("   ab")},
        {"PADR('ab', 5, '.')", T("ab...")},
        {"PADC('ab', 5, '*')", T("*ab**")},
        {"PADL('abcdef', 3)", T("abc")},
        {"PADL(42, 5, '0')", T("00042")},
        {"LEN('')", N(0)},
        {"LEN(NOTE)", N(17)},
        {"AT('b', 'abcb')", N(2)},
        {"AT('b', 'abcb', 2)", N(4)},
        {"AT('', 'abc')", N(0)},
        {"ATC('Є', 'проєкт ЄВРО')", N(4)},
        {"ATC('єв', 'проект ЄВРО')", N(8)},
        {"RAT('b', 'abcb')", N(4)},
        {"RAT('b', 'abcb', 2)", N(2)},
        {"OCCURS('a', 'banana')", N(3)},
        {"STRTRAN('a-b-c', '-', '+')", T("a+b+c")},
        {"STRTRAN('a-b-c', '-')", T("abc")},
        {"STRTRAN('a-b-c-d', '-', '+', 2, 1)", T("a-b+c-d")},
        {"CHRTRAN('abcabc', 'ab', 'x')", T("xcxc")},
        {"REPLICATE('ab', 3)", T("ababab")},
        {"SPACE(3)", T("   ")},
        {"CHR(65) + CHR(200)", T("AИ")},
        {"ASC('И')", N(200)},
        {"ASC('')", N(0)},
        {"EMPTY('  ' + CHR(9))", L(true)},
        {"ISBLANK('   ')", L(true)},
        {"ISBLANK(0)", L(false)},
        {"EMPTY(0)", L(true)},
        {"EVL('  ', 'x')", T("x")},
    });
}

TEST(Expr, NumberFunctions) {
    runCases({
        {"STR(12.5)", T("        13")},
        {"STR(-12.5)", T("       -13")},
        {"STR(PRICE, 8, 2)", T("   12.50")},
        {"STR(3.14159, 6, 3)", T(" 3.142")},
        {"STR(123.456, 5, 2)", T("123.5")},
        {"STR(123.456, 4, 2)", T(" 123")},
        {"STR(12345, 3)", T("***")},
        {"STR(1.005, 4, 2)", T("1.01")},
        {"STR(0)", T("         0")},
        {"STR(-0.4)", T("         0")},
        {"VAL('  12.5abc')", N(12.5)},
        {"VAL('-3')", N(-3)},
        {"VAL('abc')", N(0)},
        {"VAL('1e3')", N(1000)},
        {"ROUND(2.5, 0)", N(3)},
        {"ROUND(-2.5, 0)", N(-3)},
        {"ROUND(1234.5678, 2)", N(1234.57)},
        {"ROUND(1234, -2)", N(1200)},
        {"INT(-3.7)", N(-3)},
        {"ABS(-2)", N(2)},
        {"MOD(-7, 3)", N(2)},
        {"MIN(3, 1, 2)", N(1)},
        {"MAX('b', 'ab')", T("b")},
        {"MAX({^2020-01-01}, DT)", D(2024, 2, 29)},
        {"BETWEEN(QTY, 1, 3)", L(true)},
        {"BETWEEN(QTY, 4, 9)", L(false)},
        {"INLIST(QTY, 1, 3)", L(true)},
        {"TRANSFORM(PRICE)", T("12.50")},
        {"TRANSFORM(QTY)", T("3")},
        {"TRANSFORM(1234.5, '9,999.99')", T("1,234.50")},
        {"TRANSFORM(34.5, '9,999.99')", T("   34.50")},
        {"TRANSFORM(-5, '999')", T(" -5")},
        {"TRANSFORM(12345, '999')", T("***")},
        {"TRANSFORM(0, '@Z 999')", T("   ")},
        {"TRANSFORM(7, '@L 999')", T("007")},
        {"TRANSFORM('abc', '@!')", T("ABC")},
        {"TRANSFORM('1234567', '@R 999-99-99')", T("123-45-67")},
        {"TRANSFORM('ab', 'X!')", T("aB")},
        {"TRANSFORM(.T.)", T(".T.")},
    });
}

TEST(Expr, DateFunctions) {
    platform::ManualClock clock(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58, 500)));
    platform::Clock::setCurrent(&clock);
    runCases({
        {"DTOS(DT)", T("20240229")},
        {"DTOS(EMPTYDT)", T("        ")},
        {"DTOS(STAMP)", T("20240229")},
        {"DTOC(DT)", T("29.02.24")},
        {"DTOC(DT, 1)", T("20240229")},
        {"DTOC(EMPTYDT)", T("  .  .  ")},
        {"CTOD('01.02.03')", D(1903, 2, 1)},
        {"CTOD('31.12.2024')", D(2024, 12, 31)},
        {"CTOD('31.02.2024')", Value::date(QDate())},
        {"CTOD('')", Value::date(QDate())},
        {"YEAR(DT) * 10000 + MONTH(DT) * 100 + DAY(DT)", N(20240229)},
        {"YEAR(EMPTYDT)", N(0)},
        {"MONTH(STAMP)", N(2)},
        {"DATE()", D(2025, 12, 31)},
        {"DATE(2024, 1, 2)", D(2024, 1, 2)},
        {"DATETIME()", Value::dateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)))},
        {"DATE() - DT", N(671)},
        {"TTOD(STAMP)", D(2024, 2, 29)},
        {"TTOC(STAMP, 1)", T("20240229134510")},
        {"DTOT(DT) < STAMP", L(true)},
        {"UPPER(CODE) + DTOS(DT)", T("ДСТУ  20240229")},
    });
    platform::Clock::setCurrent(nullptr);

    struct {
        DateFormat format;
        bool century;
        const char* dtoc;
        const char* ctodInput;
    } formats[] = {
        {DateFormat::German, false, "29.02.24", "29.02.24"},
        {DateFormat::German, true, "29.02.2024", "29.2.2024"},
        {DateFormat::Dmy, false, "29/02/24", "29/02/24"},
        {DateFormat::American, true, "02/29/2024", "2/29/2024"},
        {DateFormat::Mdy, false, "02/29/24", "02-29-24"},
        {DateFormat::Ymd, true, "2024/02/29", "2024/02/29"},
        {DateFormat::Ansi, false, "24.02.29", "24.02.29"},
        {DateFormat::Italian, false, "29-02-24", "29-02-24"},
    };
    for (const auto& f : formats) {
        ExprSettings s;
        s.dateFormat = f.format;
        s.century = f.century;
        s.centuryBase = 20;  // two-digit years read as 20yy
        auto text = eval(QStringLiteral("DTOC(DT)"), s);
        ASSERT_TRUE(text.isOk());
        EXPECT_EQ(text->asText(), QString::fromLatin1(f.dtoc));
        auto back = eval(QStringLiteral("CTOD('%1')").arg(QString::fromLatin1(f.ctodInput)), s);
        ASSERT_TRUE(back.isOk());
        EXPECT_EQ(*back, D(2024, 2, 29)) << f.ctodInput;
    }
    ExprSettings marked;  // SET MARK TO '/' over the German order
    marked.dateMark = u'/';
    EXPECT_EQ(*eval(QStringLiteral("DTOC(DT)"), marked), T("29/02/24"));
    ExprSettings rolled;
    rolled.rollover = 50;
    EXPECT_EQ(*eval(QStringLiteral("CTOD('01.01.49')"), rolled), D(2049, 1, 1));
    EXPECT_EQ(*eval(QStringLiteral("CTOD('01.01.50')"), rolled), D(1950, 1, 1));
}

TEST(Expr, DeletedRecnoAndFilters) {
    MemoryRecords rec(QStringLiteral("t"), {{"N", FieldType::Numeric, 5, 0}});
    rec.append({N(1)});
    rec.append({N(2)}, true);
    rec.append({N(3)});
    auto e = Expression::compile(QStringLiteral("N > 1 .AND. RECNO() > 0"), &rec);
    ASSERT_TRUE(e.isOk()) << e.message().toStdString();
    auto notDeleted = Expression::compile(QStringLiteral(".NOT.DELETED()"), &rec);
    ASSERT_TRUE(notDeleted.isOk());

    ExprSettings hide, show;
    show.deletedVisible = true;
    struct {
        int recno;
        bool hidden, shown, notDel;
    } rows[] = {{1, false, false, true}, {2, false, true, false}, {3, true, true, true}};
    for (const auto& r : rows) {
        ASSERT_TRUE(rec.go(r.recno));
        EXPECT_EQ(*e->accepts(rec, hide), r.hidden) << r.recno;
        EXPECT_EQ(*e->accepts(rec, show), r.shown) << r.recno;
        EXPECT_EQ(*notDeleted->test(rec, show), r.notDel) << r.recno;
        EXPECT_EQ(*Expression::compile("RECNO()", &rec)->evaluate(rec), N(r.recno));
    }
    // A condition must be logical; NULL counts as not passing.
    EXPECT_FALSE(Expression::compile("N", &rec)->test(rec).isOk());
    EXPECT_FALSE(*Expression::compile(".NULL.", &rec)->test(rec));
}

TEST(Expr, WithoutSchemaFieldsAreLookedUpByName) {
    Records r;
    auto e = Expression::compile(QStringLiteral("UPPER(docs.code) + STR(qty, 2)"));
    ASSERT_TRUE(e.isOk());
    EXPECT_EQ(e->type().type, ExprType::Character);
    EXPECT_EQ(*e->evaluate(r.rec), T("ДСТУ   3"));
    auto missing = Expression::compile(QStringLiteral("1 + nosuch"));
    ASSERT_TRUE(missing.isOk());
    auto v = missing->evaluate(r.rec);
    ASSERT_FALSE(v.isOk());
    EXPECT_EQ(v.message(), QStringLiteral("Variable 'NOSUCH' is not found (position 5)"));
    // Types unknown at compile time are still checked while evaluating.
    auto bad = Expression::compile(QStringLiteral("qty + 'a'"));
    ASSERT_TRUE(bad.isOk());
    EXPECT_FALSE(bad->evaluate(r.rec).isOk());
}

TEST(Expr, StaticTypes) {
    Records r;
    struct {
        const char* expr;
        ExprType type;
        int width;
    } cases[] = {
        {"UPPER(NAME) + DTOS(DT)", ExprType::Character, 28},
        {"STR(QTY, 10)", ExprType::Character, 10},
        {"STR(PRICE)", ExprType::Character, 10},
        {"STR(QTY) + CODE + LOWER(NAME)", ExprType::Character, 36},
        {"LEFT(NAME, 5)", ExprType::Character, 5},
        {"LEFT(NAME, 50)", ExprType::Character, 20},
        {"SUBSTR(NAME, 3)", ExprType::Character, 18},
        {"SUBSTR(NAME, 3, 4)", ExprType::Character, 4},
        {"PADR(ALLTRIM(NAME), 30)", ExprType::Character, 30},
        {"ALLTRIM(NAME)", ExprType::Character, 20},
        {"LEFT(CODE, 1) + SUBSTR(CODE, 3)", ExprType::Character, 5},
        {"IIF(FLAG, CODE, NAME)", ExprType::Character, 20},
        {"NOTE", ExprType::Character, -1},
        {"DT", ExprType::Date, 8},
        {"DT + 1", ExprType::Date, 8},
        {"DT - DT", ExprType::Numeric, -1},
        {"PRICE * QTY", ExprType::Numeric, -1},
        {".NOT. DELETED()", ExprType::Logical, 1},
        {"STAMP", ExprType::DateTime, 8},
    };
    for (const auto& c : cases) {
        auto e = Expression::compile(QString::fromLatin1(c.expr), &r.rec);
        ASSERT_TRUE(e.isOk()) << c.expr << ": " << e.message().toStdString();
        EXPECT_EQ(e->type().type, c.type) << c.expr;
        EXPECT_EQ(e->type().width, c.width) << c.expr;
        // The width is a promise about every value, so check it against this record.
        auto v = e->evaluate(r.rec);
        ASSERT_TRUE(v.isOk());
        if (c.type == ExprType::Character && c.width >= 0) {
            EXPECT_LE(v->asText().size(), c.width) << c.expr;
        }
    }
    // The width of an absurd constant stays the largest when more text is added to it.
    auto wide = Expression::compile(QStringLiteral("NAME + STR(QTY, 1e100) + NAME"), &r.rec);
    ASSERT_TRUE(wide.isOk());
    EXPECT_EQ(wide->type().width, std::numeric_limits<int>::max());
}

TEST(Expr, ErrorsSayWhereAndWhat) {
    Records r;
    struct {
        const char* expr;
        const char* message;
    } cases[] = {
        {"", "Syntax error at position 1: the expression is empty"},
        {"1 +", "Syntax error at position 4: expected an operand, found end of expression"},
        {"(1 + 2", "Syntax error at position 7: expected ')', found end of expression"},
        {"1 2", "Syntax error at position 3: expected an operator or the end, found number 2"},
        {"'abc", "Syntax error at position 1: string is not closed, expected '"},
        {"[abc", "Syntax error at position 1: string is not closed, expected ]"},
        {"UPPER(NAME",
         "Syntax error at position 11: expected ',' or ')' in the arguments of UPPER, found end of "
         "expression"},
        {"&macro", "Syntax error at position 1: macro substitution (&) is not supported"},
        {"NAME = ?", "Syntax error at position 8: unexpected character '?'"},
        {"{^2024-02-30}", "Invalid date constant {^2024-02-30} at position 1: no such date"},
        {"{01/02/03}",
         "Invalid date constant {01/02/03} at position 1: ambiguous date, write it as "
         "{^yyyy-mm-dd}"},
        {"{^2024-01-01", "Syntax error at position 1: date constant is not closed, expected '}'"},
        {"12abc", "Syntax error at position 3: unexpected 'a' after a number"},
        {"docs.", "Syntax error at position 5: unexpected character '.'"},
        {"NAME + 1", "Operator/operand type mismatch: character + numeric (position 6)"},
        {"DT * 2", "Operator/operand type mismatch: date * numeric (position 4)"},
        {".NOT. NAME",
         "Operator/operand type mismatch: .NOT. cannot take a character operand (position 1)"},
        {"FLAG > .F.", "Operator/operand type mismatch: logical > logical (position 6)"},
        {"QTY .AND. FLAG", "Operator/operand type mismatch: numeric .AND. logical (position 5)"},
        {"UPPER(QTY)", "UPPER(): argument 1 must be character, not numeric (position 7)"},
        {"SUBSTR(NAME, '1')", "SUBSTR(): argument 2 must be numeric, not character (position 14)"},
        {"LEFT(NAME)", "LEFT() takes 2 argument(s), given 1 (position 1)"},
        {"STR()", "STR() takes 1 to 3 argument(s), given 0 (position 1)"},
        {"INLIST(1)", "INLIST() takes at least 2 argument(s), given 1 (position 1)"},
        {"MAX(1, 'a')",
         "MAX(): argument 2 must be numeric like the first, not character (position 8)"},
        {"NOSUCH(1)", "File 'NOSUCH.prg' does not exist: no function NOSUCH() (position 1)"},
        {"nosuch + 1", "Variable 'NOSUCH' is not found (position 1)"},
        {"other.NAME", "Variable 'OTHER.NAME' is not found (position 1)"},
        {"IIF(NAME, 1, 2)", "IIF(): argument 1 must be logical, not character (position 5)"},
    };
    for (const auto& c : cases) {
        auto e = Expression::compile(QString::fromUtf8(c.expr), &r.rec);
        ASSERT_FALSE(e.isOk()) << c.expr;
        EXPECT_EQ(e.message().toStdString(), c.message) << c.expr;
    }
    // Too deep or too long never reaches the stack's end.
    struct {
        QString text;
        const char* message;
    } huge[] = {
        {QString(3000, u'(') + u'1' + QString(3000, u')'),
         "Syntax error at position 201: the expression is nested too deeply"},
        {QString(3000, u'-') + u'1',
         "Syntax error at position 400: the expression is nested too deeply"},
        {QStringLiteral("1") + QStringLiteral("+1").repeated(3000),
         "Syntax error at position 1: the expression is nested too deeply"},
        {QStringLiteral("1") + QStringLiteral("+1").repeated(100000),
         "Syntax error at position 1: the expression is too long"},
    };
    for (const auto& c : huge) {
        auto e = Expression::compile(c.text, &r.rec);
        ASSERT_FALSE(e.isOk());
        EXPECT_EQ(e.message().toStdString(), c.message);
    }
    EXPECT_TRUE(Expression::compile(QString(50, u'(') + u'1' + QString(50, u')')).isOk());

    // Run-time failures.
    struct {
        const char* expr;
        const char* message;
    } runtime[] = {
        {"1 / (QTY - 3)", "Division by zero (position 3)"},
        {"MOD(1, 0)", "Division by zero (position 1)"},
        {"CHR(QTY * 100)", "CHR(): the code must be from 0 to 255 (position 1)"},
        {"LEN(REPLICATE(NAME, 10000000))", "REPLICATE(): string is too long to fit (position 5)"},
        {"DATE(2024, 2, QTY * 10)", "DATE(): no such date (position 1)"},
        {"10 ^ (QTY * 1000)", "Numeric overflow (position 4)"},
        {"DT + 10 ^ (QTY * 30)", "Date/Datetime evaluated to an invalid value (position 4)"},
        {"DATETIME() - 1e300", "Date/Datetime evaluated to an invalid value (position 12)"},
    };
    for (const auto& c : runtime) {
        auto v = eval(QString::fromUtf8(c.expr));
        ASSERT_FALSE(v.isOk()) << c.expr;
        EXPECT_EQ(v.message().toStdString(), c.message) << c.expr;
    }
}

TEST(Expr, RegisteredFunctions) {
    Records r;
    FunctionRegistry fns;
    // A decipher-like function: pure, one value in, one value out.
    auto decr = [](const std::vector<Value>& args) -> platform::Result<Value> {
        if (args[0].isNull()) return Value();
        QString s = args[0].asText();
        std::reverse(s.begin(), s.end());
        return Value::text(s);
    };
    ASSERT_TRUE(fns.add(QStringLiteral("decr"), 1, 1, decr, [](const std::vector<TypeInfo>& a) {
        return TypeInfo{ExprType::Character, a[0].width, 0};
    }));
    ASSERT_TRUE(fns.add(QStringLiteral("fails"), 0, 0, [](const std::vector<Value>&) {
        return platform::Result<Value>::fail(QStringLiteral("no key"));
    }));
    EXPECT_FALSE(fns.add(QStringLiteral("upper"), 1, 1, decr));  // built-in
    EXPECT_FALSE(fns.add(QStringLiteral("SUBS"), 1, 1, decr));   // reads as SUBSTR
    EXPECT_FALSE(fns.add(QStringLiteral("DECR"), 1, 1, decr));   // taken
    EXPECT_FALSE(fns.add(QStringLiteral("a b"), 1, 1, decr));    // not a name

    auto e = Expression::compile(QStringLiteral("UPPER(Decr(CODE)) = '  УТСД'"), &r.rec, &fns);
    ASSERT_TRUE(e.isOk()) << e.message().toStdString();
    EXPECT_EQ(*e->evaluate(r.rec), L(true));
    auto key = Expression::compile(QStringLiteral("LEFT(decr(NAME), 20)"), &r.rec, &fns);
    ASSERT_TRUE(key.isOk());
    EXPECT_EQ(key->type().width, 20);

    auto count = Expression::compile(QStringLiteral("decr(CODE, 1)"), &r.rec, &fns);
    ASSERT_FALSE(count.isOk());
    EXPECT_EQ(count.message(), QStringLiteral("DECR() takes 1 argument(s), given 2 (position 1)"));
    auto failing = Expression::compile(QStringLiteral("fails()"), &r.rec, &fns);
    ASSERT_TRUE(failing.isOk());
    EXPECT_EQ(failing->evaluate(r.rec).message(), QStringLiteral("FAILS(): no key (position 1)"));
    // Without the registry the name is unknown.
    EXPECT_FALSE(Expression::compile(QStringLiteral("decr(CODE)"), &r.rec).isOk());
}

TEST(Expr, StoredIndexKeysOfContainers) {
    // The key and FOR expressions found in container indexes.
    MemoryRecords objects(QStringLiteral("objects"), {{"PARENTID", FieldType::Integer, 4, 0},
                                                      {"OBJECTTYPE", FieldType::Character, 10, 0},
                                                      {"OBJECTNAME", FieldType::Memo, 4, 0}});
    objects.append({N(12), T("Field     "), T("Company_Name")});
    auto key =
        Expression::compile(QStringLiteral("STR(parentid)+objecttype+LOWER(objectname)"), &objects);
    ASSERT_TRUE(key.isOk());
    EXPECT_EQ(*key->evaluate(objects), T("        12Field     company_name"));
    auto key2 = Expression::compile(QStringLiteral("STR(parentid)+objecttype"), &objects);
    EXPECT_EQ(key2->type().width, 20);
    auto forClause = Expression::compile(QStringLiteral(".NOT.DELETED()"), &objects);
    EXPECT_TRUE(*forClause->test(objects));
}

TEST(Expr, RandomInputNeverCrashes) {
    // Token soup: whatever it makes must parse or fail with a message, and what compiles must
    // evaluate or fail with a message and print back to the same tree.
    Records r;
    const char* pieces[] = {"NAME",       "QTY",        "DT",     "MAYBE",
                            "NOTE",       "docs.",      "->",     "UPPER(",
                            "SUBSTR(",    "STR(",       "IIF(",   "INLIST(",
                            "REPLICATE(", "TRANSFORM(", "CTOD(",  "DTOS(",
                            "(",          ")",          ",",      "+",
                            "-",          "*",          "/",      "%",
                            "^",          "=",          "==",     "<>",
                            "<",          ">=",         "$",      ".AND.",
                            ".OR.",       ".NOT.",      "!",      "'a'",
                            "[b]",        "\"",         "1",      "0",
                            "-1",         "2.5",        "1e308",  "{^2024-01-01}",
                            "{}",         ".T.",        ".NULL.", "&",
                            "{",          " "};
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> count(1, 12), pick(0, int(std::size(pieces)) - 1);
    int compiled = 0;
    for (int i = 0; i < 5000; ++i) {
        QString text;
        for (int k = count(gen); k > 0; --k) text += QString::fromLatin1(pieces[pick(gen)]);
        auto e = Expression::compile(text, &r.rec);
        if (!e) {
            EXPECT_FALSE(e.message().isEmpty()) << text.toStdString();
            continue;
        }
        ++compiled;
        auto v = e->evaluate(r.rec);
        if (!v) {
            EXPECT_FALSE(v.message().isEmpty()) << text.toStdString();
        }
        auto again = parseExpression(printExpression(*e->tree()));
        ASSERT_TRUE(again.isOk()) << text.toStdString();
        EXPECT_TRUE(**again == *e->tree()) << text.toStdString();
    }
    EXPECT_GT(compiled, 100);
}
