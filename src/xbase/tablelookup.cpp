#include "xbase/tablelookup.h"

#include <algorithm>

#include "platform/text.h"
#include "xbase/cdxkey.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"

namespace xbase {

namespace {

void sortUnique(std::vector<uint32_t>& rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

// An ascending MACHINE tag without FOR clause whose printed key is the expression.
const TableIndex::Tag* tagFor(const TableIndex& index, const QString& keyExpression) {
    for (const TableIndex::Tag& tag : index.tags()) {
        if (!tag.key || !tag.info.forExpression.isEmpty() || tag.info.descending ||
            !tag.info.isMachine())
            continue;
        auto tree = parseExpression(tag.info.keyExpression);
        if (tree && printExpression(**tree).compare(keyExpression, Qt::CaseInsensitive) == 0)
            return &tag;
    }
    return nullptr;
}

}  // namespace

std::optional<std::vector<uint32_t>> IndexLookup::lookupAny(const QString& keyExpression,
                                                            const std::vector<Value>& values,
                                                            bool* exact) const {
    if (exact) *exact = false;
    std::vector<uint32_t> rows;
    for (const Value& v : values) {
        if (v.isNull()) continue;
        auto found = lookup(keyExpression, v, false);
        if (!found) return std::nullopt;
        rows.insert(rows.end(), found->begin(), found->end());
    }
    sortUnique(rows);
    return rows;
}

std::optional<std::vector<uint32_t>> TableIndexLookup::lookup(const QString& keyExpression,
                                                              const Value& value,
                                                              bool prefix) const {
    (void)prefix;  // equality is read as a prefix too: the planner filters the rows again
    // One operation: the index lock is taken once for all the cursor's steps.
    const TableOperation op(table_);
    TableIndex* index = table_.index();
    if (!index || value.isNull()) return std::nullopt;
    const TableIndex::Tag* tag = tagFor(*index, keyExpression);
    if (!tag) return std::nullopt;
    auto key = index->seekKey(*tag, value);
    if (!key) return std::nullopt;
    auto cursor = index->cursor(tag->info.name);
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

std::optional<std::vector<uint32_t>> TableIndexLookup::lookupAny(const QString& keyExpression,
                                                                 const std::vector<Value>& values,
                                                                 bool* exact) const {
    if (exact) *exact = false;
    const TableOperation op(table_);
    TableIndex* index = table_.index();
    if (!index) return std::nullopt;
    const TableIndex::Tag* tag = tagFor(*index, keyExpression);
    if (!tag) return std::nullopt;
    // Whole keys: a character value is padded to the key's length, so "1" does not take
    // "10"; a value longer than the key keeps its cut form and the planner tests the rows.
    const bool character = tag->info.keyType == CdxKeyType::Character;
    const char fill = cdxFillByte(tag->info.keyType);
    // Equal whole keys of a bare character field are equal values when each value's bytes
    // are the whole text, nothing cut and nothing the code page lacks.
    const Field* bare = tag->bareField >= 0 ? &table_.field(tag->bareField) : nullptr;
    bool whole = character && bare && bare->type == FieldType::Character && !bare->isNullable() &&
                 bare->length == tag->info.keyLength;
    std::vector<QByteArray> keys;
    keys.reserve(values.size());
    for (const Value& v : values) {
        if (v.isNull()) continue;
        auto key = index->seekKey(*tag, v);
        if (!key) return std::nullopt;
        if (whole) {
            QString text = v.isText() ? v.asText() : QString();
            while (text.endsWith(QLatin1Char(' '))) text.chop(1);
            const QByteArray bytes = platform::encode(text, table_.codePage());
            whole = v.isText() && bytes.size() <= tag->info.keyLength &&
                    platform::decode(bytes, table_.codePage()) == text;
        }
        keys.push_back(character ? cdxPadKey(*key, tag->info.keyLength, fill) : *key);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    auto cursor = index->cursor(tag->info.name);
    if (!cursor) return std::nullopt;
    std::vector<uint32_t> rows;
    std::vector<quint32> taken;
    for (const QByteArray& key : keys) {
        const CdxSeekResult r = cursor->seek(key, CdxSeekMode::Prefix);
        if (!cursor->error()) return std::nullopt;
        if (r.eof) break;  // no key follows: the later (greater) keys have no rows either
        taken.clear();
        cursor->collect(key, SIZE_MAX, taken);
        if (!cursor->error()) return std::nullopt;
        rows.insert(rows.end(), taken.begin(), taken.end());
    }
    sortUnique(rows);
    if (exact) *exact = whole;
    return rows;
}

}  // namespace xbase
