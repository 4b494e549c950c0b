/*
 * Parses the XML of display schemas, answers questions about users and their schemas, and edits
 * the tree in place. Settings objects share one libxml document through a shared pointer, so a
 * change made through one copy shows in the others, while a Schema handed out owns a separate
 * document. The raw node pointers passed between the private methods are borrowed from that
 * document and last no longer than it does. The setters change memory alone; nothing reaches the
 * disk until save serializes the tree.
 */
#include "catalogue/userssettings.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <functional>

#include "platform/paths.h"

namespace catalogue {

using platform::Result;
using platform::Status;

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

QString fromXml(const xmlChar* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QString tagOf(xmlNode* n) { return fromXml(n->name); }

// libxml hands back an allocated copy of the value, which has to be freed here. An attribute that
// is missing comes back as null and so reads as an empty string; callers that must tell the two
// apart ask xmlHasProp.
QString attrOf(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, X(name));
    QString out = fromXml(v);
    xmlFree(v);
    return out;
}

// Creates the attribute or replaces its value. The temporary UTF-8 bytes live until the call ends,
// which is enough because libxml copies them.
void setAttr(xmlNode* n, const char* name, const QString& value) {
    xmlSetProp(n, X(name), X(value.toUtf8().constData()));
}

// Text and comment nodes, such as the white space between tags, are left out. A null parent gives
// an empty list, which lets calls be chained down a path without a check at each step.
QList<xmlNode*> elements(xmlNode* parent, const char* tag = nullptr) {
    QList<xmlNode*> out;
    if (!parent) return out;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!tag || tagOf(c) == QLatin1String(tag))) out << c;
    return out;
}

xmlNode* firstElement(xmlNode* parent, const char* tag) {
    const auto list = elements(parent, tag);
    return list.isEmpty() ? nullptr : list.first();
}

std::shared_ptr<xmlDoc> own(xmlDoc* d) { return std::shared_ptr<xmlDoc>(d, xmlFreeDoc); }

// Copies the element and everything below it into plain values, so the result outlives the
// document. Text content is not carried over, only tags, attributes and child elements.
ListNode nodeOf(xmlNode* n) {
    ListNode node;
    node.tag = tagOf(n);
    for (xmlAttr* a = n->properties; a; a = a->next)
        node.attributes.append(
            {fromXml(a->name), attrOf(n, reinterpret_cast<const char*>(a->name))});
    for (xmlNode* c : elements(n)) node.children << nodeOf(c);
    return node;
}

SearchField searchFieldOf(xmlNode* n) {
    SearchField f;
    f.id = attrOf(n, "id");
    f.caption = attrOf(n, "Caption");
    // A number as the schema writes it: "20", "5.0". Above 0 (even below 1) offers the field.
    bool ok = false;
    const double len = attrOf(n, "IndexLen").trimmed().toDouble(&ok);
    // The cut to a whole number must not turn a small positive length into "not offered": "5.0"
    // gives 5, "0.5" is cut to 0 and raised to 1, while "0", "-3" and "abc" give 0.
    f.indexLen = ok && len > 0 ? std::max(1, int(len)) : 0;
    f.displayFunction = attrOf(n, "DisplayFunction");
    return f;
}

}  // namespace

// The name is compared with its letter case, and a missing attribute gives an empty string.
QString ListNode::attr(const QString& name) const {
    for (const auto& [k, v] : attributes)
        if (k == name) return v;
    return QString();
}

bool ListNode::isLevel() const {
    const QString t = attr(QStringLiteral("type")).trimmed();
    return t == QLatin1String("-1") || t == QLatin1String("-2") || t == QLatin1String("5");
}

bool ListNode::isVisible() const {
    return attr(QStringLiteral("visible")) == QLatin1String("true");
}

QString Schema::name() const {
    return doc_ ? attrOf(xmlDocGetRootElement(doc_.get()), "name") : QString();
}

