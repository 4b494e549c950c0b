#include "browser/rowscan.h"

#include <algorithm>
#include <optional>

#include "xbase/cursor.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

namespace browsing {

namespace {

class SetRow : public RowView {
  public:
    explicit SetRow(xbase::RecordSet& set) : set_(set) {}
    xbase::Value value(int column) const override { return set_.value(column); }

  private:
    xbase::RecordSet& set_;
};

class CursorRow : public RowView {
  public:
    explicit CursorRow(const xbase::Cursor& c) : c_(c) {}
    xbase::Value value(int column) const override { return c_.valueAt(recno, column); }
    uint32_t recno = 0;

  private:
    const xbase::Cursor& c_;
};

// Visits the rows of an in-memory set by number: no pointer moves.
bool scanCursor(const xbase::Cursor& c, const std::function<bool(const RowView&)>& body) {
    CursorRow row(c);
    const bool deleted = c.settings().deletedVisible;
    for (uint32_t r = 1; r <= c.recordCount(); ++r) {
        if (!deleted && c.deletedAt(r)) continue;
        row.recno = r;
        if (!body(row)) return false;
    }
    return true;
}

class TableRow : public RowView {
  public:
    explicit TableRow(const xbase::Reader& reader) : reader_(reader) {}
    xbase::Value value(int column) const override {
        auto v = reader_.value(column);
        return v ? *v : xbase::Value();
    }

  private:
    const xbase::Reader& reader_;
};

// How a work area's order sorts raw records: by the bytes of one character column (a tag on
// that bare column, machine collation, no FOR), or physically. None: only its own steps know.
struct RawOrder {
    int offset = -1, length = 0;  // -1: physical
    bool descending = false;
};

std::optional<RawOrder> rawOrderOf(const xbase::WorkArea& area) {
    if (area.hasTemporaryOrder()) return std::nullopt;
    if (area.order().isEmpty()) return RawOrder{};
    const xbase::TableIndex* index = area.table().index();
    if (!index) return std::nullopt;
    for (const xbase::TableIndex::Tag& tag : index->tags()) {
        if (tag.info.name.compare(area.order(), Qt::CaseInsensitive) != 0) continue;
        if (tag.bareField < 0 || tag.bareField >= area.fieldCount() || tag.info.hasFor ||
            !tag.info.forExpression.isEmpty() || !tag.info.isMachine())
            return std::nullopt;
        const xbase::Field& f = area.field(tag.bareField);
        if (f.type != xbase::FieldType::Character || tag.info.keyLength != f.length)
            return std::nullopt;
        return RawOrder{f.offset, f.length, tag.info.descending != area.orderDescending()};
    }
    return std::nullopt;
}

}  // namespace

bool scanRows(xbase::RecordSet& set, const std::function<bool(const RowView&)>& body) {
    if (auto* area = dynamic_cast<xbase::WorkArea*>(&set)) {
        xbase::Reader reader(area->table(), area->settings().deletedVisible);
        const TableRow row(reader);
        while (reader.next())
            if (!body(row)) return false;
        return reader.problem().kind == xbase::ErrorKind::None;
    }
    if (auto* c = dynamic_cast<xbase::Cursor*>(&set)) return scanCursor(*c, body);
    const SetRow row(set);
    return xbase::forEachRow(set, [&] { return body(row); });
}

platform::Result<std::vector<std::vector<xbase::Value>>> pickRows(
    xbase::RecordSet& set, const std::vector<int>& columns,
    const std::function<bool(const RowView&)>& pick) {
    using Rows = std::vector<std::vector<xbase::Value>>;
    auto valuesOf = [&](const RowView& row) {
        std::vector<xbase::Value> v;
        v.reserve(columns.size());
        for (int c : columns) v.push_back(row.value(c));
        return v;
    };
    auto* area = dynamic_cast<xbase::WorkArea*>(&set);
    const std::optional<RawOrder> order = area ? rawOrderOf(*area) : std::nullopt;
    if (auto* c = dynamic_cast<xbase::Cursor*>(&set)) {
        Rows rows;
        scanCursor(*c, [&](const RowView& row) {
            if (pick(row)) rows.push_back(valuesOf(row));
            return true;
        });
        return rows;
    }
    if (!order) {
        Rows rows;
        const SetRow row(set);
        xbase::forEachRow(set, [&] {
            if (pick(row)) rows.push_back(valuesOf(row));
            return true;
        });
        return rows;
    }
    struct Picked {
        QByteArray key;
        uint32_t recno;
        std::vector<xbase::Value> values;
    };
    std::vector<Picked> picked;
    xbase::Reader reader(area->table(), area->settings().deletedVisible);
    const TableRow row(reader);
    while (reader.next()) {
        if (!pick(row)) continue;
        Picked p{QByteArray(), reader.recno(), valuesOf(row)};
        if (order->offset >= 0) p.key = QByteArray(reader.raw() + order->offset, order->length);
        picked.push_back(std::move(p));
    }
    if (reader.problem().kind != xbase::ErrorKind::None)
        return platform::Status::fail(reader.problem().message);
    // A tag keeps equal keys in record order; walked backwards both turn round.
    std::sort(picked.begin(), picked.end(), [&](const Picked& a, const Picked& b) {
        const int c = a.key.compare(b.key);
        if (c != 0) return order->descending ? c > 0 : c < 0;
        return order->descending ? a.recno > b.recno : a.recno < b.recno;
    });
    Rows rows;
    rows.reserve(picked.size());
    for (Picked& p : picked) rows.push_back(std::move(p.values));
    return rows;
}

std::optional<platform::Result<std::vector<uint32_t>>> pickRecords(
    xbase::RecordSet& set, const std::function<bool(const xbase::Reader&)>& pick) {
    using Records = platform::Result<std::vector<uint32_t>>;
    auto* area = dynamic_cast<xbase::WorkArea*>(&set);
    if (!area) return std::nullopt;
    const std::optional<RawOrder> order = rawOrderOf(*area);
    struct Picked {
        QByteArray key;
        uint32_t recno;
    };
    std::vector<Picked> picked;
    {
        xbase::Reader reader(area->table(), area->settings().deletedVisible);
        while (reader.next()) {
            if (!pick(reader)) continue;
            Picked p{QByteArray(), reader.recno()};
            if (order && order->offset >= 0)
                p.key = QByteArray(reader.raw() + order->offset, order->length);
            picked.push_back(std::move(p));
        }
        if (reader.problem().kind != xbase::ErrorKind::None)
            return Records(platform::Status::fail(reader.problem().message));
    }
    std::vector<uint32_t> recnos;
    recnos.reserve(picked.size());
    if (order) {
        // A tag keeps equal keys in record order; walked backwards both turn round.
        if (order->offset >= 0 || order->descending)
            std::sort(picked.begin(), picked.end(), [&](const Picked& a, const Picked& b) {
                const int c = a.key.compare(b.key);
                if (c != 0) return order->descending ? c > 0 : c < 0;
                return order->descending ? a.recno > b.recno : a.recno < b.recno;
            });
        for (const Picked& p : picked) recnos.push_back(p.recno);
        return Records(std::move(recnos));
    }
    // An order only the area's own steps know: walked once, keeping the rows picked.
    std::vector<bool> taken(area->recordCount() + 1, false);
    for (const Picked& p : picked)
        if (p.recno < taken.size()) taken[p.recno] = true;
    xbase::forEachRow(*area, [&] {
        const uint32_t r = area->currentRecno();
        if (r < taken.size() && taken[r]) recnos.push_back(r);
        return true;
    });
    return Records(std::move(recnos));
}

}  // namespace browsing
