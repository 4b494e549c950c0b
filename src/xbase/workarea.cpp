#include "xbase/workarea.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "xbase/cursor.h"
#include "xbase/fieldcodec.h"

namespace xbase {

using platform::Result;
using platform::Status;

// Like USE, a new work area stands on its first row.
WorkArea::WorkArea(Table& table) : table_(&table) { goTop(); }

WorkArea::WorkArea(std::unique_ptr<Table> table) : owned_(std::move(table)), table_(owned_.get()) {
    goTop();
}

WorkArea::~WorkArea() {
    cursor_.reset();  // before the table and its index go
}

WorkArea::Kind WorkArea::kind() const {
    if (temporary_) return Kind::Temporary;
    if (!order_.isEmpty()) return Kind::Tag;
    return Kind::Physical;
}

bool WorkArea::takeCursorError() {
    if (cursor_->error().isOk()) return false;
    error_ = cursor_->error();
    indexDamaged_ = cursor_->damaged();
    return true;
}

bool WorkArea::ensureCursor() {
    TableIndex* ix = table_->index();
    if (!ix || !ix->tag(order_)) {
        error_ = Status::fail(QStringLiteral("Тег %1 не знайдено").arg(order_));
        cursor_.reset();
        return false;
    }
    // Pending changes reach the file before the file is read.
    Status s = ix->flush();
    if (!s) {
        error_ = s;
        return false;
    }
    if (cursor_ && cursorGeneration_ == ix->generation()) return true;
    auto c = ix->cursor(order_);
    if (!c) {
        error_ = c.status();
        indexDamaged_ = ix->failureKind() != ErrorKind::Locked;
        cursor_.reset();
        return false;
    }
    cursor_ = std::move(*c);
    cursor_->setReversed(descending_);
    cursorGeneration_ = ix->generation();
    return true;
}

bool WorkArea::syncCursor() {
    if (!ensureCursor()) return false;
    if (cursor_->isValid() && cursor_->entry().recno == recno_) return true;
    auto raw = table_->rawRecord(recno_);
    if (!raw) return false;
    const TableIndex::Tag* t = table_->index()->tag(order_);
    auto key = table_->index()->keyOf(*t, raw->constData(), recno_);
    if (!key || !*key) return false;
    return cursor_->seekEntry({**key, recno_});
}

uint32_t WorkArea::orderFirst(bool fromEnd) {
    switch (kind()) {
        case Kind::Physical: {
            const uint32_t n = table_->recordCount();
            return n == 0 ? 0 : (fromEnd ? n : 1);
        }
        case Kind::Tag: {
            if (!ensureCursor()) return 0;
            const bool ok = fromEnd ? cursor_->last() : cursor_->first();
            takeCursorError();
            return ok ? cursor_->entry().recno : 0;
        }
        case Kind::Temporary:
            if (temporary_->empty()) return 0;
            return fromEnd ? temporary_->back() : temporary_->front();
    }
    return 0;
}

uint32_t WorkArea::orderStep(uint32_t from, bool forward) {
    switch (kind()) {
        case Kind::Physical: {
            const uint32_t n = table_->recordCount();
            if (forward) return from < n ? from + 1 : 0;
            return from > 1 && from <= n + 1 ? from - 1 : 0;
        }
        case Kind::Tag: {
            uint32_t buffered = 0;
            if (forward && stepAhead(from, &buffered)) return buffered;
            if (!ensureCursor()) return 0;
            if (!(cursor_->isValid() && cursor_->entry().recno == from)) {
                // A record outside the tag (GO to it, or its FOR clause fails): the walk
                // starts again from the end it heads away from.
                const uint32_t keep = recno_;
                recno_ = from;
                const bool on = syncCursor();
                recno_ = keep;
                if (!on) return orderFirst(!forward);
            }
            const bool ok = forward ? cursor_->next() : cursor_->prev();
            takeCursorError();
            if (!ok) return 0;
            const uint32_t r = cursor_->entry().recno;
            if (forward && alone_) readAhead(r);
            return r;
        }
        case Kind::Temporary: {
            const size_t p = from < temporaryPos_.size() ? temporaryPos_[from] : 0;
            if (p == 0) return orderFirst(!forward);
            if (forward) return p < temporary_->size() ? (*temporary_)[p] : 0;
            return p > 1 ? (*temporary_)[p - 2] : 0;
        }
    }
    return 0;
}

bool WorkArea::stepAhead(uint32_t from, uint32_t* out) {
    if (aheadPos_ >= ahead_.size() && !aheadEnds_) return false;
    const TableIndex* ix = table_->index();
    if (from != aheadFrom_ || !ix || table_->epoch() != aheadEpoch_ ||
        ix->generation() != aheadGeneration_ || ix->isDirty()) {
        dropAhead();
        return false;
    }
    if (aheadPos_ >= ahead_.size()) {
        // The tag ends here, or the read ahead met a failure: told now, as a step would.
        if (!aheadError_.isOk()) {
            error_ = aheadError_;
            indexDamaged_ = aheadDamaged_;
        }
        *out = 0;
        return true;
    }
    *out = ahead_[aheadPos_++];
    aheadFrom_ = *out;
    return true;
}

// The cursor stands on `from`: the entries after it, leaving the cursor on the last one.
void WorkArea::readAhead(uint32_t from) {
    dropAhead();
    aheadSize_ = std::clamp<size_t>(aheadSize_ * 2, 32, 4096);
    ahead_.reserve(aheadSize_);
    while (ahead_.size() < aheadSize_) {
        if (!cursor_->next()) {
            aheadEnds_ = true;
            aheadError_ = cursor_->error();
            aheadDamaged_ = cursor_->damaged();
            break;
        }
        ahead_.push_back(cursor_->entry().recno);
    }
    aheadFrom_ = from;
    aheadEpoch_ = table_->epoch();
    aheadGeneration_ = table_->index()->generation();
}

void WorkArea::dropAhead() {
    ahead_.clear();
    aheadPos_ = 0;
    aheadEnds_ = false;
    aheadError_ = Status::ok();
    aheadDamaged_ = false;
}

// Reads a record into record_ (no allocation once it has its size).
Problem WorkArea::readCurrent(uint32_t recno) const {
    record_.resize(table_->header().recordLength);
    Problem p = table_->readRecord(recno, record_.data());
    haveRecord_ = p.kind == ErrorKind::None;
    return p;
}

// Makes recno current for the filter to look at; the caller lands or restores.
bool WorkArea::visible(uint32_t recno) {
    const Problem p = readCurrent(recno);
    if (p.kind != ErrorKind::None) {
        error_ = p.status();
        return false;
    }
    recno_ = recno;
    eof_ = bof_ = false;
    if (!filter_) return settings_.deletedVisible || record_.at(0) != '*';
    auto r = filter_->accepts(*this, settings_);
    if (!r) {
        error_ = r.status();
        return false;
    }
    return *r;
}

bool WorkArea::land(uint32_t recno) {
    if (recno_ != recno || !haveRecord_) {
        recno_ = recno;
        haveRecord_ = false;
    }
    eof_ = bof_ = false;
    return true;
}

void WorkArea::atEof() {
    recno_ = table_->recordCount() + 1;
    haveRecord_ = false;
    eof_ = true;
    bof_ = false;
}

// Each move is one table operation (see Table::beginOperation), unless the caller's is on.
bool WorkArea::goTop() {
    alone_ = !table_->inOperation();
    const TableCall call(*table_, true);
    aheadSize_ = 0;
    error_ = Status::ok();
    indexDamaged_ = false;
    uint32_t r = orderFirst(false);
    while (r && !visible(r)) r = orderStep(r, true);
    if (!r) {
        atEof();
        bof_ = true;  // nothing to show: at both ends
        return false;
    }
    return land(r);
}

bool WorkArea::goBottom() {
    alone_ = !table_->inOperation();
    const TableCall call(*table_, true);
    error_ = Status::ok();
    indexDamaged_ = false;
    uint32_t r = orderFirst(true);
    while (r && !visible(r)) r = orderStep(r, false);
    if (!r) {
        atEof();
        bof_ = true;
        return false;
    }
    return land(r);
}

bool WorkArea::skip(int n) {
    alone_ = !table_->inOperation();
    const TableCall call(*table_, false);
    error_ = Status::ok();
    indexDamaged_ = false;
    if (n == 0) {
        haveRecord_ = false;
        return !eof_ && !bof_;
    }
    if (n > 0) {
        if (eof_) return false;
        for (; n > 0; --n) {
            uint32_t r = orderStep(recno_, true);
            while (r && !visible(r)) r = orderStep(r, true);
            if (!r) {
                atEof();
                return false;
            }
            land(r);
        }
        return true;
    }
    for (; n < 0; ++n) {
        const uint32_t was = recno_;
        const bool wasEof = eof_;
        uint32_t r = wasEof ? orderFirst(true) : orderStep(recno_, false);
        while (r && !visible(r)) r = orderStep(r, false);
        if (!r) {
            // Before the first row: BOF, on the first row (or still at EOF when there is none).
            if (wasEof) {
                atEof();
                bof_ = true;
                return false;
            }
            recno_ = was;
            haveRecord_ = false;
            eof_ = false;
            bof_ = true;
            if (kind() == Kind::Tag) syncCursor();
            return false;
        }
        land(r);
    }
    return true;
}

bool WorkArea::goTo(uint32_t recno) {
    const TableCall call(*table_, false);
    error_ = Status::ok();
    indexDamaged_ = false;
    if (recno < 1 || recno > table_->recordCount()) {
        atEof();
        return false;
    }
    land(recno);
    haveRecord_ = false;
    return true;
}

const QByteArray* WorkArea::current() const {
    if (haveRecord_) return &record_;
    if (!eof_ && recno_ >= 1 && recno_ <= table_->recordCount() &&
        readCurrent(recno_).kind == ErrorKind::None)
        return &record_;
    // At EOF the fields read as the blank record, as xBase has it.
    record_.fill(' ', table_->header().recordLength);
    blankRecord(table_->header().fields, record_.data(), int(record_.size()));
    haveRecord_ = true;
    return &record_;
}

void WorkArea::reload() { haveRecord_ = false; }

Value WorkArea::value(int field) const {
    auto v = table_->decode(current()->constData(), field);
    return v ? std::move(*v) : Value();
}

bool WorkArea::isDeleted() const {
    if (eof_) return false;
    const QByteArray* r = current();
    return !r->isEmpty() && r->at(0) == '*';
}

Status WorkArea::needRecord() const {
    if (eof_ || recno_ < 1 || recno_ > table_->recordCount())
        return Status::fail(QStringLiteral("Кінець файлу: немає поточного запису"));
    return Status::ok();
}

// After a write the record may sit elsewhere in the tag: the cursor finds it again on the
// next move, and the pointer stays on the same record.
void WorkArea::afterWrite() {
    reload();
    dropAhead();
    if (cursor_) cursor_.reset();
}

Status WorkArea::replace(int field, const Value& v) {
    if (field < 0 || field >= fieldCount())
        return Status::fail(QStringLiteral("Поле %1 не знайдено").arg(field + 1));
    return replace(FieldValues{{table_->field(field).name, v}});
}

Status WorkArea::replace(const FieldValues& values) {
    Status s = needRecord();
    if (!s) return s;
    s = table_->replace(recno_, values);
    afterWrite();
    return s;
}

Result<uint32_t> WorkArea::appendBlank() { return append({}); }

Result<uint32_t> WorkArea::append(const FieldValues& values) {
    auto r = values.empty() ? table_->appendBlank() : table_->append(values);
    if (!r) {
        afterWrite();
        return Status::fail(r.message());
    }
    if (temporary_) {
        temporary_->push_back(*r);
        if (temporaryPos_.size() <= *r) temporaryPos_.resize(size_t(*r) + 1, 0);
        temporaryPos_[*r] = temporary_->size();
    }
    afterWrite();
    land(*r);
    return *r;
}

Status WorkArea::deleteCurrent() {
    Status s = needRecord();
    if (!s) return s;
    s = table_->deleteRecord(recno_);
    afterWrite();
    return s;
}

Status WorkArea::recallCurrent() {
    Status s = needRecord();
    if (!s) return s;
    s = table_->recall(recno_);
    afterWrite();
    return s;
}

void WorkArea::setFilter(std::optional<Expression> filter) { filter_ = std::move(filter); }

Status WorkArea::setOrder(const QString& tag, bool descending) {
    indexDamaged_ = false;
    dropAhead();
    temporary_.reset();
    temporaryPos_.clear();
    cursor_.reset();
    if (tag.trimmed().isEmpty()) {
        order_.clear();
        descending_ = false;
        return Status::ok();
    }
    const TableIndex* ix = table_->index();
    const TableIndex::Tag* t = ix ? ix->tag(tag) : nullptr;
    if (!t) {
        order_.clear();
        descending_ = false;
        // An index that does not read shows no tags: that is what to tell.
        indexDamaged_ = !ix && !table_->indexProblem().isEmpty();
        if (indexDamaged_) return Status::fail(table_->indexProblem());
        return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(tag, table_->path()));
    }
    order_ = t->info.name;
    descending_ = descending;
    // A tag that cannot be right fails here, where the caller can still tell the user.
    const TableOperation op(*table_, false);
    if (!ensureCursor()) return error_;
    return Status::ok();
}

