#pragma once
// The property text of a field definition (`values`): items "Name =value;" with ";;" for a
// literal ";", and the small shared text helpers that go with it.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/result.h"

namespace model {

// The text without blanks (spaces) at its ends; other white space stays, as xBase trims.
QString trimBlanks(const QString& text);

// The value of key in a property text; empty when the key is absent. The first occurrence,
// letter case ignored, of the key name followed by one blank and "=" counts, wherever it
// stands (also inside an earlier value); the value runs to the next ";" and a value without
// its closing ";" reads as absent; ";;" is a literal ";"; the value is trimmed.
QString getvalstring(const QString& text, const QString& key);

// The text with key set to value, so that getvalstring(result, key) gives the value back
// (trimmed, as every reader trims): the key is found as getvalstring finds it and its value
// up to the closing ";" replaced; an item without its closing ";" gets one; an absent key is
// appended on a line of its own as "key = value;". A ";" in the value is written as ";;".
// Everything else in the text stays as it was.
QString setvalstring(const QString& text, const QString& key, const QString& value);

// The items of a comma list key, each trimmed, in the written order, empty ones (a doubled or
// trailing comma) included; an empty or absent key gives no items. An empty item names no
// column: the readers that look columns up pass over it.
QStringList readList(const QString& text, const QString& key);

// Whether the key `Cryption` has the value "1".
bool isEnciphered(const QString& text);
// The card's looser test: the text with every blank removed holds "Cryption=1" (any case),
// so an item written without blanks around "=" also counts.
bool hasCryptionMarker(const QString& text);
// Whether the main row's key `TypeCrypt` is "1": the database uses the keyless scrambler.
bool usesScrambler(const QString& mainRowText);

// A template with each placeholder "{name}" replaced by what `value` gives for the name; a
// name it gives nothing for stays as written, a failure ends the merge. Text outside the
// placeholders is kept as it stands.
platform::Result<QString> mergePlaceholders(
    const QString& tpl,
    const std::function<platform::Result<std::optional<QString>>(const QString& name)>& value);

// The items, each trimmed, joined by delimiter; the result trimmed as well.
QString TextColl2DelimText(const QStringList& items, const QString& delimiter);

}  // namespace model
