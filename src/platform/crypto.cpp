#include "platform/crypto.h"

#include <QCryptographicHash>
#include <array>

namespace platform {

QByteArray md5(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray rc4(const QByteArray& key, const QByteArray& data) {
    if (key.isEmpty()) return QByteArray();
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const int klen = static_cast<int>(key.size());
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + k[i % klen]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    int i = 0, j = 0;
    for (qsizetype n = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(static_cast<unsigned char>(data[n]) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

QByteArray baseProviderRc4Key(const QByteArray& keyText) {
    QByteArray key = md5(keyText).left(5);
    key.append(QByteArray(11, '\0'));
    return key;
}

QByteArray baseProviderCipher(const QByteArray& keyText, const QByteArray& data) {
    return rc4(baseProviderRc4Key(keyText), data);
}

}  // namespace platform
