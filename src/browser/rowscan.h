#pragma once
// Reading many rows of a set at the cost of the data: a work area over a table is read in one
// buffered pass over its file in physical order, with no index steps; other sets (cursors)
// row by row. The browser's sets carry no filter, so the pass sees the rows the set shows.

#include <QByteArray>
#include <functional>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "xbase/recordset.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace browsing {

// The row a scan stands on.
class RowView {
  public:
    virtual ~RowView() = default;
    virtual xbase::Value value(int column) const = 0;
};

// Visits every row the set shows; the body returns false to stop. Tables in physical order.
// False when the pass stopped early or failed.
bool scanRows(xbase::RecordSet& set, const std::function<bool(const RowView&)>& body);

// The values of the columns of the rows that pick takes, in the set's own order (its tag, or
// physical order), read in one pass. The record pointer is put back.
platform::Result<std::vector<std::vector<xbase::Value>>> pickRows(
    xbase::RecordSet& set, const std::vector<int>& columns,
    const std::function<bool(const RowView&)>& pick);

// The record numbers of the rows of a work area over a table that pick takes, in the area's
// own order (its tag, or physical order), from one buffered pass; pick sees each row once, in
// physical order. Any other set has no record numbers to give (nullopt).
std::optional<platform::Result<std::vector<uint32_t>>> pickRecords(
    xbase::RecordSet& set, const std::function<bool(const xbase::Reader&)>& pick);

}  // namespace browsing
