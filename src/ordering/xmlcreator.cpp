#include "ordering/xmlcreator.h"

#include <libxml/tree.h>

#include "xbase/cursor.h"
#include "xbase/datacontext.h"
#include "xbase/query.h"
#include "xbase/recordset.h"

namespace ordering {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool isLevelType(const QString& type) {
    return type == QLatin1String("-1") || type == QLatin1String("-2") || type == QLatin1String("5");
}

// The text form of a stored value: text as stored, numbers with the column's decimals,
// dates as day.month.year, logical values as .T./.F., NULL as nothing.
QString textOf(const xbase::Value& v, int decimals) {
    using K = xbase::Value::Kind;
    switch (v.kind()) {
        case K::Null:
            return QString();
        case K::Text:
            return v.asText();
        case K::Number:
            return v.isBlank() ? QString() : QString::number(v.asNumber(), 'f', decimals);
        case K::Date:
            return v.asDate().isValid() ? v.asDate().toString(QStringLiteral("dd.MM.yyyy"))
                                        : QString();
        case K::DateTime:
            return v.asDateTime().isValid()
                       ? v.asDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                       : QString();
        case K::Logical:
            return v.isBlank() ? QString()
                               : (v.asLogical() ? QStringLiteral(".T.") : QStringLiteral(".F."));
        case K::Binary:
            return QString();
    }
    return QString();
}

QByteArray utf8(const QString& s) { return s.toUtf8(); }

}  // namespace

QString fldAttr(xmlNode* node, const char* name) {
    xmlChar* v = xmlGetProp(node, X(name));
    if (!v) return QString();
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

void XMLCreator::ClearHeader() {
    if (!xmldoc) return;
    for (xmlNode* n = xmldoc->last; n;) {
        xmlNode* prev = n->prev;
        if (n->type == XML_PI_NODE) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = prev;
    }
}

void XMLCreator::CreateXMLHeader() {
    if (!xmldoc) return;
    ClearHeader();
    // The declaration (version 1.0, windows-1251) is written by the serializer.
    const QByteArray data = "type=\"text/xsl\" href=\"" + utf8(xslfile.trimmed()) + "\"";
    xmlNode* pi = xmlNewDocPI(xmldoc, X("xml-stylesheet"), X(data.constData()));
    if (xmldoc->children)
        xmlAddPrevSibling(xmldoc->children, pi);
    else
        xmlAddChild(reinterpret_cast<xmlNode*>(xmldoc), pi);
}

void XMLCreator::CreateLevel(const QString& cRefName, const QString& cKeyFieldName,
                             const QString& cKeyFieldValue, xmlNode* level, xmlNode* parent) {
    if (!level || !parent) return;
    xmlNode* levelElement =
        xmlNewChild(parent, nullptr, X(utf8(fldAttr(level, "name")).constData()), nullptr);

    // Hidden children leave the structure, so that the output holds only what is shown.
    QList<xmlNode*> visible;
    for (xmlNode* c = level->children; c;) {
        xmlNode* next = c->next;
        if (c->type == XML_ELEMENT_NODE) {
            if (fldAttr(c, "visible") == QLatin1String("true")) {
                visible << c;
            } else {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            }
        }
        c = next;
    }

    xbase::RecordSet* table = source_.table ? source_.table(cRefName) : nullptr;
    if (!table || !source_.context || table->fieldIndex(cKeyFieldName) < 0) return;

    // iff and the plain fields the table has, in structure order.
    using namespace xbase::q;
    std::vector<xbase::ResultColumn> columns{col(QStringLiteral("iff"))};
    QStringList names{QStringLiteral("iff")};
    if (table->fieldIndex(QStringLiteral("iff")) < 0) {
        columns.clear();
        names.clear();
    }
    for (xmlNode* c : visible) {
        QString type = fldAttr(c, "type");
        if (isLevelType(type)) continue;
        const QString name = fldAttr(c, "name");
        if (name.isEmpty() || table->fieldIndex(name) < 0 ||
            names.contains(name, Qt::CaseInsensitive))
            continue;
        columns.push_back(col(name));
        names << name;
    }
    if (columns.empty()) columns.push_back(col(cKeyFieldName));
    // The key enters as a value; == wants the whole key, trailing blanks aside.
    auto rows =
        xbase::Query::select(std::move(columns))
            .from(*table, QStringLiteral("t"))
            .where(exactEq(cKeyFieldName, param(QStringLiteral("key"))))
            .run(*source_.context, {{QStringLiteral("key"), xbase::Value::text(cKeyFieldValue)}});
    if (!rows) return;
    xbase::Cursor& set = **rows;
    const int iffColumn = set.fieldIndex(QStringLiteral("iff"));

    for (uint32_t r = 1; r <= set.recordCount(); ++r) {
        if (set.deletedAt(r)) continue;
        xmlNode* item = xmlNewChild(levelElement, nullptr, X("item"), nullptr);
        const QString iff = iffColumn >= 0 ? set.valueAt(r, iffColumn).asText() : cKeyFieldValue;
        for (xmlNode* c : visible) {
            if (isLevelType(fldAttr(c, "type"))) {
                CreateLevel(fldAttr(c, "id"), cKeyFieldName, cKeyFieldValue, c, item);
                continue;
            }
            const QString name = fldAttr(c, "name");
            const QString text =
                fieldText(fldAttr(c, "id"), name, fldAttr(c, "DisplayFunction"), iff, &set, int(r));
            xmlNode* e = xmlNewChild(item, nullptr, X(utf8(name).constData()), nullptr);
            if (!text.isEmpty()) xmlNodeAddContent(e, X(utf8(text).constData()));
        }
    }
}

QString XMLCreator::fieldText(const QString& id, const QString& column, const QString& function,
                              const QString& iff, xbase::RecordSet* rows, int row) {
    if (id.startsWith(QLatin1String("minireestrall")))
        return commentText(QStringLiteral("minireestrall"), id.mid(14), iff);
    if (id.startsWith(QLatin1String("minireestr")))
        return commentText(QStringLiteral("minireestr"), id.mid(11), iff);
    auto* set = static_cast<xbase::Cursor*>(rows);
    const int i = set->fieldIndex(column);
    if (i < 0) return QString();
    const xbase::Value v = set->valueAt(uint32_t(row), i);
    QString text = textOf(v, set->field(i).decimals);
    // Only "decr" is a value function of the program; another name leaves the text as it is.
    if (!v.isNull() &&
        function.trimmed().compare(QLatin1String("decr"), Qt::CaseInsensitive) == 0 && source_.decr)
        text = source_.decr(text.trimmed());
    return text.trimmed();
}

QString XMLCreator::commentText(const QString& table, const QString& column, const QString& iff) {
    xbase::RecordSet* t = source_.table ? source_.table(table) : nullptr;
    if (!t) return QString();
    const int miff = t->fieldIndex(QStringLiteral("miff"));
    const int c = t->fieldIndex(column);
    if (miff < 0 || c < 0) return QString();
    const QString key = iff.trimmed();
    const uint32_t keep = t->currentRecno();
    QString text;
    for (bool ok = t->goTop(); ok && !t->eof(); ok = t->skip(1)) {
        if (t->isDeleted()) continue;
        if (t->value(miff).asText().trimmed() == key) {
            text = textOf(t->value(c), t->field(c).decimals).trimmed();
            break;
        }
    }
    t->goTo(keep);
    return text;
}

}  // namespace ordering
