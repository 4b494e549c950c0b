#include "xbase/cursor.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/errorlog.h"
#include "platform/text.h"
#include "xbase/exprinternal.h"

namespace xbase {

namespace {

enum class StoreKind { Text, Number, Day, Stamp, Flag, Bytes };

StoreKind storeOf(FieldType t) {
    switch (t) {
        case FieldType::Character:
        case FieldType::Varchar:
        case FieldType::Memo:
            return StoreKind::Text;
        case FieldType::Numeric:
        case FieldType::Float:
        case FieldType::Integer:
        case FieldType::Currency:
        case FieldType::Double:
            return StoreKind::Number;
        case FieldType::Date:
            return StoreKind::Day;
        case FieldType::DateTime:
            return StoreKind::Stamp;
        case FieldType::Logical:
            return StoreKind::Flag;
        default:
            return StoreKind::Bytes;
    }
}

int fixedWidth(FieldType t) {
    switch (t) {
        case FieldType::Date:
        case FieldType::DateTime:
        case FieldType::Currency:
        case FieldType::Double:
            return 8;
        case FieldType::Integer:
        case FieldType::Memo:
        case FieldType::General:
        case FieldType::Picture:
        case FieldType::Blob:
            return 4;
        case FieldType::Logical:
            return 1;
        default:
            return 0;
    }
}

constexpr qint64 kBlankDay = std::numeric_limits<qint64>::min();

QString rightTrimmed(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
    return n == s.size() ? s : s.left(n);
}

platform::Status fail(const QString& m) { return platform::Status::fail(m); }

}  // namespace

struct Cursor::Column {
    ColumnDef def;
    StoreKind kind = StoreKind::Text;
    std::vector<double> num;
    std::vector<qint64> day;  // julian day or msecs since epoch (UTC); kBlankDay when blank
    std::vector<uint8_t> flag;
    std::vector<uint32_t> off, len;  // text: where each row's characters lie in the pool
    std::vector<char16_t> pool;
    std::vector<QByteArray> bytes;
    std::vector<bool> nulls;
    std::vector<bool> blanks;   // N, F and L rows taken from blank fields
    int source = -1;            // the source field of rows taken by record number
    std::vector<bool> pending;  // rows whose value is still in the source
};

namespace {

// Reads each record once for the run of columns asked of it.
class TableRowSource : public RowSource {
  public:
    explicit TableRowSource(const Table& table) : table_(table) {}
    const Field& field(int i) const override { return table_.field(i); }
    const Table* table() const override { return &table_; }
    Value valueAt(uint32_t recno, int field) const override {
        if (recno != recno_) {
            record_.resize(table_.header().recordLength);
            recno_ = 0;
            if (table_.readRecord(recno, record_.data()).kind != ErrorKind::None) return Value();
            recno_ = recno;
        }
        auto v = table_.decode(record_.constData(), field, recno);
        return v ? *v : Value();
    }

