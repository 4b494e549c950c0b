#include "model/cription.h"

#include <algorithm>

#include "model/propertytext.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/table.h"

namespace model {

using platform::CodePage;

namespace {

// A stored value is padded with blanks to its column's width; the padding was never
// enciphered, while a blank at the front is a ciphered character.
QString withoutPadding(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ') --end;
    return text.left(end);
}

}  // namespace

Cription::Cription(const bool& typecrypt, const KeySource& keys) : typecrypt_(typecrypt) {
    std::optional<QString> configured = keys ? keys() : std::nullopt;
    if (configured && !trimBlanks(*configured).isEmpty())
        keyText_ = trimBlanks(*configured);
    else
        keyText_ = defaultKeyText();
}

QString Cription::move_cr(const QString& text) {
    QByteArray bytes = platform::encode(trimBlanks(text), CodePage::Windows1251);
    for (char& ch : bytes) {
        int c = 2 * int(static_cast<unsigned char>(ch));
        if (c > 255) c -= 255;
        ch = char(c);
    }
    std::reverse(bytes.begin(), bytes.end());
    for (char& ch : bytes) ch = char(255 - int(static_cast<unsigned char>(ch)));
    return platform::decode(bytes, CodePage::Windows1251);
}

QString Cription::move_decr(const QString& text) {
    QByteArray bytes = platform::encode(withoutPadding(text), CodePage::Windows1251);
    for (char& ch : bytes) {
        const int c = 255 - int(static_cast<unsigned char>(ch));
        ch = char(c % 2 == 0 ? c / 2 : (c - 1) / 2 + 128);
    }
    std::reverse(bytes.begin(), bytes.end());
    return platform::decode(bytes, CodePage::Windows1251);
}

std::optional<QString> Cription::keyedCipher(const QString& keyText, const QString& text) {
    if (!platform::encodable(text, CodePage::Windows1251) ||
        !platform::encodable(keyText, CodePage::Windows1251))
        return std::nullopt;
    const QByteArray key = platform::encode(keyText, CodePage::Windows1251);
    const QByteArray data = platform::encode(text, CodePage::Windows1251);
    return platform::decode(platform::baseProviderCipher(key, data), CodePage::Windows1251);
}

QString Cription::Encrypt(const QString& value) const {
    if (typecrypt_) return move_cr(value);
    return keyedCipher(keyText_, value).value_or(QString());
}

QString Cription::Decrypt(const QString& value) const {
    if (typecrypt_) return move_decr(value);
    return keyedCipher(keyText_, withoutPadding(value)).value_or(QString());
}

xbase::Value Cription::Encrypt(const xbase::Value& value) const {
    if (value.isNull()) return value;
    return xbase::Value::text(Encrypt(value.asText()));
}

xbase::Value Cription::Decrypt(const xbase::Value& value) const {
    if (value.isNull()) return value;
    return xbase::Value::text(Decrypt(value.asText()));
}

Cription::KeySource Cription::settingsTableKey(const QString& settingsTablePath,
                                               const QString& caption) {
    return [settingsTablePath, caption]() -> std::optional<QString> {
        const auto found = platform::resolveExisting(settingsTablePath);
        if (!found) return std::nullopt;
        auto opened = xbase::Table::open(*found, xbase::OpenMode::Shared);
        if (!opened) return std::nullopt;
        const xbase::Table& table = **opened;
        const int cCaption = table.fieldIndex(QStringLiteral("caption"));
        const int cValue = table.fieldIndex(QStringLiteral("value"));
        if (cCaption < 0 || cValue < 0) return std::nullopt;
        xbase::Reader reader(table);
        while (reader.next()) {
            const auto name = reader.value(cCaption);
            if (!name || trimBlanks(name->asText()) != caption) continue;
            const auto value = reader.value(cValue);
            if (!value) return std::nullopt;
            return trimBlanks(value->asText());
        }
        return std::nullopt;
    };
}

xbase::Value decr(const Cription& cipher, const xbase::Value& value) {
    return cipher.Decrypt(value);
}

platform::Status registerDecr(xbase::FunctionRegistry& registry, const Cription& cipher) {
    const Cription* c = &cipher;
    return registry.add(
        QStringLiteral("decr"), 1, 1,
        [c](const std::vector<xbase::Value>& args) -> platform::Result<xbase::Value> {
            const xbase::Value& v = args.front();
            if (!v.isNull() && !v.isText())
                return platform::Result<xbase::Value>::fail(
                    QStringLiteral("DECR(): a text argument is expected"));
            return decr(*c, v);
        },
        [](const std::vector<xbase::TypeInfo>& args) {
            // Both ciphers keep the length (the scrambler may only trim), so an index key
            // over decr() can be sized from the column.
            xbase::TypeInfo t;
            t.type = xbase::ExprType::Character;
            if (!args.empty() && args.front().type == xbase::ExprType::Character)
                t.width = args.front().width;
            return t;
        });
}

}  // namespace model
