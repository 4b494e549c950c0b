#pragma once
// One search condition on one field, and what is made from it: the readable sentence and the
// record filter for the external record editor. The query comes from the field descriptor's
// builders over the same condition (searchcondition.h), so the filter and the query describe
// the same documents.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "model/fielddefinitions.h"
#include "platform/result.h"
#include "xbase/expr.h"

namespace search {

// Positions of the editor's pages; 3, 4 and 7 equal the field type codes.
namespace page {
inline constexpr int Text = 1;
inline constexpr int RefText = 2;
inline constexpr int Numbers = 3;
inline constexpr int Dates = 4;
inline constexpr int List = 5;
inline constexpr int Reference = 6;
inline constexpr int Flag = 7;
inline constexpr int Comments = 8;
inline constexpr int Files = 9;
inline constexpr int LibraryNotes = 10;
}  // namespace page

// Options of the text pages.
inline const QStringList kTextOptions{
    QStringLiteral("містить слова"), QStringLiteral("містить слова, що починаються з"),
    QStringLiteral("співпадає з"), QStringLiteral("починається з"),
    QStringLiteral("містить фразу")};

struct ConditionModel {
    int page = 0;
    QString label;       // the chooser row's label
    QString field;       // the column the condition is on (the chooser row's key)
    QString childTable;  // the child table's id when the field is a list's, else empty
    int fieldtype = 0;   // of the searched descriptor: long text (2) drops short words
    bool enciphered = false;

    // Text pages: option 1..5 and the text. Number and date pages: 1 interval, 2 equals.
    int option = 1;
    QString text;

    // Numbers: the bounds of an interval (none: not given) and the value of "дорівнює".
    std::optional<double> low, high;
    double equal = 0;
    // Dates: the bounds (none: open), the first also the date of "дорівнює".
    std::optional<QDate> first, last;

    // Reference page: the shown text, the picked key and the sub-levels box.
    QString refText;
    QString refKey;
    bool subLevels = false;
};

// The number that a box's text reads as: its leading numeric part, blanks skipped; 0 when none.
double readNumber(const QString& text);

// The words of a search text as the word search takes them: trimmed, upper-cased, line ends
// as blanks, split at blanks and tabs; for a long-text field only words of three or more.
QStringList conditionWords(const QString& text, int fieldtype);

// The child table of a field: the id of the first definition whose trimmed caption is the
// whole key (letter case ignored), when that row is a list (type 5); else empty.
QString childTableOf(const std::vector<model::FieldDefinition>& rows, const QString& key);

// The readable sentence; empty for the pages that build nothing.
QString textcondition(const ConditionModel& c);

// The record filter in the record editor's expression language, written through the
// expression printer so that no value can change its structure; empty for the pages that
// build no query. Fails when the field or table name is no plain name.
platform::Result<QString> fxpumova(const ConditionModel& c);
// The filter's tree; null for the pages that build no query.
platform::Result<xbase::ExprNodePtr> filterTree(const ConditionModel& c);

}  // namespace search
