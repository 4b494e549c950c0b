#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include "platform/smtpclient.h"
#include "platform/text.h"
#include "pymail.h"

using namespace platform;
using pymail::Server;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString logText(const SmtpClient& c) { return decode(readFile(c.logPath())); }

// A port that nothing listens on.
int closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

class SmtpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("TMP", tmp.filePath("temp").toUtf8());
        QDir().mkpath(tmp.filePath("temp"));
        QDir().mkpath(tmp.filePath("inbox"));
        attachment = tmp.filePath("arc_0001.zip");
        QFile f(attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 20000; ++i) payload += char(i * 31 + i / 256);
        f.write(payload);
    }
    void TearDown() override { qunsetenv("TMP"); }

    std::unique_ptr<SmtpClient> client(int port, int authorization) {
        auto c = std::make_unique<SmtpClient>();
        c->host_smtp = QStringLiteral("127.0.0.1");
        c->port_smtp = port;
        c->from = QStringLiteral("shop@example.com");
        c->to = QStringLiteral("orders@supplier.ua");
        c->subject = QStringLiteral("Замовлення від ТОВ Ромашка");
        c->message_text = QStringLiteral("Рядок\n.\n..два\n.");
        c->file_list = {attachment};
        c->authorization = authorization;
        c->login_smtp = QStringLiteral("shop");
        c->password_smtp = QStringLiteral("s3cret pass");
        c->timeout_ms = 10000;
        return c;
    }

    QTemporaryDir tmp;
    QString attachment;
    QByteArray payload;
};

}  // namespace

// The letter through aiosmtpd with AUTH LOGIN and with CRAM-MD5, read back by Python's email
// package. The body is sent in chunks of 7 bytes, so lines that begin with "." meet chunk
// boundaries.
TEST_F(SmtpClientTest, AcceptedLetterWithLoginAndCramMd5) {
    Server server({"smtp", tmp.filePath("inbox"), "shop", "s3cret pass"});
    int n = 0;
    for (int authorization : {3, 4}) {
        SCOPED_TRACE(authorization);
        auto c = client(server.port(), authorization);
        c->size_buffer = 7;
        ASSERT_TRUE(c->to_send_mail()) << logText(*c).toStdString();
        ++n;
        const QString eml = tmp.filePath("inbox/%1.eml").arg(n);
        const QString out = pymail::parse(eml);
        EXPECT_TRUE(out.contains("subject=Замовлення від ТОВ Ромашка\n")) << out.toStdString();
        EXPECT_TRUE(out.contains("to=orders@supplier.ua\n"));
        EXPECT_TRUE(out.contains("text=Рядок|.|..два|.\n")) << out.toStdString();
        EXPECT_TRUE(out.contains(
            "file=arc_0001.zip:application/zip:" + QString::fromLatin1(payload.toHex()) + "\n"));
        const QByteArray envelope = readFile(tmp.filePath("inbox/%1.json").arg(n));
        EXPECT_TRUE(envelope.contains("\"to\": [\"orders@supplier.ua\"]")) << envelope.constData();
        EXPECT_TRUE(envelope.contains("\"login\": \"shop\"")) << envelope.constData();
        EXPECT_FALSE(QFile::exists(c->temp_eml));
    }
    // One log for both dispatches, appended; the password is nowhere in it, the login is
    // there in base64.
    auto c = client(server.port(), 3);
    const QString log = logText(*c);
    EXPECT_EQ(log.count("Письмо отправлено."), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("C: ") && log.contains(" AUTH LOGIN\r\n"));
    EXPECT_TRUE(log.contains(QString::fromLatin1(QByteArray("shop").toBase64())));
    EXPECT_FALSE(log.contains("s3cret"));
    EXPECT_FALSE(log.contains(QString::fromLatin1(QByteArray("s3cret pass").toBase64())));
    EXPECT_TRUE(log.contains(" AUTH CRAM-MD5\r\n"));
    EXPECT_TRUE(log.contains("Соединение установлено 127.0.0.1 " + QString::number(server.port())));
    EXPECT_TRUE(log.contains("Файл удален \""));
    // The multi-line EHLO reply is one log line.
    EXPECT_TRUE(log.contains(QRegularExpression("S: [0-9. :]+ 250-loopback250-SIZE")))
        << log.toStdString();
}

TEST_F(SmtpClientTest, RefusedLogInAndUnreachableServer) {
    Server server({"smtp", tmp.filePath("inbox"), "shop", "s3cret pass"});
    for (int authorization : {3, 4}) {
        SCOPED_TRACE(authorization);
        auto c = client(server.port(), authorization);
        c->password_smtp = QStringLiteral("wrong");
        EXPECT_FALSE(c->to_send_mail());
        EXPECT_FALSE(QFile::exists(c->temp_eml));
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("inbox/1.eml")));
    auto c = client(closedPort(), 3);
    EXPECT_FALSE(c->to_send_mail());
    const QString log = logText(*c);
    EXPECT_EQ(log.count("Письмо не отправлено."), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("Ошибка соединения 127.0.0.1"));
    EXPECT_TRUE(log.contains(QRegularExpression("\nConnect\\(\\) \\d+  ")));
    EXPECT_FALSE(log.contains("wrong"));
    // A letter file that cannot be made: no connection, the message for the user.
    auto bad = client(server.port(), 3);
    bad->temp_eml = tmp.filePath("no/such/folder/e.eml");
    EXPECT_FALSE(bad->to_send_mail());
    EXPECT_EQ(bad->message(), "Ошибка создания писма.");
}

