#pragma once
// Index lookups over a table's structural index, for the query planner: a condition that
// compares an indexed key with a value (or a prefix) reads the matching record numbers from
// the tag instead of scanning the table.

#include "xbase/recordset.h"

namespace xbase {

class Table;

class TableIndexLookup : public IndexLookup {
  public:
    explicit TableIndexLookup(Table& table) : table_(table) {}
    // Uses an ascending MACHINE tag without FOR clause whose key, as printed, equals
    // keyExpression (letter case aside). The answer may hold rows that do not match (EXACT
    // off, keys cut to their length): the planner tests every row again.
    std::optional<std::vector<uint32_t>> lookup(const QString& keyExpression, const Value& value,
                                                bool prefix) const override;
    // One tag cursor for all the values, sought in key order.
    std::optional<std::vector<uint32_t>> lookupAny(const QString& keyExpression,
                                                   const std::vector<Value>& values,
                                                   bool* exact = nullptr) const override;

  private:
    Table& table_;
};

}  // namespace xbase
