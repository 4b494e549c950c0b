#pragma once
// The classification tree's rules: the children of a node read from knd, and the documents
// of a class (with or without its sub-classes) made into the group list.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/result.h"
#include "xbase/cursor.h"
#include "xbase/recordset.h"

namespace browsing {

// A node of the tree: key is the class code followed by "_"; the root is "0_".
struct ClassNode {
    QString key;
    QString text;
    QString parentKey;
};

inline const QString kRootKey = QStringLiteral("0_");
inline const QString kRootText = QStringLiteral("Класифікація");

// The class code of a node key: the key without its last character ("0" for the root).
QString classCodeOfKey(const QString& key);

// The classes whose parent, trimmed and followed by "_", equals the key, in table order.
QList<ClassNode> kndChildren(xbase::RecordSet& knd, const QString& key);

// Whether a document class belongs to the class code: the same code, or with all levels also
// a code below it (the code followed by "."). A code that merely begins with the same
// characters ("1.10" under "1.1") is another class.
bool classMatches(const QString& ca, const QString& code, bool allLevels);

// The group list of a class: the documents whose iff has a row in docs_ca with a matching
// class, each once, as id, the grid fields (memo fields as their first 250 characters of
// text) and checked = 0. The rows keep the documents table's order.
platform::Result<std::unique_ptr<xbase::Cursor>> changedir(xbase::RecordSet& docsCa,
                                                           xbase::RecordSet& documents,
                                                           const QString& code, bool allLevels,
                                                           const QStringList& gridFields);

// The first row of a set whose trimmed id equals the key; 0 when none does. The record
// pointer is put back.
uint32_t rowOfId(xbase::RecordSet& set, const QString& id);

}  // namespace browsing