  private:
    const Table& table_;
    mutable QByteArray record_;
    mutable uint32_t recno_ = 0;
};

}  // namespace

std::shared_ptr<const RowSource> tableRows(const Table& table) {
    return std::make_shared<TableRowSource>(table);
}

Value blankValueOf(FieldType type) {
    switch (storeOf(type)) {
        case StoreKind::Text:
            return Value::text(QString());
        case StoreKind::Number:
            return Value::number(0);
        case StoreKind::Day:
            return Value::date(QDate());
        case StoreKind::Stamp:
            return Value::dateTime(QDateTime());
        case StoreKind::Flag:
            return Value::logical(false);
        case StoreKind::Bytes:
            return Value::binary(QByteArray());
    }
    return Value();
}

std::optional<Value> convertValue(const Value& v, const ColumnDef& to,
                                  const ExprSettings& settings) {
    if (v.isNull()) return Value();
    const StoreKind k = storeOf(to.type);
    switch (v.kind()) {
        case Value::Kind::Text:
            if (k == StoreKind::Text) return v;
            if (k == StoreKind::Number) return Value::number(v.asText().trimmed().toDouble());
            if (k == StoreKind::Day) return Value::date(detail::parseDate(v.asText(), settings));
            if (k == StoreKind::Stamp) {
                QDate d = detail::parseDate(v.asText(), settings);
                return Value::dateTime(d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime());
            }
            if (k == StoreKind::Flag) {
                const QString t = v.asText().trimmed().toUpper();
                return Value::logical(t == QLatin1String("T") || t == QLatin1String("Y") ||
                                      t == QLatin1String(".T."));
            }
            if (k == StoreKind::Bytes) return Value::binary(platform::encode(v.asText()));
            return std::nullopt;
        case Value::Kind::Number:
            if (k == StoreKind::Number) return v;
            if (k == StoreKind::Text && v.isBlank()) return Value::text(QString());
            if (k == StoreKind::Text) {
                const int w = to.type == FieldType::Character && to.width > 0 ? to.width : 20;
                return Value::text(detail::formatStr(v.asNumber(), w, to.decimals));
            }
            return std::nullopt;
        case Value::Kind::Date:
            if (k == StoreKind::Day) return v;
            if (k == StoreKind::Stamp) return Value::dateTime(v.asDateTime());
            if (k == StoreKind::Text) return Value::text(detail::formatDate(v.asDate(), settings));
            return std::nullopt;
        case Value::Kind::DateTime:
            if (k == StoreKind::Stamp) return v;
            if (k == StoreKind::Day) return Value::date(v.asDate());
            if (k == StoreKind::Text)
                return Value::text(detail::formatDateTime(v.asDateTime(), settings));
            return std::nullopt;
        case Value::Kind::Logical:
            if (k == StoreKind::Flag) return v;
            if (k == StoreKind::Text && v.isBlank()) return Value::text(QString());
            if (k == StoreKind::Text)
                return Value::text(v.asLogical() ? QStringLiteral("T") : QStringLiteral("F"));
            return std::nullopt;
        case Value::Kind::Binary:
            if (k == StoreKind::Bytes) return v;
            if (k == StoreKind::Text) return Value::text(platform::decode(v.asBinary()));
            return std::nullopt;
        case Value::Kind::Null:
            break;
    }
    return std::nullopt;
}

// Cursor ----------------------------------------------------------------------------------------

Cursor::~Cursor() = default;

platform::Result<std::unique_ptr<Cursor>> Cursor::create(std::vector<ColumnDef> columns) {
    std::unique_ptr<Cursor> c(new Cursor());
    for (const ColumnDef& d : columns) {
        platform::Status s = c->addColumn(d);
        if (!s) return s;
    }
    return c;
}

namespace {
ColumnDef defOf(const Field& f) {
    return ColumnDef{f.displayName(), f.type, f.length, f.decimals, f.isNullable()};
}
}  // namespace

platform::Result<std::unique_ptr<Cursor>> Cursor::createLike(const RecordSet& other) {
    std::vector<ColumnDef> defs;
    for (int i = 0; i < other.fieldCount(); ++i) defs.push_back(defOf(other.field(i)));
    return create(std::move(defs));
}

platform::Result<std::unique_ptr<Cursor>> Cursor::createLike(const Table& table) {
    std::vector<ColumnDef> defs;
    for (const Field& f : table.fields()) defs.push_back(defOf(f));
    return create(std::move(defs));
}

const Field& Cursor::field(int i) const { return fields_[size_t(i)]; }

int Cursor::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (platform::equalsNoCase(fields_[i].name, name)) return int(i);
    return -1;
}

ColumnDef Cursor::column(int i) const { return columns_[size_t(i)]->def; }

std::vector<ColumnDef> Cursor::columns() const {
    std::vector<ColumnDef> out;
    for (const auto& c : columns_) out.push_back(c->def);
    return out;
}

void Cursor::growColumn(Column& c) {
    const size_t n = rows_;
    // One row more is the common step; a bit vector grows far faster by push_back.
    if (c.nulls.size() + 1 == n)
        c.nulls.push_back(false);
    else
        c.nulls.resize(n, false);
    if (c.blanks.size() + 1 == n)
        c.blanks.push_back(false);
    else
        c.blanks.resize(n, false);
    if (c.pending.size() + 1 == n)
        c.pending.push_back(false);
    else
        c.pending.resize(n, false);
    switch (c.kind) {
        case StoreKind::Text:
            c.off.resize(n, 0);
            c.len.resize(n, 0);
            break;
        case StoreKind::Number:
            c.num.resize(n, 0.0);
            break;
        case StoreKind::Day:
        case StoreKind::Stamp:
            c.day.resize(n, kBlankDay);
            break;
        case StoreKind::Flag:
            c.flag.resize(n, 0);
            break;
        case StoreKind::Bytes:
            c.bytes.resize(n);
            break;
    }
}

