// The built-in functions: argument signatures, result types and evaluation.

#include <QRegularExpression>
#include <array>
#include <climits>
#include <cmath>

#include "platform/clock.h"
#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/exprinternal.h"

namespace xbase::detail {

namespace {

using R = platform::Result<TypeInfo>;

// Longest string a function may build: what xBase allows, and a guard against a filter
// asking for gigabytes with REPLICATE() or SPACE().
constexpr qsizetype kMaxString = 16777184;

// Truncates toward zero and clamps to the int range, since casting an out-of-range double to int
// is undefined. 2.9 gives 2, -2.7 gives -2, 1e12 gives INT_MAX, and NaN or an infinity gives 0.
// Callers therefore only have to check the range that matters to them.
int toInt(double d) {
    if (!std::isfinite(d)) return 0;
    const double t = std::trunc(d);
    if (t > INT_MAX) return INT_MAX;
    if (t < INT_MIN) return INT_MIN;
    return int(t);
}

// Gives a number only when the argument is a numeric literal. The result-type functions use it to
// fix a width before any record is read; for any other expression they get nullopt and must fall
// back to an unknown width or an upper bound.
std::optional<int> constInt(const BoundNode& n) {
    if (n.kind == ExprNode::Kind::Literal && n.value.isNumber()) return toInt(n.value.asNumber());
    return std::nullopt;
}

// Declared width of the first argument. -1 means the width is not known, so callers test for >= 0
// before doing arithmetic with it.
int width0(const BoundNode& n) { return n.args.empty() ? -1 : n.args[0].type.width; }

// Call it before building a string from a computed size. When it returns true the failure is
// already recorded in ctx, so the caller just returns an empty Value and must not fail a second
// time.
bool tooLong(qsizetype size, const BoundNode& node, EvalContext& ctx) {
    if (size <= kMaxString) return false;
    ctx.fail(QStringLiteral("%1(): string is too long to fit").arg(node.name), node.position);
    return true;
}

// Result types -------------------------------------------------------------------------------

R tChar(const BoundNode&) { return TypeInfo{ExprType::Character, -1, 0}; }
// The first argument's width serves as an upper bound here: trimming and CHRTRAN() can return
// fewer characters than that.
R tCharSame(const BoundNode& n) { return TypeInfo{ExprType::Character, width0(n), 0}; }
R tChar1(const BoundNode&) { return TypeInfo{ExprType::Character, 1, 0}; }
R tChar8(const BoundNode&) { return TypeInfo{ExprType::Character, 8, 0}; }
R tNum(const BoundNode&) { return TypeInfo{ExprType::Numeric, -1, 0}; }
// Keeps the argument's decimals, so that text conversions that read the static type, such as
// PADL(ABS(x), 10), show as many decimals as x itself has.
R tNumSame(const BoundNode& n) {
    return TypeInfo{ExprType::Numeric, -1, n.args.empty() ? 0 : n.args[0].type.decimals};
}
R tNum2(const BoundNode&) { return TypeInfo{ExprType::Numeric, -1, 2}; }
R tLogical(const BoundNode&) { return TypeInfo{ExprType::Logical, 1, 0}; }
R tDate(const BoundNode&) { return TypeInfo{ExprType::Date, 8, 0}; }
R tDateTime(const BoundNode&) { return TypeInfo{ExprType::DateTime, 14, 0}; }

// Serves both LEFT() and RIGHT(). A literal count is capped by the source width: LEFT(c, 20) on a
// 10-wide c is typed as 10 wide, and a negative count as 0. Without a literal count the source
// width remains as the bound.
R tLeft(const BoundNode& n) {
    const int w = width0(n);
    if (auto k = constInt(n.args[1])) {
        const int c = std::max(0, *k);
        return TypeInfo{ExprType::Character, w >= 0 ? std::min(c, w) : c, 0};
    }
    return TypeInfo{ExprType::Character, w, 0};
}

// Mirrors the clipping in fSubstr so that the declared width matches what evaluation can return.
// For a 10-wide source and a start of 8, rest is 10 - 8 + 1 = 3; a length of 5 is then cut to 3,
// while a length of 2 stays 2.
R tSubstr(const BoundNode& n) {
    const int w = width0(n);
    const std::optional<int> start = constInt(n.args[1]);
    int rest = -1;
    // A literal start below 1 makes fSubstr return an empty string, hence width 0 and not the full
    // width.
    if (start && w >= 0) rest = *start < 1 ? 0 : std::max(0, w - *start + 1);
    if (n.args.size() > 2) {
        if (auto len = constInt(n.args[2])) {
            const int c = std::max(0, *len);
            return TypeInfo{ExprType::Character, rest >= 0 ? std::min(c, rest) : c, 0};
        }
    }
    // With no literal length, the remainder after the start is the best bound; if the start is not
    // a literal either, the source width still holds.
    return TypeInfo{ExprType::Character, rest >= 0 ? rest : w, 0};
}

// The pad functions return exactly the requested width, cutting or filling as needed, so a literal
// width is the result width and the source width plays no part.
R tPad(const BoundNode& n) {
    auto k = constInt(n.args[1]);
    return TypeInfo{ExprType::Character, k ? std::max(0, *k) : -1, 0};
}

// The 10 here and the default width in fStr must stay the same, or the declared width would
// disagree with the text produced.
R tStr(const BoundNode& n) {
    if (n.args.size() < 2) return TypeInfo{ExprType::Character, 10, 0};
    auto k = constInt(n.args[1]);
    return TypeInfo{ExprType::Character, k ? std::max(0, *k) : -1, 0};
}

R tSpace(const BoundNode& n) {
    auto k = constInt(n.args[0]);
    return TypeInfo{ExprType::Character, k ? std::max(0, *k) : -1, 0};
}

R tReplicate(const BoundNode& n) {
    auto k = constInt(n.args[1]);
    const int w = width0(n);
    if (k && w >= 0) return TypeInfo{ExprType::Character, std::max(0, *k) * w, 0};
    return TypeInfo{ExprType::Character, -1, 0};
}

// Only the presence of a second argument counts, as in fDtoc: it selects the yyyymmdd form, which
// is 8 characters in every setting.
R tDtoc(const BoundNode& n) {
    if (n.args.size() > 1) return TypeInfo{ExprType::Character, 8, 0};
    return TypeInfo{ExprType::Character, -1, 0};  // depends on SET CENTURY
}

R tTtoc(const BoundNode& n) {
    if (n.args.size() > 1) return TypeInfo{ExprType::Character, 14, 0};
    return TypeInfo{ExprType::Character, -1, 0};
}

// ROUND(x, 2) is typed with 2 decimals. A negative literal, which rounds to tens or hundreds, is
// typed with 0, as is a count that is known only at evaluation.
R tRound(const BoundNode& n) {
    auto k = constInt(n.args[1]);
    return TypeInfo{ExprType::Numeric, -1, k ? std::max(0, *k) : 0};
}

// Two values that may be returned in place of each other: one type when both agree.
TypeInfo either(const TypeInfo& a, const TypeInfo& b) {
    auto open = [](ExprType t) { return t == ExprType::Unknown || t == ExprType::Null; };
    // An untyped or null second value adds nothing, so the first type stands, but its width is
    // dropped because the other value might be longer. When the first is Null as well, nothing is
    // known and the default TypeInfo is returned.
    if (open(b.type))
        return a.type == ExprType::Null ? TypeInfo{} : TypeInfo{a.type, -1, a.decimals};
    if (open(a.type)) return TypeInfo{b.type, -1, b.decimals};
    // Differing types are not an error here: IIF() may return a number in one branch and text in
    // the other, and the type is then settled only by the value itself.
    if (a.type != b.type) return TypeInfo{};
    // Takes the wider of two known widths, so either value fits: 5 and 12 give 12. One unknown
    // width makes the result unknown.
    const int w = a.width >= 0 && b.width >= 0 ? std::max(a.width, b.width) : -1;
    return TypeInfo{a.type, w, std::max(a.decimals, b.decimals)};
}

R tIif(const BoundNode& n) { return either(n.args[1].type, n.args[2].type); }
R tNvl(const BoundNode& n) { return either(n.args[0].type, n.args[1].type); }

// Folds the argument types from left to right and rejects a mix at binding time, before any record
// is evaluated. Null and untyped arguments pass; for the latter the comparison in minMax decides
// at run time.
R tMinMax(const BoundNode& n) {
    TypeInfo acc = n.args[0].type;
    for (size_t i = 1; i < n.args.size(); ++i) {
        const TypeInfo& t = n.args[i].type;
        const bool known = t.type != ExprType::Unknown && t.type != ExprType::Null &&
                           acc.type != ExprType::Unknown && acc.type != ExprType::Null;
        if (known && t.type != acc.type)
            return R::fail(
                QStringLiteral("%1(): argument %2 must be %3 like the first, not %4 (position %5)")
                    .arg(n.name)
                    .arg(i + 1)
                    .arg(describeType(acc.type), describeType(t.type))
                    .arg(n.args[i].position));
        // The running type also picks up a type from a later argument: after MAX(NULL, 5, ...) acc
        // has become Numeric, and the arguments that follow are checked against that.
        acc = either(acc, t);
    }
    return acc;
}

R tTransform(const BoundNode& n) {
    // Without a picture, text is returned unchanged and keeps its width; other types are converted
    // by valueText, whose length depends on the value or the settings.
    if (n.args.size() == 1)
        return TypeInfo{ExprType::Character,
                        n.args[0].type.type == ExprType::Character ? width0(n) : -1, 0};
    // A literal template gives one output character per template character, for numbers and text
    // alike, so its length is the width. Pictures starting with @ are left open because functions
    // such as @R and the space after them are not part of the output.
    const BoundNode& pic = n.args[1];
    if (pic.kind == ExprNode::Kind::Literal && pic.value.isText() &&
        !pic.value.asText().startsWith(u'@'))
        return TypeInfo{ExprType::Character, int(pic.value.asText().size()), 0};
    return TypeInfo{ExprType::Character, -1, 0};
}

// Conversions used by several functions -----------------------------------------------------

QString valueText(const Value& v, int decimals, const ExprSettings& s) {
    // Covers each value kind without failing, so PADL() and TRANSFORM() can take values that are
    // not text. The decimals argument matters for numbers only, and the settings for dates and
    // datetimes only.
    switch (v.kind()) {
        case Value::Kind::Text:
            return v.asText();
        case Value::Kind::Number:
            return formatNumber(v.asNumber(), decimals);
        case Value::Kind::Date:
            return formatDate(v.asDate(), s);
        case Value::Kind::DateTime:
            return formatDateTime(v.asDateTime(), s);
        case Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral(".T.") : QStringLiteral(".F.");
        case Value::Kind::Null:
            return QStringLiteral(".NULL.");
        case Value::Kind::Binary:
            // Latin-1 maps each byte to one character, so the text has as many characters as the
            // value has bytes.
            return QString::fromLatin1(v.asBinary());
    }
    return QString();
}

// The test behind EMPTY() and EVL(). Text counts as empty if it holds nothing but spaces, tabs and
// line breaks, which includes text of length 0. Null is not empty, so fEvl has to test for null
// separately.
bool isEmptyValue(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Text:
            for (QChar c : v.asText())
                if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
            return true;
        case Value::Kind::Number:
            return v.asNumber() == 0;
        case Value::Kind::Date:
            return !v.asDate().isValid();
        case Value::Kind::DateTime:
            return !v.asDateTime().isValid();
        case Value::Kind::Logical:
            return !v.asLogical();
        case Value::Kind::Binary:
            return v.asBinary().isEmpty();
        case Value::Kind::Null:
            return false;
    }
    return false;
}

// Position (1-based) of the n-th occurrence of what in text, searching forward or backward.
int findNth(const QString& what, const QString& text, int nth, bool backward, bool noCase) {
    // An empty search string would match at each position, so it is reported as not found, as is
    // an occurrence number below 1.
    if (what.isEmpty() || nth < 1) return 0;
    const QString w = noCase ? platform::toUpper(what) : what;
    const QString t = noCase ? platform::toUpper(text) : text;
    qsizetype from = backward ? t.size() - w.size() : 0;
    while (true) {
        // A negative start must not reach lastIndexOf, because Qt counts it from the end of the
        // string and the search would begin again there. It arises when what is longer than text,
        // and after a match at index 0.
        const qsizetype at =
            backward ? (from < 0 ? -1 : t.lastIndexOf(w, from)) : t.indexOf(w, from);
        if (at < 0) return 0;
        if (--nth == 0) return int(at) + 1;
        // Moves by one character and not by the length of the match, so overlapping occurrences
        // count: 'aa' in 'aaaa' is found at 1, 2 and 3. Backward, the second 'a' of 'banana' is
        // found at index 3 and reported as 4.
        from = backward ? at - 1 : at + 1;
    }
}

// Functions -----------------------------------------------------------------------------------

#define FN(name) Value name(const Value* a, int n, const BoundNode& node, EvalContext& ctx)
// Casts the FN parameters to void, so that functions using only some of them compile without
// unused-parameter warnings. It has no effect on functions that do use them.
#define UNUSED_ARGS (void)a, (void)n, (void)node, (void)ctx

FN(fUpper) {
    UNUSED_ARGS;
    return Value::text(platform::toUpper(a[0].asText()));
}
FN(fLower) {
    UNUSED_ARGS;
    return Value::text(platform::toLower(a[0].asText()));
}

// Strips spaces only, not tabs or line breaks, in contrast to the wider set isEmptyValue accepts.
// A value can therefore be EMPTY() and still have a length after ALLTRIM().
QString trimLeft(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ') ++i;
    return s.mid(i);
}
QString trimRight(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && s[e - 1] == u' ') --e;
    return s.left(e);
}
FN(fAlltrim) {
    UNUSED_ARGS;
    return Value::text(trimLeft(trimRight(a[0].asText())));
}
FN(fTrim) {
    UNUSED_ARGS;
    return Value::text(trimRight(a[0].asText()));
}
FN(fLtrim) {
    UNUSED_ARGS;
    return Value::text(trimLeft(a[0].asText()));
}

