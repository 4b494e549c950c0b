#pragma once
// Text services: the code pages of the stored files and case rules for Ukrainian and Russian.
// The codec tables of the databases' own code pages are our own, so results do not depend on
// how Qt was built; the other single-byte code pages of xBase tables come from the system's
// converters (iconv), read once into the same kind of table.

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

enum class CodePage {
    Windows1251,  // the code page of the databases
    Cp866,        // DOS Cyrillic: zip entry names
    Windows1252,
    Cp437,
    Latin1,  // bytes as code points 0..255 (binary-safe)
    // The rest of the code pages xBase tables are marked with.
    Cp737,
    Cp850,
    Cp852,
    Cp857,
    Cp860,
    Cp861,
    Cp863,
    Cp865,
    Cp874,
    Mazovia,  // Polish DOS (CP437 with the Polish letters)
    Windows1250,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    MacRoman,
    MacCyrillic,
    MacCentralEurope,
    MacGreek,
};

// Bytes to text. Every byte maps to one character, so decode(encode(x)) is lossless for
// bytes: 0x98 of Windows-1251 (unassigned) decodes to U+0098 and encodes back.
QString decode(const QByteArray& bytes, CodePage cp = CodePage::Windows1251);
QString decode(const char* data, int size, CodePage cp = CodePage::Windows1251);
// The same into `out`, whose buffer is reused when nothing else shares it: a loop that decodes
// field after field into one string allocates once.
void decodeInto(const char* data, int size, CodePage cp, QString& out);

// Text to bytes. A character the code page lacks becomes '?', except in CP866, which has no
// Ukrainian І і Ґ ґ: those become the Latin I i and the Cyrillic Г г, the usual DOS practice.
QByteArray encode(const QString& text, CodePage cp = CodePage::Windows1251);

// Whether every character of text can be written in the code page without substitution.
bool encodable(const QString& text, CodePage cp = CodePage::Windows1251);

// The code page of a DBF code-page mark (byte 29); 0 means Windows-1251 for our databases.
// Nothing for a mark this system cannot read (an unknown one, a double-byte code page, one the
// system has no converter for).
std::optional<CodePage> codePageOfDbfMark(unsigned char mark);
// The same, Windows-1251 where there is nothing: what a table with such a mark is read as.
CodePage codePageFromDbfMark(unsigned char mark);
unsigned char dbfMarkFromCodePage(CodePage cp);
// Whether text in the code page can be read and written here (the system's converter is
// there); the own tables always are.
bool codePageAvailable(CodePage cp);
// "Windows-1251", "CP852" and the like, for messages.
QString codePageName(CodePage cp);

// Upper and lower case that handle every Cyrillic letter (Ґ Є І Ї Ё Ў and the rest)
// one to one, so lengths never change (unlike full Unicode folding of ß and the like).
QString toUpper(const QString& text);
QString toLower(const QString& text);
QChar toUpper(QChar c);
QChar toLower(QChar c);

// Comparison without regard to letter case.
int compareNoCase(const QString& a, const QString& b);
bool equalsNoCase(const QString& a, const QString& b);
bool startsWithNoCase(const QString& text, const QString& prefix);
bool containsNoCase(const QString& text, const QString& part);
int indexOfNoCase(const QString& text, const QString& part, int from = 0);

}  // namespace platform
