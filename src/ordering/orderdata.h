#pragma once
// The order header OrderData.xml (also the head of favourites files): the program block a
// (a1 database code, a2 program version, a4 date of writing) and the customer's groups.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

#include "platform/result.h"

namespace ordering {

// The text of //OrderData/a/a1, trimmed; nothing when the bytes are not such a header.
std::optional<QString> headerCode(const QByteArray& xml);

// Whether a header belongs to the open database: a1 equals the code without regard to case
// and surrounding blanks; a favourites a1 beginning with "_" is compared with the catalogue id.
bool headerMatches(const QString& a1, const QString& code, const QString& catalogueId = QString());

// The program block refreshed in place, every other byte as it was. A missing file is left
// alone (ok).
platform::Status updatexml(const QString& file, const QString& code, const QString& version,
                           const QDateTime& now);
// The same edit on the text.
QString updatedHeaderText(QString text, const QString& code, const QString& version,
                          const QDateTime& now);

// The options page's entries: texts of the text fields, the 1-based checked option of each
// "Radio" group (0: none checked), by element name.
struct HeaderEntries {
    QHash<QString, QString> texts;
    QHash<QString, int> radios;
};
// Writes the entries into the header; false (nothing written) when Name stays empty.
platform::Result<bool> saveHeaderEntries(const QString& file, const HeaderEntries& entries);
// Writes the entries into the fields (the grand-children of the root) of a form file: a
// "Radio" field takes its Value (1 when none of its buttons is checked), a field with a Caption
// its text; other fields, and fields the entries do not name, stay. When required is given, nothing
// is written (false) unless that field holds a text afterwards.
platform::Result<bool> saveFormEntries(const QString& file, const HeaderEntries& entries,
                                       const QString& required = QString());
// Script that reads a page's form controls under the CSS scope (empty: the whole page) as
// JSON, and the entries from that JSON.
QString formEntriesScript(const QString& scope);
HeaderEntries formEntriesFromJson(const QString& json);

}  // namespace ordering
