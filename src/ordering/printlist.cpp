#include "ordering/printlist.h"

#include <libxml/tree.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ordering/listdocument.h"
#include "platform/text.h"

namespace ordering {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

platform::Status fillData(const ListContext& c, _xmlDoc* doc, int limit) {
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* structure = childElement(root, "structure");
    xmlNode* data = childElement(root, "data");
    xmlNode* top = childElement(structure, "fld");
    if (!top || !data) return platform::Status::fail(QStringLiteral("no structure"));
    XMLCreator creator(c.source);
    creator.xmldoc = doc;
    int n = 0;
    for (const QString& id : c.ids) {
        if (n++ >= limit) break;
        creator.CreateLevel(QStringLiteral("docs"), QStringLiteral("iff"), id.trimmed(), top, data);
    }
    return platform::Status::ok();
}

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return platform::decode(f.readAll());
}

void scanxmlnodes(xmlNode* node, const QHash<QString, OptionControl>& controls) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        auto it = controls.constFind(fldAttr(c, "id"));
        if (it != controls.constEnd()) {
            xmlSetProp(c, X("visible"), X(it->shown ? "true" : "false"));
            if (childElement(c, "fld") && it->showType)
                xmlSetProp(c, X("ShowType"), X(it->showType->toUtf8().constData()));
        }
        scanxmlnodes(c, controls);
    }
}

}  // namespace

QString overLimitQuestion(int limit) {
    return QStringLiteral(
               "Кількість елементів списку перевищує дозволену кількість в %1 "
               "записів.\nПродовжити роботу для перших %1 записів?")
        .arg(limit);
}

QString PrintListFiles::path(const QString& name) const {
    return QDir(c_.htmFolder).filePath(name);
}

platform::Status buildListXml(const ListContext& c, const QString& listTag, const QString& xsl,
                              int limit, const QString& target) {
    if (!c.schemaXml) return platform::Status::fail(missingListPath(listTag));
    XmlDoc doc = newListDocument(xsl, true);
    xmlNode* structure = childElement(xmlDocGetRootElement(doc.get()), "structure");
    if (platform::Status s = copySchemaList(*c.schemaXml, listTag, structure); !s) return s;
    if (platform::Status s = fillData(c, doc.get(), limit); !s) return s;
    return saveXml(doc.get(), target);
}

platform::Status buildListXmlFrom(const ListContext& c, const QString& structureFile,
                                  const QString& xsl, int limit, const QString& target) {
    auto options = loadXml(structureFile);
    xmlNode* fld = nullptr;
    if (options)
        fld = childElement(childElement(xmlDocGetRootElement(options->get()), "structure"), "fld");
    if (!fld) return platform::Status::fail(missingListPath(QStringLiteral("PrintList")));
    XmlDoc doc = newListDocument(xsl, true);
    xmlNode* structure = childElement(xmlDocGetRootElement(doc.get()), "structure");
    xmlAddChild(structure, xmlDocCopyNode(fld, doc.get(), 1));
    if (platform::Status s = fillData(c, doc.get(), limit); !s) return s;
    return saveXml(doc.get(), target);
}

platform::Status PrintListFiles::readsettings() {
    if (!c_.schemaXml)
        return platform::Status::fail(QStringLiteral("Невдається завантажити налаштування друку."));
    XmlDoc doc = newListDocument(QStringLiteral("PrintOptions.xsl"), false);
    xmlNode* structure = childElement(xmlDocGetRootElement(doc.get()), "structure");
    if (platform::Status s = copySchemaList(*c_.schemaXml, QStringLiteral("PrintList"), structure);
        !s)
        return s;
    return saveXml(doc.get(), path(QStringLiteral("PrintOptions.xml")));
}

platform::Status PrintListFiles::createxml() {
    return buildListXmlFrom(c_, path(QStringLiteral("PrintOptions.xml")),
                            QStringLiteral("ShowList.xsl"), kPrintListLimit,
                            path(QStringLiteral("Print.xml")));
}

platform::Result<QString> PrintListFiles::renderList() const {
    auto doc = loadXml(path(QStringLiteral("Print.xml")));
    if (!doc) return doc.status();
    auto html = renderXslt(doc->get(), path(QStringLiteral("ShowList.xsl")));
    if (!html) return html.status();
    return bodyOf(*html);
}

platform::Result<QString> PrintListFiles::renderOptions() const {
    auto doc = loadXml(path(QStringLiteral("PrintOptions.xml")));
    if (!doc) return doc.status();
    auto html = renderXslt(doc->get(), path(QStringLiteral("PrintOptions.xsl")));
    if (!html) return html.status();
    return bodyOf(*html);
}

platform::Status PrintListFiles::savehtml(const QString& fileName, const QString& body,
                                          const QString& htmFolder) {
    if (QFileInfo::exists(fileName))
        return platform::Status::fail(QStringLiteral("Файл уже існує: ") + fileName);
    const QByteArray page =
        selfContainedPage(body, readText(QDir(htmFolder).filePath("default.css")),
                          readText(QDir(htmFolder).filePath("print.css")));
    return writeFileReplacing(fileName, page);
}

platform::Status applyPrintOptions(const QString& optionsFile,
                                   const QHash<QString, OptionControl>& controls) {
    auto doc = loadXml(optionsFile);
    if (!doc) return doc.status();
    xmlNode* structure = childElement(xmlDocGetRootElement(doc->get()), "structure");
    if (!structure) return platform::Status::fail(missingListPath(QStringLiteral("PrintList")));
    scanxmlnodes(structure, controls);
    return saveXml(doc->get(), optionsFile);
}

}  // namespace ordering
