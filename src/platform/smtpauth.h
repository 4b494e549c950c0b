#pragma once
// The mail client's authentication helpers: base64 of short texts, HMAC-MD5 (RFC 2104) on
// the platform's MD5 and the CRAM-MD5 response (RFC 2195). Texts are bytes (Windows-1251).

#include <QByteArray>

namespace platform {

// Base64 of the text without its leading and trailing blanks, in one line; empty for empty.
QByteArray to_b64(const QByteArray& text);
// The bytes a base64 text stands for (surrounding blanks ignored).
QByteArray from_b64(const QByteArray& text);
// The text behind its first blank (all of it when it has none): a reply's text after its code.
QByteArray del_not_base64(const QByteArray& text);

QByteArray bytehex(unsigned char byte);
QByteArray digesttohex(const QByteArray& digest);
// The lower-case hexadecimal HMAC-MD5 of text under key; the key is used as given.
QByteArray hmac_md5(const QByteArray& text, const QByteArray& key);

// The line that answers a CRAM-MD5 challenge: the base64 of the login, a blank and the
// HMAC-MD5 of the challenge keyed by the password. serverReply is the reply text after the
// code, as "334 <base64>" gives it, or the whole reply line.
QByteArray cram_md5_response(const QByteArray& login, const QByteArray& password,
                             const QByteArray& serverReply);

}  // namespace platform
