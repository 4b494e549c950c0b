#include "model/links.h"

#include <QStringList>

#include "model/htmlescape.h"
#include "model/propertytext.h"
#include "platform/text.h"

namespace model {

namespace {

// Encodes what would end a part early, be read as an escape or cut off as a fragment ("#");
// control characters too, so a link stays on one line.
QString encodePart(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'%' || u == u'{' || u == u'}' || u == u'|' || u == u'#' || u == u' ' ||
            u < 0x20 || u == 0x7F) {
            out += QStringLiteral("%%1").arg(int(u), 2, 16, QChar(u'0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Only "%" and two hex digits is an escape; any other "%" (a page that wrote its link text
// as it is) stays a percent sign. The escaped bytes are UTF-8, as the view encodes them.
QString decodePart(const QString& text) {
    if (!text.contains(u'%')) return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'%' && i + 2 < text.size()) {
            const int high = hexDigit(text.at(i + 1).unicode());
            const int low = hexDigit(text.at(i + 2).unicode());
            if (high >= 0 && low >= 0) {
                bytes.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        const qsizetype n =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        bytes.append(text.mid(i, n).toUtf8());
        i += n - 1;
    }
    return QString::fromUtf8(bytes);
}

}  // namespace

QString valueLink(const QString& key, const QString& value) {
    return QString::fromUtf16(kScheme) + QStringLiteral("value{") + encodePart(key) +
           QStringLiteral("}|{") + encodePart(trimBlanks(value)) + u'}';
}

QString fileLinkValue(const QString& flag, const QString& fileName) {
    return flag + u'@' + fileName;
}

QString commandLink(const QString& word, const QString& parameter) {
    return QString::fromUtf16(kScheme) + word + u'/' + encodePart(parameter);
}

QString anchor(const QString& link, const QString& html) {
    return QStringLiteral("<A href=\"") + htmlAttribute(link) + QStringLiteral("\">") + html +
           QStringLiteral("</A>");
}

QString ParsedLink::upperKey() const { return platform::toUpper(key); }
QString ParsedLink::upperValue() const { return platform::toUpper(value); }

std::optional<ParsedLink> parseLink(const QString& url) {
    const QString scheme = QString::fromUtf16(kScheme);
    if (!platform::startsWithNoCase(url, scheme)) return std::nullopt;
    const QString body = url.mid(scheme.size());

    ParsedLink link;
    // The braces come either as written or percent-encoded by the view. Inside the parts
    // they are always encoded (ours), so the first "}|{" is the separator (keys never hold
    // it) and the last closing brace ends the value.
    struct Form {
        QString open;
        QStringList separators;
        QString close;
    };
    const Form forms[] = {
        {QStringLiteral("value{"), {QStringLiteral("}|{")}, QStringLiteral("}")},
        {QStringLiteral("value%7B"),
         {QStringLiteral("%7D|%7B"), QStringLiteral("%7D%7C%7B")},
         QStringLiteral("%7D")},
    };
    for (const Form& form : forms) {
        if (!platform::startsWithNoCase(body, form.open)) continue;
        const qsizetype keyStart = form.open.size();
        qsizetype sep = -1;
        qsizetype sepLength = 0;
        for (const QString& s : form.separators) {
            const qsizetype at = body.indexOf(s, keyStart, Qt::CaseInsensitive);
            if (at >= 0 && (sep < 0 || at < sep)) {
                sep = at;
                sepLength = s.size();
            }
        }
        if (sep < 0) return std::nullopt;
        const qsizetype valueStart = sep + sepLength;
        const qsizetype close = body.lastIndexOf(form.close, -1, Qt::CaseInsensitive);
        if (close < valueStart) return std::nullopt;
        link.kind = ParsedLink::Kind::Value;
        link.key = decodePart(body.mid(keyStart, sep - keyStart));
        link.value = decodePart(body.mid(valueStart, close - valueStart));
        return link;
    }
    const qsizetype slash = body.indexOf(u'/');
    if (slash <= 0) return std::nullopt;
    link.kind = ParsedLink::Kind::Command;
    link.command = platform::toLower(decodePart(body.left(slash)));
    link.parameter = decodePart(body.mid(slash + 1));
    return link;
}

std::optional<FileReference> fileReference(const QString& value) {
    if (value.size() < 4 || value.at(2) != u'@') return std::nullopt;
    FileReference ref{value.left(2), value.mid(3)};
    const qsizetype dot = ref.fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == ref.fileName.size() - 1) return std::nullopt;
    const QString ext = ref.fileName.mid(dot + 1);
    if (ext.contains(u'/') || ext.contains(u'\\') || ext.contains(u' ')) return std::nullopt;
    return ref;
}

}  // namespace model