void WorkArea::setTemporaryOrder(std::vector<uint32_t> recnos) {
    dropAhead();
    cursor_.reset();
    order_.clear();
    descending_ = false;
    temporaryPos_.assign(size_t(table_->recordCount()) + 1, 0);
    for (size_t i = 0; i < recnos.size(); ++i) {
        const uint32_t r = recnos[i];
        if (r >= temporaryPos_.size()) temporaryPos_.resize(size_t(r) + 1, 0);
        temporaryPos_[r] = i + 1;
    }
    temporary_ = std::move(recnos);
}

Status WorkArea::indexOn(const QString& expression, bool descending) {
    auto fns = indexFunctions();
    auto order = sortedOrder(*this, expression, descending, table_->codePage(), fns.get());
    if (!order) return order.status();
    setTemporaryOrder(std::move(*order));
    goTop();
    return Status::ok();
}

Result<bool> WorkArea::seek(const Value& key, const SeekOptions& options) {
    error_ = Status::ok();
    indexDamaged_ = false;
    found_ = false;
    if (kind() != Kind::Tag)
        return Status::fail(
            QStringLiteral("%1: пошук потребує порядку за тегом").arg(table_->path()));
    const TableIndex* ix = table_->index();
    const TableIndex::Tag* t = ix ? ix->tag(order_) : nullptr;
    if (!t) return Status::fail(QStringLiteral("Тег %1 не знайдено").arg(order_));
    if (!t->info.isMachine())
        return Status::fail(QStringLiteral("Тег %1 упорядковано за %2: пошук неможливий")
                                .arg(t->info.name, t->info.collation));
    auto bytes = ix->seekKey(*t, key);
    if (!bytes) return bytes.status();
    const bool prefix = t->info.keyType == CdxKeyType::Character && !settings_.exact;
    const QByteArray full = cdxPadKey(*bytes, t->info.keyLength, cdxFillByte(t->info.keyType));
    alone_ = !table_->inOperation();
    const TableCall call(*table_, true);
    aheadSize_ = 0;
    if (!ensureCursor()) return error_;
    CdxSeekResult r = cursor_->seek(*bytes, prefix ? CdxSeekMode::Prefix : CdxSeekMode::Exact);
    if (takeCursorError()) return error_;
    if (r.eof) {
        atEof();
        return false;
    }
    // Hidden rows (deleted, filtered) are passed over, as SEEK does.
    while (cursor_->isValid() && !visible(cursor_->entry().recno)) {
        if (!error_.isOk()) return error_;
        cursor_->next();
    }
    if (!cursor_->isValid()) {
        atEof();
        return false;
    }
    const QByteArray& k = cursor_->entry().key;
    found_ = prefix ? k.startsWith(*bytes) : k == full;
    if (found_ || options.near) {
        land(cursor_->entry().recno);
        return found_;
    }
    atEof();
    return false;
}

