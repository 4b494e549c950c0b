#include "admin/passwordhash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QStringList>

namespace admin {
namespace {

const QString kPrefix = QStringLiteral("pbkdf2_sha256");
constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
// A stored count beyond this is not ours and would stall the log-on.
constexpr int kMaxIterations = 10000000;

QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations) {
    QByteArray out(kDigestBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kDigestBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return QByteArray();
    return out;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt, digest;
};

bool parse(const QString& stored, Parsed& p) {
    const QStringList parts = stored.trimmed().split(u'$');
    if (parts.size() != 4 || parts[0] != kPrefix) return false;
    bool ok = false;
    p.iterations = parts[1].toInt(&ok);
    if (!ok || p.iterations < 1 || p.iterations > kMaxIterations) return false;
    auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
    auto digest = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !digest || (*salt).isEmpty() || (*digest).size() != kDigestBytes) return false;
    p.salt = *salt;
    p.digest = *digest;
    return true;
}

}  // namespace

QString hashPassword(const QString& password, int iterations) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        return QString();
    const QByteArray digest = derive(password.trimmed().toUtf8(), salt, iterations);
    if (digest.isEmpty()) return QString();
    return kPrefix + u'$' + QString::number(iterations) + u'$' +
           QString::fromLatin1(salt.toBase64()) + u'$' + QString::fromLatin1(digest.toBase64());
}

bool isPasswordHash(const QString& stored) {
    Parsed p;
    return parse(stored, p);
}

bool isLegacyClearPassword(const QString& stored) {
    return !isPasswordHash(stored) && stored.trimmed().size() <= kLegacyPasswordWidth;
}

bool passwordMatches(const QString& stored, const QString& typed) {
    Parsed p;
    if (parse(stored, p)) {
        const QByteArray digest = derive(typed.trimmed().toUtf8(), p.salt, p.iterations);
        return digest.size() == p.digest.size() &&
               CRYPTO_memcmp(digest.constData(), p.digest.constData(), size_t(digest.size())) == 0;
    }
    if (!isLegacyClearPassword(stored)) return false;
    return stored.trimmed() == typed.trimmed();
}

}  // namespace admin
