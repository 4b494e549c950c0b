#pragma once
// Helpers shared by the table engine tests.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

#include "xbase/table.h"

namespace xbtest {

inline QString fixture(const QString& name) {
    return QStringLiteral(VESSAR_FIXTURES_DIR "/") + name;
}

// Runs `step` until it succeeds, up to 50 times while `t` reports its failures as a lock
// held elsewhere; whether it succeeded.
inline bool retryWhileLocked(const xbase::Table& t, const std::function<bool()>& step) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (step()) return true;
        if (t.lastProblem().kind != xbase::ErrorKind::Locked) break;
    }
    return false;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& b) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(b) == b.size();
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program with an argument vector (no shell).
inline Run run(const QString& program, const QStringList& args, const QByteArray& input = {},
               const QString& workDir = {}) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000)) return r;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// strace that may trace here (a container may forbid ptrace).
inline bool haveStrace() {
    return run(QStringLiteral("strace"),
               {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("true")})
               .exitCode == 0;
}

inline Run python(const QByteArray& script, const QStringList& args = {}) {
    return run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-")} + args, script);
}

// The text of a C field without its padding.
inline QString trimmedText(const xbase::Value& v) {
    QString s = v.asText();
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    return s;
}

// The first English word of a damage listing, empty when there is none: the kind tokens that
// start its lines, paths and file names, hex bytes and quoted field bytes do not count.
inline QString englishWord(QString text) {
    text.remove(QRegularExpression(
        QStringLiteral(
            "^[a-z-]+: |/[^\\s,:()]*|\\b[\\w-]+\\.(dbf|fpt|dbt|cdx)\\b|0x[0-9a-f]+|\"[^\"]*\""),
        QRegularExpression::MultilineOption));
    return QRegularExpression(QStringLiteral("\\b[a-z]{3,}\\b")).match(text).captured();
}

}  // namespace xbtest

namespace xbase {
// Readable values in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
    switch (v.kind()) {
        case Value::Kind::Null:
            *os << "NULL";
            break;
        case Value::Kind::Text:
            *os << '"' << v.asText().toStdString() << '"';
            break;
        case Value::Kind::Number:
            *os << v.asNumber();
            break;
        case Value::Kind::Date:
            *os << "date " << v.asDate().toString(Qt::ISODate).toStdString();
            break;
        case Value::Kind::DateTime:
            *os << "datetime " << v.asDateTime().toString(Qt::ISODateWithMs).toStdString();
            break;
        case Value::Kind::Logical:
            *os << (v.asLogical() ? ".T." : ".F.");
            break;
        case Value::Kind::Binary:
            *os << "bytes " << v.asBinary().toHex().left(64).toStdString();
            break;
    }
}
}  // namespace xbase
