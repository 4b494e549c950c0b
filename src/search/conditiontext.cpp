#include "search/conditiontext.h"

#include <QRegularExpression>

#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/value.h"

namespace search {

using xbase::ExprBuilder;
using xbase::ExprNodePtr;
using xbase::ExprOp;
using xbase::Value;

namespace {

QString numberText(double d) { return QString::number(d, 'g', 15); }
QString dateText(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }

using Node = platform::Result<ExprNodePtr>;

ExprNodePtr lit(const Value& v) { return *ExprBuilder::literal(v); }
ExprNodePtr text(const QString& s) { return lit(Value::text(s)); }

Node call(const QString& name, std::vector<ExprNodePtr> args) {
    return ExprBuilder::call(name, std::move(args));
}

// The field as the filter names it: with the child table as its alias for a list's field.
Node fieldNode(const ConditionModel& c) { return ExprBuilder::field(c.field, c.childTable); }

// UPPER(field), deciphered first when the field is stored enciphered.
Node upperField(const ConditionModel& c) {
    auto f = fieldNode(c);
    if (!f) return f;
    ExprNodePtr v = *f;
    if (c.enciphered) {
        auto d = call(QStringLiteral("DECR"), {v});
        if (!d) return d;
        v = *d;
    }
    return call(QStringLiteral("UPPER"), {v});
}

// " " + word $ " " + the field with tabs and line ends as blanks: the word begins a word of
// the field, as the word index splits it.
ExprNodePtr beginsAWord(const ExprNodePtr& upper, const QString& word) {
    auto blanks = call(QStringLiteral("CHRTRAN"),
                       {upper, text(QStringLiteral("\t\r\n")), text(QStringLiteral("   "))});
    return ExprBuilder::binary(
        ExprOp::Contains, text(u' ' + word),
        ExprBuilder::binary(ExprOp::Add, text(QStringLiteral(" ")), *blanks));
}

QString pattern(QString word) { return word.replace(u'!', u' '); }

Node textFilter(const ConditionModel& c) {
    auto upper = upperField(c);
    if (!upper) return upper;
    const QStringList words = conditionWords(c.text, c.fieldtype);
    std::vector<ExprNodePtr> parts;
    for (const QString& w : words)
        parts.push_back(c.option == 1
                            ? ExprBuilder::binary(ExprOp::Contains, text(pattern(w)), *upper)
                            : beginsAWord(*upper, pattern(w)));
    const QString whole = platform::toUpper(c.text.trimmed());
    if (c.option == 3) {
        parts.push_back(ExprBuilder::binary(ExprOp::ExactEq,
                                            *call(QStringLiteral("RTRIM"), {*upper}), text(whole)));
    } else if (c.option == 4) {
        auto left = call(QStringLiteral("LEFT"), {*upper, lit(Value::number(whole.size()))});
        parts.push_back(ExprBuilder::binary(ExprOp::ExactEq, *left, text(whole)));
    } else if (c.option == 5) {
        parts.push_back(ExprBuilder::binary(ExprOp::Contains, text(whole), *upper));
    }
    return ExprBuilder::allOf(std::move(parts));
}

// The interval of numbers or dates as the builders take it: both ends included when both
// are given, else greater than the lower or less than the upper; nothing when neither is.
Node rangeFilter(const ConditionModel& c, const std::optional<Value>& low,
                 const std::optional<Value>& high) {
    auto f = fieldNode(c);
    if (!f) return f;
    if (low && high)
        return ExprBuilder::allOf({ExprBuilder::binary(ExprOp::Ge, *f, lit(*low)),
                                   ExprBuilder::binary(ExprOp::Le, *f, lit(*high))});
    if (low) return ExprBuilder::binary(ExprOp::Gt, *f, lit(*low));
    if (high) return ExprBuilder::binary(ExprOp::Lt, *f, lit(*high));
    return lit(Value::logical(false));
}

Node referenceFilter(const ConditionModel& c) {
    auto f = fieldNode(c);
    if (!f) return f;
    if (c.subLevels) {
        auto left = call(QStringLiteral("LEFT"), {*f, lit(Value::number(c.refKey.size()))});
        return ExprBuilder::binary(ExprOp::ExactEq, *left, text(c.refKey));
    }
    return ExprBuilder::binary(ExprOp::ExactEq, *call(QStringLiteral("RTRIM"), {*f}),
                               text(c.refKey));
}

}  // namespace

double readNumber(const QString& text) {
    static const QRegularExpression leading(
        QStringLiteral("^[ \\t]*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto m = leading.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

QStringList conditionWords(const QString& text, int fieldtype) {
    QString working = platform::toUpper(text.trimmed());
    working.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
    QStringList words;
    for (const QString& w : working.split(u' ', Qt::SkipEmptyParts))
        if (fieldtype != model::fieldtype::LongText || w.size() >= 3) words.push_back(w);
    return words;
}

QString childTableOf(const std::vector<model::FieldDefinition>& rows, const QString& key) {
    const QString k = key.trimmed();
    for (const model::FieldDefinition& r : rows) {
        if (!platform::equalsNoCase(r.caption.trimmed(), k)) continue;
        return r.fieldtype == model::fieldtype::List ? r.id.trimmed() : QString();
    }
    return {};
}

QString textcondition(const ConditionModel& c) {
    const QString head = QStringLiteral("Поле '") + c.label + QStringLiteral("'");
    switch (c.page) {
        case page::Text:
        case page::RefText:
            return head + u' ' + kTextOptions.value(c.option - 1) + QStringLiteral(" '") +
                   c.text.trimmed() + u'\'';
        case page::Numbers:
        case page::Dates: {
            const bool dates = c.page == page::Dates;
            if (c.option == 2)
                return head + QStringLiteral(" дорівнює ") +
                       (dates ? (c.first ? dateText(*c.first) : QString()) : numberText(c.equal));
            std::optional<QString> lo, hi;
            if (dates) {
                if (c.first) lo = dateText(*c.first);
                if (c.last) hi = dateText(*c.last);
            } else {
                if (c.low) lo = numberText(*c.low);
                if (c.high) hi = numberText(*c.high);
            }
            QString s = head + u' ';
            if (lo && hi)
                s += QStringLiteral(" між ") + *lo + QStringLiteral(" та ") + *hi;
            else if (hi)
                s += QStringLiteral(" менше ") + *hi;
            else if (lo)
                s += QStringLiteral(" більше ") + *lo;
            return s;
        }
        case page::Reference:
            return head + QStringLiteral(" - ") + c.refText;
        default:
            return {};
    }
}

platform::Result<QString> fxpumova(const ConditionModel& c) {
    auto node = filterTree(c);
    if (!node) return platform::Result<QString>::fail(node.message());
    return *node ? xbase::printExpression(**node) : QString();
}

platform::Result<ExprNodePtr> filterTree(const ConditionModel& c) {
    Node node = Node::fail(QString());
    switch (c.page) {
        case page::Text:
        case page::RefText:
            node = textFilter(c);
            break;
        case page::Numbers:
            if (c.option == 2) {
                auto f = fieldNode(c);
                if (!f) return f;
                node = ExprBuilder::binary(ExprOp::Eq, *f, lit(Value::number(c.equal)));
            } else {
                std::optional<Value> lo, hi;
                if (c.low) lo = Value::number(*c.low);
                if (c.high) hi = Value::number(*c.high);
                node = rangeFilter(c, lo, hi);
            }
            break;
        case page::Dates:
            if (c.option == 2) {
                auto f = fieldNode(c);
                if (!f) return f;
                node = c.first ? ExprBuilder::binary(ExprOp::Eq, *f, lit(Value::date(*c.first)))
                               : lit(Value::logical(false));
            } else {
                std::optional<Value> lo, hi;
                if (c.first) lo = Value::date(*c.first);
                if (c.last) hi = Value::date(*c.last);
                node = rangeFilter(c, lo, hi);
            }
            break;
        case page::Reference:
            node = referenceFilter(c);
            break;
        default:
            return ExprNodePtr();
    }
    return node;
}

}  // namespace search