platform::Status Cursor::addColumn(const ColumnDef& def, std::optional<Value> initial) {
    if (!isIdentifier(def.name))
        return fail(QStringLiteral("Неприпустима назва стовпця: %1").arg(def.name));
    if (fieldIndex(def.name) >= 0) return fail(QStringLiteral("Стовпець %1 уже є").arg(def.name));
    if (def.type == FieldType::NullFlags)
        return fail(QStringLiteral("Неприпустимий тип стовпця %1").arg(def.name));
    auto c = std::make_unique<Column>();
    c->def = def;
    c->kind = storeOf(def.type);
    if (c->def.width <= 0) c->def.width = fixedWidth(def.type);
    if (c->def.width <= 0) {
        if (def.type == FieldType::Numeric || def.type == FieldType::Float)
            c->def.width = 10;
        else
            return fail(QStringLiteral("Не вказано ширину стовпця %1").arg(def.name));
    }
    if (def.type == FieldType::Character && c->def.width > 254)
        return fail(QStringLiteral("Завелика ширина стовпця %1").arg(def.name));
    growColumn(*c);
    Field f;
    f.name = def.name;
    f.type = def.type;
    f.length = c->def.width;
    f.decimals = def.decimals;
    f.flags = def.nullable ? FlagNullable : 0;
    if (initial && !initial->isNull() && !(*initial == blankValueOf(def.type))) {
        for (uint32_t r = 0; r < rows_; ++r) {
            platform::Status s = store(*c, r, *initial);
            if (!s) return s;
        }
    } else if (initial && initial->isNull()) {
        if (!def.nullable) return fail(QStringLiteral("Стовпець %1 не приймає NULL").arg(def.name));
        for (uint32_t r = 0; r < rows_; ++r) c->nulls[r] = true;
    }
    columns_.push_back(std::move(c));
    fields_.push_back(f);
    return platform::Status::ok();
}

platform::Status Cursor::addMarkColumn(const QString& name) {
    return addColumn(ColumnDef{name, FieldType::Logical, 1, 0, false}, Value::logical(false));
}

platform::Status Cursor::store(Column& c, uint32_t row, const Value& v) {
    c.pending[row] = false;
    if (v.isNull()) {
        if (!c.def.nullable)
            return fail(QStringLiteral("Стовпець %1 не приймає NULL").arg(c.def.name));
        c.nulls[row] = true;
        return platform::Status::ok();
    }
    auto mismatch = [&] {
        return fail(QStringLiteral("Значення не відповідає типу стовпця %1").arg(c.def.name));
    };
    switch (c.kind) {
        case StoreKind::Text: {
            if (!v.isText()) return mismatch();
            // Cut and trimmed as a view: the text is copied once, into the pool.
            QStringView s = v.textRef();
            if (c.def.type == FieldType::Character) {
                if (s.size() > c.def.width) s = s.left(c.def.width);
                while (!s.isEmpty() && s.back() == QLatin1Char(' ')) s.chop(1);
            } else if (c.def.type == FieldType::Varchar && s.size() > c.def.width) {
                s = s.left(c.def.width);
            }
            const uint32_t n = uint32_t(s.size());
            const char16_t* text = s.utf16();
            if (n <= c.len[row]) {
                std::copy(text, text + n, c.pool.begin() + c.off[row]);
            } else {
                c.off[row] = uint32_t(c.pool.size());
                c.pool.insert(c.pool.end(), text, text + n);
            }
            c.len[row] = n;
            break;
        }
        case StoreKind::Number: {
            if (!v.isNumber()) return mismatch();
            double d = v.asNumber();
            if (c.def.type == FieldType::Integer)
                d = std::trunc(d);
            else if (c.def.type == FieldType::Currency)
                d = detail::roundHalfAway(d, 4);
            else if (c.def.type == FieldType::Numeric || c.def.type == FieldType::Float)
                d = detail::roundHalfAway(d, c.def.decimals);
            c.num[row] = d;
            break;
        }
        case StoreKind::Day:
            if (!v.isDate() && !v.isDateTime()) return mismatch();
            c.day[row] = v.asDate().isValid() ? v.asDate().toJulianDay() : kBlankDay;
            break;
        case StoreKind::Stamp:
            if (!v.isDate() && !v.isDateTime()) return mismatch();
            c.day[row] = v.asDateTime().isValid() ? v.asDateTime().toMSecsSinceEpoch() : kBlankDay;
            break;
        case StoreKind::Flag:
            if (!v.isLogical()) return mismatch();
            c.flag[row] = v.asLogical() ? 1 : 0;
            break;
        case StoreKind::Bytes:
            if (v.isBinary())
                c.bytes[row] = v.asBinary();
            else if (v.isText())
                c.bytes[row] = platform::encode(v.asText());
            else
                return mismatch();
            break;
    }
    c.nulls[row] = false;
    c.blanks[row] =
        v.isBlank() && (c.def.type == FieldType::Numeric || c.def.type == FieldType::Float ||
                        c.def.type == FieldType::Logical);
    return platform::Status::ok();
}

