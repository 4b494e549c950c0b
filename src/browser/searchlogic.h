#pragma once
// The rules of the browser's search panel and of its sortable headers that need no window:
// combining the main and the additional condition, searching within or appending to the
// found documents, the comment, file, library and global searches, the state colours, and
// sorting a result set in memory while keeping its current document.

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "xbase/cursor.h"
#include "xbase/expr.h"
#include "xbase/recordset.h"

namespace browsing {

using Decipher = std::function<QString(const QString&)>;

// The trimmed values of a column over every row (the pointer put back).
QSet<QString> keysOf(xbase::RecordSet& set, const QString& column = QStringLiteral("id"));

// "і" (1): main keeps only the rows whose id add holds; "або" (2): the rows of add whose id
// main lacks are appended to main.
enum class Combine { And = 1, Or = 2 };
platform::Status combineAdditional(xbase::Cursor& main, xbase::Cursor& add, Combine how);

// Drops the rows of a set whose trimmed id the keys lack (keep) or hold (!keep), and packs.
void filterById(xbase::Cursor& set, const QSet<QString>& keys, bool keep);

// The end of a condition search: within keeps only the found rows the result holds and then
// replaces the result; append adds the found rows the result lacks and keeps its rows and
// marks; otherwise the result is replaced. New rows come unmarked. The result goes to its
// first row.
platform::Status mergeFound(xbase::Cursor& found, xbase::Cursor& result, bool within, bool append);

// Appends to result, by column name and unmarked, every row of docs whose trimmed key column
// holds one of the keys, in the order of docs; rows whose id result has are skipped.
platform::Result<uint32_t> appendDocuments(xbase::RecordSet& docs, const QString& keyColumn,
                                           const QSet<QString>& keys, xbase::Cursor& result);

// The record numbers appendDocuments takes (the ids in skip left out), from one pass that
// decodes the key column alone, and the id of the rows it picks; nullopt when docs is not a
// work area over a table.
std::optional<platform::Result<std::vector<uint32_t>>> documentRecords(xbase::RecordSet& docs,
                                                                       const QString& keyColumn,
                                                                       const QSet<QString>& keys,
                                                                       QSet<QString> skip = {});
// Appends those records of docs' table to result, unmarked, by column name; each value is
// read from the table when the result's reader first asks for it (the grid, for the rows it
// shows). docs' table outlives result's rows.
// ids, when given, are the trimmed ids of those records (read by a worker): the id column
// takes them at once, so sorting the result by id reads nothing from the table.
platform::Result<uint32_t> appendRecords(xbase::RecordSet& docs,
                                         const std::vector<uint32_t>& recnos, xbase::Cursor& result,
                                         const std::vector<QString>* ids = nullptr);
// The trimmed ids of records of docs' table, in the order given (empty for another set).
std::vector<QString> recordIds(xbase::RecordSet& docs, const std::vector<uint32_t>& recnos);

// Matching modes of the comment, file and library pages.
enum class TextMode { Contains = 1, Begins = 2, Equals = 3 };
// T against a text, both compared lower-cased (T is taken trimmed and lower-cased).
bool textMatches(const QString& text, const QString& t, TextMode mode, bool trimText = false);

// Comment search: keys (miff) of shared comments (any of mcomment, mcomment2, mcomment3) and
// of own comments of this computer, as the setting Comments selects them.
struct CommentSearch {
    QString text;
    TextMode mode = TextMode::Contains;
    QString comments;  // "All", "User", "Shared" or "None"
    QString computer;  // this computer's name
};
QSet<QString> commentKeys(xbase::RecordSet* shared, xbase::RecordSet* own,
                          const CommentSearch& search);

// File search over the main files (fpdf, caption) and the amendments (fpdf, az).
struct FileSearch {
    int choice = 1;  // 1 every file there, 2 files missing, 3 by name
    TextMode mode = TextMode::Contains;
    QString text;
    QString findfiles;  // "All", "Main", "Change" or "None"
};
// told hears the status text of each scan as it starts: "Триває пошук основних файлів..."
// and "Триває пошук змін...".
QSet<QString> fileKeys(xbase::RecordSet* main, xbase::RecordSet* amendments,
                       const FileSearch& search, const Decipher& captionClear = {},
                       const std::function<void(const QString&)>& told = {});

// Library search over libr (table 1), libre (2) or librm (3): the iff of the rows for which
// every test that takes part holds, in table order; none when no test takes part.
struct LibrarySearch {
    int table = 1;
    QString text;
    std::optional<QDate> korDate, regDate, comeDate, leaveDate;
    QString lang;
    bool origin = false;
};
QStringList libraryKeys(xbase::RecordSet& notes, const LibrarySearch& search);

// One searched field of the global search (a row of dbsettings for docs).
struct GlobalField {
    QString name;       // the column (or the child table's column)
    int fieldtype = 0;  // 1..6
    bool enciphered = false;
    xbase::RecordSet* child = nullptr;  // fieldtype 5: the child table, or none
    QString caption;                    // the name shown while it is searched
};
// Keys (iff) of the documents where some field contains T (lower-cased substring). Each set
// is read once for all its fields; progress gets the percentage done and the captions of the
// fields being read, at each set and now and then within it, and stops the search (with the
// keys found so far) by answering false.
using GlobalProgress = std::function<bool(int percent, const QStringList& fields)>;
QSet<QString> globalKeys(xbase::RecordSet& main, const std::vector<GlobalField>& fields,
                         const QString& text, const Decipher& clear = {},
                         const GlobalProgress& progress = {});

// The back colour of a row in state kst: the colour at the place of the first state of the
// comma-wrapped list stand equal to kst (trimmed, lower-cased); none otherwise.
std::optional<int> stateColour(const QString& kst, const QString& stand, const QString& colord);

// Sorts a result set in memory by an expression (whole values compared, see sortedOrder)
// and returns the row (1-based) of the document whose id was current, or 1 when there was
// none. A memo or general column is refused with the message the header shows; an empty set
// is left as it is and gives 0.
platform::Result<uint32_t> sortKeepingId(xbase::Cursor& set, const QString& expression,
                                         bool descending,
                                         const xbase::FunctionRegistry* functions = nullptr);
// The refusal text of a sort by a compound, memo or general column.
QString sortRefusedText();

}  // namespace browsing
