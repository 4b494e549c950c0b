/*
 * Reduces an archive to one canonical text, a line for each signed member, and signs or checks
 * that text with Ed25519. Signing and checking both get the text from digestArchive, so they agree
 * byte for byte on what is covered. The signature travels inside the archive but stays out of the
 * text, which lets signArchive add it without changing what it signed. Key files are read as PEM
 * through readKey, and failures come back as a Status or Result carrying a message for the user.
 */
#include "update/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "platform/archiver.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace update {

using platform::Status;

namespace {

// An Ed25519 signature has 64 bytes, so this cap leaves ample room while bounding what
// digestArchive holds in memory for the signature member.
constexpr qint64 kMaxSignature = 4096;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Backslashes count as separators too: "data\x.dbf" gives "x.dbf". Without a separator lastIndexOf
// returns -1, so mid(0) keeps the whole name.
QString bareName(const QString& stored) {
    QString s = stored;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
}

// Returns null and fills *why on failure, so why must point to a string. A key of another type is
// refused here, because the sign and verify calls pass no digest name, which suits Ed25519.
Pkey readKey(const QString& pemFile, bool isPrivate, QString* why) {
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("немає ключа %1").arg(pemFile);
        return nullptr;
    }
    const QByteArray pem = f.readAll();
    // The BIO reads from pem without copying it, so pem must outlive it; the order of declaration
    // ensures that.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    EVP_PKEY* k = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                            : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!k || EVP_PKEY_get_id(k) != EVP_PKEY_ED25519) {
        // EVP_PKEY_free accepts null, so this covers both a failed parse and a key of the wrong
        // type.
        EVP_PKEY_free(k);
        *why = QStringLiteral("ключ %1 не є ключем Ed25519").arg(pemFile);
        return nullptr;
    }
    return Pkey(k);
}

// Member lines sorted by the bytes of their names.
QByteArray signedTextOf(QList<std::pair<QByteArray, QByteArray>> lines) {
    // Sorting makes the text independent of the order of members in the archive. The header line
    // and the line layout are part of what is signed: changing a byte of either invalidates every
    // signature made before.
    std::sort(lines.begin(), lines.end());
    QByteArray text("VESSAR-UPDATE-ARCHIVE 1\n");
    for (const auto& l : lines) text += l.second;
    return text;
}

}  // namespace

// Backslashes are turned into slashes first, so both path styles meet the same tests. Parts are
// compared whole: "a/../b" is refused, "a..b/c" passes. A trailing slash is accepted, since
// digestArchive recognises folder entries by it.
bool safeMemberName(const QString& stored) {
    if (stored.isEmpty()) return false;
    QString s = stored;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (s.startsWith(QLatin1Char('/'))) return false;
    if (s.size() >= 2 && s[1] == QLatin1Char(':')) return false;
    for (QChar c : s)
        if (c.unicode() < 32 || c == QLatin1Char(':')) return false;
    const QStringList parts = s.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    for (const QString& p : parts)
        if (p == QLatin1String("..") || p == QLatin1String(".")) return false;
    return true;
}