Value Cursor::load(const Column& c, uint32_t row) const {
    if (c.pending[row]) {
        // Read from the source once and kept: a cursor is read on one thread.
        auto& self = const_cast<Cursor&>(*this);
        auto& own = const_cast<Column&>(c);
        const std::optional<Value> v =
            convertValue(source_->valueAt(recnoOf_[row], c.source), c.def, settings_);
        if (!v || !self.store(own, row, *v)) (void)self.store(own, row, blankValueOf(c.def.type));
    }
    if (c.nulls[row]) return Value();
    if (c.blanks[row])
        return c.kind == StoreKind::Flag ? Value::blankLogical() : Value::blankNumber();
    switch (c.kind) {
        case StoreKind::Text: {
            QString s(reinterpret_cast<const QChar*>(c.pool.data() + c.off[row]),
                      qsizetype(c.len[row]));
            if (c.def.type == FieldType::Character && s.size() < c.def.width)
                s.append(QString(c.def.width - s.size(), QLatin1Char(' ')));
            return Value::text(std::move(s));
        }
        case StoreKind::Number:
            return Value::number(c.num[row]);
        case StoreKind::Day:
            return Value::date(c.day[row] == kBlankDay ? QDate()
                                                       : QDate::fromJulianDay(c.day[row]));
        case StoreKind::Stamp:
            return Value::dateTime(c.day[row] == kBlankDay
                                       ? QDateTime()
                                       : QDateTime::fromMSecsSinceEpoch(c.day[row], Qt::UTC));
        case StoreKind::Flag:
            return Value::logical(c.flag[row] != 0);
        case StoreKind::Bytes:
            return Value::binary(c.bytes[row]);
    }
    return Value();
}

bool Cursor::visible(uint32_t row) const {
    if (deleted_[row] && !settings_.deletedVisible) return false;
    if (!filter_) return true;
    // The filter reads the row through the pointer, so evaluate it there.
    Cursor* self = const_cast<Cursor*>(this);
    const uint32_t saved = pos_;
    self->pos_ = row;
    auto r = filter_->test(*this, settings_);
    self->pos_ = saved;
    return r && *r;
}

bool Cursor::goTop() {
    for (uint32_t r = 0; r < rows_; ++r)
        if (visible(r)) {
            pos_ = r;
            bof_ = eof_ = false;
            return true;
        }
    pos_ = rows_;
    bof_ = eof_ = true;
    return false;
}

bool Cursor::goBottom() {
    for (uint32_t r = rows_; r-- > 0;)
        if (visible(r)) {
            pos_ = r;
            bof_ = eof_ = false;
            return true;
        }
    pos_ = rows_;
    bof_ = eof_ = true;
    return false;
}

bool Cursor::skip(int n) {
    if (n == 0) return !bof_ && !eof_;
    if (n > 0) {
        if (eof_) return false;
        uint32_t r = pos_;
        while (n > 0) {
            ++r;
            while (r < rows_ && !visible(r)) ++r;
            if (r >= rows_) {
                pos_ = rows_;
                eof_ = true;
                bof_ = false;
                return false;
            }
            --n;
        }
        pos_ = r;
        bof_ = false;
        return true;
    }
    // Backwards; from EOF the first step lands on the last visible row.
    if (eof_) {
        if (!goBottom()) return false;
        if (++n == 0) return true;
    }
    while (n < 0) {
        int64_t r = int64_t(pos_) - 1;
        while (r >= 0 && !visible(uint32_t(r))) --r;
        if (r < 0) {
            // Before the first row: BOF, staying on the first visible row.
            goTop();
            bof_ = true;
            return false;
        }
        pos_ = uint32_t(r);
        ++n;
    }
    bof_ = eof_ = false;
    return true;
}

bool Cursor::goTo(uint32_t recno) {
    if (recno < 1 || recno > rows_) {
        pos_ = rows_;
        eof_ = true;
        bof_ = false;
        return false;
    }
    pos_ = recno - 1;
    bof_ = eof_ = false;
    return true;
}

uint32_t Cursor::currentRecno() const { return eof_ ? rows_ + 1 : pos_ + 1; }

uint32_t Cursor::count() const {
    uint32_t n = 0;
    for (uint32_t r = 0; r < rows_; ++r)
        if (visible(r)) ++n;
    return n;
}

Value Cursor::value(int field) const {
    if (field < 0 || field >= fieldCount()) return Value();
    if (eof_ || pos_ >= rows_) {
        // At EOF the fields read blank, as xBase shows the phantom record.
        const Field& f = fields_[size_t(field)];
        if (f.type == FieldType::Character) return Value::text(QString(f.length, QLatin1Char(' ')));
        return blankValueOf(f.type);
    }
    return load(*columns_[size_t(field)], pos_);
}

bool Cursor::isDeleted() const { return !eof_ && pos_ < rows_ && deleted_[pos_]; }

platform::Status Cursor::replace(int field, const Value& v) {
    if (eof_ || pos_ >= rows_) return fail(QStringLiteral("Немає поточного запису"));
    return setValueAt(pos_ + 1, field, v);
}

Value Cursor::valueAt(uint32_t recno, int field) const {
    if (recno < 1 || recno > rows_ || field < 0 || field >= fieldCount()) return Value();
    return load(*columns_[size_t(field)], recno - 1);
}

