// Writing trees back out as text, and building trees in code.

#include <cmath>

#include "xbase/expr.h"
#include "xbase/exprinternal.h"

namespace xbase {

namespace {

// Binding strength of what a node prints as; higher binds tighter.
enum Level { LOr = 1, LAnd, LNot, LRel, LAdd, LMul, LPow, LUnary, LAtom };

bool needsChr(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'&'; }

// A run of plain characters in delimiters it lacks, split where it holds all three.
void quoteRun(const QString& run, QStringList& parts) {
    qsizetype start = 0;
    while (start < run.size()) {
        bool dq = false, sq = false, br = false;
        qsizetype i = start;
        for (; i < run.size(); ++i) {
            const QChar c = run[i];
            if (c == u'"') dq = true;
            if (c == u'\'') sq = true;
            if (c == u']') br = true;
            if (dq && sq && br) break;  // the piece before i lacks c's delimiter
        }
        if (i < run.size()) {
            if (run[i] == u'"') dq = false;
            if (run[i] == u'\'') sq = false;
            if (run[i] == u']') br = false;
        }
        const QString piece = run.mid(start, i - start);
        if (!dq)
            parts << u'"' + piece + u'"';
        else if (!sq)
            parts << u'\'' + piece + u'\'';
        else
            parts << u'[' + piece + u']';
        start = i;
    }
}

QStringList quoteParts(const QString& s) {
    QStringList parts;
    if (s.isEmpty()) return {QStringLiteral("\"\"")};
    QString run;
    for (QChar c : s) {
        if (needsChr(c)) {
            if (!run.isEmpty()) quoteRun(run, parts);
            run.clear();
            parts << QStringLiteral("CHR(%1)").arg(c.unicode());
        } else {
            run += c;
        }
    }
    if (!run.isEmpty()) quoteRun(run, parts);
    return parts;
}

// d's shortest digits with exactly `decimals` of them after the point, and an exponent: the
// parser takes a literal's decimals from the digits after its point, so "1.5e+20" would read
// back with a decimal the literal 150000000000000000000 did not have.
QString printScaled(double d, int decimals) {
    const QString e = QString::number(std::fabs(d), 'e', QLocale::FloatingPointShortest);
    const qsizetype at = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(at);
    digits.remove(QLatin1Char('.'));
    int exponent = e.mid(at + 1).toInt() - int(digits.size() - 1) + decimals;
    if (digits.size() <= decimals) digits.prepend(QString(decimals + 1 - digits.size(), '0'));
    if (decimals > 0) digits.insert(digits.size() - decimals, QLatin1Char('.'));
    QString out = (d < 0 ? QStringLiteral("-") : QString()) + digits;
    if (exponent != 0)
        out += QStringLiteral("e%1%2")
                   .arg(exponent > 0 ? QStringLiteral("+") : QString())
                   .arg(exponent);
    return out;
}

QString printNumber(double d, int decimals) {
    // Numbers of everyday size print plainly; larger ones with an exponent.
    if (std::fabs(d) >= 1e15) return printScaled(d, std::max(0, decimals));
    if (decimals > 0) {
        const QString s = QString::number(d, 'f', decimals);
        if (s.toDouble() == d) return s;
    }
    if (d == std::trunc(d)) return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

int binaryLevel(ExprOp op) {
    switch (op) {
        case ExprOp::Or:
            return LOr;
        case ExprOp::And:
            return LAnd;
        case ExprOp::Add:
        case ExprOp::Sub:
            return LAdd;
        case ExprOp::Mul:
        case ExprOp::Div:
        case ExprOp::Mod:
            return LMul;
        case ExprOp::Pow:
            return LPow;
        default:
            return LRel;
    }
}

struct Printed {
    QString text;
    int level;
};

Printed print(const ExprNode& n) {
    using K = ExprNode::Kind;
    switch (n.kind) {
        case K::Literal: {
            const Value& v = n.value;
            switch (v.kind()) {
                case Value::Kind::Null:
                    return {QStringLiteral(".NULL."), LAtom};
                case Value::Kind::Logical:
                    return {v.asLogical() ? QStringLiteral(".T.") : QStringLiteral(".F."), LAtom};
                case Value::Kind::Number: {
                    const double d = v.asNumber();
                    return {printNumber(d, n.decimals), d < 0 ? int(LUnary) : int(LAtom)};
                }
                case Value::Kind::Text: {
                    const QStringList parts = quoteParts(v.asText());
                    return {parts.join(QStringLiteral(" + ")),
                            parts.size() > 1 ? int(LAdd) : int(LAtom)};
                }
                case Value::Kind::Date: {
                    const QDate d = v.asDate();
                    if (!d.isValid()) return {QStringLiteral("{}"), LAtom};
                    return {d.toString(QStringLiteral("{^yyyy-MM-dd}")), LAtom};
                }
                case Value::Kind::DateTime: {
                    const QDateTime t = v.asDateTime();
                    if (!t.isValid()) return {QStringLiteral("{/:}"), LAtom};
                    return {t.toString(QStringLiteral("{^yyyy-MM-dd HH:mm:ss}")), LAtom};
                }
                case Value::Kind::Binary:
                    return {
                        QStringLiteral("0h") + QString::fromLatin1(v.asBinary().toHex().toUpper()),
                        LAtom};
            }
            return {QString(), LAtom};
        }
        case K::Field:
            return {n.alias.isEmpty() ? n.name : n.alias + u'.' + n.name, LAtom};
        case K::Call: {
            QStringList args;
            for (const ExprNodePtr& a : n.args) args << print(*a).text;
            return {n.name + u'(' + args.join(QStringLiteral(", ")) + u')', LAtom};
        }
        case K::Unary: {
            const Printed a = print(*n.args[0]);
            const int level = n.op == ExprOp::Not ? LNot : LUnary;
            const QString inner = a.level < level ? u'(' + a.text + u')' : a.text;
            return {n.op == ExprOp::Not ? QStringLiteral(".NOT. ") + inner
                                        : detail::opText(n.op) + inner,
                    level};
        }
        case K::Binary: {
            const int level = binaryLevel(n.op);
            const Printed l = print(*n.args[0]);
            const Printed r = print(*n.args[1]);
            // Left-associative: the right operand needs parentheses at the same level too.
            const QString lt = l.level < level ? u'(' + l.text + u')' : l.text;
            const QString rt = r.level <= level ? u'(' + r.text + u')' : r.text;
            return {lt + u' ' + detail::opText(n.op) + u' ' + rt, level};
        }
    }
    return {QString(), LAtom};
}

}  // namespace

QString printExpression(const ExprNode& node) { return print(node).text; }

// Builder ------------------------------------------------------------------------------------

platform::Result<ExprNodePtr> ExprBuilder::field(const QString& name, const QString& alias) {
    if (!isIdentifier(name))
        return platform::Result<ExprNodePtr>::fail(
            QStringLiteral("Invalid field name '%1'").arg(name));
    if (!alias.isEmpty() && !isIdentifier(alias))
        return platform::Result<ExprNodePtr>::fail(QStringLiteral("Invalid alias '%1'").arg(alias));
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Field;
    n->name = name.toUpper();
    n->alias = alias.toUpper();
    return ExprNodePtr(n);
}

platform::Result<ExprNodePtr> ExprBuilder::literal(const Value& value) {
    if (value.isNumber() && !std::isfinite(value.asNumber()))
        return platform::Result<ExprNodePtr>::fail(
            QStringLiteral("A number that is not finite cannot be written"));
    if (value.isDateTime()) {
        QDateTime t = value.asDateTime();
        if (t.isValid()) t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
        return detail::makeLiteral(Value::dateTime(t));
    }
    if (value.isNumber() && !value.isNull()) {
        // A built number keeps the decimals its shortest plain form has, so 10.5 prints as
        // "10.5" and reads back the same.
        const double d = value.asNumber();
        int decimals = 0;
        if (std::fabs(d) < 1e15 && std::fabs(d) >= 1e-6 && d != std::trunc(d)) {
            const QString s = QString::number(d, 'f', QLocale::FloatingPointShortest);
            const qsizetype point = s.indexOf(QLatin1Char('.'));
            if (point >= 0) decimals = int(s.size() - point - 1);
        }
        return detail::makeLiteral(value, decimals);
    }
    return detail::makeLiteral(value);
}

ExprNodePtr ExprBuilder::binary(ExprOp op, ExprNodePtr left, ExprNodePtr right) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Binary;
    n->op = op;
    n->args = {std::move(left), std::move(right)};
    return detail::foldConstants(n);
}

ExprNodePtr ExprBuilder::notOf(ExprNodePtr operand) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Unary;
    n->op = ExprOp::Not;
    n->args = {std::move(operand)};
    return n;
}

