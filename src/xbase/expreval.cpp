// Binding, static types and evaluation of expression trees.

#include <array>
#include <cmath>
#include <limits>

#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/exprinternal.h"

namespace xbase {

using detail::BoundNode;
using detail::EvalContext;

// Settings ------------------------------------------------------------------------------------

ExprSettings::Order ExprSettings::dateOrder() const {
    switch (dateFormat) {
        case DateFormat::American:
        case DateFormat::Usa:
        case DateFormat::Mdy:
            return Order::Mdy;
        case DateFormat::Ansi:
        case DateFormat::Japan:
        case DateFormat::Ymd:
            return Order::Ymd;
        default:
            return Order::Dmy;
    }
}

QChar ExprSettings::dateSeparator() const {
    if (dateMark) return *dateMark;
    switch (dateFormat) {
        case DateFormat::Ansi:
        case DateFormat::German:
            return u'.';
        case DateFormat::Italian:
        case DateFormat::Usa:
            return u'-';
        default:
            return u'/';
    }
}

ExprType exprTypeOf(FieldType type) {
    switch (type) {
        case FieldType::Character:
        case FieldType::Memo:
        case FieldType::Varchar:
            return ExprType::Character;
        case FieldType::Numeric:
        case FieldType::Float:
        case FieldType::Integer:
        case FieldType::Currency:
        case FieldType::Double:
            return ExprType::Numeric;
        case FieldType::Date:
            return ExprType::Date;
        case FieldType::DateTime:
            return ExprType::DateTime;
        case FieldType::Logical:
            return ExprType::Logical;
        default:
            return ExprType::Binary;
    }
}

bool ExprNode::operator==(const ExprNode& o) const {
    if (kind != o.kind || args.size() != o.args.size()) return false;
    switch (kind) {
        case Kind::Literal:
            if (!(value == o.value)) return false;
            break;
        case Kind::Field:
            if (alias != o.alias || name != o.name) return false;
            break;
        case Kind::Call:
            if (name != o.name) return false;
            break;
        case Kind::Unary:
        case Kind::Binary:
            if (op != o.op) return false;
            break;
    }
    for (size_t i = 0; i < args.size(); ++i)
        if (!(*args[i] == *o.args[i])) return false;
    return true;
}

bool isIdentifier(const QString& text) {
    if (text.isEmpty() || !(text[0] == u'_' || text[0].isLetter())) return false;
    for (QChar c : text)
        if (!(c == u'_' || c.isLetterOrNumber())) return false;
    return true;
}

namespace detail {

void EvalContext::fail(const QString& message, int position) {
    if (failed) return;
    failed = true;
    error = position > 0 ? QStringLiteral("%1 (position %2)").arg(message).arg(position) : message;
}

ExprType typeOfValue(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return ExprType::Null;
        case Value::Kind::Text:
            return ExprType::Character;
        case Value::Kind::Number:
            return ExprType::Numeric;
        case Value::Kind::Date:
            return ExprType::Date;
        case Value::Kind::DateTime:
            return ExprType::DateTime;
        case Value::Kind::Logical:
            return ExprType::Logical;
        case Value::Kind::Binary:
            return ExprType::Binary;
    }
    return ExprType::Unknown;
}

QString describeType(ExprType type) {
    switch (type) {
        case ExprType::Unknown:
            return QStringLiteral("unknown");
        case ExprType::Null:
            return QStringLiteral("NULL");
        case ExprType::Character:
            return QStringLiteral("character");
        case ExprType::Numeric:
            return QStringLiteral("numeric");
        case ExprType::Date:
            return QStringLiteral("date");
        case ExprType::DateTime:
            return QStringLiteral("datetime");
        case ExprType::Logical:
            return QStringLiteral("logical");
        case ExprType::Binary:
            return QStringLiteral("binary");
    }
    return QString();
}

QString describeKind(const Value& v) { return describeType(typeOfValue(v)); }

// Code-page order ------------------------------------------------------------------------------

namespace {
// Weight of a character: its Windows-1251 byte, so that comparisons agree with index order;
// characters the code page lacks sort after it, by code point.
struct Weights {
    std::array<quint16, 0x500> table{};
    Weights() {
        for (int i = 0; i < int(table.size()); ++i) table[i] = quint16(0x100 + i);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString s = platform::decode(QByteArray(&byte, 1));
            const ushort u = s.isEmpty() ? 0 : s[0].unicode();
            if (u < table.size()) table[u] = quint16(b);
        }
    }
};
const Weights& weights() {
    static const Weights w;
    return w;
}
inline uint weightOf(ushort u, const Weights& w) {
    if (u < 0x80) return u;
    if (u < w.table.size()) return w.table[u];
    switch (u) {  // the few Windows-1251 characters above U+04FF
        case 0x2013:
        case 0x2014:
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2020:
        case 0x2021:
        case 0x2022:
        case 0x2026:
        case 0x2030:
        case 0x2039:
        case 0x203A:
        case 0x20AC:
        case 0x2116:
        case 0x2122: {
            const QByteArray b = platform::encode(QString(QChar(u)));
            return b.isEmpty() ? 0x100u + u : uchar(b[0]);
        }
        default:
            return 0x100u + u;
    }
}
}  // namespace