bool Cursor::deletedAt(uint32_t recno) const {
    return recno >= 1 && recno <= rows_ && deleted_[recno - 1];
}

platform::Status Cursor::setValueAt(uint32_t recno, int field, const Value& v) {
    if (recno < 1 || recno > rows_) return fail(QStringLiteral("Немає запису %1").arg(recno));
    if (field < 0 || field >= fieldCount())
        return fail(QStringLiteral("Немає стовпця %1").arg(field + 1));
    return store(*columns_[size_t(field)], recno - 1, v);
}

platform::Status Cursor::setDeletedAt(uint32_t recno, bool deleted) {
    if (recno < 1 || recno > rows_) return fail(QStringLiteral("Немає запису %1").arg(recno));
    deleted_[recno - 1] = deleted;
    return platform::Status::ok();
}

platform::Result<uint32_t> Cursor::appendBlank() {
    ++rows_;
    deleted_.push_back(false);
    if (source_) recnoOf_.push_back(0);
    for (auto& c : columns_) growColumn(*c);
    pos_ = rows_ - 1;
    bof_ = eof_ = false;
    return rows_;
}

platform::Result<uint32_t> Cursor::appendRow(const std::vector<Value>& values) {
    auto r = appendBlank();
    for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
        platform::Status s = store(*columns_[i], rows_ - 1, values[i]);
        if (!s) {
            // Take the half-made row back out.
            --rows_;
            deleted_.pop_back();
            if (source_) recnoOf_.pop_back();
            for (auto& c : columns_) {
                c->nulls.pop_back();
                c->blanks.pop_back();
                c->pending.pop_back();
                growColumn(*c);
            }
            goBottom();
            return s;
        }
    }
    return r;
}

platform::Status Cursor::deleteCurrent() {
    if (eof_ || pos_ >= rows_) return fail(QStringLiteral("Немає поточного запису"));
    deleted_[pos_] = true;
    return platform::Status::ok();
}

platform::Status Cursor::recallCurrent() {
    if (eof_ || pos_ >= rows_) return fail(QStringLiteral("Немає поточного запису"));
    deleted_[pos_] = false;
    return platform::Status::ok();
}

void Cursor::pack() {
    std::unique_ptr<Cursor> fresh(new Cursor());
    for (const auto& c : columns_) {
        auto nc = std::make_unique<Column>();
        nc->def = c->def;
        nc->kind = c->kind;
        fresh->columns_.push_back(std::move(nc));
    }
    fresh->fields_ = fields_;
    fresh->source_ = source_;
    for (uint32_t r = 0; r < rows_; ++r) {
        if (deleted_[r]) continue;
        platform::ignoreResult(fresh->appendBlank(), "a row in memory always appends");
        if (source_) fresh->recnoOf_.back() = recnoOf_[r];
        for (size_t i = 0; i < columns_.size(); ++i) {
            Column& to = *fresh->columns_[i];
            to.source = columns_[i]->source;
            // Values still in the source stay there.
            if (columns_[i]->pending[r])
                to.pending[fresh->rows_ - 1] = true;
            else
                platform::ignoreResult(fresh->store(to, fresh->rows_ - 1, load(*columns_[i], r)),
                                       "a value goes back into a column of its own kind");
        }
    }
    columns_ = std::move(fresh->columns_);
    deleted_ = std::move(fresh->deleted_);
    recnoOf_ = std::move(fresh->recnoOf_);
    rows_ = fresh->rows_;
    goTop();
}

namespace {
template <typename T>
void permute(std::vector<T>& v, const std::vector<uint32_t>& order) {
    if (v.size() != order.size()) return;  // a store the column's kind does not use
    std::vector<T> out;
    out.reserve(v.size());
    for (uint32_t r : order) out.push_back(std::move(v[r - 1]));
    v = std::move(out);
}
}  // namespace

platform::Status Cursor::reorder(const std::vector<uint32_t>& order) {
    if (order.size() != rows_) return platform::Status::fail(QStringLiteral("reorder: rows"));
    std::vector<bool> seen(rows_, false);
    for (uint32_t r : order) {
        if (r < 1 || r > rows_ || seen[r - 1])
            return platform::Status::fail(QStringLiteral("reorder: row %1").arg(r));
        seen[r - 1] = true;
    }
    // The text pool stays as it is: only where each row's characters lie moves.
    for (auto& c : columns_) {
        permute(c->num, order);
        permute(c->day, order);
        permute(c->flag, order);
        permute(c->off, order);
        permute(c->len, order);
        permute(c->bytes, order);
        permute(c->nulls, order);
        permute(c->blanks, order);
    }
    permute(deleted_, order);
    goTop();
    return platform::Status::ok();
}

