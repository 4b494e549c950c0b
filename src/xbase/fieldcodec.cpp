#include "xbase/fieldcodec.h"

#include <QDate>

#include <QTime>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "xbase/dbfheader.h"

namespace xbase {

QByteArray formatNumber(double v, int width, int decimals) {
    const QByteArray stars(width, '*');
    if (!std::isfinite(v) || width <= 0) return stars;
    if (decimals < 0) decimals = 0;
    QByteArray digits;
    double p = std::pow(10.0, decimals);
    double x = v * p;
    if (std::abs(x) < 9.0e15) {
        // A nudge of a few ulps so that 1.005 rounds as written, not as stored in binary.
        const double nudged = x + std::copysign(std::abs(x) * 4 * DBL_EPSILON, x);
        long long r = std::llround(nudged);
        const bool neg = r < 0;
        unsigned long long a =
            neg ? 0ULL - static_cast<unsigned long long>(r) : static_cast<unsigned long long>(r);
        unsigned long long ip = 1;
        for (int i = 0; i < decimals; ++i) ip *= 10;
        QByteArray intPart = QByteArray::number(a / ip);
        if (neg) intPart.prepend('-');
        digits = intPart;
        if (decimals > 0) {
            QByteArray frac = QByteArray::number(a % ip).rightJustified(decimals, '0');
            digits += '.' + frac;
        }
    } else {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        digits = buf;
    }
    if (digits.size() > width) return stars;
    return digits.rightJustified(width, ' ');
}

bool fieldIsNull(const Field& f, const char* record, const Field* nullFlags) {
    if (f.nullBit < 0 || !nullFlags) return false;
    const unsigned char byte = uint8_t(record[nullFlags->offset + f.nullBit / 8]);
    return byte & (1u << (f.nullBit % 8));
}

void setNullBit(const Field&, char* record, const Field* nullFlags, bool on, int bit) {
    if (bit < 0 || !nullFlags) return;
    char& b = record[nullFlags->offset + bit / 8];
    if (on)
        b = char(uint8_t(b) | (1u << (bit % 8)));
    else
        b = char(uint8_t(b) & ~(1u << (bit % 8)));
}

static bool lengthBitSet(const Field& f, const char* record, const Field* nullFlags) {
    if (f.lengthBit < 0 || !nullFlags) return false;
    const unsigned char byte = uint8_t(record[nullFlags->offset + f.lengthBit / 8]);
    return byte & (1u << (f.lengthBit % 8));
}

Value decodeField(const Field& f, const char* record, const Field* nullFlags,
                  platform::CodePage cp) {
    if (fieldIsNull(f, record, nullFlags)) return Value::null();
    const char* p = record + f.offset;
    switch (f.type) {
        case FieldType::Character:
            return Value::text(platform::decode(p, f.length, cp));
        case FieldType::Varchar:
        case FieldType::Varbinary: {
            int n = f.length;
            if (lengthBitSet(f, record, nullFlags))
                n = std::min(int(uint8_t(p[f.length - 1])), f.length - 1);
            if (f.type == FieldType::Varbinary) return Value::binary(QByteArray(p, n));
            return Value::text(platform::decode(p, n, cp));
        }
        case FieldType::Numeric:
        case FieldType::Float: {
            const QByteArray s = QByteArray(p, f.length).trimmed();
            // Blanks, or the zeros some writers fill new fields with.
            if (s.isEmpty() ||
                std::all_of(p, p + f.length, [](char c) { return c == ' ' || c == 0; }))
                return Value::blankNumber();
            bool ok = false;
            double d = s.toDouble(&ok);
            if (!ok) {
                // Some writers use a comma for the point.
                QByteArray t = s;
                t.replace(',', '.');
                d = t.toDouble(&ok);
            }
            // Asterisks (another program's overflow) and other unreadable text hold no number.
            return ok ? Value::number(d) : Value::null();
        }
        case FieldType::Date: {
            const QByteArray s(p, 8);
            if (s.trimmed().isEmpty() || s == "00000000") return Value::date(QDate());
            // Eight digits are the common case: read them without the general date parser.
            if (std::all_of(p, p + 8, [](char c) { return c >= '0' && c <= '9'; })) {
                auto num = [p](int from, int n) {
                    int v = 0;
                    for (int i = from; i < from + n; ++i) v = v * 10 + (p[i] - '0');
                    return v;
                };
                const int y = num(0, 4);
                if (y > 0) return Value::date(QDate(y, num(4, 2), num(6, 2)));
            }
            return Value::date(
                QDate::fromString(QString::fromLatin1(s), QStringLiteral("yyyyMMdd")));
        }
        case FieldType::Logical:
            switch (p[0]) {
                case 'T':
                case 't':
                case 'Y':
                case 'y':
                    return Value::logical(true);
                case 'F':
                case 'f':
                case 'N':
                case 'n':
                    return Value::logical(false);
                case ' ':
                case '?':
                case '\0':
                    return Value::blankLogical();
                default:
                    return Value::null();
            }
        case FieldType::Integer:
            if (f.length < 4) return Value::null();
            return Value::number(double(int32_t(readLE32(p))));
        case FieldType::Currency: {
            if (f.length < 8) return Value::null();
            const uint64_t u = uint64_t(readLE32(p)) | (uint64_t(readLE32(p + 4)) << 32);
            return Value::number(double(int64_t(u)) / 10000.0);
        }
        case FieldType::Double: {
            if (f.length < 8) return Value::null();
            const uint64_t u = uint64_t(readLE32(p)) | (uint64_t(readLE32(p + 4)) << 32);
            double d;
            std::memcpy(&d, &u, 8);
            return Value::number(d);
        }
        case FieldType::DateTime: {
            if (f.length < 8) return Value::null();
            // Some writers leave a blank date-time as blanks.
            if (QByteArray(p, 8) == QByteArray(8, ' ')) return Value::dateTime(QDateTime());
            const uint32_t jd = readLE32(p);
            uint32_t ms = readLE32(p + 4);
            if (jd == 0 && ms == 0) return Value::dateTime(QDateTime());
            const QDate d = QDate::fromJulianDay(jd);
            if (!d.isValid()) return Value::dateTime(QDateTime());
            if (ms >= 86400000u) ms = 86399999u;
            return Value::dateTime(QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms))));
        }
        default:
            return Value::binary(QByteArray(p, f.length));
    }
}

