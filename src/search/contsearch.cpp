#include "search/contsearch.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/paths.h"
#include "platform/text.h"
#include "search/wordsplit.h"
#include "xbase/cdx.h"
#include "xbase/fileio.h"
#include "xbase/table.h"

namespace search {

using platform::Result;
using R = Result<std::vector<QString>>;

namespace {

constexpr quint32 kNone = 0xFFFFFFFFu;

// The blanks QString::trimmed() drops, as Windows-1251 bytes.
bool isBlank(char c) {
    const auto u = uchar(c);
    return u == ' ' || (u >= 0x09 && u <= 0x0D) || u == 0xA0;
}

// Where needle first stands in hay; nullptr when nowhere.
const char* findIn(const char* hay, size_t hayLength, const char* needle, size_t length) {
    const std::string_view h(hay, hayLength);
    const size_t at = h.find(std::string_view(needle, length));
    return at == std::string_view::npos ? nullptr : hay + at;
}

std::string_view trimmedId(const char* rec) {
    const char* b = rec + 1;
    const char* e = b + kRowIdWidth;
    while (b < e && isBlank(*b)) ++b;
    while (e > b && isBlank(e[-1])) --e;
    return std::string_view(b, size_t(e - b));
}

// The distinct words of a WORD tag, each at the tag's key length, one after the other.
struct Vocabulary {
    QByteArray words;
    int width = 0;
    // The same words without their padding, each ended by a line feed, and where each begins:
    // a shorter text to look through for keys without blanks. Empty when a word holds a line
    // feed itself.
    QByteArray compact;
    std::vector<quint32> starts;
    std::vector<quint32> counts;  // index rows of each word
    const char* word(size_t i) const { return words.constData() + i * size_t(width); }
    size_t size() const { return counts.size(); }
};

// The index table's rows as runs of one source row: the rows of a source row are written
// together, so a run is where the rowid stays the same. Runs of the same id (a source table
// holding the id twice) share one ordinal and are chained.
struct Runs {
    std::vector<quint32> start;  // first record of each run, ascending, then rows + 1
    std::vector<quint32> id;     // the ordinal of each run's id
    std::vector<quint32> next;   // the next run of the same id, or kNone
    std::vector<quint32> first;  // the first run of each ordinal
    bool anyDeleted = false;     // whether any index row is marked deleted
    // The run of each 256th record (records 1, 257, 513, ...): a record's run is then
    // searched for among the few runs of its stretch.
    std::vector<quint32> atStretch;
    static constexpr int kStretchBits = 8;
    quint32 runOf(quint32 recno) const {
        const size_t k = size_t(recno - 1) >> kStretchBits;
        const auto lo = start.begin() + atStretch[k];
        const auto hi =
            k + 1 < atStretch.size() ? start.begin() + atStretch[k + 1] + 1 : start.end();
        return quint32(std::upper_bound(lo, hi, recno) - start.begin()) - 1;
    }
};

// What is kept of an index table between searches while its two files stay the same files,
// unchanged (the index build writes new files and renames them in place).
struct Kept {
    using Stamp = xbase::FileStamp;
    Stamp table, index;
    std::unique_ptr<Vocabulary> vocabulary;
    // Mapped in the background once the table is first opened; until then searches do
    // without it.
    QMutex runsMutex;
    std::shared_ptr<const Runs> runs;
    bool mapping = false;
    std::shared_ptr<const Runs> knownRuns() {
        QMutexLocker lock(&runsMutex);
        return runs;
    }

    static std::optional<Stamp> stampOf(const QString& path) { return xbase::fileStamp(path); }
};

struct KeptTables {
    QMutex mutex;
    std::map<QString, std::shared_ptr<Kept>> tables;
};

KeptTables& keptTables() {
    static KeptTables k;
    return k;
}

class ContIndex;

// The stored words one search word matches, how many index rows they have, and their records
// (read only for the rarest search word).
class WordRows {
  public:
    WordRows(QByteArray key, WordMatch match) : key_(std::move(key)), match_(match) {}
    // Finds the matching stored words and counts their index rows: a start's run of keys in
    // the tag, a part of a word in the vocabulary.
    platform::Status start(ContIndex& ix);
    quint64 total() const { return total_; }
    // The records of every matching word, from the WORD tag.
    platform::Status readAll(ContIndex& ix);
    const std::vector<quint32>& records() const { return records_; }
    // Whether a stored word (the table's column) matches.
    bool matches(const char* word, int width) const;