TEST_F(SmtpClientTest, DroppedAndSilentServers) {
    {
        Server drop({"drop"});
        auto c = client(drop.port(), 3);
        EXPECT_FALSE(c->to_send_mail());
    }
    Server silent({"silent"});
    auto c = client(silent.port(), 3);
    c->timeout_ms = 1500;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(c->to_send_mail());
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_TRUE(logText(*c).contains(QRegularExpression("\nRecv\\(\\) \\d+  ")));
    EXPECT_FALSE(QFile::exists(c->temp_eml));
}

// Multi-line replies that come a few bytes at a time, no authentication.
TEST_F(SmtpClientTest, RepliesInPieces) {
    Server server({"pieces", tmp.filePath("inbox")});
    auto c = client(server.port(), 0);
    ASSERT_TRUE(c->to_send_mail()) << logText(*c).toStdString();
    const QString out = pymail::parse(tmp.filePath("inbox/1.eml"));
    EXPECT_TRUE(out.contains("text=Рядок|.|..два|.\n")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromLatin1(payload.toHex())));
    EXPECT_FALSE(logText(*c).contains("AUTH"));

    // A refused recipient, and a letter refused after its final ".": not sent.
    for (const char* field : {"to", "from"}) {
        SCOPED_TRACE(field);
        auto r = client(server.port(), 0);
        if (QByteArray(field) == "to")
            r->to = QStringLiteral("refused@supplier.ua");
        else
            r->from = QStringLiteral("reject-data@example.com");
        EXPECT_FALSE(r->to_send_mail());
    }
    const QString log = logText(*c);
    EXPECT_EQ(log.count("Письмо не отправлено."), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("550-no such user550 here"));
    EXPECT_TRUE(log.contains("554-not taken554 sorry"));
    EXPECT_EQ(log.count(" RSET\r\n"), 3);
}

TEST_F(SmtpClientTest, Pop3LogInBeforeSending) {
    Server smtp({"smtp", tmp.filePath("inbox"), "shop", "s3cret pass"});
    const QString popLog = tmp.filePath("pop3.log");
    Server pop({"pop3", popLog, "box", "pop pass"});
    auto c = client(smtp.port(), 1);  // AUTH LOGIN with the POP3 credentials
    c->host_pop3 = QStringLiteral("127.0.0.1");
    c->port_pop3 = pop.port();
    c->login_pop3 = QStringLiteral("box");
    c->password_pop3 = QStringLiteral("pop pass");
    EXPECT_TRUE(c->verifi_pop3());
    EXPECT_EQ(readFile(popLog), "USER box\nPASS pop pass\nSTAT \nQUIT \n");
    c->password_pop3 = QStringLiteral("bad");
    EXPECT_FALSE(c->verifi_pop3());
    // The dispatch goes on after the POP3 log-in, whatever its outcome.
    c->popsmtp = true;
    c->authorization = 3;
    EXPECT_TRUE(c->to_send_mail());
    EXPECT_FALSE(logText(*c).contains("pop pass"));
    EXPECT_FALSE(logText(*c).contains("USER"));
}

// The letter and its encoded attachment go when the mail is done, and the protocol that
// stays is the owner's alone, also when an earlier one was readable by all. A link planted
// under the attachment's name is never written through.
TEST_F(SmtpClientTest, TemporaryFilesArePrivateAndGoWhenDone) {
    Server server({"smtp", tmp.filePath("inbox"), "shop", "s3cret pass"});
    const QString temp = tmp.filePath("temp");
    QFile old(temp + "/My_SMTP.Log");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier\r\n");
    old.close();
    ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
    auto c = client(server.port(), 3);
    ASSERT_TRUE(c->to_send_mail()) << logText(*c).toStdString();
    EXPECT_EQ(QDir(temp).entryList(QDir::Files | QDir::Hidden), QStringList{"My_SMTP.Log"});
    const auto onlyOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    EXPECT_EQ(QFile::permissions(c->logPath()) & QFileDevice::Permissions(0x7077), onlyOwner);
    EXPECT_TRUE(logText(*c).startsWith("earlier\r\n"));

    const QString victim = tmp.filePath("victim.txt");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("untouched");
    v.close();
    ASSERT_TRUE(QFile::link(victim, temp + "/base64.txt"));
    auto again = client(server.port(), 3);
    EXPECT_FALSE(again->to_send_mail());
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_FALSE(QFile::exists(again->temp_eml));
}