platform::Result<ExprNodePtr> ExprBuilder::call(const QString& name,
                                                std::vector<ExprNodePtr> args) {
    if (!isIdentifier(name))
        return platform::Result<ExprNodePtr>::fail(
            QStringLiteral("Invalid function name '%1'").arg(name));
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Call;
    const QString upper = name.toUpper();
    const detail::BuiltinFunction* b = detail::findBuiltin(upper);
    n->name = b ? QString::fromLatin1(b->name) : upper;
    n->args = std::move(args);
    return detail::foldConstants(n);
}

namespace {
ExprNodePtr chain(ExprOp op, std::vector<ExprNodePtr> parts, bool empty) {
    if (parts.empty()) return detail::makeLiteral(Value::logical(empty));
    ExprNodePtr acc = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) acc = ExprBuilder::binary(op, acc, parts[i]);
    return acc;
}
}  // namespace

ExprNodePtr ExprBuilder::allOf(std::vector<ExprNodePtr> parts) {
    return chain(ExprOp::And, std::move(parts), true);
}

ExprNodePtr ExprBuilder::anyOf(std::vector<ExprNodePtr> parts) {
    return chain(ExprOp::Or, std::move(parts), false);
}

platform::Result<ExprNodePtr> ExprBuilder::compare(const QString& fieldName, ExprOp op,
                                                   const Value& value, const QString& alias) {
    switch (op) {
        case ExprOp::Eq:
        case ExprOp::ExactEq:
        case ExprOp::Ne:
        case ExprOp::Lt:
        case ExprOp::Le:
        case ExprOp::Gt:
        case ExprOp::Ge:
        case ExprOp::Contains:
            break;
        default:
            return platform::Result<ExprNodePtr>::fail(QStringLiteral("Not a comparison operator"));
    }
    auto f = field(fieldName, alias);
    if (!f) return f;
    auto v = literal(value);
    if (!v) return v;
    // "value $ field": the value is looked for inside the field.
    if (op == ExprOp::Contains) return binary(op, *v, *f);
    return binary(op, *f, *v);
}

}  // namespace xbase
