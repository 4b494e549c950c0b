#include "platform/text.h"

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// Code points of bytes 0x80..0xFF, generated from the code page definitions.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
const char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// CP437 upper half (box drawing etc.), only for reading old tables with mark 0x01.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const char16_t* highTable(CodePage cp) {
    switch (cp) {
        case CodePage::Windows1251: return kCp1251High;
        case CodePage::Cp866: return kCp866High;
        case CodePage::Cp437: return kCp437High;
        default: return nullptr;
    }
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
const char16_t kCp1252Ctl[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t byteToChar(unsigned char b, CodePage cp) {
    if (b < 0x80) return b;
    if (cp == CodePage::Latin1) return b;
    if (cp == CodePage::Windows1252) return b < 0xA0 ? kCp1252Ctl[b - 0x80] : char16_t(b);
    return highTable(cp)[b - 0x80];
}

// Reverse map for one code page: index by code point up to U+2600, else linear search.
struct Reverse {
    std::array<unsigned char, 0x2600> map{};  // 0 = not present (0 itself is ASCII)
    explicit Reverse(CodePage cp) {
        for (int b = 0x80; b < 0x100; ++b) {
            char16_t c = byteToChar(static_cast<unsigned char>(b), cp);
            if (c < map.size() && map[c] == 0) map[c] = static_cast<unsigned char>(b);
        }
    }
};

const Reverse& reverseOf(CodePage cp) {
    static const Reverse r1251(CodePage::Windows1251);
    static const Reverse r866(CodePage::Cp866);
    static const Reverse r1252(CodePage::Windows1252);
    static const Reverse r437(CodePage::Cp437);
    static const Reverse rLatin1(CodePage::Latin1);
    switch (cp) {
        case CodePage::Windows1251: return r1251;
        case CodePage::Cp866: return r866;
        case CodePage::Windows1252: return r1252;
        case CodePage::Cp437: return r437;
        case CodePage::Latin1: return rLatin1;
    }
    return r1251;
}

// -1 when the character has no byte in the code page.
int charToByte(char16_t c, CodePage cp) {
    if (c < 0x80) return c;
    const Reverse& r = reverseOf(cp);
    if (c < r.map.size() && r.map[c] != 0) return r.map[c];
    return -1;
}

}  // namespace

// Every byte's character, one table per code page: decoding is a lookup per byte.
struct Forward {
    std::array<char16_t, 256> map{};
    explicit Forward(CodePage cp) {
        for (int b = 0; b < 256; ++b) map[b] = byteToChar(static_cast<unsigned char>(b), cp);
    }
};

const Forward& forwardOf(CodePage cp) {
    static const Forward f1251(CodePage::Windows1251);
    static const Forward f866(CodePage::Cp866);
    static const Forward f1252(CodePage::Windows1252);
    static const Forward f437(CodePage::Cp437);
    static const Forward fLatin1(CodePage::Latin1);
    switch (cp) {
        case CodePage::Windows1251: return f1251;
        case CodePage::Cp866: return f866;
        case CodePage::Windows1252: return f1252;
        case CodePage::Cp437: return f437;
        case CodePage::Latin1: return fLatin1;
    }
    return f1251;
}

QString decode(const char* data, int size, CodePage cp) {
    QString out(size, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const char16_t* map = forwardOf(cp).map.data();
    int i = 0;
#ifdef __SSE2__
    // Runs of ASCII (every code page's first half) widen sixteen bytes at a time.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (_mm_movemask_epi8(v) != 0) {
            for (int k = 0; k < 16; ++k) o[i + k] = map[static_cast<unsigned char>(data[i + k])];
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < size; ++i) o[i] = map[static_cast<unsigned char>(data[i])];
    return out;
}

QString decode(const QByteArray& bytes, CodePage cp) {
    return decode(bytes.constData(), static_cast<int>(bytes.size()), cp);
}

QByteArray encode(const QString& text, CodePage cp) {
    QByteArray out(text.size(), Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        int b = charToByte(c, cp);
        if (b < 0 && cp == CodePage::Cp866) {
            switch (c) {
                case u'І': b = 'I'; break;
                case u'і': b = 'i'; break;
                case u'Ґ': b = charToByte(u'Г', cp); break;
                case u'ґ': b = charToByte(u'г', cp); break;
                default: break;
            }
        }
        o[i] = static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

bool encodable(const QString& text, CodePage cp) {
    for (QChar c : text)
        if (charToByte(c.unicode(), cp) < 0) return false;
    return true;
}

CodePage codePageFromDbfMark(unsigned char mark) {
    switch (mark) {
        case 0x65: return CodePage::Cp866;
        case 0x26: return CodePage::Cp866;  // some writers mark CP866 this way
        case 0x03: return CodePage::Windows1252;
        case 0x01: return CodePage::Cp437;
        default: return CodePage::Windows1251;  // 0xC9 and none
    }
}

unsigned char dbfMarkFromCodePage(CodePage cp) {
    switch (cp) {
        case CodePage::Windows1251: return 0xC9;
        case CodePage::Cp866: return 0x65;
        case CodePage::Windows1252: return 0x03;
        case CodePage::Cp437: return 0x01;
        case CodePage::Latin1: return 0x00;
    }
    return 0xC9;
}

QChar toUpper(QChar c) {
    char16_t u = c.unicode();
    if (u < 0x80) return (u >= 'a' && u <= 'z') ? QChar(char16_t(u - 32)) : c;
    if (u >= 0x0430 && u <= 0x044F) return QChar(char16_t(u - 0x20));   // а..я
    if (u >= 0x0450 && u <= 0x045F) return QChar(char16_t(u - 0x50));   // ѐ..џ: ё є і ї ў ...
    if (u == 0x0491) return QChar(char16_t(0x0490));                      // ґ
    QString s(c);
    s = s.toUpper();
    return s.size() == 1 ? s[0] : c;
}

QChar toLower(QChar c) {
    char16_t u = c.unicode();
    if (u < 0x80) return (u >= 'A' && u <= 'Z') ? QChar(char16_t(u + 32)) : c;
    if (u >= 0x0410 && u <= 0x042F) return QChar(char16_t(u + 0x20));
    if (u >= 0x0400 && u <= 0x040F) return QChar(char16_t(u + 0x50));
    if (u == 0x0490) return QChar(char16_t(0x0491));
    QString s(c);
    s = s.toLower();
    return s.size() == 1 ? s[0] : c;
}

QString toUpper(const QString& text) {
    QString out = text;
    for (QChar& c : out) c = toUpper(c);
    return out;
}

QString toLower(const QString& text) {
    QString out = text;
    for (QChar& c : out) c = toLower(c);
    return out;
}

int compareNoCase(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = toUpper(a[i]).unicode(), y = toUpper(b[i]).unicode();
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equalsNoCase(const QString& a, const QString& b) {
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

bool startsWithNoCase(const QString& text, const QString& prefix) {
    return text.size() >= prefix.size() && compareNoCase(text.left(prefix.size()), prefix) == 0;
}

int indexOfNoCase(const QString& text, const QString& part, int from) {
    return static_cast<int>(toUpper(text).indexOf(toUpper(part), from));
}

bool containsNoCase(const QString& text, const QString& part) {
    return indexOfNoCase(text, part) >= 0;
}

}  // namespace platform
