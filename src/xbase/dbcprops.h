#pragma once
// The Property memo of a database container's rows: a run of binary-coded properties.
//
// Each property is
//   4 bytes  length of the whole property, this field included (little-endian)
//   2 bytes  width of the property id in bytes (little-endian), 1 in every known container
//   n bytes  the property id (little-endian)
//   the value: text ends with a 0 byte; flags and numbers are raw bytes.
// Parsing keeps every property, known or not, in order with its id width, so writing back
// yields the same bytes.
//
// A field's long name is not a property: it is the ObjectName of the field's row, and the
// field rows of a table follow the table's own field order.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/result.h"
#include "platform/text.h"

namespace xbase {

// Property ids found in real containers.
namespace dbcprop {
constexpr quint32 Path = 0x01;          // Table: its file, as stored, relative to the container
constexpr quint32 ObjectClass = 0x02;   // one byte; 1 for a table
constexpr quint32 DefaultValue = 0x0B;  // Field: default value expression
constexpr quint32 ChildTag = 0x0D;      // Relation: the tag of the child table
constexpr quint32 IndexFlag = 0x11;     // Index: one byte, 0 or 1
constexpr quint32 ParentTable = 0x12;   // Relation: the parent table's name
constexpr quint32 ParentTag = 0x13;     // Relation: the tag of the parent table
constexpr quint32 PrimaryKey = 0x14;    // Table: the tag of its primary key
constexpr quint32 Version = 0x18;       // Database: container version, 4 bytes
}  // namespace dbcprop

struct DbcProperty {
    quint32 id = 0;
    QByteArray value;
    quint16 idWidth = 1;
    bool operator==(const DbcProperty&) const = default;
};

class DbcProperties {
  public:
    DbcProperties() = default;
    // Fails on a blob whose lengths do not add up; an empty blob has no properties.
    static platform::Result<DbcProperties> parse(const QByteArray& blob);
    QByteArray toBlob() const;

    const QList<DbcProperty>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.isEmpty(); }
    bool has(quint32 id) const;
    // The raw value of the first property with this id.
    std::optional<QByteArray> value(quint32 id) const;
    // A text value: its bytes up to the terminating 0, in the container's code page.
    std::optional<QString> text(quint32 id,
                                platform::CodePage cp = platform::CodePage::Windows1251) const;
    // Replaces the value of the first property with this id, or appends the property.
    void set(quint32 id, const QByteArray& raw);
    void setText(quint32 id, const QString& text,
                 platform::CodePage cp = platform::CodePage::Windows1251);
    // Removes every property with this id; false when there was none.
    bool remove(quint32 id);

    // What the system asks of a container row.
    std::optional<QString> tablePath(
        platform::CodePage cp = platform::CodePage::Windows1251) const {
        return text(dbcprop::Path, cp);
    }
    std::optional<QString> primaryKey(
        platform::CodePage cp = platform::CodePage::Windows1251) const {
        return text(dbcprop::PrimaryKey, cp);
    }
    std::optional<QString> defaultValue(
        platform::CodePage cp = platform::CodePage::Windows1251) const {
        return text(dbcprop::DefaultValue, cp);
    }

  private:
    QList<DbcProperty> entries_;
};

// Property blobs for new container rows, laid out as real containers hold them.
QByteArray databasePropertyBlob();
QByteArray tablePropertyBlob(const QString& path, const QString& primaryKey = QString(),
                             platform::CodePage cp = platform::CodePage::Windows1251);
// Empty when the field has no default value: such field rows carry no Property memo.
QByteArray fieldPropertyBlob(const QString& defaultValue = QString(),
                             platform::CodePage cp = platform::CodePage::Windows1251);

// One row of a container, read straight from the .dbc and its .dct.
struct DbcRow {
    qint64 recno = 0;
    bool deleted = false;
    qint32 objectId = 0;
    qint32 parentId = 0;
    QString objectType;  // "Database", "Table", "Field", "Index", "Relation", ...
    QString objectName;
    QByteArray property;  // the Property memo, empty when the row has none
};

struct DbcContents {
    platform::CodePage codePage = platform::CodePage::Windows1251;
    QList<DbcRow> rows;
};

// Reads every row (deleted ones flagged) of a container. The memo file is the container's
// name with the extension .dct, found without regard to letter case.
platform::Result<DbcContents> readDbcRows(const QString& dbcPath);

struct DbcTable {
    qint32 objectId = 0;
    QString name;
    QString path;  // as stored, relative to the container's folder
};

// The live tables of a container, in row order.
QList<DbcTable> dbcTables(const DbcContents& dbc);
// The long names of a table's fields, in the table's field order.
QStringList dbcFieldLongNames(const DbcContents& dbc, qint32 tableObjectId);
// Pairs a table's own (short) field names with the container's long names by position.
// Fails when the counts differ: the container does not describe that table.
platform::Result<QList<std::pair<QString, QString>>> pairLongFieldNames(
    const QStringList& shortNames, const QStringList& longNames);

}  // namespace xbase
