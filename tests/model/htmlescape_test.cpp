#include "model/htmlescape.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace model;

namespace {

TEST(HtmlEscape, TextAndAttributes) {
    EXPECT_EQ(htmlText(QString::fromUtf8("a<b> & \"c\" 'd' Ї")),
              QString::fromUtf8("a&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39; Ї"));
    EXPECT_EQ(htmlAttribute("\" onmouseover=\"x"), "&quot; onmouseover=&quot;x");
    EXPECT_EQ(htmlText(""), "");
}

// What the sanitiser lets through: the formatting of the record editor's comments.
TEST(Sanitizer, KeepsFormatting) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"<B>bold</B> <i>it</i> <U>u</U>", "<b>bold</b> <i>it</i> <u>u</u>"},
        {"<FONT color=#ff0000 face=\"Arial\">x</FONT>",
         "<font color=\"#ff0000\" face=\"Arial\">x</font>"},
        {"<font style=\"BACKGROUND-COLOR: #ffff00\">x</font>",
         "<font style=\"BACKGROUND-COLOR: #ffff00\">x</font>"},
        {"H<SUP>2</SUP>O<SUB>x</SUB><br>next", "H<sup>2</sup>O<sub>x</sub><br>next"},
        {"<table border=1><tr><td colspan=2>c</td></tr></table>",
         "<table border=\"1\"><tr><td colspan=\"2\">c</td></tr></table>"},
        {"<a href=\"http://example.org/?a=1&amp;b=2\">l</a>",
         "<a href=\"http://example.org/?a=1&amp;b=2\">l</a>"},
        {"<a href='vessar://value{docs_rx}|{12}'>d</a>",
         "<a href=\"vessar://value{docs_rx}|{12}\">d</a>"},
        {"<a href=\"docs/a.pdf\">r</a>", "<a href=\"docs/a.pdf\">r</a>"},
        {"<img src=\"picts/a.png\" width=16>", "<img src=\"picts/a.png\" width=\"16\">"},
        {"&laquo;ДСТУ&raquo; &amp; &#1028; &#x404;", "&laquo;ДСТУ&raquo; &amp; &#1028; &#x404;"},
        {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
        {"<p>one<p>two</p>", "<p>one<p>two</p></p>"},
        {"<o:p>Word</o:p> <span class=x>s</span>", "Word <span class=\"x\">s</span>"},
        {"unclosed <b>bold", "unclosed <b>bold</b>"},
        {"stray </td></table> end", "stray  end"},
        {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeHtml(QString::fromUtf8(c.in.toUtf8())), c.out) << c.in.toStdString();
}