FN(fLeft) {
    UNUSED_ARGS;
    const int k = toInt(a[1].asNumber());
    // The guard is needed because QString::left() returns the whole string for a negative count;
    // the same holds for right() in fRight.
    return Value::text(k <= 0 ? QString() : a[0].asText().left(k));
}
FN(fRight) {
    UNUSED_ARGS;
    const int k = toInt(a[1].asNumber());
    return Value::text(k <= 0 ? QString() : a[0].asText().right(k));
}
FN(fSubstr) {
    UNUSED_ARGS;
    const QString s = a[0].asText();
    const int start = toInt(a[1].asNumber());
    // Positions are 1-based. A start outside 1 to the length gives an empty string and is not
    // pulled back into range, which is also what tSubstr assumes.
    if (start < 1 || start > s.size()) return Value::text(QString());
    if (n < 3) return Value::text(s.mid(start - 1));
    const int len = toInt(a[2].asNumber());
    // A length of -1 means "to the end" for QString::mid(), so zero and negative lengths are
    // answered before the call.
    return Value::text(len <= 0 ? QString() : s.mid(start - 1, len));
}

// Shared by the three pad functions; side is -1 to fill on the left, 1 on the right and 0 on both.
// The value is first turned into text with the decimals of its static type, so a numeric field
// with 2 decimals pads as 5.00 and not as 5.
Value pad(const Value* a, int n, const BoundNode& node, EvalContext& ctx, int side) {
    const QString s = valueText(a[0], node.args[0].type.decimals, *ctx.settings);
    const int width = toInt(a[1].asNumber());
    if (width <= 0) return Value::text(QString());
    if (tooLong(width, node, ctx)) return Value();
    QChar fill = u' ';
    if (n > 2 && !a[2].asText().isEmpty()) fill = a[2].asText()[0];
    // Text that is too long keeps its leftmost characters whichever side is being filled, so
    // PADL('abcdef', 4) is 'abcd'.
    if (s.size() >= width) return Value::text(s.left(width));
    const qsizetype extra = width - s.size();
    // When centring, an odd surplus goes to the right: 'abc' in width 8 leaves 5 to fill, 2 before
    // the text and 3 after it.
    const qsizetype left = side < 0 ? extra : (side == 0 ? extra / 2 : 0);
    return Value::text(QString(left, fill) + s + QString(extra - left, fill));
}
FN(fPadl) { return pad(a, n, node, ctx, -1); }
FN(fPadr) { return pad(a, n, node, ctx, 1); }
FN(fPadc) { return pad(a, n, node, ctx, 0); }

