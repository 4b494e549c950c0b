#include "platform/smtpclient.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <algorithm>

#include "platform/letter.h"
#include "platform/longwork.h"
#include "platform/privatefile.h"
#include "platform/smtpauth.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr qsizetype kMaxReply = 64 * 1024;

QByteArray bytes(const QString& text) { return encode(text, CodePage::Windows1251); }

// What goes into a command line from the caller's data: no line breaks, no brackets that
// would end the address early.
QByteArray commandText(const QString& text, bool address) {
    QString t = text.trimmed();
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    if (address) {
        t.remove(QLatin1Char('<'));
        t.remove(QLatin1Char('>'));
    }
    return bytes(t);
}

QString hostText(const QString& host) {
    QString out;
    for (QChar c : host.trimmed())
        if (c.unicode() >= 32 && c.unicode() != 127) out += c;
    return out;
}

QString stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Whether the buffer holds a whole reply: for SMTP its last line has a blank (or nothing)
// after the code; for POP3 one line.
qsizetype replyEnd(const QByteArray& buffer, bool smtp) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = buffer.indexOf('\n', start);
        if (nl < 0) return -1;
        if (!smtp) return nl + 1;
        const QByteArray line = buffer.mid(start, nl - start);
        const bool more = line.size() >= 4 && line[3] == '-';
        if (!more) return nl + 1;
        start = nl + 1;
    }
}

}  // namespace

SmtpClient::SmtpClient() {
    temp_path = mail_temp_path();
    temp_eml = letter_file_name(temp_path);
}

SmtpClient::~SmtpClient() { closesocket(); }

QString SmtpClient::logPath() const { return temp_path + QStringLiteral("My_SMTP.Log"); }

void SmtpClient::out_protocol(const char* who, const QByteArray& text) {
    if (!log_) return;
    log_->write(QByteArray(who) + ": " + stamp().toLatin1() + ' ' + text + "\r\n");
    log_->flush();
}

void SmtpClient::out_failure(const char* call, int code) {
    if (!log_) return;
    log_->write(QByteArray(call) + "() " + QByteArray::number(code) + "  " + stamp().toLatin1() +
                "\r\n");
    log_->flush();
}

void SmtpClient::open_protocol() {
    log_ = std::make_unique<QFile>(logPath());
    if (!openPrivate(*log_, QIODevice::WriteOnly | QIODevice::Append)) log_.reset();
}

void SmtpClient::close_protocol() {
    QFile::remove(temp_eml);
    out_protocol("==", bytes(QStringLiteral("Файл удален \"%1\".").arg(temp_eml)));
    log_.reset();
}

void SmtpClient::closesocket() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    pending_.clear();
}

bool SmtpClient::connect(const QString& host, int port) {
    closesocket();
    socketFailed_ = false;
    out_protocol("C", bytes(QStringLiteral("Соединяемся с сервером")));
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(hostText(host), quint16(port));
    const bool ok = socket_->waitForConnected(waitMs());
    if (!ok) {
        const auto error = socket_->error();
        out_failure(error == QAbstractSocket::HostNotFoundError ? "GetHostIP" : "Connect",
                    int(error));
        closesocket();
        socketFailed_ = true;
    }
    out_protocol("S", bytes(QStringLiteral("%1 %2 %3")
                                .arg(ok ? QStringLiteral("Соединение установлено")
                                        : QStringLiteral("Ошибка соединения"),
                                     host)
                                .arg(port)));
    return ok;
}

bool SmtpClient::send1(const QByteArray& data) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState ||
        socket_->write(data) != data.size()) {
        out_failure("Send", socket_ ? int(socket_->error()) : -1);
        socketFailed_ = true;
        return false;
    }
    const QDeadlineTimer deadline(waitMs());
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(int(deadline.remainingTime()))) {
            out_failure("Send", int(socket_->error()));
            socketFailed_ = true;
            return false;
        }
    }
    return true;
}

