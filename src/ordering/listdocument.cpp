#include "ordering/listdocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/text.h"

namespace ordering {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

struct XsltFree {
    void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};

}  // namespace

QByteArray htmlBytes(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 0x80 || platform::encode(QString(c)) != "?")
            safe += c;
        else
            safe += QStringLiteral("&#%1;").arg(c.unicode());
    }
    return platform::encode(safe);
}

void XmlDocFree::operator()(_xmlDoc* d) const { xmlFreeDoc(d); }

XmlDoc newListDocument(const QString& xslHref, bool withData) {
    XmlDoc doc(xmlNewDoc(X("1.0")));
    const QByteArray data = "type=\"text/xsl\" href=\"" + xslHref.toUtf8() + "\"";
    xmlAddChild(reinterpret_cast<xmlNode*>(doc.get()),
                xmlNewDocPI(doc.get(), X("xml-stylesheet"), X(data.constData())));
    xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("LIST"), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    xmlNewChild(root, nullptr, X("structure"), nullptr);
    if (withData) xmlNewChild(root, nullptr, X("data"), nullptr);
    return doc;
}

xmlNode* childElement(xmlNode* node, const char* name) {
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(name))) return c;
    return nullptr;
}

QString missingListPath(const QString& listTag) {
    return QStringLiteral(
               "//users/User[@Id = \"DefaultUser\"]/schema[@name = \"DefaultSchema\"]/"
               "VisualSettings/%1/fld")
        .arg(listTag);
}

platform::Status copySchemaList(const QString& schemaXml, const QString& listTag,
                                xmlNode* structure) {
    const QByteArray bytes = schemaXml.toUtf8();
    XmlDoc schema(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = schema ? xmlDocGetRootElement(schema.get()) : nullptr;
    xmlNode* list =
        childElement(childElement(root, "VisualSettings"), listTag.toUtf8().constData());
    xmlNode* fld = childElement(list, "fld");
    if (!fld || !structure) return platform::Status::fail(missingListPath(listTag));
    xmlAddChild(structure, xmlDocCopyNode(fld, structure->doc, 1));
    return platform::Status::ok();
}

QByteArray serializeXml(_xmlDoc* doc) {
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &out, &size, "windows-1251", 1);
    QByteArray bytes(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return bytes;
}

platform::Result<XmlDoc> parseXml(const QByteArray& bytes) {
    XmlDoc doc(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc || !xmlDocGetRootElement(doc.get()))
        return platform::Result<XmlDoc>::fail(QStringLiteral("Не правильний формат файлу."));
    return doc;
}

platform::Result<XmlDoc> loadXml(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return platform::Result<XmlDoc>::fail(QStringLiteral("Не вдалося прочитати ") + path);
    return parseXml(f.readAll());
}

platform::Status writeFileReplacing(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return platform::Status::fail(QStringLiteral("Не вдалося записати ") + path);
    return platform::Status::ok();
}

platform::Status saveXml(_xmlDoc* doc, const QString& path) {
    return writeFileReplacing(path, serializeXml(doc));
}

namespace {

// No style sheet or document of ours loads another one: xsl:include, xsl:import and
// document() all come here, and nothing is given.
xmlDocPtr refuseToLoad(const xmlChar*, xmlDictPtr, int, void*, xsltLoadType) { return nullptr; }

// Elements of the XSLT namespace that would read another file.
bool namesAnotherFile(xmlNode* n) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns && xmlStrEqual(n->ns->href, X("http://www.w3.org/1999/XSL/Transform")) &&
            (xmlStrEqual(n->name, X("include")) || xmlStrEqual(n->name, X("import"))))
            return true;
        if (namesAnotherFile(n->children)) return true;
    }
    return false;
}

void countError(void* count, const char*, ...) { ++*static_cast<int*>(count); }

}  // namespace

