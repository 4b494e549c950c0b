#include "platform/bytetable.h"

#include <iconv.h>

#include <cstdint>

namespace platform {

bool systemByteTable(const char* iconvName, ByteTable& out) {
    iconv_t cd = iconv_open("UTF-16LE", iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int b = 0x80; b < 0x100; ++b) {
        char in = char(b);
        char buf[8];
        char* ip = &in;
        char* op = buf;
        size_t inLeft = 1, outLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
        // Converters that compose characters (CP1255) hold a letter back until flushed.
        if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &op, &outLeft);
        char16_t c = 0;
        // One UTF-16 unit, or the byte has no character of its own here.
        if (r != size_t(-1) && inLeft == 0 && sizeof buf - outLeft == 2)
            c = char16_t(uint8_t(buf[0]) | (uint8_t(buf[1]) << 8));
        if (c == 0 || c == 0xFFFD) c = b < 0xA0 ? char16_t(b) : char16_t(0xF700 + b);
        out[size_t(b - 0x80)] = c;
    }
    iconv_close(cd);
    return true;
}

}  // namespace platform
