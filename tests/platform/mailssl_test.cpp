#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/mailssl.h"
#include "pymail.h"

using namespace platform;
using pymail::Server;

namespace {

class MailSslTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cert = tmp.filePath("cert.pem");
        key = tmp.filePath("key.pem");
        QProcess p;
        p.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                 key, "-out", cert});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        QDir().mkpath(tmp.filePath("inbox"));
        file = tmp.filePath("arc_0007.zip");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 70000; ++i) payload += char(i % 251);
        f.write(payload);
    }

    SendMail letter(int port) {
        SendMail m = orderLetter("127.0.0.1", "shop@example.com", "box pass", file, 25,
                                 "orders@supplier.ua", "  ТОВ Ромашка  ");
        m.port = port;
        m.caFile = cert;
        m.cto = 10;
        return m;
    }

    QTemporaryDir tmp;
    QString cert, key, file;
    QByteArray payload;
};

}  // namespace

TEST_F(MailSslTest, OrderLetterOverImplicitTls) {
    Server server({"smtp", tmp.filePath("inbox"), "shop@example.com", "box pass", cert, key});
    SendMail m = letter(server.port());
    m.textbody = QStringLiteral("Текст листа");
    ASSERT_TRUE(m.Send()) << m.lastError().toStdString();
    const QString out = pymail::parse(tmp.filePath("inbox/1.eml"));
    EXPECT_TRUE(out.contains("subject=Замовлення від ТОВ Ромашка\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("to=orders@supplier.ua\n"));
    EXPECT_TRUE(out.contains("from=shop@example.com\n"));
    EXPECT_TRUE(out.contains("date=True\n") && out.contains("msgid=True\n"));
    EXPECT_TRUE(out.contains("charset=windows-1251\ntext=Текст листа")) << out.toStdString();
    EXPECT_TRUE(out.contains(
        "file=arc_0007.zip:application/zip:" + QString::fromLatin1(payload.toHex()) + "\n"));
    QFile envelope(tmp.filePath("inbox/1.json"));
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    EXPECT_TRUE(envelope.readAll().contains("\"to\": [\"orders@supplier.ua\"]"));
}

TEST_F(MailSslTest, FailuresGiveFalse) {
    Server server({"smtp", tmp.filePath("inbox"), "shop@example.com", "box pass", cert, key});
    {
        SendMail m = letter(server.port());
        m.password = "wrong";
        EXPECT_FALSE(m.Send());
        EXPECT_FALSE(m.lastError().contains("wrong"));
        EXPECT_TRUE(m.lastError().contains("Login denied")) << m.lastError().toStdString();
    }
    {
        // Without the extra CA the self-made certificate is not trusted.
        SendMail m = letter(server.port());
        m.caFile.clear();
        EXPECT_FALSE(m.Send());
        EXPECT_TRUE(m.lastError().contains("certificate")) << m.lastError().toStdString();
    }
    {
        SendMail m = letter(server.port());
        m.files.AddFile(tmp.filePath("missing.zip"));
        EXPECT_FALSE(m.Send());
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("inbox/1.eml")));
    {
        Server drop({"drop"});
        SendMail m = letter(drop.port());
        EXPECT_FALSE(m.Send());
    }
    Server silent({"silent"});
    SendMail m = letter(silent.port());
    m.cto = 2;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(m.Send());
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 10000);
}

TEST(MailSsl, OrderLetterAndFiles) {
    QTemporaryDir tmp;
    const SendMail m = orderLetter("smtp.example.com", "box@example.com", "pw",
                                   tmp.filePath("a.zip"), 587, "to@example.com", "  Клієнт ");
    EXPECT_EQ(m.port, 465);
    EXPECT_EQ(m.ssl, 1);
    EXPECT_EQ(m.auth, 1);
    EXPECT_EQ(m.subject, "Замовлення від Клієнт");
    EXPECT_EQ(m.user, "box@example.com");
    EXPECT_EQ(m.from, "box@example.com");
    EXPECT_EQ(m.to, "to@example.com");
    EXPECT_EQ(m.charset, "windows-1251");
    EXPECT_EQ(m.cto, 60);
    EXPECT_EQ(m.files.paths(), QStringList{tmp.filePath("a.zip")});

    FilesCollection files;
    const QString before = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    files.AddFile("Order.zip");
    files.AddFile("order.ZIP");
    files.AddFile(tmp.filePath("b.rtf"));
    QDir::setCurrent(before);
    EXPECT_EQ(files.Count(), 2);
    EXPECT_EQ(files.paths().first(), tmp.filePath("order.ZIP"));
    files.Clear();
    EXPECT_EQ(files.Count(), 0);
}
