#pragma once
// The DBF header: parsing from the file's first bytes and writing it back. Pure functions on
// bytes, so that damaged headers can be tried without files.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/text.h"
#include "xbase/errors.h"
#include "xbase/field.h"

namespace xbase {

enum class TableFormat {
    DBase3,        // 0x03, 0x83 with a DBT memo
    DBase4,        // 0x8B with a dBase IV DBT memo (read and updated, not created)
    FoxPro2,       // 0xF5 with an FPT memo (0x03 without)
    VisualFoxPro,  // 0x30, 0x31 with autoincrement, 0x32 with varchar/varbinary/blob
};

// Table flags (byte 28).
enum TableFlag : uint8_t {
    TableHasCdx = 0x01,
    TableHasMemo = 0x02,
    TableIsContainer = 0x04,
};

constexpr int kBacklinkSize = 263;
constexpr int kFieldRecordSize = 32;

struct Header {
    uint8_t typeByte = 0x30;
    QDate lastUpdate;
    uint32_t recordCount = 0;
    uint16_t headerLength = 0;
    uint16_t recordLength = 0;
    uint8_t tableFlags = 0;
    uint8_t codePageMark = 0;
    std::vector<Field> fields;  // every field, _NullFlags included
    int nullFlagsIndex = -1;    // index of _NullFlags in fields, or -1
    QString backlink;           // the owning container's relative path; empty for a free table
    bool hasBacklinkArea = false;
    // What the caller should hear about once: a code-page mark that cannot be read.
    std::vector<Problem> warnings;

    TableFormat format() const;
    bool isVisualFoxPro() const { return typeByte == 0x30 || typeByte == 0x31 || typeByte == 0x32; }
    // Memo pointers are 4-byte binary in Visual FoxPro tables, 10 ASCII digits elsewhere.
    bool binaryMemoPointers() const { return isVisualFoxPro(); }
    bool hasMemoFields() const;
    // The code page the text is read in: Windows-1251 for a mark that cannot be read.
    platform::CodePage codePage() const { return platform::codePageFromDbfMark(codePageMark); }
    const Field* nullFlags() const {
        return nullFlagsIndex >= 0 ? &fields[size_t(nullFlagsIndex)] : nullptr;
    }
};

// "dBase III", "Visual FoxPro" and so on, for messages.
QString formatName(TableFormat f);

// Whether a first byte is a table type this engine reads.
bool knownTypeByte(uint8_t b);

// Parses the header. `bytes` holds the file's first bytes: the header and, when the header
// length is wrong, what follows it (headerBytesNeeded says how many); `fileSize` is the size
// of the file. `fileName` goes into the messages.
// Kinds: NotATable, Unsupported (dBase II, dBase 7, a table without fields), Truncated,
// BadStructure (a header or field that contradicts itself). A record count that disagrees with the
// file size is not an error here (see checkSize).
Expected<Header> parseHeader(const QByteArray& bytes, qint64 fileSize, const QString& fileName);

// The number of bytes parseHeader should be given, from the first 32 (0 when they are not a
// table's): the header length, or more when that is too short for a field list.
int headerBytesNeeded(const QByteArray& first32);

// Lays out a new header from field definitions. Adds _NullFlags when a Visual FoxPro table
// needs it. Kinds: BadValue for a field that cannot be made.
Expected<Header> layoutHeader(TableFormat format, const std::vector<FieldDef>& defs,
                              platform::CodePage codePage, const QString& backlink);

// The header bytes (headerLength of them).
QByteArray serializeHeader(const Header& h);
// The 32 bytes of one field descriptor.
QByteArray serializeField(const Field& f, platform::CodePage cp);

// Header date bytes: YY is year mod 100 (what Visual FoxPro writes); reading takes YY+1900
// when YY >= 100 and a two-digit year otherwise.
QDate decodeHeaderDate(uint8_t yy, uint8_t mm, uint8_t dd);
void encodeHeaderDate(const QDate& d, char* out3);

// Allocates the _NullFlags bits of the user fields: in field order, a V/Q field takes a
// length bit and then a nullable field its null bit. Returns the number of bits.
int allocateNullBits(std::vector<Field>& fields);

uint16_t readLE16(const char* p);
uint32_t readLE32(const char* p);
uint32_t readBE32(const char* p);
uint16_t readBE16(const char* p);
void writeLE16(char* p, uint16_t v);
void writeLE32(char* p, uint32_t v);
void writeBE32(char* p, uint32_t v);
void writeBE16(char* p, uint16_t v);

}  // namespace xbase
