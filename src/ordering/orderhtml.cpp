#include "ordering/orderhtml.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <set>
#include <string_view>

#include "ordering/listdocument.h"
#include "platform/archiver.h"

namespace ordering {

namespace {

const QString kPage = QStringLiteral("Order.htm");
const QString kHeader = QStringLiteral("OrderData.xml");

platform::Status badFormat() {
    return platform::Status::fail(QStringLiteral("Не правильний формат файлу."));
}

QString elementText(xmlNode* n) {
    xmlChar* c = xmlNodeGetContent(n);
    const QString s = c ? QString::fromUtf8(reinterpret_cast<const char*>(c)) : QString();
    xmlFree(c);
    return s;
}

// The markup of a rendered list. Other elements are left out but their text stays.
const std::set<std::string_view> kListElements{
    "table", "thead",  "tbody", "tfoot", "tr",  "td",        "th",  "caption", "colgroup",
    "col",   "div",    "span",  "p",     "br",  "hr",        "b",   "i",       "u",
    "s",     "strong", "em",    "small", "big", "sub",       "sup", "font",    "center",
    "nobr",  "h1",     "h2",    "h3",    "h4",  "h5",        "h6",  "ul",      "ol",
    "li",    "dl",     "dt",    "dd",    "pre", "blockquote"};
// Elements whose content is no text for the reader: left out whole.
const std::set<std::string_view> kDroppedWhole{
    "head",   "title",    "script",   "style",   "template", "noscript", "iframe",
    "frame",  "frameset", "object",   "embed",   "applet",   "svg",      "math",
    "select", "option",   "textarea", "noembed", "noframes", "xmp",      "plaintext"};
const std::set<std::string_view> kListAttributes{
    "class",   "id",     "colspan", "rowspan",     "align",       "valign",
    "width",   "height", "nowrap",  "cellspacing", "cellpadding", "border",
    "bgcolor", "color",  "face",    "size",        "title",       "style"};
const std::set<std::string_view> kVoidElements{"br", "hr", "col"};

std::string_view nameOf(const xmlChar* name) {
    return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

QString utf8(const xmlChar* text) {
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Writes the kept markup anew, every text and attribute value escaped.
void writeListMarkup(xmlNode* first, QString& out) {
    for (xmlNode* n = first; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            out += utf8(n->content).toHtmlEscaped();
            continue;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        const std::string_view name = nameOf(n->name);
        if (kDroppedWhole.count(name)) continue;
        if (!kListElements.count(name)) {
            writeListMarkup(n->children, out);
            continue;
        }
        out += u'<' + QString::fromLatin1(name.data(), qsizetype(name.size()));
        for (xmlAttr* a = n->properties; a; a = a->next) {
            if (!kListAttributes.count(nameOf(a->name))) continue;
            xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
            out += u' ' + utf8(a->name) + QStringLiteral("=\"") + utf8(v).toHtmlEscaped() + u'"';
            xmlFree(v);
        }
        out += u'>';
        if (kVoidElements.count(name)) continue;
        writeListMarkup(n->children, out);
        out +=
            QStringLiteral("</") + QString::fromLatin1(name.data(), qsizetype(name.size())) + u'>';
    }
}

xmlNode* findBody(xmlNode* n) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (nameOf(n->name) == "body") return n;
        if (xmlNode* b = findBody(n->children)) return b;
    }
    return nullptr;
}

}  // namespace

QString listBodyOfFile(const QString& page) {
    const QByteArray bytes = page.toUtf8();
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                        HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC);
    if (!doc) return QString();
    QString out;
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* body = findBody(root);
    writeListMarkup(body ? body->children : root, out);
    xmlFreeDoc(doc);
    return out;
}

QString zamName(const QString& chosen) {
    const QFileInfo fi(chosen);
    if (fi.suffix().compare(QLatin1String("zam"), Qt::CaseInsensitive) == 0) return chosen;
    const QString base =
        fi.suffix().isEmpty() ? chosen : chosen.left(chosen.size() - fi.suffix().size() - 1);
    return base + QStringLiteral(".zam");
}

