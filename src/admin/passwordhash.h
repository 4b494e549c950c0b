#pragma once
// Passwords of multi-user mode are kept as salted one-way hashes: PBKDF2-HMAC-SHA256 from
// OpenSSL with a random 16-byte salt, written as one line of plain ASCII so that other
// programs reading the users table see an ordinary text field:
//   pbkdf2_sha256$<iterations>$<salt, base64>$<digest, base64>
// The iteration count travels with each hash, so a stronger setting later still checks the
// hashes made before it.

#include <QString>

namespace admin {

inline constexpr int kDefaultPasswordIterations = 120000;
// Width of the password field that holds the hashed form whole.
inline constexpr int kPasswordFieldWidth = 128;
// The width the field had when passwords were kept in clear.
inline constexpr int kLegacyPasswordWidth = 12;

QString hashPassword(const QString& password, int iterations = kDefaultPasswordIterations);

// Whether a stored value is in the hashed form.
bool isPasswordHash(const QString& stored);

// Whether a stored value clears a typed password. A value in the hashed form is checked by
// its hash; a value of at most 12 characters in no hashed form is a password an earlier
// installation kept in clear and is compared as text (both trimmed). Anything else matches
// nothing.
bool passwordMatches(const QString& stored, const QString& typed);

// Whether the stored value is a clear password of an earlier installation.
bool isLegacyClearPassword(const QString& stored);

}  // namespace admin
