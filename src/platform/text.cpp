#include "platform/text.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/bytetable.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// Code points of bytes 0x80..0xFF, generated from the code page definitions.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
const char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// CP437 upper half (box drawing etc.), only for reading old tables with mark 0x01.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Mac Greek (10006) is not among the system's converters.
const char16_t kMacGreekHigh[128] = {
    0x00C4, 0x00B9, 0x00B2, 0x00C9, 0x00B3, 0x00D6, 0x00DC, 0x0385, 0x00E0, 0x00E2, 0x00E4, 0x0384,
    0x00A8, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00A3, 0x2122, 0x00EE, 0x00EF, 0x2022, 0x00BD,
    0x2030, 0x00F4, 0x00F6, 0x00A6, 0x20AC, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x0393, 0x0394, 0x0398,
    0x039B, 0x039E, 0x03A0, 0x00DF, 0x00AE, 0x00A9, 0x03A3, 0x03AA, 0x00A7, 0x2260, 0x00B0, 0x00B7,
    0x0391, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x0392, 0x0395, 0x0396, 0x0397, 0x0399, 0x039A, 0x039C,
    0x03A6, 0x03AB, 0x03A8, 0x03A9, 0x03AC, 0x039D, 0x00AC, 0x039F, 0x03A1, 0x2248, 0x03A4, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x03A5, 0x03A7, 0x0386, 0x0388, 0x0153, 0x2013, 0x2015, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x0389, 0x038A, 0x038C, 0x038E, 0x03AD, 0x03AE, 0x03AF, 0x03CC, 0x038F,
    0x03CD, 0x03B1, 0x03B2, 0x03C8, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03BE, 0x03BA,
    0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03CE, 0x03C1, 0x03C3, 0x03C4, 0x03B8, 0x03C9, 0x03C2,
    0x03C7, 0x03C5, 0x03B6, 0x03CA, 0x03CB, 0x0390, 0x03B0, 0x00AD,
};

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
const char16_t kCp1252Ctl[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const ByteTable& latin1Table() {
    static const ByteTable t = [] {
        ByteTable out{};
        for (int i = 0; i < 128; ++i) out[size_t(i)] = char16_t(0x80 + i);
        return out;
    }();
    return t;
}

const ByteTable& cp1252Table() {
    static const ByteTable t = [] {
        ByteTable out = latin1Table();
        for (int i = 0; i < 32; ++i) out[size_t(i)] = kCp1252Ctl[i];
        return out;
    }();
    return t;
}

// Mazovia is CP437 with the Polish letters in place of some accented ones and symbols.
const ByteTable& mazoviaTable() {
    static const ByteTable t = [] {
        ByteTable out{};
        for (int i = 0; i < 128; ++i) out[size_t(i)] = kCp437High[i];
        const std::pair<int, char16_t> polish[] = {
            {0x86, u'ą'}, {0x8D, u'ć'}, {0x8F, u'Ą'}, {0x90, u'Ę'}, {0x91, u'ę'}, {0x92, u'ł'},
            {0x95, u'Ć'}, {0x98, u'Ś'}, {0x9C, u'Ł'}, {0x9E, u'ś'}, {0xA0, u'Ź'}, {0xA1, u'Ż'},
            {0xA3, u'Ó'}, {0xA4, u'ń'}, {0xA5, u'Ń'}, {0xA6, u'ź'}, {0xA7, u'ż'},
        };
        for (const auto& [b, c] : polish) out[size_t(b - 0x80)] = c;
        return out;
    }();
    return t;
}

// The system's converter of the code pages without an own table; nullptr for the others.
const char* iconvName(CodePage cp) {
    switch (cp) {
        case CodePage::Cp737:
            return "CP737";
        case CodePage::Cp850:
            return "CP850";
        case CodePage::Cp852:
            return "CP852";
        case CodePage::Cp857:
            return "CP857";
        case CodePage::Cp860:
            return "CP860";
        case CodePage::Cp861:
            return "CP861";
        case CodePage::Cp863:
            return "CP863";
        case CodePage::Cp865:
            return "CP865";
        case CodePage::Cp874:
            return "CP874";
        case CodePage::Windows1250:
            return "CP1250";
        case CodePage::Windows1253:
            return "CP1253";
        case CodePage::Windows1254:
            return "CP1254";
        case CodePage::Windows1255:
            return "CP1255";
        case CodePage::Windows1256:
            return "CP1256";
        case CodePage::MacRoman:
            return "MACINTOSH";
        case CodePage::MacCyrillic:
            return "CP10007";
        case CodePage::MacCentralEurope:
            return "MAC-CENTRALEUROPE";
        default:
            return nullptr;
    }
}

constexpr int kCodePages = int(CodePage::MacGreek) + 1;

struct SystemTable {
    std::once_flag once;
    ByteTable table{};
    bool ok = false;
};

const char16_t* systemTable(CodePage cp) {
    static SystemTable all[kCodePages];
    SystemTable& s = all[int(cp)];
    std::call_once(s.once, [&] {
        const char* name = iconvName(cp);
        s.ok = name && systemByteTable(name, s.table);
    });
    return s.ok ? s.table.data() : nullptr;
}

// The characters of bytes 0x80..0xFF; nullptr when the system cannot convert the code page.
const char16_t* highTable(CodePage cp) {
    switch (cp) {
        case CodePage::Windows1251:
            return kCp1251High;
        case CodePage::Cp866:
            return kCp866High;
        case CodePage::Cp437:
            return kCp437High;
        case CodePage::Windows1252:
            return cp1252Table().data();
        case CodePage::Latin1:
            return latin1Table().data();
        case CodePage::Mazovia:
            return mazoviaTable().data();
        case CodePage::MacGreek:
            return kMacGreekHigh;
        default:
            return systemTable(cp);
    }
}

// What is read and written: a code page the system cannot convert goes byte for byte.
const char16_t* usableTable(CodePage cp) {
    const char16_t* t = highTable(cp);
    return t ? t : latin1Table().data();
}

// Reverse map for one code page: index by code point up to U+2600, else a search.
struct Reverse {
    std::array<unsigned char, 0x2600> map{};  // 0 = not present (0 itself is ASCII)
    const char16_t* high = nullptr;
    explicit Reverse(const char16_t* hi) : high(hi) {
        for (int b = 0x80; b < 0x100; ++b) {
            const char16_t c = hi[b - 0x80];
            if (c < map.size() && map[c] == 0) map[c] = static_cast<unsigned char>(b);
        }
    }
};

const Reverse& reverseOf(CodePage cp) {
    struct Lazy {
        std::once_flag once;
        std::unique_ptr<Reverse> reverse;
    };
    static Lazy all[kCodePages];
    Lazy& l = all[int(cp)];
    std::call_once(l.once, [&] { l.reverse = std::make_unique<Reverse>(usableTable(cp)); });
    return *l.reverse;
}

// -1 when the character has no byte in the code page.
int charToByte(char16_t c, const Reverse& r) {
    if (c < 0x80) return c;
    if (c < r.map.size()) return r.map[c] != 0 ? r.map[c] : -1;
    for (int i = 0; i < 128; ++i)
        if (r.high[i] == c) return 0x80 + i;
    return -1;
}

}  // namespace

