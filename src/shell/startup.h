#pragma once
// Steps of the start-up that need no tables and no window.

#include <QString>
#include <QStringList>

namespace platform {
class Messages;
}

namespace shell {

// Deletes the work files an earlier run left behind: *.idx, *.bak, *.tbk and _*.fpt in the
// program folder, then *.idx, *.bak, *.dbf, *.fpt and *.tbk in its project/temp/ when that
// exists. Names are matched without regard to case (the files come from Windows). A file
// that cannot be deleted stays, silently. Returns the files deleted.
QStringList cleanWorkFiles(const QString& programFolder);

// The single-instance test over a window list (platform::listApp): when it holds
// "Тарвеск Вессар" (exact case) another copy runs; the refusal is told and true returned.
bool refuseSecondCopy(const QString& windowList, platform::Messages& messages);

}  // namespace shell
