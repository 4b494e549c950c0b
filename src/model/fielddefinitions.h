#pragma once
// The field definitions of a documents database (`db2settings`): one row per table and per
// column, each naming its descriptor by its field key.

#include <QString>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace model {

// Codes of `fieldtype`.
namespace fieldtype {
inline constexpr int MainTable = -1;
inline constexpr int OtherTable = -2;
inline constexpr int Text = 1;
inline constexpr int LongText = 2;
inline constexpr int Number = 3;
inline constexpr int Date = 4;
inline constexpr int List = 5;
inline constexpr int Reference = 6;
inline constexpr int Flag = 7;
}  // namespace fieldtype

// One row of `db2settings`: the text columns without their padding, the property text as
// stored; NULL columns read as empty, false or 0.
struct FieldDefinition {
    QString id;
    QString caption;
    QString nameua;
    QString tblname;
    int fieldtype = 0;
    QString values;  // the property text
    bool grshowhead = false;
    int grcolwidth = 0;

    bool isTableRow() const {
        return fieldtype == fieldtype::MainTable || fieldtype == fieldtype::OtherTable;
    }
    // The trimmed caption for table rows, else tblname, "_" and caption, each trimmed.
    QString fldkey() const;
};

// Whether a row of code -1 is the documents table's own ("docs", letter case ignored).
bool isDocumentsRow(int fieldtype, const QString& caption);

// The field key of a row with the given code, table name and caption.
QString fieldKey(int fieldtype, const QString& tblname, const QString& caption);

class FieldDefinitions {
  public:
    // Reads every row that is not deleted, in record order. The file is found case-blind.
    // Fails when it cannot be opened or lacks the columns `caption` or `fieldtype`.
    static platform::Result<FieldDefinitions> read(const QString& path);

    FieldDefinitions() = default;
    explicit FieldDefinitions(std::vector<FieldDefinition> rows);

    // All rows in record order, duplicates of a key included.
    const std::vector<FieldDefinition>& rows() const { return rows_; }
    // One row per key, the first of the table: the rows that get a descriptor.
    std::vector<FieldDefinition> distinctRows() const;
    // The first row of a key, letter case ignored.
    const FieldDefinition* find(const QString& key) const;
    // The main table's row: the first of code -1 whose caption is "docs", else the first of
    // code -1 (rows of other tables appended with code -1 never take its place).
    const FieldDefinition* mainRow() const;

  private:
    std::vector<FieldDefinition> rows_;
};

}  // namespace model
