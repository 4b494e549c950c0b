#pragma once
// The XML files of the print list and the order list: list documents (root LIST with its
// structure and data) in Windows-1251 with their stylesheet instruction, the structure taken
// from the display schema, rendering through XSLT, and the HTML pages made from a rendering.

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/result.h"

struct _xmlDoc;
struct _xmlNode;

namespace ordering {

struct XmlDocFree {
    void operator()(_xmlDoc* d) const;
};
using XmlDoc = std::unique_ptr<_xmlDoc, XmlDocFree>;

// LIST with an empty structure (and data when asked), headed by the stylesheet instruction.
XmlDoc newListDocument(const QString& xslHref, bool withData);
// The first child element of that name; nullptr when none.
_xmlNode* childElement(_xmlNode* node, const char* name);
// The path the "Не знайдено:" message names for a list of the default schema.
QString missingListPath(const QString& listTag);

// Copies the first fld under VisualSettings/<listTag> of a schema (its XML text) deep into
// structure. Fails when the schema has none.
platform::Status copySchemaList(const QString& schemaXml, const QString& listTag,
                                _xmlNode* structure);

// The document as Windows-1251 bytes with its declaration.
QByteArray serializeXml(_xmlDoc* doc);
platform::Result<XmlDoc> parseXml(const QByteArray& bytes);
platform::Result<XmlDoc> loadXml(const QString& path);
// Written completely under a temporary name, then put in place.
platform::Status writeFileReplacing(const QString& path, const QByteArray& bytes);
platform::Status saveXml(_xmlDoc* doc, const QString& path);

// The document rendered by a stylesheet file, as text.
platform::Result<QString> renderXslt(_xmlDoc* doc, const QString& xslPath);
// The inner HTML of a page's body (the whole text when it has no body tag).
QString bodyOf(const QString& html);

// The program's page head (content type, style sheets, scripts, and the script that turns the
// context menu and Esc into vessar://context/ and vessar://close/).
QString pageHead();
// The list page that an order file holds: the fixed head, the list body, the closing tags.
QString orderPage(const QString& body);
// Windows-1251 bytes of an HTML text; characters the code page lacks become references.
QByteArray htmlBytes(const QString& text);
// A saved print list: the two style sheets inline, the list body; Windows-1251 bytes.
QByteArray selfContainedPage(const QString& body, const QString& screenCss,
                             const QString& printCss);

}  // namespace ordering
