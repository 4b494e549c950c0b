#pragma once
// Field descriptors of a DBF table.

#include <QString>
#include <cstdint>

#include "xbase/value.h"

namespace xbase {

// Flag bits of a field descriptor (byte 18).
enum FieldFlag : uint8_t {
    FlagSystem = 0x01,
    FlagNullable = 0x02,
    FlagBinary = 0x04,
    // The help page gives 0x0C for autoincrement, other writers set 0x08 alone: either counts.
    FlagAutoIncrement = 0x08,
};

// A field as the table holds it.
struct Field {
    QString name;      // as stored (at most 10 characters)
    QString longName;  // from the container, or empty
    FieldType type = FieldType::Character;
    int offset = 0;  // inside the record, the delete flag being byte 0
    int length = 0;
    int decimals = 0;
    uint8_t flags = 0;
    uint32_t autoNext = 0;  // next autoincrement value
    uint8_t autoStep = 0;
    int nullBit = -1;    // bit in _NullFlags, or -1
    int lengthBit = -1;  // V/Q: bit in _NullFlags set when the value is shorter than the field

    bool isSystem() const { return flags & FlagSystem; }
    bool isNullable() const { return flags & FlagNullable; }
    bool isBinary() const { return flags & FlagBinary; }
    bool isAutoIncrement() const { return flags & FlagAutoIncrement; }
    bool isMemo() const {
        return type == FieldType::Memo || type == FieldType::General ||
               type == FieldType::Picture || type == FieldType::Blob;
    }
    // The name callers see: the long name when the container gave one.
    QString displayName() const { return longName.isEmpty() ? name : longName; }
};

// A field to create.
struct FieldDef {
    QString name;
    FieldType type = FieldType::Character;
    int length = 0;  // 0: the type's fixed length
    int decimals = 0;
    bool nullable = false;
    bool binary = false;
    bool autoIncrement = false;
    uint32_t autoNext = 1;
    uint8_t autoStep = 1;
};

}  // namespace xbase
