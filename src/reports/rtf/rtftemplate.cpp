/*
 * Takes the bracketed elements of an RTF template apart and turns values into the bytes written in
 * their place. cleanElement separates an element's text from its formatting, classifyElement tells
 * a marker from a field, and parseFieldElement splits a field into its parts. On the way out,
 * formatValue makes plain text of a value under a format code, and rtfText escapes that text for
 * the document body. Nothing is remembered between calls except constant tables and patterns, so
 * the current source or a field's width comes in as an argument.
 */
#include "reports/rtf/rtftemplate.h"

#include <QRegularExpression>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/text.h"

namespace rtf {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Walks the bytes once, sending each to the text or to moved: {\b %d:sum} gives the text "%d:sum"
// and moved "{\b }".
CleanElement cleanElement(const QByteArray& raw) {
    QByteArray s;
    s.reserve(raw.size());
    for (char c : raw)
        if (c != '\r' && c != '\n') s.append(c);

    QByteArray text;
    CleanElement out;
    const int n = s.size();
    for (int i = 0; i < n;) {
        const char c = s[i];
        if (c == '{' || c == '}') {
            out.moved.append(c);
            ++i;
            continue;
        }
        if (c != '\\') {
            text.append(c);
            ++i;
            continue;
        }
        // A backslash: a hex escape, \rquote, a control word or a control symbol.
        if (i + 3 < n && s[i + 1] == '\'' && isHex(s[i + 2]) && isHex(s[i + 3])) {
            // Collected as a byte, not a character, so that escaped and plain bytes are decoded
            // together at the end: \'c4 adds byte 0xC4, the letter Д.
            text.append(char(s.mid(i + 2, 2).toInt(nullptr, 16)));
            i += 4;
            continue;
        }
        // Looked for ahead of the general control words, which would take it out of the text; here
        // it stands for an apostrophe.
        if (s.mid(i, 8) == "\\rquote ") {
            text.append('\'');
            i += 8;
            continue;
        }
        int j = i + 1;
        if (j < n && isAsciiLetter(s[j])) {
            while (j < n && isAsciiLetter(s[j])) ++j;
            // A parameter may be negative: \li-360 is moved whole, with no "-360" left in the
            // text.
            if (j < n && s[j] == '-') ++j;
            while (j < n && isAsciiDigit(s[j])) ++j;
            if (j < n && s[j] == ' ') ++j;  // the delimiter belongs to the word
            out.moved.append(s.mid(i, j - i));
            i = j;
            continue;
        }
        if (j < n && (s[j] == '\\' || s[j] == '{' || s[j] == '}')) {
            text.append(s[j]);  // an escaped literal
            i = j + 1;
            continue;
        }
        // Another control symbol (\~, \-, \*): formatting, not text.
        out.moved.append(s.mid(i, j < n ? 2 : 1));
        i = j < n ? j + 1 : j;
    }
    out.text = platform::decode(text);
    return out;
}

// The "if(" test also covers "iif(", so iif(a>b,1,2) stays a field although it holds ">"; a bare
// a>b counts as a marker.
bool isMarkerText(const QString& text) {
    if (!text.contains(u'<') && !text.contains(u'>')) return false;
    return !text.contains(QLatin1String("if("), Qt::CaseInsensitive) && !text.contains(u';');
}

// The order of the tests decides. With the current source "a.dbf", "<a.dbf" is a declaration,
// "a.dbf>" ends the section, "<city" opens a group and "city>" closes it. Names come back in lower
// case without "<", but a closing name keeps its ">".
Marker classifyElement(const QString& text, const QString& currentSource) {
    if (text.trimmed().compare(QLatin1String("_page_"), Qt::CaseInsensitive) == 0)
        return {ElementKind::Page, QString()};
    if (!isMarkerText(text)) return {ElementKind::Field, QString()};
    QString m = text;
    m.remove(u'<');
    m = platform::toLower(m.trimmed());
    const bool closing = m.contains(u'>');
    // Has to come before the comparison with currentSource: a source declared a second time would
    // otherwise match it and end a section instead of opening one.
    if (!closing && (m.contains(u'.') || m.contains(QLatin1String("alias:"))))
        return {ElementKind::Declaration, m};
    // Before the first declaration every band or group marker ends a section.
    if (m.startsWith(currentSource)) return {ElementKind::SectionEnd, m};
    if (m == u"detal") return {ElementKind::DetailOpen, m};
    if (m == u"detal>") return {ElementKind::DetailClose, m};
    return {closing ? ElementKind::GroupClose : ElementKind::GroupOpen, m};
}

// Colons split off the prefixes, bars the style and colour: "%15.2f:sum:price|s=st" gives format
// "%15.2f", specf "sum", expr "price" and style "st".
FieldElement parseFieldElement(const QString& element) {
    static const QRegularExpression blanksAroundBar(QStringLiteral(" ?\\| ?"));
    QString t = element;
    t.replace(blanksAroundBar, QStringLiteral("|"));

    FieldElement f;
    QString expr;
    const int c1 = t.indexOf(u':');
    const int c2 = c1 < 0 ? -1 : t.indexOf(u':', c1 + 1);
    // Decides what a lone prefix is: "%d:qty" sets the format, "cnt:qty" the specf.
    const bool formatFirst = t.startsWith(u'%');
    if (c1 < 0) {
        expr = t;
    } else if (c2 < 0) {
        (formatFirst ? f.format : f.specf) = t.left(c1);
        expr = t.mid(c1 + 1);
    } else {
        if (formatFirst) {
            f.format = t.left(c1);
            f.specf = t.mid(c1 + 1, c2 - c1 - 1);
        } else {
            f.specf = t.left(c1);
        }
        expr = t.mid(c2 + 1);
    }

    // "|s=" and "|c=" in either order, each running to the other or to the end.
    static const QRegularExpression styleMark(QStringLiteral("\\|[sS]\\s*="));
    static const QRegularExpression colourMark(QStringLiteral("\\|[cC]\\s*="));
    const QRegularExpressionMatch sm = styleMark.match(expr);
    const QRegularExpressionMatch cm = colourMark.match(expr);
    const int ps = sm.hasMatch() ? int(sm.capturedStart()) : -1;
    const int pc = cm.hasMatch() ? int(cm.capturedStart()) : -1;
    if (ps >= 0) {
        // The other mark ends the value only if it comes later. In "a|c=x|s=y" the colour stops at
        // position 5, where "|s=" begins, and the style runs to the end.
        const int end = pc > ps ? pc : int(expr.size());
        f.style = expr.mid(sm.capturedEnd(), end - sm.capturedEnd()).trimmed();
    }
    if (pc >= 0) {
        const int end = ps > pc ? ps : int(expr.size());
        f.colour = expr.mid(cm.capturedEnd(), end - cm.capturedEnd()).trimmed();
    }
    int cut = int(expr.size());
    if (ps >= 0) cut = std::min(cut, ps);
    if (pc >= 0) cut = std::min(cut, pc);
    f.expr = expr.left(cut).trimmed().left(254);
    f.style = f.style.left(254);
    f.colour = f.colour.left(254);
    f.format = f.format.trimmed().left(20);
    f.specf = platform::toLower(f.specf.trimmed()).left(10);
    return f;
}

// The 0 for other types carries through: defaultFormat makes an empty format of it, for which
// formatValue returns empty text.
char typeLetter(xbase::FieldType type) {
    using T = xbase::FieldType;
    switch (type) {
        case T::Character:
        case T::Varchar:
            return 'C';
        case T::Numeric:
        case T::Float:
            return 'N';
        case T::Integer:
            return 'I';
        case T::Double:
            return 'B';
        case T::Currency:
            return 'Y';
        case T::Date:
            return 'D';
        case T::DateTime:
            return 'T';
        case T::Logical:
            return 'L';
        case T::Memo:
            return 'M';
        default:
            return 0;
    }
}

QString defaultFormat(char type, int decimals) {
    switch (type) {
        case 'C':
            return QStringLiteral("%S");
        case 'I':
            return QStringLiteral("%d");
        case 'N':
        case 'B':
            return decimals > 0 ? QStringLiteral("%15.2f") : QStringLiteral("%d");
        case 'Y':
            return QStringLiteral("%15.2f");
        case 'D':
        case 'T':
            return QStringLiteral("%dt");
        case 'L':
            return QStringLiteral("%lg");
        case 'M':
            return QStringLiteral("%s");
        default:
            return QString();
    }
}

// Each pass tries one decimal fewer until the text fits. 1234.56 in width 6 is seven characters
// with two decimals, then "1234.6" fits; 12345678 does not fit even with none and comes back as
// six asterisks.
QString fixedNumber(double value, int width, int decimals) {
    if (!std::isfinite(value)) return width > 0 ? QString(width, u'*') : QString();
    for (int d = std::max(decimals, 0); d >= 0; --d) {
        // Halves round away from zero, as xBase does, despite the binary fraction.
        const double scale = std::pow(10.0, d);
        // 1.005 * 100 comes out just below 100.5 and would round down to 1.00; the factor lifts it
        // over the half, giving 1.01.
        double r = std::round(value * scale * (1.0 + 4 * std::numeric_limits<double>::epsilon()));
        if (r == 0) r = 0;  // no "-0"
        const QString s = QString::number(r / scale, 'f', d);
        if (width <= 0) return s;
        if (s.size() <= width) return s.rightJustified(width);
    }
    return QString(width, u'*');
}

namespace {

// What the characters between "%" and the code letter ask for. The digits stay a string because
// formatInteger drops the first of them before reading a width.
struct Flags {
    bool blankZero = false;
    bool plus = false;
    bool grouping = false;
    QString digits;
};

Flags readFlags(const QString& spec) {
    Flags f;
    for (QChar c : spec) {
        if (c == u' ')
            f.blankZero = true;
        else if (c == u'+')
            f.plus = true;
        else if (c == u'$')
            f.grouping = true;
        else if (c.isDigit())
            f.digits.append(c);
    }
    return f;
}

// Splits the integer digits of a number into groups of three, joined by a blank.
QString groupDigits(const QString& s) {
    int start = 0;
    while (start < s.size() && !s[start].isDigit()) ++start;
    int end = start;
    while (end < s.size() && s[end].isDigit()) ++end;
    if (end - start <= 3) return s;
    QString digits = s.mid(start, end - start);
    QString grouped;
    for (int i = 0; i < digits.size(); ++i) {
        // A blank goes in wherever a multiple of three digits remains: in 1234567 before positions
        // 1 and 4, giving "1 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.append(u' ');
        grouped.append(digits[i]);
    }
    return s.left(start) + grouped + s.mid(end);
}

QString applyFlags(QString s, double value, const Flags& f) {
    if (f.blankZero && value == 0) return QString();
    if (f.grouping) s = groupDigits(s);
    if (f.plus && value > 0) s.prepend(u'+');
    return s;
}

QString formatInteger(double x, const QString& spec, bool absolute) {
    const Flags f = readFlags(spec);
    double n = std::trunc(x);
    if (absolute) n = std::fabs(n);
    if (n == 0) n = 0;
    QString s = QString::number(n, 'f', 0);
    // The first digit is taken as the zero flag: "%08d" has digits "08", hence width 8, and -42
    // becomes "-0000042". A lone digit leaves nothing to read, so the width is 0 and nothing is
    // padded.
    const int width = f.digits.mid(1).toInt();
    if (width > s.size()) {
        // The width counts the minus sign; the zeros go after it.
        const bool negative = s.startsWith(u'-');
        QString digits = negative ? s.mid(1) : s;
        digits = digits.rightJustified(width - (negative ? 1 : 0), u'0');
        s = negative ? u'-' + digits : digits;
    }
    return applyFlags(s, n, f);
}

QString formatFixed(double x, const QString& spec, const FormatContext& ctx, bool general) {
    int width = ctx.width;
    int decimals = ctx.decimals;
    Flags f;
    const int dot = spec.indexOf(u'.');
    if (dot >= 0) {
        f = readFlags(spec.left(dot));
        width = f.digits.toInt();
        QString after;
        for (QChar c : spec.mid(dot + 1))
            if (c.isDigit()) after.append(c);
        decimals = after.toInt();
    }
    // The width limits the number but does not pad it: 3.5 under "%15.2f" gives "3.50".
    QString s = fixedNumber(x, width, decimals).trimmed();
    if (s.startsWith(u'*')) return s;
    if (general) {
        const int p = s.indexOf(u'.');
        if (p >= 0) {
            // Decimals go only when they are all zeros: "12.00" becomes "12", "12.50" stays.
            bool zeros = true;
            for (int i = p + 1; i < s.size(); ++i) zeros = zeros && s[i] == u'0';
            if (zeros) s.truncate(p);
        }
    }
    // The flags judge the rounded number: 0.004 with two decimals is "0.00", so it counts as zero
    // and gets no plus.
    return applyFlags(s, s.toDouble(), f);
}

QString formatScientific(double x, const QString& spec) {
    int decimals = 6;
    const int dot = spec.indexOf(u'.');
    if (dot >= 0) {
        QString after;
        for (QChar c : spec.mid(dot + 1))
            if (c.isDigit()) after.append(c);
        decimals = after.toInt();
    }
    return QString::asprintf("%.*E", decimals, x);
}

QString formatText(const xbase::Value& v, const QString& spec, bool trimBoth) {
    const Flags f = readFlags(spec);
    const int width = f.digits.toInt();
    if (v.isText()) {
        // The cut comes before trimming, so leading blanks count towards the width: "%5S" makes
        // "abc" of two blanks and "abcdef".
        QString t = v.asText();
        if (width > 0) t.truncate(width);
        while (!t.isEmpty() && t.back() == u' ') t.chop(1);
        if (trimBoth) {
            t = t.trimmed();
            if (width > 0) t.truncate(width);
        }
        return t;
    }
    if (v.isNumber()) {
        QString s = fixedNumber(v.asNumber(), 10, 0);
        return trimBoth ? s.trimmed() : s;
    }
    return QString();
}

// Russian takes the genitive after a day number, "05 марта 2024" (dts), and the nominative for a
// month alone, "март 2024" (dtm). Both arrays run from January, so month - 1 is the index.
const std::array<const char16_t*, 12> kMonthsGenitive = {
    u"января", u"февраля", u"марта",    u"апреля",  u"мая",    u"июня",
    u"июля",   u"августа", u"сентября", u"октября", u"ноября", u"декабря"};
const std::array<const char16_t*, 12> kMonthsNominative = {
    u"январь", u"февраль", u"март",     u"апрель",  u"май",    u"июнь",
    u"июль",   u"август",  u"сентябрь", u"октябрь", u"ноябрь", u"декабрь"};

QString two(int n) { return QString::number(n).rightJustified(2, u'0'); }

// The code must match exactly, although formatValue sends here any format that merely contains a
// word code: "%10dt" matches none and gives empty text.
QString formatWordCode(const xbase::Value& v, const QString& code, const FormatContext& ctx) {
    const bool dated = v.isDate() || v.isDateTime();
    if (code == u"sp") return QString();
    if (code == u"dt") {
        if (!dated) return QString();
        const QDate d = v.asDate();
        const QChar sep = ctx.dateSeparator;
        if (!d.isValid())
            return QStringLiteral("  ") + sep + QStringLiteral("  ") + sep + QStringLiteral("    ");
        return two(d.day()) + sep + two(d.month()) + sep +
               QString::number(d.year()).rightJustified(4, u'0');
    }
    if (code == u"dt2" || code == u"dts" || code == u"dtm") {
        if (!dated || !v.asDate().isValid()) return QString();
        const QDate d = v.asDate();
        const QString year = QString::number(d.year()).rightJustified(4, u'0');
        if (code == u"dt2") return two(d.day()) + u'.' + two(d.month()) + u'.' + year.right(2);
        if (code == u"dts")
            return two(d.day()) + u' ' + QString::fromUtf16(kMonthsGenitive[d.month() - 1]) + u' ' +
                   year;
        return QString::fromUtf16(kMonthsNominative[d.month() - 1]) + u' ' + year;
    }
    if (code == u"tm") {
        if (v.isDateTime()) {
            const QDateTime t = v.asDateTime();
            if (!t.isValid()) return QString();
            return two(t.time().hour()) + u':' + two(t.time().minute()) + u':' +
                   two(t.time().second());
        }
        if (v.isNumber()) {
            // A number counts as minutes, and neither part is padded: 125 gives "2:5".
            const qint64 minutes = qint64(std::trunc(v.asNumber()));
            return QString::number(minutes / 60) + u':' + QString::number(minutes % 60);
        }
        return QString();
    }
    if (code == u"lg" || code == u"lg1" || code == u"lg2") {
        bool truth;
        if (v.isLogical())
            truth = v.asLogical();
        else if (v.isNumber())
            truth = v.asNumber() != 0;
        else
            return QString();
        if (code == u"lg") return truth ? QStringLiteral("*") : QString();
        if (code == u"lg1") return truth ? QStringLiteral("Да") : QStringLiteral("Нет");
        return truth ? QStringLiteral("+") : QStringLiteral("-");
    }
    return QString();
}

}  // namespace

QString formatValue(const xbase::Value& value, const QString& format, const FormatContext& ctx) {
    if (value.isNull()) return QString();
    QString f = format;
    if (f.startsWith(u'%')) f.remove(0, 1);
    while (!f.isEmpty() && f.back() == u' ') f.chop(1);
    if (f.isEmpty()) return QString();
    const QString lower = f.toLower();
    // Tested before the one-letter codes, which look at the last letter alone and would take "lg"
    // for "g" and "dts" for "s".
    for (const char* word : {"sp", "dt", "lg", "tm"})
        if (lower.contains(QLatin1String(word))) return formatWordCode(value, lower, ctx);

    const QChar code = f.back();
    const QString spec = f.chopped(1);
    const bool number = value.isNumber();
    const double x = value.asNumber();
    switch (code.unicode()) {
        case 'd':
        case 'D':
        case 'i':
        case 'I':
            return number ? formatInteger(x, spec, false) : QString();
        case 'u':
        case 'U':
            return number ? formatInteger(x, spec, true) : QString();
        case 'f':
        case 'F':
            return number ? formatFixed(x, spec, ctx, false) : QString();
        case 'g':
        case 'G':
            return number ? formatFixed(x, spec, ctx, true) : QString();
        case 'e':
        case 'E':
            return number ? formatScientific(x, spec) : QString();
        case 'x':
        case 'X': {
            if (!number) return QString();
            const double t = std::trunc(x);
            // Converting a double beyond the range of qint64 is undefined in C++, so such numbers
            // become 0. The cast to quint32 then keeps the low 32 bits: -1 prints as FFFFFFFF.
            const qint64 wide = std::fabs(t) < 9.2e18 ? qint64(t) : 0;
            return QStringLiteral("%1").arg(quint32(wide), 8, 16, QLatin1Char('0')).toUpper();
        }
        case 's':
            return formatText(value, spec, false);
        case 'S':
            return formatText(value, spec, true);
        default:
            return QString();
    }
}

namespace {

// Unicode character to its Windows-1251 byte, for the upper half of the code page.
struct UpperHalf {
    // One entry for each UTF-16 unit, so byteOf can index without a range check; -1 marks a
    // character with no byte in the upper half.
    std::vector<short> bytes = std::vector<short>(0x10000, -1);
    UpperHalf() {
        QByteArray all;
        for (int b = 0x80; b < 0x100; ++b) all.append(char(b));
        const QString s = platform::decode(all);
        // Reversing what platform::decode makes of the bytes 0x80 to 0xFF keeps the table in step
        // with the decoding of templates; it relies on one UTF-16 unit for each byte.
        for (int i = 0; i < 128 && i < s.size(); ++i) bytes[s[i].unicode()] = short(0x80 + i);
    }
    int byteOf(char16_t c) const { return bytes[c]; }
};

}  // namespace

QByteArray rtfText(const QString& text, bool memo) {
    static const UpperHalf upper;
    QByteArray out;
    out.reserve(text.size() + 8);
    const int n = int(text.size());
    bool wide = false;
    for (QChar c : text) wide = wide || c.unicode() >= 0x80;
    // Letters beyond ASCII go out as \uN with the Windows-1251 byte as the fallback, so that
    // they read right whatever the font's character set; the group keeps \uc1 to this value.
    if (wide) out.append("{\\uc1 ");
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (memo && c == u'\r') {
            out.append(" \\par ");
            continue;
        }
        // The CR already wrote the break, so a CR LF pair makes one paragraph end, not two.
        if (memo && c == u'\n') continue;
        if (c == u'\\') {
            // The order table's own line break between the lines of one field.
            if (text.mid(i, 5) == u"\\line" && (i + 5 == n || text[i + 5] == u' ')) {
                // With the loop's own step, i += 4 passes all five characters. The blank after
                // them is copied next and ends the control word; the check for it keeps "\linear"
                // from matching, which is escaped instead.
                out.append("\\line");
                i += 4;
                continue;
            }
            out.append("\\\\");
            continue;
        }
        if (c == u'{' || c == u'}') {
            out.append('\\');
            out.append(char(c));
            continue;
        }
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        // RTF wants a signed 16-bit number; "?" stands for what the code page lacks.
        out.append("\\u");
        out.append(QByteArray::number(int(int16_t(c))));
        const int b = upper.byteOf(c);
        if (b >= 0) {
            out.append("\\'");
            out.append(QByteArray::number(b, 16));
        } else {
            out.append('?');
        }
    }
    if (wide) out.append('}');
    return out;
}

}  // namespace rtf
