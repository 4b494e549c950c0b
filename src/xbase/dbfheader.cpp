#include "xbase/dbfheader.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace xbase {

uint16_t readLE16(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(u[0] | (u[1] << 8));
}
uint32_t readLE32(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}
uint32_t readBE32(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[3]) | (uint32_t(u[2]) << 8) | (uint32_t(u[1]) << 16) | (uint32_t(u[0]) << 24);
}
uint16_t readBE16(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(u[1] | (u[0] << 8));
}
void writeLE16(char* p, uint16_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
void writeLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}
void writeBE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = char((v >> (8 * i)) & 0xFF);
}
void writeBE16(char* p, uint16_t v) {
    p[0] = char(v >> 8);
    p[1] = char(v & 0xFF);
}

TableFormat Header::format() const {
    switch (typeByte) {
        case 0x30:
        case 0x31:
        case 0x32:
            return TableFormat::VisualFoxPro;
        case 0xF5:
            return TableFormat::FoxPro2;
        case 0x8B:
            return TableFormat::DBase4;
        default:
            return TableFormat::DBase3;
    }
}

bool Header::hasMemoFields() const {
    for (const Field& f : fields)
        if (f.isMemo()) return true;
    return false;
}

bool knownTypeByte(uint8_t b) {
    switch (b) {
        case 0x03:
        case 0x83:
        case 0x8B:
        case 0xF5:
        case 0x30:
        case 0x31:
        case 0x32:
            return true;
        default:
            return false;
    }
}

static bool knownFieldType(char t) {
    switch (t) {
        case 'C':
        case 'N':
        case 'F':
        case 'D':
        case 'L':
        case 'M':
        case 'I':
        case 'Y':
        case 'B':
        case 'T':
        case 'G':
        case 'P':
        case 'V':
        case 'Q':
        case 'W':
        case '0':
            return true;
        default:
            return false;
    }
}

// The length a fixed-size type must have, or 0 when any length goes.
static int fixedLength(FieldType t, bool binaryPointers) {
    switch (t) {
        case FieldType::Date:
            return 8;
        case FieldType::Logical:
            return 1;
        case FieldType::Integer:
            return 4;
        case FieldType::Currency:
            return 8;
        case FieldType::Double:
            return 8;
        case FieldType::DateTime:
            return 8;
        case FieldType::Memo:
        case FieldType::General:
        case FieldType::Picture:
        case FieldType::Blob:
            return binaryPointers ? 4 : 10;
        default:
            return 0;
    }
}

QString formatName(TableFormat f) {
    switch (f) {
        case TableFormat::DBase3:
            return QStringLiteral("dBase III");
        case TableFormat::DBase4:
            return QStringLiteral("dBase IV");
        case TableFormat::FoxPro2:
            return QStringLiteral("FoxPro 2");
        case TableFormat::VisualFoxPro:
            return QStringLiteral("Visual FoxPro");
    }
    return QString();
}

// The xBase variants this engine knows only to name them when it refuses them; empty when
// the bytes do not look like one. The type byte alone would name any file starting with 2,
// so the date and sizes must be plausible too.
static QString unsupportedVariant(const QByteArray& b) {
    if (b.size() < 12) return QString();
    const auto u = [&](int i) { return uint8_t(b[i]); };
    switch (u(0)) {
        case 0x02: {
            // dBase II: count (2 bytes), month, day, year, record length, 16-byte descriptors.
            const int recLen = readLE16(b.constData() + 6);
            const bool fieldsOk =
                b.size() < 20 || u(8) == 0x0D || u(19) == 'C' || u(19) == 'N' || u(19) == 'L';
            if (u(3) <= 12 && u(4) <= 31 && recLen >= 1 && recLen <= 1000 && fieldsOk)
                return QStringLiteral("dBase II");
            return QString();
        }
        case 0x04:
        case 0x8C:
        case 0x43:
        case 0x63:
        case 0xCB: {
            // The dBase III layout of the first 12 bytes: YY MM DD, count, lengths.
            const int headerLen = readLE16(b.constData() + 8);
            if (u(2) < 1 || u(2) > 12 || u(3) < 1 || u(3) > 31 || headerLen < 33 ||
                readLE16(b.constData() + 10) < 1)
                return QString();
            return u(0) == 0x04 || u(0) == 0x8C ? QStringLiteral("dBase 7")
                                                : QStringLiteral("dBase IV SQL");
        }
        default:
            return QString();
    }
}