platform::Result<ArchiveDigest> digestArchive(const QString& archive) {
    ArchiveDigest d;
    QList<std::pair<QByteArray, QByteArray>> lines;
    QSet<QString> bare;
    QString refusal;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    QString current;
    qint64 currentSize = 0;
    // Closes the member whose bytes were being hashed and appends its line: name, tab, size, tab,
    // hex SHA-256, newline. A 3-byte a.dbf gives "a.dbf", "3" and 64 hex digits. An empty current
    // means no member is open, so an extra call does nothing.
    auto finishMember = [&]() {
        if (current.isEmpty()) return;
        unsigned char h[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(md.get(), h, &n);
        const QByteArray name = current.toUtf8();
        lines.append({name, name + '\t' + QByteArray::number(currentSize) + '\t' +
                                QByteArray(reinterpret_cast<const char*>(h), int(n)).toHex() +
                                '\n'});
        current.clear();
    };
    const Status st = platform::Archiver::read(
        archive,
        [&](const platform::ArchiveMember& m, bool encrypted) -> platform::Archiver::MemberSink {
            // The start of a member is the only sign that the one before has ended, so its hash
            // must be finished before md is used again.
            finishMember();
            // Keeps the first refusal: later members are turned away before another check could
            // replace the message.
            if (!refusal.isEmpty()) return nullptr;
            if (!safeMemberName(m.name)) {
                refusal = QStringLiteral("недопустиме ім'я члена архіву «%1»").arg(m.name);
                return nullptr;
            }
            if (m.name.endsWith(QLatin1Char('/'))) return nullptr;  // a folder entry
            if (encrypted) {
                refusal = QStringLiteral("зашифрований член архіву «%1»").arg(m.name);
                return nullptr;
            }
            // Members are extracted under their bare names, so "a/X.dbf" and "b/x.DBF" would claim
            // the same file; both give the key "x.dbf". The signature member is entered too, so a
            // second one is refused.
            const QString key = platform::toLower(bareName(m.name));
            if (bare.contains(key)) {
                refusal = QStringLiteral("два члени архіву з іменем «%1»").arg(bareName(m.name));
                return nullptr;
            }
            bare.insert(key);
            if (m.name == kSignatureMember) {
                // The listed size is tested here, and the sink below tests the bytes that really
                // arrive, so the cap does not rest on the listed size alone.
                if (m.size > kMaxSignature) {
                    refusal = QStringLiteral("пошкоджений підпис");
                    return nullptr;
                }
                return [&d](const char* data, qint64 n) {
                    d.signature.append(data, n);
                    return d.signature.size() <= kMaxSignature;
                };
            }
            d.members << m.name;
            // Opens the member for finishMember. The name cannot be empty, as safeMemberName has
            // refused that, so it works as the open mark.
            current = m.name;
            currentSize = m.size;
            EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
            return [&md](const char* data, qint64 n) {
                return EVP_DigestUpdate(md.get(), data, size_t(n)) == 1;
            };
        });
    // No further member follows the last one to close it, so it is closed here; without this call
    // it would be missing from the signed text.
    finishMember();
    if (!st) return platform::Result<ArchiveDigest>::fail(st.message());
    if (!refusal.isEmpty()) return platform::Result<ArchiveDigest>::fail(refusal);
    d.signedText = signedTextOf(lines);
    return d;
}

// The whole archive is read and its names checked before the key is loaded, so a damaged or
// unsigned archive is reported ahead of a key problem.
Status verifyArchive(const QString& archive, const QString& publicKeyPem) {
    auto d = digestArchive(archive);
    if (!d) return d.status();
    if (d->signature.isEmpty()) return Status::fail(QStringLiteral("немає цифрового підпису"));
    QString why;
    Pkey key = readKey(publicKeyPem, false, &why);
    if (!key) return Status::fail(why);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Both calls return 1 only on success; comparing with 1 keeps 0 and negative error codes from
    // passing as a good signature. The digest argument is null because Ed25519 does its own
    // hashing.
    const bool good =
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(),
                         reinterpret_cast<const unsigned char*>(d->signature.constData()),
                         size_t(d->signature.size()),
                         reinterpret_cast<const unsigned char*>(d->signedText.constData()),
                         size_t(d->signedText.size())) == 1;
    if (!good) return Status::fail(QStringLiteral("цифровий підпис недійсний"));
    return Status::ok();
}

// Signing again is possible: an existing signature member is not part of the signed text, so the
// members give the same text as before.
Status signArchive(const QString& archive, const QString& privateKeyPem) {
    QString why;
    Pkey key = readKey(privateKeyPem, true, &why);
    if (!key) return Status::fail(why);
    auto d = digestArchive(archive);
    if (!d) return d.status();
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t len = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(d->signedText.constData());
    // The first EVP_DigestSign call has no output buffer and only reports the length needed; the
    // second one below writes the signature.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, text, size_t(d->signedText.size())) != 1)
        return Status::fail(QStringLiteral("не вдалося підписати %1").arg(archive));
    QByteArray sig(qsizetype(len), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, text,
                       size_t(d->signedText.size())) != 1)
        return Status::fail(QStringLiteral("не вдалося підписати %1").arg(archive));
    sig.truncate(qsizetype(len));
    QTemporaryDir tmp;
    if (!tmp.isValid()) return Status::fail(QStringLiteral("немає тимчасової папки"));
    // The file must bear the member's name, since digestArchive finds the signature by that exact
    // name.
    const QString sigFile = tmp.filePath(kSignatureMember);
    QFile f(sigFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(sig) != sig.size())
        return Status::fail(QStringLiteral("не вдалося записати %1").arg(sigFile));
    // Closing flushes Qt's write buffer, so the archiver finds the complete file. The temporary
    // folder is removed only after add has returned.
    f.close();
    return platform::Archiver::add(archive, {sigFile});
}

Status generateKeyPair(const QString& privateKeyPem, const QString& publicKeyPem) {
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!raw) return Status::fail(QStringLiteral("не вдалося створити ключ"));
    Pkey key(raw);
    // Formats the key in memory, then writes it out. The private key is written without a
    // passphrase, as no cipher is given.
    auto write = [&](const QString& file, bool isPrivate) -> Status {
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr,
                                                            0, nullptr, nullptr)
                                 : PEM_write_bio_PUBKEY(bio.get(), key.get());
        if (ok != 1) return Status::fail(QStringLiteral("не вдалося записати ключ"));
        char* data = nullptr;
        // data points into the BIO's own buffer, so the BIO must live until the file is written.
        const long n = BIO_get_mem_data(bio.get(), &data);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(data, n) != n)
            return Status::fail(QStringLiteral("не вдалося записати %1").arg(file));
        if (isPrivate) f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return Status::ok();
    };
    // The private key goes first; if that fails, no public key is written.
    if (Status s = write(privateKeyPem, true); !s) return s;
    return write(publicKeyPem, false);
}

QString publicKeyFile(const QString& programFolder) {
    return platform::resolvePath(QStringLiteral("data/updatekey.pem"), programFolder);
}

}  // namespace update
