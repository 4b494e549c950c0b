#pragma once
// Runs a script under Debian's python3 (dbfread and the other independent readers) and gives
// its output lines; a single line naming the failure when it does not finish.
#include <QProcess>
#include <QStringList>

namespace testgui {

inline QStringList python3Lines(const QString& script, const QStringList& args) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!py.waitForFinished(60000)) return {QStringLiteral("python3 did not finish")};
    const QString out = QString::fromUtf8(py.readAllStandardOutput());
    if (py.exitCode() != 0)
        return {QStringLiteral("python3 failed: ") + QString::fromUtf8(py.readAllStandardError())};
    return out.split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace testgui