QDate decodeHeaderDate(uint8_t yy, uint8_t mm, uint8_t dd) {
    int year = yy >= 100 ? 1900 + yy : (yy < 80 ? 2000 + yy : 1900 + yy);
    return QDate(year, mm, dd);  // invalid when the bytes are not a date
}

void encodeHeaderDate(const QDate& d, char* out3) {
    if (!d.isValid()) {
        out3[0] = out3[1] = out3[2] = 0;
        return;
    }
    out3[0] = char(d.year() % 100);
    out3[1] = char(d.month());
    out3[2] = char(d.day());
}

// Why a field descriptor contradicts its own type, or empty when it does not.
static QString fieldContradiction(const Field& f, bool vfp) {
    if (f.length == 0) return QStringLiteral("length 0");
    const QString type = QString(QChar(char(f.type)));
    const int fixed = fixedLength(f.type, vfp);
    switch (f.type) {
        case FieldType::Numeric:
        case FieldType::Float:
            if (f.decimals > 0 && f.decimals >= f.length)
                return QStringLiteral("%1 decimals do not fit in width %2")
                    .arg(f.decimals)
                    .arg(f.length);
            return QString();
        case FieldType::Memo:
        case FieldType::General:
        case FieldType::Picture:
        case FieldType::Blob:
            // Either pointer form is read, whatever the table's type says.
            if (f.length != 4 && f.length != 10)
                return QStringLiteral("a %1 field cannot be %2 wide").arg(type).arg(f.length);
            break;
        case FieldType::Currency:
        case FieldType::Double:
            if (f.length != fixed)
                return QStringLiteral("a %1 field must be %2 wide, not %3")
                    .arg(type)
                    .arg(fixed)
                    .arg(f.length);
            // Display decimals only.
            if (f.decimals > 18) return QStringLiteral("%1 decimals").arg(f.decimals);
            return QString();
        default:
            if (fixed && f.length != fixed)
                return QStringLiteral("a %1 field must be %2 wide, not %3")
                    .arg(type)
                    .arg(fixed)
                    .arg(f.length);
            break;
    }
    if (fixed && f.decimals != 0)
        return QStringLiteral("a %1 field has no decimals, not %2").arg(type).arg(f.decimals);
    return QString();
}

int allocateNullBits(std::vector<Field>& fields) {
    int bit = 0;
    for (Field& f : fields) {
        f.nullBit = f.lengthBit = -1;
        if (f.type == FieldType::NullFlags) continue;
        if (f.type == FieldType::Varchar || f.type == FieldType::Varbinary) f.lengthBit = bit++;
        if (f.isNullable()) f.nullBit = bit++;
    }
    return bit;
}

int headerBytesNeeded(const QByteArray& first32) {
    if (first32.size() < 32 || !knownTypeByte(uint8_t(first32[0]))) return 0;
    // Enough for the longest field list, so that a wrong header length can be told.
    return std::max<int>(readLE16(first32.constData() + 8), 32 + kFieldRecordSize * 2048 + 1);
}