// Allocation-free on sound values: dump and check call it for every field of every row.
QString fieldDecodeProblem(const Field& f, const char* record, const Field* nullFlags) {
    if (fieldIsNull(f, record, nullFlags)) return QString();
    const char* p = record + f.offset;
    const auto text = [&] { return QString::fromLatin1(p, f.length); };
    switch (f.type) {
        case FieldType::Numeric:
        case FieldType::Float: {
            const char* b = p;
            const char* e = p + f.length;
            while (b < e && (*b == ' ' || *b == 0)) ++b;
            while (e > b && (e[-1] == ' ' || e[-1] == 0)) --e;
            if (b == e) return QString();
            char buf[64];
            const qsizetype n = e - b;
            if (n >= qsizetype(sizeof buf))
                return QStringLiteral("значення \"%1\" не є числом").arg(text());
            for (qsizetype i = 0; i < n; ++i) buf[i] = b[i] == ',' ? '.' : b[i];
            bool ok = false;
            QByteArray::fromRawData(buf, n).toDouble(&ok);
            return ok ? QString() : QStringLiteral("значення \"%1\" не є числом").arg(text());
        }
        case FieldType::Date: {
            // Blank, or zeros (Perl's XBase writes an empty date as "       0").
            if (std::all_of(p, p + f.length,
                            [](char c) { return c == '0' || c == '\0' || c == ' '; }))
                return QString();
            const bool digits =
                f.length >= 8 && std::all_of(p, p + 8, [](char c) { return c >= '0' && c <= '9'; });
            const auto num = [&](int at, int len) {
                int v = 0;
                for (int i = 0; i < len; ++i) v = v * 10 + (p[at + i] - '0');
                return v;
            };
            if (digits && QDate::isValid(num(0, 4), num(4, 2), num(6, 2))) return QString();
            return QStringLiteral("значення \"%1\" не є датою").arg(text());
        }
        case FieldType::Logical:
            if (p[0] == '\0' || std::memchr("TtYyFfNn? ", p[0], 10)) return QString();
            return QStringLiteral("значення \"%1\" не є логічним").arg(text());
        case FieldType::DateTime: {
            if (f.length < 8 || std::all_of(p, p + 8, [](char c) { return c == ' '; }))
                return QString();
            const uint32_t jd = readLE32(p);
            const uint32_t ms = readLE32(p + 4);
            if (jd == 0 && ms == 0) return QString();
            // Julian days of the years 1 to 9999, and a time within its day.
            if (jd >= 1721426u && jd <= 5373484u && ms < 86400000u) return QString();
            return QStringLiteral("байти %1 не є датою й часом")
                .arg(QString::fromLatin1(QByteArray(p, f.length).toHex(' ')));
        }
        default:
            return QString();
    }
}