// Follows the path VisualSettings, ScreenSettings, SearchList from the root; a step that is
// missing yields null and the rest of the chain passes the null on.
_xmlNode* Schema::searchListNode() const {
    if (!doc_) return nullptr;
    xmlNode* root = xmlDocGetRootElement(doc_.get());
    xmlNode* list = firstElement(
        firstElement(firstElement(root, "VisualSettings"), "ScreenSettings"), "SearchList");
    for (xmlNode* fld : elements(list, "fld"))
        if (attrOf(fld, "name") == QLatin1String("docs")) return fld;
    return nullptr;
}

bool Schema::hasSearchList() const { return searchListNode() != nullptr; }

QList<SearchField> Schema::searchFields() const {
    QList<SearchField> out;
    // Children and their children, whatever their tags: a child field counts on its own
    // IndexLen, whether or not its parent is offered.
    for (xmlNode* field : elements(searchListNode())) {
        // A field comes before its children, and the search stops at this second level: anything
        // deeper is not looked at.
        if (searchFieldOf(field).indexLen > 0) out << searchFieldOf(field);
        for (xmlNode* child : elements(field))
            if (searchFieldOf(child).indexLen > 0) out << searchFieldOf(child);
    }
    return out;
}

std::optional<ListNode> Schema::listOf(const char* listTag) const {
    if (!doc_) return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(doc_.get());
    xmlNode* fld = firstElement(firstElement(firstElement(root, "VisualSettings"), listTag), "fld");
    if (!fld) return std::nullopt;
    return nodeOf(fld);
}

std::optional<ListNode> Schema::printList() const { return listOf("PrintList"); }
std::optional<ListNode> Schema::orderList() const { return listOf("OrderList"); }

QString Schema::toXml() const {
    if (!doc_) return QString();
    xmlBufferPtr buf = xmlBufferCreate();
    // Dumps the root element rather than the document, so the text has no XML declaration; the two
    // zeros mean no starting indent and no reformatting.
    xmlNodeDump(buf, doc_.get(), xmlDocGetRootElement(doc_.get()), 0, 0);
    QString out = fromXml(xmlBufferContent(buf));
    xmlBufferFree(buf);
    return out;
}