Expected<Header> parseHeader(const QByteArray& bytes, qint64 fileSize, const QString& fileName) {
    const QString& name = fileName;
    auto fail = [&](ErrorKind k, const QString& why) {
        return Expected<Header>::fail(k, QStringLiteral("%1: %2").arg(name, why));
    };
    const auto cutShort = [&] {
        return Expected<Header>::fail(
            ErrorKind::Truncated,
            QStringLiteral("Пошкоджена таблиця %1: заголовок обірвано").arg(name));
    };
    if (bytes.isEmpty()) return fail(ErrorKind::NotATable, QStringLiteral("not a table"));
    if (!knownTypeByte(uint8_t(bytes[0]))) {
        const QString variant = unsupportedVariant(bytes.left(32));
        if (!variant.isEmpty())
            return fail(ErrorKind::Unsupported,
                        QStringLiteral("a %1 table; this format is not supported").arg(variant));
        return fail(ErrorKind::NotATable, QStringLiteral("not a table"));
    }
    if (bytes.size() < 32 || fileSize < 32) return cutShort();
    const char* p = bytes.constData();
    Header h;
    h.typeByte = uint8_t(p[0]);
    h.lastUpdate = decodeHeaderDate(uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3]));
    h.recordCount = readLE32(p + 4);
    h.headerLength = readLE16(p + 8);
    h.recordLength = readLE16(p + 10);
    h.tableFlags = uint8_t(p[28]);
    h.codePageMark = uint8_t(p[29]);
    if (bytes.size() > 32 && uint8_t(p[32]) == 0x0D && h.headerLength >= 33 && h.recordLength == 1)
        return fail(ErrorKind::Unsupported,
                    QStringLiteral("a %1 table without fields; such a table is not supported")
                        .arg(formatName(h.format())));
    if (h.headerLength < 32 + kFieldRecordSize + 1 || h.recordLength < 2)
        return fail(ErrorKind::NotATable, QStringLiteral("not a table (no room for fields)"));
    if (fileSize < h.headerLength || bytes.size() < h.headerLength) return cutShort();
    if (h.headerLength > 32 + kFieldRecordSize * 2048 + 1 + kBacklinkSize)
        return fail(ErrorKind::BadStructure,
                    QStringLiteral("the header length %1 is not plausible").arg(h.headerLength));
    const platform::CodePage cp = h.codePage();
    if (!platform::codePageOfDbfMark(h.codePageMark))
        h.warnings.push_back(
            {ErrorKind::UnknownCodePage,
             QStringLiteral("%1: the code page mark 0x%2 is not one this system can read; the "
                            "text is read as Windows-1251")
                 .arg(name)
                 .arg(h.codePageMark, 2, 16, QLatin1Char('0'))});

    // The field list runs to its 0x0D terminator; the header length must leave room for it.
    const int avail = int(std::min<qint64>(bytes.size(), fileSize));
    int pos = 32;
    int offset = 1;
    bool terminated = false;
    while (pos < avail) {
        if (uint8_t(p[pos]) == 0x0D) {
            terminated = true;
            break;
        }
        if (pos + kFieldRecordSize > avail) break;
        const char* f = p + pos;
        Field fd;
        int nameLen = 0;
        while (nameLen < 11 && f[nameLen] != 0) ++nameLen;
        fd.name = platform::decode(f, nameLen, cp).trimmed();
        if (!knownFieldType(f[11]) || fd.name.isEmpty())
            return fail(
                ErrorKind::NotATable,
                QStringLiteral("not a table (bad field descriptor %1)").arg(h.fields.size() + 1));
        fd.type = FieldType(f[11]);
        fd.length = uint8_t(f[16]);
        fd.decimals = uint8_t(f[17]);
        fd.flags = uint8_t(f[18]);
        fd.autoNext = readLE32(f + 19);
        fd.autoStep = uint8_t(f[23]);
        // dBase writers leave memory addresses in bytes 12-15: offsets are computed.
        fd.offset = offset;
        const QString bad = fieldContradiction(fd, h.isVisualFoxPro());
        if (!bad.isEmpty())
            return fail(ErrorKind::BadStructure, QStringLiteral("field %1: %2").arg(fd.name, bad));
        offset += fd.length;
        if (fd.type == FieldType::NullFlags) h.nullFlagsIndex = int(h.fields.size());
        h.fields.push_back(fd);
        pos += kFieldRecordSize;
    }
    if (!terminated || h.fields.empty())
        return fail(ErrorKind::NotATable, QStringLiteral("not a table (no end of the field list)"));
    if (pos + 1 > h.headerLength)
        return fail(ErrorKind::BadStructure,
                    QStringLiteral("the header length %1 does not match the %2 fields")
                        .arg(h.headerLength)
                        .arg(h.fields.size()));
    if (offset != h.recordLength)
        return fail(ErrorKind::BadStructure,
                    QStringLiteral("the record length %1 does not match the fields (%2)")
                        .arg(h.recordLength)
                        .arg(offset));
    const int fixedEnd = pos + 1;
    if (h.isVisualFoxPro()) {
        // The records start right after the backlink area, or right after the field list
        // for writers that know no backlink: any other length shifts every value.
        if (h.headerLength != fixedEnd && h.headerLength != fixedEnd + kBacklinkSize)
            return fail(ErrorKind::BadStructure,
                        QStringLiteral("the header length %1 does not match the %2 fields "
                                       "(%3 with the backlink area)")
                            .arg(h.headerLength)
                            .arg(h.fields.size())
                            .arg(fixedEnd + kBacklinkSize));
    } else {
        // Other writers may pad the header, with zeros; a record byte there (a blank or a
        // delete mark) says the length reaches into the records.
        for (int i = fixedEnd; i < h.headerLength && i < avail; ++i)
            if (p[i] == ' ' || p[i] == '*')
                return fail(ErrorKind::BadStructure,
                            QStringLiteral("the header length %1 does not match the %2 fields (%3)")
                                .arg(h.headerLength)
                                .arg(h.fields.size())
                                .arg(fixedEnd));
    }
    if (h.isVisualFoxPro() && h.headerLength >= fixedEnd + kBacklinkSize) {
        // Writers that know no backlink leave it out; the header length says which.
        h.hasBacklinkArea = true;
        const char* bl = p + fixedEnd;
        int n = 0;
        while (n < kBacklinkSize && bl[n] != 0) ++n;
        h.backlink = platform::decode(bl, n, cp);
    }
    int bits = allocateNullBits(h.fields);
    if (bits > 0) {
        const Field* nf = h.nullFlags();
        if (!nf) {
            // Without _NullFlags nothing can be null or short: drop the bits.
            for (Field& f : h.fields) f.nullBit = f.lengthBit = -1;
        } else if (nf->length * 8 < bits) {
            return fail(ErrorKind::BadStructure,
                        QStringLiteral("_NullFlags is too short for the nullable fields"));
        }
    }
    return h;
}

