#pragma once
// The record-pointer interface that work areas over tables and in-memory cursors share:
// what grids, queries and the system's code move through. Deleted rows are hidden unless the
// settings show them; a filter, when set, hides rows it does not accept.
//
// Record pointer rules, as xBase has them: an empty set is at BOF and EOF at once; skipping
// before the first row sets BOF and stays on the first row; skipping past the last row sets
// EOF with recno() = recordCount() + 1; goTo() of a row that is not there sets EOF.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "xbase/expr.h"
#include "xbase/field.h"
#include "xbase/value.h"

namespace xbase {

// What an index offers the query planner: the rows whose key equals a value or begins with a
// prefix. The key is an index key expression as the printer writes it ("UPPER(NAMEUA)").
// The answer may hold more rows than match (a seek with EXACT off, keys cut to their length):
// the engine tests its condition on every row it gets.
class IndexLookup {
  public:
    virtual ~IndexLookup() = default;
    // Ascending record numbers; nullopt when no index of the set has that key.
    virtual std::optional<std::vector<uint32_t>> lookup(const QString& keyExpression,
                                                        const Value& value, bool prefix) const = 0;
    // The rows whose key equals any of the values (IN): ascending record numbers without
    // repeats; nullopt when no index has that key. `exact`, when given, tells whether every
    // row of the answer matches (whole keys of a bare field) so that no test is needed. This
    // one asks lookup() per value.
    virtual std::optional<std::vector<uint32_t>> lookupAny(const QString& keyExpression,
                                                           const std::vector<Value>& values,
                                                           bool* exact = nullptr) const;
};

class RecordSet : public RecordSchema, public RecordSource {
  public:
    ~RecordSet() override = default;

    // Structure.
    virtual int fieldCount() const = 0;
    virtual const Field& field(int i) const = 0;
    using RecordSource::field;  // the (alias, name) lookup of expressions stays visible
    // By name (long or short), without regard to case; -1 when there is none.
    virtual int fieldIndex(const QString& name) const = 0;

    // Navigation. Each returns false when the pointer ends at BOF or EOF (or on a failure).
    virtual bool goTop() = 0;
    virtual bool goBottom() = 0;
    virtual bool skip(int n = 1) = 0;
    virtual bool goTo(uint32_t recno) = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    // The current record number (RECNO()); recordCount() + 1 at EOF.
    virtual uint32_t currentRecno() const = 0;
    // Rows of the set, deleted ones included (RECCOUNT()).
    virtual uint32_t recordCount() const = 0;

    // The current record.
    virtual Value value(int field) const = 0;
    Value value(const QString& name) const {
        int i = fieldIndex(name);
        return i < 0 ? Value() : value(i);
    }
    virtual bool isDeleted() const = 0;
    virtual platform::Status replace(int field, const Value& v) = 0;
    platform::Status replace(const QString& name, const Value& v) {
        int i = fieldIndex(name);
        if (i < 0) return platform::Status::fail(QStringLiteral("Поле не знайдено: %1").arg(name));
        return replace(i, v);
    }
    // Appends a blank row and moves to it.
    virtual platform::Result<uint32_t> appendBlank() = 0;
    virtual platform::Status deleteCurrent() = 0;
    virtual platform::Status recallCurrent() = 0;

    // A filter (SET FILTER); nullopt removes it. The settings decide exact comparison,
    // date forms and whether deleted rows are seen.
    virtual void setFilter(std::optional<Expression> filter) = 0;
    virtual void setSettings(const ExprSettings& settings) = 0;
    virtual const ExprSettings& settings() const = 0;

    // LOCATE FOR cond from the top, and CONTINUE from the row after the current one.
    // True when a row was found; at EOF otherwise.
    bool locate(const Expression& cond) {
        locate_ = cond;
        if (!goTop()) return false;
        return scanFromCurrent();
    }
    bool continueLocate() {
        if (!locate_ || eof()) return false;
        if (!skip(1)) return false;
        return scanFromCurrent();
    }

    // RecordSource: the expression layer reads the current row through these.
    Value fieldValue(int slot) const override { return value(slot); }
    int recno() const override { return static_cast<int>(currentRecno()); }
    bool deleted() const override { return isDeleted(); }

    // RecordSchema: fields bind by index; the alias must be empty or this set's alias.
    std::optional<FieldBinding> bindField(const QString& alias,
                                          const QString& name) const override {
        if (!alias.isEmpty() && !alias_.isEmpty() && alias.compare(alias_, Qt::CaseInsensitive))
            return std::nullopt;
        int i = fieldIndex(name);
        if (i < 0) return std::nullopt;
        const Field& f = field(i);
        return FieldBinding{i, f.type, f.length, f.decimals};
    }

    // One operation over the set's tables (a query, a walk, a page of a grid; see
    // Table::beginOperation): inside it rows are read without looking for other processes'
    // changes, which show from the next one. Nests; RecordSetOperation holds one for a scope.
    virtual platform::Status beginOperation() { return platform::Status::ok(); }
    virtual void endOperation() {}

    // The index lookups this set offers queries; none by default.
    virtual const IndexLookup* indexLookup() const { return nullptr; }

    const QString& alias() const { return alias_; }
    void setAlias(const QString& alias) { alias_ = alias; }

  private:
    bool scanFromCurrent() {
        while (!eof()) {
            auto r = locate_->test(*this, settings());
            if (r && *r) return true;
            if (!skip(1)) return false;
        }
        return false;
    }

    QString alias_;
    std::optional<Expression> locate_;
};

// Holds RecordSet::beginOperation() for a scope.
class RecordSetOperation {
  public:
    explicit RecordSetOperation(RecordSet& set) : set_(set), status_(set.beginOperation()) {}
    ~RecordSetOperation() { set_.endOperation(); }
    RecordSetOperation(const RecordSetOperation&) = delete;
    RecordSetOperation& operator=(const RecordSetOperation&) = delete;
    const platform::Status& status() const { return status_; }

  private:
    RecordSet& set_;
    platform::Status status_;
};

}  // namespace xbase
