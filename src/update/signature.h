#pragma once
// Authenticity of update archives: an Ed25519 signature over the archive's members, carried
// in the archive as the member _signature.sig. The signed text lists every other member
// (stored name, size and SHA-256 of its bytes) in byte order of the names, so no member can be
// added, dropped, renamed or changed without the check failing. The same pass refuses member
// names that could land outside the folder they are extracted into.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace update {

inline const QString kSignatureMember = QStringLiteral("_signature.sig");

// A member name that extraction under its bare name keeps inside the target folder: no
// absolute path, no drive, no ".." part, no control characters.
bool safeMemberName(const QString& stored);

struct ArchiveDigest {
    QByteArray signedText;  // what the signature covers
    QByteArray signature;   // the bytes of _signature.sig; empty when there is none
    QStringList members;    // the other file members, as stored
};

// Reads the whole archive without writing anything. Fails on a damaged archive, an encrypted
// member, an unsafe name, or two members with the same bare name (letter case ignored).
platform::Result<ArchiveDigest> digestArchive(const QString& archive);

// The check before anything of an archive is unpacked or run: the archive passes
// digestArchive and its signature verifies against the PEM public key.
platform::Status verifyArchive(const QString& archive, const QString& publicKeyPem);

// For the signing tool: signs the archive's members with the PEM private key and adds (or
// replaces) _signature.sig.
platform::Status signArchive(const QString& archive, const QString& privateKeyPem);

// A new Ed25519 key pair, both in PEM.
platform::Status generateKeyPair(const QString& privateKeyPem, const QString& publicKeyPem);

// The public key the program trusts: data/updatekey.pem of the program folder.
QString publicKeyFile(const QString& programFolder);

}  // namespace update
