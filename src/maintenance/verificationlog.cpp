#include "maintenance/verificationlog.h"

#include <QFile>
#include <QSaveFile>

#include "platform/text.h"

namespace maintenance {

using platform::Status;

namespace {
QByteArray cp1251(const QString& s) { return platform::encode(s); }
}  // namespace

Status VerificationLog::clear() const {
    if (QFile::exists(path_) && !QFile::remove(path_))
        return Status::fail(QStringLiteral("%1: cannot be deleted").arg(path_));
    return Status::ok();
}

Status VerificationLog::write(const QString& name, const QString& value) const {
    const QByteArray key = cp1251(name.trimmed().toUpper());
    QByteArray text;
    QFile in(path_);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return Status::fail(QStringLiteral("%1: %2").arg(path_, in.errorString()));
        text = in.readAll();
        in.close();
    } else {
        text = cp1251(QStringLiteral(";Лог файл")) + '\n';
    }
    // A name is found only as the whole name of a line: a plain search would take "DOCS"
    // inside "DOCS_LIST=" and change the other table's line.
    const QByteArray lineStart = '\n' + key + '=';
    const qsizetype found = text.indexOf(lineStart);
    if (found >= 0) {
        const qsizetype at = found + 1;
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) end = text.size();
        QByteArray line = text.mid(at, end - at);
        const bool cr = line.endsWith('\r');
        QByteArray fresh = cp1251(value);
        fresh.replace('\r', QByteArray());
        // The line keeps its trailing blanks and its line end; the value is trimmed.
        QByteArray old = line;
        old.replace('\r', QByteArray());
        const QByteArray entry = old.trimmed();
        const QByteArray tail = old.mid(old.indexOf(entry) + entry.size());
        QByteArray updated = key + '=' + fresh.trimmed() + tail;
        if (cr) updated += '\r';
        text.replace(at, end - at, updated);
    } else {
        text += key + '=' + cp1251(value) + QByteArray(128, ' ') + "\r\n";
    }
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return Status::fail(QStringLiteral("%1: %2").arg(path_, out.errorString()));
    return Status::ok();
}

QString VerificationLog::text() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return platform::decode(f.readAll());
}

}  // namespace maintenance
