#include "model/htmlescape.h"

#include <QSet>
#include <QStringList>
#include <vector>

namespace model {

namespace {

QString escapeAll(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += QStringLiteral("&amp;");
                break;
            case u'<':
                out += QStringLiteral("&lt;");
                break;
            case u'>':
                out += QStringLiteral("&gt;");
                break;
            case u'"':
                out += QStringLiteral("&quot;");
                break;
            case u'\'':
                out += QStringLiteral("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(QChar c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

const QSet<QString>& allowedElements() {
    static const QSet<QString> set = {
        "a",     "abbr", "b",        "big",    "blockquote", "br",  "caption", "center", "cite",
        "code",  "col",  "colgroup", "dd",     "del",        "div", "dl",      "dt",     "em",
        "font",  "h1",   "h2",       "h3",     "h4",         "h5",  "h6",      "hr",     "i",
        "img",   "ins",  "kbd",      "li",     "ol",         "p",   "pre",     "q",      "s",
        "small", "span", "strike",   "strong", "sub",        "sup", "table",   "tbody",  "td",
        "tfoot", "th",   "thead",    "tr",     "tt",         "u",   "ul"};
    return set;
}

const QSet<QString>& voidElements() {
    static const QSet<QString> set = {"br", "hr", "img", "col"};
    return set;
}

// Elements that go with everything up to their end tag.
const QSet<QString>& droppedWithContent() {
    static const QSet<QString> set = {"script",   "style",   "iframe",   "frame",    "frameset",
                                      "object",   "embed",   "applet",   "svg",      "math",
                                      "noscript", "noembed", "noframes", "template", "textarea",
                                      "title",    "xmp"};
    return set;
}

const QSet<QString>& allowedAttributes() {
    static const QSet<QString> set = {
        "align",  "valign",      "width",       "height",  "color",   "face",  "size",  "bgcolor",
        "border", "cellpadding", "cellspacing", "colspan", "rowspan", "style", "title", "class",
        "dir",    "lang",        "alt",         "nowrap",  "clear",   "start"};
    return set;
}

// A character reference at text[i] ('&'): its length when it is well formed ("&name;",
// "&#123;", "&#x1F;"), else 0.
qsizetype referenceLength(const QString& text, qsizetype i) {
    qsizetype j = i + 1;
    if (j < text.size() && text.at(j) == u'#') {
        ++j;
        const bool hex = j < text.size() && (text.at(j) == u'x' || text.at(j) == u'X');
        if (hex) ++j;
        const qsizetype digits = j;
        while (j < text.size() && (hex ? isHexDigit(text.at(j)) : isDigit(text.at(j)))) ++j;
        if (j == digits) return 0;
    } else {
        if (j >= text.size() || !isAsciiLetter(text.at(j))) return 0;
        while (j < text.size() && isAsciiAlnum(text.at(j))) ++j;
    }
    if (j < text.size() && text.at(j) == u';') return j + 1 - i;
    return 0;
}

// Decodes the references of an attribute value: numeric ones (the ';' may be missing, as
// browsers accept) and the common named ones. Unknown names stay as written; they are
// escaped again on output, so the browser never decodes them either.
QString decodeReferences(const QString& text) {
    static const QHash<QString, QChar> named = {
        {"amp", u'&'},      {"lt", u'<'},          {"gt", u'>'},    {"quot", u'"'},
        {"apos", u'\''},    {"nbsp", QChar(0xA0)}, {"colon", u':'}, {"tab", u'\t'},
        {"newline", u'\n'}, {"sol", u'/'},         {"lpar", u'('},  {"rpar", u')'},
        {"period", u'.'},   {"semi", u';'},        {"bsol", u'\\'}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'&') {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (j < text.size() && text.at(j) == u'#') {
            ++j;
            const bool hex = j < text.size() && (text.at(j) == u'x' || text.at(j) == u'X');
            if (hex) ++j;
            const qsizetype start = j;
            while (j < text.size() && (hex ? isHexDigit(text.at(j)) : isDigit(text.at(j)))) ++j;
            if (j == start) {
                out += c;
                continue;
            }
            bool ok = false;
            QString digits = text.mid(start, j - start);
            while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
            uint code = digits.size() > 8 ? 0x110000u : digits.toUInt(&ok, hex ? 16 : 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                code = 0xFFFD;
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            if (j < text.size() && text.at(j) == u';') ++j;
            i = j - 1;
            continue;
        }
        qsizetype k = j;
        while (k < text.size() && isAsciiAlnum(text.at(k))) ++k;
        if (k > j && k < text.size() && text.at(k) == u';') {
            const auto it = named.constFind(text.mid(j, k - j).toLower());
            if (it != named.constEnd()) {
                out += *it;
                i = k;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The URL as a browser reads it: white space and control characters inside do not count.
QString compactUrl(const QString& url) {
    QString out;
    for (const QChar c : url)
        if (c.unicode() > 0x20 && c.unicode() != 0x7F) out += c;
    return out;
}

bool urlAllowed(const QString& value, bool picture) {
    const QString url = compactUrl(value);
    const qsizetype colon = url.indexOf(u':');
    if (colon < 0) return true;
    // A ':' after a path, query or fragment start is no scheme.
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = url.at(i);
        if (c == u'/' || c == u'?' || c == u'#') return true;
    }
    const QString scheme = url.left(colon).toLower();
    static const QSet<QString> allowed = {"http", "https", "ftp", "mailto", "file", "vessar"};
    if (allowed.contains(scheme)) return true;
    // A drive letter of a Windows path.
    if (scheme.size() == 1 && isAsciiLetter(scheme.at(0))) return true;
    if (picture && scheme == QStringLiteral("data")) {
        const QString rest = url.mid(colon + 1).toLower();
        return rest.startsWith(QStringLiteral("image/")) &&
               !rest.startsWith(QStringLiteral("image/svg"));
    }
    return false;
}

bool styleAllowed(const QString& value) {
    const QString css = compactUrl(value).toLower();
    if (css.contains(u'\\') || css.contains(u'<') || css.contains(u'&')) return false;
    for (const char* bad :
         {"url(", "expression", "javascript", "vbscript", "behavior", "binding", "@import", "/*"})
        if (css.contains(QLatin1String(bad))) return false;
    return true;
}

class Sanitizer {
  public:
    explicit Sanitizer(const QString& in) : in_(in) {}

    QString run() {
        while (i_ < in_.size()) {
            const QChar c = in_.at(i_);
            if (c == u'<') {
                tag();
            } else if (c == u'&') {
                const qsizetype n = referenceLength(in_, i_);
                if (n > 0) {
                    out_ += in_.mid(i_, n);
                    i_ += n;
                } else {
                    out_ += QStringLiteral("&amp;");
                    ++i_;
                }
            } else {
                if (c == u'>')
                    out_ += QStringLiteral("&gt;");
                else if (c.unicode() != 0)
                    out_ += c;
                ++i_;
            }
        }
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            out_ += QStringLiteral("</") + *it + u'>';
        return out_;
    }

  private:
    QChar at(qsizetype k) const { return k < in_.size() ? in_.at(k) : QChar(); }

    void skipPast(const QString& end) {
        const qsizetype k = in_.indexOf(end, i_);
        i_ = k < 0 ? in_.size() : k + end.size();
    }

    QString readName() {
        const qsizetype start = i_;
        while (i_ < in_.size() && !isSpace(in_.at(i_)) && in_.at(i_) != u'/' && in_.at(i_) != u'>')
            ++i_;
        return in_.mid(start, i_ - start).toLower();
    }

    void tag() {
        const QChar next = at(i_ + 1);
        if (in_.mid(i_, 4) == QStringLiteral("<!--")) {
            i_ += 4;
            skipPast(QStringLiteral("-->"));
        } else if (next == u'!' || next == u'?') {
            skipPast(QStringLiteral(">"));
        } else if (next == u'/' && isAsciiLetter(at(i_ + 2))) {
            i_ += 2;
            const QString name = readName();
            skipPast(QStringLiteral(">"));
            endTag(name);
        } else if (isAsciiLetter(next)) {
            ++i_;
            startTag();
        } else {
            out_ += QStringLiteral("&lt;");
            ++i_;
        }
    }

    void startTag() {
        const QString name = readName();
        struct Attribute {
            QString name;
            QString value;
        };
        std::vector<Attribute> attributes;
        bool complete = false;
        while (i_ < in_.size()) {
            while (i_ < in_.size() && (isSpace(in_.at(i_)) || in_.at(i_) == u'/')) ++i_;
            if (i_ >= in_.size()) break;
            if (in_.at(i_) == u'>') {
                ++i_;
                complete = true;
                break;
            }
            const qsizetype start = i_;
            ++i_;  // a name may begin with any character, even "="
            while (i_ < in_.size() && !isSpace(in_.at(i_)) && in_.at(i_) != u'/' &&
                   in_.at(i_) != u'>' && in_.at(i_) != u'=')
                ++i_;
            Attribute a{in_.mid(start, i_ - start).toLower(), QString()};
            while (i_ < in_.size() && isSpace(in_.at(i_))) ++i_;
            if (at(i_) == u'=') {
                ++i_;
                while (i_ < in_.size() && isSpace(in_.at(i_))) ++i_;
                const QChar quote = at(i_);
                if (quote == u'"' || quote == u'\'') {
                    const qsizetype end = in_.indexOf(quote, i_ + 1);
                    if (end < 0) {
                        i_ = in_.size();
                        break;
                    }
                    a.value = in_.mid(i_ + 1, end - i_ - 1);
                    i_ = end + 1;
                } else {
                    const qsizetype vstart = i_;
                    while (i_ < in_.size() && !isSpace(in_.at(i_)) && in_.at(i_) != u'>') ++i_;
                    a.value = in_.mid(vstart, i_ - vstart);
                }
                a.value = decodeReferences(a.value);
            }
            attributes.push_back(std::move(a));
        }
        // A tag cut off by the end of the text is no tag at all, as in a browser.
        if (!complete) return;

        if (droppedWithContent().contains(name)) {
            skipToEndTag(name);
            return;
        }
        if (name == QStringLiteral("plaintext")) {
            i_ = in_.size();
            return;
        }
        if (!allowedElements().contains(name)) return;

        out_ += u'<' + name;
        QSet<QString> seen;
        for (const Attribute& a : attributes) {
            if (seen.contains(a.name)) continue;  // the first one counts, as in a browser
            seen.insert(a.name);
            bool keep = allowedAttributes().contains(a.name);
            if (a.name == QStringLiteral("style")) keep = styleAllowed(a.value);
            if (a.name == QStringLiteral("href")) keep = name == u"a" && urlAllowed(a.value, false);
            if (a.name == QStringLiteral("src")) keep = name == u"img" && urlAllowed(a.value, true);
            if (!keep) continue;
            out_ += u' ' + a.name + QStringLiteral("=\"") + htmlAttribute(a.value) + u'"';
        }
        out_ += u'>';
        if (!voidElements().contains(name)) open_.push_back(name);
    }

    void skipToEndTag(const QString& name) {
        const QString end = QStringLiteral("</") + name;
        while (true) {
            const qsizetype k = in_.indexOf(end, i_, Qt::CaseInsensitive);
            if (k < 0) {
                i_ = in_.size();
                return;
            }
            const QChar after = at(k + end.size());
            i_ = k + end.size();
            if (after.isNull() || isSpace(after) || after == u'/' || after == u'>') {
                skipPast(QStringLiteral(">"));
                return;
            }
        }
    }

    void endTag(const QString& name) {
        if (voidElements().contains(name)) return;
        for (qsizetype k = qsizetype(open_.size()) - 1; k >= 0; --k) {
            if (open_[size_t(k)] != name) continue;
            while (qsizetype(open_.size()) > k) {
                out_ += QStringLiteral("</") + open_.back() + u'>';
                open_.pop_back();
            }
            return;
        }
    }

    const QString& in_;
    qsizetype i_ = 0;
    QString out_;
    std::vector<QString> open_;
};

}  // namespace

QString htmlText(const QString& text) { return escapeAll(text); }

QString htmlAttribute(const QString& text) { return escapeAll(text); }

QString sanitizeHtml(const QString& html) { return Sanitizer(html).run(); }

}  // namespace model