FN(fStr) {
    UNUSED_ARGS;
    const int width = n > 1 ? toInt(a[1].asNumber()) : 10;
    const int decimals = n > 2 ? toInt(a[2].asNumber()) : 0;
    // Checked before formatting, which would otherwise build text as long as the argument asks
    // for. Negative decimals are treated as 0, and a width of zero or less yields an empty string
    // in formatStr.
    if (width > 255 || decimals > 255) {
        ctx.fail(QStringLiteral("STR(): width and decimals must not exceed 255"), node.position);
        return Value();
    }
    return Value::text(formatStr(a[0].asNumber(), width, std::max(0, decimals)));
}

FN(fVal) {
    UNUSED_ARGS;
    // Takes the longest numeric start of the text and ignores the rest: '  12.5kg' gives 12.5,
    // '.5' gives 0.5, and '1e' gives 1 because an exponent without digits is not part of the
    // match. Being static, the expression is compiled once.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = re.match(a[0].asText());
    if (!m.hasMatch()) return Value::number(0);
    const double d = m.captured(1).toDouble();
    // A number too large for a double, such as '1e999', becomes infinite on conversion and is
    // returned as 0.
    return Value::number(std::isfinite(d) ? d : 0);
}

FN(fLen) {
    UNUSED_ARGS;
    return Value::number(double(a[0].asText().size()));
}

FN(fAt) {
    UNUSED_ARGS;
    return Value::number(
        findNth(a[0].asText(), a[1].asText(), n > 2 ? toInt(a[2].asNumber()) : 1, false, false));
}
FN(fAtc) {
    UNUSED_ARGS;
    return Value::number(
        findNth(a[0].asText(), a[1].asText(), n > 2 ? toInt(a[2].asNumber()) : 1, false, true));
}
FN(fRat) {
    UNUSED_ARGS;
    return Value::number(
        findNth(a[0].asText(), a[1].asText(), n > 2 ? toInt(a[2].asNumber()) : 1, true, false));
}
FN(fOccurs) {
    UNUSED_ARGS;
    const QString w = a[0].asText(), t = a[1].asText();
    if (w.isEmpty()) return Value::number(0);
    int count = 0;
    // Steps by one character, so overlapping occurrences are counted just as findNth counts them:
    // 'aa' occurs 3 times in 'aaaa'.
    for (qsizetype at = t.indexOf(w); at >= 0; at = t.indexOf(w, at + 1)) ++count;
    return Value::number(count);
}