platform::Result<QString> renderXslt(_xmlDoc* doc, const QString& xslPath) {
    using R = platform::Result<QString>;
    static const bool loaderSet = [] {
        xsltSetLoaderFunc(refuseToLoad);
        return true;
    }();
    (void)loaderSet;
    QFile f(xslPath);
    if (!f.open(QIODevice::ReadOnly)) return R::fail(QStringLiteral("Не знайдено ") + xslPath);
    const QByteArray xsl = f.readAll();
    // Entities are not substituted and no DTD is loaded; a style sheet with a document type
    // (the only place entities can be declared) is refused as a whole.
    xmlDoc* xslDoc = xmlReadMemory(xsl.constData(), int(xsl.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!xslDoc) return R::fail(QStringLiteral("Не правильний формат файлу ") + xslPath);
    if (xslDoc->intSubset || xslDoc->extSubset || namesAnotherFile(xmlDocGetRootElement(xslDoc))) {
        xmlFreeDoc(xslDoc);
        return R::fail(QStringLiteral("Файл %1 посилається на інші файли").arg(xslPath));
    }
    std::unique_ptr<xsltStylesheet, XsltFree> sheet(xsltParseStylesheetDoc(xslDoc));
    if (!sheet) {
        xmlFreeDoc(xslDoc);
        return R::fail(QStringLiteral("Не правильний формат файлу ") + xslPath);
    }
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    for (xsltSecurityOption o : std::initializer_list<xsltSecurityOption>{
             XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
             XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, o, xsltSecurityForbid);
    xsltTransformContextPtr ctxt = xsltNewTransformContext(sheet.get(), doc);
    xsltSetCtxtSecurityPrefs(prefs, ctxt);
    // A refused document() is only an error of the transform: any error refuses the result.
    int errors = 0;
    xsltSetTransformErrorFunc(ctxt, &errors, countError);
    XmlDoc result(xsltApplyStylesheetUser(sheet.get(), doc, nullptr, nullptr, nullptr, ctxt));
    xsltFreeTransformContext(ctxt);
    xsltFreeSecurityPrefs(prefs);
    if (!result || errors > 0) return R::fail(QStringLiteral("Помилка перетворення ") + xslPath);
    // The stylesheets of the program write UTF-8.
    xmlChar* out = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&out, &size, result.get(), sheet.get()) != 0 || !out)
        return R::fail(QStringLiteral("Помилка перетворення ") + xslPath);
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return text;
}

QString bodyOf(const QString& html) {
    static const QRegularExpression open(QStringLiteral("<body[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression close(QStringLiteral("</body\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = open.match(html);
    if (!m.hasMatch()) return html;
    const int from = int(m.capturedEnd());
    const int to = int(html.lastIndexOf(close));
    return html.mid(from, to >= from ? to - from : -1);
}

QString pageHead() {
    return QStringLiteral(
        "<HTML><HEAD>\r\n"
        "<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
        "<LINK rel=\"stylesheet\" type=\"text/css\" href=\"default.css\" media=\"screen\">\r\n"
        "<LINK rel=\"stylesheet\" type=\"text/css\" href=\"print.css\" media=\"print\">\r\n"
        "<SCRIPT src=\"order.js\"></SCRIPT>\r\n"
        "<SCRIPT src=\"collection.js\"></SCRIPT>\r\n"
        "<SCRIPT src=\"tools.js\"></SCRIPT>\r\n"
        "<SCRIPT>\r\n"
        "document.oncontextmenu = function () { window.location.href = 'vessar://context/'; "
        "return false; };\r\n"
        // Esc taken here is not handed back to the window as a key the page left alone.
        "document.onkeydown = function (e) { if ((e || window.event).keyCode == 27) "
        "{ window.location.href = 'vessar://close/'; return false; } };\r\n"
        "</SCRIPT>\r\n"
        "</HEAD>\r\n");
}

QString orderPage(const QString& body) {
    return pageHead() +
           QStringLiteral(
               "<BODY SCROLL=\"auto\" background=\"bg.bmp\" style=\"width:100%; "
               "height:100%; background-attachment:fixed;\">\r\n") +
           body + QStringLiteral("\r\n</BODY></HTML>\r\n");
}

QByteArray selfContainedPage(const QString& body, const QString& screenCss,
                             const QString& printCss) {
    const QString page = QStringLiteral(
                             "<HTML><HEAD>\r\n"
                             "<META http-equiv=\"Content-Type\" content=\"text/html; "
                             "charset=windows-1251\">\r\n<STYLE MEDIA=\"screen\">\r\n") +
                         screenCss + QStringLiteral("\r\n</STYLE>\r\n<STYLE MEDIA=\"print\">\r\n") +
                         printCss + QStringLiteral("\r\n</STYLE>\r\n</HEAD><body>\r\n") + body +
                         QStringLiteral("\r\n</body></HTML>\r\n");
    return htmlBytes(page);
}

}  // namespace ordering