Result<UsersSettings> UsersSettings::parse(const QByteArray& bytes) {
    // No network, no entity expansion: the file comes with the database.
    xmlDoc* d = xmlReadMemory(bytes.constData(), int(bytes.size()), "usersSettings.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    // Text that cannot be parsed and a document without a root are refused alike, so later code
    // may rely on a root whenever doc_ is set. The document has no owner yet at this point and
    // must be freed by hand.
    if (!d || !xmlDocGetRootElement(d)) {
        if (d) xmlFreeDoc(d);
        return Result<UsersSettings>::fail(QStringLiteral("Пошкоджений файл схем відображення"));
    }
    UsersSettings s;
    s.doc_ = own(d);
    return s;
}

Result<UsersSettings> UsersSettings::load(const QString& path) {
    auto local = platform::resolveExisting(path);
    if (!local) return local.status();
    QFile f(*local);
    if (!f.open(QIODevice::ReadOnly))
        return Result<UsersSettings>::fail(QStringLiteral("Не вдалося відкрити %1").arg(*local));
    auto r = parse(f.readAll());
    // The parser knows nothing of files, so the path is added to its message here.
    if (!r) return Result<UsersSettings>::fail(r.message() + QStringLiteral(": ") + *local);
    return r;
}

// When the file does not exist yet, the resolved path is returned all the same, so the result can
// serve as the target of a first save.
QString UsersSettings::pathIn(const QString& databaseFolder) {
    const QString stored = databaseFolder + QStringLiteral("/UsersSettings/usersSettings.xml");
    auto r = platform::resolveExisting(stored);
    return r ? *r : platform::resolvePath(stored);
}

QByteArray UsersSettings::serialize() const {
    if (!doc_) return {};
    const char* enc =
        doc_->encoding ? reinterpret_cast<const char*>(doc_->encoding) : "windows-1251";
    xmlChar* mem = nullptr;
    int size = 0;
    // libxml allocates the buffer and reports its length in bytes. If the dump fails, the length
    // stays 0 and the empty array that results makes save refuse to write.
    xmlDocDumpMemoryEnc(doc_.get(), &mem, &size, enc);
    QByteArray out(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return out;
}

Status UsersSettings::save(const QString& path) const {
    const QByteArray bytes = serialize();
    if (bytes.isEmpty()) return Status::fail(QStringLiteral("Порожній документ схем"));
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile f(path);
    // The order matters: commit runs only after a complete write. When opening or writing fails,
    // QSaveFile drops its temporary file and the file already in place stays as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return Status::fail(QStringLiteral("Не вдалося записати %1").arg(path));
    return Status::ok();
}

xmlNode* UsersSettings::userNode(const QString& user) const {
    if (!doc_) return nullptr;
    for (xmlNode* u : elements(xmlDocGetRootElement(doc_.get()), "User"))
        if (attrOf(u, "Id") == user) return u;
    return nullptr;
}

// An unknown user needs no check of its own: the null node yields no elements, and the answer is
// null.
xmlNode* UsersSettings::schemaNode(const QString& user, const QString& name) const {
    for (xmlNode* s : elements(userNode(user), "schema"))
        if (attrOf(s, "name") == name) return s;
    return nullptr;
}

Schema UsersSettings::copyOf(xmlNode* schema) {
    Schema s;
    xmlDoc* d = xmlNewDoc(X("1.0"));
    // The deep copy is made for the new document and becomes its root, so freeing either document
    // leaves the other's nodes alone.
    xmlDocSetRootElement(d, xmlDocCopyNode(schema, d, 1));
    s.doc_ = own(d);
    return s;
}

QStringList UsersSettings::users() const {
    QStringList out;
    if (doc_)
        for (xmlNode* u : elements(xmlDocGetRootElement(doc_.get()), "User"))
            out << attrOf(u, "Id");
    return out;
}

QStringList UsersSettings::schemaNames(const QString& user) const {
    QStringList out;
    for (xmlNode* s : elements(userNode(user), "schema")) out << attrOf(s, "name");
    return out;
}

QString UsersSettings::currentSchemaName(const QString& user) const {
    xmlNode* c = firstElement(userNode(user), "CurrentSchema");
    return c ? attrOf(c, "name") : QString();
}

Result<Schema> UsersSettings::defaultSchema() const {
    xmlNode* s = schemaNode(kDefaultUser, kDefaultSchema);
    if (!s) return Result<Schema>::fail(QStringLiteral("У файлі схем немає схеми DefaultSchema"));
    return copyOf(s);
}

Result<Schema> UsersSettings::schemaFor(const QString& user) const {
    // Only a user the file does not know gets the default; a known user's current schema
    // that is not among theirs leaves them without one.
    if (!userNode(user)) return defaultSchema();
    if (xmlNode* s = schemaNode(user, currentSchemaName(user))) return copyOf(s);
    return Result<Schema>::fail(
        QStringLiteral("Користувач %1 не має схеми %2").arg(user, currentSchemaName(user)));
}

Status UsersSettings::setCurrentSchema(const QString& user, const QString& name) {
    xmlNode* u = userNode(user);
    // Both the user and the schema are looked up before anything is changed, so a refused call
    // leaves the document untouched.
    if (!u || !schemaNode(user, name))
        return Status::fail(QStringLiteral("Немає схеми %1 користувача %2").arg(name, user));
    xmlNode* c = firstElement(u, "CurrentSchema");
    if (!c) c = xmlNewChild(u, nullptr, X("CurrentSchema"), nullptr);
    setAttr(c, "name", name);
    return Status::ok();
}

Status UsersSettings::addSchemaCopy(const QString& user, const QString& fromUser,
                                    const QString& fromSchema, const QString& newName) {
    // Finding the source first also proves that there is a document, which the code below uses
    // without asking again.
    xmlNode* from = schemaNode(fromUser, fromSchema);
    if (!from)
        return Status::fail(
            QStringLiteral("Немає схеми %1 користувача %2").arg(fromSchema, fromUser));
    if (newName.trimmed().isEmpty()) return Status::fail(QStringLiteral("Не вказано назву схеми"));
    xmlNode* u = userNode(user);
    const bool fresh = !u;
    // Only a user made here gets the new schema as the current one; a user already in the file
    // keeps their choice.
    if (fresh) {
        u = xmlNewChild(xmlDocGetRootElement(doc_.get()), nullptr, X("User"), nullptr);
        setAttr(u, "Id", user);
        setAttr(xmlNewChild(u, nullptr, X("CurrentSchema"), nullptr), "name", newName);
    }
    // The source may sit under the same user, so the copy is made and renamed while detached, and
    // then handed to the tree, which owns it from there on.
    xmlNode* copy = xmlDocCopyNode(from, doc_.get(), 1);
    setAttr(copy, "name", newName);
    xmlAddChild(u, copy);
    return Status::ok();
}

// Makes the same choice as schemaFor but returns the live node instead of a copy; that is what
// lets setPrintFieldsVisible change the document itself.
xmlNode* UsersSettings::schemaInUse(const QString& user) const {
    if (!userNode(user)) return schemaNode(kDefaultUser, kDefaultSchema);
    return schemaNode(user, currentSchemaName(user));
}

QList<xmlNode*> UsersSettings::printFieldNodes(const QString& user) const {
    QList<xmlNode*> out;
    xmlNode* list = firstElement(firstElement(schemaInUse(user), "VisualSettings"), "PrintList");
    std::function<void(xmlNode*)> walk = [&](xmlNode* parent) {
        for (xmlNode* c : elements(parent)) {
            if (tagOf(c) == QLatin1String("fld") &&
                attrOf(c, "name").trimmed().toLower() != QLatin1String("docs"))
                out << c;
            // Goes below every element, whether or not it was taken, so fields inside a "docs"
            // level or inside some other tag are still found. A field is listed before the fields
            // below it.
            walk(c);
        }
    };
    walk(list);
    return out;
}

// Caption is preferred whenever the attribute is there, even when empty; the lower-case spelling
// serves only where it is absent. For visible the first four letters decide: "TRUE" and "true;1"
// count, "yes" does not.
QList<PrintField> UsersSettings::printFields(const QString& user) const {
    QList<PrintField> out;
    for (xmlNode* n : printFieldNodes(user))
        out << PrintField{attrOf(n, "name").trimmed().toLower(),
                          xmlHasProp(n, X("Caption")) ? attrOf(n, "Caption") : attrOf(n, "caption"),
                          attrOf(n, "visible").left(4).toLower() == QLatin1String("true")};
    return out;
}

Status UsersSettings::setPrintFieldsVisible(const QString& user,
                                            const QList<std::pair<QString, bool>>& marks) {
    if (!schemaInUse(user)) return Status::fail(QStringLiteral("Немає схеми відображення"));
    for (xmlNode* n : printFieldNodes(user)) {
        const QString name = attrOf(n, "name").trimmed().toLower();
        // Names in the marks must already be trimmed and in lower case, as printFields gives them.
        // A name that occurs in several nodes changes them all, and if the marks repeat a name the
        // last one wins.
        for (const auto& [markName, visible] : marks)
            if (markName == name)
                setAttr(n, "visible", visible ? QStringLiteral("true") : QString());
    }
    return Status::ok();
}

QList<SchemaPickItem> UsersSettings::pickerItems(const QString& user) const {
    QList<SchemaPickItem> items;
    int number = 0;
    items << SchemaPickItem{QStringLiteral("Стандартні схеми"), false, 0};
    // The counter runs on across both groups while headings and the separator keep 0: with two
    // default schemas and three of the user's own, the user's are numbered 3 to 5.
    for (const QString& n : schemaNames(kDefaultUser)) items << SchemaPickItem{n, true, ++number};
    items << SchemaPickItem{QString(), false, 0};
    items << SchemaPickItem{QStringLiteral("Користувацькі схеми"), false, 0};
    for (const QString& n : schemaNames(user)) items << SchemaPickItem{n, true, ++number};
    return items;
}

}  // namespace catalogue
