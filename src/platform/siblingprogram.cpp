#include "platform/siblingprogram.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include "platform/paths.h"

namespace platform {

QString siblingProgram(const QString& programFolder, const QString& name) {
    auto path = resolveExisting(QStringLiteral("Project/") + name, programFolder);
    if (!path) return QString();
    const QFileInfo f(*path);
    return f.isFile() && f.isExecutable() ? f.absoluteFilePath() : QString();
}

bool runSibling(const QString& program, const QStringList& arguments, bool wait) {
    if (!wait) return QProcess::startDetached(program, arguments);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) return false;
    while (!p.waitForFinished(30)) {
        if (p.state() == QProcess::NotRunning) break;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

}  // namespace platform
