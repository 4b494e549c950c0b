#pragma once
// Reading chosen records of a work area (the rows an index lookup gave) without a pass over
// the table: each record read once, inside one operation, only the fields asked for decoded.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "xbase/value.h"

namespace xbase {

class WorkArea;

// Puts record numbers (without repeats) in the order the area walks them: its tag's order,
// or physical order. False, changing nothing, when that order cannot be told from the
// records (a temporary order, a filter): walk the area instead. Records the tag does not
// hold (a FOR clause) are dropped, as its walk does not show them.
platform::Result<bool> sortInAreaOrder(const WorkArea& area, std::vector<uint32_t>& recnos);

// The values of `fields` of the records, one row per record the area shows (deleted ones
// left out unless its settings show them), in record-number order, or with `inAreaOrder` in
// the order the area walks them (nullopt when sortInAreaOrder cannot tell it). The record
// pointer does not move.
platform::Result<std::optional<std::vector<std::vector<Value>>>> pickRecords(
    const WorkArea& area, std::vector<uint32_t> recnos, const std::vector<int>& fields,
    bool inAreaOrder);

}  // namespace xbase
