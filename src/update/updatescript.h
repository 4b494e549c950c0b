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
// put back as it was. A script runs under a limit of time and of memory and stops on Cancel;
// each of those is a failure too.
//
// Before a file is changed its copy is kept in the journal folder, with a list of what each
// copy stands for written beside it first. A program killed during a script leaves that
// folder behind; restoreKeptUpdates puts the database back from it at the next start.

#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace platform {
class CancelFlag;
}

namespace update {

inline constexpr int kScriptTimeLimitMs = 10 * 60 * 1000;
inline constexpr qint64 kScriptMemoryLimit = qint64(512) << 20;

struct ScriptRun {
    QString script;          // the text of Content.txt
    QString dbpath;          // the catalogue's dbpath, trimmed
    QString databaseFolder;  // local form
    QString archiveFolder;   // the unpack folder
    QString updateLog;       // the program's Update.log
    QString journalFolder;   // where changed files are kept until the script ends
    QString code;            // the archive's update code
    const platform::CancelFlag* cancel = nullptr;
    int timeLimitMs = kScriptTimeLimitMs;
    // Growth of the process's resident memory while the script runs.
    qint64 memoryLimit = kScriptMemoryLimit;
};

struct ScriptOutcome {
    enum class Stop { None, Cancelled, TimeLimit, MemoryLimit };
    bool ok = false;
    int line = 0;     // of the error in Content.txt, 0 when there is none
    QString message;  // why it failed
    Stop stopped = Stop::None;
};

// Runs in the calling thread (a worker's, for the window); the cancel flag and the limits are
// watched by a thread of its own.
ScriptOutcome runUpdateScript(const ScriptRun& run);

// The journal folders (*.kept) that a killed run left in tempFolder (Updates/TEMP).
QStringList keptUpdates(const QString& tempFolder);
// Puts back the files of one such folder as they were before its script began, then removes
// it; fails (and keeps the folder) when a file could not be put back.
platform::Status restoreKeptUpdate(const QString& journalFolder);

// Appends one entry to an update report (an XML document made when missing or unreadable).
platform::Status appendReport(const QString& updateLog, const QString& code, const QString& text);

}  // namespace update
