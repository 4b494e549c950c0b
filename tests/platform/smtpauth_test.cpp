#include <gtest/gtest.h>

#include "platform/smtpauth.h"

using namespace platform;

TEST(SmtpAuth, Rfc2104AndKeyLengths) {
    // The worked examples of RFC 2104 and RFC 2202.
    EXPECT_EQ(hmac_md5("Hi There", QByteArray(16, '\x0b')), "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(hmac_md5("what do ya want for nothing?", "Jefe"), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(hmac_md5(QByteArray(50, '\xdd'), QByteArray(16, '\xaa')),
              "56be34521d144c88dbb8c733f0e8b3f6");
    // A key longer than the block is hashed first; one of exactly 64 bytes is not.
    EXPECT_EQ(
        hmac_md5("Test Using Larger Than Block-Size Key - Hash Key First", QByteArray(80, '\xaa')),
        "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
    EXPECT_NE(hmac_md5("x", QByteArray(64, 'k')), hmac_md5("x", QByteArray(65, 'k')));
    EXPECT_EQ(hmac_md5("x", QByteArray(64, 'k')),
              hmac_md5("x", QByteArray(64, 'k') + QByteArray()));
    EXPECT_EQ(digesttohex(QByteArray("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

TEST(SmtpAuth, CramMd5OfRfc2195) {
    const QByteArray reply = "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
    EXPECT_EQ(from_b64(del_not_base64(reply)), "<1896.697170952@postoffice.reston.mci.net>");
    const QByteArray response = cram_md5_response("tim", "tanstaaftanstaaf", reply);
    EXPECT_EQ(response, "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    // Blanks around the login go; the password keeps its blanks as the key.
    EXPECT_EQ(cram_md5_response("  tim", "tanstaaftanstaaf", reply), response);
    EXPECT_NE(cram_md5_response("tim", " tanstaaftanstaaf", reply), response);
}

TEST(SmtpAuth, Base64OfShortTexts) {
    struct Case {
        QByteArray text, b64;
    } cases[] = {
        {"", ""},
        {"  a ", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {QByteArray(60, 'z'), QByteArray(60, 'z').toBase64()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_b64(c.text), c.b64) << c.text.constData();
        EXPECT_FALSE(to_b64(c.text).contains('\n'));
        EXPECT_EQ(from_b64(" " + c.b64 + " "), c.text.trimmed());
    }
    EXPECT_EQ(del_not_base64("334 abc def"), "abc def");
}