void Cursor::zap() {
    for (auto& c : columns_) {
        Column fresh;
        fresh.def = c->def;
        fresh.kind = c->kind;
        *c = std::move(fresh);
    }
    deleted_.clear();
    recnoOf_.clear();
    source_.reset();
    rows_ = 0;
    goTop();
}

void Cursor::readPending() {
    for (auto& c : columns_)
        for (uint32_t r = 0; r < rows_; ++r)
            if (c->pending[r]) (void)load(*c, r);
}

size_t Cursor::pendingCells() const {
    size_t n = 0;
    for (const auto& c : columns_)
        n += size_t(std::count(c->pending.begin(), c->pending.end(), true));
    return n;
}

platform::Result<uint32_t> Cursor::appendRecords(std::shared_ptr<const RowSource> source,
                                                 const std::vector<uint32_t>& recnos,
                                                 const std::vector<int>& sourceOf) {
    if (!source) return fail(QStringLiteral("Немає джерела рядків"));
    if (source_ && source_ != source) readPending();
    if (source_ != source) {
        recnoOf_.assign(rows_, 0);
        source_ = std::move(source);
    }
    const uint32_t first = rows_;
    rows_ += uint32_t(recnos.size());
    deleted_.resize(rows_, false);
    recnoOf_.insert(recnoOf_.end(), recnos.begin(), recnos.end());
    for (size_t i = 0; i < columns_.size(); ++i) {
        Column& c = *columns_[i];
        growColumn(c);
        const int from = i < sourceOf.size() ? sourceOf[i] : -1;
        if (from < 0) {
            // A column the source lacks stays blank (NULL where it takes one), as a row
            // appended with nothing for it is.
            if (c.def.nullable)
                for (uint32_t r = first; r < rows_; ++r) c.nulls[r] = true;
            continue;
        }
        if (c.source >= 0 && c.source != from) {
            for (uint32_t r = 0; r < first; ++r)
                if (c.pending[r]) (void)load(c, r);
        }
        c.source = from;
        for (uint32_t r = first; r < rows_; ++r) c.pending[r] = true;
    }
    if (rows_ > 0) {
        pos_ = rows_ - 1;
        bof_ = eof_ = false;
    }
    return uint32_t(recnos.size());
}

void Cursor::setFilter(std::optional<Expression> filter) { filter_ = std::move(filter); }

size_t Cursor::memoryUsage() const {
    size_t n = deleted_.capacity() / 8 + recnoOf_.capacity() * sizeof(uint32_t);
    for (const auto& c : columns_) {
        n += c->num.capacity() * sizeof(double) + c->day.capacity() * sizeof(qint64) +
             c->flag.capacity() + (c->off.capacity() + c->len.capacity()) * sizeof(uint32_t) +
             c->pool.capacity() * sizeof(char16_t) + c->nulls.capacity() / 8 +
             c->pending.capacity() / 8;
        for (const QByteArray& b : c->bytes) n += sizeof(QByteArray) + size_t(b.capacity());
    }
    return n;
}

// Append from ----------------------------------------------------------------------------------

platform::Result<uint32_t> Cursor::appendMapped(const std::vector<Value>& src,
                                                const std::vector<int>& sourceOf,
                                                const std::vector<const Field*>& srcFields) {
    auto r = appendBlank();
    const uint32_t row = rows_ - 1;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int s = sourceOf[i];
        if (s < 0) continue;
        Column& c = *columns_[i];
        std::optional<Value> v = convertValue(src[size_t(s)], c.def, settings_);
        if (!v) continue;
        if (v->isNull() && !c.def.nullable) continue;  // NULL into a column without NULLs: blank
        if (c.kind == StoreKind::Text && srcFields[size_t(s)]->type == FieldType::Character &&
            c.def.type != FieldType::Character)
            v = Value::text(rightTrimmed(v->asText()));
        platform::ignoreResult(store(c, row, *v), "a value the column cannot take stays blank");
    }
    return r;
}

platform::Result<uint32_t> Cursor::appendFrom(const Table& table,
                                              const std::optional<Expression>& cond) {
    std::vector<int> sourceOf;
    std::vector<const Field*> srcFields;
    for (const Field& f : table.fields()) srcFields.push_back(&f);
    for (const Field& f : fields_) sourceOf.push_back(table.fieldIndex(f.name));
    Reader reader(table, settings_.deletedVisible);
    uint32_t added = 0;
    struct RowSource : RecordSource {
        const Table* t = nullptr;
        const Reader* r = nullptr;
        Value fieldValue(int slot) const override {
            auto v = r->value(slot);
            return v ? std::move(*v) : Value();
        }
        std::optional<Value> field(const QString&, const QString& name) const override {
            int i = t->fieldIndex(name);
            if (i < 0) return std::nullopt;
            return fieldValue(i);
        }
        int recno() const override { return int(r->recno()); }
        bool deleted() const override { return r->isDeleted(); }
    } rs;
    rs.t = &table;
    rs.r = &reader;
    while (reader.next()) {
        if (cond) {
            auto ok = cond->test(rs, settings_);
            if (!ok) return ok.status();
            if (!*ok) continue;
        }
        std::vector<Value> src(table.fields().size());
        for (size_t i = 0; i < src.size(); ++i) {
            if (std::find(sourceOf.begin(), sourceOf.end(), int(i)) == sourceOf.end()) continue;
            auto v = reader.value(int(i));
            if (!v) return v.status();
            src[i] = *v;
        }
        auto a = appendMapped(src, sourceOf, srcFields);
        if (!a) return a.status();
        ++added;
    }
    if (reader.problem().kind != ErrorKind::None) return reader.problem().status();
    return added;
}

