#pragma once
// Key bytes of CDX tags. Tags compare keys as unsigned bytes (MACHINE collation), so every
// encoding here is built to sort bytewise in the value's natural order.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

#include "platform/text.h"
#include "xbase/value.h"

namespace xbase {

// What a tag's keys are; decides the fill byte cut from key ends in leaf nodes.
enum class CdxKeyType {
    Character,  // code-page bytes, blank padded
    Numeric,    // N, F, B, Y: 8-byte double
    Integer,    // I: 4-byte integer
    Date,       // D: Julian day number as an 8-byte double
    DateTime,   // T: Julian day plus the fraction of the day, 8-byte double
    Logical,    // L: one byte 'T' or 'F'
};

// Character keys blank-fill; the binary ones fill with 0x00.
char cdxFillByte(CdxKeyType type);

// Text in the table's code page, cut or blank padded to keyLength.
QByteArray cdxCharacterKey(const QString& text, int keyLength,
                           platform::CodePage cp = platform::CodePage::Windows1251);
// Bytes already in the code page, cut or blank padded.
QByteArray cdxPadKey(const QByteArray& bytes, int keyLength, char fill = ' ');

// Big-endian IEEE double, sign bit flipped when >= 0, all bits inverted when < 0.
QByteArray cdxNumericKey(double value);
double cdxNumericFromKey(const QByteArray& key);

// Big-endian 32-bit integer with the sign bit flipped (what the fixtures' I-field tags hold).
QByteArray cdxIntegerKey(qint32 value);
qint32 cdxIntegerFromKey(const QByteArray& key);

// A blank date is day 0, so it sorts before every real date.
QByteArray cdxDateKey(const QDate& date);
QDate cdxDateFromKey(const QByteArray& key);
QByteArray cdxDateTimeKey(const QDateTime& dateTime);

QByteArray cdxLogicalKey(bool value);

// Keys of columns that can be null: 0x00 then fill for NULL, 0x80 then the key otherwise.
// keyLength counts the leading byte.
QByteArray cdxNullableKey(const std::optional<QByteArray>& key, int keyLength, char fill = ' ');

// The key for one value of a field of the given type; std::nullopt when the value's kind
// cannot make a key of that type. nullable adds the leading null byte.
std::optional<QByteArray> cdxKeyForValue(const Value& value, FieldType type, int keyLength,
                                         bool nullable = false,
                                         platform::CodePage cp = platform::CodePage::Windows1251);

// Key length a field of this type indexes to (character fields: their width).
int cdxKeyLengthFor(FieldType type, int fieldLength, bool nullable = false);
CdxKeyType cdxKeyTypeFor(FieldType type);

}  // namespace xbase