Expected<Header> layoutHeader(TableFormat format, const std::vector<FieldDef>& defs,
                              platform::CodePage codePage, const QString& backlink) {
    auto fail = [](const QString& why) { return Expected<Header>::fail(ErrorKind::BadValue, why); };
    const bool vfp = format == TableFormat::VisualFoxPro;
    Header h;
    h.codePageMark = platform::dbfMarkFromCodePage(codePage);
    h.lastUpdate = platform::Clock::current().now().date();
    if (defs.empty()) return fail(QStringLiteral("a table needs at least one field"));
    bool memo = false, autoInc = false, varTypes = false, needNullFlags = false;
    QStringList seen;
    for (const FieldDef& d : defs) {
        const QByteArray nameBytes = platform::encode(d.name, codePage);
        if (d.name.isEmpty() || nameBytes.size() > 10)
            return fail(QStringLiteral("bad field name \"%1\"").arg(d.name));
        const QString upper = platform::toUpper(d.name);
        if (seen.contains(upper)) return fail(QStringLiteral("field %1 repeats").arg(d.name));
        seen << upper;
        if (!knownFieldType(char(d.type)) || d.type == FieldType::NullFlags)
            return fail(QStringLiteral("field %1 has an unknown type").arg(d.name));
        const bool vfpOnly = d.type == FieldType::Integer || d.type == FieldType::Currency ||
                             d.type == FieldType::Double || d.type == FieldType::DateTime ||
                             d.type == FieldType::Varchar || d.type == FieldType::Varbinary ||
                             d.type == FieldType::Blob || d.type == FieldType::Picture;
        if (!vfp && (vfpOnly || d.nullable || d.autoIncrement))
            return fail(QStringLiteral("field %1 needs a Visual FoxPro table").arg(d.name));
        if (!vfp && d.type == FieldType::General && format != TableFormat::FoxPro2)
            return fail(QStringLiteral("field %1 needs a FoxPro table").arg(d.name));
        if (d.autoIncrement && d.type != FieldType::Integer)
            return fail(QStringLiteral("autoincrement field %1 must be Integer").arg(d.name));
        Field f;
        f.name = upper;
        f.type = d.type;
        const int fixed = fixedLength(d.type, vfp);
        f.length = fixed ? fixed : d.length;
        f.decimals = d.decimals;
        if (d.type == FieldType::Currency) f.decimals = 4;
        // The other fixed-size types have no decimals; B keeps them for display.
        if (fixed && d.type != FieldType::Currency && d.type != FieldType::Double) f.decimals = 0;
        if (d.type == FieldType::Double && (f.decimals < 0 || f.decimals > 18))
            return fail(QStringLiteral("field %1: %2 decimals").arg(d.name).arg(f.decimals));
        if (d.type == FieldType::Character && (f.length < 1 || f.length > 254))
            return fail(QStringLiteral("field %1: length %2").arg(d.name).arg(f.length));
        if ((d.type == FieldType::Varchar || d.type == FieldType::Varbinary) &&
            (f.length < 1 || f.length > 254))
            return fail(QStringLiteral("field %1: length %2").arg(d.name).arg(f.length));
        if ((d.type == FieldType::Numeric || d.type == FieldType::Float) &&
            (f.length < 1 || f.length > 20 || f.decimals < 0 ||
             (f.decimals > 0 && f.decimals > f.length - 2)))
            return fail(
                QStringLiteral("field %1: size %2,%3").arg(d.name).arg(f.length).arg(f.decimals));
        if (d.nullable) f.flags |= FlagNullable;
        if (d.binary || d.type == FieldType::Varbinary || d.type == FieldType::Blob ||
            (vfp && d.type == FieldType::General) || d.type == FieldType::Picture)
            f.flags |= FlagBinary;
        if (d.autoIncrement) {
            f.flags |= 0x0C;
            f.autoNext = d.autoNext;
            f.autoStep = d.autoStep ? d.autoStep : 1;
            autoInc = true;
        }
        if (f.isMemo()) memo = true;
        if (d.type == FieldType::Varchar || d.type == FieldType::Varbinary ||
            d.type == FieldType::Blob)
            varTypes = true;
        if (d.nullable || d.type == FieldType::Varchar || d.type == FieldType::Varbinary)
            needNullFlags = true;
        h.fields.push_back(f);
    }
    if (vfp && needNullFlags) {
        Field nf;
        nf.name = QStringLiteral("_NullFlags");
        nf.type = FieldType::NullFlags;
        nf.flags = FlagSystem | FlagBinary;
        h.fields.push_back(nf);
        const int bits = allocateNullBits(h.fields);
        h.fields.back().length = (bits + 7) / 8;
        h.nullFlagsIndex = int(h.fields.size()) - 1;
    }
    int offset = 1;
    for (Field& f : h.fields) {
        f.offset = offset;
        offset += f.length;
    }
    if (offset > 65535) return fail(QStringLiteral("the record is too long"));
    h.recordLength = uint16_t(offset);
    switch (format) {
        case TableFormat::VisualFoxPro:
            h.typeByte = autoInc ? 0x31 : (varTypes ? 0x32 : 0x30);
            if (memo) h.tableFlags |= TableHasMemo;
            break;
        case TableFormat::FoxPro2:
            h.typeByte = memo ? 0xF5 : 0x03;
            break;
        case TableFormat::DBase4:
            h.typeByte = memo ? 0x8B : 0x03;
            break;
        case TableFormat::DBase3:
            h.typeByte = memo ? 0x83 : 0x03;
            break;
    }
    const int len = 32 + kFieldRecordSize * int(h.fields.size()) + 1 + (vfp ? kBacklinkSize : 0);
    if (len > 65535) return fail(QStringLiteral("too many fields"));
    h.headerLength = uint16_t(len);
    h.hasBacklinkArea = vfp;
    h.backlink = vfp ? backlink : QString();
    if (vfp && platform::encode(backlink, codePage).size() >= kBacklinkSize)
        return fail(QStringLiteral("the container path is too long"));
    return h;
}