// ---- temporary orders ----

namespace {

struct SortKey {
    int rank = 0;  // 0 NULL, then by kind
    QByteArray bytes;
    double number = 0;
};

int padCompare(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const int c = std::memcmp(a.constData(), b.constData(), size_t(n));
    if (c != 0) return c;
    const QByteArray& longer = a.size() > b.size() ? a : b;
    for (qsizetype i = n; i < longer.size(); ++i) {
        const unsigned char ch = uchar(longer[i]);
        if (ch != ' ') return (ch < ' ') == (&longer == &a) ? -1 : 1;
    }
    return 0;
}

int compareKeys(const SortKey& a, const SortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
        case 0:
            return 0;
        case int(Value::Kind::Text):
            return padCompare(a.bytes, b.bytes);
        case int(Value::Kind::Binary): {
            const int c = a.bytes.compare(b.bytes);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default:
            return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    }
}

SortKey sortKeyOf(const Value& v, platform::CodePage cp) {
    SortKey k;
    k.rank = int(v.kind());
    constexpr double kBlank = -std::numeric_limits<double>::infinity();
    switch (v.kind()) {
        case Value::Kind::Null:
            break;
        case Value::Kind::Text:
            k.bytes = platform::encode(v.asText(), cp);
            break;
        case Value::Kind::Binary:
            k.bytes = v.asBinary();
            break;
        case Value::Kind::Number:
            k.number = v.asNumber();
            break;
        case Value::Kind::Date:
            k.number = v.asDate().isValid() ? double(v.asDate().toJulianDay()) : kBlank;
            break;
        case Value::Kind::DateTime:
            k.number =
                v.asDateTime().isValid() ? double(v.asDateTime().toMSecsSinceEpoch()) : kBlank;
            break;
        case Value::Kind::Logical:
            k.number = v.asLogical() ? 1 : 0;
            break;
    }
    return k;
}

// A row of a cursor by number, for the key expression: only the fields it names are read,
// and the cursor's pointer does not move.
class CursorRow : public RecordSource {
  public:
    explicit CursorRow(const Cursor& c) : c_(c) {}
    Value fieldValue(int slot) const override { return c_.valueAt(row, slot); }
    int recno() const override { return int(row); }
    bool deleted() const override { return c_.deletedAt(row); }
    uint32_t row = 0;