namespace {

// The longest run of high bytes whose characters follow one another (the 64 letters of
// Windows-1251 from 0xC0, the first 48 of CP866): inside it a byte's character is the byte plus
// one offset, which sixteen bytes at a time can add.
struct LinearRun {
    int first = 0x80;  // byte
    int length = 0;
    int offset = 0;  // character minus byte
};

LinearRun linearRunOf(const char16_t* hi) {
    LinearRun best;
    for (int b = 0; b < 128;) {
        int e = b + 1;
        while (e < 128 && int(hi[e]) - e == int(hi[b]) - b) ++e;
        if (e - b > best.length) best = LinearRun{0x80 + b, e - b, int(hi[b]) - (0x80 + b)};
        b = e;
    }
    return best;
}

struct Decoder {
    const char16_t* hi = nullptr;
    LinearRun run;
};

const Decoder& decoderOf(CodePage cp) {
    struct Lazy {
        std::once_flag once;
        Decoder decoder;
    };
    static Lazy all[kCodePages];
    // Asked once per decoded field: a made decoder is found without the once-flag's call.
    static std::atomic<const Decoder*> made[kCodePages];
    if (const Decoder* d = made[int(cp)].load(std::memory_order_acquire)) return *d;
    Lazy& l = all[int(cp)];
    std::call_once(l.once, [&] {
        l.decoder.hi = usableTable(cp);
        l.decoder.run = linearRunOf(l.decoder.hi);
    });
    made[int(cp)].store(&l.decoder, std::memory_order_release);
    return l.decoder;
}

void decodeTo(const char* data, int size, const Decoder& d, char16_t* o) {
    const char16_t* hi = d.hi;
#ifdef __SSE2__
    if (size >= 16) {
        // Sixteen bytes at a time: ASCII (every code page's first half) widens, bytes of the
        // code page's linear run take its offset, and the few others are then looked up one
        // by one. The last chunk ends at the end, overlapping the one before.
        const __m128i zero = _mm_setzero_si128();
        const __m128i bias = _mm_set1_epi8(char(0x80));
        const __m128i first = _mm_set1_epi8(char(d.run.first));
        const __m128i limit = _mm_set1_epi8(char(d.run.length ^ 0x80));
        const __m128i offset = _mm_set1_epi16(short(d.run.offset));
        for (int i = 0;; i += 16) {
            if (i + 16 > size) i = size - 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i lo = _mm_unpacklo_epi8(v, zero), up = _mm_unpackhi_epi8(v, zero);
            if (const int high = _mm_movemask_epi8(v)) {
                // (byte - first) < length unsigned: a signed compare of both sides biased.
                const __m128i in =
                    _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(v, first), bias), limit);
                lo = _mm_add_epi16(lo, _mm_and_si128(_mm_unpacklo_epi8(in, in), offset));
                up = _mm_add_epi16(up, _mm_and_si128(_mm_unpackhi_epi8(in, in), offset));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), up);
                for (unsigned rest = unsigned(high & ~_mm_movemask_epi8(in)); rest;
                     rest &= rest - 1) {
                    const int k = i + __builtin_ctz(rest);
                    o[k] = hi[static_cast<unsigned char>(data[k]) - 0x80];
                }
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), up);
            }
            if (i + 16 >= size) return;
        }
    }
