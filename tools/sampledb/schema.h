#pragma once
// The tables of the sample database, their columns, tags and field definitions, as data: the
// generator creates the tables from it and writes `db2settings` and the display schemas
// from the same description, so the three cannot drift apart.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "xbase/value.h"

namespace sampledb {

// Property text items in the written order.
using Props = std::vector<std::pair<QString, QString>>;

// The property text of items: "Key =value;" one per line, ";" in a value doubled.
QString propertyText(const Props& items);

struct Column {
    QString name;
    xbase::FieldType type = xbase::FieldType::Character;
    int length = 0;
    int decimals = 0;
    bool nullable = false;
    int fieldtype = 1;  // code of its field definition row
    QString nameua;
    Props props;
    bool grshowhead = false;
    int grcolwidth = 0;
    bool enciphered = false;  // marked Cryption "1" (only when the sample enciphers)
    bool binary = false;      // memo of raw bytes (pictures)
};

struct Tag {
    QString name;
    QString key;
};

struct TableDesc {
    QString name;  // its name in the container and its file's base name
    QString nameua;
    // Its own definition row: -1 the main table, -2 a reference or picture table, 5 a list
    // field of `owner` (key owner_listField), 0 none.
    int rowtype = 0;
    QString owner;
    QString listField;
    Props props;
    std::vector<Column> columns;
    std::vector<Tag> tags;

    // The field key of its own row (also the tblname of its column rows).
    QString key() const { return rowtype == 5 ? owner + QLatin1Char('_') + listField : name; }
    const Column* column(const QString& name) const;
};

// Every table of the sample, `docs` first. With encipher, `caption` and `nameua` of `docs`
// are marked enciphered and the tags over them decipher their keys.
// With keyed, the main row's TypeCrypt chooses the keyed cipher.
std::vector<TableDesc> sampleTables(bool encipher, bool keyed = false);

// The tables of the sales and invoices database 7718 (invoices with their products and
// steps) and of the client registry 7719 (clients with the products they receive).
std::vector<TableDesc> salesTables();
std::vector<TableDesc> clientTables();

// A row of `db2settings`.
struct DefinitionRow {
    QString id;
    QString caption;
    QString nameua;
    QString tblname;
    int fieldtype = 0;
    QString values;
    bool grshowhead = false;
    int grcolwidth = 0;
};

// The field definitions: each table's own row, followed by the rows of its columns and of
// the lists that belong to it.
std::vector<DefinitionRow> definitionRows(const std::vector<TableDesc>& tables, bool encipher);

}  // namespace sampledb
