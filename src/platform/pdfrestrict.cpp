/*
 * Has qpdf write an encrypted copy of a PDF under a new random owner password on each call. The
 * options travel in an argument file inside a temporary folder that disappears on return. An
 * earlier target is removed before qpdf starts, and the output of a timed-out or failed run is
 * deleted.
 */
#include "platform/pdfrestrict.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace platform {

namespace {

// 24 random bytes become 48 hex digits, which contain no line break that could split the argument
// file.
QByteArray randomPassword() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex();
}

}  // namespace

Status restrictPdf(const QString& source, const QString& target) {
    if (!QFileInfo(source).isFile()) return Status::fail(QStringLiteral("Немає файлу ") + source);
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty()) return Status::fail(QStringLiteral("Не знайдено програму qpdf."));
    QTemporaryDir work;  // made readable by its owner only
    if (!work.isValid()) return Status::fail(work.errorString());
    QFile args(work.filePath(QStringLiteral("args")));
    if (!args.open(QIODevice::WriteOnly)) return Status::fail(args.errorString());
    // One argument per line: the empty user password, then the owner password.
    args.write("--encrypt\n\n" + randomPassword() + "\n256\n--print=none\n--extract=n\n--\n");
    // Closing flushes the buffered text, so that qpdf finds the whole file.
    args.close();
    // A file left from an earlier call would otherwise satisfy the isFile check at the end.
    QFile::remove(target);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The "@" makes qpdf read its options from the file at this position, between source and
    // target.
    p.start(qpdf, {source, QLatin1Char('@') + args.fileName(), target});
    if (!p.waitForStarted(10000)) return Status::fail(QStringLiteral("qpdf не запустився."));
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        QFile::remove(target);
        return Status::fail(QStringLiteral("qpdf не завершився вчасно."));
    }
    // Exit code 3 is success with warnings about a damaged source that qpdf repaired.
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // A crash arrives here as -1 and is refused like any other failing code.
    if ((code != 0 && code != 3) || !QFileInfo(target).isFile()) {
        QFile::remove(target);
        return Status::fail(QStringLiteral("qpdf: ") +
                            QString::fromLocal8Bit(p.readAll()).trimmed());
    }
    return Status::ok();
}

}  // namespace platform
