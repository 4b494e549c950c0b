#pragma once
// The list syntax of group and right lists: items separated by commas, each a value or an
// inclusive range of two numbers joined by "-", blanks around an item allowed ("1-22",
// "4-6, 12-20", ",1,3").

#include <QString>

namespace admin {

// The numeric value of a text as the lists read it: leading blanks skipped, the number
// written at the start read; 0 when the text begins with no number.
double numericValue(const QString& text);

// Whether the value lies in the range "low-high" (both read as numeric values).
bool IsInDiap(const QString& lvalue, const QString& range);

// Whether the list names the value. With a comma the items are the texts between commas, so
// a list that begins with a comma has an empty first item (which names only "0"). A value
// that begins with a digit is compared by number, any other by its trimmed text.
bool IsInCondition(const QString& lvalue, const QString& list);

}  // namespace admin