bool forEachRow(RecordSet& set, const std::function<bool()>& body) {
    const RecordSetOperation op(set);
    const bool wasEof = set.eof();
    const uint32_t saved = set.currentRecno();
    bool completed = true;
    for (bool ok = set.goTop(); ok && !set.eof(); ok = set.skip(1)) {
        if (!body()) {
            completed = false;
            break;
        }
    }
    if (wasEof) {
        set.goBottom();
        set.skip(1);
    } else {
        set.goTo(saved);
    }
    return completed;
}

platform::Result<uint32_t> Cursor::appendFrom(RecordSet& source,
                                              const std::optional<Expression>& cond) {
    std::vector<int> sourceOf;
    std::vector<const Field*> srcFields;
    for (int i = 0; i < source.fieldCount(); ++i) srcFields.push_back(&source.field(i));
    for (const Field& f : fields_) sourceOf.push_back(source.fieldIndex(f.name));
    // Rows first, so that appending from this very cursor does not chase its own tail.
    std::vector<std::vector<Value>> rows;
    platform::Status failure;
    forEachRow(source, [&] {
        if (source.isDeleted() && !settings_.deletedVisible) return true;
        if (cond) {
            auto ok = cond->test(source, settings_);
            if (!ok) {
                failure = ok.status();
                return false;
            }
            if (!*ok) return true;
        }
        std::vector<Value> src(srcFields.size());
        for (int s : sourceOf)
            if (s >= 0) src[size_t(s)] = source.value(s);
        rows.push_back(std::move(src));
        return true;
    });
    if (!failure) return failure;
    for (const auto& r : rows) {
        auto a = appendMapped(r, sourceOf, srcFields);
        if (!a) return a.status();
    }
    return uint32_t(rows.size());
}

// Write-out -------------------------------------------------------------------------------------

platform::Status Cursor::writeTable(const QString& path, TableFormat format,
                                    platform::CodePage codePage) const {
    TableSpec spec;
    spec.format = format;
    spec.codePage = codePage;
    QSet<QString> taken;
    for (const auto& c : columns_) {
        FieldDef d;
        QString name = c->def.name.left(10).toUpper();
        for (int k = 1; taken.contains(name); ++k) {
            const QString suffix = QString::number(k);
            name = c->def.name.left(10 - suffix.size()).toUpper() + suffix;
        }
        taken.insert(name);
        d.name = name;
        d.type = c->def.type;
        d.length = fixedWidth(c->def.type) ? 0 : c->def.width;
        d.decimals = c->def.decimals;
        d.nullable = c->def.nullable && format == TableFormat::VisualFoxPro;
        spec.fields.push_back(d);
    }
    // Built beside the target and renamed over it only when complete.
    const QFileInfo target(path);
    const QString tmp = target.absolutePath() + QStringLiteral("/~") + target.completeBaseName() +
                        QStringLiteral(".tmp.dbf");
    auto created = Table::create(tmp, spec);
    if (!created) return created.status();
    Table& t = **created;
    std::vector<Value> row(columns_.size());
    platform::Status result;
    for (uint32_t r = 0; r < rows_ && result; ++r) {
        if (deleted_[r]) continue;
        for (size_t i = 0; i < columns_.size(); ++i) {
            row[i] = load(*columns_[i], r);
            if (row[i].isNull() && !spec.fields[i].nullable)
                row[i] = blankValueOf(spec.fields[i].type);
        }
        auto a = t.appendValues(row);
        if (!a) result = a.status();
    }
    const QString tmpMemo = t.memoPath();
    created->reset();
    auto cleanup = [&] {
        QFile::remove(tmp);
        if (!tmpMemo.isEmpty()) QFile::remove(tmpMemo);
    };
    if (!result) {
        cleanup();
        return result;
    }
    const QString memoTarget =
        tmpMemo.isEmpty() ? QString()
                          : target.absolutePath() + QLatin1Char('/') + target.completeBaseName() +
                                QLatin1Char('.') + QFileInfo(tmpMemo).suffix();
    // rename() replaces the old files in one step; removing them first would lose them when
    // the rename then fails.
    const auto renameOver = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
               0;
    };
    if (!renameOver(tmp, path)) {
        cleanup();
        return fail(QStringLiteral("Не вдалося записати %1").arg(path));
    }
    if (!memoTarget.isEmpty() && !renameOver(tmpMemo, memoTarget))
        return fail(QStringLiteral("Не вдалося записати %1").arg(memoTarget));
    return platform::Status::ok();
}

