#include "model/propertytext.h"

#include "platform/text.h"

namespace model {

namespace {
// Stands in for ";;" while the value is cut out; it never occurs in property texts.
constexpr QChar kSemicolonMark(0x03);
}  // namespace

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}

QString getvalstring(const QString& text, const QString& key) {
    if (key.isEmpty()) return QString();
    QString work = text;
    work.replace(QStringLiteral(";;"), QString(kSemicolonMark));
    const QString needle = key + QStringLiteral(" =");
    const int at = platform::indexOfNoCase(work, needle);
    if (at < 0) return QString();
    const qsizetype from = at + needle.size();
    const qsizetype end = work.indexOf(u';', from);
    if (end < 0) return QString();
    QString value = work.mid(from, end - from);
    value.replace(kSemicolonMark, u';');
    return trimBlanks(value);
}

QString setvalstring(const QString& text, const QString& key, const QString& value) {
    if (key.isEmpty()) return text;
    // Worked on with ";;" folded as the reader folds it, so positions agree with its search.
    QString work = text;
    work.replace(QStringLiteral(";;"), QString(kSemicolonMark));
    QString written = trimBlanks(value);
    written.replace(u';', kSemicolonMark);
    const QString needle = key + QStringLiteral(" =");
    const int at = platform::indexOfNoCase(work, needle);
    QString result;
    if (at < 0) {
        result = work;
        if (!trimBlanks(result).isEmpty()) result += QStringLiteral("\r\n");
        result += key + QStringLiteral(" = ") + written + u';';
    } else {
        const qsizetype from = at + needle.size();
        const qsizetype end = work.indexOf(u';', from);
        result = work.left(from) + u' ' + written;
        // An item left without its closing ";" read as absent: it is closed here.
        result += end < 0 ? QStringLiteral(";") : work.mid(end);
    }
    result.replace(kSemicolonMark, QStringLiteral(";;"));
    return result;
}

QStringList readList(const QString& text, const QString& key) {
    QStringList items;
    const QString value = getvalstring(text, key);
    if (value.isEmpty()) return items;
    for (const QString& part : value.split(u',')) items.append(trimBlanks(part));
    return items;
}

bool isEnciphered(const QString& text) {
    return getvalstring(text, QStringLiteral("Cryption")) == QStringLiteral("1");
}

bool hasCryptionMarker(const QString& text) {
    QString compact = text;
    compact.remove(u' ');
    return platform::containsNoCase(compact, QStringLiteral("Cryption=1"));
}

bool usesScrambler(const QString& mainRowText) {
    return getvalstring(mainRowText, QStringLiteral("TypeCrypt")) == QStringLiteral("1");
}

QString TextColl2DelimText(const QStringList& items, const QString& delimiter) {
    QString joined;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) joined += delimiter;
        joined += trimBlanks(items.at(i));
    }
    return trimBlanks(joined);
}

platform::Result<QString> mergePlaceholders(
    const QString& tpl,
    const std::function<platform::Result<std::optional<QString>>(const QString& name)>& value) {
    QString out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = tpl.indexOf(u'{', at);
        const qsizetype close = open < 0 ? -1 : tpl.indexOf(u'}', open + 1);
        if (close < 0) {
            out += tpl.mid(at);
            break;
        }
        out += tpl.mid(at, open - at);
        auto v = value(tpl.mid(open + 1, close - open - 1));
        if (!v) return v.status();
        out += v->value_or(tpl.mid(open, close - open + 1));
        at = close + 1;
    }
    return out;
}

}  // namespace model
