#pragma once
// Secrets the program must keep for the user (the order mailbox's password) are stored
// enciphered under a key of the user's own: 32 random bytes in a file of the user's
// configuration folder that only the user may read (0600). The stored form is
// "vsp1:" + base64(nonce | ciphertext | tag): an HMAC-SHA256 keystream and an HMAC-SHA256
// tag over the nonce and ciphertext, with separate keys derived from the user's key.

#include <QString>
#include <optional>

#include "platform/result.h"

namespace platform {

class UserSecret {
  public:
    // folder: where the key file lives; empty means the user's configuration folder.
    explicit UserSecret(QString folder = QString());

    // The stored form of a text; an empty text stays empty. Fails when the key cannot be
    // made or kept.
    Result<QString> protect(const QString& clear);
    // The text of a stored value: a protected one deciphered, any other one taken as a value
    // stored in clear by an earlier version. Nothing when a protected value does not verify
    // (another user's key, or damage).
    std::optional<QString> unprotect(const QString& stored);

    static bool isProtected(const QString& stored);
    QString keyFile() const;

  private:
    Result<QByteArray> key(bool create);
    QString folder_;
};

}  // namespace platform