QString undecodableMessage(const QString& table, uint32_t recno, const Field& f, const char* record,
                           const Field* nullFlags) {
    const QString why = fieldDecodeProblem(f, record, nullFlags);
    if (why.isEmpty()) return why;
    return QStringLiteral("Пошкоджена таблиця %1, запис %2, поле %3: %4")
        .arg(table)
        .arg(recno)
        .arg(f.displayName(), why);
}

static void blankField(const Field& f, char* record) {
    char* p = record + f.offset;
    switch (f.type) {
        case FieldType::Integer:
        case FieldType::Currency:
        case FieldType::Double:
        case FieldType::DateTime:
        case FieldType::Varbinary:
        case FieldType::NullFlags:
            std::memset(p, 0, size_t(f.length));
            break;
        case FieldType::Memo:
        case FieldType::General:
        case FieldType::Picture:
        case FieldType::Blob:
            // 4-byte binary pointers are zero, 10-digit ones blank.
            std::memset(p, f.length == 4 ? 0 : ' ', size_t(f.length));
            break;
        default:
            std::memset(p, ' ', size_t(f.length));
            break;
    }
}

void blankRecord(const std::vector<Field>& fields, char* record, int recordLength) {
    std::memset(record, ' ', size_t(recordLength));
    const Field* nf = nullptr;
    for (const Field& f : fields)
        if (f.type == FieldType::NullFlags) nf = &f;
    if (nf) blankField(*nf, record);
    for (const Field& f : fields) {
        if (f.type == FieldType::NullFlags) continue;
        blankField(f, record);
        if (f.lengthBit >= 0) {
            // An empty varchar: length 0 with the length bit set.
            record[f.offset + f.length - 1] = 0;
            setNullBit(f, record, nf, true, f.lengthBit);
        }
    }
}

uint32_t memoBlock(const Field& f, const char* record, bool binaryPointer, bool* valid) {
    if (valid) *valid = true;
    const char* p = record + f.offset;
    if (binaryPointer && f.length == 4) return readLE32(p);
    const QByteArray s = QByteArray(p, f.length).trimmed();
    if (s.isEmpty()) return 0;
    bool ok = false;
    const qulonglong n = s.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull) {
        if (valid) *valid = false;
        return 0;
    }
    return uint32_t(n);
}

void setMemoBlock(const Field& f, char* record, bool binaryPointer, uint32_t block) {
    char* p = record + f.offset;
    if (binaryPointer && f.length == 4) {
        writeLE32(p, block);
        return;
    }
    QByteArray s = block ? QByteArray::number(block) : QByteArray();
    s = s.rightJustified(f.length, ' ');
    std::memcpy(p, s.constData(), size_t(f.length));
}

