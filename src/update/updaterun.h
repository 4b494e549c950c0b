#pragma once
// The two steps behind the update wizard's "Далі >": downloadfilenew fetches the update list
// and the archives the installed databases lack from the update server into Updates, and
// baseupdate applies the archives of a folder: support and program-update packages into
// Updates/TempVes, then every due database update archive by its script, in the order of
// database code and update code. Every archive is verified before anything of it is
// unpacked; one that fails is reported and passed over.

#include <QString>
#include <functional>

#include "platform/download.h"
#include "platform/result.h"
#include "update/statuslist.h"
#include "update/updatecodes.h"

namespace platform {
class Messages;
class CancelFlag;
}  // namespace platform

namespace update {

struct UpdateServices {
    QString programFolder;  // local form, trailing '/'
    platform::Messages* messages = nullptr;
    QString publicKey;   // PEM; empty: the program folder's data/updatekey.pem
    QString serverBase;  // e.g. http://host:port; paths below it are fixed
    // The running program: its version (empty when unknown), its file and the folder the
    // program-update files go into.
    QString runningVersion;
    QString executable;
    QString executableFolder;
    platform::DownloadOptions download;
    // Cancel of the wizard: ends a transfer and interrupts a script.
    const platform::CancelFlag* cancel = nullptr;
};

// At start, before any database is opened: the kept copies of updates a killed program left
// in Updates/TEMP are put back, and the user is told which (and asked to check a database
// whose copies could not all be put back). The number of updates put back.
int restoreKeptUpdates(const QString& programFolder, platform::Messages* messages);

// The settings rows of the update server and of the support page, with their defaults.
QString updateServer(const QString& programFolder);
QString supportPage(const QString& programFolder);

class UpdateRun {
  public:
    UpdateRun(UpdateServices services, StatusList& status);

    // Step 1 (server source). The verdict: the list and every archive tried were fetched.
    bool downloadfilenew();
    bool YesNo_UpdIntern() const { return yesNo_; }

    // Step 2 over an archive folder; true when at least one database archive was applied.
    bool baseupdate(const QString& updatedir, bool fromServer);

    // removedir: a folder with all it holds.
    static void removedir(const QString& cDirName);

    QString updatesFolder() const;  // Updates of the program folder
    QString tempVesFolder() const;  // Updates/TempVes

    // Cancel was pressed: the step stops at the next file and says so in the status list.
    bool cancelled() const;

  private:
    platform::Status verify(const QString& archive) const;
    void unpackPackages(const QString& updatedir, int* programPackages);
    bool applyArchive(const DuePair& pair);
    void pause();

    UpdateServices s_;
    StatusList& status_;
    bool yesNo_ = false;
};

}  // namespace update
