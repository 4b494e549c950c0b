#pragma once
// A work area: one open table with a record pointer, in physical order, in the order of one
// of its tags (ascending or descending), or in a temporary order kept in memory; seek, a
// filter, and writes to the current record through the table, which keeps its index current.

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

#include "xbase/cdx.h"
#include "xbase/recordset.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/tablelookup.h"

namespace xbase {

struct SeekOptions {
    // SET NEAR ON: on a miss the pointer stays on the next key in the order instead of EOF.
    bool near = false;
};

class WorkArea : public RecordSet {
  public:
    // Over a table someone else keeps open (it must outlive the work area), or one it owns.
    explicit WorkArea(Table& table);
    explicit WorkArea(std::unique_ptr<Table> table);
    ~WorkArea() override;

    Table& table() { return *table_; }
    const Table& table() const { return *table_; }

    // Queries read equality and prefix conditions on an indexed key through the tags.
    const IndexLookup* indexLookup() const override {
        if (!lookup_) lookup_ = std::make_unique<TableIndexLookup>(*table_);
        return lookup_.get();
    }

    // RecordSet.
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
    uint32_t currentRecno() const override { return recno_; }
    uint32_t recordCount() const override { return table_->recordCount(); }
    Value value(int field) const override;
    using RecordSet::value;
    bool isDeleted() const override;
    platform::Status replace(int field, const Value& v) override;
    using RecordSet::replace;
    platform::Result<uint32_t> appendBlank() override;
    platform::Status deleteCurrent() override;
    platform::Status recallCurrent() override;
    void setFilter(std::optional<Expression> filter) override;
    bool hasFilter() const { return filter_.has_value(); }
    void setSettings(const ExprSettings& settings) override { settings_ = settings; }
    platform::Status beginOperation() override { return table_->beginOperation(); }
    void endOperation() override { table_->endOperation(); }
    const ExprSettings& settings() const override { return settings_; }

    // Several fields of the current record in one write.
    platform::Status replace(const FieldValues& values);
    // Appends a row with these values and moves to it.
    platform::Result<uint32_t> append(const FieldValues& values);

    // SET ORDER TO TAG name [DESCENDING]; an empty name is physical order. The pointer stays
    // on its record.
    platform::Status setOrder(const QString& tag, bool descending = false);
    const QString& order() const { return order_; }
    bool orderDescending() const { return descending_; }
    // A temporary index: the rows in the given order (see sortedOrder()). Rows appended
    // through this work area go to its end; setOrder() drops it.
    void setTemporaryOrder(std::vector<uint32_t> recnos);
    // INDEX ON expr in memory: sorts the rows the work area shows by the expression.
    platform::Status indexOn(const QString& expression, bool descending = false);
    bool hasTemporaryOrder() const { return temporary_.has_value(); }
    // Physical order without a filter: the rows a Reader over the table gives.
    bool readsAsTable() const { return kind() == Kind::Physical && !filter_; }

    // SEEK in the current tag: found or not; on a miss at EOF, or with near on the next key.
    // With SET EXACT OFF a shorter text key matches keys it begins.
    platform::Result<bool> seek(const Value& key, const SeekOptions& options = {});
    bool found() const { return found_; }

    // The last failure of a navigation call (a damaged index, a filter that fails).
    const platform::Status& error() const { return error_; }
    // Whether that failure is damage seen in the tag (kind BadIndex).
    bool indexDamaged() const { return indexDamaged_; }

  private:
    enum class Kind { Physical, Tag, Temporary };
    Kind kind() const;
    // Steps through the order, ignoring visibility; 0 past the end.
    uint32_t orderFirst(bool fromEnd);
    uint32_t orderStep(uint32_t from, bool forward);
    bool visible(uint32_t recno);
    bool land(uint32_t recno);
    void atEof();
    bool ensureCursor();
    // Takes the cursor's failure, when it has one, as this work area's.
    bool takeCursorError();
    // Puts the tag cursor on the current record; false when the record is not in the tag.
    bool syncCursor();
    const QByteArray* current() const;
    Problem readCurrent(uint32_t recno) const;
    void reload();
    platform::Status needRecord() const;
    void afterWrite();

    std::unique_ptr<Table> owned_;
    Table* table_;
    mutable std::unique_ptr<TableIndexLookup> lookup_;
    uint32_t recno_ = 1;
    bool bof_ = true;
    bool eof_ = true;
    bool found_ = false;
    ExprSettings settings_;
    std::optional<Expression> filter_;
    QString order_;
    bool descending_ = false;
    std::optional<CdxCursor> cursor_;
    quint64 cursorGeneration_ = 0;
    std::optional<std::vector<uint32_t>> temporary_;
    std::vector<uint32_t> temporaryPos_;  // recno -> 1-based place, 0 when absent
    size_t tempAt_ = 0;                   // place of the current row in the temporary order
    // The current record's bytes, when haveRecord_ (kept allocated from row to row).
    mutable QByteArray record_;
    mutable bool haveRecord_ = false;
    platform::Status error_;
    bool indexDamaged_ = false;
    // A forward walk of a tag outside the caller's operation reads entries ahead, so that
    // its steps need not go to the index one by one; they hold while the table's epoch and
    // the index's generation stay (a call after the refresh interval looks again).
    bool stepAhead(uint32_t from, uint32_t* out);
    void readAhead(uint32_t from);
    void dropAhead();
    bool alone_ = false;  // the current call is not inside the caller's operation
    std::vector<uint32_t> ahead_;
    size_t aheadPos_ = 0;
    size_t aheadSize_ = 0;    // grows with each refill of one walk
    uint32_t aheadFrom_ = 0;  // the record the next buffered entry follows
    bool aheadEnds_ = false;  // the tag ends after the buffer (or fails: aheadError_)
    platform::Status aheadError_;
    bool aheadDamaged_ = false;
    quint64 aheadEpoch_ = 0;
    quint64 aheadGeneration_ = 0;
};

// The record order of a set sorted by an expression: every row the set shows (from its top,
// in its current order), ascending or descending, stable (equal keys keep the set's order).
// Whole values are compared: text as the code page's bytes with blank padding, as MACHINE
// collation does; numbers, dates and date-times by value; NULL before everything. The set's
// record pointer is put back where it was.
platform::Result<std::vector<uint32_t>> sortedOrder(
    RecordSet& set, const Expression& key, bool descending = false,
    platform::CodePage codePage = platform::CodePage::Windows1251);
platform::Result<std::vector<uint32_t>> sortedOrder(
    RecordSet& set, const QString& expression, bool descending = false,
    platform::CodePage codePage = platform::CodePage::Windows1251,
    const FunctionRegistry* functions = nullptr);

}  // namespace xbase
