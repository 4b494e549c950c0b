#include "platform/letter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QUuid>

#include "platform/privatefile.h"
#include "platform/text.h"
#include "platform/uniquename.h"

namespace platform {

namespace {

const QByteArray kCrLf("\r\n");

QString withoutLineBreaks(QString s) {
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

bool plainAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 32 || c.unicode() > 126) return false;
    return true;
}

// One encoded word of at most 75 characters per piece, pieces folded onto new lines.
QByteArray encodedWords(const QString& text) {
    const bool cp1251 = encodable(text, CodePage::Windows1251);
    const QByteArray prefix = cp1251 ? "=?windows-1251?B?" : "=?utf-8?B?";
    const auto bytesOf = [&](const QString& s) {
        return cp1251 ? encode(s, CodePage::Windows1251) : s.toUtf8();
    };
    constexpr int maxBytes = 42;  // 56 base64 characters: 75 with prefix and "?="
    QList<QByteArray> words;
    QString piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString c = text.mid(i, n);
        if (!piece.isEmpty() && bytesOf(piece + c).size() > maxBytes) {
            words << prefix + bytesOf(piece).toBase64() + "?=";
            piece.clear();
        }
        piece += c;
        i += n - 1;
    }
    if (!piece.isEmpty()) words << prefix + bytesOf(piece).toBase64() + "?=";
    return words.join("\r\n ");
}

// A file name as a MIME parameter: quoted when plain ASCII, else in RFC 2231 form.
QByteArray nameParameter(const char* param, QString name) {
    name = withoutLineBreaks(name);
    if (plainAscii(name)) {
        name.remove(QLatin1Char('"'));
        name.remove(QLatin1Char('\\'));
        return QByteArray(param) + "=\"" + name.toLatin1() + '"';
    }
    return QByteArray(param) + "*=utf-8''" + name.toUtf8().toPercentEncoding();
}

}  // namespace

QByteArray message_id(const QString& from) {
    QString domain = withoutLineBreaks(from).section(QLatin1Char('@'), 1).trimmed();
    domain.remove(QLatin1Char('>'));
    domain.remove(QLatin1Char('<'));
    if (domain.isEmpty() || !plainAscii(domain)) domain = QStringLiteral("localhost");
    return "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
           domain.toLatin1() + ">";
}

