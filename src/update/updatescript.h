#pragma once
// The update script Content.txt of a database update archive, run in the program's process
// by Qt's JavaScript engine. The script is the body of a function of one parameter, dbpath,
// and sees one object, vessar, with the API below and nothing else: no file, process or
// network access of its own. Every name it passes is a name relative to one of its two
// folders (the database folder, the archive's unpack folder); absolute names, ".." and
// symbolic links are refused.
//
//   vessar.code                       the archive's update code
//   vessar.open(name)                 a table of the database folder, opened exclusive:
//       .count()  .fields()           record count (deleted ones included), field names
//       .get(recno, field)            a value: text, number, boolean, "YYYYMMDD" or null
//       .isDeleted(recno)
//       .append({field: value, ...})  the new record number
//       .appendFrom(name)             appends every row of a table of the archive folder,
//                                     fields matched by name; the number of rows appended
//       .replace(recno, {field: value, ...})
//       .remove(recno)                the delete mark
//       .pack()  .reindex()
//       .addColumn(name, type[, length[, decimals]])   type one of C N F D L M I Y B T
//       .widenColumn(name, length[, decimals])        decimals kept when not given
//       .close()
//   vessar.copyFile(from, to)         a file of the archive folder into the database folder
//   vessar.setCurrentUpdate(code)     info.crntupdate of the database
//   vessar.report(text)               one entry appended to the program's Update.log
//
// A script that returns nothing or true succeeded; false, any other value or an error is a
// failure. On failure every file of the database folder that the script changed or made is
// put back as it was.

#include <QString>

#include "platform/result.h"

namespace update {

struct ScriptRun {
    QString script;          // the text of Content.txt
    QString dbpath;          // the catalogue's dbpath, trimmed
    QString databaseFolder;  // local form
    QString archiveFolder;   // the unpack folder
    QString updateLog;       // the program's Update.log
    QString journalFolder;   // where changed files are kept until the script ends
    QString code;            // the archive's update code
};

struct ScriptOutcome {
    bool ok = false;
    int line = 0;     // of the error in Content.txt, 0 when there is none
    QString message;  // why it failed
};

ScriptOutcome runUpdateScript(const ScriptRun& run);

// Appends one entry to an update report (an XML document made when missing or unreadable).
platform::Status appendReport(const QString& updateLog, const QString& code,
                              const QString& text);

}  // namespace update
