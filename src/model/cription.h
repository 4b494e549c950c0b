#pragma once
// The field cipher of enciphered columns: a keyless scrambler and the keyed stream cipher of
// the platform's base cryptographic provider. A flag that the caller owns (the run's
// `_typecrypt`) chooses between them at every call, so one instance serves the whole run.

#include <QString>
#include <functional>
#include <optional>

#include "platform/result.h"
#include "xbase/value.h"

namespace xbase {
class FunctionRegistry;
}

namespace model {

class Cription {
  public:
    // The installation's key text, when it has one; nothing leaves the default.
    using KeySource = std::function<std::optional<QString>()>;

    // The key text of installations that never set one.
    static QString defaultKeyText() { return QStringLiteral("QW7MN-PL40K-83XZT-HB5R2-WC91D"); }
    // The settings caption of the key text.
    static QString keySetting() { return QStringLiteral("FieldCipherKey"); }

    // typecrypt must outlive the cipher: true selects the scrambler, false the keyed cipher.
    // The key source is asked once, here; an absent or empty answer gives the default.
    explicit Cription(const bool& typecrypt, const KeySource& keys = {});

    // NULL stays NULL with both ciphers. The keyed cipher gives the empty text when the value
    // cannot be written in Windows-1251 (the service's failure). Decrypt takes a stored value
    // as it stands in its column: the trailing blanks are padding and are not deciphered (a
    // ciphered character that happens to be a blank at the very end is lost with them).
    xbase::Value Encrypt(const xbase::Value& value) const;
    xbase::Value Decrypt(const xbase::Value& value) const;
    QString Encrypt(const QString& value) const;
    QString Decrypt(const QString& value) const;

    const QString& keyText() const { return keyText_; }
    bool scrambling() const { return typecrypt_; }

    // The keyless scrambler over the Windows-1251 codes: enciphering trims the text at both
    // ends, deciphering drops only the trailing blanks (the padding), so a leading blank
    // (an enciphered final "п") survives.
    static QString move_cr(const QString& text);
    static QString move_decr(const QString& text);

    // The keyed cipher; nothing when the text has characters outside Windows-1251.
    static std::optional<QString> keyedCipher(const QString& keyText, const QString& text);

    // The key text from a settings table (caption/value rows, caption compared exactly after
    // trimming, the first row counts): a key source for the constructor. A missing table or
    // row gives nothing.
    static KeySource settingsTableKey(const QString& settingsTablePath,
                                      const QString& caption = keySetting());

  private:
    const bool& typecrypt_;
    QString keyText_;
};

// decr(value): the stored value of an enciphered column, deciphered through the cipher.
xbase::Value decr(const Cription& cipher, const xbase::Value& value);

// Registers decr() for index keys, filters and queries. The cipher must outlive every
// expression compiled with the registry.
platform::Status registerDecr(xbase::FunctionRegistry& registry, const Cription& cipher);

}  // namespace model
