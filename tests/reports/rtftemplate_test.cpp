// The markup of RTF report templates: element cleaning, kinds, field parts, format codes and
// the text written for values.

#include "reports/rtf/rtftemplate.h"

#include <gtest/gtest.h>

using rtf::ElementKind;
using xbase::Value;

namespace {

struct FormatCase {
    const char* format;
    Value value;
    char type;
    int width;
    int decimals;
    const char16_t* expected;
};

TEST(RtfTemplate, FormatCodes) {
    const QDate d(2026, 3, 5);
    const QDateTime t(d, QTime(7, 8, 9));
    const std::vector<FormatCase> cases = {
        // d, i, u: integer part, zero padding from the digits less the first, flags.
        {"%05d", Value::number(7), 'I', 4, 0, u"00007"},
        {"%015d", Value::number(42), 'I', 4, 0, u"000000000000042"},
        {"%5d", Value::number(42), 'I', 4, 0, u"42"},
        {"%d", Value::number(-7.9), 'N', 5, 1, u"-7"},
        {"%i", Value::number(7.9), 'N', 5, 1, u"7"},
        {"%05d", Value::number(-42), 'I', 4, 0, u"-0042"},
        {"% d", Value::number(0), 'I', 4, 0, u""},
        {"% d", Value::number(3), 'I', 4, 0, u"3"},
        {"%+d", Value::number(5), 'I', 4, 0, u"+5"},
        {"%+d", Value::number(-5), 'I', 4, 0, u"-5"},
        {"%$d", Value::number(1234567), 'I', 4, 0, u"1 234 567"},
        {"%u", Value::number(-12.7), 'N', 5, 1, u"12"},
        {"%d", Value::text(QStringLiteral("x")), 'C', 1, 0, u""},
        // f and g: width and decimals after the point, else the element's own.
        {"%10.3f", Value::number(2.5), 'N', 8, 2, u"2.500"},
        {"%15.2f", Value::number(2.675), 'N', 8, 3, u"2.68"},
        {"%f", Value::number(3.14159), 'N', 8, 2, u"3.14"},
        {"%4.2f", Value::number(123.456), 'N', 8, 2, u"123"},
        {"%3.1f", Value::number(12345), 'N', 8, 2, u"***"},
        {"%$15.2f", Value::number(1234567.5), 'N', 12, 2, u"1 234 567.50"},
        {"%+8.1f", Value::number(2), 'N', 8, 2, u"+2.0"},
        {"% 8.1f", Value::number(0), 'N', 8, 2, u""},
        {"%g", Value::number(3), 'N', 8, 2, u"3"},
        {"%g", Value::number(3.25), 'N', 8, 2, u"3.25"},
        {"%g", Value::number(0), 'I', 4, 0, u"0"},
        {"%f", Value::text(QStringLiteral("3")), 'C', 4, 0, u""},
        // e and x.
        {"%e", Value::number(1500), 'N', 8, 2, u"1.500000E+03"},
        {"%.2e", Value::number(-0.015), 'N', 8, 2, u"-1.50E-02"},
        {"%x", Value::number(255), 'I', 4, 0, u"000000FF"},
        {"%X", Value::number(-1), 'I', 4, 0, u"FFFFFFFF"},
        // sp: the place of an amount in words.
        {"%sp", Value::number(12), 'N', 8, 2, u""},
        // s and S: trailing blanks off, S also leading; digits cut the text; numbers in 10.
        {"%s", Value::text(QStringLiteral(" abc ")), 'C', 5, 0, u" abc"},
        {"%S", Value::text(QStringLiteral(" abc ")), 'C', 5, 0, u"abc"},
        {"%2s", Value::text(QStringLiteral("abcdef")), 'C', 6, 0, u"ab"},
        {"%3S", Value::text(QStringLiteral("  abcdef")), 'C', 8, 0, u"a"},
        {"%4S", Value::text(QStringLiteral(" абвгд")), 'C', 8, 0, u"абв"},
        {"%s", Value::number(12.6), 'N', 8, 2, u"        13"},
        {"%S", Value::number(12.6), 'N', 8, 2, u"13"},
        {"%S", Value::date(d), 'D', 8, 0, u""},
        // Dates.
        {"%dt", Value::date(d), 'D', 8, 0, u"05.03.2026"},
        {"%dt", Value::dateTime(t), 'T', 8, 0, u"05.03.2026"},
        {"%dt", Value::date(QDate()), 'D', 8, 0, u"  .  .    "},
        {"%DT2", Value::date(d), 'D', 8, 0, u"05.03.26"},
        {"%dts", Value::date(d), 'D', 8, 0, u"05 марта 2026"},
        {"%dtm", Value::date(d), 'D', 8, 0, u"март 2026"},
        {"%dt", Value::number(5), 'N', 8, 0, u""},
        // tm: a time of day, or minutes as hours and minutes.
        {"%tm", Value::dateTime(t), 'T', 8, 0, u"07:08:09"},
        {"%tm", Value::number(125), 'I', 4, 0, u"2:5"},
        // Logicals, and numbers as logicals.
        {"%lg", Value::logical(true), 'L', 1, 0, u"*"},
        {"%lg", Value::logical(false), 'L', 1, 0, u""},
        {"%lg1", Value::logical(true), 'L', 1, 0, u"Да"},
        {"%lg1", Value::number(0), 'I', 4, 0, u"Нет"},
        {"%lg2", Value::number(3), 'I', 4, 0, u"+"},
        {"%lg2", Value::logical(false), 'L', 1, 0, u"-"},
        // A null prints nothing under any code, as does an unknown code.
        {"%d", Value::null(), 'I', 4, 0, u""},
        {"%S", Value::null(), 'C', 4, 0, u""},
        {"%q", Value::number(1), 'I', 4, 0, u""},
        {"%d  ", Value::number(9), 'I', 4, 0, u"9"},
    };
    for (const FormatCase& c : cases) {
        rtf::FormatContext ctx{c.type, c.width, c.decimals, u'.'};
        EXPECT_EQ(rtf::formatValue(c.value, QString::fromLatin1(c.format), ctx).toStdU16String(),
                  std::u16string(c.expected))
            << c.format;
    }
    // The date separator is the program's.
    EXPECT_EQ(rtf::formatValue(Value::date(d), QStringLiteral("%dt"), {'D', 8, 0, u'-'}),
              QStringLiteral("05-03-2026"));
}

TEST(RtfTemplate, DefaultFormats) {
    EXPECT_EQ(rtf::defaultFormat('C', 0), u"%S");
    EXPECT_EQ(rtf::defaultFormat('I', 0), u"%d");
    EXPECT_EQ(rtf::defaultFormat('N', 2), u"%15.2f");
    EXPECT_EQ(rtf::defaultFormat('B', 0), u"%d");
    EXPECT_EQ(rtf::defaultFormat('B', 3), u"%15.2f");
    EXPECT_EQ(rtf::defaultFormat('Y', 4), u"%15.2f");
    EXPECT_EQ(rtf::defaultFormat('D', 0), u"%dt");
    EXPECT_EQ(rtf::defaultFormat('T', 0), u"%dt");
    EXPECT_EQ(rtf::defaultFormat('L', 0), u"%lg");
    EXPECT_EQ(rtf::defaultFormat('M', 0), u"%s");
    EXPECT_EQ(rtf::defaultFormat(0, 0), u"");
}

struct KindCase {
    const char16_t* text;
    const char* source;
    ElementKind kind;
    const char16_t* name;
};

TEST(RtfTemplate, ElementKinds) {
    const std::vector<KindCase> cases = {
        {u"<alias:drkzamov", "", ElementKind::Declaration, u"alias:drkzamov"},
        {u"< Data.DBF ", "", ElementKind::Declaration, u"data.dbf"},
        {u"alias:drkzamov>", "alias:drkzamov", ElementKind::SectionEnd, u"alias:drkzamov>"},
        {u"<detal", "alias:x", ElementKind::DetailOpen, u"detal"},
        {u"DETAL>", "alias:x", ElementKind::DetailClose, u"detal>"},
        {u"<kod", "alias:x", ElementKind::GroupOpen, u"kod"},
        {u"kod>", "alias:x", ElementKind::GroupClose, u"kod>"},
        {u"txp>0", "alias:x", ElementKind::GroupClose, u"txp>0"},
        // Before the first declaration a band marker ends a section.
        {u"<detal", "", ElementKind::SectionEnd, u"detal"},
        {u"_page_", "alias:x", ElementKind::Page, u""},
        {u"iif(txp>0,'x','')", "alias:x", ElementKind::Field, u""},
        {u"IF(txp>0;1;2)", "alias:x", ElementKind::Field, u""},
        {u"a<b;c", "alias:x", ElementKind::Field, u""},
        {u"%05d:tnp", "alias:x", ElementKind::Field, u""},
        {u"_date_", "alias:x", ElementKind::Field, u""},
    };
    for (const KindCase& c : cases) {
        const rtf::Marker m =
            rtf::classifyElement(QString::fromStdU16String(c.text), QString::fromLatin1(c.source));
        EXPECT_EQ(int(m.kind), int(c.kind)) << QString::fromStdU16String(c.text).toStdString();
        EXPECT_EQ(m.name.toStdU16String(), std::u16string(c.name));
    }
}

struct PartsCase {
    const char* text;
    const char* format;
    const char* specf;
    const char* expr;
    const char* style;
    const char* colour;
};

TEST(RtfTemplate, FieldParts) {
    const std::vector<PartsCase> cases = {
        {"tnp", "", "", "tnp", "", ""},
        {"%05d:tnp", "%05d", "", "tnp", "", ""},
        {"sum:txp", "", "sum", "txp", "", ""},
        {"%15.2f:SUM:txp", "%15.2f", "sum", "txp", "", ""},
        {"cnt:x:txp", "", "cnt", "txp", "", ""},
        {"tnp|s='bi'|c=2", "", "", "tnp", "'bi'", "2"},
        {"tnp | c = 2 | s='u'", "", "", "tnp", "'u'", "2"},
        {"%S:m.padress |s='b'", "%S", "", "m.padress", "'b'", ""},
        {"%tm:datetime()", "%tm", "", "datetime()", "", ""},
        // A colon in the expression is read as the end of a format or function.
        {"a:b", "", "a", "b", "", ""},
    };
    for (const PartsCase& c : cases) {
        const rtf::FieldElement f = rtf::parseFieldElement(QString::fromLatin1(c.text));
        EXPECT_EQ(f.format, QString::fromLatin1(c.format)) << c.text;
        EXPECT_EQ(f.specf, QString::fromLatin1(c.specf)) << c.text;
        EXPECT_EQ(f.expr, QString::fromLatin1(c.expr)) << c.text;
        EXPECT_EQ(f.style, QString::fromLatin1(c.style)) << c.text;
        EXPECT_EQ(f.colour, QString::fromLatin1(c.colour)) << c.text;
    }
}

TEST(RtfTemplate, CleaningMovesFormattingOutOfTheElement) {
    // Word's formatting and line breaks inside the brackets, and a Cyrillic name in escapes.
    const rtf::CleanElement a = rtf::cleanElement("{\\b %05d:\r\n\\i0 tnp}");
    EXPECT_EQ(a.text, u"%05d:tnp");
    EXPECT_EQ(a.moved, "{\\b \\i0 }");
    const rtf::CleanElement b = rtf::cleanElement("\\'e0\\'e1 \\rquote x\\rquote ");
    EXPECT_EQ(b.text, QStringLiteral("аб 'x'"));
    EXPECT_TRUE(b.moved.isEmpty());
    const rtf::CleanElement c = rtf::cleanElement("<\\lang1058\\langfe1033 det\\cf2 al");
    EXPECT_EQ(c.text, u"<detal");
    EXPECT_EQ(c.moved, "\\lang1058\\langfe1033 \\cf2 ");
}

TEST(RtfTemplate, ValuesCannotBreakTheDocument) {
    // Braces and backslashes are escaped; letters beyond ASCII are \uN with the
    // Windows-1251 byte as the fallback, \uN? where the code page has none.
    EXPECT_EQ(rtf::rtfText(QStringLiteral("a}{\\par b"), false), "a\\}\\{\\\\par b");
    EXPECT_EQ(rtf::rtfText(QStringLiteral("Їжак"), false),
              QByteArray("{\\uc1 \\u1031\\'af\\u1078\\'e6\\u1072\\'e0\\u1082\\'ea}"));
    EXPECT_EQ(rtf::rtfText(QStringLiteral("€ ≤ 中"), false),
              QByteArray("{\\uc1 \\u8364\\'88 \\u8804? \\u20013?}"));
    EXPECT_EQ(rtf::rtfText(QString::fromUtf16(u"\U0001F600"), false),
              "{\\uc1 \\u-10179?\\u-8704?}");
    // The order table's line breaks stay; a memo's carriage returns become paragraphs.
    EXPECT_EQ(rtf::rtfText(QStringLiteral("a \\line b"), false), "a \\line b");
    EXPECT_EQ(rtf::rtfText(QStringLiteral("a \\lines"), false), "a \\\\lines");
    EXPECT_EQ(rtf::rtfText(QStringLiteral("a\r\nb"), true), "a \\par b");
}

}  // namespace
