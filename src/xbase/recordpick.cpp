#include "xbase/recordpick.h"

#include <QByteArray>
#include <algorithm>

#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

namespace xbase {

namespace {

using Rows = std::vector<std::vector<Value>>;

void sortUnique(std::vector<uint32_t>& recnos) {
    std::sort(recnos.begin(), recnos.end());
    recnos.erase(std::unique(recnos.begin(), recnos.end()), recnos.end());
}

}  // namespace

platform::Result<bool> sortInAreaOrder(const WorkArea& area, std::vector<uint32_t>& recnos) {
    if (area.hasFilter() || area.hasTemporaryOrder()) return false;
    sortUnique(recnos);
    if (area.order().isEmpty()) return true;
    const Table& table = area.table();
    const TableIndex* index = table.index();
    const TableIndex::Tag* tag = index ? index->tag(area.order()) : nullptr;
    if (!tag) return false;
    const TableOperation op(table);
    if (!op.status()) return op.status();
    struct Keyed {
        QByteArray key;
        uint32_t recno;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(recnos.size());
    QByteArray record(table.header().recordLength, ' ');
    for (uint32_t r : recnos) {
        if (r < 1 || r > table.recordCount()) continue;
        if (Problem p = table.readRecord(r, record.data()); p.kind != ErrorKind::None)
            return p.status();
        auto key = index->keyOf(*tag, record.constData(), r);
        if (!key) return key.status();
        if (*key) keyed.push_back({std::move(**key), r});
    }
    // A tag keeps equal keys in record order; walked backwards both turn round.
    const bool descending = tag->info.descending != area.orderDescending();
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const int c = a.key.compare(b.key);
        if (c != 0) return descending ? c > 0 : c < 0;
        return descending ? a.recno > b.recno : a.recno < b.recno;
    });
    recnos.clear();
    for (const Keyed& k : keyed) recnos.push_back(k.recno);
    return true;
}

platform::Result<std::optional<Rows>> pickRecords(const WorkArea& area,
                                                  std::vector<uint32_t> recnos,
                                                  const std::vector<int>& fields,
                                                  bool inAreaOrder) {
    if (area.hasFilter()) return std::optional<Rows>();
    if (inAreaOrder) {
        auto sorted = sortInAreaOrder(area, recnos);
        if (!sorted) return sorted.status();
        if (!*sorted) return std::optional<Rows>();
    } else {
        sortUnique(recnos);
    }
    const Table& table = area.table();
    const TableOperation op(table);
    if (!op.status()) return op.status();
    const bool withDeleted = area.settings().deletedVisible;
    QByteArray record(table.header().recordLength, ' ');
    Rows rows;
    rows.reserve(recnos.size());
    for (uint32_t r : recnos) {
        if (r < 1 || r > table.recordCount()) continue;
        if (Problem p = table.readRecord(r, record.data()); p.kind != ErrorKind::None)
            return p.status();
        if (record[0] == '*' && !withDeleted) continue;
        std::vector<Value> values;
        values.reserve(fields.size());
        for (int f : fields) {
            auto v = table.decode(record.constData(), f, r);
            values.push_back(v ? std::move(*v) : Value());
        }
        rows.push_back(std::move(values));
    }
    return std::optional<Rows>(std::move(rows));
}

}  // namespace xbase
