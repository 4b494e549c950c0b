#pragma once
// Python's email package as the independent reader of letters, and the loopback mail
// servers of mailservers.py.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace pymail {

inline QByteArray python(const QString& script, const QStringList& args = {}) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{"-c", script} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

// What the email package finds in a letter file: one "key=value" line each.
inline QString parse(const QString& eml) {
    static const char script[] = R"(
import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
print('subject=' + str(m['subject']))
print('to=' + str(m['to']))
print('from=' + str(m['from']))
print('date=' + str(bool(m['date'] and m['date'].datetime)))
print('msgid=' + str(bool(m['message-id'])))
print('bcc=' + str(m['bcc']))
print('defects=' + str(len(m.defects)))
for part in m.walk():
    if part.is_multipart(): continue
    if part.get_content_maintype() == 'text' and not part.get_filename():
        print('charset=' + str(part.get_content_charset()))
        print('text=' + part.get_content().replace('\r\n', '|').replace('\n', '|'))
    else:
        print('file=%s:%s:%s' % (part.get_filename(), part.get_content_type(),
              part.get_payload(decode=True).hex()))
)";
    return QString::fromUtf8(python(QString::fromUtf8(script), {eml}));
}

// One server of mailservers.py; it prints its port first and runs until destroyed.
class Server {
  public:
    explicit Server(const QStringList& args) {
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(VESSAR_SOURCE_DIR "/tests/platform/mailservers.py")} + args);
        QElapsedTimer t;
        t.start();
        while (!proc_.canReadLine() && t.elapsed() < 20000 && proc_.state() != QProcess::NotRunning)
            proc_.waitForReadyRead(200);
        port_ = proc_.readLine().trimmed().toInt();
        EXPECT_GT(port_, 0) << proc_.readAllStandardError().constData();
    }
    ~Server() {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    int port() const { return port_; }

  private:
    QProcess proc_;
    int port_ = 0;
};

}  // namespace pymail
