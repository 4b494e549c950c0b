#include "search/wordsplit.h"

#include "platform/text.h"

namespace search {

QStringList splitWords(const QString& text) {
    QStringList words;
    const QString upper = platform::toUpper(text);
    QString word;
    for (QChar c : upper) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n')) {
            if (!word.isEmpty()) words.push_back(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) words.push_back(word);
    return words;
}

QString searchWordKey(const QString& word, int width) {
    return platform::toUpper(word.trimmed()).left(width);
}

QStringList searchWordKeys(const QString& text, int width) {
    QStringList keys = splitWords(text);
    for (QString& k : keys) k = k.left(width);
    return keys;
}

QString contTableName(const QString& fieldKey) {
    return QStringLiteral("cont_") + fieldKey.trimmed();
}

std::pair<QString, QString> splitFieldKey(const QString& fieldKey) {
    const QString key = fieldKey.trimmed();
    const qsizetype at = key.lastIndexOf(QLatin1Char('_'));
    if (at < 0) return {key, QString()};
    return {key.left(at), key.mid(at + 1)};
}

}  // namespace search