  private:
    QByteArray key_;
    WordMatch match_;
    std::vector<quint32> words_;  // indexes into the vocabulary
    quint64 total_ = 0;
    const Vocabulary* vocabulary_ = nullptr;
    std::vector<quint32> records_;
    bool read_ = false;
};

class ContIndex {
  public:
    static Result<std::unique_ptr<ContIndex>> open(const QString& tablePath);

    int wordWidth() const { return wordWidth_; }
    platform::CodePage codePage() const { return codePage_; }
    const char* record(quint32 recno) const {
        return recno >= 1 && recno <= rows_
                   ? map_ + headerLength_ + qint64(recno - 1) * recordLength_
                   : nullptr;
    }
    bool live(quint32 recno) const {
        const char* rec = record(recno);
        return rec && rec[0] != '*';
    }
    int wordOffset() const { return wordOffset_; }
    quint32 rows() const { return rows_; }
    Result<xbase::CdxCursor> wordCursor();
    // The ROWID tag, when the file has one of the id's width.
    std::optional<xbase::CdxCursor> rowidCursor();
    Result<const Vocabulary*> vocabulary();
    const Runs& runs();
    // Whether the runs are mapped (by this search or in the background).
    bool hasRuns() {
        if (!runs_) runs_ = kept_->knownRuns();
        return runs_ != nullptr;
    }
    // Starts mapping the runs in the background, once per kept table.
    void mapRunsInBackground();
    // Whether both files are still the ones opened, unchanged.
    bool current() const {
        return tableStamp_ && indexStamp_ && Kept::stampOf(tablePath_) == tableStamp_ &&
               Kept::stampOf(cdxPath_) == indexStamp_;
    }

  private:
    ContIndex() = default;

    QFile file_;
    const char* map_ = nullptr;
    qint64 headerLength_ = 0, recordLength_ = 0;
    quint32 rows_ = 0;
    int wordOffset_ = 1 + kRowIdWidth;
    int wordWidth_ = kWordWidth;
    platform::CodePage codePage_ = platform::CodePage::Windows1251;
    std::unique_ptr<xbase::CdxFile> cdx_;
    bool wordReversed_ = false;
    std::shared_ptr<Kept> kept_;
    std::shared_ptr<const Runs> runs_;
    QString tablePath_, cdxPath_;
    std::optional<Kept::Stamp> tableStamp_, indexStamp_;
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
        ix->wordOffset_ = t.field(1).offset;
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
    // The index tables change only while their database is held exclusively for the build.
    auto cdx = xbase::CdxFile::open(*cdxPath, xbase::CdxOpenMode::Exclusive, ix->codePage_);
    if (!cdx) return RI::fail(cdx.message());
    ix->cdx_ = std::move(*cdx);
    const xbase::CdxTagInfo* word = ix->cdx_->tag(QStringLiteral("word"));
    if (!word || word->keyLength != ix->wordWidth_)
        return RI::fail(QStringLiteral("%1: немає тегу word").arg(*cdxPath));
    ix->wordReversed_ = word->descending;

