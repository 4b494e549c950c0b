#pragma once
// The word rule shared by the index builder and the word searches: how a text becomes the
// words stored in a cont_ table, and how a search word is made comparable with them.

#include <QString>
#include <QStringList>
#include <utility>

namespace search {

// Widths of the two columns of a word index table.
inline constexpr int kRowIdWidth = 80;
inline constexpr int kWordWidth = 30;

// The words of a text in order: line ends count as blanks, the text is upper-cased
// (Cyrillic included), words are the runs between blanks and tabs. Punctuation stays with
// the word it touches and no word is dropped for its length. Words are not cut here.
QStringList splitWords(const QString& text);

// A search word as the index holds it: upper-cased and cut to the stored word width, so a
// word longer than the column still finds what the index kept of it.
QString searchWordKey(const QString& word, int width = kWordWidth);

// The search text's words, each through searchWordKey.
QStringList searchWordKeys(const QString& text, int width = kWordWidth);

// The name of a field's word index table: "cont_" and the field key.
QString contTableName(const QString& fieldKey);

// A field key split at its last underscore into the table name and the column name; the
// column is empty when there is no underscore.
std::pair<QString, QString> splitFieldKey(const QString& fieldKey);

}  // namespace search
