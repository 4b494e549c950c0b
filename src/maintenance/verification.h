#pragma once
// "Реанімація БД": every table of a container is opened exclusively and checked; a table the
// engine refuses because its header's record count disagrees with the file size gets the
// count that the file's size gives, and a table whose structural index is damaged or gone has
// it rebuilt. A table is " OK " only when it and every tag of its index check clean. Each step is
// written to vessar.log; in multi-user mode the run is one action of the activity log.

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/result.h"

namespace kernel {
class Administration;
}  // namespace kernel

namespace maintenance {

inline constexpr int kVerificationLogCode = 108;

// What the repair of one table's record count did.
struct CountRepair {
    bool repaired = false;
    quint32 oldCount = 0;
    quint32 newCount = 0;
    QString backup;  // the copy of the original header bytes, when one was made
    QString detail;  // what was done, and why not when it was not
};

// Sets bytes 4-7 of the table file to (size - header length) / record length, after keeping
// the original header bytes in `<file>.hdr` beside it. `reopens` then tells whether the table
// opens; when it does not, the original count is written back.
CountRepair repairRecordCount(const QString& tableFile, const std::function<bool()>& reopens);

struct VerificationReport {
    bool containerOpened = false;
    bool heldElsewhere = false;  // another workstation has the container open: nothing logged
    QStringList sound;           // tables that opened, in the order checked
    QStringList repaired;        // tables whose repair was verified
    QStringList failed;          // tables that still do not open
    QStringList details;         // one line per table not opened at first: what was done
    // Cancel came before the last table: the tables repaired in the run are put back as they
    // were, and the tables after it were not looked at.
    bool cancelled = false;
};

struct VerificationHooks {
    // Before table i (1-based) of n is tried; the share counts the table being tried.
    std::function<void(const QString& table, int i, int n)> tableStarted;
    // After each log entry.
    std::function<void()> logWritten;
    // Multi-user mode: the activity log (nullptr in single-user mode).
    kernel::Administration* administration = nullptr;
    // Once the container opened (the run's start entry goes into the activity log then).
    std::function<void()> containerOpened;
    // Asked before each table; true stops the run.
    std::function<bool()> cancelled;
};

// One run over the database folder (the one holding edb.dbc); the log is written to logPath.
VerificationReport verifyDatabase(const QString& databaseFolder, const QString& logPath,
                                  const VerificationHooks& hooks = {});

// The percentage shown for table i of n, and the width of the bar inside a frame.
int verificationPercent(int i, int n);
int verificationBarWidth(int frameWidth, int i, int n);

}  // namespace maintenance