    const auto tableStamp = Kept::stampOf(tablePath);
    const auto indexStamp = Kept::stampOf(*cdxPath);
    ix->tablePath_ = tablePath;
    ix->cdxPath_ = *cdxPath;
    ix->tableStamp_ = tableStamp;
    ix->indexStamp_ = indexStamp;
    if (tableStamp && indexStamp) {
        KeptTables& k = keptTables();
        QMutexLocker lock(&k.mutex);
        if (k.tables.size() > 16 && !k.tables.count(fi.absoluteFilePath())) k.tables.clear();
        std::shared_ptr<Kept>& slot = k.tables[fi.absoluteFilePath()];
        if (!slot || !(slot->table == *tableStamp) || !(slot->index == *indexStamp)) {
            slot = std::make_shared<Kept>();
            slot->table = *tableStamp;
            slot->index = *indexStamp;
        }
        ix->kept_ = slot;
    } else {
        ix->kept_ = std::make_shared<Kept>();
    }
    return ix;
}

Result<xbase::CdxCursor> ContIndex::wordCursor() {
    auto cursor = cdx_->cursor(QStringLiteral("word"));
    if (cursor) cursor->setReversed(wordReversed_);
    return cursor;
}

std::optional<xbase::CdxCursor> ContIndex::rowidCursor() {
    const xbase::CdxTagInfo* tag = cdx_->tag(QStringLiteral("rowid"));
    if (!tag || tag->keyLength != kRowIdWidth || tag->unique || tag->hasFor) return std::nullopt;
    auto cursor = cdx_->cursor(QStringLiteral("rowid"));
    if (!cursor) return std::nullopt;
    cursor->setReversed(tag->descending);
    return std::move(*cursor);
}

Result<const Vocabulary*> ContIndex::vocabulary() {
    using RV = Result<const Vocabulary*>;
    if (kept_->vocabulary) return kept_->vocabulary.get();
    auto cursor = wordCursor();
    if (!cursor) return RV::fail(cursor.message());
    auto v = std::make_unique<Vocabulary>();
    v->width = wordWidth_;
    // One pass over the tag: each distinct word once, with the number of its rows.
    cursor->first();
    bool compact = true;
    while (cursor->isValid()) {
        const QByteArray key = cursor->entry().key.leftJustified(v->width, ' ', true);
        v->words.append(key);
        if (compact) {
            qsizetype n = key.size();
            while (n > 0 && key[n - 1] == ' ') --n;
            compact = !key.contains('\n');
            v->starts.push_back(quint32(v->compact.size()));
            v->compact.append(key.constData(), n);
            v->compact.append('\n');
        }
        const size_t n = cursor->count(key, size_t(-1));
        v->counts.push_back(quint32(n));
        if (n == 0) break;  // a key that does not match itself: a damaged tag
    }
    if (!cursor->error()) return RV::fail(cursor->error().message());
    if (!compact) {
        v->compact.clear();
        v->starts.clear();
    }
    kept_->vocabulary = std::move(v);
    return kept_->vocabulary.get();
}

// The runs of a table's records, from one pass over them: record r at map + header + (r - 1)
// * length.
std::unique_ptr<Runs> mapRuns(const char* map, qint64 headerLength, qint64 recordLength,
                              quint32 rows) {
    auto record = [&](quint32 r) { return map + headerLength + qint64(r - 1) * recordLength; };
    auto runs = std::make_unique<Runs>();
    std::unordered_map<std::string_view, quint32> ordinals;
    std::string_view last;
    const char* lastRec = nullptr;
    for (quint32 r = 1; r <= rows; ++r) {
        const char* rec = record(r);
        runs->anyDeleted = runs->anyDeleted || rec[0] == '*';
        if (lastRec && std::memcmp(rec + 1, lastRec + 1, kRowIdWidth) == 0) continue;
        lastRec = rec;
        const std::string_view id = trimmedId(rec);
        if (!runs->start.empty() && id == last) {
            lastRec = rec;  // the same id, padded otherwise: still the same run
            continue;
        }
        last = id;
        const quint32 run = quint32(runs->start.size());
        runs->start.push_back(r);
        auto [at, fresh] = ordinals.try_emplace(id, quint32(runs->first.size()));
        runs->id.push_back(at->second);
        runs->next.push_back(kNone);
        if (fresh) {
            runs->first.push_back(run);
        } else {
            quint32 k = runs->first[at->second];
            while (runs->next[k] != kNone) k = runs->next[k];
            runs->next[k] = run;
        }
    }
    runs->start.push_back(rows + 1);
    for (quint32 r = 1, run = 0; r <= rows; r += 1u << Runs::kStretchBits) {
        while (runs->start[run + 1] <= r) ++run;
        runs->atStretch.push_back(run);
    }
    return runs;
}

const Runs& ContIndex::runs() {
    if (hasRuns()) return *runs_;
    std::shared_ptr<const Runs> mapped = mapRuns(map_, headerLength_, recordLength_, rows_);
    {
        QMutexLocker lock(&kept_->runsMutex);
        if (!kept_->runs) kept_->runs = mapped;
        runs_ = kept_->runs;
    }
    return *runs_;
}

std::atomic<RunsMapping> runsMapping{RunsMapping::Background};

void ContIndex::mapRunsInBackground() {
    if (runsMapping == RunsMapping::Never) return;
    if (runsMapping == RunsMapping::AtOnce) {
        (void)runs();
        return;
    }
    {
        QMutexLocker lock(&kept_->runsMutex);
        if (kept_->runs || kept_->mapping || rows_ == 0) return;
        kept_->mapping = true;
    }
    // A mapping of its own: the search may close its table meanwhile.
    std::weak_ptr<Kept> kept = kept_;
    const QString path = tablePath_;
    const qint64 header = headerLength_, length = recordLength_;
    const quint32 rows = rows_;
    const Kept::Stamp stamp = *tableStamp_;
    QThreadPool::globalInstance()->start([kept, path, header, length, rows, stamp] {
        QFile file(path);
        std::shared_ptr<const Runs> mapped;
        if (file.open(QIODevice::ReadOnly) && file.size() >= header + qint64(rows) * length) {
            if (const uchar* map = file.map(0, header + qint64(rows) * length)) {
                mapped = mapRuns(reinterpret_cast<const char*>(map), header, length, rows);
                file.unmap(const_cast<uchar*>(map));
            }
        }
        // Kept only while the file is the one the search opened.
        if (Kept::stampOf(path) != stamp) mapped.reset();
        if (auto k = kept.lock()) {
            QMutexLocker lock(&k->runsMutex);
            if (!k->runs) k->runs = std::move(mapped);
            k->mapping = false;
        }
    });
}

platform::Status WordRows::start(ContIndex& ix) {
    if (match_ == WordMatch::BeginsWith) {
        // The run of keys with that start is counted in the tag; the whole word list is not
        // needed for it.
        if (ix.wordWidth() <= 0 || key_.size() > ix.wordWidth()) return platform::Status::ok();
        auto cursor = ix.wordCursor();
        if (!cursor) return cursor.status();
        cursor->seek(key_, xbase::CdxSeekMode::Prefix);
        if (!cursor->error()) return cursor->error();
        total_ = cursor->count(key_, size_t(-1));
        return cursor->error();
    }
    auto vocab = ix.vocabulary();
    if (!vocab) return vocab.status();
    const Vocabulary& v = **vocab;
    vocabulary_ = &v;
    const qsizetype w = v.width;
    if (w <= 0 || key_.size() > w) return platform::Status::ok();
    const size_t len = size_t(key_.size());
    if (match_ == WordMatch::BeginsWith) {
        // The words are in key order: those that begin so stand together.
        size_t lo = 0, hi = v.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (std::memcmp(v.word(mid), key_.constData(), len) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (size_t i = lo; i < v.size() && std::memcmp(v.word(i), key_.constData(), len) == 0; ++i)
            words_.push_back(quint32(i));
    } else if (!v.compact.isEmpty() && !key_.contains(' ') && !key_.contains('\n')) {
        // A key without blanks lies inside one word of the unpadded list.
        const char* base = v.compact.constData();
        qsizetype from = 0;
        while (from < v.compact.size()) {
            const void* hit =
                findIn(base + from, size_t(v.compact.size() - from), key_.constData(), len);
            if (!hit) break;
            const auto at = quint32(static_cast<const char*>(hit) - base);
            const size_t word =
                size_t(std::upper_bound(v.starts.begin(), v.starts.end(), at) - v.starts.begin()) -
                1;
            words_.push_back(quint32(word));
            from = word + 1 < v.starts.size() ? v.starts[word + 1] : v.compact.size();
        }
    } else {
        // No run over the end of one word into the next counts.
        const char* base = v.words.constData();
        qsizetype from = 0;
        while (from + key_.size() <= v.words.size()) {
            const void* hit =
                findIn(base + from, size_t(v.words.size() - from), key_.constData(), len);
            if (!hit) break;
            const qsizetype at = static_cast<const char*>(hit) - base;
            const qsizetype word = at / w;
            if (at - word * w + key_.size() > w) {
                from = at + 1;
                continue;
            }
            words_.push_back(quint32(word));
            from = (word + 1) * w;
        }
    }
    for (quint32 i : words_) total_ += v.counts[i];
    return platform::Status::ok();
}

platform::Status WordRows::readAll(ContIndex& ix) {
    if (read_) return platform::Status::ok();
    read_ = true;
    auto cursor = ix.wordCursor();
    if (!cursor) return cursor.status();
    records_.reserve(size_t(total_));
    if (match_ == WordMatch::BeginsWith) {
        // The words with that start stand together in the tag: one run of keys.
        cursor->seek(key_, xbase::CdxSeekMode::Prefix);
        if (!cursor->error()) return cursor->error();
        cursor->collect(key_, size_t(-1), records_);
        return cursor->error();
    }
    for (quint32 i : words_) {
        const QByteArray word(vocabulary_->word(i), vocabulary_->width);
        cursor->seek(word, xbase::CdxSeekMode::Exact);
        cursor->collect(word, size_t(-1), records_);
        if (!cursor->error()) return cursor->error();
    }
    return platform::Status::ok();
}

bool WordRows::matches(const char* word, int width) const {
    if (key_.size() > width) return false;
    if (match_ == WordMatch::BeginsWith) {
        // Search words are short: a loop costs less than the call.
        const char* k = key_.constData();
        for (qsizetype i = 0; i < key_.size(); ++i)
            if (word[i] != k[i]) return false;
        return true;
    }
    return findIn(word, size_t(width), key_.constData(), size_t(key_.size())) != nullptr;
}

// Ids (trimmed rowid bytes) and where each stands in a list: open addressing over the
// list's places, each slot with its id's hash, so that a miss looks at no id.
class IdSet {
  public:
    explicit IdSet(size_t expected) {
        size_t capacity = 16;
        while (capacity < expected * 2) capacity <<= 1;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    static quint64 hash(std::string_view s) {
        quint64 h = 1469598103934665603ull;
        for (char c : s) h = (h ^ uchar(c)) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    // The place of id in ids; appended when new (true in *added).
    quint32 insert(std::string_view id, std::vector<std::string_view>& ids, bool* added) {
        const quint64 h = hash(id);
        size_t at = size_t(h) & mask_;
        for (; slots_[at].place != kNone; at = (at + 1) & mask_)
            if (slots_[at].hash == h && ids[slots_[at].place] == id) {
                *added = false;
                return slots_[at].place;
            }
        *added = true;
        slots_[at] = {h, quint32(ids.size())};
        ids.push_back(id);
        if (ids.size() * 2 > slots_.size()) grow();
        return quint32(ids.size() - 1);
    }
    quint32 find(std::string_view id, const std::vector<std::string_view>& ids) const {
        const quint64 h = hash(id);
        for (size_t at = size_t(h) & mask_; slots_[at].place != kNone; at = (at + 1) & mask_)
            if (slots_[at].hash == h && ids[slots_[at].place] == id) return slots_[at].place;
        return kNone;
    }

  private:
    struct Slot {
        quint64 hash = 0;
        quint32 place = kNone;
    };
    void grow() {
        std::vector<Slot> old(slots_.size() * 2, Slot{});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.place == kNone) continue;
            size_t at = size_t(s.hash) & mask_;
            while (slots_[at].place != kNone) at = (at + 1) & mask_;
            slots_[at] = s;
        }
    }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

// The records of the table among recs, ascending and each once: through a bit per record
// unless they are very few (a pass over the bits costs less than sorting a few thousand).
std::vector<quint32> ascending(const std::vector<quint32>& recs, quint32 rows) {
    std::vector<quint32> out;
    out.reserve(recs.size());
    if (recs.size() >= rows / 2048) {
        std::vector<quint64> bits(size_t(rows) / 64 + 1, 0);
        for (quint32 r : recs)
            if (r >= 1 && r <= rows) bits[r >> 6] |= quint64(1) << (r & 63);
        for (size_t k = 0; k < bits.size(); ++k)
            for (quint64 m = bits[k]; m; m &= m - 1)
                out.push_back(quint32(k * 64 + size_t(__builtin_ctzll(m))));
        return out;
    }
    for (quint32 r : recs)
        if (r >= 1 && r <= rows) out.push_back(r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Calls take(record) once for each run of live records of one source row among the
// ascending records (the rows of a source row stand together).
template <class Take>
void eachIdOf(const ContIndex& ix, const std::vector<quint32>& ascendingRecs, Take take) {
    const char* last = nullptr;
    constexpr size_t kAhead = 8;
    for (size_t k = 0; k < ascendingRecs.size(); ++k) {
        // The records a few ahead are fetched while this one is compared.
        if (k + kAhead < ascendingRecs.size()) {
            const char* next = ix.record(ascendingRecs[k + kAhead]);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
        const char* rec = ix.record(ascendingRecs[k]);
        if (rec[0] == '*') continue;
        if (last && std::memcmp(rec + 1, last + 1, kRowIdWidth) == 0) continue;
        last = rec;
        take(rec);
    }
}

// Several words: the ids of the rarest word's records, then of each next word (the rarer
// first) the ids its records have, kept where both have them. Once few ids are left, each
// one's rows are found through the ROWID tag instead of reading a common word's records.
// Nothing here walks the whole table.
Result<std::vector<std::string_view>> intersectIdLists(
    ContIndex& ix, const std::vector<std::unique_ptr<WordRows>>& words) {
    using RS = Result<std::vector<std::string_view>>;
    if (platform::Status s = words.front()->readAll(ix); !s) return RS::fail(s.message());
    std::vector<std::string_view> ids;
    std::vector<const char*> firstRecord;
    IdSet set(words.front()->records().size() / 8);
    eachIdOf(ix, ascending(words.front()->records(), ix.rows()), [&](const char* rec) {
        bool added = false;
        set.insert(trimmedId(rec), ids, &added);
        if (added) firstRecord.push_back(rec);
    });
    std::vector<char> alive(ids.size(), 1);
    size_t left = ids.size();
    std::optional<xbase::CdxCursor> rowid;
    bool rowidAsked = false;
    std::vector<quint32> recs;
    for (size_t k = 1; k < words.size() && left > 0; ++k) {
        WordRows& w = *words[k];
        // Found through ROWID: a seek and the id's few rows, several hundred times a record
        // read from the word's run.
        constexpr double kSeekCost = 300;
        if (!rowidAsked && double(left) * kSeekCost < double(w.total())) {
            rowid = ix.rowidCursor();
            rowidAsked = true;
        }
        if (rowid && double(left) * kSeekCost < double(w.total())) {
            for (size_t i = 0; i < ids.size(); ++i) {
                if (!alive[i]) continue;
                const QByteArray key(firstRecord[i] + 1, kRowIdWidth);
                recs.clear();
                rowid->seek(key, xbase::CdxSeekMode::Exact);
                if (rowid->isValid()) rowid->collect(key, size_t(-1), recs);
                if (!rowid->error()) return RS::fail(rowid->error().message());
                bool has = false;
                for (quint32 recno : recs) {
                    const char* rec = ix.record(recno);
                    if (rec && rec[0] != '*' && w.matches(rec + ix.wordOffset(), ix.wordWidth())) {
                        has = true;
                        break;
                    }
                }
                if (!has) {
                    alive[i] = 0;
                    --left;
                }
            }
            continue;
        }
        if (platform::Status s = w.readAll(ix); !s) return RS::fail(s.message());
        std::vector<char> hit(ids.size(), 0);
        eachIdOf(ix, ascending(w.records(), ix.rows()), [&](const char* rec) {
            const quint32 i = set.find(trimmedId(rec), ids);
            if (i != kNone) hit[i] = 1;
        });
        for (size_t i = 0; i < ids.size(); ++i)
            if (alive[i] && !hit[i]) {
                alive[i] = 0;
                --left;
            }
    }
    std::vector<std::string_view> out;
    out.reserve(left);
    for (size_t i = 0; i < ids.size(); ++i)
        if (alive[i]) out.push_back(ids[i]);
    return out;
}

}  // namespace

void setRunsMapping(RunsMapping mapping) { runsMapping = mapping; }

R findRowIds(const QString& contTablePath, const QStringList& words, WordMatch match) {
    // The open index tables are kept between searches while their files stay the same; one
    // search at a time uses them.
    static QMutex searching;
    static std::map<QString, std::unique_ptr<ContIndex>> open;
    QMutexLocker lock(&searching);
    const QString key = QFileInfo(contTablePath).absoluteFilePath();
    auto found = open.find(key);
    if (found == open.end() || !found->second->current()) {
        if (found != open.end()) open.erase(found);
        auto opened = ContIndex::open(contTablePath);
        if (!opened) return R::fail(opened.message());
        if (open.size() >= 16) open.clear();
        found = open.emplace(key, std::move(*opened)).first;
        found->second->mapRunsInBackground();
    }
    ContIndex& ix = *found->second;

    std::vector<std::unique_ptr<WordRows>> rows;
    for (const QString& w : words) {
        const QString k = searchWordKey(w, ix.wordWidth());
        if (k.isEmpty()) continue;
        const QByteArray bytes = platform::encode(k, ix.codePage());
        // A letter the code page lacks is in no stored word.
        if (platform::decode(bytes, ix.codePage()) != k) return std::vector<QString>();
        rows.push_back(std::make_unique<WordRows>(bytes, match));
    }
    if (rows.empty()) return std::vector<QString>();
    // The rarest word is read whole; the others are looked for among its documents.
    WordRows* rarest = nullptr;
    for (auto& r : rows) {
        if (platform::Status s = r->start(ix); !s) return R::fail(s.message());
        if (!rarest || r->total() < rarest->total()) rarest = r.get();
    }
    if (rarest->total() == 0) return std::vector<QString>();
    if (platform::Status s = rarest->readAll(ix); !s) return R::fail(s.message());

    auto answer = [&](std::vector<std::string_view>& texts) {
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        std::vector<QString> out;
        out.reserve(texts.size());
        for (std::string_view t : texts)
            out.push_back(platform::decode(t.data(), int(t.size()), ix.codePage()));
        return out;
    };
    std::vector<std::string_view> texts;
    if (rows.size() == 1 && !ix.hasRuns()) {
        // One word needs no map of the table's runs (a pass over every row): its records'
        // ids are read where they stand. In record order the rows of a source row follow
        // one another, so most repeats go before the sort.
        eachIdOf(ix, ascending(rarest->records(), ix.rows()),
                 [&](const char* rec) { texts.push_back(trimmedId(rec)); });
        return answer(texts);
    }

    // Until the table's runs are mapped, several words go by their records' ids.
    if (rows.size() > 1 && !ix.hasRuns()) {
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a->total() < b->total(); });
        auto both = intersectIdLists(ix, rows);
        if (!both) return R::fail(both.message());
        return answer(*both);
    }

    const Runs& runs = ix.runs();
    // The sorted distinct ids of a word's live records, marked in a bit per id.
    std::vector<quint64> marks;
    auto idsOf = [&](const WordRows& w) {
        marks.assign((runs.first.size() + 63) / 64, 0);
        for (quint32 recno : w.records()) {
            if (recno < 1 || recno > ix.rows() || (runs.anyDeleted && !ix.live(recno))) continue;
            const quint32 id = runs.id[runs.runOf(recno)];
            marks[id >> 6] |= quint64(1) << (id & 63);
        }
        std::vector<quint32> out;
        for (size_t k = 0; k < marks.size(); ++k)
            for (quint64 m = marks[k]; m; m &= m - 1)
                out.push_back(quint32(k * 64 + size_t(__builtin_ctzll(m))));
        return out;
    };
    std::vector<quint32> ids = idsOf(*rarest);
    const double rowsPerId =
        runs.first.empty() ? 0.0 : double(ix.rows()) / double(runs.first.size());

    // The other words are looked for in the rows of the ids still left, the rarer first.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a->total() < b->total(); });
    for (auto& r : rows) {
        if (r.get() == rarest) continue;
        std::vector<quint32> kept;
        // A word with fewer rows than the ids left hold is read from the tag and its ids
        // (the runs of its records) intersected; otherwise the rows of the ids left are
        // looked through.
        if (double(r->total()) < double(ids.size()) * rowsPerId) {
            if (platform::Status s = r->readAll(ix); !s) return R::fail(s.message());
            const std::vector<quint32> has = idsOf(*r);
            std::set_intersection(ids.begin(), ids.end(), has.begin(), has.end(),
                                  std::back_inserter(kept));
            ids = std::move(kept);
            if (ids.empty()) break;
            continue;
        }
        constexpr size_t kAhead = 4;
        for (size_t k = 0; k < ids.size(); ++k) {
            const quint32 id = ids[k];
            // The rows of an id a few ahead are fetched while these are compared.
            if (k + kAhead < ids.size()) {
                const char* next = ix.record(runs.start[runs.first[ids[k + kAhead]]]);
                __builtin_prefetch(next);
                __builtin_prefetch(next + 64);
                __builtin_prefetch(next + 128);
            }
            bool has = false;
            for (quint32 run = runs.first[id]; run != kNone && !has; run = runs.next[run])
                for (quint32 recno = runs.start[run]; recno < runs.start[run + 1] && !has;
                     ++recno) {
                    const char* rec = ix.record(recno);
                    has = rec[0] != '*' && r->matches(rec + ix.wordOffset(), ix.wordWidth());
                }
            if (has) kept.push_back(id);
        }
        ids = std::move(kept);
        if (ids.empty()) break;
    }

    texts.reserve(ids.size());
    for (quint32 id : ids) texts.push_back(trimmedId(ix.record(runs.start[runs.first[id]])));
    return answer(texts);
}

}  // namespace search