int compareChars(const QString& a, const QString& b) {
    const Weights& w = weights();
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const ushort ua = pa[i].unicode(), ub = pb[i].unicode();
        if (ua == ub) continue;
        const uint wa = weightOf(ua, w), wb = weightOf(ub, w);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {
// Compares a and b over len characters, reading blanks past the end of either.
int comparePadded(const QString& a, const QString& b, qsizetype len) {
    const Weights& w = weights();
    for (qsizetype i = 0; i < len; ++i) {
        const ushort ua = i < a.size() ? a[i].unicode() : ushort(' ');
        const ushort ub = i < b.size() ? b[i].unicode() : ushort(' ');
        if (ua == ub) continue;
        const uint wa = weightOf(ua, w), wb = weightOf(ub, w);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return 0;
}
}  // namespace

int compareText(const QString& a, const QString& b, TextMatch match) {
    switch (match) {
        case TextMatch::Identical:
            return compareChars(a, b);
        case TextMatch::ExactOn:
            return comparePadded(a, b, std::max(a.size(), b.size()));
        case TextMatch::ExactOff:
            // Only as far as the right operand goes; an empty right operand matches anything,
            // a shorter left operand is less even when the rest of the right is blank.
            return compareChars(a.size() > b.size() ? a.left(b.size()) : a, b);
    }
    return 0;
}

// Evaluation -----------------------------------------------------------------------------------

namespace {

const QString kMismatch = QStringLiteral("Operator/operand type mismatch");

QString mismatch(ExprOp op, const QString& left, const QString& right) {
    if (right.isEmpty())
        return QStringLiteral("%1: %2 cannot take a %3 operand")
            .arg(kMismatch, detail::opText(op), left);
    return QStringLiteral("%1: %2 %3 %4").arg(kMismatch, left, detail::opText(op), right);
}

qint64 julian(const QDate& d) { return d.isValid() ? d.toJulianDay() : 0; }

Value numberResult(double d, const BoundNode& node, EvalContext& ctx) {
    if (!std::isfinite(d)) {
        ctx.fail(QStringLiteral("Numeric overflow"), node.position);
        return Value();
    }
    return Value::number(d);
}

}  // namespace

// Compares two non-null values for a comparison operator; nullopt (with ctx failed) when
// the types do not go together.
std::optional<int> compareValues(const Value& a, const Value& b, ExprOp op, const BoundNode& node,
                                 EvalContext& ctx) {
    using K = Value::Kind;
    const K ka = a.kind(), kb = b.kind();
    if (ka == K::Text && kb == K::Text) {
        const TextMatch m = op == ExprOp::ExactEq ? TextMatch::Identical
                            : ctx.settings->exact ? TextMatch::ExactOn
                                                  : TextMatch::ExactOff;
        return compareText(a.asText(), b.asText(), m);
    }
    if (ka == K::Number && kb == K::Number) {
        const double x = a.asNumber(), y = b.asNumber();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if ((ka == K::Date || ka == K::DateTime) && (kb == K::Date || kb == K::DateTime)) {
        if (ka == K::Date && kb == K::Date) {
            const qint64 x = julian(a.asDate()), y = julian(b.asDate());
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const QDateTime x = a.asDateTime(), y = b.asDateTime();
        if (!x.isValid() || !y.isValid()) return int(x.isValid()) - int(y.isValid());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ka == K::Logical && kb == K::Logical &&
        (op == ExprOp::Eq || op == ExprOp::ExactEq || op == ExprOp::Ne))
        return int(a.asLogical()) - int(b.asLogical());
    if (ka == K::Binary && kb == K::Binary) {
        const QByteArray x = a.asBinary(), y = b.asBinary();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    ctx.fail(mismatch(op, describeKind(a), describeKind(b)), node.position);
    return std::nullopt;
}

namespace {

Value evalArith(ExprOp op, const Value& a, const Value& b, const BoundNode& node,
                EvalContext& ctx) {
    using K = Value::Kind;
    const K ka = a.kind(), kb = b.kind();
    if (ka == K::Number && kb == K::Number) {
        const double x = a.asNumber(), y = b.asNumber();
        switch (op) {
            case ExprOp::Add:
                return numberResult(x + y, node, ctx);
            case ExprOp::Sub:
                return numberResult(x - y, node, ctx);
            case ExprOp::Mul:
                return numberResult(x * y, node, ctx);
            case ExprOp::Div:
                if (y == 0) {
                    ctx.fail(QStringLiteral("Division by zero"), node.position);
                    return Value();
                }
                return numberResult(x / y, node, ctx);
            case ExprOp::Mod: {
                if (y == 0) {
                    ctx.fail(QStringLiteral("Division by zero"), node.position);
                    return Value();
                }
                // The remainder takes the sign of the divisor.
                double r = std::fmod(x, y);
                if (r != 0 && ((r < 0) != (y < 0))) r += y;
                return numberResult(r, node, ctx);
            }
            case ExprOp::Pow:
                return numberResult(std::pow(x, y), node, ctx);
            default:
                break;
        }
    }
    if (ka == K::Text && kb == K::Text && (op == ExprOp::Add || op == ExprOp::Sub)) {
        const QString x = a.asText();
        if (op == ExprOp::Add) return Value::text(x + b.asText());
        // '-' moves the left operand's trailing blanks to the end.
        qsizetype end = x.size();
        while (end > 0 && x[end - 1] == u' ') --end;
        return Value::text(x.left(end) + b.asText() + QString(x.size() - end, u' '));
    }
    if (op == ExprOp::Add || op == ExprOp::Sub) {
        const bool dateLeft = ka == K::Date || ka == K::DateTime;
        if (dateLeft && kb == K::Number) {
            const double n = op == ExprOp::Add ? b.asNumber() : -b.asNumber();
            // Past a few hundred thousand years no date comes out (nor a number of whole days).
            if (!(std::fabs(n) < (ka == K::Date ? 1e8 : 1e13))) {
                ctx.fail(QStringLiteral("Date/Datetime evaluated to an invalid value"),
                         node.position);
                return Value();
            }
            if (ka == K::Date) {
                const QDate d = a.asDate();
                return Value::date(d.isValid() ? d.addDays(qint64(std::trunc(n))) : d);
            }
            const QDateTime t = a.asDateTime();
            return Value::dateTime(t.isValid() ? t.addSecs(qint64(std::llround(n))) : t);
        }
        if (op == ExprOp::Add && ka == K::Number && (kb == K::Date || kb == K::DateTime))
            return evalArith(op, b, a, node, ctx);
        if (op == ExprOp::Sub && ka == K::Date && kb == K::Date)
            return Value::number(double(julian(a.asDate()) - julian(b.asDate())));
        if (op == ExprOp::Sub && dateLeft && (kb == K::Date || kb == K::DateTime)) {
            const QDateTime x = a.asDateTime(), y = b.asDateTime();
            if (!x.isValid() || !y.isValid()) return Value::number(0);
            return Value::number(double(y.secsTo(x)));
        }
    }
    ctx.fail(mismatch(op, describeKind(a), describeKind(b)), node.position);
    return Value();
}

Value evalCall(const BoundNode& node, EvalContext& ctx) {
    const int n = int(node.args.size());
    if (node.user) {
        std::vector<Value> vals;
        vals.reserve(n);
        for (const BoundNode& a : node.args) {
            vals.push_back(evalNode(a, ctx));
            if (ctx.failed) return Value();
        }
        platform::Result<Value> r = node.user->impl(vals);
        if (!r) {
            ctx.fail(QStringLiteral("%1(): %2").arg(node.name, r.message()), node.position);
            return Value();
        }
        return *r;
    }
    const detail::BuiltinFunction* f = node.builtin;
    if (f->flags & detail::Lazy) return f->eval(nullptr, n, node, ctx);
    std::array<Value, 6> small;
    std::vector<Value> big;
    Value* vals = small.data();
    if (n > int(small.size())) {
        big.resize(n);
        vals = big.data();
    }
    bool anyNull = false;
    for (int i = 0; i < n; ++i) {
        vals[i] = evalNode(node.args[i], ctx);
        if (ctx.failed) return Value();
        if (vals[i].isNull()) {
            anyNull = true;
            continue;
        }
        const char code = f->sig[std::min<size_t>(i, strlen(f->sig) - 1)];
        if (!detail::valueFits(vals[i], code)) {
            ctx.fail(QStringLiteral("%1(): argument %2 must be %3, not %4")
                         .arg(node.name)
                         .arg(i + 1)
                         .arg(detail::describeCode(code), describeKind(vals[i])),
                     node.args[i].position);
            return Value();
        }
    }
    if (anyNull && (f->flags & detail::NullIn)) return Value();
    return f->eval(vals, n, node, ctx);
}

}  // namespace

Value evalNode(const BoundNode& node, EvalContext& ctx) {
    using K = ExprNode::Kind;
    switch (node.kind) {
        case K::Literal:
            return node.value;
        case K::Field: {
            if (node.slot >= 0) return ctx.record->fieldValue(node.slot);
            std::optional<Value> v = ctx.record->field(node.alias, node.name);
            if (!v) {
                ctx.fail(QStringLiteral("Variable '%1' is not found")
                             .arg(node.alias.isEmpty() ? node.name : node.alias + u'.' + node.name),
                         node.position);
                return Value();
            }
            return *v;
        }
        case K::Unary: {
            const Value a = evalNode(node.args[0], ctx);
            if (ctx.failed || a.isNull()) return Value();
            if (node.op == ExprOp::Not) {
                if (a.isLogical()) return Value::logical(!a.asLogical());
            } else if (a.isNumber()) {
                return Value::number(node.op == ExprOp::Neg ? -a.asNumber() : a.asNumber());
            }
            ctx.fail(mismatch(node.op, describeKind(a), QString()), node.position);
            return Value();
        }
        case K::Binary: {
            if (node.op == ExprOp::And || node.op == ExprOp::Or) {
                // Short-circuit, with NULL as "unknown" of three-valued logic.
                const bool isAnd = node.op == ExprOp::And;
                const Value a = evalNode(node.args[0], ctx);
                if (ctx.failed) return Value();
                if (!a.isNull() && !a.isLogical()) {
                    ctx.fail(mismatch(node.op, describeKind(a), QString()), node.position);
                    return Value();
                }
                if (a.isLogical() && a.asLogical() != isAnd) return a;
                const Value b = evalNode(node.args[1], ctx);
                if (ctx.failed) return Value();
                if (!b.isNull() && !b.isLogical()) {
                    ctx.fail(mismatch(node.op, describeKind(b), QString()), node.position);
                    return Value();
                }
                if (b.isLogical() && b.asLogical() != isAnd) return b;
                if (a.isNull() || b.isNull()) return Value();
                return Value::logical(isAnd);
            }
            const Value a = evalNode(node.args[0], ctx);
            if (ctx.failed) return Value();
            const Value b = evalNode(node.args[1], ctx);
            if (ctx.failed || a.isNull() || b.isNull()) return Value();
            if (detail::isComparisonOp(node.op)) {
                std::optional<int> c = compareValues(a, b, node.op, node, ctx);
                if (!c) return Value();
                return Value::logical(detail::compareResult(node.op, *c));
            }
            if (node.op == ExprOp::Contains) {
                if (!a.isText() || !b.isText()) {
                    ctx.fail(mismatch(node.op, describeKind(a), describeKind(b)), node.position);
                    return Value();
                }
                const QString x = a.asText();
                return Value::logical(!x.isEmpty() && b.asText().contains(x));
            }
            return evalArith(node.op, a, b, node, ctx);
        }
        case K::Call:
            return evalCall(node, ctx);
    }
    return Value();
}

}  // namespace detail

// Binding and static types ----------------------------------------------------------------------

namespace {

using detail::describeType;

QString typeError(const QString& what, int pos) {
    return pos > 0 ? QStringLiteral("%1 (position %2)").arg(what).arg(pos) : what;
}

bool known(ExprType t) { return t != ExprType::Unknown && t != ExprType::Null; }

platform::Result<TypeInfo> binaryType(const BoundNode& n) {
    const TypeInfo l = n.args[0].type, r = n.args[1].type;
    const ExprType a = l.type, b = r.type;
    using T = ExprType;
    auto bad = [&]() {
        return platform::Result<TypeInfo>::fail(
            typeError(detail::mismatch(n.op, describeType(a), describeType(b)), n.position));
    };
    auto isDate = [](T t) { return t == T::Date || t == T::DateTime; };
    const bool both = known(a) && known(b);
    switch (n.op) {
        case ExprOp::And:
        case ExprOp::Or:
            if ((known(a) && a != T::Logical) || (known(b) && b != T::Logical)) return bad();
            return TypeInfo{T::Logical, 1, 0};
        case ExprOp::Contains:
            if ((known(a) && a != T::Character) || (known(b) && b != T::Character)) return bad();
            return TypeInfo{T::Logical, 1, 0};
        case ExprOp::Eq:
        case ExprOp::ExactEq:
        case ExprOp::Ne:
        case ExprOp::Lt:
        case ExprOp::Le:
        case ExprOp::Gt:
        case ExprOp::Ge:
            if (both) {
                const bool ok = (a == b && (a != T::Logical || n.op == ExprOp::Eq ||
                                            n.op == ExprOp::ExactEq || n.op == ExprOp::Ne)) ||
                                (isDate(a) && isDate(b));
                if (!ok) return bad();
            }
            return TypeInfo{T::Logical, 1, 0};
        case ExprOp::Add:
        case ExprOp::Sub:
            if (both) {
                if (a == T::Character && b == T::Character) {
                    // Widths from absurd constants (STR(n, 1e100)) stay at the largest.
                    const int w = l.width >= 0 && r.width >= 0
                                      ? int(std::min<qint64>(qint64(l.width) + r.width,
                                                             std::numeric_limits<int>::max()))
                                      : -1;
                    return TypeInfo{T::Character, w, 0};
                }
                if (a == T::Numeric && b == T::Numeric)
                    return TypeInfo{T::Numeric, -1, std::max(l.decimals, r.decimals)};
                if (isDate(a) && b == T::Numeric) return TypeInfo{a, a == T::Date ? 8 : 14, 0};
                if (n.op == ExprOp::Add && a == T::Numeric && isDate(b))
                    return TypeInfo{b, b == T::Date ? 8 : 14, 0};
                if (n.op == ExprOp::Sub && isDate(a) && isDate(b))
                    return TypeInfo{T::Numeric, -1, 0};
                return bad();
            }
            if (a == T::Character || b == T::Character) {
                if ((known(a) && a != T::Character) || (known(b) && b != T::Character))
                    return bad();
                return TypeInfo{T::Character, -1, 0};
            }
            if (a == T::Logical || b == T::Logical || a == T::Binary || b == T::Binary)
                return bad();
            return TypeInfo{};
        case ExprOp::Mul:
        case ExprOp::Div:
        case ExprOp::Mod:
        case ExprOp::Pow:
            if ((known(a) && a != T::Numeric) || (known(b) && b != T::Numeric)) return bad();
            return TypeInfo{T::Numeric, -1, std::max(l.decimals, r.decimals)};
        default:
            break;
    }
    return TypeInfo{};
}

platform::Result<TypeInfo> callType(const BoundNode& n) {
    const int count = int(n.args.size());
    if (n.user) {
        const auto& f = *n.user;
        if (count < f.minArgs || count > f.maxArgs)
            return platform::Result<TypeInfo>::fail(typeError(
                QStringLiteral("%1() takes %2 argument(s), given %3")
                    .arg(n.name, f.minArgs == f.maxArgs
                                     ? QString::number(f.minArgs)
                                     : QStringLiteral("%1 to %2").arg(f.minArgs).arg(f.maxArgs))
                    .arg(count),
                n.position));
        if (!f.type) return TypeInfo{};
        std::vector<TypeInfo> types;
        for (const BoundNode& a : n.args) types.push_back(a.type);
        return f.type(types);
    }
    const detail::BuiltinFunction& f = *n.builtin;
    if (count < f.minArgs || (f.maxArgs >= 0 && count > f.maxArgs)) {
        QString range;
        if (f.maxArgs < 0)
            range = QStringLiteral("at least %1").arg(f.minArgs);
        else if (f.minArgs == f.maxArgs)
            range = QString::number(f.minArgs);
        else
            range = QStringLiteral("%1 to %2").arg(f.minArgs).arg(f.maxArgs);
        return platform::Result<TypeInfo>::fail(typeError(
            QStringLiteral("%1() takes %2 argument(s), given %3").arg(n.name, range).arg(count),
            n.position));
    }
    const size_t sigLen = strlen(f.sig);
    for (int i = 0; i < count; ++i) {
        const char code = f.sig[std::min<size_t>(i, sigLen - 1)];
        if (!detail::typeFits(n.args[i].type.type, code))
            return platform::Result<TypeInfo>::fail(
                typeError(QStringLiteral("%1(): argument %2 must be %3, not %4")
                              .arg(n.name)
                              .arg(i + 1)
                              .arg(detail::describeCode(code), describeType(n.args[i].type.type)),
                          n.args[i].position));
    }
    return f.type(n);
}

struct Binder {
    const RecordSchema* schema;
    const FunctionRegistry* functions;

    platform::Result<BoundNode> bind(const ExprNode& e) {
        BoundNode n;
        n.kind = e.kind;
        n.op = e.op;
        n.value = e.value;
        n.decimals = e.decimals;
        n.alias = e.alias;
        n.name = e.name;
        n.position = e.position;
        for (const ExprNodePtr& a : e.args) {
            auto b = bind(*a);
            if (!b) return b;
            n.args.push_back(std::move(*b));
        }
        using K = ExprNode::Kind;
        switch (e.kind) {
            case K::Literal: {
                n.type.type = detail::typeOfValue(e.value);
                n.type.decimals = e.decimals;
                if (e.value.isText()) n.type.width = int(e.value.asText().size());
                if (e.value.isDate()) n.type.width = 8;
                if (e.value.isLogical()) n.type.width = 1;
                break;
            }
            case K::Field: {
                if (!schema) break;
                std::optional<FieldBinding> fb = schema->bindField(e.alias, e.name);
                if (!fb)
                    return platform::Result<BoundNode>::fail(
                        typeError(QStringLiteral("Variable '%1' is not found")
                                      .arg(e.alias.isEmpty() ? e.name : e.alias + u'.' + e.name),
                                  e.position));
                n.slot = fb->slot;
                n.type.type = exprTypeOf(fb->type);
                n.type.decimals = fb->decimals;
                switch (fb->type) {
                    case FieldType::Memo:
                    case FieldType::General:
                    case FieldType::Blob:
                        n.type.width = -1;
                        break;
                    case FieldType::Date:
                        n.type.width = 8;
                        break;
                    default:
                        n.type.width = fb->width;
                }
                break;
            }
            case K::Unary: {
                const ExprType a = n.args[0].type.type;
                const bool ok = e.op == ExprOp::Not ? (!known(a) || a == ExprType::Logical)
                                                    : (!known(a) || a == ExprType::Numeric);
                if (!ok)
                    return platform::Result<BoundNode>::fail(
                        typeError(detail::mismatch(e.op, describeType(a), QString()), e.position));
                n.type = e.op == ExprOp::Not ? TypeInfo{ExprType::Logical, 1, 0} : n.args[0].type;
                if (e.op != ExprOp::Not && !known(a)) n.type = TypeInfo{ExprType::Numeric, -1, 0};
                break;
            }
            case K::Binary: {
                auto t = binaryType(n);
                if (!t) return platform::Result<BoundNode>::fail(t.message());
                n.type = *t;
                break;
            }
            case K::Call: {
                if (auto uf = functions ? functions->find(e.name) : nullptr) {
                    n.user = std::move(uf);
                } else if (!(n.builtin = detail::findBuiltin(e.name))) {
                    return platform::Result<BoundNode>::fail(
                        typeError(QStringLiteral("File '%1.prg' does not exist: no function %1()")
                                      .arg(e.name),
                                  e.position));
                }
                if (n.builtin) n.name = QString::fromLatin1(n.builtin->name);
                auto t = callType(n);
                if (!t) return platform::Result<BoundNode>::fail(t.message());
                n.type = *t;
                break;
            }
        }
        return n;
    }
};

}  // namespace

struct ExprBound {
    BoundNode root;
};

// FunctionRegistry ---------------------------------------------------------------------------

platform::Status FunctionRegistry::add(const QString& name, int minArgs, int maxArgs, Impl impl,
                                       TypeRule type) {
    if (!isIdentifier(name))
        return platform::Status::fail(QStringLiteral("Invalid function name '%1'").arg(name));
    const QString upper = name.toUpper();
    // An abbreviation of a built-in would be read as the built-in.
    if (detail::findBuiltin(upper))
        return platform::Status::fail(QStringLiteral("%1() is a built-in function").arg(upper));
    if (find(upper))
        return platform::Status::fail(QStringLiteral("%1() is already registered").arg(upper));
    if (minArgs < 0 || maxArgs < minArgs || !impl)
        return platform::Status::fail(QStringLiteral("Invalid definition of %1()").arg(upper));
    auto f = std::make_shared<Function>();
    f->name = upper;
    f->minArgs = minArgs;
    f->maxArgs = maxArgs;
    f->impl = std::move(impl);
    f->type = std::move(type);
    functions_.push_back(std::move(f));
    return platform::Status::ok();
}

std::shared_ptr<const FunctionRegistry::Function> FunctionRegistry::find(
    const QString& name) const {
    for (const auto& f : functions_)
        if (platform::equalsNoCase(f->name, name)) return f;
    return nullptr;
}

bool isBuiltinFunction(const QString& name) {
    const detail::BuiltinFunction* b = detail::findBuiltin(name.toUpper());
    return b && platform::equalsNoCase(QString::fromLatin1(b->name), name);
}

// Expression ----------------------------------------------------------------------------------

Expression::Expression() = default;

platform::Result<Expression> Expression::compile(const QString& text, const RecordSchema* schema,
                                                 const FunctionRegistry* functions) {
    auto tree = parseExpression(text);
    if (!tree) return platform::Result<Expression>::fail(tree.message());
    auto e = bind(*tree, schema, functions);
    if (e) e->text_ = text;
    return e;
}

platform::Result<Expression> Expression::bind(const ExprNodePtr& tree, const RecordSchema* schema,
                                              const FunctionRegistry* functions) {
    if (!tree) return platform::Result<Expression>::fail(QStringLiteral("No expression"));
    if (detail::treeDepth(*tree) > detail::kMaxTreeDepth)
        return platform::Result<Expression>::fail(
            QStringLiteral("The expression is nested too deeply"));
    Binder binder{schema, functions};
    auto root = binder.bind(*tree);
    if (!root) return platform::Result<Expression>::fail(root.message());
    Expression e;
    e.tree_ = tree;
    e.text_ = printExpression(*tree);
    auto b = std::make_shared<ExprBound>();
    b->root = std::move(*root);
    e.bound_ = std::move(b);
    return e;
}

TypeInfo Expression::type() const { return bound_ ? bound_->root.type : TypeInfo{}; }

platform::Result<Value> Expression::evaluate(const RecordSource& record,
                                             const ExprSettings& settings) const {
    if (!bound_) return platform::Result<Value>::fail(QStringLiteral("No expression"));
    EvalContext ctx;
    ctx.record = &record;
    ctx.settings = &settings;
    Value v = detail::evalNode(bound_->root, ctx);
    if (ctx.failed) return platform::Result<Value>::fail(ctx.error);
    return v;
}

platform::Result<bool> Expression::test(const RecordSource& record,
                                        const ExprSettings& settings) const {
    auto v = evaluate(record, settings);
    if (!v) return platform::Result<bool>::fail(v.message());
    if (v->isNull()) return false;
    if (!v->isLogical())
        return platform::Result<bool>::fail(
            QStringLiteral("The condition must be logical, not %1").arg(detail::describeKind(*v)));
    return v->asLogical();
}

platform::Result<bool> Expression::accepts(const RecordSource& record,
                                           const ExprSettings& settings) const {
    if (!settings.deletedVisible && record.deleted()) return false;
    return test(record, settings);
}

}  // namespace xbase

namespace xbase::detail {

QString opText(ExprOp op) {
    switch (op) {
        case ExprOp::Add:
            return QStringLiteral("+");
        case ExprOp::Sub:
            return QStringLiteral("-");
        case ExprOp::Mul:
            return QStringLiteral("*");
        case ExprOp::Div:
            return QStringLiteral("/");
        case ExprOp::Mod:
            return QStringLiteral("%");
        case ExprOp::Pow:
            return QStringLiteral("^");
        case ExprOp::Eq:
            return QStringLiteral("=");
        case ExprOp::ExactEq:
            return QStringLiteral("==");
        case ExprOp::Ne:
            return QStringLiteral("<>");
        case ExprOp::Lt:
            return QStringLiteral("<");
        case ExprOp::Le:
            return QStringLiteral("<=");
        case ExprOp::Gt:
            return QStringLiteral(">");
        case ExprOp::Ge:
            return QStringLiteral(">=");
        case ExprOp::Contains:
            return QStringLiteral("$");
        case ExprOp::And:
            return QStringLiteral(".AND.");
        case ExprOp::Or:
            return QStringLiteral(".OR.");
        case ExprOp::Not:
            return QStringLiteral(".NOT.");
        case ExprOp::Neg:
            return QStringLiteral("-");
        case ExprOp::Plus:
            return QStringLiteral("+");
    }
    return QString();
}

bool isComparisonOp(ExprOp op) {
    return op == ExprOp::Eq || op == ExprOp::ExactEq || op == ExprOp::Ne || op == ExprOp::Lt ||
           op == ExprOp::Le || op == ExprOp::Gt || op == ExprOp::Ge;
}

bool compareResult(ExprOp op, int c) {
    switch (op) {
        case ExprOp::Eq:
        case ExprOp::ExactEq:
            return c == 0;
        case ExprOp::Ne:
            return c != 0;
        case ExprOp::Lt:
            return c < 0;
        case ExprOp::Le:
            return c <= 0;
        case ExprOp::Gt:
            return c > 0;
        case ExprOp::Ge:
            return c >= 0;
        default:
            return false;
    }
}

}  // namespace xbase::detail