platform::Status writeOrderFile(const QString& zamPath, const QString& body,
                                const QString& headerFile) {
    const QFileInfo target(zamPath);
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.order-XXXXXX"));
    if (!work.isValid())
        return platform::Status::fail(QStringLiteral("Не вдається зформувати файл замовлення"));
    const QString page = work.filePath(kPage);
    if (platform::Status s = writeFileReplacing(page, htmlBytes(orderPage(body))); !s) return s;
    QStringList files{page};
    if (QFileInfo::exists(headerFile)) {
        if (!QFile::copy(headerFile, work.filePath(kHeader)))
            return platform::Status::fail(QStringLiteral("Не вдалося скопіювати ") + headerFile);
        files << work.filePath(kHeader);
    }
    // The archive is made complete beside the target, then put in its place.
    const QString packed = work.filePath(QStringLiteral("order.zip"));
    if (platform::Status s = platform::Archiver::add(packed, files); !s) return s;
    if (std::rename(QFile::encodeName(packed).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return platform::Status::fail(QStringLiteral("Не вдалося записати ") + zamPath);
    return platform::Status::ok();
}

platform::Result<OpenedOrder> readOrderFile(const QString& zamPath, const QString& workFolder) {
    using R = platform::Result<OpenedOrder>;
    auto members = platform::Archiver::members(zamPath);
    if (!members || members->size() != 2) return R(badFormat());
    bool page = false, header = false;
    for (const platform::ArchiveMember& m : *members) {
        if (m.name.compare(kPage, Qt::CaseInsensitive) == 0 && !page && m.size <= kOrderPageLimit)
            page = true;
        else if (m.name.compare(kHeader, Qt::CaseInsensitive) == 0 && !header &&
                 m.size <= kOrderHeaderLimit)
            header = true;
        else
            return R(badFormat());
    }
    if (!page || !header) return R(badFormat());
    if (!platform::Archiver::extract(zamPath, {kPage, kHeader}, workFolder,
                                     {kOrderPageLimit + kOrderHeaderLimit, 0, 0}))
        return R(badFormat());
    OpenedOrder out;
    const QDir dir(workFolder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        const bool isPage = name.compare(kPage, Qt::CaseInsensitive) == 0;
        const qint64 limit = isPage ? kOrderPageLimit : kOrderHeaderLimit;
        // Sizes are checked again on what was written: a member may unpack to more than its
        // entry says.
        if (f.size() > limit || !f.open(QIODevice::ReadOnly)) return R(badFormat());
        (isPage ? out.page : out.header) = f.read(limit + 1);
    }
    if (out.page.isEmpty() || out.header.isEmpty()) return R(badFormat());
    return out;
}

QString supplierMailbox(const QString& htmFolder) {
    auto doc = loadXml(QDir(htmFolder).filePath(QStringLiteral("TarveskData.xml")));
    if (!doc) return kDefaultOrderMailbox;
    int group = 0;
    for (xmlNode* g = xmlDocGetRootElement(doc->get())->children; g; g = g->next) {
        if (g->type != XML_ELEMENT_NODE || ++group != 3) continue;
        const QString mail = elementText(childElement(g, "c4")).trimmed();
        if (!mail.isEmpty()) return mail;
    }
    return kDefaultOrderMailbox;
}

QString sentFileName(const QString& sentFolder) {
    static qint64 last = 0;
    qint64 n = QDateTime::currentMSecsSinceEpoch() % 100000000;
    if (n <= last) n = last + 1;
    for (;; ++n) {
        const QString name =
            QDir(sentFolder)
                .filePath(
                    QStringLiteral("UserName%1.zam").arg(n % 100000000, 8, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(name)) {
            last = n;
            return name;
        }
    }
}

}  // namespace ordering