// Unlike OCCURS(), it resumes after the whole match, so replaced stretches never overlap and
// inserted text is not searched again. STRTRAN('a-a-a', 'a', 'b', 2, 1) skips the first match,
// copies 'a-', adds 'b' and then the rest, giving 'a-b-a'.
FN(fStrtran) {
    UNUSED_ARGS;
    const QString s = a[0].asText(), find = a[1].asText();
    const QString repl = n > 2 ? a[2].asText() : QString();
    const int start = n > 3 ? std::max(1, toInt(a[3].asNumber())) : 1;
    const int count = n > 4 ? toInt(a[4].asNumber()) : INT_MAX;
    if (find.isEmpty() || count <= 0) return Value::text(s);
    QString out;
    qsizetype from = 0;
    int seen = 0, done = 0;
    for (qsizetype at = s.indexOf(find); at >= 0 && done < count;
         at = s.indexOf(find, at + find.size())) {
        // A skipped match leaves from where it was, so its text is copied unchanged with the next
        // piece or with the tail.
        if (++seen < start) continue;
        out += QStringView(s).mid(from, at - from);
        out += repl;
        from = at + find.size();
        ++done;
        // Checked after each replacement, so a long replacement string stops the loop soon after
        // the limit is passed and not only once the full result is in memory.
        if (tooLong(out.size(), node, ctx)) return Value();
    }
    out += QStringView(s).mid(from);
    if (tooLong(out.size(), node, ctx)) return Value();
    return Value::text(out);
}

FN(fChrtran) {
    UNUSED_ARGS;
    const QString s = a[0].asText(), from = a[1].asText(), to = a[2].asText();
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // The first position of the character in from decides. A character with no partner in to
        // is deleted: CHRTRAN('abc', 'ab', 'x') turns a into x, drops b and keeps c, giving 'xc'.
        // The result is thus never longer than the source.
        const qsizetype i = from.indexOf(c);
        if (i < 0)
            out += c;
        else if (i < to.size())
            out += to[i];
    }
    return Value::text(out);
}

FN(fReplicate) {
    UNUSED_ARGS;
    const QString s = a[0].asText();
    const int k = toInt(a[1].asNumber());
    if (k <= 0 || s.isEmpty()) return Value::text(QString());
    // The count is widened to qsizetype before multiplying; the product of two ints could overflow
    // and slip under the limit.
    if (tooLong(qsizetype(k) * s.size(), node, ctx)) return Value();
    return Value::text(s.repeated(k));
}

FN(fSpace) {
    UNUSED_ARGS;
    const int k = toInt(a[0].asNumber());
    if (k <= 0) return Value::text(QString());
    if (tooLong(k, node, ctx)) return Value();
    return Value::text(QString(k, u' '));
}

FN(fChr) {
    UNUSED_ARGS;
    const double d = a[0].asNumber();
    // Written as a negated range test so that NaN, for which each comparison is false, is rejected
    // too. Fractions are truncated afterwards, so 65.9 is code 65.
    if (!(d >= 0 && d < 256)) {
        ctx.fail(QStringLiteral("CHR(): the code must be from 0 to 255"), node.position);
        return Value();
    }
    const char byte = char(toInt(d));
    return Value::text(platform::decode(QByteArray(&byte, 1)));
}

FN(fAsc) {
    UNUSED_ARGS;
    const QString s = a[0].asText();
    if (s.isEmpty()) return Value::number(0);
    // The cast to uchar keeps codes from 128 up positive; char may be signed, and such a code
    // would then come out negative.
    return Value::number(uchar(platform::encode(s.left(1)).at(0)));
}

FN(fDtos) {
    UNUSED_ARGS;
    const QDate d = a[0].asDate();
    // A blank date gives 8 spaces, which keeps the width promised by tChar8 and sorts before all
    // real dates in a text comparison.
    return Value::text(d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString(8, u' '));
}

FN(fDtoc) {
    UNUSED_ARGS;
    // The value of the second argument is not looked at; giving one is enough to choose the form
    // that does not depend on the date settings.
    if (n > 1) return fDtos(a, 1, node, ctx);
    return Value::text(formatDate(a[0].asDate(), *ctx.settings));
}

FN(fCtod) {
    UNUSED_ARGS;
    // Text that is not a date gives a blank date and no error, in contrast to DATE(), which fails
    // on an impossible combination.
    return Value::date(parseDate(a[0].asText(), *ctx.settings));
}

FN(fDate) {
    UNUSED_ARGS;
    if (n == 0) return Value::date(platform::Clock::current().now().date());
    const QDate d(toInt(a[0].asNumber()), toInt(a[1].asNumber()), toInt(a[2].asNumber()));
    // DATE(2023, 2, 29) ends the evaluation with an error, so a mistyped constant in a filter does
    // not silently become a blank date.
    if (!d.isValid()) {
        ctx.fail(QStringLiteral("DATE(): no such date"), node.position);
        return Value();
    }
    return Value::date(d);
}

FN(fDatetime) {
    UNUSED_ARGS;
    if (n == 0) {
        QDateTime t = platform::Clock::current().now();
        // Drops the milliseconds. Otherwise the current time would differ from a value with the
        // same hour, minute and second built from arguments.
        t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
        return Value::dateTime(t);
    }
    // The signature allows 0 to 6 arguments, so one or two must be refused here before a[2] is
    // read. Missing hours, minutes and seconds count as 0.
    if (n < 3) {
        ctx.fail(QStringLiteral("DATETIME(): give year, month and day"), node.position);
        return Value();
    }
    const QDate d(toInt(a[0].asNumber()), toInt(a[1].asNumber()), toInt(a[2].asNumber()));
    const QTime t(n > 3 ? toInt(a[3].asNumber()) : 0, n > 4 ? toInt(a[4].asNumber()) : 0,
                  n > 5 ? toInt(a[5].asNumber()) : 0);
    if (!d.isValid() || !t.isValid()) {
        ctx.fail(QStringLiteral("DATETIME(): no such date or time"), node.position);
        return Value();
    }
    return Value::dateTime(QDateTime(d, t));
}

FN(fTtod) {
    UNUSED_ARGS;
    return Value::date(a[0].asDate());
}
FN(fDtot) {
    UNUSED_ARGS;
    return Value::dateTime(a[0].asDateTime());
}

FN(fTtoc) {
    UNUSED_ARGS;
    const QDateTime t = a[0].asDateTime();
    if (n > 1)
        return Value::text(t.isValid() ? t.toString(QStringLiteral("yyyyMMddHHmmss"))
                                       : QString(14, u' '));
    return Value::text(formatDateTime(t, *ctx.settings));
}

