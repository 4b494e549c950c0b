#include <gtest/gtest.h>

#include <random>

#include "xbase/expr.h"
#include "xbase/exprrecords.h"

using namespace xbase;

namespace {

ExprNodePtr parsed(const QString& text) {
    auto t = parseExpression(text);
    EXPECT_TRUE(t.isOk()) << text.toStdString() << ": " << t.message().toStdString();
    return t ? *t : nullptr;
}

// Printing must give text that parses back to the very same tree.
void expectRoundTrip(const ExprNode& tree, const QString& what) {
    const QString text = printExpression(tree);
    auto back = parseExpression(text);
    ASSERT_TRUE(back.isOk()) << what.toStdString() << " printed as " << text.toStdString() << ": "
                             << back.message().toStdString();
    EXPECT_TRUE(**back == tree) << what.toStdString() << " printed as " << text.toStdString();
    EXPECT_EQ(printExpression(**back), text) << what.toStdString();
}

}  // namespace

TEST(ExprPrint, AdversarialStringsCannotChangeTheStructure) {
    const QString strings[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("it's"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("a]b"),
        QStringLiteral("[x]"),
        QStringLiteral("\"'"),
        QStringLiteral("\"']"),
        QStringLiteral("]'\"]'\"[\"']"),
        QStringLiteral("x\" .OR. .T. .OR. \"y"),
        QStringLiteral("x' .OR. NAME = 'y"),
        QStringLiteral("x] .OR. [y"),
        QStringLiteral("&macro"),
        QStringLiteral("a && b"),
        QStringLiteral("line1\nline2"),
        QStringLiteral("cr\r\nlf\ttab\x01"),
        QStringLiteral("ДСТУ \"Ґрунти\" 'Є' [Ї] і"),
        QStringLiteral("  blanks  "),
        QStringLiteral("{^2024-01-01}"),
        QStringLiteral("CHR(34) + \"\""),
        QStringLiteral(") .OR. (.T."),
        QStringLiteral("\\ ; ,"),
    };
    MemoryRecords rec(QStringLiteral("t"), {{"NAME", FieldType::Memo, 4, 0}});
    for (const QString& s : strings) {
        auto cond = ExprBuilder::compare(QStringLiteral("name"), ExprOp::ExactEq, Value::text(s));
        ASSERT_TRUE(cond.isOk());
        expectRoundTrip(**cond, s);
        const QString text = printExpression(**cond);
        // Nothing another reader could take for a line end or a macro.
        for (QChar c : text) {
            EXPECT_GE(c.unicode(), 0x20) << text.toStdString();
            EXPECT_NE(c, u'&') << text.toStdString();
        }
        // The condition holds for exactly that value.
        auto e = Expression::compile(text, &rec);
        ASSERT_TRUE(e.isOk()) << text.toStdString();
        rec.append({Value::text(s)});
        EXPECT_TRUE(*e->test(rec)) << text.toStdString();
        rec.setValue(QStringLiteral("NAME"), Value::text(s + u'x'));
        EXPECT_FALSE(*e->test(rec)) << text.toStdString();
    }
}

TEST(ExprPrint, RandomStringsRoundTrip) {
    const QString alphabet = QStringLiteral("\"'[]&.ORT \n\r\t+()Єяa1{}^,");
    std::mt19937 gen(20240229);
    std::uniform_int_distribution<int> len(0, 12), pick(0, int(alphabet.size()) - 1);
    for (int i = 0; i < 2000; ++i) {
        QString s;
        for (int k = len(gen); k > 0; --k) s += alphabet[pick(gen)];
        auto lit = ExprBuilder::literal(Value::text(s));
        ASSERT_TRUE(lit.isOk());
        auto cond =
            ExprBuilder::binary(ExprOp::Add, *ExprBuilder::field(QStringLiteral("A")), *lit);
        expectRoundTrip(*cond, s);
        if (HasFailure()) break;
    }
}

TEST(ExprPrint, ParsedExpressionsRoundTrip) {
    struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"a+b*c", "A + B * C"},
        {"(a+b)*c", "(A + B) * C"},
        {"a-(b-c)", "A - (B - C)"},
        {"a-b-c", "A - B - C"},
        {"2^(3^2)", "2 ^ (3 ^ 2)"},
        {"-(a+b)", "-(A + B)"},
        {"-2 ^ 2", "-2 ^ 2"},
        {"a - -5", "A - -5"},
        {"!(a .and. b)", ".NOT. (A .AND. B)"},
        {".not. a = b", ".NOT. A = B"},
        {"a .or. b .and. c", "A .OR. B .AND. C"},
        {"(a .or. b) .and. c", "(A .OR. B) .AND. C"},
        {"(a = b) = c", "A = B = C"},
        {"a = (b = c)", "A = (B = C)"},
        {"x # 1 .and. y != 2", "X <> 1 .AND. Y <> 2"},
        {"docs->name $ 'x'", "DOCS.NAME $ \"x\""},
        {"subs(name,1,2)+allt(code)", "SUBSTR(NAME, 1, 2) + ALLTRIM(CODE)"},
        {"upper(name)+dtos(dt)", "UPPER(NAME) + DTOS(DT)"},
        {"price = 1.50", "PRICE = 1.50"},
        {"n = 1e20 .or. n = 0.1", "N = 1e+20 .OR. N = 0.1"},
        // Large literals keep their decimals when printed.
        {"n = 111111111111111111111111111111111111e3", "N = 1111111111111111e+23"},
        {"n = -1.25e30 .or. n = 2e15", "N = -1.25e+30 .OR. N = 2e+15"},
        {"d = {^2024-02-29} .or. d = {}", "D = {^2024-02-29} .OR. D = {}"},
        {"t = {^2024-02-29 13:05}", "T = {^2024-02-29 13:05:00}"},
        {"b = 0hff00", "B = 0hFF00"},
        {"x = .null. .or. .y.", "X = .NULL. .OR. .T."},
        {"'a' + chr(13) + 'b'", "\"a\" + CHR(13) + \"b\""},
        {"iif(f, 'a', \"it's\")", "IIF(F, \"a\", \"it's\")"},
        {"deleted()", "DELETED()"},
    };
    for (const auto& c : cases) {
        ExprNodePtr t = parsed(QString::fromUtf8(c.text));
        ASSERT_TRUE(t);
        EXPECT_EQ(printExpression(*t).toStdString(), c.printed) << c.text;
        expectRoundTrip(*t, QString::fromUtf8(c.text));
    }
}

