#pragma once
// The run's globals in one object: the program folder and its search path, the log-on state,
// the workstation's address and the interfaces through which logic reaches the user. The
// entry program makes one and hands it to what needs it; tests make one over a temporary
// program folder.

#include <QString>

#include "platform/paths.h"
#include "platform/result.h"

struct ifaddrs;

namespace platform {

class Messages;
class ProgramChooser;

class RunContext {
  public:
    // A context over a program folder: lcprogram and dirstart are the folder in local form
    // with a trailing '/', drdata and drvessar its data folder (matched case-blind, "data/"
    // when it does not exist yet), the default folder is the program folder. Fails when the
    // folder does not exist.
    static Result<RunContext> forProgramFolder(const QString& folder);

    // The program folder of this run: $VESSAR_HOME when it is set, else the folder of the
    // running executable.
    static QString programFolder();

    QString lcprogram;  // base of paths to the program's own files
    QString dirstart;   // the program folder, also the default folder
    QString drdata;     // dirstart + "data/"
    QString drvessar;   // the data folder as the administration code uses it
    SearchPath searchPath;

    bool _typecrypt = false;  // which field cipher applies to the open database
    bool gmultiuser = false;  // multi-user mode
    int dostup = 0;           // 1: logged on, the run may go on
    QString username;
    QString userpass;
    QString iduser;
    QString localip;  // "" when it cannot be read

    // Members of the main window that other subsystems read or write.
    QString kodbd;        // code of the open database
    QString progversion;  // the program's file version
    QString filepath;     // folder of the open database's external files
    QString pathupdater;  // folder of the updater program
    QString updfile;      // the program-update archive

    Messages* messages = nullptr;
    ProgramChooser* programChooser = nullptr;
};

// The workstation's IPv4 address: the first non-loopback address of an interface that is up;
// "" when there is none or the interfaces cannot be read.
QString localIpAddress();
// The choice it makes from the system's list of interfaces: the first IPv4 address of one that
// is up and not the loopback.
QString firstIpv4Address(const struct ifaddrs* list);

// The workstation's computer name in lower case: it keys the per-workstation rows.
QString computerName();

}  // namespace platform