FN(fYear) {
    UNUSED_ARGS;
    const QDate d = a[0].asDate();
    // A blank date has no parts and is reported as 0, a number no month or day can have.
    return Value::number(d.isValid() ? d.year() : 0);
}
FN(fMonth) {
    UNUSED_ARGS;
    const QDate d = a[0].asDate();
    return Value::number(d.isValid() ? d.month() : 0);
}
FN(fDay) {
    UNUSED_ARGS;
    const QDate d = a[0].asDate();
    return Value::number(d.isValid() ? d.day() : 0);
}

FN(fIif) {
    UNUSED_ARGS;
    // IIF() is marked Lazy and works from node.args, leaving a untouched. Only the condition and
    // the chosen branch are evaluated, so IIF(y = 0, 0, MOD(x, y)) does not fail with a division
    // by zero. ctx.failed must be tested before the condition is used.
    const Value c = evalNode(node.args[0], ctx);
    if (ctx.failed) return Value();
    if (!c.isNull() && !c.isLogical()) {
        ctx.fail(QStringLiteral("IIF(): argument 1 must be logical, not %1").arg(describeKind(c)),
                 node.args[0].position);
        return Value();
    }
    return evalNode(node.args[c.asLogical() ? 1 : 2], ctx);
}

FN(fEmpty) {
    UNUSED_ARGS;
    return Value::logical(isEmptyValue(a[0]));
}
FN(fIsnull) {
    UNUSED_ARGS;
    return Value::logical(a[0].isNull());
}
FN(fIsblank) {
    UNUSED_ARGS;
    // Unlike EMPTY(), zero and .F. are values, not blanks; a blank field is blank.
    const Value& v = a[0];
    // Comes first because a blank numeric or logical field would otherwise fall to the default
    // case and be taken for a value.
    if (v.isBlank()) return Value::logical(true);
    switch (v.kind()) {
        case Value::Kind::Text:
            // Only spaces count as blank here, so text holding a tab or a line break is EMPTY()
            // but not ISBLANK().
            for (QChar c : v.asText())
                if (c != u' ') return Value::logical(false);
            return Value::logical(true);
        case Value::Kind::Date:
        case Value::Kind::DateTime:
        case Value::Kind::Binary:
            return Value::logical(isEmptyValue(v));
        default:
            return Value::logical(false);
    }
}
FN(fNvl) {
    UNUSED_ARGS;
    return a[0].isNull() ? a[1] : a[0];
}
FN(fEvl) {
    UNUSED_ARGS;
    // Null is tested first because isEmptyValue() answers false for it; both cases yield the
    // replacement.
    return a[0].isNull() || isEmptyValue(a[0]) ? a[1] : a[0];
}

// Handles nulls itself, since its table entry lacks NullIn. A match wins even if a null came
// earlier in the list. With no match but a null in the list the answer is unknown, because the
// null might have been equal, so an empty Value is returned and not .F.
FN(fInlist) {
    UNUSED_ARGS;
    if (a[0].isNull()) return Value();
    bool sawNull = false;
    for (int i = 1; i < n; ++i) {
        if (a[i].isNull()) {
            sawNull = true;
            continue;
        }
        std::optional<int> c = compareValues(a[0], a[i], ExprOp::Eq, node, ctx);
        if (!c) return Value();
        if (*c == 0) return Value::logical(true);
    }
    return sawNull ? Value() : Value::logical(false);
}

FN(fBetween) {
    UNUSED_ARGS;
    // Both bounds are inclusive and are compared one after the other. A comparison without a
    // result ends the function with an empty Value before the next step uses it.
    std::optional<int> lo = compareValues(a[0], a[1], ExprOp::Ge, node, ctx);
    if (!lo) return Value();
    std::optional<int> hi = compareValues(a[0], a[2], ExprOp::Le, node, ctx);
    if (!hi) return Value();
    return Value::logical(*lo >= 0 && *hi <= 0);
}

FN(fDeleted) {
    UNUSED_ARGS;
    // Reads the record set in ctx and takes no arguments, so ctx.record must point to a record
    // when this runs; the same goes for fRecno.
    return Value::logical(ctx.record->deleted());
}
FN(fRecno) {
    UNUSED_ARGS;
    return Value::number(ctx.record->recno());
}

// Keeps the index of the best argument so far and returns that argument itself, with its kind
// intact. Only a strict improvement moves the index, so of several equal arguments the first is
// returned.
Value minMax(const Value* a, int n, const BoundNode& node, EvalContext& ctx, bool wantMax) {
    int best = 0;
    for (int i = 1; i < n; ++i) {
        std::optional<int> c = compareValues(a[i], a[best], ExprOp::Lt, node, ctx);
        if (!c) return Value();
        if (wantMax ? *c > 0 : *c < 0) best = i;
    }
    return a[best];
}
FN(fMin) { return minMax(a, n, node, ctx, false); }
FN(fMax) { return minMax(a, n, node, ctx, true); }

FN(fAbs) {
    UNUSED_ARGS;
    return Value::number(std::fabs(a[0].asNumber()));
}
FN(fInt) {
    UNUSED_ARGS;
    return Value::number(std::trunc(a[0].asNumber()));
}
FN(fCeiling) {
    UNUSED_ARGS;
    return Value::number(std::ceil(a[0].asNumber()));
}
FN(fFloor) {
    UNUSED_ARGS;
    return Value::number(std::floor(a[0].asNumber()));
}
FN(fRound) {
    UNUSED_ARGS;
    return Value::number(
        roundHalfAway(a[0].asNumber(), std::clamp(toInt(a[1].asNumber()), -18, 18)));
}
FN(fMod) {
    UNUSED_ARGS;
    const double x = a[0].asNumber(), y = a[1].asNumber();
    // Must come before fmod, which returns NaN for a zero divisor.
    if (y == 0) {
        ctx.fail(QStringLiteral("Division by zero"), node.position);
        return Value();
    }
    double r = std::fmod(x, y);
    // fmod gives the sign of x, whereas the result here takes the sign of y. MOD(-7, 3) is -1 from
    // fmod and becomes 2; MOD(7, -3) is 1 and becomes -2. An exact multiple stays 0.
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    return Value::number(r);
}