// Input written to get script into the page: whatever survives must hold no element,
// attribute or address that runs script.
TEST(Sanitizer, AdversarialInput) {
    const char* attacks[] = {
        "<script>alert(1)</script>",
        "<SCRIPT SRC=http://x/x.js></SCRIPT>",
        "<scr<script>ipt>alert(1)</script>",
        "<<script>alert(1)//<</script>",
        "<script>alert(1)",
        "<script >alert(1)</script >x",
        "<img src=x onerror=alert(1)>",
        "<img src=x OnError = \"alert(1)\">",
        "<img/src=x/onerror=alert(1)>",
        "<img src=\"x\"onerror=\"alert(1)\">",
        "<body onload=alert(1)>",
        "<svg onload=alert(1)><script>alert(1)</script></svg>",
        "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
        "<math><mtext><a href=javascript:alert(1)>x</a></mtext></math>",
        "<a href=\"javascript:alert(1)\">x</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
        "<a href=\" javascript:alert(1)\">x</a>",
        "<a href=\"java\tscript:alert(1)\">x</a>",
        "<a href=\"java&#x09;script:alert(1)\">x</a>",
        "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
        "<a href=\"&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)\">x</a>",
        "<a href=\"javascript&colon;alert(1)\">x</a>",
        "<a href=\"vbscript:msgbox(1)\">x</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
        "<img src=\"data:image/svg+xml,<svg onload=alert(1)>\">",
        "<iframe src=\"javascript:alert(1)\"></iframe>",
        "<object data=\"javascript:alert(1)\"></object>",
        "<embed src=javascript:alert(1)>",
        "<div style=\"background:url(javascript:alert(1))\">x</div>",
        "<div style=\"width: expression(alert(1))\">x</div>",
        "<div style=\"x:\\65xpression(alert(1))\">x</div>",
        "<style>body{background:url(javascript:alert(1))}</style>",
        "<a title='\" onmouseover=alert(1) x=\"'>x</a>",
        "<a href=\"x\" title=\"a\" title=\"b\" onclick=\"alert(1)\">x</a>",
        "<!--<script>alert(1)</script>-->",
        "<!--><script>alert(1)</script>-->",
        "<![CDATA[<script>alert(1)</script>]]>",
        "<?xml version=\"1.0\"?><script>alert(1)</script>",
        "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
        "<base href=\"javascript:alert(1)//\">",
        "<form action=\"javascript:alert(1)\"><button>x</button></form>",
        "<textarea><script>alert(1)</script></textarea>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<a href=\"x\" onclick=alert(1)//",
        "<img src=\"x\" onerror=\"alert(1)",
        "<table background=\"javascript:alert(1)\"><td onmouseover=alert(1)>x</td></table>",
        "<a href=\"vessar://close/\" onclick=\"alert(1)\">x</a>",
        "<xmp><script>alert(1)</script></xmp>",
        "<plaintext><script>alert(1)</script>",
        "<a\thref=\"javascript:alert(1)\">x</a>",
        "<a href=\"&#0000000000106avascript:alert(1)\">x</a>",
        "<a href=\"&#xFFFFFFFFFF;javascript:alert(1)\">x</a>",
    };
    // Any element's start that is not one of ours, any on... attribute, any script address.
    const QRegularExpression tagName("<\\s*/?\\s*([^\\s/>]+)");
    const QStringList ours = {"a",  "b",  "i",  "u",   "p",     "br",   "img",
                              "td", "tr", "th", "div", "table", "span", "font"};
    for (const char* attack : attacks) {
        const QString in = QString::fromUtf8(attack);
        const QString out = sanitizeHtml(in);
        const QString lower = out.toLower();
        EXPECT_FALSE(lower.contains("<script")) << attack << " -> " << out.toStdString();
        EXPECT_FALSE(lower.contains("javascript:")) << attack << " -> " << out.toStdString();
        EXPECT_FALSE(lower.contains("vbscript:")) << attack << " -> " << out.toStdString();
        EXPECT_FALSE(lower.contains("data:text")) << attack << " -> " << out.toStdString();
        EXPECT_FALSE(lower.contains("expression(")) << attack << " -> " << out.toStdString();
        EXPECT_FALSE(lower.contains("url(")) << attack << " -> " << out.toStdString();
        // Attributes only ever appear in our own quoted form, and none is an event.
        static const QRegularExpression tag("<[a-z0-9]+((?:\\s+[a-z]+=\"[^\"<>]*\")*)>");
        static const QRegularExpression attribute("\\s+([a-z]+)=\"[^\"<>]*\"");
        for (auto it = tag.globalMatch(lower); it.hasNext();) {
            const QString attrs = it.next().captured(1);
            for (auto a = attribute.globalMatch(attrs); a.hasNext();)
                EXPECT_FALSE(a.next().captured(1).startsWith("on"))
                    << attack << " -> " << out.toStdString();
        }
        for (auto it = tagName.globalMatch(lower); it.hasNext();) {
            const QString name = it.next().captured(1);
            EXPECT_TRUE(ours.contains(name)) << attack << " -> " << out.toStdString();
        }
        // Every "<" left is the start of one of our well-formed tags.
        QString rest = lower;
        rest.remove(QRegularExpression("</?[a-z0-9]+(?:\\s+[a-z]+=\"[^\"<>]*\")*>"));
        EXPECT_FALSE(rest.contains('<')) << attack << " -> " << out.toStdString();
    }
}

TEST(Sanitizer, WhatIsLeftOfAttacks) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<script>alert(1)</script>after", "after"},
        {"<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
        {"<a title='\" onmouseover=alert(1) x=\"'>x</a>",
         "<a title=\"&quot; onmouseover=alert(1) x=&quot;\">x</a>"},
        {"<a href=\"javascript&colon;alert(1)\">x</a>", "<a>x</a>"},
        // An unknown reference is not decoded here, so the page must not decode it either.
        {"<a href=\"javascript&unknown;alert(1)\">x</a>",
         "<a href=\"javascript&amp;unknown;alert(1)\">x</a>"},
        {"<b onclick=\"x\">kept</b>", "<b>kept</b>"},
        {"before<!-- note -->after", "beforeafter"},
        {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitizeHtml(c.in), c.out) << c.in.toStdString();
}

}  // namespace