Problem encodeField(const Field& f, const Value& v, char* record, const Field* nullFlags,
                    platform::CodePage cp, bool vfp) {
    auto bad = [&](const char* what, ErrorKind kind = ErrorKind::BadValue) {
        return Problem{
            kind, QStringLiteral("field %1: %2").arg(f.displayName(), QString::fromLatin1(what))};
    };
    char* p = record + f.offset;
    if (v.isNull()) {
        if (f.nullBit >= 0 && nullFlags) {
            blankField(f, record);
            if (f.lengthBit >= 0) {
                p[f.length - 1] = 0;
                setNullBit(f, record, nullFlags, true, f.lengthBit);
            }
            setNullBit(f, record, nullFlags, true, f.nullBit);
            return {};
        }
        if (vfp && f.type != FieldType::Logical && f.type != FieldType::Numeric &&
            f.type != FieldType::Float)
            return bad("the field does not accept NULL");
        // Tables without NULL, and N, F and L fields that cannot hold it: blank.
        blankField(f, record);
        return {};
    }
    if (v.isBlank() && (f.type == FieldType::Numeric || f.type == FieldType::Float ||
                        f.type == FieldType::Logical)) {
        blankField(f, record);
        setNullBit(f, record, nullFlags, false, f.nullBit);
        return {};
    }
    QByteArray out;
    switch (f.type) {
        case FieldType::Character: {
            if (v.isText())
                out = platform::encode(v.asText(), cp);
            else if (v.isBinary())
                out = v.asBinary();
            else
                return bad("needs text");
            out = out.left(f.length).leftJustified(f.length, ' ');
            break;
        }
        case FieldType::Varchar:
        case FieldType::Varbinary: {
            if (v.isText())
                out = f.type == FieldType::Varchar ? platform::encode(v.asText(), cp)
                                                   : v.asText().toUtf8();
            else if (v.isBinary())
                out = v.asBinary();
            else
                return bad("needs text or bytes");
            out = out.left(f.length);
            const bool shorter = out.size() < f.length;
            const char pad = f.type == FieldType::Varchar ? ' ' : '\0';
            const int n = int(out.size());
            out = out.leftJustified(f.length, pad);
            if (shorter) {
                if (!nullFlags || f.lengthBit < 0) {
                    // No length bit to say where the value ends: store it padded.
                } else {
                    out[f.length - 1] = char(n);
                }
            }
            std::memcpy(p, out.constData(), size_t(f.length));
            if (nullFlags && f.lengthBit >= 0)
                setNullBit(f, record, nullFlags, shorter, f.lengthBit);
            setNullBit(f, record, nullFlags, false, f.nullBit);
            return {};
        }
        case FieldType::Numeric:
        case FieldType::Float:
            if (!v.isNumber()) return bad("needs a number");
            out = formatNumber(v.asNumber(), f.length, f.decimals);
            // Asterisks would read back as no number at all.
            if (out.startsWith('*')) return bad("numeric overflow", ErrorKind::NumericOverflow);
            break;
        case FieldType::Date:
            if (!v.isDate() && !v.isDateTime()) return bad("needs a date");
            out = v.asDate().isValid() ? v.asDate().toString(QStringLiteral("yyyyMMdd")).toLatin1()
                                       : QByteArray(8, ' ');
            break;
        case FieldType::Logical:
            if (!v.isLogical()) return bad("needs a logical value");
            out = v.asLogical() ? "T" : "F";
            break;
        case FieldType::Integer: {
            if (!v.isNumber()) return bad("needs a number");
            const double d = std::round(v.asNumber());
            if (!(d >= -2147483648.0 && d <= 2147483647.0))
                return bad("numeric overflow", ErrorKind::NumericOverflow);
            out.resize(4);
            writeLE32(out.data(), uint32_t(int32_t(d)));
            break;
        }
        case FieldType::Currency: {
            if (!v.isNumber()) return bad("needs a number");
            const double d = std::round(v.asNumber() * 10000.0);
            if (!(std::abs(d) < 9.2e18)) return bad("numeric overflow", ErrorKind::NumericOverflow);
            const uint64_t u = uint64_t(int64_t(d));
            out.resize(8);
            writeLE32(out.data(), uint32_t(u));
            writeLE32(out.data() + 4, uint32_t(u >> 32));
            break;
        }
        case FieldType::Double: {
            if (!v.isNumber()) return bad("needs a number");
            const double d = v.asNumber();
            uint64_t u;
            std::memcpy(&u, &d, 8);
            out.resize(8);
            writeLE32(out.data(), uint32_t(u));
            writeLE32(out.data() + 4, uint32_t(u >> 32));
            break;
        }
        case FieldType::DateTime: {
            if (!v.isDateTime() && !v.isDate()) return bad("needs a date and time");
            const QDateTime t = v.asDateTime();
            out = QByteArray(8, '\0');
            if (t.isValid()) {
                writeLE32(out.data(), uint32_t(t.date().toJulianDay()));
                writeLE32(out.data() + 4, uint32_t(t.time().msecsSinceStartOfDay()));
            }
            break;
        }
        default:
            return bad("is not written through this path");
    }
    if (out.size() != f.length) return bad("does not fit");
    std::memcpy(p, out.constData(), size_t(f.length));
    setNullBit(f, record, nullFlags, false, f.nullBit);
    return {};
}

}  // namespace xbase
