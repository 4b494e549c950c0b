#include "platform/siblingprogram.h"

#include <QFileInfo>
#include <QProcess>

#include "platform/longwork.h"
#include "platform/paths.h"

namespace platform {

QString siblingProgram(const QString& programFolder, const QString& name) {
    auto path = resolveExisting(QStringLiteral("Project/") + name, programFolder);
    if (!path) return QString();
    const QFileInfo f(*path);
    return f.isFile() && f.isExecutable() ? f.absoluteFilePath() : QString();
}

bool startProgram(const QString& program, const QStringList& arguments,
                  const QString& workingFolder) {
    return QProcess::startDetached(program, arguments, workingFolder);
}

bool runSibling(const QString& program, const QStringList& arguments, bool wait) {
    if (!wait) return startProgram(program, arguments);
    return executeWithEventLoop(program, arguments) != -2;
}

}  // namespace platform
