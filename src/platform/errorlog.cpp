#include "platform/errorlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include "platform/text.h"

namespace platform {

namespace {
QMutex& logMutex() {
    static QMutex m;
    return m;
}
QString& folderSlot() {
    static QString folder;
    return folder;
}
}  // namespace

void setErrorLogFolder(const QString& folder) {
    QMutexLocker lock(&logMutex());
    folderSlot() = folder;
}

QString errorLogFolder() {
    QMutexLocker lock(&logMutex());
    return folderSlot();
}

Status appendErrorLogLine(const QString& folder, const QString& line) {
    QFile f(QDir(folder).filePath(QStringLiteral("Errors.log")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return Status::fail(f.errorString());
    const QByteArray bytes = encode(line, CodePage::Windows1251) + QByteArray("\n\r");
    if (f.write(bytes) != bytes.size()) return Status::fail(f.errorString());
    return Status::ok();
}

QString droppedResultLine(const QString& message, const char* why, const DropPlace& where) {
    const QString null = QStringLiteral(".NULL.");
    const auto field = [&](const QString& s) { return s.isEmpty() ? null : s; };
    QStringList fields{null,
                       field(message),
                       field(QString::fromUtf8(why)),
                       field(QFileInfo(QString::fromUtf8(where.file)).fileName()),
                       null,
                       null,
                       null};
    return QString::fromUtf8(where.function) + u'\t' + QString::number(where.line) + u'\t' +
           fields.join(u'\t');
}

void ignoreResult(const Status& status, const char* why, DropPlace where) {
    if (status) return;
    const QString line = droppedResultLine(status.message(), why, where);
    QMutexLocker lock(&logMutex());
    const QString folder = folderSlot();
    if (!folder.isEmpty() && appendErrorLogLine(folder, line)) return;
    qWarning("%s", qUtf8Printable(line));
}

}  // namespace platform
