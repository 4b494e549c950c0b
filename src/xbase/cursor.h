#pragma once
// Cursors: in-memory result sets with the record interface of a table. Queries run into them,
// grids show them, the program adds mark columns such as `Checked` to them, and they can be
// written out as free tables or filled from a table or another set by column name.
//
// Values are kept per column in typed vectors (numbers as doubles, dates as day numbers,
// text in one character pool per column), so a few hundred thousand rows stay small: a row
// costs about 8 bytes per numeric or date column and 8 bytes plus the trimmed text per
// character column.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "xbase/dbfheader.h"
#include "xbase/field.h"
#include "xbase/recordset.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace xbase {

// A column of a cursor, described like a table field.
struct ColumnDef {
    QString name;
    FieldType type = FieldType::Character;
    int width = 0;  // 0: the type's fixed width (C needs a width)
    int decimals = 0;
    bool nullable = false;
};

// The blank value of a column type: empty text, 0, .F., a blank date.
Value blankValueOf(FieldType type);

// Converts a value to a column's type the way APPEND FROM and REPLACE convert between xBase
// types: numbers to and from text (STR/VAL), dates to and from text (DTOC/CTOD with the
// settings), dates to date-times and back, logicals to "T"/"F"; nullopt when the types do
// not convert (the target is then left blank).
std::optional<Value> convertValue(const Value& v, const ColumnDef& to,
                                  const ExprSettings& settings = {});

// Where rows a cursor took by record number keep their values until a reader asks for them.
class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual const Field& field(int i) const = 0;
    virtual Value valueAt(uint32_t recno, int field) const = 0;
    // The table read, when it is one.
    virtual const Table* table() const { return nullptr; }
};

// The records of a table as a row source; the table outlives every cursor holding its rows.
std::shared_ptr<const RowSource> tableRows(const Table& table);

class Cursor : public RecordSet {
  public:
    // Fails for a name that is not an identifier or is taken twice, or a bad width.
    static platform::Result<std::unique_ptr<Cursor>> create(std::vector<ColumnDef> columns);
    // The structure of a table or another set, without its rows.
    static platform::Result<std::unique_ptr<Cursor>> createLike(const RecordSet& other);
    static platform::Result<std::unique_ptr<Cursor>> createLike(const Table& table);

    ~Cursor() override;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Structure.
    int fieldCount() const override { return int(columns_.size()); }
    const Field& field(int i) const override;
    using RecordSet::field;
    int fieldIndex(const QString& name) const override;
    ColumnDef column(int i) const;
    std::vector<ColumnDef> columns() const;
    // Adds a column after the others; every row takes `initial` (blank when not given). The
    // record pointer stays where it was.
    platform::Status addColumn(const ColumnDef& def, std::optional<Value> initial = {});
    // The logical mark column that result grids tick (`Checked`), all rows unticked.
    platform::Status addMarkColumn(const QString& name = QStringLiteral("Checked"));

    // Navigation (see RecordSet for the rules).
    bool goTop() override;
    bool goBottom() override;
    bool skip(int n = 1) override;
    bool goTo(uint32_t recno) override;
    bool bof() const override { return bof_; }
    bool eof() const override { return eof_; }
    uint32_t currentRecno() const override;
    uint32_t recordCount() const override { return rows_; }
    // Rows that the filter and the deleted setting let through (COUNT).
    uint32_t count() const;

    // The current row.
    Value value(int field) const override;
    using RecordSet::value;
    bool isDeleted() const override;
    platform::Status replace(int field, const Value& v) override;
    using RecordSet::replace;
    platform::Result<uint32_t> appendBlank() override;
    platform::Status deleteCurrent() override;
    platform::Status recallCurrent() override;

    // Any row by its number, without moving the pointer (grids read through these).
    Value valueAt(uint32_t recno, int field) const;
    bool deletedAt(uint32_t recno) const;
    platform::Status setValueAt(uint32_t recno, int field, const Value& v);
    platform::Status setDeletedAt(uint32_t recno, bool deleted);
    // Appends a row of values by column position (missing ones blank) and moves to it.
    platform::Result<uint32_t> appendRow(const std::vector<Value>& values);
    // Appends one row per record of source, unmarked and not yet read: column i takes source
    // field sourceOf[i] (converted as appendFrom converts) the first time any reader asks
    // for it, and stays blank at -1. Rows taken from another source before are read first.
    // The pointer goes to the last row. Reads happen on the thread that reads the cursor.
    platform::Result<uint32_t> appendRecords(std::shared_ptr<const RowSource> source,
                                             const std::vector<uint32_t>& recnos,
                                             const std::vector<int>& sourceOf);
    const std::shared_ptr<const RowSource>& rowSource() const { return source_; }
    // Cells still waiting in their source (for the memory benchmark and tests).
    size_t pendingCells() const;
    // Drops the deleted rows and renumbers; the pointer goes to the top. Removes every row.
    void pack();
    void zap();
    // Lays the rows out again in a new order: `order` names every row (1-based) once, the
    // new first row first. Values and marks move as they are stored; the pointer goes to
    // the top. Fails, changing nothing, when `order` is no such list.
    platform::Status reorder(const std::vector<uint32_t>& order);

