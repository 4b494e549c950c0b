#pragma once
// The file runner: opens a file with the program the desktop associates with its type, or
// with a program the caller names. When no program is associated it offers a chooser of
// the desktop's applications; other failures are told to the user. Programs are started
// with an argument vector, never through a shell.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "platform/desktop.h"

namespace platform {

class Messages;
class RunContext;

// What the runner needs of the desktop. Tests put a recording fake in its place.
class Launcher {
  public:
    virtual ~Launcher() = default;
    // The file's MIME type followed by its ancestors (e.g. text/x-csrc, text/plain).
    virtual QStringList mimeTypesOf(const QString& path) = 0;
    // The desktop's default application for a type: "" when none is set, nothing when the
    // desktop cannot be asked.
    virtual std::optional<QString> defaultApplication(const QString& mimeType) = 0;
    virtual QList<DesktopEntry> applicationsFor(const QStringList& mimeTypes) = 0;
    // The full path of a program named without a folder, "" when it is not on the PATH.
    virtual QString findExecutable(const QString& name) = 0;
    // Hands a file or address to the desktop's opener; false when that could not start.
    virtual bool openWithDesktop(const QString& fileOrUrl) = 0;
    // Starts a program detached; an empty working folder keeps the current one.
    virtual bool start(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) = 0;
};

// The real desktop: QMimeDatabase, xdg-mime, xdg-open and detached processes.
class DesktopLauncher : public Launcher {
  public:
    QStringList mimeTypesOf(const QString& path) override;
    std::optional<QString> defaultApplication(const QString& mimeType) override;
    QList<DesktopEntry> applicationsFor(const QStringList& mimeTypes) override;
    QString findExecutable(const QString& name) override;
    bool openWithDesktop(const QString& fileOrUrl) override;
    bool start(const QString& program, const QStringList& arguments,
               const QString& workingFolder) override;
};

// The user's pick in the "open with" chooser: one of the offered applications (its index),
// or a program browsed for.
struct ProgramChoice {
    int app = -1;
    QString program;
};

class ProgramChooser {
  public:
    virtual ~ProgramChooser() = default;
    virtual std::optional<ProgramChoice> chooseProgram(const QString& file,
                                                       const QList<DesktopEntry>& apps) = 0;
};

class FileRunner {
  public:
    // Result codes in the manner of the Windows shell: above 32 success.
    enum Code : int {
        Unknown = 0,
        FileNotFound = 2,
        PathNotFound = 3,
        AccessDenied = 5,
        OutOfMemory = 8,
        BadExe = 11,
        SharingViolation = 26,
        BadAssociation = 27,
        DdeTimeout = 28,
        DdeFailed = 29,
        DdeBusy = 30,
        NoAssociation = 31,
        DllNotFound = 32,
        Started = 42,
    };

    FileRunner(Messages& messages, Launcher& launcher, ProgramChooser* chooser = nullptr)
        : messages_(messages), launcher_(launcher), chooser_(chooser) {}

    // Opens lsFile with its associated program, or with cRunWith when that is a non-blank
    // text (a full path, or a program name looked up on the PATH). A failure other than a
    // missing association is told under "Не вдалося відкрити файл."; the code is returned
    // for those who care (the system's callers do not).
    int run(const QString& lsFile, const QVariant& cRunWith = QVariant());

    // The English line told for an error code.
    static QString errorText(int code);

  private:
    int runWith(const QString& file, const QString& program);
    int runAssociated(const QString& file);
    void offerChooser(const QString& path, const QStringList& mimeTypes);

    Messages& messages_;
    Launcher& launcher_;
    ProgramChooser* chooser_;
};

// The file runner over the real desktop, for callers that want only its effect.
void runfile(Messages& messages, ProgramChooser* chooser, const QString& lsFile,
             const QVariant& cRunWith = QVariant());
// The same with the run's message interface and chooser; without a message interface the
// failures go untold.
void runfile(const RunContext& context, const QString& lsFile,
             const QVariant& cRunWith = QVariant());

// Written .docx documents: each handed to `open` when the desktop has a program for .docx
// files; without one the user is told where they were saved.
void openWrittenDocuments(Messages* messages, const QStringList& files,
                          const std::function<void(const QString&)>& open);
// The same with the answer of haveDocxProgram() found beforehand (off the window thread: it
// reads every desktop entry).
void openWrittenDocuments(Messages* messages, const QStringList& files,
                          const std::function<void(const QString&)>& open, bool haveProgram);
bool haveDocxProgram();

}  // namespace platform
