#include "xbase/tablelookup.h"

#include <algorithm>

#include "xbase/table.h"
#include "xbase/tableindex.h"

namespace xbase {

std::optional<std::vector<uint32_t>> TableIndexLookup::lookup(const QString& keyExpression,
                                                              const Value& value,
                                                              bool prefix) const {
    (void)prefix;  // equality is read as a prefix too: the planner filters the rows again
    TableIndex* index = table_.index();
    if (!index || value.isNull()) return std::nullopt;
    for (const TableIndex::Tag& tag : index->tags()) {
        if (!tag.key || !tag.info.forExpression.isEmpty() || tag.info.descending ||
            !tag.info.isMachine())
            continue;
        auto tree = parseExpression(tag.info.keyExpression);
        if (!tree || printExpression(**tree).compare(keyExpression, Qt::CaseInsensitive) != 0)
            continue;
        auto key = index->seekKey(tag, value);
        if (!key) return std::nullopt;
        auto cursor = index->cursor(tag.info.name);
        if (!cursor) return std::nullopt;
        std::vector<uint32_t> rows;
        CdxSeekResult r = cursor->seek(*key, CdxSeekMode::Prefix);
        if (!r.eof) {
            for (bool ok = cursor->isValid(); ok && cursor->entry().key.startsWith(*key);
                 ok = cursor->next())
                rows.push_back(cursor->entry().recno);
        }
        if (!cursor->error()) return std::nullopt;
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    return std::nullopt;
}

}  // namespace xbase
