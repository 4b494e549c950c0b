#include "platform/smtpauth.h"

#include "platform/crypto.h"

namespace platform {

namespace {

QByteArray trimBlanks(const QByteArray& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    return text.mid(b, e - b);
}

}  // namespace

QByteArray to_b64(const QByteArray& text) { return trimBlanks(text).toBase64(); }

QByteArray from_b64(const QByteArray& text) { return QByteArray::fromBase64(trimBlanks(text)); }

QByteArray del_not_base64(const QByteArray& text) {
    const qsizetype blank = text.indexOf(' ');
    return blank < 0 ? text : text.mid(blank + 1);
}

QByteArray bytehex(unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    const char pair[2] = {digits[byte >> 4], digits[byte & 15]};
    return QByteArray(pair, 2);
}

QByteArray digesttohex(const QByteArray& digest) {
    QByteArray out;
    for (char c : digest) out += bytehex(static_cast<unsigned char>(c));
    return out;
}

QByteArray hmac_md5(const QByteArray& text, const QByteArray& key) {
    constexpr int block = 64;
    QByteArray k = key.size() > block ? md5(key) : key;
    k.resize(block, '\0');
    QByteArray inner(block, '\0'), outer(block, '\0');
    for (int i = 0; i < block; ++i) {
        inner[i] = char(k[i] ^ 0x36);
        outer[i] = char(k[i] ^ 0x5c);
    }
    return digesttohex(md5(outer + md5(inner + text)));
}

QByteArray cram_md5_response(const QByteArray& login, const QByteArray& password,
                             const QByteArray& serverReply) {
    const QByteArray challenge = from_b64(del_not_base64(serverReply.trimmed()));
    return to_b64(login + ' ' + hmac_md5(challenge, password));
}

}  // namespace platform
