#pragma once
// Field values to record bytes and back, for every non-memo type; memo fields give and take
// block numbers here, the memo file holds their contents.

#include <QByteArray>
#include <cstdint>

#include "platform/result.h"
#include "platform/text.h"
#include "xbase/errors.h"
#include "xbase/field.h"
#include "xbase/value.h"

namespace xbase {

// Formats a number as the xBase engine stores N and F: right-aligned in `width` with
// `decimals` decimals, rounded half away from zero; asterisks when it does not fit (what
// other programs store on overflow; encodeField refuses such a number instead).
QByteArray formatNumber(double v, int width, int decimals);

// Whether the field's bit in _NullFlags says NULL. `record` is a whole record.
bool fieldIsNull(const Field& f, const char* record, const Field* nullFlags);
void setNullBit(const Field& f, char* record, const Field* nullFlags, bool on, int bit);

// The value of a non-memo field. Only the _NullFlags bit makes NULL; blank N/F/L fields read
// as blank values (Value::isBlank). N/F text that holds no number (the asterisks other
// programs store on overflow) reads as NULL, so that such a table stays readable.
Value decodeField(const Field& f, const char* record, const Field* nullFlags,
                  platform::CodePage cp);

// Why the bytes of a non-memo field are no value of its type (a number that does not read,
// a date that is no date, a logical letter that is none, a date-time day out of range);
// empty when they read. decodeField keeps showing such bytes as NULL or blank.
QString fieldDecodeProblem(const Field& f, const char* record, const Field* nullFlags);

// The line that names a table's record and field whose bytes are no value (as check and dump
// say it); empty when they read.
QString undecodableMessage(const QString& table, uint32_t recno, const Field& f, const char* record,
                           const Field* nullFlags);

// Writes a non-memo value into its place in the record, null bits included.
// Fails (without writing) when the value does not suit the field: NumericOverflow for a
// number too wide for it, BadValue otherwise.
Problem encodeField(const Field& f, const Value& v, char* record, const Field* nullFlags,
                    platform::CodePage cp, bool vfp);

// Memo fields: the block number in the record (0 = empty), and writing one.
uint32_t memoBlock(const Field& f, const char* record, bool binaryPointer, bool* valid = nullptr);
void setMemoBlock(const Field& f, char* record, bool binaryPointer, uint32_t block);

// Fills a record with the blank values of its fields (delete flag blank).
void blankRecord(const std::vector<Field>& fields, char* record, int recordLength);

}  // namespace xbase