// TRANSFORM(): the common picture functions (@! @T @R @Z @B @L) and template letters.
QString transformNumber(double x, const QString& functions, const QString& tpl,
                        int staticDecimals) {
    const bool zeroBlank = functions.contains(u'Z');
    const bool leadZeros = functions.contains(u'L');
    const bool leftAlign = functions.contains(u'B');
    if (tpl.isEmpty()) {
        if (zeroBlank && x == 0) return QString();
        return formatNumber(x, staticDecimals);
    }
    auto isDigitSlot = [](QChar c) { return c == u'9' || c == u'#'; };
    const qsizetype point = tpl.indexOf(u'.');
    int intSlots = 0, decSlots = 0;
    // Digit slots after the first point are decimals and the others integer places, so '99,999.99'
    // has 5 and 2. Commas and other characters are not counted.
    for (qsizetype i = 0; i < tpl.size(); ++i)
        if (isDigitSlot(tpl[i])) (point >= 0 && i > point ? decSlots : intSlots)++;
    // Rounds before splitting into digits, so a carry is seen by the overflow test: 9.996 in
    // '9.99' becomes 10.00, needs two integer places and is shown as stars.
    const double r = roundHalfAway(x, decSlots);
    const QString digits = QString::number(std::fabs(r), 'f', decSlots);
    QString intPart = digits.section(u'.', 0, 0);
    const QString fracPart = decSlots > 0 ? digits.section(u'.', 1, 1) : QString();
    // A lone zero before the point takes no slot, so 0.5 fits '.99' as '.50' and -0.5 fits '9.9'
    // as '-.5'. Templates without decimals keep it, or 0 would show as nothing.
    if (intPart == u"0" && decSlots > 0) intPart.clear();
    const bool negative = r < 0;
    // The minus sign needs a slot of its own. A number that does not fit turns each digit slot
    // into a star and leaves commas and the point, so 12345 in '9,999.99' shows as '*,***.**' and
    // not as a wrong, shortened number.
    if (intPart.size() + (negative ? 1 : 0) > intSlots) {
        QString stars = tpl;
        for (QChar& c : stars)
            if (isDigitSlot(c)) c = u'*';
        return stars;
    }
    // Tests the rounded value, so 0.004 in '9.99' is blanked as well. The spaces keep the
    // template's length.
    if (zeroBlank && r == 0) return QString(tpl.size(), u' ');
    QString out = tpl;
    const qsizetype intEnd = point >= 0 ? point : tpl.size();
    qsizetype d = intPart.size() - 1;
    bool signDone = !negative;
    // Fills from the point to the left, last digit first. The sign goes into the first slot left
    // over and the remaining slots get the filler. 1234.5 in '99,999.99' gives ' 1,234.50'; -12 in
    // '9,999' gives '  -12', with the comma blanked because no digits remain to its left.
    for (qsizetype i = intEnd - 1; i >= 0; --i) {
        if (isDigitSlot(tpl[i])) {
            if (d >= 0)
                out[i] = intPart[d--];
            else if (!signDone) {
                out[i] = u'-';
                signDone = true;
            } else
                out[i] = leadZeros ? u'0' : u' ';
        } else if (tpl[i] == u',') {
            out[i] = d >= 0 ? u',' : (leadZeros ? u'0' : u' ');
        }
    }
    qsizetype f = 0;
    for (qsizetype i = intEnd + 1; i < tpl.size(); ++i)
        if (isDigitSlot(tpl[i])) out[i] = f < fracPart.size() ? fracPart[f++] : u'0';
    // Moves the leading spaces to the end, so the length still equals the template's.
    if (leftAlign) {
        const QString t = trimLeft(out);
        out = t + QString(out.size() - t.size(), u' ');
    }
    return out;
}

QString transformText(const QString& s0, const QString& functions, const QString& tpl) {
    QString s = functions.contains(u'T') ? trimLeft(trimRight(s0)) : s0;
    QString out;
    if (tpl.isEmpty()) {
        out = s;
    } else {
        const bool raw = functions.contains(u'R');
        qsizetype j = 0;
        for (QChar c : tpl) {
            const bool slot = c == u'9' || c == u'#' || c == u'X' || c == u'A' || c == u'N' ||
                              c == u'!' || c == u'Y' || c == u'L';
            if (slot) {
                const QChar src = j < s.size() ? s[j] : QChar(u' ');
                ++j;
                // Slots of all letters copy the next source character without checking its kind;
                // only ! alters it, to upper case. A source that runs out is continued with
                // spaces, and what is left over after the template is dropped.
                out += c == u'!' ? platform::toUpper(src) : src;
            } else {
                out += c;
                // With @R a fixed character is inserted; without it, it replaces a source
                // character. '123456' with '@R 999-999' gives '123-456', while plain '999-999'
                // gives '123-56 ' because the dash takes the place of the 4.
                if (!raw) ++j;
            }
        }
    }
    return functions.contains(u'!') ? platform::toUpper(out) : out;
}

FN(fTransform) {
    UNUSED_ARGS;
    QString functions, tpl;
    if (n > 1) {
        const QString pic = a[1].asText();
        if (pic.startsWith(u'@')) {
            // The first space ends the function letters: '@RZ 999' splits into RZ and the template
            // 999. With no space the whole picture is functions, and the empty template makes both
            // helpers fall back to the plain text of the value.
            const qsizetype sp = pic.indexOf(u' ');
            functions = (sp < 0 ? pic.mid(1) : pic.mid(1, sp - 1)).toUpper();
            tpl = sp < 0 ? QString() : pic.mid(sp + 1);
        } else {
            tpl = pic;
        }
    }
    const Value& v = a[0];
    if (v.isNumber())
        return Value::text(
            transformNumber(v.asNumber(), functions, tpl, node.args[0].type.decimals));
    // The 0 for decimals has no effect, since numbers have already been handled above.
    return Value::text(transformText(valueText(v, 0, *ctx.settings), functions, tpl));
}

#undef FN
#undef UNUSED_ARGS

