#pragma once
// The cryptographic services the databases rely on: MD5 and the keyed stream cipher of the
// Windows base cryptographic provider, as enciphered column values were written with it.

#include <QByteArray>

namespace platform {

QByteArray md5(const QByteArray& data);

// RC4 over data with the given key (1..256 bytes). Enciphering and deciphering are the same.
QByteArray rc4(const QByteArray& key, const QByteArray& data);

// The provider's key derivation for a stream key made from a hash of a key text: an MD5 of
// the text's bytes, of which the default 40-bit key takes the first 5 bytes; the provider
// pads them with 11 zero bytes of salt into a 16-byte RC4 key.
QByteArray baseProviderRc4Key(const QByteArray& keyText);

// Enciphers (or deciphers: RC4 is symmetric) data as the base provider does with the key
// derived from keyText.
QByteArray baseProviderCipher(const QByteArray& keyText, const QByteArray& data);

}  // namespace platform