#endif
    for (int i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        o[i] = b < 0x80 ? char16_t(b) : hi[b - 0x80];
    }
}

}  // namespace

QString decode(const char* data, int size, CodePage cp) {
    QString out(size, Qt::Uninitialized);
    decodeTo(data, size, decoderOf(cp), reinterpret_cast<char16_t*>(out.data()));
    return out;
}

void decodeInto(const char* data, int size, CodePage cp, QString& out) {
    // resize keeps the buffer of a string nothing else shares.
    if (out.size() != size) out.resize(size);
    decodeTo(data, size, decoderOf(cp), reinterpret_cast<char16_t*>(out.data()));
}

QString decode(const QByteArray& bytes, CodePage cp) {
    return decode(bytes.constData(), static_cast<int>(bytes.size()), cp);
}

QByteArray encode(const QString& text, CodePage cp) {
    const Reverse& r = reverseOf(cp);
    QByteArray out(text.size(), Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        int b = charToByte(c, r);
        if (b < 0 && cp == CodePage::Cp866) {
            switch (c) {
                case u'І':
                    b = 'I';
                    break;
                case u'і':
                    b = 'i';
                    break;
                case u'Ґ':
                    b = charToByte(u'Г', r);
                    break;
                case u'ґ':
                    b = charToByte(u'г', r);
                    break;
                default:
                    break;
            }
        }
        o[i] = static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

bool encodable(const QString& text, CodePage cp) {
    const Reverse& r = reverseOf(cp);
    for (QChar c : text)
        if (charToByte(c.unicode(), r) < 0) return false;
    return true;
}

bool codePageAvailable(CodePage cp) { return highTable(cp) != nullptr; }

std::optional<CodePage> codePageOfDbfMark(unsigned char mark) {
    std::optional<CodePage> cp;
    switch (mark) {
        // The Visual FoxPro marks.
        case 0x00:
            cp = CodePage::Windows1251;
            break;  // none: the databases' own
        case 0x01:
            cp = CodePage::Cp437;
            break;
        case 0x02:
            cp = CodePage::Cp850;
            break;
        case 0x03:
            cp = CodePage::Windows1252;
            break;
        case 0x04:
            cp = CodePage::MacRoman;
            break;
        case 0x64:
            cp = CodePage::Cp852;
            break;
        case 0x65:
            cp = CodePage::Cp866;
            break;
        case 0x66:
            cp = CodePage::Cp865;
            break;
        case 0x67:
            cp = CodePage::Cp861;
            break;
        case 0x69:
            cp = CodePage::Mazovia;
            break;
        case 0x6A:
            cp = CodePage::Cp737;
            break;
        case 0x6B:
            cp = CodePage::Cp857;
            break;
        case 0x7C:
            cp = CodePage::Cp874;
            break;
        case 0x7D:
            cp = CodePage::Windows1255;
            break;
        case 0x7E:
            cp = CodePage::Windows1256;
            break;
        case 0x96:
            cp = CodePage::MacCyrillic;
            break;
        case 0x97:
            cp = CodePage::MacCentralEurope;
            break;
        case 0x98:
            cp = CodePage::MacGreek;
            break;
        case 0xC8:
            cp = CodePage::Windows1250;
            break;
        case 0xC9:
            cp = CodePage::Windows1251;
            break;
        case 0xCA:
            cp = CodePage::Windows1254;
            break;
        case 0xCB:
            cp = CodePage::Windows1253;
            break;
        // dBase language drivers, which name a code page too.
        case 0x09:
        case 0x0B:
        case 0x0D:
        case 0x0F:
        case 0x11:
        case 0x15:
        case 0x18:
        case 0x19:
        case 0x1B:
            cp = CodePage::Cp437;
            break;
        case 0x0A:
        case 0x0E:
        case 0x10:
        case 0x12:
        case 0x14:
        case 0x16:
        case 0x1A:
        case 0x1D:
        case 0x25:
        case 0x37:
            cp = CodePage::Cp850;
            break;
        case 0x08:
        case 0x17:
            cp = CodePage::Cp865;
            break;
        case 0x1C:
            cp = CodePage::Cp863;
            break;
        case 0x1F:
        case 0x22:
        case 0x23:
        case 0x40:
            cp = CodePage::Cp852;
            break;
        case 0x24:
            cp = CodePage::Cp860;
            break;
        case 0x26:
            cp = CodePage::Cp866;
            break;
        case 0x50:
            cp = CodePage::Cp874;
            break;
        case 0x57:
        case 0x58:
        case 0x59:
            cp = CodePage::Windows1252;
            break;
        default:
            break;  // Kamenicky (0x68) and the double-byte pages among them
    }
    if (cp && !codePageAvailable(*cp)) return std::nullopt;
    return cp;
}

CodePage codePageFromDbfMark(unsigned char mark) {
    return codePageOfDbfMark(mark).value_or(CodePage::Windows1251);
}

unsigned char dbfMarkFromCodePage(CodePage cp) {
    switch (cp) {
        case CodePage::Windows1251:
            return 0xC9;
        case CodePage::Cp866:
            return 0x65;
        case CodePage::Windows1252:
            return 0x03;
        case CodePage::Cp437:
            return 0x01;
        case CodePage::Latin1:
            return 0x00;
        case CodePage::Cp737:
            return 0x6A;
        case CodePage::Cp850:
            return 0x02;
        case CodePage::Cp852:
            return 0x64;
        case CodePage::Cp857:
            return 0x6B;
        case CodePage::Cp860:
            return 0x24;
        case CodePage::Cp861:
            return 0x67;
        case CodePage::Cp863:
            return 0x1C;
        case CodePage::Cp865:
            return 0x66;
        case CodePage::Cp874:
            return 0x7C;
        case CodePage::Mazovia:
            return 0x69;
        case CodePage::Windows1250:
            return 0xC8;
        case CodePage::Windows1253:
            return 0xCB;
        case CodePage::Windows1254:
            return 0xCA;
        case CodePage::Windows1255:
            return 0x7D;
        case CodePage::Windows1256:
            return 0x7E;
        case CodePage::MacRoman:
            return 0x04;
        case CodePage::MacCyrillic:
            return 0x96;
        case CodePage::MacCentralEurope:
            return 0x97;
        case CodePage::MacGreek:
            return 0x98;
    }
    return 0xC9;
}

QString codePageName(CodePage cp) {
    switch (cp) {
        case CodePage::Windows1251:
            return QStringLiteral("Windows-1251");
        case CodePage::Cp866:
            return QStringLiteral("CP866");
        case CodePage::Windows1252:
            return QStringLiteral("Windows-1252");
        case CodePage::Cp437:
            return QStringLiteral("CP437");
        case CodePage::Latin1:
            return QStringLiteral("Latin-1");
        case CodePage::Mazovia:
            return QStringLiteral("Mazovia");
        case CodePage::MacGreek:
            return QStringLiteral("Mac Greek");
        default:
            return QString::fromLatin1(iconvName(cp));
    }
}

QChar toUpper(QChar c) {
    char16_t u = c.unicode();
    if (u < 0x80) return (u >= 'a' && u <= 'z') ? QChar(char16_t(u - 32)) : c;
    if (u >= 0x0430 && u <= 0x044F) return QChar(char16_t(u - 0x20));  // а..я
    if (u >= 0x0450 && u <= 0x045F) return QChar(char16_t(u - 0x50));  // ѐ..џ: ё є і ї ў ...
    if (u == 0x0491) return QChar(char16_t(0x0490));                   // ґ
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