  private:
    const Cursor& c_;
};

// The rows a cursor without a filter shows, and their keys, read by row number.
Status cursorKeys(const Cursor& c, const Expression& key, platform::CodePage codePage,
                  std::vector<uint32_t>& recnos, std::vector<SortKey>& keys) {
    CursorRow row(c);
    const bool withDeleted = c.settings().deletedVisible;
    recnos.reserve(c.recordCount());
    keys.reserve(c.recordCount());
    for (uint32_t r = 1; r <= c.recordCount(); ++r) {
        if (!withDeleted && c.deletedAt(r)) continue;
        row.row = r;
        auto v = key.evaluate(row, c.settings());
        if (!v) return v.status();
        recnos.push_back(r);
        keys.push_back(sortKeyOf(*v, codePage));
    }
    return Status::ok();
}

// The record numbers in the order of their keys; equal keys keep their order.
std::vector<uint32_t> stableOrder(const std::vector<uint32_t>& recnos,
                                  const std::vector<SortKey>& keys, bool descending) {
    std::vector<size_t> idx(recnos.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
        const int c = compareKeys(keys[a], keys[b]);
        return descending ? c > 0 : c < 0;
    });
    std::vector<uint32_t> out;
    out.reserve(idx.size());
    for (size_t i : idx) out.push_back(recnos[i]);
    return out;
}

}  // namespace

