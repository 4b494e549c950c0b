#include "model/links.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace model;

namespace {

TEST(Links, ValueLinkForm) {
    EXPECT_EQ(valueLink("DOCS_RX_RXID", "  123 "), "vessar://value{DOCS_RX_RXID}|{123}");
    EXPECT_EQ(valueLink("docs_az", ""), "vessar://value{docs_az}|{}");
    EXPECT_EQ(valueLink("docs_fpdf", fileLinkValue("XX", "a b.pdf")),
              "vessar://value{docs_fpdf}|{XX@a%20b.pdf}");
    EXPECT_EQ(commandLink("close"), "vessar://close/");
    EXPECT_EQ(commandLink("print", "all marked"), "vessar://print/all%20marked");
}

// What a view does to a path: braces, quotation marks and letters beyond ASCII (as UTF-8)
// percent-encoded, escapes already there left alone.
QString viewEncoded(const QString& path, bool bar) {
    QString out;
    for (const char ch : path.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 || ch == '{' || ch == '}' || ch == '"' || (bar && ch == '|'))
            out += QString("%%1").arg(int(b), 2, 16, QChar('0')).toUpper();
        else
            out += QChar(ch);
    }
    return out;
}

// What a builder wrote comes back, also in the forms a view may hand it over in.
TEST(Links, RoundTrip) {
    struct Case {
        const char* name;
        QString key;
        QString value;
    };
    const Case cases[] = {
        {"plain", "docs_rx_rxid", "4711"},
        {"Cyrillic", QString::fromUtf8("docs_ключ"), QString::fromUtf8("ДСТУ Б В.2.7-1:2015")},
        {"braces", "docs_x", "{a}|{b}"},
        {"bar", "docs|x", "a|b"},
        {"literal %20", "docs_x", "100%20 and %"},
        {"quotation marks", "docs_x", "\"quoted\" <b>&amp;"},
        {"empty value", "docs_az", ""},
        {"file", "docs_fpdf", fileLinkValue("XX", QString::fromUtf8("Наказ №5.pdf"))},
        {"line break", "docs_x", "a\r\nb"},
        {"fragment and query signs", "docs_x", "a#b?c=d&e"},
    };
    for (const Case& c : cases) {
        const QString link = valueLink(c.key, c.value);
        const QString body = link.mid(int(QString("vessar://").size()));
        const QStringList forms = {
            link,
            // A view that percent-encodes the path (braces, letters beyond ASCII as UTF-8)
            // and leaves escapes that are there alone; one that also encodes the bar.
            "vessar://" + viewEncoded(body, false),
            "vessar://" + viewEncoded(body, true),
        };
        for (const QString& form : forms) {
            const auto parsed = parseLink(form);
            ASSERT_TRUE(parsed) << c.name << " " << form.toStdString();
            EXPECT_EQ(parsed->kind, ParsedLink::Kind::Value) << c.name;
            EXPECT_EQ(parsed->key, c.key) << c.name << " " << form.toStdString();
            EXPECT_EQ(parsed->value, c.value.trimmed()) << c.name << " " << form.toStdString();
        }
    }
}

TEST(Links, ParsingWhatTheViewHandsOver) {
    // The scheme and the command word in any case; the handler compares in capitals.
    auto v = parseLink("VESSAR://Value{docs_rx_rx}|{ab%20c}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->key, "docs_rx_rx");
    EXPECT_EQ(v->value, "ab c");
    EXPECT_EQ(v->upperKey(), "DOCS_RX_RX");
    EXPECT_EQ(v->upperValue(), "AB C");
    const auto cyr = parseLink(QString::fromUtf8("vessar://value{k}|{ґрунт}"));
    ASSERT_TRUE(cyr);
    EXPECT_EQ(cyr->upperValue(), QString::fromUtf8("ҐРУНТ"));

    auto close = parseLink("vessar://Close/");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, ParsedLink::Kind::Command);
    EXPECT_EQ(close->command, "close");
    EXPECT_EQ(close->parameter, "");
    auto param = parseLink("vessar://context/x%20y");
    ASSERT_TRUE(param);
    EXPECT_EQ(param->command, "context");
    EXPECT_EQ(param->parameter, "x y");

    // A page that wrote its link text as it is leaves a raw "%": only "%" with two hex
    // digits is an escape.
    struct Raw {
        const char* link;
        const char* value;
    };
    const Raw raws[] = {
        {"vessar://value{k}|{100%}", "100%"},
        {"vessar://value{k}|{10%з}", "10%з"},
        {"vessar://value{k}|{%%D0%B7}", "%з"},
        {"vessar://value{k}|{a%ZZb}", "a%ZZb"},
        {"vessar://value{k}|{5%2}", "5%2"},
        {"vessar://value%7Bk%7D%7C%7B50%%20%D0%94%7D", "50% Д"},
        {"vessar://value{k}|{a%25b%7c}", "a%b|"},
    };
    for (const Raw& r : raws) {
        const auto p = parseLink(QString::fromUtf8(r.link));
        ASSERT_TRUE(p) << r.link;
        EXPECT_EQ(p->value, QString::fromUtf8(r.value)) << r.link;
    }

    for (const char* bad : {"http://value{a}|{b}", "vessar://value{a}", "vessar://value{a}|{b",
                            "vessar://nocommand", "vessar:///x", "vessar:"})
        EXPECT_FALSE(parseLink(bad)) << bad;
}

TEST(Links, FileReferences) {
    struct Case {
        QString value;
        bool isFile;
        QString flag;
        QString name;
    };
    const Case cases[] = {
        {"XX@a.pdf", true, "XX", "a.pdf"},
        {QString::fromUtf8("Д1@ДСТУ 3008.DOC"), true, QString::fromUtf8("Д1"), "ДСТУ 3008.DOC"},
        {"XX@noext", false, {}, {}},
        {"XX@name.", false, {}, {}},
        {"3008.2015", false, {}, {}},  // a document code, not a file
        {"X@a.pdf", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto ref = fileReference(c.value);
        ASSERT_EQ(ref.has_value(), c.isFile) << c.value.toStdString();
        if (!ref) continue;
        EXPECT_EQ(ref->flag, c.flag);
        EXPECT_EQ(ref->fileName, QString::fromUtf8(c.name.toUtf8()));
    }
    // The file name reaches the handler with its blank restored.
    const auto link = parseLink(valueLink("docs_fpdf", fileLinkValue("XX", "my file.pdf")));
    ASSERT_TRUE(link);
    const auto ref = fileReference(link->upperValue());
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->fileName, "MY FILE.PDF");
}

TEST(Links, AnchorsKeepValuesInsideTheAttribute) {
    const QString a = anchor(valueLink("docs_x", "\" onclick=\"alert(1)\" x=\"<script>"), "shown");
    EXPECT_EQ(a,
              "<A href=\"vessar://value{docs_x}|{&quot;%20onclick=&quot;alert(1)&quot;%20x=&quot;"
              "&lt;script&gt;}\">shown</A>");
    EXPECT_FALSE(a.contains("<script"));
    // The attribute's value, as the page reads it, is the link itself.
    const auto back = parseLink(
        QString("vessar://value{docs_x}|{&quot;%20onclick=&quot;}").replace("&quot;", "\""));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value, "\" onclick=\"");
}

}  // namespace
