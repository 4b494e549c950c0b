#include "platform/filerunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/docx.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"

namespace platform {
namespace {

// Callers put a path with blanks in double quotes for the Windows command line; with an
// argument vector the quotes would become part of the name.
QString unquote(QString s) {
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"')) s = s.mid(1, s.size() - 2);
    return s;
}

// An address the desktop opens by itself ("http://...", "mailto:..."); a drive letter such
// as "C:" is a path, not a scheme.
bool isUrl(const QString& s) {
    const qsizetype colon = s.indexOf(u':');
    if (colon < 2) return false;
    const QUrl url(s);
    return url.isValid() && !url.scheme().isEmpty();
}

bool hasFolderPart(const QString& s) { return s.contains(u'/') || s.contains(u'\\'); }

// The program name without a Windows ".exe", lower case.
QString bareProgramName(const QString& name) {
    QString n = toLower(QFileInfo(normalizeStoredPath(name)).fileName());
    if (n.endsWith(u".exe")) n.chop(4);
    return n;
}

// Whether the kernel can run the file: an ELF image or a script with "#!".
bool looksRunnable(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    return head == QByteArray(
                       "\x7f"
                       "ELF",
                       4) ||
           head.startsWith("#!");
}

}  // namespace

QString FileRunner::errorText(int code) {
    switch (code) {
        case FileNotFound:
            return QStringLiteral("File not found");
        case PathNotFound:
            return QStringLiteral("Path not found");
        case AccessDenied:
            return QStringLiteral("Access denied");
        case OutOfMemory:
            return QStringLiteral("Out of memory");
        case BadExe:
            return QStringLiteral("Invalid EXE file or error in EXE image");
        case SharingViolation:
            return QStringLiteral("A sharing violation occurred");
        case BadAssociation:
            return QStringLiteral("Incomplete or invalid file association");
        case DdeTimeout:
            return QStringLiteral("DDE Time out");
        case DdeFailed:
            return QStringLiteral("DDE transaction failed");
        case DdeBusy:
            return QStringLiteral("DDE busy");
        case DllNotFound:
            return QStringLiteral("DLL not found");
        default:
            return QStringLiteral("Unknown error");
    }
}

int FileRunner::run(const QString& lsFile, const QVariant& cRunWith) {
    const QString file = unquote(lsFile);
    int code;
    if (cRunWith.typeId() == QMetaType::QString && !cRunWith.toString().trimmed().isEmpty())
        code = runWith(file, unquote(cRunWith.toString()));
    else
        code = runAssociated(file);
    if (code <= 32 && code != NoAssociation)
        messages_.tell(errorText(code), mb::Ok + mb::IconExclamation,
                       QStringLiteral("Не вдалося відкрити файл."));
    return code;
}

int FileRunner::runWith(const QString& file, const QString& program) {
    QString exe;
    if (hasFolderPart(program)) {
        const auto found = resolveExisting(program);
        if (!found) return FileNotFound;
        exe = *found;
    } else {
        exe = launcher_.findExecutable(program);
        if (exe.isEmpty() && program.endsWith(u".exe", Qt::CaseInsensitive))
            exe = launcher_.findExecutable(program.left(program.size() - 4));
        if (exe.isEmpty()) {
            // The Windows browser that callers name for pages: here the desktop's own.
            if (bareProgramName(program) == u"iexplore")
                return launcher_.openWithDesktop(file) ? Started : Unknown;
            return FileNotFound;
        }
    }
    const QFileInfo fi(exe);
    if (!fi.isFile() || !fi.isExecutable()) return AccessDenied;
    if (!looksRunnable(exe)) return BadExe;

    // The file's folder becomes the working folder; a stored path is mapped to the local one.
    QString argument = file;
    QString folder;
    if (!isUrl(file) || storedPathExists(file)) {
        const QString local = resolvePath(file);
        if (QFileInfo::exists(local)) argument = local;
        // A name from the data must not turn into an option of the program.
        if (argument.startsWith(u'-')) argument.prepend(QStringLiteral("./"));
        if (hasFolderPart(file)) {
            const QString dir = QFileInfo(local).absolutePath();
            if (QFileInfo(dir).isDir()) folder = dir;
        }
    }
    return launcher_.start(exe, {argument}, folder) ? Started : Unknown;
}

int FileRunner::runAssociated(const QString& file) {
    if (isUrl(file) && !storedPathExists(file))
        return launcher_.openWithDesktop(file) ? Started : Unknown;
    const auto found = resolveExisting(file);
    if (!found) {
        const QString parent = QFileInfo(resolvePath(file)).absolutePath();
        return QFileInfo(parent).isDir() ? FileNotFound : PathNotFound;
    }
    const QString path = *found;
    if (!QFileInfo(path).isReadable()) return AccessDenied;
    const QStringList types = launcher_.mimeTypesOf(path);
    if (!types.isEmpty()) {
        const auto app = launcher_.defaultApplication(types.first());
        if (app && app->isEmpty()) {
            offerChooser(path, types);
            return NoAssociation;
        }
    }
    return launcher_.openWithDesktop(path) ? Started : BadAssociation;
}

void FileRunner::offerChooser(const QString& path, const QStringList& mimeTypes) {
    if (!chooser_) return;
    const QList<DesktopEntry> apps = launcher_.applicationsFor(mimeTypes);
    const auto choice = chooser_->chooseProgram(path, apps);
    if (!choice) return;
    // What the chosen program does is not examined, as with the shell's own dialog.
    if (choice->app >= 0 && choice->app < apps.size()) {
        const DesktopEntry& e = apps[choice->app];
        QStringList args = desktopExecArguments(e, path);
        if (args.isEmpty()) return;
        QString program = args.takeFirst();
        if (!QFileInfo(program).isAbsolute()) program = launcher_.findExecutable(program);
        if (!program.isEmpty()) launcher_.start(program, args, e.workingFolder);
    } else if (!choice->program.isEmpty()) {
        const QFileInfo fi(choice->program);
        if (fi.isFile() && fi.isExecutable()) launcher_.start(fi.absoluteFilePath(), {path}, {});
    }
}

QStringList DesktopLauncher::mimeTypesOf(const QString& path) {
    const QMimeType t = QMimeDatabase().mimeTypeForFile(path);
    if (!t.isValid()) return {};
    QStringList out{t.name()};
    for (const QString& a : t.allAncestors())
        if (!out.contains(a)) out << a;
    return out;
}

std::optional<QString> DesktopLauncher::defaultApplication(const QString& mimeType) {
    QProcess p;
    p.start(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!p.waitForStarted(5000)) return std::nullopt;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QList<DesktopEntry> DesktopLauncher::applicationsFor(const QStringList& mimeTypes) {
    return applicationsForMimeTypes(mimeTypes);
}

QString DesktopLauncher::findExecutable(const QString& name) {
    return QStandardPaths::findExecutable(name);
}

bool DesktopLauncher::openWithDesktop(const QString& fileOrUrl) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    return QProcess::startDetached(opener, {fileOrUrl});
}

bool DesktopLauncher::start(const QString& program, const QStringList& arguments,
                            const QString& workingFolder) {
    return QProcess::startDetached(program, arguments, workingFolder);
}

void runfile(Messages& messages, ProgramChooser* chooser, const QString& lsFile,
             const QVariant& cRunWith) {
    DesktopLauncher launcher;
    FileRunner(messages, launcher, chooser).run(lsFile, cRunWith);
}

void runfile(const RunContext& context, const QString& lsFile, const QVariant& cRunWith) {
    // Failures are told to nobody when the run has no message interface yet.
    class Silent : public Messages {
      public:
        int ask(const QString&, int type, const QString&, int, const QString&) override {
            return mb::presetResult(type);
        }
        std::optional<QString> pickFile(const QString&, const QString&, const QString&,
                                        bool) override {
            return std::nullopt;
        }
        std::optional<QString> pickFolder(const QString&, const QString&, const QString&) override {
            return std::nullopt;
        }
    } silent;
    runfile(context.messages ? *context.messages : silent, context.programChooser, lsFile,
            cRunWith);
}

bool haveDocxProgram() { return !applicationsForMimeTypes({docxMimeType()}).isEmpty(); }

void openWrittenDocuments(Messages* messages, const QStringList& files,
                          const std::function<void(const QString&)>& open) {
    if (files.isEmpty()) return;
    openWrittenDocuments(messages, files, open, haveDocxProgram());
}

void openWrittenDocuments(Messages* messages, const QStringList& files,
                          const std::function<void(const QString&)>& open, bool haveProgram) {
    if (files.isEmpty()) return;
    if (!haveProgram) {
        if (messages)
            messages->tell(
                QStringLiteral("Не знайдено програму для документів .docx на комп'ютері. ") +
                    (files.size() == 1
                         ? QStringLiteral("Звіт збережено у файлі ") + files[0]
                         : QStringLiteral("Документи збережено у файлах:\n") + files.join(u'\n')),
                mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
        return;
    }
    if (open)
        for (const QString& f : files) open(f);
}

}  // namespace platform