    void setFilter(std::optional<Expression> filter) override;
    bool hasFilter() const { return filter_.has_value(); }
    void setSettings(const ExprSettings& settings) override { settings_ = settings; }
    const ExprSettings& settings() const override { return settings_; }

    // APPEND FROM: appends the rows of a table or another set (deleted rows as the settings
    // say), taking each column from the source column of the same name, converted where
    // xBase converts, and leaving the others blank. With a condition only rows it accepts
    // (compiled against the source) are taken. Returns the number of rows appended. The
    // source set's record pointer is put back where it was.
    platform::Result<uint32_t> appendFrom(const Table& table,
                                          const std::optional<Expression>& cond = {});
    platform::Result<uint32_t> appendFrom(RecordSet& source,
                                          const std::optional<Expression>& cond = {});

    // Writes the rows (deleted ones left out) as a free table. Column names longer than a
    // table field takes are cut and made unique. A failed write leaves no table behind.
    platform::Status writeTable(
        const QString& path, TableFormat format = TableFormat::VisualFoxPro,
        platform::CodePage codePage = platform::CodePage::Windows1251) const;

    // Bytes the stored values take (for the memory benchmark and the log).
    size_t memoryUsage() const;

  private:
    struct Column;
    Cursor() = default;
    bool visible(uint32_t row) const;  // 0-based
    platform::Status store(Column& c, uint32_t row, const Value& v);
    Value load(const Column& c, uint32_t row) const;
    void readPending();
    void growColumn(Column& c);
    platform::Result<uint32_t> appendMapped(const std::vector<Value>& src,
                                            const std::vector<int>& sourceOf,
                                            const std::vector<const Field*>& srcFields);

    std::vector<std::unique_ptr<Column>> columns_;
    std::vector<Field> fields_;
    std::vector<bool> deleted_;
    // Rows taken by record number: the record of each (0 for own rows) and its source.
    std::vector<uint32_t> recnoOf_;
    std::shared_ptr<const RowSource> source_;
    uint32_t rows_ = 0;
    uint32_t pos_ = 0;  // 0-based row; rows_ at EOF
    bool bof_ = true;
    bool eof_ = true;
    std::optional<Expression> filter_;
    ExprSettings settings_;
};

// Moves a set through its rows from the top and puts the record pointer back afterwards.
// The body returns false to stop early. False when the body stopped the walk.
bool forEachRow(RecordSet& set, const std::function<bool()>& body);

// A record set over a table in physical order: the minimal work area that tests and the
// data context use until an indexed work area is plugged in.
class TableScan : public RecordSet {
  public:
    explicit TableScan(std::unique_ptr<Table> table);
    static platform::Result<std::unique_ptr<TableScan>> open(const QString& path,
                                                             OpenMode mode = OpenMode::Shared);

    Table& table() { return *table_; }
    const Table& table() const { return *table_; }

    int fieldCount() const override { return table_->fieldCount(); }
    const Field& field(int i) const override { return table_->field(i); }
    using RecordSet::field;
    int fieldIndex(const QString& name) const override { return table_->fieldIndex(name); }

    bool goTop() override;
    bool goBottom() override;
    bool skip(int n = 1) override;
    bool goTo(uint32_t recno) override;
    bool bof() const override { return bof_; }
    bool eof() const override { return eof_; }
    uint32_t currentRecno() const override { return eof_ ? recordCount() + 1 : recno_; }
    uint32_t recordCount() const override { return table_->recordCount(); }

    Value value(int field) const override;
    using RecordSet::value;
    bool isDeleted() const override;
    platform::Status replace(int field, const Value& v) override;
    using RecordSet::replace;
    platform::Result<uint32_t> appendBlank() override;
    platform::Status deleteCurrent() override;
    platform::Status recallCurrent() override;
    platform::Status beginOperation() override { return table_->beginOperation(); }
    void endOperation() override { table_->endOperation(); }

    void setFilter(std::optional<Expression> filter) override { filter_ = std::move(filter); }
    bool hasFilter() const { return filter_.has_value(); }
    void setSettings(const ExprSettings& settings) override { settings_ = settings; }
    const ExprSettings& settings() const override { return settings_; }

  private:
    bool load(uint32_t recno);
    bool visibleHere();
    bool seekForward(uint32_t from);
    bool seekBackward(uint32_t from);

    std::unique_ptr<Table> table_;
    uint32_t recno_ = 0;
    bool bof_ = true;
    bool eof_ = true;
    QByteArray record_;
    std::optional<Expression> filter_;
    ExprSettings settings_;
};

}  // namespace xbase
