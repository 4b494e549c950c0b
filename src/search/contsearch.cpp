#include "search/contsearch.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/paths.h"
#include "platform/text.h"
#include "search/wordsplit.h"
#include "xbase/cdx.h"
#include "xbase/table.h"

namespace search {

using platform::Result;
using R = Result<std::vector<QString>>;

namespace {

// The blanks QString::trimmed() drops, as Windows-1251 bytes.
bool isBlank(char c) {
    const auto u = uchar(c);
    return u == ' ' || (u >= 0x09 && u <= 0x0D) || u == 0xA0;
}

// A source row's id: its trimmed bytes, and the stored (padded) column for the ROWID tag.
struct RowId {
    std::string_view text;
    const char* stored = nullptr;
    bool operator<(const RowId& o) const { return text < o.text; }
    bool operator==(const RowId& o) const { return text == o.text; }
};

// The distinct words of a WORD tag, each at the tag's key length, one after the other.
struct Vocabulary {
    QByteArray words;
    int width = 0;
};

// Distinct words by index file; an entry holds while the file is the same file unchanged
// (the index build writes new files and renames them in place).
struct VocabularyCache {
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        qint64 mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    QMutex mutex;
    std::map<QString, std::pair<Stamp, Vocabulary>> entries;

    static std::optional<Stamp> stampOf(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
        return Stamp{st.st_dev, st.st_ino, st.st_size,
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
};

VocabularyCache& vocabularyCache() {
    static VocabularyCache c;
    return c;
}

// The smallest key of the same length greater than key; none after the greatest.
std::optional<QByteArray> keyAfter(QByteArray key) {
    for (qsizetype i = key.size() - 1; i >= 0; --i) {
        if (uchar(key[i]) != 0xFF) {
            key[i] = char(uchar(key[i]) + 1);
            return key;
        }
        key[i] = '\0';
    }
    return std::nullopt;
}

class ContIndex {
  public:
    static Result<std::unique_ptr<ContIndex>> open(const QString& tablePath);

    int wordWidth() const { return wordWidth_; }
    platform::CodePage codePage() const { return codePage_; }

    // The records whose word begins with key or (contains) holds it anywhere.
    platform::Status recordsOf(const QByteArray& key, WordMatch match, std::vector<quint32>& out);
    // The live records' ids, sorted, without repeats.
    std::vector<RowId> idsOf(const std::vector<quint32>& records) const;
    // The ids that have one of the (sorted) records among their rows, looked up in ROWID.
    Result<std::vector<RowId>> keepHaving(const std::vector<RowId>& ids,
                                          const std::vector<quint32>& sortedRecords);

  private:
    ContIndex() = default;
    const char* record(quint32 recno) const {
        return recno >= 1 && recno <= rows_
                   ? map_ + headerLength_ + qint64(recno - 1) * recordLength_
                   : nullptr;
    }
    Result<const Vocabulary*> vocabulary();
    platform::Status collect(xbase::CdxCursor& c, const QByteArray& prefix, bool exact,
                             std::vector<quint32>& out);

    QFile file_;
    const char* map_ = nullptr;
    qint64 headerLength_ = 0, recordLength_ = 0;
    quint32 rows_ = 0;
    int wordWidth_ = kWordWidth;
    platform::CodePage codePage_ = platform::CodePage::Windows1251;
    QString cdxPath_;
    std::unique_ptr<xbase::CdxFile> cdx_;
    bool wordReversed_ = false, rowidReversed_ = false;
    Vocabulary local_;  // when the file cannot be stamped
};

Result<std::unique_ptr<ContIndex>> ContIndex::open(const QString& tablePath) {
    using RI = Result<std::unique_ptr<ContIndex>>;
    std::unique_ptr<ContIndex> ix(new ContIndex);
    {
        auto table = xbase::Table::open(tablePath, xbase::OpenMode::ReadOnly);
        if (!table) return RI::fail(table.message());
        const xbase::Table& t = **table;
        if (t.fieldCount() < 2 || t.field(0).length != kRowIdWidth || t.field(0).offset != 1 ||
            t.field(1).length <= 0 || t.field(1).length > kWordWidth)
            return RI::fail(QStringLiteral("%1: не таблиця індексу слів").arg(tablePath));
        ix->headerLength_ = t.header().headerLength;
        ix->recordLength_ = t.header().recordLength;
        ix->rows_ = t.recordCount();
        ix->wordWidth_ = t.field(1).length;
        ix->codePage_ = t.codePage();
    }
    ix->file_.setFileName(tablePath);
    if (!ix->file_.open(QIODevice::ReadOnly))
        return RI::fail(QStringLiteral("%1: %2").arg(tablePath, ix->file_.errorString()));
    const qint64 size = ix->file_.size();
    const qint64 fit = ix->recordLength_ > 0
                           ? std::max<qint64>(0, (size - ix->headerLength_) / ix->recordLength_)
                           : 0;
    ix->rows_ = quint32(std::min<qint64>(ix->rows_, fit));
    if (ix->rows_ > 0) {
        ix->map_ = reinterpret_cast<const char*>(ix->file_.map(0, size));
        if (!ix->map_)
            return RI::fail(QStringLiteral("%1: %2").arg(tablePath, ix->file_.errorString()));
    }
    const QFileInfo fi(tablePath);
    auto cdxPath =
        platform::resolveExisting(fi.completeBaseName() + QStringLiteral(".cdx"), fi.path());
    if (!cdxPath) return RI::fail(cdxPath.message());
    ix->cdxPath_ = *cdxPath;
    // The index tables change only while their database is held exclusively for the build.
    auto cdx = xbase::CdxFile::open(*cdxPath, xbase::CdxOpenMode::Exclusive, ix->codePage_);
    if (!cdx) return RI::fail(cdx.message());
    ix->cdx_ = std::move(*cdx);
    const xbase::CdxTagInfo* word = ix->cdx_->tag(QStringLiteral("word"));
    const xbase::CdxTagInfo* rowid = ix->cdx_->tag(QStringLiteral("rowid"));
    if (!word || !rowid)
        return RI::fail(QStringLiteral("%1: немає тегів word і rowid").arg(*cdxPath));
    ix->wordReversed_ = word->descending;
    ix->rowidReversed_ = rowid->descending;
    return ix;
}

platform::Status ContIndex::collect(xbase::CdxCursor& c, const QByteArray& key, bool exact,
                                    std::vector<quint32>& out) {
    for (; c.isValid(); c.next()) {
        const QByteArray& k = c.entry().key;
        if (exact ? !(k.size() >= key.size() && std::memcmp(k.constData(), key.constData(),
                                                            size_t(key.size())) == 0 &&
                      std::all_of(k.begin() + key.size(), k.end(),
                                  [](char ch) { return ch == ' '; }))
                  : !k.startsWith(key))
            break;
        out.push_back(c.entry().recno);
    }
    return c.error();
}

Result<const Vocabulary*> ContIndex::vocabulary() {
    using RV = Result<const Vocabulary*>;
    VocabularyCache& cache = vocabularyCache();
    const auto stamp = VocabularyCache::stampOf(cdxPath_);
    QMutexLocker lock(&cache.mutex);
    if (stamp) {
        auto it = cache.entries.find(cdxPath_);
        if (it != cache.entries.end() && it->second.first == *stamp) return &it->second.second;
    }
    auto cursor = cdx_->cursor(QStringLiteral("word"));
    if (!cursor) return RV::fail(cursor.message());
    cursor->setReversed(wordReversed_);
    Vocabulary v;
    v.width = cdx_->tag(QStringLiteral("word"))->keyLength;
    // One seek per distinct word, past all of its rows.
    cursor->first();
    while (cursor->isValid()) {
        const QByteArray key = cursor->entry().key.leftJustified(v.width, ' ', true);
        v.words.append(key);
        const auto after = keyAfter(key);
        if (!after) break;
        cursor->seek(*after, xbase::CdxSeekMode::Exact);
    }
    if (!cursor->error()) return RV::fail(cursor->error().message());
    if (!stamp) {
        local_ = std::move(v);
        return &local_;
    }
    if (cache.entries.size() >= 16) cache.entries.clear();
    auto& slot = cache.entries[cdxPath_];
    slot = {*stamp, std::move(v)};
    return &slot.second;
}

platform::Status ContIndex::recordsOf(const QByteArray& key, WordMatch match,
                                      std::vector<quint32>& out) {
    auto cursor = cdx_->cursor(QStringLiteral("word"));
    if (!cursor) return cursor.status();
    cursor->setReversed(wordReversed_);
    if (match == WordMatch::BeginsWith) {
        cursor->seek(key, xbase::CdxSeekMode::Prefix);
        return collect(*cursor, key, false, out);
    }
    auto vocab = vocabulary();
    if (!vocab) return vocab.status();
    const QByteArray& words = (*vocab)->words;
    const qsizetype w = (*vocab)->width;
    if (w <= 0 || key.size() > w) return platform::Status::ok();
    const char* base = words.constData();
    qsizetype from = 0;
    while (from + key.size() <= words.size()) {
        const void* hit = memmem(base + from, size_t(words.size() - from), key.constData(),
                                 size_t(key.size()));
        if (!hit) break;
        const qsizetype at = static_cast<const char*>(hit) - base;
        const qsizetype word = at / w;
        if (at - word * w + key.size() > w) {
            from = at + 1;  // ran over into the next word
            continue;
        }
        const QByteArray stored(base + word * w, w);
        cursor->seek(stored, xbase::CdxSeekMode::Exact);
        if (platform::Status s = collect(*cursor, stored, true, out); !s) return s;
        from = (word + 1) * w;
    }
    return platform::Status::ok();
}

std::vector<RowId> ContIndex::idsOf(const std::vector<quint32>& records) const {
    std::vector<RowId> ids;
    ids.reserve(records.size());
    for (quint32 r : records) {
        const char* rec = record(r);
        if (!rec || rec[0] == '*') continue;
        const char* b = rec + 1;
        const char* e = b + kRowIdWidth;
        while (b < e && isBlank(*b)) ++b;
        while (e > b && isBlank(e[-1])) --e;
        ids.push_back({std::string_view(b, size_t(e - b)), rec + 1});
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

Result<std::vector<RowId>> ContIndex::keepHaving(const std::vector<RowId>& ids,
                                                 const std::vector<quint32>& sortedRecords) {
    using RK = Result<std::vector<RowId>>;
    auto cursor = cdx_->cursor(QStringLiteral("rowid"));
    if (!cursor) return RK::fail(cursor.message());
    cursor->setReversed(rowidReversed_);
    std::vector<RowId> kept;
    for (const RowId& id : ids) {
        const QByteArray key(id.stored, kRowIdWidth);
        cursor->seek(key, xbase::CdxSeekMode::Exact);
        for (; cursor->isValid() && cursor->entry().key == key; cursor->next())
            if (std::binary_search(sortedRecords.begin(), sortedRecords.end(),
                                   cursor->entry().recno) &&
                record(cursor->entry().recno) && record(cursor->entry().recno)[0] != '*') {
                kept.push_back(id);
                break;
            }
        if (!cursor->error()) return RK::fail(cursor->error().message());
    }
    return kept;
}

}  // namespace

R findRowIds(const QString& contTablePath, const QStringList& words, WordMatch match) {
    auto opened = ContIndex::open(contTablePath);
    if (!opened) return R::fail(opened.message());
    ContIndex& ix = **opened;

    std::vector<QByteArray> keys;
    for (const QString& w : words) {
        const QString k = searchWordKey(w, ix.wordWidth());
        if (k.isEmpty()) continue;
        const QByteArray bytes = platform::encode(k, ix.codePage());
        // A letter the code page lacks is in no stored word.
        if (platform::decode(bytes, ix.codePage()) != k) return std::vector<QString>();
        keys.push_back(bytes);
    }
    if (keys.empty()) return std::vector<QString>();

    std::vector<std::vector<quint32>> records(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        if (platform::Status s = ix.recordsOf(keys[i], match, records[i]); !s)
            return R::fail(s.message());
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a.size() < b.size(); });

    std::vector<RowId> ids = ix.idsOf(records.front());
    for (size_t i = 1; i < records.size() && !ids.empty(); ++i) {
        std::vector<quint32>& rec = records[i];
        // Checking an id through ROWID costs about as much as reading a few dozen records.
        if (ids.size() * 32 < rec.size()) {
            std::sort(rec.begin(), rec.end());
            auto kept = ix.keepHaving(ids, rec);
            if (!kept) return R::fail(kept.message());
            ids = std::move(*kept);
        } else {
            const std::vector<RowId> other = ix.idsOf(rec);
            std::vector<RowId> both;
            std::set_intersection(ids.begin(), ids.end(), other.begin(), other.end(),
                                  std::back_inserter(both));
            ids = std::move(both);
        }
    }
    std::vector<QString> out;
    out.reserve(ids.size());
    for (const RowId& id : ids)
        out.push_back(platform::decode(QByteArray(id.text.data(), qsizetype(id.text.size())),
                                       ix.codePage()));
    return out;
}

}  // namespace search