// Sorted by name for the abbreviation search.
const BuiltinFunction kBuiltins[] = {
    {"ABS", 1, 1, "N", NullIn, tNumSame, fAbs},
    {"ALLTRIM", 1, 1, "C", NullIn, tCharSame, fAlltrim},
    {"ASC", 1, 1, "C", NullIn, tNum, fAsc},
    {"AT", 2, 3, "CCN", NullIn, tNum, fAt},
    {"ATC", 2, 3, "CCN", NullIn, tNum, fAtc},
    {"BETWEEN", 3, 3, "***", NullIn, tLogical, fBetween},
    {"CEILING", 1, 1, "N", NullIn, tNum, fCeiling},
    {"CHR", 1, 1, "N", NullIn, tChar1, fChr},
    {"CHRTRAN", 3, 3, "CCC", NullIn, tCharSame, fChrtran},
    {"CTOD", 1, 1, "C", NullIn, tDate, fCtod},
    {"DATE", 0, 3, "NNN", NullIn, tDate, fDate},
    {"DATETIME", 0, 6, "NNNNNN", NullIn, tDateTime, fDatetime},
    {"DAY", 1, 1, "d", NullIn, tNum, fDay},
    {"DELETED", 0, 0, "*", 0, tLogical, fDeleted},
    {"DTOC", 1, 2, "dN", NullIn, tDtoc, fDtoc},
    {"DTOS", 1, 1, "d", NullIn, tChar8, fDtos},
    {"DTOT", 1, 1, "D", NullIn, tDateTime, fDtot},
    {"EMPTY", 1, 1, "*", 0, tLogical, fEmpty},
    {"EVL", 2, 2, "**", 0, tNvl, fEvl},
    {"FLOOR", 1, 1, "N", NullIn, tNum, fFloor},
    {"IIF", 3, 3, "L**", Lazy, tIif, fIif},
    {"INLIST", 2, -1, "*", 0, tLogical, fInlist},
    {"INT", 1, 1, "N", NullIn, tNum, fInt},
    {"ISBLANK", 1, 1, "*", 0, tLogical, fIsblank},
    {"ISNULL", 1, 1, "*", 0, tLogical, fIsnull},
    {"LEFT", 2, 2, "CN", NullIn, tLeft, fLeft},
    {"LEN", 1, 1, "C", NullIn, tNum, fLen},
    {"LOWER", 1, 1, "C", NullIn, tCharSame, fLower},
    {"LTRIM", 1, 1, "C", NullIn, tCharSame, fLtrim},
    {"MAX", 2, -1, "V", NullIn, tMinMax, fMax},
    {"MIN", 2, -1, "V", NullIn, tMinMax, fMin},
    {"MOD", 2, 2, "NN", NullIn, tNum, fMod},
    {"MONTH", 1, 1, "d", NullIn, tNum, fMonth},
    {"NVL", 2, 2, "**", 0, tNvl, fNvl},
    {"OCCURS", 2, 2, "CC", NullIn, tNum, fOccurs},
    {"PADC", 2, 3, "VNC", NullIn, tPad, fPadc},
    {"PADL", 2, 3, "VNC", NullIn, tPad, fPadl},
    {"PADR", 2, 3, "VNC", NullIn, tPad, fPadr},
    {"RAT", 2, 3, "CCN", NullIn, tNum, fRat},
    {"RECNO", 0, 0, "*", 0, tNum, fRecno},
    {"REPLICATE", 2, 2, "CN", NullIn, tReplicate, fReplicate},
    {"RIGHT", 2, 2, "CN", NullIn, tLeft, fRight},
    {"ROUND", 2, 2, "NN", NullIn, tRound, fRound},
    {"RTRIM", 1, 1, "C", NullIn, tCharSame, fTrim},
    {"SPACE", 1, 1, "N", NullIn, tSpace, fSpace},
    {"STR", 1, 3, "NNN", NullIn, tStr, fStr},
    {"STRTRAN", 2, 5, "CCCNN", NullIn, tChar, fStrtran},
    {"SUBSTR", 2, 3, "CNN", NullIn, tSubstr, fSubstr},
    {"TRANSFORM", 1, 2, "*C", NullIn, tTransform, fTransform},
    {"TRIM", 1, 1, "C", NullIn, tCharSame, fTrim},
    {"TTOC", 1, 2, "TN", NullIn, tTtoc, fTtoc},
    {"TTOD", 1, 1, "d", NullIn, tDate, fTtod},
    {"UPPER", 1, 1, "C", NullIn, tCharSame, fUpper},
    {"VAL", 1, 1, "C", NullIn, tNum2, fVal},
    {"YEAR", 1, 1, "d", NullIn, tNum, fYear},
};

}  // namespace

// An exact name wins at once, which is why DATE is found although DATETIME starts with it.
// Otherwise at least 4 characters are needed: REPL finds REPLICATE. The name must already be in
// upper case, as the comparison is case-sensitive.
const BuiltinFunction* findBuiltin(const QString& upperName) {
    const QByteArray name = upperName.toLatin1();
    const BuiltinFunction* prefixMatch = nullptr;
    int prefixCount = 0;
    for (const BuiltinFunction& f : kBuiltins) {
        if (name == f.name) return &f;
        if (name.size() >= 4 && QByteArray(f.name).startsWith(name)) {
            prefixMatch = &f;
            ++prefixCount;
        }
    }
    // An abbreviation shared by several functions finds nothing. Adding a function to the table
    // can therefore make an abbreviation ambiguous that used to work.
    return prefixCount == 1 ? prefixMatch : nullptr;
}

// Checks a type against one letter of a signature in kBuiltins. Unknown and Null fit any letter,
// so binding does not reject what only the value can decide; valueFits applies the same rules to
// the value itself. Letters without a case, such as *, accept everything. Note that D takes a date
// only, while d takes a datetime as well.
bool typeFits(ExprType type, char code) {
    switch (type) {
        case ExprType::Unknown:
        case ExprType::Null:
            return true;
        default:
            break;
    }
    switch (code) {
        case 'C':
            return type == ExprType::Character;
        case 'N':
            return type == ExprType::Numeric;
        case 'D':
            return type == ExprType::Date;
        case 'T':
            return type == ExprType::DateTime;
        case 'd':
            return type == ExprType::Date || type == ExprType::DateTime;
        case 'L':
            return type == ExprType::Logical;
        case 'V':
            return type == ExprType::Character || type == ExprType::Numeric ||
                   type == ExprType::Date || type == ExprType::DateTime;
        default:
            return true;
    }
}

bool valueFits(const Value& v, char code) { return typeFits(typeOfValue(v), code); }

// Wording for messages about the signature letters; a new letter needs a case here as well as in
// typeFits, or it is described as any value.
QString describeCode(char code) {
    switch (code) {
        case 'C':
            return QStringLiteral("character");
        case 'N':
            return QStringLiteral("numeric");
        case 'D':
            return QStringLiteral("date");
        case 'T':
            return QStringLiteral("datetime");
        case 'd':
            return QStringLiteral("date or datetime");
        case 'L':
            return QStringLiteral("logical");
        case 'V':
            return QStringLiteral("character, numeric or date");
        default:
            return QStringLiteral("any value");
    }
}