QByteArray serializeField(const Field& f, platform::CodePage cp) {
    QByteArray out(kFieldRecordSize, '\0');
    char* p = out.data();
    const QByteArray name = platform::encode(f.name, cp).left(10);
    std::memcpy(p, name.constData(), size_t(name.size()));
    p[11] = char(f.type);
    writeLE32(p + 12, uint32_t(f.offset));
    p[16] = char(f.length);
    p[17] = char(f.decimals);
    p[18] = char(f.flags);
    writeLE32(p + 19, f.autoNext);
    p[23] = char(f.autoStep);
    return out;
}

QByteArray serializeHeader(const Header& h) {
    QByteArray out(h.headerLength, '\0');
    char* p = out.data();
    p[0] = char(h.typeByte);
    encodeHeaderDate(h.lastUpdate, p + 1);
    writeLE32(p + 4, h.recordCount);
    writeLE16(p + 8, h.headerLength);
    writeLE16(p + 10, h.recordLength);
    p[28] = char(h.tableFlags);
    p[29] = char(h.codePageMark);
    int pos = 32;
    const platform::CodePage cp = h.codePage();
    for (const Field& f : h.fields) {
        const QByteArray fr = serializeField(f, cp);
        std::memcpy(p + pos, fr.constData(), kFieldRecordSize);
        pos += kFieldRecordSize;
    }
    p[pos] = 0x0D;
    if (h.hasBacklinkArea && pos + 1 + kBacklinkSize <= h.headerLength) {
        const QByteArray bl = platform::encode(h.backlink, cp).left(kBacklinkSize - 1);
        std::memcpy(p + pos + 1, bl.constData(), size_t(bl.size()));
    }
    return out;
}

}  // namespace xbase
