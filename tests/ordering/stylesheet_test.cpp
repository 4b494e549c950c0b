// Style sheets that come with a database: nothing outside the sheet itself is read, over the
// network or from a local file, while it is parsed or applied.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ordering/listdocument.h"
#include "watchserver.h"

using namespace ordering;

namespace {

// A short write counts as a failure, and the destructor closes the file on return, before the
// caller hands the path to a reader.
bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The three pieces go where XML and XSLT accept them: head between the XML declaration and the
// root element, the place for a document type; top as the first children of the stylesheet, since
// xsl:import must precede its other children; body inside the template for the root. With all
// three empty the sheet is a plain working one.
QByteArray sheet(const QString& head, const QString& top, const QString& body) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + head +
            QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">") +
            top +
            QStringLiteral("<xsl:output method=\"html\" encoding=\"UTF-8\"/>"
                           "<xsl:template match=\"/\"><html><body><p>список</p>") +
            body + QStringLiteral("</body></html></xsl:template></xsl:stylesheet>"))
        .toUtf8();
}

}  // namespace

TEST(DatabaseStyleSheet, ReadsNothingOutsideItself) {
    testgui::WatchServer server;
    ASSERT_TRUE(server.up());
    QTemporaryDir tmp;
    const QString secret = tmp.filePath("secret.xml");
    ASSERT_TRUE(write(secret, "<s>SECRET-LOCAL</s>"));
    const QString secretText = tmp.filePath("secret.txt");
    ASSERT_TRUE(write(secretText, "SECRET-LOCAL"));
    const QString local = tmp.filePath("local.xsl");
    // A complete sheet in its own right, so an include or import of it would have no reason to
    // fail on its content.
    ASSERT_TRUE(write(local, sheet({}, {}, "SECRET-LOCAL")));
    const QString fileUrl = QStringLiteral("file://") + secret;
    const QString web = server.base();

    struct Case {
        const char* what;
        QString head, top, body;
    };
    // A case fills the slot its construct needs and leaves the others empty. The relative name
    // secret.xml would resolve to a real file, because the sheet is written into the same folder.
    const Case cases[] = {
        {"include over http", {}, "<xsl:include href=\"" + web + "/inc.xsl\"/>", {}},
        {"import over http", {}, "<xsl:import href=\"" + web + "/imp.xsl\"/>", {}},
        {"include of a local file", {}, "<xsl:include href=\"" + local + "\"/>", {}},
        {"import of a local file", {}, "<xsl:import href=\"file://" + local + "\"/>", {}},
        {"include under another prefix",
         {},
         "<t:include xmlns:t=\"http://www.w3.org/1999/XSL/Transform\" href=\"" + web +
             "/prefixed.xsl\"/>",
         {}},
        {"document() over http",
         {},
         {},
         "<xsl:value-of select=\"document('" + web + "/doc.xml')\"/>"},
        {"document() of a local file",
         {},
         {},
         "<xsl:value-of select=\"document('" + fileUrl + "')\"/>"},
        {"document() of a relative name",
         {},
         {},
         "<xsl:copy-of select=\"document('secret.xml')\"/>"},
        {"external entity of a local file",
         "<!DOCTYPE xsl:stylesheet [<!ENTITY x SYSTEM \"file://" + secretText + "\">]>",
         {},
         "&x;"},
        {"external entity over http",
         "<!DOCTYPE xsl:stylesheet [<!ENTITY x SYSTEM \"" + web + "/entity\">]>",
         {},
         "&x;"},
        {"external document type", "<!DOCTYPE xsl:stylesheet SYSTEM \"" + web + "/dtd\">", {}, {}},
        {"parameter entity",
         "<!DOCTYPE xsl:stylesheet [<!ENTITY % p SYSTEM \"" + web + "/param\"> %p;]>",
         {},
         {}},
    };
    XmlDoc data = newListDocument(QStringLiteral("x.xsl"), true);
    ASSERT_TRUE(data);
    // Taken after the three fixture files exist and before the first sheet is written, so whatever
    // is added from here on has to be gone again at the end.
    const QStringList before = QDir(tmp.path()).entryList(QDir::Files, QDir::Name);
    for (const Case& c : cases) {
        const QString path = tmp.filePath("ShowOrders.xsl");
        ASSERT_TRUE(write(path, sheet(c.head, c.top, c.body)));
        // The message is streamed only when the assertion fails, that is when html holds a value,
        // so dereferencing it there is valid.
        auto html = renderXslt(data.get(), path);
        ASSERT_FALSE(html) << c.what << ": " << html->toStdString();
        EXPECT_TRUE(html.message().contains(path))
            << c.what << ": " << html.message().toStdString();
        QFile::remove(path);
    }
    // The same sheet without the hostile parts renders: the refusals are not of everything.
    ASSERT_TRUE(write(tmp.filePath("plain.xsl"), sheet({}, {}, "<b>все</b>")));
    auto plain = renderXslt(data.get(), tmp.filePath("plain.xsl"));
    ASSERT_TRUE(plain) << plain.message().toStdString();
    EXPECT_TRUE(plain->contains(QStringLiteral("<b>все</b>")));
    EXPECT_TRUE(plain->contains(QStringLiteral("список")));
    QFile::remove(tmp.filePath("plain.xsl"));

    // A failed render alone would not show this: a sheet could be refused after its address had
    // already been fetched.
    EXPECT_EQ(server.requests(), QStringList());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files, QDir::Name), before);
}
