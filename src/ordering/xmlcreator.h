#pragma once
// The list builder of the print list and the order list: appends the data of one document,
// level by level, to a data element of a list document, shaped by a structure of fld
// elements (which it prunes to the visible fields on the way).

#include <QString>
#include <functional>

#include "platform/result.h"

struct _xmlDoc;
struct _xmlNode;

namespace xbase {
class DataContext;
class RecordSet;
}  // namespace xbase

namespace ordering {

// What the builder reads: the data context of the open database, a way to reach a table
// that is not open there yet, and the value functions a structure may name.
struct ListSource {
    xbase::DataContext* context = nullptr;
    // The set of a table by its name; nullptr when the database has no such table.
    std::function<xbase::RecordSet*(const QString& table)> table;
    // The clear text of an enciphered stored value ("decr").
    std::function<QString(const QString&)> decr;
};

class XMLCreator {
  public:
    explicit XMLCreator(ListSource source) : source_(std::move(source)) {}

    // The document written into (not owned).
    _xmlDoc* xmldoc = nullptr;
    QString xslfile = QStringLiteral("ShowList.xsl");

    // Removes the processing instructions at the top of the document.
    void ClearHeader();
    // The stylesheet instruction naming xslfile first (the declaration is the serializer's).
    void CreateXMLHeader();

    // Appends to parent the rows of table cRefName whose column cKeyFieldName equals
    // cKeyFieldValue, shaped by the structure level.
    void CreateLevel(const QString& cRefName, const QString& cKeyFieldName,
                     const QString& cKeyFieldValue, _xmlNode* level, _xmlNode* parent);

  private:
    QString fieldText(const QString& id, const QString& column, const QString& function,
                      const QString& iff, xbase::RecordSet* rows, int row);
    QString commentText(const QString& table, const QString& column, const QString& iff);

    ListSource source_;
};

// Attribute of an element as text; empty when absent.
QString fldAttr(_xmlNode* node, const char* name);

}  // namespace ordering
