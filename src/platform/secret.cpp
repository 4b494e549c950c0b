#include "platform/secret.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

const QString kPrefix = QStringLiteral("vsp1:");
constexpr int kKeySize = 32;
constexpr int kNonceSize = 16;
constexpr int kTagSize = 32;

QByteArray hmac(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QByteArray keystream(const QByteArray& key, const QByteArray& nonce, qsizetype size) {
    QByteArray out;
    for (quint32 counter = 0; out.size() < size; ++counter) {
        QByteArray block = nonce;
        block.append(char(counter >> 24)).append(char(counter >> 16));
        block.append(char(counter >> 8)).append(char(counter));
        out += hmac(key, block);
    }
    return out.left(size);
}

QByteArray xorWith(QByteArray data, const QByteArray& stream) {
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ stream[i]);
    return data;
}

}  // namespace

UserSecret::UserSecret(QString folder) : folder_(std::move(folder)) {
    if (folder_.isEmpty())
        folder_ = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                      .filePath(QStringLiteral("vessar"));
}

QString UserSecret::keyFile() const { return QDir(folder_).filePath(QStringLiteral("secret.key")); }

bool UserSecret::isProtected(const QString& stored) { return stored.startsWith(kPrefix); }

Result<QByteArray> UserSecret::key(bool create) {
    QFile f(keyFile());
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray k = f.readAll();
        if (k.size() == kKeySize) return k;
        if (!create)
            return Result<QByteArray>::fail(QStringLiteral("Пошкоджений ключ користувача"));
    }
    if (!create) return Result<QByteArray>::fail(QStringLiteral("Немає ключа користувача"));
    QByteArray k(kKeySize, '\0');
    QRandomGenerator::system()->generate(k.begin(), k.end());
    QDir().mkpath(folder_);
    QSaveFile out(keyFile());
    // Only the user reads the key: the mode is set before anything is written.
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(k) != k.size() || !out.commit())
        return Result<QByteArray>::fail(
            QStringLiteral("Не вдалося записати ключ користувача %1").arg(keyFile()));
    return k;
}

Result<QString> UserSecret::protect(const QString& clear) {
    if (clear.isEmpty()) return QString();
    auto k = key(true);
    if (!k) return k.status();
    QByteArray nonce(kNonceSize, '\0');
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    const QByteArray encKey = hmac(*k, "enc");
    const QByteArray macKey = hmac(*k, "mac");
    const QByteArray plain = clear.toUtf8();
    const QByteArray cipher = xorWith(plain, keystream(encKey, nonce, plain.size()));
    const QByteArray tag = hmac(macKey, nonce + cipher);
    return kPrefix + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

std::optional<QString> UserSecret::unprotect(const QString& stored) {
    if (!isProtected(stored)) return stored;
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    if (raw.size() < kNonceSize + kTagSize) return std::nullopt;
    auto k = key(false);
    if (!k) return std::nullopt;
    const QByteArray nonce = raw.left(kNonceSize);
    const QByteArray cipher = raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize);
    const QByteArray tag = raw.right(kTagSize);
    const QByteArray macKey = hmac(*k, "mac");
    const QByteArray expected = hmac(macKey, nonce + cipher);
    // Compared in full whatever the first difference.
    unsigned char diff = 0;
    for (int i = 0; i < kTagSize; ++i) diff |= (unsigned char)(tag[i] ^ expected[i]);
    if (diff) return std::nullopt;
    return QString::fromUtf8(xorWith(cipher, keystream(hmac(*k, "enc"), nonce, cipher.size())));
}

}  // namespace platform
