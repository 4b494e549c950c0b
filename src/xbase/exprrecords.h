#pragma once
// Records held in memory behind the expression interfaces: for work sets built in code and
// for tests and benchmarks of expressions.

#include <QString>
#include <vector>

#include "xbase/expr.h"

namespace xbase {

class MemoryRecords : public RecordSchema, public RecordSource {
  public:
    struct Column {
        QString name;
        FieldType type = FieldType::Character;
        int width = 10;
        int decimals = 0;
    };

    explicit MemoryRecords(QString alias, std::vector<Column> columns);

    // Appends a row (missing values are NULL) and makes it current; its 1-based number.
    int append(std::vector<Value> values, bool deleted = false);
    int count() const { return int(rows_.size()); }
    // Moves to a 1-based record; false when there is no such record.
    bool go(int recno);
    void setDeleted(bool deleted);
    void setValue(const QString& name, const Value& value);

    std::optional<FieldBinding> bindField(const QString& alias, const QString& name) const override;
    Value fieldValue(int slot) const override;
    std::optional<Value> field(const QString& alias, const QString& name) const override;
    int recno() const override { return current_ + 1; }
    bool deleted() const override;

  private:
    int column(const QString& alias, const QString& name) const;

    struct Row {
        std::vector<Value> values;
        bool deleted = false;
    };
    QString alias_;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    int current_ = -1;
};

}  // namespace xbase
