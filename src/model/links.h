#pragma once
// The vessar:// links that pages hand back to the program: value links
// "vessar://value{KEY}|{VALUE}" (a file link is a value link whose value is a two-character
// flag, "@" and a file name) and command links "vessar://word/parameter".
//
// The braces delimit the parts, so a key or value that holds "{", "}", "|", "#" or "%" has
// them percent-encoded ("%7B", "%7D", "%7C", "%23", "%25") and the parser decodes them again;
// blanks and control characters are written as "%20" and the like, the form in which the view hands
// them over anyway. Everything else (Cyrillic letters among it) stays as it is.
// A link goes into a page only through anchor() or htmlAttribute(), which escape it for the
// attribute, so no value can leave the href.

#include <QString>
#include <optional>

namespace model {

inline constexpr char16_t kScheme[] = u"vessar://";

// "vessar://value{" key "}|{" value "}", the value trimmed of blanks.
QString valueLink(const QString& key, const QString& value);

// The value of a file link: the flag (two characters), "@" and the file name.
QString fileLinkValue(const QString& flag, const QString& fileName);

// "vessar://" word "/" parameter.
QString commandLink(const QString& word, const QString& parameter = QString());

// An A element around html (already HTML) whose href is the link, escaped for the attribute.
QString anchor(const QString& link, const QString& html);

struct ParsedLink {
    enum class Kind { Value, Command };
    Kind kind = Kind::Value;
    // Value links: the parts as written, decoded. The browser compares them in capitals,
    // as the view of the old system handed them over: upperKey() and upperValue().
    QString key;
    QString value;
    // Command links: the word in small letters and the decoded parameter.
    QString command;
    QString parameter;

    QString upperKey() const;
    QString upperValue() const;
};

// Parses a link as the view hands it over (percent-encoded or not). The scheme and the
// command word are compared without regard to case. Nothing for another scheme, a value link
// without its two pairs of braces, or a command without "/".
std::optional<ParsedLink> parseLink(const QString& url);

// A file reference carried in a link's value.
struct FileReference {
    QString flag;      // the first two characters
    QString fileName;  // from the fourth character on
};

// The file reference of a value: a two-character flag, "@" and a file name with an
// extension. Nothing for any other value, so that a document code with a dot ("3008.2015")
// is not taken for a file.
std::optional<FileReference> fileReference(const QString& value);

}  // namespace model
