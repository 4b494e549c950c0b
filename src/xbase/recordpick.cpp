#include "xbase/recordpick.h"

#include <QByteArray>
#include <algorithm>

#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

namespace xbase {

namespace {

using Rows = std::vector<std::vector<Value>>;

struct Picked {
    QByteArray key;  // in the area's tag; empty in physical order
    uint32_t recno = 0;
    std::vector<Value> values;
};

// The tag whose order the area walks, in `tag` (none in physical order); false when that
// order cannot be told from the records.
bool orderOf(const WorkArea& area, const TableIndex::Tag*& tag, bool& descending) {
    tag = nullptr;
    descending = false;
    if (area.hasFilter() || area.hasTemporaryOrder()) return false;
    if (area.order().isEmpty()) return true;
    const TableIndex* index = area.table().index();
    tag = index ? index->tag(area.order()) : nullptr;
    if (tag) descending = tag->info.descending != area.orderDescending();
    return tag != nullptr;
}

// Each record read once, in one operation: its key in the tag (records the tag does not hold
// are left out, as its walk does not show them) and the fields' values; deleted records too
// unless `visibleOnly`.
platform::Result<std::vector<Picked>> readPicked(const WorkArea& area, std::vector<uint32_t> recnos,
                                                 const TableIndex::Tag* tag,
                                                 const std::vector<int>& fields, bool visibleOnly) {
    std::sort(recnos.begin(), recnos.end());
    recnos.erase(std::unique(recnos.begin(), recnos.end()), recnos.end());
    const Table& table = area.table();
    const TableOperation op(table);
    if (!op.status()) return op.status();
    QByteArray record(table.header().recordLength, ' ');
    std::vector<Picked> picked;
    picked.reserve(recnos.size());
    for (uint32_t r : recnos) {
        if (r < 1 || r > table.recordCount()) continue;
        if (Problem p = table.readRecord(r, record.data()); p.kind != ErrorKind::None)
            return p.status();
        if (visibleOnly && record[0] == '*') continue;
        Picked p;
        p.recno = r;
        if (tag) {
            auto key = table.index()->keyOf(*tag, record.constData(), r);
            if (!key) return key.status();
            if (!*key) continue;
            p.key = std::move(**key);
        }
        p.values.reserve(fields.size());
        for (int f : fields) {
            auto v = table.decode(record.constData(), f, r);
            p.values.push_back(v ? std::move(*v) : Value());
        }
        picked.push_back(std::move(p));
    }
    return picked;
}

// A tag keeps equal keys in record order; walked backwards both turn round.
void sortByKey(std::vector<Picked>& picked, bool descending) {
    std::sort(picked.begin(), picked.end(), [&](const Picked& a, const Picked& b) {
        const int c = a.key.compare(b.key);
        if (c != 0) return descending ? c > 0 : c < 0;
        return descending ? a.recno > b.recno : a.recno < b.recno;
    });
}

}  // namespace

platform::Result<bool> sortInAreaOrder(const WorkArea& area, std::vector<uint32_t>& recnos) {
    const TableIndex::Tag* tag = nullptr;
    bool descending = false;
    if (!orderOf(area, tag, descending)) return false;
    auto picked = readPicked(area, recnos, tag, {}, false);
    if (!picked) return picked.status();
    if (tag) sortByKey(*picked, descending);
    recnos.clear();
    for (const Picked& p : *picked) recnos.push_back(p.recno);
    return true;
}

platform::Result<std::optional<Rows>> pickRecords(const WorkArea& area,
                                                  std::vector<uint32_t> recnos,
                                                  const std::vector<int>& fields,
                                                  bool inAreaOrder) {
    if (area.hasFilter()) return std::optional<Rows>();
    const TableIndex::Tag* tag = nullptr;
    bool descending = false;
    if (inAreaOrder && !orderOf(area, tag, descending)) return std::optional<Rows>();
    auto picked = readPicked(area, std::move(recnos), tag, fields, !area.settings().deletedVisible);
    if (!picked) return picked.status();
    if (tag) sortByKey(*picked, descending);
    Rows rows;
    rows.reserve(picked->size());
    for (Picked& p : *picked) rows.push_back(std::move(p.values));
    return std::optional<Rows>(std::move(rows));
}

}  // namespace xbase
