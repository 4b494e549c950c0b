#include "xbase/cdxkey.h"

#include <cmath>
#include <cstring>

namespace xbase {

char cdxFillByte(CdxKeyType type) { return type == CdxKeyType::Character ? ' ' : '\0'; }

QByteArray cdxPadKey(const QByteArray& bytes, int keyLength, char fill) {
    QByteArray key = bytes.left(keyLength);
    if (key.size() < keyLength) key.append(keyLength - key.size(), fill);
    return key;
}

QByteArray cdxCharacterKey(const QString& text, int keyLength, platform::CodePage cp) {
    return cdxPadKey(platform::encode(text, cp), keyLength, ' ');
}

static QByteArray bigEndian(quint64 v, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = char(v & 0xFF);
        v >>= 8;
    }
    return out;
}

static quint64 fromBigEndian(const QByteArray& key, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes && i < key.size(); ++i) v = (v << 8) | quint8(key[i]);
    return v;
}

QByteArray cdxNumericKey(double value) {
    if (value == 0.0) value = 0.0;  // -0 would sort below +0
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bits & (quint64(1) << 63))
        bits = ~bits;
    else
        bits |= quint64(1) << 63;
    return bigEndian(bits, 8);
}

double cdxNumericFromKey(const QByteArray& key) {
    quint64 bits = fromBigEndian(key, 8);
    if (bits & (quint64(1) << 63))
        bits &= ~(quint64(1) << 63);
    else
        bits = ~bits;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArray cdxIntegerKey(qint32 value) { return bigEndian(quint32(value) ^ 0x80000000u, 4); }

qint32 cdxIntegerFromKey(const QByteArray& key) {
    return qint32(quint32(fromBigEndian(key, 4)) ^ 0x80000000u);
}

QByteArray cdxDateKey(const QDate& date) {
    return cdxNumericKey(date.isValid() ? double(date.toJulianDay()) : 0.0);
}

QDate cdxDateFromKey(const QByteArray& key) {
    double day = cdxNumericFromKey(key);
    if (day <= 0) return QDate();
    return QDate::fromJulianDay(qint64(day));
}

QByteArray cdxDateTimeKey(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return cdxNumericKey(0.0);
    double day = double(dateTime.date().toJulianDay()) +
                 double(dateTime.time().msecsSinceStartOfDay()) / 86400000.0;
    return cdxNumericKey(day);
}

QByteArray cdxLogicalKey(bool value) { return QByteArray(1, value ? 'T' : 'F'); }

QByteArray cdxNullableKey(const std::optional<QByteArray>& key, int keyLength, char fill) {
    if (!key) return cdxPadKey(QByteArray(1, '\0'), keyLength, fill);
    return cdxPadKey(QByteArray(1, char(0x80)) + *key, keyLength, fill);
}

CdxKeyType cdxKeyTypeFor(FieldType type) {
    switch (type) {
        case FieldType::Numeric:
        case FieldType::Float:
        case FieldType::Double:
        case FieldType::Currency:
            return CdxKeyType::Numeric;
        case FieldType::Integer:
            return CdxKeyType::Integer;
        case FieldType::Date:
            return CdxKeyType::Date;
        case FieldType::DateTime:
            return CdxKeyType::DateTime;
        case FieldType::Logical:
            return CdxKeyType::Logical;
        default:
            return CdxKeyType::Character;
    }
}

int cdxKeyLengthFor(FieldType type, int fieldLength, bool nullable) {
    int n = fieldLength;
    switch (cdxKeyTypeFor(type)) {
        case CdxKeyType::Numeric:
        case CdxKeyType::Date:
        case CdxKeyType::DateTime:
            n = 8;
            break;
        case CdxKeyType::Integer:
            n = 4;
            break;
        case CdxKeyType::Logical:
            n = 1;
            break;
        case CdxKeyType::Character:
            break;
    }
    return nullable ? n + 1 : n;
}

std::optional<QByteArray> cdxKeyForValue(const Value& value, FieldType type, int keyLength,
                                         bool nullable, platform::CodePage cp) {
    const CdxKeyType kt = cdxKeyTypeFor(type);
    const char fill = cdxFillByte(kt);
    const int bare = nullable ? keyLength - 1 : keyLength;
    if (bare < 0) return std::nullopt;
    if (value.isNull()) {
        if (!nullable) return std::nullopt;
        return cdxNullableKey(std::nullopt, keyLength, fill);
    }
    QByteArray key;
    switch (kt) {
        case CdxKeyType::Character:
            if (value.isText())
                key = cdxCharacterKey(value.asText(), bare, cp);
            else if (value.isBinary())
                key = cdxPadKey(value.asBinary(), bare, ' ');
            else
                return std::nullopt;
            break;
        case CdxKeyType::Numeric:
            if (!value.isNumber()) return std::nullopt;
            key = cdxNumericKey(value.asNumber());
            break;
        case CdxKeyType::Integer: {
            if (!value.isNumber()) return std::nullopt;
            double d = value.asNumber();
            if (!(d >= -2147483648.0 && d <= 2147483647.0)) return std::nullopt;
            key = cdxIntegerKey(qint32(std::llround(d)));
            break;
        }
        case CdxKeyType::Date:
            if (!value.isDate() && !value.isDateTime()) return std::nullopt;
            key = cdxDateKey(value.asDate());
            break;
        case CdxKeyType::DateTime:
            if (!value.isDate() && !value.isDateTime()) return std::nullopt;
            key = cdxDateTimeKey(value.asDateTime());
            break;
        case CdxKeyType::Logical:
            if (!value.isLogical()) return std::nullopt;
            key = cdxLogicalKey(value.asLogical());
            break;
    }
    if (nullable) return cdxNullableKey(key, keyLength, fill);
    return cdxPadKey(key, keyLength, fill);
}

}  // namespace xbase
