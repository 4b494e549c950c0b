/*
 * Runs LibreOffice as a child process to turn a document into .docx, and decides by file times
 * whether a .dot needs that at all. takeCustomisedTemplate finds the pair of files by name and
 * hands them to convertToDocx, which works in a temporary folder and touches the target only after
 * a non-empty result is there. The caller is blocked until the child ends or its time runs out.
 */
#include "platform/officeconvert.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace platform {

Status convertToDocx(const QString& source, const QString& target) {
    if (!QFileInfo(source).isFile()) return Status::fail(QStringLiteral("Немає файлу ") + source);
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return Status::fail(QStringLiteral("Не знайдено LibreOffice."));
    // Holds both the profile and the output; its destructor removes them on each return below.
    QTemporaryDir work;
    if (!work.isValid()) return Status::fail(work.errorString());
    const QString out = work.filePath(QStringLiteral("out"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With a separate profile the run does not get handed to a LibreOffice the user already has
    // open.
    p.start(soffice, {QStringLiteral("-env:UserInstallation=") +
                          QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"),
                      QStringLiteral("--convert-to"), QStringLiteral("docx:MS Word 2007 XML"),
                      QStringLiteral("--outdir"), out, source});
    if (!p.waitForStarted(30000)) return Status::fail(QStringLiteral("LibreOffice не запустився."));
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished(5000);
        return Status::fail(QStringLiteral("LibreOffice не завершив перетворення вчасно."));
    }
    // LibreOffice names the output after the source, and only the last suffix is cut: "a.b.dot"
    // becomes "a.b.docx".
    const QString made =
        QDir(out).filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".docx"));
    if (!QFileInfo(made).isFile() || QFileInfo(made).size() == 0)
        return Status::fail(QStringLiteral("LibreOffice не перетворив ") + source + u' ' +
                            QString::fromLocal8Bit(p.readAll()).trimmed());
    // Beside the target first, so that the target is replaced in one step.
    const QString staged = target + QStringLiteral(".new");
    QFile::remove(staged);
    if (!QFile::copy(made, staged))
        return Status::fail(QStringLiteral("Не вдалося записати ") + staged);
    // QFile::rename refuses an existing destination, so the old target has to go first.
    QFile::remove(target);
    if (!QFile::rename(staged, target)) {
        QFile::remove(staged);
        return Status::fail(QStringLiteral("Не вдалося записати ") + target);
    }
    return Status::ok();
}

Status takeCustomisedTemplate(const QString& folder, const QString& docxName) {
    if (!docxName.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) return Status::ok();
    // Dropping the 5 characters of ".docx" makes "Act.docx" look for "Act.dot".
    const QString dotName = docxName.chopped(5) + QStringLiteral(".dot");
    const QDir dir(folder);
    QString dot;
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files))
        if (f.fileName().compare(dotName, Qt::CaseInsensitive) == 0) dot = f.filePath();
    if (dot.isEmpty()) return Status::ok();
    // This path stays in use when no entry matches, and is then the file the conversion creates.
    QString docx = dir.filePath(docxName);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files))
        if (f.fileName().compare(docxName, Qt::CaseInsensitive) == 0) docx = f.filePath();
    const QFileInfo made(docx);
    // Equal times count as up to date; a missing .docx fails isFile and goes on to the conversion.
    if (made.isFile() && made.lastModified() >= QFileInfo(dot).lastModified()) return Status::ok();
    return convertToDocx(dot, docx);
}

}  // namespace platform
