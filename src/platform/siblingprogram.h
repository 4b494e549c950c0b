#pragma once
// The sibling programs of the Project folder below the program folder: executables named in
// lower case without an extension. They are started with an argument vector, never through
// a shell.

#include <QString>
#include <QStringList>

namespace platform {

// The program of that name in Project of the program folder (matched case-blind); "" when it
// is missing or cannot be run.
QString siblingProgram(const QString& programFolder, const QString& name);

// Starts a program detached from this run, in the working folder (none: the current one);
// false when it did not start. Every program this run starts goes through here or through
// executeWithEventLoop (longwork.h).
bool startProgram(const QString& program, const QStringList& arguments,
                  const QString& workingFolder = QString());

// Starts a program. With wait the call returns when the program has ended, keeping the
// windows drawn (user input is held back meanwhile); false when it did not start.
bool runSibling(const QString& program, const QStringList& arguments, bool wait);

}  // namespace platform
