#pragma once
// Program updates: the availability test at start (a newer version on the update server or in
// the local folder UpdatePath), the launcher behind the main window's update button, which
// hands the signed program-update archives to the external updater and ends the program, and
// the install of the program-update files a wizard run unpacked.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/download.h"
#include "platform/result.h"

namespace platform {
class Messages;
class CancelFlag;
}  // namespace platform

namespace update {

// A version as a program-update archive's name carries it: the dots written as "X".
// Nothing when the text is not digits separated by dots (it could not name a file).
std::optional<QString> versionInFileName(const QString& version);
// The version of a name VS_ADM_2X5X6.zip ("2.5.6"); nothing for another name.
std::optional<QString> versionOfArchiveName(const QString& fileName);

struct UpdateOffer {
    QString pathupdater;  // the program folder, trailing '/'
    QString updfile;      // the program's VS_ADM_ archive
    QString caption;      // of the update button
};

struct AvailabilityInput {
    QString programFolder;  // trailing '/'
    QString progversion;
    QString serverBase;      // empty: no server look
    bool askServer = false;  // Messprg on
    QString updatePath;      // UpdatePath, as stored
    platform::DownloadOptions download;
};
// The test itself; nothing when no newer version is offered.
std::optional<UpdateOffer> checkAvailability(const AvailabilityInput& in);
// The same with the settings of the program folder's settings table.
// It may wait on the network: run it in a worker, with the cancel flag of the work.
std::optional<UpdateOffer> checkAvailability(const QString& programFolder,
                                             const QString& progversion,
                                             const platform::CancelFlag* cancel = nullptr);

// Runs an external program with an argument vector (never a shell): waited for, or left
// running.
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    virtual void run(const QString& program, const QStringList& args, bool wait) = 0;
};
class SystemProcessRunner : public ProcessRunner {
  public:
    void run(const QString& program, const QStringList& args, bool wait) override;
};

inline const QString kUpdaterName = QStringLiteral("vessarupdater");

struct LauncherInput {
    QString programFolder;  // P, trailing '/'
    QString pathupdater;
    QString updfile;
    QString publicKey;  // PEM
    QString accessWord;
    platform::Messages* messages = nullptr;
    ProcessRunner* runner = nullptr;
    std::function<void()> quit;
};
// The click of the update button. Returns true when the program is to end (the updater was
// started on the program's own archive).
bool launchProgramUpdate(const LauncherInput& in);
// The access word the updater expects: the settings row UpdaterWord, else its default.
QString updaterAccessWord(const QString& programFolder);

// The install of the program-update files of Updates/TempVes into targetFolder, with the
// messages of the wizard's last page (fromWizardStep: those of the update step, which ask to
// repeat the update instead).
void installProgramFiles(const QString& tempVes, const QString& targetFolder,
                         const QString& runningVersion, const QString& executable,
                         platform::Messages* messages, bool fromWizardStep);
// The four files, in install order.
QStringList programUpdateFiles();

}  // namespace update
