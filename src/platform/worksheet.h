#pragma once
// One worksheet written as an .xlsx workbook through libxlsxwriter: a title row merged over
// the columns, a header row, the data rows and a closing stamp, laid out for printing.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/result.h"

namespace platform {

struct SheetCell {
    QString text;
    bool isNumber = false;
    double number = 0;
};

struct Worksheet {
    QString name;         // the sheet's name; empty: the file's name without extension
    QString title;        // row 1, merged over the columns
    QStringList headers;  // row 2
    std::vector<std::vector<SheetCell>> rows;  // from row 3
    QString stamp;                             // the last row: the date and time of writing
};

// The name a sheet may carry: at most 31 characters, none of []:*?/\, "Аркуш1" when nothing
// is left.
QString sheetName(const QString& wanted);

// Writes the workbook. stop, asked between data rows, ends the writing early; the rows
// written so far are kept. Fails with the library's message.
Status writeWorksheet(const QString& path, const Worksheet& sheet,
                      const std::function<bool()>& stop = {});

}  // namespace platform