Result<std::vector<uint32_t>> sortedOrder(RecordSet& set, const Expression& key, bool descending,
                                          platform::CodePage codePage) {
    std::vector<uint32_t> recnos;
    std::vector<SortKey> keys;
    if (auto* c = dynamic_cast<const Cursor*>(&set); c && !c->hasFilter()) {
        if (Status s = cursorKeys(*c, key, codePage, recnos, keys); !s) return s;
        return stableOrder(recnos, keys, descending);
    }
    const RecordSetOperation op(set);
    const uint32_t saved = set.currentRecno();
    const bool savedEof = set.eof();
    Status failure;
    for (bool ok = set.goTop(); ok; ok = set.skip(1)) {
        auto v = key.evaluate(set, set.settings());
        if (!v) {
            failure = v.status();
            break;
        }
        recnos.push_back(set.currentRecno());
        keys.push_back(sortKeyOf(*v, codePage));
    }
    if (savedEof)
        set.goTo(set.recordCount() + 1);
    else
        set.goTo(saved);
    if (!failure.isOk()) return failure;
    return stableOrder(recnos, keys, descending);
}

Result<std::vector<uint32_t>> sortedOrder(RecordSet& set, const QString& expression,
                                          bool descending, platform::CodePage codePage,
                                          const FunctionRegistry* functions) {
    auto e = Expression::compile(expression, &set, functions);
    if (!e) return e.status();
    return sortedOrder(set, *e, descending, codePage);
}

}  // namespace xbase