// Reads one whole reply; gives its code, 0 when there is none. Logs it as one line.
int SmtpClient::recv() {
    pop3_buffer.clear();
    recv_buffer.clear();
    if (!socket_) return 0;
    const QDeadlineTimer deadline(waitMs());
    qsizetype end;
    while ((end = replyEnd(pending_, true)) < 0) {
        if (pending_.size() > kMaxReply) break;
        if (socket_->bytesAvailable() == 0 &&
            !socket_->waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime())))) {
            out_failure("Recv", socket_->error() == QAbstractSocket::UnknownSocketError
                                    ? int(QAbstractSocket::SocketTimeoutError)
                                    : int(socket_->error()));
            socketFailed_ = true;
            break;
        }
        pending_ += socket_->read(size_buffer);
    }
    QByteArray reply = end < 0 ? pending_ : pending_.left(end);
    pending_ = end < 0 ? QByteArray() : pending_.mid(end);
    QByteArray logged;
    for (char c : reply)
        if (static_cast<unsigned char>(c) >= 32) logged += c;
    pop3_buffer = logged.trimmed();
    out_protocol("S", pop3_buffer);
    if (end < 0) return 0;
    const QList<QByteArray> lines = reply.trimmed().split('\n');
    const QByteArray last = lines.last().trimmed();
    recv_buffer = last.mid(4);
    bool ok = false;
    const int code = last.left(3).toInt(&ok);
    return ok && code >= 100 && code < 600 ? code : 0;
}

bool SmtpClient::send(const QByteArray& command, const QByteArray& argument, int expected,
                      int alsoExpected, bool logLine) {
    const QByteArray line = command + argument;
    if (logLine) out_protocol("C", line);
    if (!send1(line + "\r\n")) return false;
    const int code = recv();
    return code == expected || (alsoExpected && code == alsoExpected);
}

bool SmtpClient::auth_login(const QString& login, const QString& password) {
    return send("AUTH LOGIN", "", 334) && send(to_b64(bytes(login)), "", 334) &&
           send(to_b64(bytes(password)), "", 235, 0, false);
}

bool SmtpClient::auth_cram_md5(const QString& login, const QString& password) {
    if (!send("AUTH CRAM-MD5", "", 334)) return false;
    return send(cram_md5_response(bytes(login), bytes(password), recv_buffer), "", 235);
}

// The letter file with every line that begins with "." sent with a second one in front,
// also where a line begins at a chunk boundary, then the final ".".
bool SmtpClient::send_body() {
    QFile eml(temp_eml);
    if (!eml.open(QIODevice::ReadOnly)) return false;
    bool lineStart = true;
    QByteArray tail = "\r\n";
    for (;;) {
        const QByteArray chunk = eml.read(qMax(1, size_buffer));
        if (chunk.isEmpty()) break;
        QByteArray out;
        out.reserve(chunk.size() + 16);
        for (char c : chunk) {
            if (lineStart && c == '.') out += '.';
            out += c;
            lineStart = c == '\n';
        }
        tail = (tail + chunk).right(2);
        if (!send1(out)) return false;
    }
    if (eml.error() != QFile::NoError) return false;
    if (tail != "\r\n" && !send1("\r\n")) return false;
    return true;
}

