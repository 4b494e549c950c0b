#pragma once
// What the open dialog shows and logs: the information fragment of a database folder, the
// page around a fragment, and the lines of Errors.log.

#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace catalogue {

struct DatabaseInfoView {
    QString fragment;    // the body to show
    bool found = false;  // the folder holds info.dbf
    QString protocol;    // full path of the update protocol when it exists, else ""
    QString changeList;  // full path of the change list when it exists, else ""
};

// The information of a database folder: a table of the code, full name, note and last
// update code when info.dbf is there (values as stored, so the note's HTML renders), else
// the not-found block.
DatabaseInfoView databaseInfo(const QString& folder);

// A fragment in a page with the base address of the program's htm folder and the
// program's style sheets. No charset is declared: the view carries the page as Unicode text.
QString infoPage(const QString& fragment, const QString& htmFolder);

// Appends one line to Errors.log in the program folder: the operation, then seven fields
// each after a tab (missing and empty ones written as ".NULL."), then bytes 10 and 13.
// trimFields trims each field first (the browser does, the open dialog does not).
platform::Status appendErrorLog(const QString& programFolder, const QString& operation,
                                const QStringList& fields, bool trimFields = false);

}  // namespace catalogue
