#pragma once
// Display schemas of a database, UsersSettings\usersSettings.xml: per user a current schema
// and named schemas of field structures (search index, print list, order list). The file is
// Windows-1251 XML and is written back in its own encoding with its declaration.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

#include "platform/result.h"

struct _xmlDoc;
struct _xmlNode;

namespace catalogue {

inline const QString kDefaultUser = QStringLiteral("DefaultUser");
inline const QString kDefaultSchema = QStringLiteral("DefaultSchema");

// A field of the search list.
struct SearchField {
    QString id;  // the field key: table, underscore, column
    QString caption;
    int indexLen = 0;
    QString displayFunction;
};

// An element of a print or order list structure, with its children.
struct ListNode {
    QString tag;
    QList<std::pair<QString, QString>> attributes;
    QList<ListNode> children;

    QString attr(const QString& name) const;
    // A level (a table whose rows form a list) by its type "-1", "-2" or "5".
    bool isLevel() const;
    // Shown only when visible is exactly "true".
    bool isVisible() const;
};

// One schema, held as its own document (a copy: changing it leaves the file alone).
class Schema {
  public:
    Schema() = default;
    QString name() const;
    bool isNull() const { return !doc_; }
    // The fields below SearchList's fld "docs" (children and grandchildren, any tag) that
    // may be indexed: IndexLen above 0.
    QList<SearchField> searchFields() const;
    // Whether the schema has that fld "docs" below SearchList at all.
    bool hasSearchList() const;
    // The first fld of PrintList and of OrderList.
    std::optional<ListNode> printList() const;
    std::optional<ListNode> orderList() const;
    // The schema as XML text (for callers that build list files from it).
    QString toXml() const;

  private:
    friend class UsersSettings;
    std::optional<ListNode> listOf(const char* listTag) const;
    _xmlNode* searchListNode() const;
    std::shared_ptr<_xmlDoc> doc_;
};

// A field of the print list as the settings dialog offers it.
struct PrintField {
    QString name;  // lower case
    QString caption;
    bool visible = false;  // visible begins with "true" (any case)
};

// An item of the schema picker.
struct SchemaPickItem {
    QString text;
    bool selectable = false;  // headings and the separator cannot be chosen
    int number = 0;           // 1-based over the default user's schemas, then the user's
};

// Copies share one document.
class UsersSettings {
  public:
    static platform::Result<UsersSettings> parse(const QByteArray& bytes);
    static platform::Result<UsersSettings> load(const QString& path);
    // The file of a database folder (UsersSettings/usersSettings.xml, case-blind).
    static QString pathIn(const QString& databaseFolder);

    // The document in its declared encoding (Windows-1251 when it declares none).
    QByteArray serialize() const;
    // Written to a temporary file, then put in place.
    platform::Status save(const QString& path) const;

    QStringList users() const;
    QStringList schemaNames(const QString& user) const;
    QString currentSchemaName(const QString& user) const;

    // The user's current schema; a user the file does not know gets a copy of the default
    // user's DefaultSchema. The file is not changed. Fails for a known user whose current
    // schema is not among theirs, and for an unknown one when there is no DefaultSchema.
    platform::Result<Schema> schemaFor(const QString& user) const;
    // The default user's DefaultSchema, which the word index follows.
    platform::Result<Schema> defaultSchema() const;

    // Makes one of the user's schemas current.
    platform::Status setCurrentSchema(const QString& user, const QString& name);
    // Adds to the user (made when missing, with the copy current) a copy of a schema of
    // another user under a new name.
    platform::Status addSchemaCopy(const QString& user, const QString& fromUser,
                                   const QString& fromSchema, const QString& newName);

    // The print fields of the schema in use by the user (their current schema, or the
    // default user's DefaultSchema for a user the file does not know): every fld below the
    // first PrintList but the table level "docs", in document order.
    QList<PrintField> printFields(const QString& user) const;
    // Sets visible of those fields in the document itself: "true" for a name in the map
    // with true, "" with false; fields not in the map stay as they are.
    platform::Status setPrintFieldsVisible(const QString& user,
                                           const QList<std::pair<QString, bool>>& marks);

    // The picker's list: "Стандартні схеми", the default user's schemas, a separator,
    // "Користувацькі схеми", the user's schemas.
    QList<SchemaPickItem> pickerItems(const QString& user) const;

  private:
    _xmlNode* userNode(const QString& user) const;
    _xmlNode* schemaInUse(const QString& user) const;
    QList<_xmlNode*> printFieldNodes(const QString& user) const;
    _xmlNode* schemaNode(const QString& user, const QString& name) const;
    static Schema copyOf(_xmlNode* schema);

    std::shared_ptr<_xmlDoc> doc_;
};

}  // namespace catalogue