// TableScan -------------------------------------------------------------------------------------

TableScan::TableScan(std::unique_ptr<Table> table) : table_(std::move(table)) { goTop(); }

platform::Result<std::unique_ptr<TableScan>> TableScan::open(const QString& path, OpenMode mode) {
    auto t = Table::open(path, mode);
    if (!t) return t.status();
    auto scan = std::make_unique<TableScan>(std::move(*t));
    scan->setAlias(QFileInfo(path).completeBaseName());
    return scan;
}

bool TableScan::load(uint32_t recno) {
    record_.resize(table_->header().recordLength);
    if (table_->readRecord(recno, record_.data()).kind != ErrorKind::None) {
        record_.clear();
        return false;
    }
    recno_ = recno;
    return true;
}

bool TableScan::visibleHere() {
    if (!record_.isEmpty() && record_[0] == '*' && !settings_.deletedVisible) return false;
    if (!filter_) return true;
    bool savedEof = eof_;
    eof_ = false;
    auto r = filter_->test(*this, settings_);
    eof_ = savedEof;
    return r && *r;
}

bool TableScan::seekForward(uint32_t from) {
    for (uint32_t r = from; r >= 1 && r <= table_->recordCount(); ++r) {
        if (!load(r)) break;
        if (visibleHere()) {
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

bool TableScan::seekBackward(uint32_t from) {
    for (uint32_t r = from; r >= 1; --r) {
        if (!load(r)) break;
        if (visibleHere()) {
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

bool TableScan::goTop() {
    if (seekForward(1)) return true;
    bof_ = eof_ = true;
    record_.clear();
    return false;
}

bool TableScan::goBottom() {
    if (seekBackward(table_->recordCount())) return true;
    bof_ = eof_ = true;
    record_.clear();
    return false;
}

bool TableScan::skip(int n) {
    if (n == 0) return !bof_ && !eof_;
    if (n > 0) {
        if (eof_) return false;
        while (n-- > 0) {
            if (!seekForward(recno_ + 1)) {
                eof_ = true;
                bof_ = false;
                record_.clear();
                return false;
            }
        }
        return true;
    }
    if (eof_) {
        if (!goBottom()) return false;
        ++n;
    }
    while (n++ < 0) {
        const uint32_t here = recno_;
        if (here <= 1 || !seekBackward(here - 1)) {
            // Before the first row: BOF on the first visible row.
            if (!seekForward(1)) {
                bof_ = eof_ = true;
                return false;
            }
            bof_ = true;
            return false;
        }
    }
    return true;
}

bool TableScan::goTo(uint32_t recno) {
    if (recno < 1 || recno > table_->recordCount() || !load(recno)) {
        eof_ = true;
        bof_ = false;
        record_.clear();
        return false;
    }
    bof_ = eof_ = false;
    return true;
}

Value TableScan::value(int field) const {
    if (field < 0 || field >= fieldCount()) return Value();
    if (eof_ || record_.isEmpty()) return blankValueOf(table_->field(field).type);
    auto v = table_->decode(record_.constData(), field);
    return v ? std::move(*v) : Value();
}

bool TableScan::isDeleted() const { return !eof_ && !record_.isEmpty() && record_[0] == '*'; }

platform::Status TableScan::replace(int field, const Value& v) {
    if (eof_) return fail(QStringLiteral("Немає поточного запису"));
    if (field < 0 || field >= fieldCount()) return fail(QStringLiteral("Поле не знайдено"));
    platform::Status s = table_->replace(recno_, table_->field(field).name, v);
    if (s) load(recno_);
    return s;
}

platform::Result<uint32_t> TableScan::appendBlank() {
    auto r = table_->appendBlank();
    if (!r) return r.status();
    goTo(*r);
    return *r;
}

platform::Status TableScan::deleteCurrent() {
    if (eof_) return fail(QStringLiteral("Немає поточного запису"));
    platform::Status s = table_->deleteRecord(recno_);
    if (s) load(recno_);
    return s;
}

platform::Status TableScan::recallCurrent() {
    if (eof_) return fail(QStringLiteral("Немає поточного запису"));
    platform::Status s = table_->recall(recno_);
    if (s) load(recno_);
    return s;
}

}  // namespace xbase
