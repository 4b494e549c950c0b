#include "xbase/exprrecords.h"

#include "platform/text.h"

namespace xbase {

MemoryRecords::MemoryRecords(QString alias, std::vector<Column> columns)
    : alias_(std::move(alias)), columns_(std::move(columns)) {}

int MemoryRecords::append(std::vector<Value> values, bool deleted) {
    values.resize(columns_.size());
    rows_.push_back(Row{std::move(values), deleted});
    current_ = int(rows_.size()) - 1;
    return current_ + 1;
}

bool MemoryRecords::go(int recno) {
    if (recno < 1 || recno > int(rows_.size())) return false;
    current_ = recno - 1;
    return true;
}

void MemoryRecords::setDeleted(bool deleted) {
    if (current_ >= 0) rows_[current_].deleted = deleted;
}

void MemoryRecords::setValue(const QString& name, const Value& value) {
    const int c = column(QString(), name);
    if (current_ >= 0 && c >= 0) rows_[current_].values[c] = value;
}

int MemoryRecords::column(const QString& alias, const QString& name) const {
    if (!alias.isEmpty() && !platform::equalsNoCase(alias, alias_)) return -1;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (platform::equalsNoCase(columns_[i].name, name)) return int(i);
    return -1;
}

std::optional<FieldBinding> MemoryRecords::bindField(const QString& alias,
                                                     const QString& name) const {
    const int c = column(alias, name);
    if (c < 0) return std::nullopt;
    const Column& col = columns_[c];
    return FieldBinding{c, col.type, col.width, col.decimals};
}

Value MemoryRecords::fieldValue(int slot) const {
    if (current_ < 0 || slot < 0 || slot >= int(columns_.size())) return Value();
    return rows_[current_].values[slot];
}

std::optional<Value> MemoryRecords::field(const QString& alias, const QString& name) const {
    const int c = column(alias, name);
    if (c < 0) return std::nullopt;
    return fieldValue(c);
}

bool MemoryRecords::deleted() const { return current_ >= 0 && rows_[current_].deleted; }

}  // namespace xbase
