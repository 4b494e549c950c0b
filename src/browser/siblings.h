#pragma once
// The sibling programs of the Project folder: where they lie and how they are started. They
// get an argument vector, never a command line for a shell.

#include <QString>
#include <QStringList>
#include <functional>

namespace browsing {

// The sibling program of that name (lower case, no extension) in Project of the program
// folder; "" when it is missing or cannot be run.
QString siblingProgram(const QString& programFolder, const QString& name);

// The document id as the programs take it: trimmed, each blank the trade mark sign (153 of
// Windows-1251), so that the programs can tell it from their other arguments.
QString siblingDocumentId(const QString& id);

// Starts a program. With wait the call returns when the program has ended, keeping the
// windows drawn (user input is held back meanwhile); false when it did not start.
bool runSibling(const QString& program, const QStringList& arguments, bool wait);

}  // namespace browsing
