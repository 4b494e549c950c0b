#include "ordering/orderdata.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "ordering/listdocument.h"
#include "ordering/xmlcreator.h"
#include "platform/text.h"

namespace ordering {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

QString textOf(xmlNode* n) {
    xmlChar* c = xmlNodeGetContent(n);
    const QString s = c ? QString::fromUtf8(reinterpret_cast<const char*>(c)) : QString();
    xmlFree(c);
    return s;
}

void setText(xmlNode* n, const QString& text) {
    xmlNodeSetContent(n, nullptr);
    xmlNodeAddContent(n, X(text.toUtf8().constData()));
}

QString escaped(const QString& s) { return s.toHtmlEscaped(); }

void scanxmlnodes(xmlNode* node, int level, const HeaderEntries& e, const QString& required,
                  bool& fsave) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (level == 2) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(c->name));
            if (fldAttr(c, "ControlType") == QLatin1String("Radio")) {
                // A choice whose buttons the form lacks keeps its stored value.
                if (!e.radios.contains(name)) continue;
                const int v = e.radios.value(name, 0);
                xmlSetProp(c, X("Value"), X(QByteArray::number(v > 0 ? v : 1).constData()));
            } else {
                if (xmlHasProp(c, X("Caption")) && e.texts.contains(name))
                    setText(c, e.texts.value(name));
                if (name == required && !textOf(c).isEmpty()) fsave = true;
            }
        }
        if (level < 2) scanxmlnodes(c, level + 1, e, required, fsave);
    }
}

}  // namespace

std::optional<QString> headerCode(const QByteArray& xml) {
    auto doc = parseXml(xml);
    if (!doc) return std::nullopt;
    // A header comes from outside files (orders, favourites): one with a document type
    // declaration is not ours.
    if (doc->get()->intSubset) return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(doc->get());
    if (!root || !xmlStrEqual(root->name, X("OrderData"))) return std::nullopt;
    xmlNode* a1 = childElement(childElement(root, "a"), "a1");
    if (!a1) return std::nullopt;
    return textOf(a1).trimmed();
}

bool headerMatches(const QString& a1, const QString& code, const QString& catalogueId) {
    const QString a = a1.trimmed();
    const QString want = a.startsWith(u'_') && !catalogueId.isEmpty() ? catalogueId : code;
    return a.compare(want.trimmed(), Qt::CaseInsensitive) == 0;
}

QString updatedHeaderText(QString text, const QString& code, const QString& version,
                          const QDateTime& now) {
    const std::pair<const char*, QString> values[] = {
        {"<a1", code},
        {"<a2", version},
        {"<a4", now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))},
    };
    for (const auto& [tag, raw] : values) {
        const int at = int(text.indexOf(QLatin1String(tag)));
        if (at < 0) continue;
        int end = int(text.indexOf(u'\n', at));
        if (end < 0) end = int(text.size());
        const QString line = text.mid(at, end - at).remove(u'\r').trimmed();
        const int gt = int(line.indexOf(u'>'));
        const int close = int(line.indexOf(QLatin1String("</")));
        if (gt < 0 || close < 0) continue;
        QString value = raw;
        value.remove(u'\r');
        const QString fresh = line.left(gt + 1) + value.trimmed() + line.mid(close);
        text.replace(line, fresh);
    }
    return text;
}

platform::Status updatexml(const QString& file, const QString& code, const QString& version,
                           const QDateTime& now) {
    QFile f(file);
    if (!f.exists()) return platform::Status::ok();
    if (!f.open(QIODevice::ReadOnly))
        return platform::Status::fail(QStringLiteral("Не вдалося прочитати ") + file);
    const QString text = platform::decode(f.readAll());
    f.close();
    // Code and version enter as XML text.
    return writeFileReplacing(
        file, platform::encode(updatedHeaderText(text, escaped(code), escaped(version), now)));
}

platform::Result<bool> saveHeaderEntries(const QString& file, const HeaderEntries& entries) {
    return saveFormEntries(file, entries, QStringLiteral("Name"));
}

platform::Result<bool> saveFormEntries(const QString& file, const HeaderEntries& entries,
                                       const QString& required) {
    auto doc = loadXml(file);
    if (!doc) return doc.status();
    xmlNode* root = xmlDocGetRootElement(doc->get());
    if (!root) return platform::Status::fail(QStringLiteral("Не правильний формат файлу ") + file);
    bool fsave = required.isEmpty();
    scanxmlnodes(root, 1, entries, required, fsave);
    if (!fsave) return false;
    if (platform::Status s = saveXml(doc->get(), file); !s) return s;
    return true;
}

QString formEntriesScript(const QString& scope) {
    const QString s = scope.isEmpty() ? QString() : scope + u' ';
    return QStringLiteral(
               "(function(){var t={},r={};"
               "var els=document.querySelectorAll('%1input, %1span[id]');"
               "for(var i=0;i<els.length;i++){var e=els[i];"
               "if(e.type=='radio'){if(!(e.name in r))r[e.name]=0;"
               "if(e.checked&&!r[e.name])r[e.name]=parseInt(e.value);}"
               "else if(e.tagName=='SPAN'){t[e.id]=e.textContent;}"
               "else{t[e.name]=e.value;}}"
               "return JSON.stringify({t:t,r:r});})()")
        .arg(s);
}

HeaderEntries formEntriesFromJson(const QString& json) {
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    HeaderEntries e;
    const QJsonObject t = o.value(QStringLiteral("t")).toObject();
    for (auto it = t.begin(); it != t.end(); ++it) e.texts.insert(it.key(), it.value().toString());
    const QJsonObject r = o.value(QStringLiteral("r")).toObject();
    for (auto it = r.begin(); it != r.end(); ++it) e.radios.insert(it.key(), it.value().toInt());
    return e;
}

}  // namespace ordering
