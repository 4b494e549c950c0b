#pragma once
// The characters of the bytes 0x80..0xFF of a single-byte code page, as the system's
// converters (iconv) give them. Built once per code page and then read as a plain table,
// so that decoding a field costs no converter call.

#include <array>

namespace platform {

using ByteTable = std::array<char16_t, 128>;

// Fills `out` from the converter named `iconvName`; false when the system has no such
// converter. A byte the code page leaves unassigned becomes its C1 control (0x80..0x9F) or a
// private-use character (U+F700 + byte), so that every byte still reads back as itself.
bool systemByteTable(const char* iconvName, ByteTable& out);

}  // namespace platform