bool SmtpClient::dialogue() {
    if (recv() != 220) return false;
    const QByteArray host = commandText(host_smtp, false);
    const QString fromText = from.trimmed();
    const qsizetype at = fromText.indexOf(QLatin1Char('@'));
    const QByteArray domain = commandText(at < 0 ? fromText : fromText.mid(at + 1), false);
    bool ehlo = send("EHLO ", host, 250);
    if (!ehlo && !socketFailed_) ehlo = send("EHLO ", domain, 250);
    if (!ehlo) {
        if (socketFailed_) return false;
        if (!send("HELO ", host, 250) && (socketFailed_ || !send("HELO ", domain, 250)))
            return false;
    } else {
        bool authed = true;
        switch (authorization) {
            case 1:
                authed = auth_login(login_pop3, password_pop3);
                break;
            case 2:
                authed = auth_cram_md5(login_pop3, password_pop3);
                break;
            case 3:
                authed = auth_login(login_smtp, password_smtp);
                break;
            case 4:
                authed = auth_cram_md5(login_smtp, password_smtp);
                break;
            default:
                break;
        }
        if (!authed) return false;
    }
    if (!send("MAIL ", "FROM:<" + commandText(from, true) + ">", 250)) return false;
    if (!send("RCPT ", "TO:<" + commandText(to, true) + ">", 250, 251)) return false;
    if (!send("DATA", "", 354)) return false;
    if (!send_body()) return false;
    return send(".", "", 250);
}

int SmtpClient::waitMs() const {
    if (endsAt_ == 0) return timeout_ms;
    const qint64 left = endsAt_ - QDateTime::currentMSecsSinceEpoch();
    return int(std::clamp<qint64>(left, 0, timeout_ms));
}

bool SmtpClient::to_send_mail() {
    endsAt_ = total_timeout_ms > 0 ? QDateTime::currentMSecsSinceEpoch() + total_timeout_ms : 0;
    // The sockets are made, used and closed in the worker.
    bool sent = false;
    runOffWindowThread([&] { sent = sendHere(); });
    return sent;
}

bool SmtpClient::sendHere() {
    message_.clear();
    if (popsmtp) verifi_pop3();
    LetterContent letter;
    letter.from = from;
    letter.to = to;
    letter.subject = subject;
    letter.message_text = message_text;
    letter.file_list = file_list;
    const QString encoded = temp_path + QStringLiteral("base64.txt");
    const Status written = prepare_letter(letter, temp_eml, encoded, get_new_boundary());
    // The encoded attachment is in the letter now, or of no use.
    QFile::remove(encoded);
    if (!written) {
        QFile::remove(temp_eml);
        message_ = written.message();
        return false;
    }
    open_protocol();
    bool sent = false;
    if (connect(host_smtp, port_smtp)) {
        sent = dialogue();
        if (!socketFailed_) {
            send("RSET", "", 250);
            if (!socketFailed_) send("QUIT", "", 221);
        }
        out_protocol("==", bytes(sent ? QStringLiteral("Письмо отправлено.")
                                      : QStringLiteral("Письмо не отправлено.")));
        closesocket();
    }
    close_protocol();
    return sent;
}

bool SmtpClient::verifi_pop3() {
    QTcpSocket pop;
    pop.connectToHost(hostText(host_pop3), quint16(port_pop3));
    if (!pop.waitForConnected(waitMs())) return false;
    QByteArray buffer;
    const auto reply = [&]() {
        const QDeadlineTimer deadline(waitMs());
        qsizetype end;
        while ((end = replyEnd(buffer, false)) < 0) {
            if (buffer.size() > kMaxReply ||
                (pop.state() != QAbstractSocket::ConnectedState && pop.bytesAvailable() == 0))
                return false;
            if (pop.bytesAvailable() == 0 &&
                !pop.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime()))))
                return false;
            buffer += pop.read(size_buffer);
        }
        const QByteArray line = buffer.left(end);
        buffer = buffer.mid(end);
        return line.startsWith("+OK");
    };
    const auto command = [&](const QByteArray& line) {
        pop.write(line + "\r\n");
        const QDeadlineTimer deadline(waitMs());
        while (pop.bytesToWrite() > 0)
            if (!pop.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime()))))
                return false;
        return reply();
    };
    const bool ok = reply() && command("USER " + commandText(login_pop3, false)) &&
                    command("PASS " + commandText(password_pop3, false)) && command("STAT ");
    if (pop.state() == QAbstractSocket::ConnectedState) command("QUIT ");
    pop.abort();
    return ok;
}

}  // namespace platform