// Numbers and dates as text ---------------------------------------------------------------------

double roundHalfAway(double x, int decimals) {
    // NaN and infinities go back untouched, since scaling and floor have no useful meaning for
    // them.
    if (!std::isfinite(x)) return x;
    // Every stored number passes here: the usual powers without a call (the same, exact, values).
    static constexpr double kTens[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                       1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    // The table covers 0 to 16 places; negative places and larger counts go through pow. Indexing
    // without the range test would read outside the array.
    const double p = decimals >= 0 && decimals <= 16 ? kTens[decimals] : std::pow(10.0, decimals);
    // Works on the absolute value and restores the sign at the end, so halves move away from zero:
    // -2.5 with 0 decimals floors to 2, has 0.5 left over, becomes 3 and returns -3.
    const double s = std::fabs(x) * p;
    double f = std::floor(s);
    // A relative nudge absorbs binary noise such as 1.005 * 100 = 100.49999999999999.
    if (s - f >= 0.5 - 1e-9 * std::max(1.0, s)) f += 1;
    const double r = f / p;
    // The test for r != 0 keeps a small negative number that rounds to nothing from becoming -0.
    return x < 0 && r != 0 ? -r : r;
}

QString formatStr(double n, int width, int decimals) {
    if (width <= 0) return QString();
    // Gives up decimals one at a time until the text fits: 123.456 with width 5 and 2 decimals is
    // first '123.46', 6 characters, and then '123.5'. Each pass rounds the original number, so
    // rounding errors do not add up.
    for (int d = decimals; d >= 0; --d) {
        double r = roundHalfAway(n, d);
        if (r == 0) r = 0;  // no "-0"
        const QString s = QString::number(r, 'f', d);
        if (s.size() <= width) return s.rightJustified(width, u' ');
    }
    // Even the whole number is too wide, so the field is filled with stars and no digits are lost
    // unnoticed: 12345 in width 3 gives '***'.
    return QString(width, u'*');
}

// With decimals it shows exactly that many. With 0 the number of places is taken as open, not as
// none: 2.5 stays '2.5', written with 10 places and then stripped of trailing zeros.
QString formatNumber(double n, int decimals) {
    if (decimals > 0) {
        double r = roundHalfAway(n, decimals);
        if (r == 0) r = 0;
        return QString::number(r, 'f', decimals);
    }
    // The limit keeps the cast to qint64 within its range; larger whole numbers take the path
    // below.
    if (n == std::trunc(n) && std::fabs(n) < 1e15) return QString::number(qint64(n));
    QString s = QString::number(n, 'f', 10);
    while (s.endsWith(u'0')) s.chop(1);
    // The point stops the loop above, so zeros of the whole part survive: 1e20 loses its decimals
    // and then only the point.
    if (s.endsWith(u'.')) s.chop(1);
    return s;
}

QString formatDate(const QDate& d, const ExprSettings& s) {
    const QChar sep = s.dateSeparator();
    const int yw = s.century ? 4 : 2;
    QString y, m, dd;
    // A blank date keeps its separators and uses spaces for the digits, so it is as wide as a real
    // date under the same settings. Without century the year is cut to two digits with a leading
    // zero: 2005 gives 05.
    if (d.isValid()) {
        y = QStringLiteral("%1").arg(s.century ? d.year() : d.year() % 100, yw, 10, QChar(u'0'));
        m = QStringLiteral("%1").arg(d.month(), 2, 10, QChar(u'0'));
        dd = QStringLiteral("%1").arg(d.day(), 2, 10, QChar(u'0'));
    } else {
        y = QString(yw, u' ');
        m = dd = QStringLiteral("  ");
    }
    switch (s.dateOrder()) {
        case ExprSettings::Order::Mdy:
            return m + sep + dd + sep + y;
        case ExprSettings::Order::Ymd:
            return y + sep + m + sep + dd;
        case ExprSettings::Order::Dmy:
            break;
    }
    return dd + sep + m + sep + y;
}

QString formatDateTime(const QDateTime& t, const ExprSettings& s) {
    // The literal stands for the separating space and a time without digits, 9 characters, the
    // same length as ' HH:mm:ss'.
    if (!t.isValid()) return formatDate(QDate(), s) + QStringLiteral("   :  :  ");
    return formatDate(t.date(), s) + u' ' + t.time().toString(QStringLiteral("HH:mm:ss"));
}

// Collects three runs of digits and assigns them by the date order in the settings. Anything that
// is not a digit separates, and leading or repeated separators are skipped, so '31.12.2024' and '
// 31 / 12 / 2024' read alike. A run without separators, such as 20241231, is only one part and
// gives a blank date.
QDate parseDate(const QString& text, const ExprSettings& s) {
    std::array<QString, 3> parts;
    int k = 0;
    for (QChar c : text) {
        if (c.isDigit()) {
            if (k >= 3) return QDate();
            parts[k] += c;
        } else if (!parts[k].isEmpty()) {
            if (++k > 3) return QDate();
            // Stops at the first character after the third number, so a time following the date is
            // ignored.
            if (k == 3) break;
        }
    }
    // If the text ends right after the third number, k is still 2 and only the content of parts[2]
    // shows whether the number was there.
    if (k < 2 || (k == 2 && parts[2].isEmpty())) return QDate();
    int y = 0, m = 0, d = 0;
    QString ys;
    switch (s.dateOrder()) {
        case ExprSettings::Order::Mdy:
            m = parts[0].toInt(), d = parts[1].toInt(), ys = parts[2];
            break;
        case ExprSettings::Order::Dmy:
            d = parts[0].toInt(), m = parts[1].toInt(), ys = parts[2];
            break;
        case ExprSettings::Order::Ymd:
            ys = parts[0], m = parts[1].toInt(), d = parts[2].toInt();
            break;
    }
    y = ys.toInt();
    // Decided by the number of digits typed, not by the value: '24' is expanded, '0024' stays the
    // year 24. With a centuryBase of 19 and a rollover of 50, '24' becomes 2024 and '75' becomes
    // 1975.
    if (ys.size() <= 2) y += (y < s.rollover ? s.centuryBase + 1 : s.centuryBase) * 100;
    const QDate date(y, m, d);
    // Impossible combinations such as month 13 are all returned as the same null QDate, which
    // formatDate shows as blank.
    return date.isValid() ? date : QDate();
}

}  // namespace xbase::detail