QByteArray mail_date(const QDateTime& now) {
    const QLocale c = QLocale::c();
    const int offset = now.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? '-' : '+')
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (c.toString(now, QStringLiteral("ddd, d MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

namespace {

// The text part in Windows-1251 with CR LF line ends, ending in CR LF.
QByteArray bodyText(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray out = encode(t, CodePage::Windows1251);
    out.replace('\n', kCrLf);
    if (!out.endsWith(kCrLf)) out += kCrLf;
    return out;
}

}  // namespace

QString mail_temp_path() {
    QString p = qEnvironmentVariable("TMP");
    if (p.isEmpty()) p = qEnvironmentVariable("TEMP");
    if (p.isEmpty()) p = QDir::tempPath();
    QDir().mkpath(p);
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString letter_file_name(const QString& tempPath) {
    return tempPath + QStringLiteral("e_") + uniqueName().right(8) + QStringLiteral(".eml");
}

QString get_new_boundary() {
    const QString a = uniqueName();
    const QString b = uniqueName();
    return QStringLiteral("-----") + a.right(9) + b.right(9);
}

QString get_content_type(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QStringLiteral("application/octet-stream");
    const QString ext = name.mid(dot + 1);
    static const QMimeDatabase db;
    for (qsizetype n = ext.size(); n >= 1; --n) {
        const auto types = db.mimeTypesForFileName(QStringLiteral("x.") + ext.left(n));
        if (!types.isEmpty()) return types.first().name();
    }
    return QStringLiteral("application/octet-stream");
}

Status base64encode(const QString& inputPath, const QString& outputPath) {
    QFile in(inputPath);
    if (!in.open(QIODevice::ReadOnly))
        return Status::fail(QStringLiteral("Не вдалося прочитати %1").arg(inputPath));
    QFile out(outputPath);
    if (!openPrivate(out, QIODevice::WriteOnly | QIODevice::Truncate))
        return Status::fail(QStringLiteral("Не вдалося записати %1").arg(outputPath));
    constexpr int group = 54;
    for (;;) {
        // Whole groups at a time, so every line but the last has 72 characters.
        QByteArray chunk = in.read(group * 1024);
        if (chunk.isEmpty()) break;
        QByteArray lines;
        for (qsizetype i = 0; i < chunk.size(); i += group)
            lines += chunk.mid(i, group).toBase64() + kCrLf;
        if (out.write(lines) != lines.size())
            return Status::fail(QStringLiteral("Не вдалося записати %1").arg(outputPath));
    }
    if (in.error() != QFile::NoError)
        return Status::fail(QStringLiteral("Не вдалося прочитати %1").arg(inputPath));
    return out.flush() ? Status::ok()
                       : Status::fail(QStringLiteral("Не вдалося записати %1").arg(outputPath));
}

QByteArray header_text(const QString& value) {
    const QString v = withoutLineBreaks(value);
    return plainAscii(v) ? v.toLatin1() : encodedWords(v);
}

Status prepare_letter(const LetterContent& letter, const QString& emlPath,
                      const QString& base64Path, const QString& boundary, const QDateTime& now) {
    const Status cannotCreate = Status::fail(QStringLiteral("Ошибка создания писма."));
    QFile eml(emlPath);
    if (!openPrivate(eml, QIODevice::WriteOnly | QIODevice::Truncate)) return cannotCreate;
    const bool attachments = !letter.file_list.isEmpty() && !letter.file_list.first().isEmpty();
    const QByteArray from = header_text(letter.from);
    QByteArray head;
    head += "From: <" + from + ">" + kCrLf;
    head += "X-Mailer: " + header_text(QStringLiteral("SMTP ІС Тарвеск-ВЕССАР Orvik(v.2)")) + kCrLf;
    head += "Reply-To: <" + from + ">" + kCrLf;
    head += "To: " + header_text(letter.to) + kCrLf;
    head += "Subject: " + header_text(letter.subject) + kCrLf;
    head += "Date: " + mail_date(now) + kCrLf;
    head += "Message-ID: " + message_id(letter.from) + kCrLf;
    head += "Mime-Version: 1.0" + kCrLf;
    const QByteArray b = boundary.toLatin1();
    if (attachments) {
        head += "Content-Type: multipart/mixed;" + kCrLf;
        head += " boundary=\"" + b + "\"" + kCrLf;
        head += kCrLf;
        head += "--" + b + kCrLf;
    }
    head += "Content-Type: text/plain; charset=windows-1251" + kCrLf;
    head += "Content-Transfer-Encoding: 8bit" + kCrLf;
    head += kCrLf;
    head += bodyText(letter.message_text);
    if (eml.write(head) != head.size()) return cannotCreate;
    if (attachments) {
        for (const QString& path : letter.file_list) {
            const QString name = QFileInfo(path).fileName();
            QByteArray part;
            part += "--" + b + kCrLf;
            part += "Content-Type: " + get_content_type(name).toLatin1() + "; " +
                    nameParameter("name", name) + kCrLf;
            part += "Content-transfer-encoding: base64" + kCrLf;
            part += "Content-Disposition: attachment; " + nameParameter("filename", name) + kCrLf;
            part += kCrLf;
            if (eml.write(part) != part.size()) return cannotCreate;
            if (Status st = base64encode(path, base64Path); !st) return st;
            QFile encoded(base64Path);
            if (!encoded.open(QIODevice::ReadOnly))
                return Status::fail(QStringLiteral("Не вдалося прочитати %1").arg(base64Path));
            while (!encoded.atEnd()) {
                const QByteArray chunk = encoded.read(64 * 1024);
                if (chunk.isEmpty() || eml.write(chunk) != chunk.size()) return cannotCreate;
            }
        }
        const QByteArray tail = "--" + b + "--" + kCrLf;
        if (eml.write(tail) != tail.size()) return cannotCreate;
    }
    return eml.flush() ? Status::ok() : cannotCreate;
}

}  // namespace platform
