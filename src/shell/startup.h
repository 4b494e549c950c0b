#pragma once
// The start-up of the program: the steps before the main window opens and after its loop.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform {
class Messages;
class RunContext;
}  // namespace platform

namespace kernel {
class Administration;
}

namespace shell {

using kernel::Administration;

// Deletes the work files an earlier run left behind: *.idx, *.bak, *.tbk and _*.fpt in the
// program folder, then *.idx, *.bak, *.dbf, *.fpt and *.tbk in its project/temp/ when that
// exists. Names are matched without regard to case (the files come from Windows). A file
// that cannot be deleted stays, silently. Returns the files deleted.
QStringList cleanWorkFiles(const QString& programFolder);

// The single-instance test over a window list (platform::listApp): when it holds
// "Тарвеск Вессар" (exact case) another copy runs; the refusal is told and true returned.
bool refuseSecondCopy(const QString& windowList, platform::Messages& messages);

// The caption, version and icon of the main window. The program files VessarS.exe and
// Vessar_SA.exe carry a Windows version resource; here the version of such a file is the
// first line of its sidecar "<file>.version" beside it (empty when there is none). The
// second file wins when both exist; with neither the caption is "Тарвеск Вессар ".
struct ProgramIdentity {
    QString caption = QStringLiteral("Тарвеск Вессар ");
    QString progversion;
    QString icon;  // Tvessar.ico of the program folder, when a program file was found
};
ProgramIdentity programIdentity(const QString& programFolder);

// The steps of the start-up that come before the main window, and the step after its loop.
class Startup {
  public:
    // Makes the administration object of multi-user mode; a multi-user run is always given
    // one.
    using AdministrationFactory = std::function<std::unique_ptr<Administration>()>;

    // context must carry the message interface; listApp gives the window list text.
    Startup(platform::RunContext& context, std::function<QString()> listApp,
            AdministrationFactory multiUser = {});
    ~Startup();

    // The single-instance test, the work-file clean-up, the globals, and the log-on with the
    // menu table: true when the main window may open (dostup is 1).
    bool begin();
    // After the event loop: the run leaves the registry of connected users.
    void end();

    // The administration object of this run (the grant-all one in single-user mode); only
    // after begin() returned true.
    Administration& administration() { return *administration_; }
    const QStringList& cleaned() const { return cleaned_; }

  private:
    platform::RunContext& context_;
    std::function<QString()> listApp_;
    AdministrationFactory multiUser_;
    std::unique_ptr<Administration> administration_;
    QStringList cleaned_;
};

}  // namespace shell
