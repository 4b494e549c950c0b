#pragma once
// The program's error log, Errors.log in the program folder, and the one way to drop a failed
// result on purpose: the drop is logged there with the reason and the place.

#include <QString>

#include "platform/result.h"

namespace platform {

// The folder whose Errors.log takes the logged drops: the entry program sets the program
// folder. Until it is set (tests, tools) a drop goes to the standard error output.
void setErrorLogFolder(const QString& folder);
QString errorLogFolder();

// Appends the line, then a line feed and a carriage return, to Errors.log in the folder
// (Windows-1251, as the other writers of that file).
Status appendErrorLogLine(const QString& folder, const QString& line);

// Where a result was dropped: the caller's function, file and line (the compiler's builtins,
// which every compiler we build with has; std::source_location is missing from the clang the
// fuzz build uses).
struct DropPlace {
    const char* function;
    const char* file;
    int line;
};

// The line of a logged drop: the function, a tab, the line number, then seven fields each
// after a tab: no error number (".NULL."), the failure's message, why it is dropped, the
// source file, three empty (".NULL.").
QString droppedResultLine(const QString& message, const char* why, const DropPlace& where);

// Drops a result whose failure the caller means to ignore (a best-effort cleanup, a step the
// user is not told of). A failure is logged; success logs nothing.
void ignoreResult(const Status& status, const char* why,
                  DropPlace where = {__builtin_FUNCTION(), __builtin_FILE(), __builtin_LINE()});
template <class T, class Failure>
void ignoreResult(const Result<T, Failure>& result, const char* why,
                  DropPlace where = {__builtin_FUNCTION(), __builtin_FILE(), __builtin_LINE()}) {
    if (!result) ignoreResult(result.status(), why, where);
}

}  // namespace platform
