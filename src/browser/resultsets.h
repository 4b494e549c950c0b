#pragma once
// The rules of the browser's result sets that need no window: the found-count words, the
// navigation status of a set, and the copy of marked rows into another set.

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/messages.h"
#include "xbase/cursor.h"
#include "xbase/recordset.h"

namespace browsing {

// The ending of "запис" after a count: "", "и" or "ів".
QString recordWordEnding(qint64 n);
// "Знайдено N запис..." for a count of rows.
QString getrecordcount(qint64 n);

// Whether the current row of a set is its first (TopFile) and its last (EndFile). An empty
// set is both. The set is left on a row when it has one (at its last row when it stood after
// it, at its first when that is the current one).
struct NavStatus {
    bool topFile = true;
    bool endFile = true;
};
NavStatus navStatus(xbase::RecordSet& set);

// The mark of a row in a result set (the column "checked", any letter case; numeric 1 or a
// true logical); -1 when the set has no such column.
int markColumn(const xbase::RecordSet& set);
bool isMarked(const xbase::RecordSet& set);
platform::Status setMark(xbase::RecordSet& set, bool on);
// Rows marked, the record pointer put back.
int markedCount(xbase::RecordSet& set);

// What makeselection needs besides its two sets.
struct SelectionEnv {
    platform::Messages* messages = nullptr;
    // The caption as shown (deciphered when the field is enciphered).
    std::function<QString(const QString&)> shownCaption;
    // Extra columns a favourites target takes from the documents table's row of an id.
    std::function<void(xbase::RecordSet& target, const QString& id)> fillExtras;
    // Further columns copied from each source row where both sides have them.
    QStringList alsoCopy;
};

// Copies the marked rows, or the current row when none is marked, of source into target after
// asking; the prompt ends in a blank ("Додати до вибраного " when empty). Rows whose id the
// target holds already are not copied again. On yes every mark of the source is cleared. The
// source is left on the row that was current. False when nothing was copied.
bool makeselection(xbase::RecordSet& source, xbase::RecordSet& target, QString prompt,
                   const SelectionEnv& env);

// The columns of Printcursor and ordercursor, typed as the documents table has them.
std::vector<xbase::ColumnDef> printColumns(const xbase::RecordSet& documents);

}  // namespace browsing
