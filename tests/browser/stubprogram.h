#pragma once
// Stub sibling programs for the browser's tests: shell scripts in Project of the program
// folder that record the argument vector they were started with.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace stubprogram {

// A stub sibling program: writes its arguments, each ended by a NUL, beside itself.
inline void installStub(const QString& prog, const QString& name) {
    QDir().mkpath(prog + QStringLiteral("/Project"));
    const QString path = prog + QStringLiteral("/Project/") + name;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "#!/bin/sh\n"
        "out=\"$0.args\"\n"
        ": > \"$out.part\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
        "mv \"$out.part\" \"$out\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The arguments the stub got; nothing when it did not run. The file is taken away.
inline std::optional<QStringList> argumentsOf(const QString& prog, const QString& name,
                                              int waitMs = 0) {
    const QString path = prog + QStringLiteral("/Project/") + name + QStringLiteral(".args");
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path) && t.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QStringList out = QString::fromUtf8(f.readAll()).split(QChar(0));
    out.removeLast();
    f.remove();
    return out;
}

}  // namespace stubprogram
