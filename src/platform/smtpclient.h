#pragma once
// The program's own SMTP client: one letter with attached files to one recipient over a plain
// TCP connection, with an optional POP3 log-in before sending, AUTH LOGIN or CRAM-MD5, and
// the dialogue recorded in My_SMTP.Log in the temporary folder (the password never).
// Replies are read whole (multi-line replies included) and each command's reply code is
// checked; a letter counts as sent only on the 250 after the final ".". Every wait on the
// socket is bounded by timeout_ms, and the whole dispatch by total_timeout_ms. Called on the
// window thread, the dialogue runs in a worker while the window keeps repainting; elsewhere
// it runs on the caller's thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QTcpSocket;
class QFile;

namespace platform {

class SmtpClient {
  public:
    SmtpClient();  // chooses temp_path and temp_eml
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    QString host_smtp;
    int port_smtp = 25;
    QString host_pop3;
    int port_pop3 = 110;

    QString from;
    QString to;
    QString subject;
    QString message_text;
    QStringList file_list{QString()};
    // 1 AUTH LOGIN and 2 CRAM-MD5 with the POP3 credentials, 3 and 4 with the SMTP ones,
    // anything else none.
    int authorization = 1;
    QString login_smtp, password_smtp;
    QString login_pop3, password_pop3;
    bool popsmtp = false;

    int size_buffer = 8192;         // one read, one chunk of the letter
    int timeout_ms = 60000;         // every wait for the socket
    int total_timeout_ms = 300000;  // the whole dispatch, however slowly the server answers
    QString temp_path;
    QString temp_eml;

    QByteArray pop3_buffer;  // the last reply, trimmed
    QByteArray recv_buffer;  // its last line's text after the code

    // The whole dispatch: true when the server took the letter.
    bool to_send_mail();
    // The POP3 log-in; true when the greeting, USER, PASS and STAT were all answered +OK.
    bool verifi_pop3();
    // A message for the user after a failed dispatch that the user must be told of
    // ("Ошибка создания писма."); empty otherwise.
    const QString& message() const { return message_; }
    QString logPath() const;

  private:
    bool connect(const QString& host, int port);
    void closesocket();
    bool send(const QByteArray& command, const QByteArray& argument, int expected,
              int alsoExpected = 0, bool logLine = true);
    bool send1(const QByteArray& data);
    int recv();
    bool recvPop3();
    bool auth_login(const QString& login, const QString& password);
    bool auth_cram_md5(const QString& login, const QString& password);
    bool send_body();
    bool dialogue();
    bool sendHere();
    // timeout_ms, or less when the whole dispatch's time runs out first.
    int waitMs() const;
    void out_protocol(const char* who, const QByteArray& text);
    void out_failure(const char* call, int code);
    void open_protocol();
    void close_protocol();

    std::unique_ptr<QTcpSocket> socket_;
    QByteArray pending_;         // bytes read past the last reply
    bool socketFailed_ = false;  // the connection broke or a wait ran out
    qint64 endsAt_ = 0;          // msecs since the epoch the dispatch must end by, 0: none
    std::unique_ptr<QFile> log_;
    QString message_;
};

}  // namespace platform