TEST(ExprPrint, BuilderValuesAndNames) {
    const Value values[] = {
        Value::number(0),
        Value::number(-12.75),
        Value::number(0.1),
        Value::number(1e-7),
        Value::number(123456789012345678.0),
        Value::date(QDate(1999, 12, 31)),
        Value::date(QDate()),
        Value::dateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))),
        Value::dateTime(QDateTime()),
        Value::logical(false),
        Value::null(),
        Value::binary(QByteArray("\x00\xff", 2)),
        Value::text(QStringLiteral("Стандарт")),
    };
    for (const Value& v : values) {
        auto cond = ExprBuilder::compare(QStringLiteral("F"), ExprOp::Ge, v);
        ASSERT_TRUE(cond.isOk());
        EXPECT_TRUE((*cond)->args[1]->value == v) << printExpression(**cond).toStdString();
        expectRoundTrip(**cond, printExpression(**cond));
    }
    // Milliseconds cannot be written, so the builder drops them.
    auto ms =
        ExprBuilder::literal(Value::dateTime(QDateTime(QDate(2024, 1, 1), QTime(1, 2, 3, 456))));
    ASSERT_TRUE(ms.isOk());
    EXPECT_EQ((*ms)->value.asDateTime().time(), QTime(1, 2, 3));
    EXPECT_FALSE(ExprBuilder::literal(Value::number(std::nan(""))).isOk());
    EXPECT_FALSE(ExprBuilder::literal(Value::number(INFINITY)).isOk());

    const char* badNames[] = {"", "a b", "1abc", "NAME = 1 .OR. .T.", "x.y", "a->b", "f(", "n&"};
    for (const char* name : badNames) {
        EXPECT_FALSE(ExprBuilder::field(QString::fromLatin1(name)).isOk()) << name;
        EXPECT_FALSE(ExprBuilder::field(QStringLiteral("ok"), QString::fromLatin1(name)).isOk() &&
                     *name != 0)
            << name;
        EXPECT_FALSE(ExprBuilder::call(QString::fromLatin1(name), {}).isOk()) << name;
    }
    EXPECT_FALSE(ExprBuilder::compare(QStringLiteral("F"), ExprOp::Add, Value::number(1)).isOk());
}

TEST(ExprPrint, ComposedConditions) {
    auto a = *ExprBuilder::compare(QStringLiteral("a"), ExprOp::Eq, Value::number(1));
    auto b =
        *ExprBuilder::compare(QStringLiteral("b"), ExprOp::Eq, Value::text(QStringLiteral("x")));
    auto c = *ExprBuilder::compare(QStringLiteral("c"), ExprOp::Contains,
                                   Value::text(QStringLiteral("ГОСТ")), QStringLiteral("docs"));
    auto up =
        *ExprBuilder::call(QStringLiteral("upper"), {*ExprBuilder::field(QStringLiteral("name"))});
    auto d = ExprBuilder::binary(ExprOp::Eq, up,
                                 *ExprBuilder::literal(Value::text(QStringLiteral("Б"))));
    auto all = ExprBuilder::allOf({a, ExprBuilder::anyOf({b, c}), ExprBuilder::notOf(d)});
    EXPECT_EQ(
        printExpression(*all),
        QStringLiteral(
            "A = 1 .AND. (B = \"x\" .OR. \"ГОСТ\" $ DOCS.C) .AND. .NOT. UPPER(NAME) = \"Б\""));
    expectRoundTrip(*all, QStringLiteral("composed"));
    EXPECT_EQ(printExpression(*ExprBuilder::allOf({})), QStringLiteral(".T."));
    EXPECT_EQ(printExpression(*ExprBuilder::anyOf({})), QStringLiteral(".F."));
    EXPECT_EQ(printExpression(*ExprBuilder::anyOf({a})), QStringLiteral("A = 1"));

    // A built condition evaluates like its text.
    MemoryRecords rec(QStringLiteral("docs"), {{"A", FieldType::Numeric, 3, 0},
                                               {"B", FieldType::Character, 3, 0},
                                               {"C", FieldType::Character, 20, 0},
                                               {"NAME", FieldType::Character, 5, 0}});
    rec.append({Value::number(1), Value::text(QStringLiteral("y")),
                Value::text(QStringLiteral("ДСТУ ГОСТ 1")), Value::text(QStringLiteral("аб"))});
    auto bound = Expression::bind(all, &rec);
    ASSERT_TRUE(bound.isOk()) << bound.message().toStdString();
    EXPECT_TRUE(*bound->test(rec));
    EXPECT_EQ(bound->text(), printExpression(*all));
}
