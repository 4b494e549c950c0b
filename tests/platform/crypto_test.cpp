#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "peers.h"
#include "platform/crypto.h"

using namespace platform;

TEST(Crypto, Md5AndRc4KnownAnswers) {
    EXPECT_EQ(md5("abc").toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    // The classic RC4 test vectors.
    EXPECT_EQ(rc4("Key", "Plaintext").toHex(), QByteArray("bbf316e8d940af0ad3"));
    EXPECT_EQ(rc4("Wiki", "pedia").toHex(), QByteArray("1021bf0420"));
    EXPECT_EQ(rc4("Key", rc4("Key", "Plaintext")), QByteArray("Plaintext"));
    EXPECT_TRUE(rc4(QByteArray(), "x").isEmpty());
}

TEST(Crypto, BaseProviderKeyIsFortyBitsPaddedToSixteen) {
    const QByteArray key = baseProviderRc4Key("QW7MN-PL40K-83XZT-HB5R2-WC91D");
    ASSERT_EQ(key.size(), 16);
    EXPECT_EQ(key.left(5), md5("QW7MN-PL40K-83XZT-HB5R2-WC91D").left(5));
    EXPECT_EQ(key.mid(5), QByteArray(11, '\0'));
}

// An independent RC4: OpenSSL's command line with its legacy provider.
TEST(Crypto, AgreesWithOpenSsl) {
    const QString openssl = QStandardPaths::findExecutable("openssl");
    VESSAR_NEED_PEER(!openssl.isEmpty(), "openssl is not installed");
    const QByteArray keyText = "QW7MN-PL40K-83XZT-HB5R2-WC91D";
    const QByteArray plain =
        QByteArray("\xC4\xD1\xD2\xD3 3008:2015 \xCD\xE0\xF1\xF2\xE0\xED\xEE\xE2\xE0");
    QProcess p;
    p.start(openssl, {"enc", "-rc4", "-nosalt", "-K",
                      QString::fromLatin1(baseProviderRc4Key(keyText).toHex()), "-provider",
                      "legacy", "-provider", "default"});
    ASSERT_TRUE(p.waitForStarted());
    p.write(plain);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    VESSAR_NEED_PEER(p.exitCode() == 0,
                     "openssl has no legacy RC4: " << p.readAllStandardError().toStdString());
    EXPECT_EQ(p.readAllStandardOutput(), baseProviderCipher(keyText, plain));
}
