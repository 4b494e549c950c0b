#pragma once
// The activity-log printout: the column table the viewer fills and the user ticks, the
// printed lines and their header texts, the line table, the text file with its pages, and
// the worksheet.

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/result.h"

namespace xbase {
class Table;
}

namespace adminui {

struct PrintColumn {
    QString nfield;    // field of logdostup, lower case
    QString nameu;     // caption
    QString ccomment;  // print format: width and alignment, as "20,R"
    bool flag1 = true;
    int number1 = 0;  // position in the viewer's grid
    int width() const;
    bool right() const;
};

// The column table xfieldname of the program folder.
QString columnTablePath(const QString& programFolder);
// Makes sure the table exists, then writes a row per grid column (caption, format and
// position taken; a new row is printed), keeping the user's ticks.
platform::Status writeColumnTable(const QString& path, const std::vector<PrintColumn>& gridColumns);
std::vector<PrintColumn> readColumnTable(const QString& path);
platform::Status setColumnTicked(const QString& path, const QString& nfield, bool ticked);
platform::Status setColumnCaption(const QString& path, const QString& nfield,
                                  const QString& caption);
// The printed columns: ticked, in ascending position.
std::vector<PrintColumn> printedColumns(const std::vector<PrintColumn>& all);

// The log rows of a selection in print order: by computer, login, start time newest first,
// end time; each row's values for every column (times as text; values whole).
std::vector<QStringList> printRows(const xbase::Table& log, const std::vector<uint32_t>& selection,
                                   const std::vector<PrintColumn>& columns);

// A printed line: "|" and each value cut or padded to its width (times right-aligned), a
// closing "|".
QString printedLine(const std::vector<PrintColumn>& columns, const QStringList& values);

struct Headers {
    QString cShapka1, cShapka2, cShapka3;
};
Headers headerTexts(const std::vector<PrintColumn>& columns);

// The layout by the first part of a line (its first 161 characters, blanks at the ends not
// counted): 1 up to 80 characters, else 2.
int layoutOf(const QString& line);

// The line table clogd1 made anew: characters 1-161 and 162-321 of each line.
platform::Status writeLineTable(const QString& path, const QStringList& lines);

// The pages of the printed output: 80 columns by 63 lines with the first layout, 165 by 43
// with the second; each page starts with the rule and the two header lines. With wholeLines
// (the text file) the lines are not cut at the page's width: one log row, one line.
QStringList textPages(const QStringList& lines, const Headers& h, int layout,
                      bool wholeLines = false);
// The text file in Windows-1251, pages apart by a form feed; an earlier file is replaced.
platform::Status writeTextFile(const QString& path, const QStringList& pages);

// The worksheet: the captions, then a row per log row.
platform::Status writeLogWorksheet(const QString& path, const std::vector<PrintColumn>& columns,
                                   const std::vector<QStringList>& rows);

}  // namespace adminui
