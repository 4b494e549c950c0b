/*
 * Builds SELECT-like queries through chained calls, prints them as text, and runs them over open
 * record sets into a cursor. Running binds the description to a plan in which fields are numbered
 * slots, scans each source into memory with just the fields needed, joins the stored rows by row
 * number, groups or evaluates the output columns, then removes duplicates, appends unions, sorts
 * and fills the cursor. One scope object serves all expressions of a plan: each stage sets its
 * current rows before evaluating. Binding must be complete before a scan, because it decides which
 * fields are stored.
 */
#include "xbase/query.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/text.h"
#include "xbase/datacontext.h"
#include "xbase/exprinternal.h"
#include "xbase/fieldcodec.h"
#include "xbase/recordpick.h"
#include "xbase/workarea.h"

namespace xbase {

// The description -------------------------------------------------------------------------------

enum class CondKind {
    And,
    Or,
    Not,
    Compare,
    BeginsWith,
    Contains,
    IsNull,
    Between,
    InList,
    // The tested value is operand 0 and the query sits in `sub`; Exists has the query alone.
    InQuery,
    Exists,
    // One logical expression. A constant false is also written this way, as the expression .F.
    Test
};

// Shared between copies of a Condition and not changed after makeCond() has built it. A Condition
// without a node stands for TRUE, so code must ask isTrue() before it touches the node.
struct CondNode {
    CondKind kind = CondKind::Test;
    ExprOp op = ExprOp::Eq;
    std::vector<Operand> operands;  // Compare: 2; Between: 3; InList: 1 + list
    std::shared_ptr<const Query> sub;
    std::vector<Condition> kids;
};

// Names a source without opening it: an alias is looked up when the query runs, while a set or
// index given by reference is kept as a bare pointer and has to live until then.
struct SourceDesc {
    QString alias;             // in the context
    RecordSet* set = nullptr;  // or held elsewhere
    QString as;
    JoinKind join = JoinKind::From;
    Condition on{};
    const IndexLookup* index = nullptr;
};

struct Query::Data {
    std::vector<ResultColumn> columns;
    bool distinct = false;
    // Permits the scan to ignore the order a work area shows its rows in, which opens faster ways
    // to read it.
    bool anyOrder = false;
    std::vector<SourceDesc> sources;
    Condition where;
    QStringList groupBy;
    Condition having;
    std::vector<std::pair<Query, bool>> unions;  // query, ALL
    std::vector<std::pair<QString, Order>> order;
};

// The text is parsed when the query runs, so a syntax error shows up there and not at this call.
Operand Operand::expr(const QString& text) {
    Operand o;
    o.kind_ = Kind::Expr;
    o.text_ = text;
    return o;
}

Operand Operand::tree(ExprNodePtr tree) {
    Operand o;
    o.kind_ = Kind::Expr;
    o.tree_ = std::move(tree);
    return o;
}

// ":d1" and "d1" name the same parameter.
Operand Operand::param(const QString& name) {
    Operand o;
    o.kind_ = Kind::Param;
    o.text_ = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    return o;
}

namespace {
Condition makeCond(CondKind kind, std::vector<Operand> ops = {}, ExprOp op = ExprOp::Eq,
                   std::vector<Condition> kids = {}, std::shared_ptr<const Query> sub = {}) {
    auto n = std::make_shared<CondNode>();
    n->kind = kind;
    n->op = op;
    n->operands = std::move(ops);
    n->kids = std::move(kids);
    n->sub = std::move(sub);
    return Condition(std::move(n));
}

// Joins two conditions into one flat node: (a AND b) AND c becomes a single AND with three parts,
// while an OR inside an AND remains one part of it. A TRUE side is dropped, which is right for
// AND; operator|| settles TRUE before it comes here.
Condition combine(CondKind kind, const Condition& a, const Condition& b) {
    if (a.isTrue()) return b;
    if (b.isTrue()) return a;
    std::vector<Condition> kids;
    for (const Condition* c : {&a, &b}) {
        if (c->node()->kind == kind)
            kids.insert(kids.end(), c->node()->kids.begin(), c->node()->kids.end());
        else
            kids.push_back(*c);
    }
    return makeCond(kind, {}, ExprOp::Eq, std::move(kids));
}
}  // namespace

Condition operator&&(const Condition& a, const Condition& b) {
    return combine(CondKind::And, a, b);
}
Condition operator||(const Condition& a, const Condition& b) {
    // TRUE or anything is TRUE.
    if (a.isTrue() || b.isTrue()) return Condition();
    return combine(CondKind::Or, a, b);
}
Condition operator!(const Condition& a) {
    // TRUE has no node that a NOT could wrap, so its opposite is spelled as an expression.
    if (a.isTrue()) return makeCond(CondKind::Test, {Operand::expr(QStringLiteral(".F."))});
    return makeCond(CondKind::Not, {}, ExprOp::Eq, {a});
}

Query::Query() : d_(std::make_shared<Data>()) {}
Query::~Query() = default;
Query::Query(const Query&) = default;
Query& Query::operator=(const Query&) = default;

// Every change goes through here, so a builder call on one copy is never seen through another.
// That also fixes a sub-query at the moment it is put into a condition.
Query::Data& Query::mut() {
    // Copies share the description until one of them changes it.
    if (d_.use_count() > 1) d_ = std::make_shared<Data>(*d_);
    return *d_;
}

Query Query::select(std::vector<ResultColumn> columns) {
    Query q;
    q.d_->columns = std::move(columns);
    return q;
}

Query& Query::distinct(bool on) {
    mut().distinct = on;
    return *this;
}

Query& Query::anyOrder(bool on) {
    mut().anyOrder = on;
    return *this;
}

// A second from() adds a source without an ON condition: its rows combine with all earlier rows,
// and WHERE has to narrow them.
Query& Query::from(const QString& alias, const QString& as) {
    mut().sources.push_back(SourceDesc{alias, nullptr, as.isEmpty() ? alias : as});
    return *this;
}

// The set's address is kept, not a copy of its rows; it has no alias to fall back on, so fields
// are qualified by `as`.
Query& Query::from(RecordSet& set, const QString& as) {
    mut().sources.push_back(SourceDesc{QString(), &set, as});
    return *this;
}

// ON is read from the second source on, so a from() has to come before the first join.
Query& Query::join(const QString& alias, const QString& as, const Condition& on) {
    mut().sources.push_back(
        SourceDesc{alias, nullptr, as.isEmpty() ? alias : as, JoinKind::Inner, on});
    return *this;
}

// Earlier rows without a partner stay in the result, with NULL for this source's fields.
Query& Query::leftJoin(const QString& alias, const QString& as, const Condition& on) {
    mut().sources.push_back(
        SourceDesc{alias, nullptr, as.isEmpty() ? alias : as, JoinKind::Left, on});
    return *this;
}

Query& Query::join(RecordSet& set, const QString& as, const Condition& on) {
    mut().sources.push_back(SourceDesc{QString(), &set, as, JoinKind::Inner, on});
    return *this;
}

Query& Query::leftJoin(RecordSet& set, const QString& as, const Condition& on) {
    mut().sources.push_back(SourceDesc{QString(), &set, as, JoinKind::Left, on});
    return *this;
}

// Applies to the source added last and takes precedence over the set's own index lookup; without a
// source the call has no effect.
Query& Query::useIndex(const IndexLookup& lookup) {
    if (!mut().sources.empty()) d_->sources.back().index = &lookup;
    return *this;
}

// Repeated calls narrow the result: the new condition is joined to the earlier ones by AND.
Query& Query::where(const Condition& c) {
    mut().where = d_->where && c;
    return *this;
}

Query& Query::groupBy(const QStringList& keys) {
    mut().groupBy += keys;
    return *this;
}

Query& Query::having(const Condition& c) {
    mut().having = d_->having && c;
    return *this;
}

// Stores the other query as it is now. `all` false removes duplicates from everything gathered up
// to and including this part.
Query& Query::unionWith(const Query& other, bool all) {
    mut().unions.emplace_back(other, all);
    return *this;
}

// The first key added weighs most; later ones break ties. A key is an output column's name, its
// 1-based place, or an expression.
Query& Query::orderBy(const QString& key, Order order) {
    mut().order.emplace_back(key, order);
    return *this;
}

namespace q {

Operand expr(const QString& text) { return Operand::expr(text); }
Operand param(const QString& name) { return Operand::param(name); }

ResultColumn col(const QString& expression) {
    ResultColumn c;
    c.text = expression;
    return c;
}
ResultColumn col(ExprNodePtr tree) {
    ResultColumn c;
    c.tree = std::move(tree);
    return c;
}
// The star stays plain text until binding, when the fields of the sources are known.
ResultColumn all(const QString& alias) {
    return col(alias.isEmpty() ? QStringLiteral("*") : alias + QStringLiteral(".*"));
}
namespace {
ResultColumn aggregate(ResultColumn::Agg agg, const QString& e) {
    ResultColumn c;
    c.agg = agg;
    c.text = e;
    return c;
}
}  // namespace
// Counts rows, whatever they hold, so it carries no expression to evaluate.
ResultColumn count() { return aggregate(ResultColumn::Agg::CountAll, QString()); }
ResultColumn count(const QString& e) { return aggregate(ResultColumn::Agg::Count, e); }
ResultColumn countDistinct(const QString& e) {
    return aggregate(ResultColumn::Agg::CountDistinct, e);
}
ResultColumn sum(const QString& e) { return aggregate(ResultColumn::Agg::Sum, e); }
ResultColumn avg(const QString& e) { return aggregate(ResultColumn::Agg::Avg, e); }
ResultColumn min(const QString& e) { return aggregate(ResultColumn::Agg::Min, e); }
ResultColumn max(const QString& e) { return aggregate(ResultColumn::Agg::Max, e); }

Condition compare(const Operand& left, ExprOp op, const Operand& right) {
    return makeCond(CondKind::Compare, {left, right}, op);
}
// For texts, `=` follows the EXACT setting of the run; exactEq() below does not depend on it and
// ignores trailing blanks on both sides.
Condition eq(const QString& l, const Operand& r) { return compare(expr(l), ExprOp::Eq, r); }
Condition exactEq(const QString& l, const Operand& r) {
    return compare(expr(l), ExprOp::ExactEq, r);
}
Condition ne(const QString& l, const Operand& r) { return compare(expr(l), ExprOp::Ne, r); }
Condition lt(const QString& l, const Operand& r) { return compare(expr(l), ExprOp::Lt, r); }
Condition le(const QString& l, const Operand& r) { return compare(expr(l), ExprOp::Le, r); }
Condition gt(const QString& l, const Operand& r) { return compare(expr(l), ExprOp::Gt, r); }
Condition ge(const QString& l, const Operand& r) { return compare(expr(l), ExprOp::Ge, r); }
Condition beginsWith(const QString& l, const Operand& p) {
    return makeCond(CondKind::BeginsWith, {expr(l), p});
}
Condition contains(const QString& l, const Operand& p) {
    return makeCond(CondKind::Contains, {expr(l), p});
}
Condition isNull(const QString& l) { return makeCond(CondKind::IsNull, {expr(l)}); }
// Both bounds belong to the range.
Condition between(const QString& l, const Operand& lo, const Operand& hi) {
    return makeCond(CondKind::Between, {expr(l), lo, hi});
}
Condition in(const QString& l, const std::vector<Operand>& list) {
    // Operand 0 is the tested value and the list starts at 1; binding, evaluation and printing all
    // rely on this.
    std::vector<Operand> ops{expr(l)};
    ops.insert(ops.end(), list.begin(), list.end());
    return makeCond(CondKind::InList, std::move(ops));
}
// NOT keeps an unknown answer unknown: with a NULL in the list a value that matches nothing gives
// neither TRUE nor FALSE, and the row is not taken.
Condition notIn(const QString& l, const std::vector<Operand>& list) { return !in(l, list); }
Condition in(const QString& l, const Query& sub) {
    return makeCond(CondKind::InQuery, {expr(l)}, ExprOp::Eq, {}, std::make_shared<Query>(sub));
}
Condition notIn(const QString& l, const Query& sub) { return !in(l, sub); }
Condition exists(const Query& sub) {
    return makeCond(CondKind::Exists, {}, ExprOp::Eq, {}, std::make_shared<Query>(sub));
}
Condition notExists(const Query& sub) { return !exists(sub); }
Condition test(const QString& e) { return makeCond(CondKind::Test, {expr(e)}); }
Condition test(ExprNodePtr tree) { return makeCond(CondKind::Test, {Operand::tree(tree)}); }
// No parts give TRUE, the neutral start for AND.
Condition allOf(const std::vector<Condition>& parts) {
    Condition c;
    for (const Condition& p : parts) c = c && p;
    return c;
}
// Cannot start from an empty Condition as allOf() does: that is TRUE and would swallow every part.
// No parts at all therefore give a false test.
Condition anyOf(const std::vector<Condition>& parts) {
    if (parts.empty()) return test(QStringLiteral(".F."));
    Condition c = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) c = c || parts[i];
    return c;
}

}  // namespace q

// describe() ------------------------------------------------------------------------------------

namespace {

// Comparisons as the expression language writes them; describe() shows no other operator.
QString opSql(ExprOp op) {
    return detail::isComparisonOp(op) ? detail::opText(op) : QStringLiteral("?");
}

// A constant that the expression language has no literal for is shown as "?", so the text is for
// reading and not for parsing back.
QString describeOperand(const Operand& o) {
    switch (o.kind()) {
        case Operand::Kind::Expr:
            return o.node() ? printExpression(*o.node()) : o.text();
        case Operand::Kind::Param:
            return QLatin1Char(':') + o.paramName();
        case Operand::Kind::Constant: {
            if (o.value().isNull()) return QStringLiteral("NULL");
            auto lit = ExprBuilder::literal(o.value());
            return lit ? printExpression(**lit) : QStringLiteral("?");
        }
    }
    return QString();
}

// Declared early because conditions print sub-queries and queries print conditions.
QString describeQuery(const Query::Data& d);

QString describeCond(const Condition& c) {
    if (c.isTrue()) return QStringLiteral("TRUE");
    const CondNode& n = *c.node();
    auto opnd = [&](size_t i) { return describeOperand(n.operands[i]); };
    switch (n.kind) {
        case CondKind::And:
        case CondKind::Or: {
            QStringList parts;
            for (const Condition& k : n.kids) parts << describeCond(k);
            return QLatin1Char('(') +
                   parts.join(n.kind == CondKind::And ? QStringLiteral(" AND ")
                                                      : QStringLiteral(" OR ")) +
                   QLatin1Char(')');
        }
        case CondKind::Not:
            // AND and OR groups bring their own parentheses, so NOT in front of one covers all of
            // it.
            return QStringLiteral("NOT ") + describeCond(n.kids.front());
        case CondKind::Compare:
            return opnd(0) + QLatin1Char(' ') + opSql(n.op) + QLatin1Char(' ') + opnd(1);
        case CondKind::BeginsWith:
            return opnd(0) + QStringLiteral(" BEGINS WITH ") + opnd(1);
        case CondKind::Contains:
            return opnd(0) + QStringLiteral(" CONTAINS ") + opnd(1);
        case CondKind::IsNull:
            return opnd(0) + QStringLiteral(" IS NULL");
        case CondKind::Between:
            return opnd(0) + QStringLiteral(" BETWEEN ") + opnd(1) + QStringLiteral(" AND ") +
                   opnd(2);
        case CondKind::InList: {
            QStringList items;
            for (size_t i = 1; i < n.operands.size(); ++i) items << opnd(i);
            return opnd(0) + QStringLiteral(" IN (") + items.join(QStringLiteral(", ")) +
                   QLatin1Char(')');
        }
        case CondKind::InQuery:
            return opnd(0) + QStringLiteral(" IN (") + describeQuery(n.sub->data()) +
                   QLatin1Char(')');
        case CondKind::Exists:
            return QStringLiteral("EXISTS (") + describeQuery(n.sub->data()) + QLatin1Char(')');
        case CondKind::Test:
            return opnd(0);
    }
    return QString();
}

QString describeColumn(const ResultColumn& c) {
    QString e = c.tree ? printExpression(*c.tree) : c.text;
    switch (c.agg) {
        case ResultColumn::Agg::None:
            break;
        case ResultColumn::Agg::CountAll:
            e = QStringLiteral("COUNT(*)");
            break;
        case ResultColumn::Agg::Count:
            e = QStringLiteral("COUNT(%1)").arg(e);
            break;
        case ResultColumn::Agg::CountDistinct:
            e = QStringLiteral("COUNT(DISTINCT %1)").arg(e);
            break;
        case ResultColumn::Agg::Sum:
            e = QStringLiteral("SUM(%1)").arg(e);
            break;
        case ResultColumn::Agg::Avg:
            e = QStringLiteral("AVG(%1)").arg(e);
            break;
        case ResultColumn::Agg::Min:
            e = QStringLiteral("MIN(%1)").arg(e);
            break;
        case ResultColumn::Agg::Max:
            e = QStringLiteral("MAX(%1)").arg(e);
            break;
    }
    return c.name.isEmpty() ? e : e + QStringLiteral(" AS ") + c.name;
}

QString describeQuery(const Query::Data& d) {
    QString s = QStringLiteral("SELECT ");
    if (d.distinct) s += QStringLiteral("DISTINCT ");
    QStringList cols;
    for (const ResultColumn& c : d.columns) cols << describeColumn(c);
    // No columns means all fields, the same reading bindOutputs() gives it.
    s += cols.isEmpty() ? QStringLiteral("*") : cols.join(QStringLiteral(", "));
    for (size_t i = 0; i < d.sources.size(); ++i) {
        const SourceDesc& src = d.sources[i];
        const QString name = src.alias.isEmpty() ? src.as : src.alias;
        // The alias is shown once when both names agree apart from case: "docs" but "docs d".
        const QString named =
            platform::equalsNoCase(name, src.as) ? name : name + QLatin1Char(' ') + src.as;
        if (i == 0) {
            s += QStringLiteral(" FROM ") + named;
            continue;
        }
        // A source added by a further from() is printed as a plain JOIN with ON TRUE.
        s += src.join == JoinKind::Left ? QStringLiteral(" LEFT JOIN ") : QStringLiteral(" JOIN ");
        s += named + QStringLiteral(" ON ") + describeCond(src.on);
    }
    if (!d.where.isTrue()) s += QStringLiteral(" WHERE ") + describeCond(d.where);
    if (!d.groupBy.isEmpty())
        s += QStringLiteral(" GROUP BY ") + d.groupBy.join(QStringLiteral(", "));
    if (!d.having.isTrue()) s += QStringLiteral(" HAVING ") + describeCond(d.having);
    for (const auto& u : d.unions)
        s += (u.second ? QStringLiteral(" UNION ALL ") : QStringLiteral(" UNION ")) +
             describeQuery(u.first.data());
    if (!d.order.empty()) {
        QStringList keys;
        for (const auto& o : d.order)
            keys << (o.second == Order::Desc ? o.first + QStringLiteral(" DESC") : o.first);
        s += QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
    }
    return s;
}

}  // namespace

QString Query::describe() const { return describeQuery(*d_); }

// Running ---------------------------------------------------------------------------------------

namespace {

using platform::Status;

// Equality keys: values equal apart from trailing blanks give the same bytes.
void appendKey(QByteArray& out, const Value& v) {
    // A tag byte per kind comes first, and texts and binaries carry their length. So keys of
    // several values can be appended to one another without running together: ("ab", "c") and
    // ("a", "bc") differ, and values of different kinds never give the same bytes.
    switch (v.kind()) {
        case Value::Kind::Null:
            out.append('N');
            break;
        case Value::Kind::Text: {
            QString s = v.asText();
            qsizetype n = s.size();
            while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
            const qint32 len = qint32(n);
            out.append('S');
            out.append(reinterpret_cast<const char*>(&len), sizeof len);
            // Two bytes for each UTF-16 unit, while the length before them counts units.
            out.append(reinterpret_cast<const char*>(s.constData()), n * 2);
            break;
        }
        case Value::Kind::Number: {
            double d = v.asNumber();
            if (d == 0) d = 0;  // -0 and 0 are one key
            out.append('D');
            out.append(reinterpret_cast<const char*>(&d), sizeof d);
            break;
        }
        case Value::Kind::Date: {
            // Invalid dates have no day number; -1 gives all of them one key.
            const qint64 j = v.asDate().isValid() ? v.asDate().toJulianDay() : -1;
            out.append('d');
            out.append(reinterpret_cast<const char*>(&j), sizeof j);
            break;
        }
        case Value::Kind::DateTime: {
            const qint64 t = v.asDateTime().isValid() ? v.asDateTime().toMSecsSinceEpoch() : -1;
            out.append('t');
            out.append(reinterpret_cast<const char*>(&t), sizeof t);
            break;
        }
        case Value::Kind::Logical:
            out.append(v.asLogical() ? 'T' : 'F');
            break;
        case Value::Kind::Binary: {
            const QByteArray b = v.asBinary();
            const qint32 len = qint32(b.size());
            out.append('B');
            out.append(reinterpret_cast<const char*>(&len), sizeof len);
            out.append(b);
            break;
        }
    }
}

QByteArray keyOf(const Value& v) {
    QByteArray k;
    appendKey(k, v);
    return k;
}

// ORDER BY and MIN/MAX: NULL first, then by kind, then by value.
int orderCompare(const Value& a, const Value& b) {
    // Two NULLs are equal; otherwise the NULL side is the smaller: for a NULL `a` this is 0 - 1 =
    // -1.
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    // Different kinds are put in the order of their enum values, except that a date and a
    // date-time compare as points in time.
    if (a.kind() != b.kind()) {
        const bool dates = (a.isDate() || a.isDateTime()) && (b.isDate() || b.isDateTime());
        if (!dates) return int(a.kind()) < int(b.kind()) ? -1 : 1;
    }
    switch (a.kind()) {
        case Value::Kind::Text:
            return detail::compareText(a.textRef(), b.textRef(), detail::TextMatch::ExactOn);
        case Value::Kind::Number: {
            const double x = a.asNumber(), y = b.asNumber();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Value::Kind::Date:
        case Value::Kind::DateTime: {
            if (a.isDate() && b.isDate()) {
                const qint64 x = a.asDate().isValid() ? a.asDate().toJulianDay() : -1;
                const qint64 y = b.asDate().isValid() ? b.asDate().toJulianDay() : -1;
                return x < y ? -1 : (x > y ? 1 : 0);
            }
            // At least one side is a date-time here, so both are read as one.
            const QDateTime x = a.asDateTime(), y = b.asDateTime();
            // An invalid moment comes before any valid one, and two invalid ones are equal.
            if (!x.isValid() || !y.isValid()) return int(x.isValid()) - int(y.isValid());
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Value::Kind::Logical:
            return int(a.asLogical()) - int(b.asLogical());
        case Value::Kind::Binary: {
            const QByteArray x = a.asBinary(), y = b.asBinary();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Value::Kind::Null:
            break;
    }
    return 0;
}

// Three-valued logic: a comparison with NULL is Unknown. WHERE, ON and HAVING take a row on True
// alone, so Unknown drops it just as False does, but NOT tells the two apart.
enum class Tri { False, True, Unknown };

Tri triOf(bool b) { return b ? Tri::True : Tri::False; }

// Where a bound field's value comes from.
constexpr int kOuterSlot = 1 << 24;

struct Source {
    RecordSet* set = nullptr;
    QString as;
    JoinKind join = JoinKind::From;
    const IndexLookup* index = nullptr;
    // Filled while expressions are bound; its size is the width of one stored row, so it must not
    // grow once the store has rows.
    std::vector<int> fields;   // store column -> field of the set
    // Row r, column c lies at r * fields.size() + c.
    std::vector<Value> store;  // rows that passed the source's own conditions, flat
    // Counted apart from the store, which stays empty when the query reads no field of the source,
    // as in SELECT COUNT(*).
    int rows = 0;
    bool nullable = false;  // the right side of a LEFT JOIN
};

class Scope;

// A reader of the row being scanned live: either the set itself or a buffered table reader.
struct LiveRow : RecordSource {
    const RecordSet* set = nullptr;
    const Reader* reader = nullptr;
    const Table* table = nullptr;
    Value fieldValue(int f) const override {
        if (reader) {
            // A field that cannot be decoded reads as NULL and does not stop the scan.
            auto v = table->decode(reader->raw(), f);
            return v ? std::move(*v) : Value();
        }
        return set->value(f);
    }
    int recno() const override { return reader ? int(reader->recno()) : set->recno(); }
    bool deleted() const override { return reader ? reader->isDeleted() : set->isDeleted(); }
};

// The fields of a query's sources as one record: expressions bind against it. Slots name a
// source and a store column; slots of an enclosing query's fields are offset by kOuterSlot.
class Scope : public RecordSchema, public RecordSource {
  public:
    // Holds a pointer to the plan's source list and adds to it while binding, so the plan must
    // stay where it is.
    Scope(std::vector<Source>* sources, const RecordSchema* outerSchema,
          const RecordSource* outerSource)
        : sources_(sources), outerSchema_(outerSchema), outerSource_(outerSource) {}

    // Finds the first source, in FROM order, that answers to the alias and has the field; an
    // unqualified name therefore belongs to the earliest source. Although const, it has effects:
    // it registers the field for storing and notes the source in the trace.
    std::optional<FieldBinding> bindField(const QString& alias,
                                          const QString& name) const override {
        int src = -1, field = -1;
        for (size_t i = 0; i < sources_->size() && src < 0; ++i) {
            const Source& s = (*sources_)[i];
            if (!alias.isEmpty() && !platform::equalsNoCase(alias, s.as)) continue;
            const int f = s.set->fieldIndex(name);
            if (f >= 0) {
                src = int(i);
                field = f;
            }
        }
        // The query's own sources hide those of the enclosing one, which is asked only now. Its
        // scope may ask its own outer scope in turn, and each level adds kOuterSlot: slot 5 two
        // levels out becomes 2 * 16777216 + 5. The enclosing scope's trace records the use as
        // well.
        if (src < 0) {
            if (!outerSchema_) return std::nullopt;
            auto b = outerSchema_->bindField(alias, name);
            if (!b) return std::nullopt;
            usesOuter_ = true;
            traceOuter_ = true;
            b->slot += kOuterSlot;
            return b;
        }
        // One bit per source. bindPlan() accepts at most 63 sources, so each has a bit of its own.
        trace_ |= uint64_t(1) << std::min(src, 63);
        Source& s = (*sources_)[size_t(src)];
        // A field used in several expressions is stored once.
        int col = -1;
        for (size_t c = 0; c < s.fields.size(); ++c)
            if (s.fields[c] == field) col = int(c);
        if (col < 0) {
            col = int(s.fields.size());
            s.fields.push_back(field);
        }
        // Slots are only ever added, so a number handed out to an expression stays valid.
        int slot = -1;
        for (size_t k = 0; k < slots_.size(); ++k)
            if (slots_[k].src == src && slots_[k].col == col) slot = int(k);
        if (slot < 0) {
            slot = int(slots_.size());
            slots_.push_back(Slot{src, col, field});
        }
        const Field& f = s.set->field(field);
        return FieldBinding{slot, f.type, f.length, f.decimals};
    }

    Value fieldValue(int slot) const override {
        // Takes off one level and lets the enclosing scope answer from its own current row; this
        // is how a correlated sub-query sees the outer row.
        if (slot >= kOuterSlot) return outerSource_->fieldValue(slot - kOuterSlot);
        const Slot& sl = slots_[size_t(slot)];
        // While this source is being scanned its fields come from the record itself, since the row
        // is not stored yet. Such a read needs no store column, just the field number.
        if (live_ == sl.src) return liveRow_->fieldValue(sl.field);
        const int row = cur_[size_t(sl.src)];
        // No current row: the empty side of a LEFT JOIN, whose fields are all NULL.
        if (row < 0) return Value();
        const Source& s = (*sources_)[size_t(sl.src)];
        // With three stored fields, row 2 and column 1 are at 2 * 3 + 1 = 7.
        return s.store[size_t(row) * s.fields.size() + size_t(sl.col)];
    }
    // Stored rows keep no record number, so outside a scan this is 0.
    int recno() const override { return liveRow_ && live_ >= 0 ? liveRow_->recno() : 0; }
    bool deleted() const override { return liveRow_ && live_ >= 0 && liveRow_->deleted(); }

    // Which sources the expressions bound since the last reset read.
    void resetTrace() const {
        // usesOuter_ is left alone on purpose: it tells about the whole query, the trace about one
        // expression.
        trace_ = 0;
        traceOuter_ = false;
    }
    uint64_t trace() const { return trace_; }
    bool traceOuter() const { return traceOuter_; }
    bool usesOuter() const { return usesOuter_; }
    // The source and field of a slot bound to this scope's own sources.
    std::pair<int, int> slotField(int slot) const {
        // Valid for own slots only; callers check for less than kOuterSlot first.
        return {slots_[size_t(slot)].src, slots_[size_t(slot)].field};
    }

    // The store row of each source that expressions now read, or -1 for NULL fields. Each stage
    // sets it before it evaluates.
    std::vector<int> cur_;
    int live_ = -1;
    const LiveRow* liveRow_ = nullptr;

  private:
    struct Slot {
        int src, col, field;
    };
    std::vector<Source>* sources_;
    const RecordSchema* outerSchema_;
    const RecordSource* outerSource_;
    mutable std::vector<Slot> slots_;
    mutable uint64_t trace_ = 0;
    mutable bool traceOuter_ = false;
    mutable bool usesOuter_ = false;
};

// The output row of a grouped query: HAVING binds against the output column names.
class RowScope : public RecordSchema, public RecordSource {
  public:
    std::vector<QString> names;
    std::vector<Field> fields;
    // Has to point at a full output row before anything is evaluated, and again after the cells
    // may have moved.
    const Value* row = nullptr;
    std::optional<FieldBinding> bindField(const QString& alias,
                                          const QString& name) const override {
        (void)alias;
        // The alias is ignored because an output column belongs to no source.
        for (size_t i = 0; i < names.size(); ++i)
            if (platform::equalsNoCase(names[i], name))
                return FieldBinding{int(i), fields[i].type, fields[i].length, fields[i].decimals};
        return std::nullopt;
    }
    Value fieldValue(int slot) const override { return row[slot]; }
    int recno() const override { return 0; }
    bool deleted() const override { return false; }
};

struct Plan;

// Read in one of three ways, cheapest first: a constant, a slot, or the bound expression.
struct BoundOperand {
    bool constant = false;
    Value value;
    Expression expr;
    int slot = -1;  // a bare field's
    // A bit for each source of the query that the operand reads; it decides where a condition can
    // be tested.
    uint64_t sources = 0;
    bool outer = false;
    // Kept so that an index with this key expression can be looked for.
    ExprNodePtr tree;
};

struct BoundCond {
    CondKind kind = CondKind::Test;
    ExprOp op = ExprOp::Eq;
    std::vector<BoundOperand> ops;
    std::vector<BoundCond> kids;
    // A plan of its own, bound with the enclosing scope as its outer one, and executed again for
    // each test when correlated.
    std::shared_ptr<Plan> sub;
    // Keys of the constant items other than NULL, so that a long list costs one hash lookup per
    // row.
    QSet<QByteArray> listKeys;
    std::vector<size_t> listVariable;  // the list's operands that are no constants
    bool listHasNull = false;
    // The sources of all operands, parts and the sub-query together.
    uint64_t sources = 0;
    bool outer = false;
    // Sub-query results that do not depend on the row are computed once.
    mutable bool cached = false;
    mutable QSet<QByteArray> subKeys;
    mutable std::vector<Value> subValues;  // IN: one value per key, for an index lookup
    mutable bool subHasNull = false;
    mutable bool subAny = false;
};

struct OutCol {
    ResultColumn::Agg agg = ResultColumn::Agg::None;
    Expression expr;  // invalid for COUNT(*)
    QString name;
    ColumnDef def;  // width 0 and type Character with unknownWidth: measured from the rows
    // The width is that of the longest text found in the rows.
    bool measure = false;
    // The expression layer does not know the type in advance; the first value that is not NULL
    // settles it.
    bool inferType = false;
    bool hidden = false;  // an ORDER BY key that is not an output column
};

struct Run {
    DataContext* ctx = nullptr;
    const QueryParams* params = nullptr;
    ExprSettings settings;
    QString error;
    bool failed = false;
    // The first error is the one reported; those that follow from going on with empty values are
    // dropped.
    void fail(const QString& m) {
        if (!failed) {
            failed = true;
            error = m;
        }
    }
};

struct Rows {
    int width = 0;
    std::vector<Value> cells;
    // A width of 0 gives no rows instead of dividing by zero.
    size_t count() const { return width ? cells.size() / size_t(width) : 0; }
    const Value* row(size_t i) const { return cells.data() + i * size_t(width); }
};

// Made for one run: parameter values are already fixed in it, and its scopes point into its
// members, so it must not be moved after bindPlan(). It also points to the query's description,
// which has to outlive it.
struct Plan {
    const Query::Data* d = nullptr;
    std::vector<Source> sources;
    std::unique_ptr<Scope> scope;
    std::vector<OutCol> outs;
    // Tested during the scan, so rows failing them are never stored.
    std::vector<std::vector<BoundCond>> pushed;  // per source: its own conditions
    std::vector<std::vector<BoundCond>> joinConds;
    // Rows are paired through a hash of this condition; any others in joinConds are tested on the
    // pairs it gives.
    std::vector<int> hashCond;  // per source: index in joinConds of the equi-join, or -1
    // WHERE conditions that need the joined row.
    std::vector<BoundCond> post;
    bool grouped = false;
    std::vector<Expression> groupKeys;
    std::vector<int> groupOut;  // group key by output column, or -1
    RowScope havingScope;
    std::optional<BoundCond> having;
    // Reads fields of an enclosing query, so the result cannot be kept from one outer row to the
    // next.
    bool correlated = false;
};

Status bindPlan(Plan& p, const Query::Data& d, Run& run, const RecordSchema* outerSchema,
                const RecordSource* outerSource);
bool execute(Plan& p, Run& run, Rows& out, bool stopAtFirst = false);

// Names match without regard to case, with or without the colon in the caller's map. A parameter
// that was not given is an error, not NULL.
platform::Result<Value> paramValue(const Operand& o, Run& run) {
    if (o.kind() == Operand::Kind::Constant) return o.value();
    for (auto it = run.params->begin(); it != run.params->end(); ++it)
        if (platform::equalsNoCase(it.key(), o.paramName()) ||
            platform::equalsNoCase(it.key(), QLatin1Char(':') + o.paramName()))
            return it.value();
    return platform::Result<Value>::fail(
        QStringLiteral("Не задано параметр :%1").arg(o.paramName()));
}

Status bindExpr(const Operand& o, const RecordSchema& schema, const Scope* trace, Run& run,
                BoundOperand& out) {
    // Parameters turn into constants here, which lets later steps use them for hashing, index
    // lookups and tests on raw bytes.
    if (o.kind() != Operand::Kind::Expr) {
        auto v = paramValue(o, run);
        if (!v) return v.status();
        out.constant = true;
        out.value = *v;
        return Status::ok();
    }
    // Reset before and read after the binding, so that the trace holds this operand's sources
    // alone.
    if (trace) trace->resetTrace();
    ExprNodePtr tree = o.node();
    if (!tree) {
        auto parsed = parseExpression(o.text());
        if (!parsed) return parsed.status();
        tree = *parsed;
    }
    auto e = Expression::bind(tree, &schema, &run.ctx->functions());
    if (!e) return e.status();
    out.expr = *e;
    out.tree = tree;
    // A bare field is read straight from its slot (which binding it again gives).
    if (tree->kind == ExprNode::Kind::Field) {
        // Binding the name a second time finds the same slot and adds no stored column.
        const auto b = schema.bindField(tree->alias, tree->name);
        if (b) out.slot = b->slot;
    }
    if (trace) {
        out.sources = trace->trace();
        out.outer = trace->traceOuter();
    }
    return Status::ok();
}

// Binds a condition tree and gathers which sources each node reads. `scope` is null for HAVING,
// whose columns belong to no source; then no sources are recorded.
Status bindCond(const Condition& c, const RecordSchema& schema, const Scope* scope,
                const RecordSource* source, Run& run, BoundCond& out) {
    const CondNode& n = *c.node();
    out.kind = n.kind;
    out.op = n.op;
    for (const Condition& k : n.kids) {
        out.kids.emplace_back();
        Status s = bindCond(k, schema, scope, source, run, out.kids.back());
        if (!s) return s;
        out.sources |= out.kids.back().sources;
        out.outer = out.outer || out.kids.back().outer;
    }
    for (size_t i = 0; i < n.operands.size(); ++i) {
        out.ops.emplace_back();
        Status s = bindExpr(n.operands[i], schema, scope, run, out.ops.back());
        if (!s) return s;
        out.sources |= out.ops.back().sources;
        out.outer = out.outer || out.ops.back().outer;
    }
    // Constants are hashed, items that vary by row are listed for one-by-one comparison, and NULL
    // only leaves a flag: for x IN (1, 2, NULL), 1 gives True but 5 gives Unknown.
    if (n.kind == CondKind::InList) {
        for (size_t i = 1; i < out.ops.size(); ++i) {
            if (!out.ops[i].constant) {
                out.listVariable.push_back(i);
                continue;
            }
            if (out.ops[i].value.isNull())
                out.listHasNull = true;
            else
                out.listKeys.insert(keyOf(out.ops[i].value));
        }
    }
    if (n.sub) {
        out.sub = std::make_shared<Plan>();
        // While the sub-query is bound, each field it takes from this scope marks the trace, so
        // the condition is later placed by the sub-query's needs too.
        if (scope) scope->resetTrace();
        Status s = bindPlan(*out.sub, n.sub->data(), run, &schema, source);
        if (!s) return s;
        if (scope) {
            out.sources |= scope->trace();
            out.outer = out.outer || scope->traceOuter();
        }
        // Each row of the sub-query is compared with a single value, its first cell.
        if (n.kind == CondKind::InQuery && out.sub->outs.size() != 1)
            return Status::fail(QStringLiteral("Підзапит IN має повертати один стовпець"));
    }
    return Status::ok();
}

// Only a computed expression can fail; constants and slots are returned as they are.
platform::Result<Value> evalOperand(const BoundOperand& o, const RecordSource& src, Run& run) {
    if (o.constant) return o.value;
    if (o.slot >= 0) return src.fieldValue(o.slot);
    return o.expr.evaluate(src, run.settings);
}

// A comparison as the expression layer makes it; nullopt for types that do not compare.
std::optional<bool> compareOp(const Value& a, const Value& b, ExprOp op, const ExprSettings& s) {
    using K = Value::Kind;
    int c = 0;
    // `==` asks for identical texts once trailing blanks are off; `=` matches by the EXACT setting
    // of the run. The caller has ruled out NULL before.
    if (a.isText() && b.isText()) {
        const auto m = op == ExprOp::ExactEq ? detail::TextMatch::Identical
                       : s.exact             ? detail::TextMatch::ExactOn
                                             : detail::TextMatch::ExactOff;
        QString x = a.asText(), y = b.asText();
        if (op == ExprOp::ExactEq) {
            // == ignores trailing blanks on both sides.
            while (x.endsWith(QLatin1Char(' '))) x.chop(1);
            while (y.endsWith(QLatin1Char(' '))) y.chop(1);
        }
        c = detail::compareText(x, y, m);
    } else if (a.kind() == b.kind() ||
               ((a.isDate() || a.isDateTime()) && (b.isDate() || b.isDateTime()))) {
        // Logical values can be equal or different but have no order.
        if (a.kind() == K::Logical && op != ExprOp::Eq && op != ExprOp::ExactEq && op != ExprOp::Ne)
            return std::nullopt;
        c = orderCompare(a, b);
    } else {
        return std::nullopt;
    }
    if (!detail::isComparisonOp(op)) return std::nullopt;
    return detail::compareResult(op, c);
}

Tri evalCond(const BoundCond& c, const RecordSource& src, Run& run);

// NULL on either side answers Unknown before types are looked at, so a NULL never causes a
// mismatch error.
Tri compareTri(const Value& a, const Value& b, ExprOp op, Run& run) {
    if (a.isNull() || b.isNull()) return Tri::Unknown;
    auto r = compareOp(a, b, op, run.settings);
    // Types that do not compare stop the whole query; treating them as False would hide a mistake
    // in the query.
    if (!r) {
        run.fail(QStringLiteral("Operator/operand type mismatch"));
        return Tri::Unknown;
    }
    return triOf(*r);
}

bool subResult(const BoundCond& c, Run& run) {
    // An uncorrelated sub-query runs once per plan and its result serves all rows; a correlated
    // one runs again whenever the outer row changes the answer it may give.
    if (c.cached && !c.sub->correlated) return true;
    Rows rows;
    // EXISTS needs to know just whether there is a row, so one output row is enough.
    if (!execute(*c.sub, run, rows, c.kind == CondKind::Exists)) return false;
    c.subKeys.clear();
    c.subValues.clear();
    c.subHasNull = false;
    // Kept apart from the keys: NULL IN (nothing) is False, but NULL IN (something) is Unknown.
    c.subAny = rows.count() > 0;
    if (c.kind == CondKind::InQuery) {
        for (size_t i = 0; i < rows.count(); ++i) {
            const Value& v = rows.row(i)[0];
            if (v.isNull()) {
                c.subHasNull = true;
                continue;
            }
            // The set growing by the insert tells that the key is new, which keeps subValues free
            // of duplicates.
            const qsizetype before = c.subKeys.size();
            c.subKeys.insert(keyOf(v));
            if (c.subKeys.size() != before) c.subValues.push_back(v);
        }
    }
    c.cached = true;
    return true;
}

Tri evalCond(const BoundCond& c, const RecordSource& src, Run& run) {
    // After an error nothing more is computed; callers look at run.failed to tell this Unknown
    // from a real one.
    if (run.failed) return Tri::Unknown;
    auto operand = [&](size_t i) -> Value {
        auto v = evalOperand(c.ops[i], src, run);
        if (!v) {
            run.fail(v.message());
            return Value();
        }
        return std::move(*v);
    };
    switch (c.kind) {
        case CondKind::And: {
            // A False part decides at once. Unknown does not, because a later part may still be
            // False.
            Tri r = Tri::True;
            for (const BoundCond& k : c.kids) {
                const Tri t = evalCond(k, src, run);
                if (t == Tri::False) return Tri::False;
                if (t == Tri::Unknown) r = Tri::Unknown;
            }
            return r;
        }
        case CondKind::Or: {
            // The mirror of AND: True decides, and Unknown is remembered in case no part is True.
            Tri r = Tri::False;
            for (const BoundCond& k : c.kids) {
                const Tri t = evalCond(k, src, run);
                if (t == Tri::True) return Tri::True;
                if (t == Tri::Unknown) r = Tri::Unknown;
            }
            return r;
        }
        case CondKind::Not: {
            const Tri t = evalCond(c.kids.front(), src, run);
            // The opposite of Unknown is Unknown, so NOT (x = 1) does not take rows where x is
            // NULL.
            return t == Tri::Unknown ? t : triOf(t == Tri::False);
        }
        case CondKind::Compare:
            return compareTri(operand(0), operand(1), c.op, run);
        case CondKind::BeginsWith:
        case CondKind::Contains: {
            const Value a = operand(0), b = operand(1);
            if (a.isNull() || b.isNull()) return Tri::Unknown;
            if (!a.isText() || !b.isText()) {
                run.fail(QStringLiteral("Operator/operand type mismatch"));
                return Tri::Unknown;
            }
            // Compares character by character with case, whatever the EXACT setting; trailing
            // blanks in the pattern count.
            return triOf(c.kind == CondKind::BeginsWith ? a.asText().startsWith(b.asText())
                                                        : a.asText().contains(b.asText()));
        }
        case CondKind::IsNull:
            return triOf(operand(0).isNull());
        case CondKind::Between: {
            const Value a = operand(0);
            // One bound can settle the answer even when the other is NULL: 5 BETWEEN NULL AND 3 is
            // False by its upper bound, while 2 BETWEEN NULL AND 3 is Unknown.
            const Tri lo = compareTri(a, operand(1), ExprOp::Ge, run);
            if (lo == Tri::False) return lo;
            const Tri hi = compareTri(a, operand(2), ExprOp::Le, run);
            if (hi == Tri::False) return hi;
            return lo == Tri::True && hi == Tri::True ? Tri::True : Tri::Unknown;
        }
        case CondKind::InList: {
            const Value a = operand(0);
            if (a.isNull()) return Tri::Unknown;
            // Equality by key: trailing blanks do not matter, and a shorter text never matches as
            // a prefix.
            if (c.listKeys.contains(keyOf(a))) return Tri::True;
            bool unknown = c.listHasNull;
            // Only the operands that vary by row are compared one by one.
            for (size_t i : c.listVariable) {
                const Value b = operand(i);
                if (b.isNull())
                    unknown = true;
                else if (keyOf(a) == keyOf(b))
                    return Tri::True;
            }
            return unknown ? Tri::Unknown : Tri::False;
        }
        case CondKind::InQuery: {
            const Value a = operand(0);
            if (!subResult(c, run)) return Tri::Unknown;
            // Over an empty sub-query even a NULL is certainly not in it, so the answer is False;
            // otherwise it cannot be known.
            if (a.isNull()) return c.subAny ? Tri::Unknown : Tri::False;
            if (c.subKeys.contains(keyOf(a))) return Tri::True;
            return c.subHasNull ? Tri::Unknown : Tri::False;
        }
        case CondKind::Exists:
            if (!subResult(c, run)) return Tri::Unknown;
            return triOf(c.subAny);
        case CondKind::Test: {
            const Value v = operand(0);
            if (v.isNull()) return Tri::Unknown;
            // A number or text as a condition is an error and not silently true or false.
            if (!v.isLogical()) {
                run.fail(QStringLiteral("Умова має бути логічним виразом"));
                return Tri::Unknown;
            }
            return triOf(v.asLogical());
        }
    }
    return Tri::Unknown;
}

// Breaks a condition into parts that must all hold, so that each can be tested at the earliest
// place where its sources are known. TRUE adds no part.
void splitAnd(const Condition& c, std::vector<Condition>& out) {
    if (c.isTrue()) return;
    if (c.node()->kind == CondKind::And) {
        for (const Condition& k : c.node()->kids) splitAnd(k, out);
        return;
    }
    out.push_back(c);
}

// Clearing the lowest bit leaves zero when there was one bit: 4 & 3 = 0, but 6 & 5 = 4. A mask of
// 0, a condition that reads no source, is not single.
bool isSingle(uint64_t mask) { return mask && !(mask & (mask - 1)); }
// The mask must not be 0, or the loop would never end; 4 gives 2.
int bitIndex(uint64_t mask) {
    int i = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++i;
    }
    return i;
}

// Field nodes of the tree without their aliases: the form an index key expression has.
ExprNodePtr stripAliases(const ExprNodePtr& n) {
    // Works on copies, since the tree is shared with the bound expression. "d.code" becomes
    // "code".
    auto copy = std::make_shared<ExprNode>(*n);
    copy->alias.clear();
    for (auto& a : copy->args) a = stripAliases(a);
    return copy;
}

ColumnDef defOfExpr(const Expression& e, const QString& name, bool& measure, bool& infer) {
    const TypeInfo t = e.type();
    ColumnDef d{name, FieldType::Character, 0, 0, true};
    switch (t.type) {
        case ExprType::Character:
            d.type = FieldType::Character;
            // 254 is the widest Character column used here; a wider or unknown width is left to be
            // measured from the rows.
            if (t.width > 0 && t.width <= 254)
                d.width = t.width;
            else
                measure = true;
            break;
        case ExprType::Numeric:
            d.type = FieldType::Numeric;
            d.width = 20;
            // Unknown or extreme precision is kept within 0 to 10 decimals.
            d.decimals = std::min(std::max(t.decimals, 0), 10);
            break;
        case ExprType::Date:
            d.type = FieldType::Date;
            break;
        case ExprType::DateTime:
            d.type = FieldType::DateTime;
            break;
        case ExprType::Logical:
            d.type = FieldType::Logical;
            break;
        case ExprType::Binary:
            d.type = FieldType::Blob;
            break;
        default:
            infer = true;
            break;
    }
    return d;
}

QString baseName(const QString& text) {
    // "d.caption" -> "caption"; anything else is not a plain name.
    QString t = text.trimmed();
    const int dot = int(t.lastIndexOf(QLatin1Char('.')));
    const QString tail = dot >= 0 ? t.mid(dot + 1) : t;
    return isIdentifier(tail) ? tail : QString();
}

// Expands stars, binds each column, then gives it a unique name and a type. The order matters:
// grouping and ORDER BY refer to the names made here, and the scan stores the fields bound here.
Status bindOutputs(Plan& p, const Query::Data& d, Run& run) {
    Scope& scope = *p.scope;
    std::vector<ResultColumn> cols = d.columns;
    // Stars expand into the fields of the sources.
    std::vector<ResultColumn> expanded;
    if (cols.empty()) cols.push_back(q::all());
    for (const ResultColumn& c : cols) {
        const QString t = c.text.trimmed();
        if (c.agg == ResultColumn::Agg::None && !c.tree &&
            (t == QLatin1String("*") || t.endsWith(QLatin1String(".*")))) {
            const QString alias = t == QLatin1String("*") ? QString() : t.left(t.size() - 2);
            bool found = false;
            for (const Source& s : p.sources) {
                if (!alias.isEmpty() && !platform::equalsNoCase(alias, s.as)) continue;
                found = true;
                // Qualified with the source's name, so that a field present in two sources is read
                // from the right one.
                for (int f = 0; f < s.set->fieldCount(); ++f)
                    expanded.push_back(
                        q::col(s.as + QLatin1Char('.') + s.set->field(f).displayName()));
            }
            // An alias that names no source is an error even though the star itself could expand
            // to nothing.
            if (!found) return Status::fail(QStringLiteral("Немає джерела %1").arg(alias));
            continue;
        }
        expanded.push_back(c);
    }
    // Upper-cased names, because column names are looked up without regard to case.
    QSet<QString> taken;
    int anon = 0;
    for (const ResultColumn& c : expanded) {
        OutCol o;
        o.agg = c.agg;
        // A single aggregate is enough to turn the query into groups, even without GROUP BY.
        if (c.agg != ResultColumn::Agg::None) p.grouped = true;
        // COUNT(*) has nothing to bind; its expression stays invalid, which the type code below
        // checks for.
        if (c.agg != ResultColumn::Agg::CountAll) {
            BoundOperand b;
            Status s = bindExpr(c.tree ? Operand::tree(c.tree) : Operand::expr(c.text), scope,
                                &scope, run, b);
            if (!s) return s;
            o.expr = b.expr;
        }
        // The output name: as given, else the field's name, else made up as xBase does.
        QString name = c.name;
        const QString base =
            c.tree ? (c.tree->kind == ExprNode::Kind::Field ? c.tree->name : QString())
                   : baseName(c.text);
        const QString lowerBase = base.toLower();
        switch (c.agg) {
            case ResultColumn::Agg::None:
                if (name.isEmpty())
                    name = base.isEmpty() ? QStringLiteral("exp_%1").arg(++anon) : base;
                break;
            case ResultColumn::Agg::CountAll:
            case ResultColumn::Agg::Count:
            case ResultColumn::Agg::CountDistinct:
                if (name.isEmpty()) name = QStringLiteral("cnt");
                break;
            case ResultColumn::Agg::Sum:
                if (name.isEmpty()) name = QStringLiteral("sum_") + lowerBase;
                break;
            case ResultColumn::Agg::Avg:
                if (name.isEmpty()) name = QStringLiteral("avg_") + lowerBase;
                break;
            case ResultColumn::Agg::Min:
                if (name.isEmpty()) name = QStringLiteral("min_") + lowerBase;
                break;
            case ResultColumn::Agg::Max:
                if (name.isEmpty()) name = QStringLiteral("max_") + lowerBase;
                break;
        }
        // A given name that is no identifier could not be used as a column name, so it is replaced
        // by a numbered one.
        if (!isIdentifier(name)) name = QStringLiteral("exp_%1").arg(++anon);
        QString unique = name;
        // Three columns called "code" come out as code, code_a and code_b.
        for (char suffix = 'a'; taken.contains(unique.toUpper()) && suffix <= 'z'; ++suffix)
            unique = name + QLatin1Char('_') + QLatin1Char(suffix);
        taken.insert(unique.toUpper());
        o.name = unique;

        // The column type.
        ColumnDef def;
        bool fieldCol = false;
        const ExprNodePtr& tree = o.expr.isValid() ? o.expr.tree() : ExprNodePtr();
        if (tree && tree->kind == ExprNode::Kind::Field) {
            auto b = scope.bindField(tree->alias, tree->name);
            // Fields of an enclosing query are not among these sources; they get their type from
            // the expression instead.
            if (b && b->slot < kOuterSlot) {
                const auto [src, f] = scope.slotField(b->slot);
                const Field& fld = p.sources[size_t(src)].set->field(f);
                // A bare field hands on its own type and width. On the right side of a LEFT JOIN
                // it has to take NULL even if the field itself cannot.
                def = ColumnDef{unique, fld.type, fld.length, fld.decimals,
                                fld.isNullable() || p.sources[size_t(src)].nullable ||
                                    fld.type == FieldType::Numeric ||
                                    fld.type == FieldType::Float || fld.type == FieldType::Logical};
                if (def.type == FieldType::Varchar) def.type = FieldType::Character;
                fieldCol = true;
            }
        }
        if (!fieldCol && o.expr.isValid()) def = defOfExpr(o.expr, unique, o.measure, o.inferType);
        def.name = unique;
        switch (c.agg) {
            case ResultColumn::Agg::None:
                break;
            case ResultColumn::Agg::CountAll:
            case ResultColumn::Agg::Count:
            case ResultColumn::Agg::CountDistinct:
                // A count exists for any group, so the column needs no NULL, and nothing about it
                // depends on the rows.
                def = ColumnDef{unique, FieldType::Numeric, 10, 0, false};
                o.measure = o.inferType = false;
                break;
            case ResultColumn::Agg::Sum:
            case ResultColumn::Agg::Avg: {
                // A sum keeps the decimals of its field, an average has at least 6: over a field
                // with 2 decimals, SUM gets 2 and AVG gets 6.
                const int dec = def.type == FieldType::Currency ? 4 : def.decimals;
                def = ColumnDef{unique, FieldType::Numeric, 20,
                                c.agg == ResultColumn::Agg::Avg ? std::max(dec, 6) : dec, true};
                o.measure = o.inferType = false;
                break;
            }
            case ResultColumn::Agg::Min:
            case ResultColumn::Agg::Max:
                // With nothing but NULLs in a group there is no least or greatest value.
                def.nullable = true;
                break;
        }
        o.def = def;
        p.outs.push_back(o);
    }
    return Status::ok();
}

// ON: a condition on the joined source alone goes into its scan; the rest is tested as rows
// are joined, the first equality between the source and earlier ones by hashing.
Status bindJoins(Plan& p, const Query::Data& d, Run& run) {
    const size_t n = p.sources.size();
    std::vector<Condition> parts;
    // The first source has nothing before it to be joined to.
    for (size_t k = 1; k < n; ++k) {
        parts.clear();
        splitAnd(d.sources[k].on, parts);
        for (const Condition& c : parts) {
            BoundCond b;
            Status s = bindCond(c, *p.scope, p.scope.get(), p.scope.get(), run, b);
            if (!s) return s;
            const uint64_t self = uint64_t(1) << k;
            // Leaving such rows out of the scan is the same as finding no match for them, so this
            // holds for LEFT JOIN as well; an unmatched earlier row still gets its NULL partner.
            if (b.sources == self) {
                p.pushed[k].push_back(std::move(b));
                continue;
            }
            // Bits up to this source are allowed: for k = 1, self is 2 and (2 << 1) - 1 = 3, so a
            // reference to source 2 (bit 4) is refused. Its rows are not joined yet at this step.
            if (b.sources & ~((self << 1) - 1))
                return Status::fail(QStringLiteral("Умова ON звертається до пізнішого джерела"));
            // A constant side or a field of an enclosing query rules out hashing; such a condition
            // is tested pair by pair.
            const bool equi = b.kind == CondKind::Compare &&
                              (b.op == ExprOp::Eq || b.op == ExprOp::ExactEq) &&
                              !b.ops[0].constant && !b.ops[1].constant && !b.outer;
            if (equi && p.hashCond[k] < 0) {
                const uint64_t l = b.ops[0].sources, r = b.ops[1].sources;
                // One side has to read this source alone and the other only earlier ones. A side
                // that mixes both could not be computed before the pair is known.
                const bool lr = l == self && r && !(r & self);
                const bool rl = r == self && l && !(l & self);
                if (lr || rl) {
                    if (rl) std::swap(b.ops[0], b.ops[1]);  // ops[0] reads the joined source
                    // The place it is about to take in joinConds, noted before it is added.
                    p.hashCond[k] = int(p.joinConds[k].size());
                }
            }
            // A condition on earlier sources alone stays here too: for a LEFT JOIN it decides
            // whether there is a partner, and must not remove the earlier row.
            p.joinConds[k].push_back(std::move(b));
        }
    }
    return Status::ok();
}

// GROUP BY keys (output columns by name or place, or expressions) and HAVING over the
// output columns.
Status bindGrouping(Plan& p, const Query::Data& d, Run& run) {
    if (!d.groupBy.isEmpty()) p.grouped = true;
    for (const QString& key : d.groupBy) {
        int out = -1;
        bool okNum = false;
        // A whole number is the 1-based place of an output column, never a constant to group by.
        const int pos = key.trimmed().toInt(&okNum);
        if (okNum) {
            if (pos < 1 || pos > int(p.outs.size()))
                return Status::fail(QStringLiteral("GROUP BY: немає стовпця %1").arg(key));
            out = pos - 1;
        } else {
            for (size_t i = 0; i < p.outs.size(); ++i)
                if (platform::equalsNoCase(p.outs[i].name, key.trimmed())) out = int(i);
        }
        // An aggregate has no value until the groups exist.
        if (out >= 0 && p.outs[size_t(out)].agg != ResultColumn::Agg::None)
            return Status::fail(QStringLiteral("GROUP BY за агрегатом %1").arg(key));
        BoundOperand b;
        if (out >= 0) {
            b.expr = p.outs[size_t(out)].expr;
        } else {
            Status s = bindExpr(Operand::expr(key), *p.scope, p.scope.get(), run, b);
            if (!s) return s;
        }
        p.groupKeys.push_back(b.expr);
        p.groupOut.push_back(out);
    }
    if (!d.having.isTrue()) {
        // A single aggregate already counts as grouping, so HAVING without GROUP BY is accepted
        // with one.
        if (!p.grouped) return Status::fail(QStringLiteral("HAVING без групування"));
        // Slot i of this scope is cell i of an output row. No hidden column can be added
        // afterwards, because a grouped query refuses them.
        for (const OutCol& o : p.outs) {
            p.havingScope.names.push_back(o.name);
            Field f;
            f.name = o.name;
            f.type = o.def.type;
            f.length = o.def.width;
            f.decimals = o.def.decimals;
            p.havingScope.fields.push_back(f);
        }
        p.having.emplace();
        Status s = bindCond(d.having, p.havingScope, nullptr, &p.havingScope, run, *p.having);
        if (!s) return s;
    }
    return Status::ok();
}

// Works in a fixed order: sources, scope, output columns, WHERE, joins, grouping, then ORDER BY,
// which needs the output names. For a sub-query the outer schema and source are the enclosing
// scope; otherwise both are null.
Status bindPlan(Plan& p, const Query::Data& d, Run& run, const RecordSchema* outerSchema,
                const RecordSource* outerSource) {
    p.d = &d;
    if (d.sources.empty()) return Status::fail(QStringLiteral("У запиті немає джерела"));
    // Sets of sources are kept as bits of a 64-bit mask, and the ON check shifts one place beyond
    // the last of them.
    if (d.sources.size() > 63) return Status::fail(QStringLiteral("Забагато джерел у запиті"));
    QSet<QString> names;
    for (const SourceDesc& sd : d.sources) {
        Source s;
        s.set = sd.set ? sd.set : run.ctx->find(sd.alias);
        if (!s.set) return Status::fail(QStringLiteral("Не відкрито %1").arg(sd.alias));
        s.as = sd.as;
        // Two sources with one name could not be told apart by a qualified field.
        if (names.contains(s.as.toUpper()))
            return Status::fail(QStringLiteral("Псевдонім %1 у запиті двічі").arg(s.as));
        names.insert(s.as.toUpper());
        s.join = sd.join;
        // An index given in the query goes before the one the set offers; either may be absent.
        s.index = sd.index ? sd.index : s.set->indexLookup();
        s.nullable = sd.join == JoinKind::Left;
        p.sources.push_back(std::move(s));
    }
    const size_t n = p.sources.size();
    p.scope = std::make_unique<Scope>(&p.sources, outerSchema, outerSource);
    // No source has a current row until a stage sets one.
    p.scope->cur_.assign(n, -1);
    p.pushed.resize(n);
    p.joinConds.resize(n);
    p.hashCond.assign(n, -1);

    Status s = bindOutputs(p, d, run);
    if (!s) return s;

    auto bindOne = [&](const Condition& c, BoundCond& out) {
        return bindCond(c, *p.scope, p.scope.get(), p.scope.get(), run, out);
    };
    // WHERE: a condition on one source that cannot turn NULL goes into that source's scan.
    std::vector<Condition> parts;
    splitAnd(d.where, parts);
    for (const Condition& c : parts) {
        BoundCond b;
        s = bindOne(c, b);
        if (!s) return s;
        // The right side of a LEFT JOIN is excluded because its NULL rows appear only after the
        // join. With WHERE b.x IS NULL, which finds rows without a partner, filtering b's scan
        // would keep the wrong rows and then mark matched ones as unmatched.
        if (isSingle(b.sources) && !p.sources[size_t(bitIndex(b.sources))].nullable)
            p.pushed[size_t(bitIndex(b.sources))].push_back(std::move(b));
        else
            p.post.push_back(std::move(b));
    }
    s = bindJoins(p, d, run);
    if (!s) return s;
    s = bindGrouping(p, d, run);
    if (!s) return s;
    // ORDER BY keys that are not output columns become hidden columns.
    for (const auto& [key, order] : d.order) {
        (void)order;
        bool okNum = false;
        // Positions are checked later by orderKeys(), when the number of visible columns is known.
        key.trimmed().toInt(&okNum);
        if (okNum) continue;
        bool named = false;
        for (const OutCol& o : p.outs)
            if (platform::equalsNoCase(o.name, key.trimmed())) named = true;
        if (named) continue;
        // A hidden value would be ambiguous here: a group or a set of duplicates has many of them,
        // and the parts of a union would differ in width.
        if (p.grouped || !d.unions.empty() || d.distinct)
            return Status::fail(QStringLiteral("ORDER BY: немає стовпця %1").arg(key));
        OutCol o;
        BoundOperand b;
        s = bindExpr(Operand::expr(key), *p.scope, p.scope.get(), run, b);
        if (!s) return s;
        o.expr = b.expr;
        o.name = key.trimmed();
        o.hidden = true;
        // Added after all visible columns, so the first `visible` cells of a row are the result
        // proper.
        p.outs.push_back(o);
    }
    // Taken last, when every expression and nested sub-query has been bound and could have reached
    // outward.
    p.correlated = p.scope->usesOuter();
    return Status::ok();
}

// A condition of a table scan tested on the record's bytes: a number field against numbers
// (=, <>, <, <=, >, >=, BETWEEN) or a character field == a text. Rows the bytes do not settle
// (a number that is not plain, NULL) go through the condition's evaluation.
struct RawTest {
    // None leaves the condition entirely to evalCond().
    enum class Kind { None, Number, Between, Text } kind = Kind::None;
    int field = -1;
    ExprOp op = ExprOp::Eq;
    double a = 0, b = 0;
    // Points into the table's own field list, so the test must not outlive the table.
    const Field* f = nullptr;
    QByteArray bytes;  // the text in the table's code page, without trailing blanks

    // Gives Kind::None unless the left side is a bare field of the scanned source and the right
    // side is constant. The decision is made once per scan; the test then runs on every record.
    static RawTest of(const BoundCond& c, const Scope& scope, size_t si, const Table& t) {
        RawTest r;
        if (c.outer || c.ops.empty() || c.ops[0].constant || c.ops[0].slot < 0 ||
            c.ops[0].slot >= kOuterSlot)
            return r;
        const auto [src, field] = scope.slotField(c.ops[0].slot);
        // Guards against a slot of another source, whose field number would mean something else in
        // this table.
        if (src != int(si) || field < 0 || field >= t.fieldCount()) return r;
        const Field& f = t.field(field);
        const bool number = f.type == FieldType::Numeric || f.type == FieldType::Float;
        auto constNumber = [&](size_t i) { return c.ops[i].constant && c.ops[i].value.isNumber(); };
        if (c.kind == CondKind::Compare && c.ops.size() == 2 && number && constNumber(1) &&
            detail::isComparisonOp(c.op)) {
            r.kind = Kind::Number;
            r.op = c.op;
            r.a = c.ops[1].value.asNumber();
        } else if (c.kind == CondKind::Between && c.ops.size() == 3 && number && constNumber(1) &&
                   constNumber(2)) {
            r.kind = Kind::Between;
            r.a = c.ops[1].value.asNumber();
            r.b = c.ops[2].value.asNumber();
        } else if (c.kind == CondKind::Compare && c.op == ExprOp::ExactEq && c.ops.size() == 2 &&
                   f.type == FieldType::Character && c.ops[1].constant && c.ops[1].value.isText()) {
            // Bytes decode one to one: equal bytes are equal texts, if the text has bytes.
            QString text = c.ops[1].value.asText();
            while (text.endsWith(QLatin1Char(' '))) text.chop(1);
            // Encoded and decoded back below: a character the code page lacks would come back
            // changed, and then a byte comparison could not be relied on.
            r.bytes = platform::encode(text, t.codePage());
            if (platform::decode(r.bytes, t.codePage()) != text) return r;
            r.kind = Kind::Text;
        } else {
            return r;
        }
        r.field = field;
        r.f = &f;
        return r;
    }

    // True or False when the bytes settle it; Unknown to evaluate the condition instead.
    Tri test(const Table& t, const char* rec) const {
        // Must agree with what evalCond() would say for the same record; whatever it is unsure of
        // has to be Unknown.
        switch (kind) {
            case Kind::None:
                return Tri::Unknown;
            case Kind::Number: {
                double d = 0;
                if (!t.plainNumberAt(rec, field, &d)) return Tri::Unknown;
                return triOf(detail::compareResult(op, d < a ? -1 : (d > a ? 1 : 0)));
            }
            case Kind::Between: {
                double d = 0;
                if (!t.plainNumberAt(rec, field, &d)) return Tri::Unknown;
                return triOf(d >= a && d <= b);
            }
            case Kind::Text: {
                // The bytes of a NULL field say nothing about its value.
                if (fieldIsNull(*f, rec, t.header().nullFlags())) return Tri::Unknown;
                const char* p = rec + f->offset;
                qsizetype n = f->length;
                while (n > 0 && p[n - 1] == ' ') --n;
                return triOf(n == bytes.size() &&
                             std::memcmp(p, bytes.constData(), size_t(n)) == 0);
            }
        }
        return Tri::Unknown;
    }
};

// The rows an index gives for one condition of a source: equality or prefix of an indexed
// key with a value, or the key IN a list of values or an uncorrelated sub-query's values.
// Nullopt when the condition is no such lookup or no index has the key. `exact` tells
// whether every row given matches, so that the condition needs no test.
std::optional<std::vector<uint32_t>> indexRows(const BoundCond& c, const IndexLookup& index,
                                               uint32_t setRows, Run& run, bool& exact) {
    // Set for the list lookups only. Rows from a plain key lookup are tested once more by the
    // scan.
    exact = false;
    // The left side must be an expression that an index key could equal, with no part taken from
    // an enclosing query.
    if (c.outer || c.ops.empty() || c.ops[0].constant || !c.ops[0].tree) return std::nullopt;
    const auto key = [&] { return printExpression(*stripAliases(c.ops[0].tree)); };
    // A seek per value pays while the values are few beside the rows; past that, one pass
    // over the rows costs less.
    const auto few = [&](size_t values) { return values <= setRows / 3 + 16; };
    if (c.kind == CondKind::InList) {
        // All items have to be constants, since the lookup is made once for the whole scan. On a
        // table of 900 rows up to 900 / 3 + 16 = 316 items are looked up one by one.
        if (!c.listVariable.empty() || !few(c.ops.size() - 1)) return std::nullopt;
        std::vector<Value> values;
        values.reserve(c.ops.size() - 1);
        for (size_t i = 1; i < c.ops.size(); ++i)
            if (!c.ops[i].value.isNull()) values.push_back(c.ops[i].value);
        return index.lookupAny(key(), values, &exact);
    }
    if (c.kind == CondKind::InQuery) {
        // Runs the sub-query now. Its result stays in the condition, so nothing is lost if there
        // turn out to be too many values and the rows are tested instead.
        if (!c.sub || c.sub->correlated || !subResult(c, run) || !few(c.subValues.size()))
            return std::nullopt;
        return index.lookupAny(key(), c.subValues, &exact);
    }
    const bool cmp = c.kind == CondKind::Compare && (c.op == ExprOp::Eq || c.op == ExprOp::ExactEq);
    if ((!cmp && c.kind != CondKind::BeginsWith) || c.ops.size() < 2) return std::nullopt;
    // A comparison with NULL is true for no row; ordinary evaluation handles it.
    if (!c.ops[1].constant || c.ops[1].value.isNull()) return std::nullopt;
    const Value& v = c.ops[1].value;
    // With EXACT off, `=` on texts also accepts a longer field that starts with the value, so the
    // lookup has to return those rows too.
    const bool prefix =
        c.kind == CondKind::BeginsWith || (v.isText() && c.op == ExprOp::Eq && !run.settings.exact);
    auto found = index.lookup(key(), v, prefix);
    if (!found) return std::nullopt;
    // The intersection with other conditions' rows needs ascending numbers, and a record found
    // twice must not appear twice in the result.
    std::sort(found->begin(), found->end());
    found->erase(std::unique(found->begin(), found->end()), found->end());
    return found;
}

// The candidate rows of a source: the intersection of what its conditions' lookups give;
// none when no condition is a lookup; `settled` marks the conditions every candidate meets.
// False when a sub-query failed.
bool indexCandidates(const std::vector<BoundCond>& conds, const IndexLookup& index,
                     uint32_t setRows, Run& run, std::optional<std::vector<uint32_t>>& candidates,
                     std::vector<char>& settled) {
    // Starts as "must be tested" for all conditions; an index proves the contrary for some of
    // them.
    settled.assign(conds.size(), 0);
    for (size_t i = 0; i < conds.size(); ++i) {
        bool exact = false;
        auto rows = indexRows(conds[i], index, setRows, run, exact);
        // Checked before looking at the rows: a failed sub-query also gives no rows, and must not
        // pass for a condition without an index.
        if (run.failed) return false;
        if (!rows) continue;
        settled[i] = char(exact);
        // All pushed conditions have to hold, so only records found by each lookup remain: {2, 5,
        // 9} and {5, 9, 12} leave {5, 9}.
        if (candidates) {
            std::vector<uint32_t> both;
            std::set_intersection(candidates->begin(), candidates->end(), rows->begin(),
                                  rows->end(), std::back_inserter(both));
            candidates = std::move(both);
        } else {
            candidates = std::move(*rows);
        }
    }
    return true;
}

// Puts an index's candidate rows in the order the set shows its rows, unless the query takes
// them in any order. False when that cannot be done (a filter, which the candidates would
// pass over, or a temporary order): the set is then walked.
bool inSetOrder(RecordSet& set, bool anyOrder, std::vector<uint32_t>& candidates, Run& run) {
    if (auto* scan = dynamic_cast<TableScan*>(&set)) return !scan->hasFilter();
    auto* area = dynamic_cast<WorkArea*>(&set);
    // For any other kind of set the candidates are taken in the order they came.
    if (!area) return true;
    // The candidates come from the index alone and may include records the filter hides.
    if (area->hasFilter()) return false;
    if (anyOrder) return true;
    auto sorted = sortInAreaOrder(*area, candidates);
    if (!sorted) run.fail(sorted.message());
    // False without an error means the order cannot be followed, and the scan falls back to
    // walking the set.
    return sorted && *sorted;
}

// Phase one: each source's rows that pass its own conditions, with the fields the query reads.
bool scanSource(Plan& p, size_t si, Run& run) {
    Source& src = p.sources[si];
    const RecordSetOperation op(*src.set);
    Scope& scope = *p.scope;
    // A correlated sub-query scans again for each outer row, so the rows of the last time have to
    // go.
    src.store.clear();
    src.rows = 0;
    const std::vector<BoundCond>& conds = p.pushed[si];

    std::optional<std::vector<uint32_t>> candidates;
    std::vector<char> settled;
    if (src.index &&
        !indexCandidates(conds, *src.index, src.set->recordCount(), run, candidates, settled))
        return false;
    // The settled flags are used only together with candidates; after the reset every condition is
    // tested again.
    if (candidates && !inSetOrder(*src.set, p.d->anyOrder, *candidates, run)) {
        if (run.failed) return false;
        candidates.reset();
    }

    LiveRow live;
    // From here until the reset at the end the scope reads this source from `live`, a local
    // object. Leaving the function in between would keep a dangling pointer in the scope.
    scope.liveRow_ = &live;
    scope.live_ = int(si);
    // Binding is over, so the list of fields to store is final.
    const size_t width = src.fields.size();
    // `settled`: per condition, whether the record's bytes showed it holds.
    auto take = [&](const std::vector<char>* settled = nullptr) -> bool {
        // True means "go on with the next record", false is reserved for errors.
        if (live.deleted() && !run.settings.deletedVisible) return true;
        for (size_t i = 0; i < conds.size(); ++i) {
            if (settled && (*settled)[i]) continue;
            // Unknown rejects the row like False. The scan ends only if the condition failed to
            // evaluate.
            if (evalCond(conds[i], scope, run) != Tri::True) return !run.failed;
        }
        // Just the fields that some expression reads are kept, in store column order.
        for (size_t f = 0; f < width; ++f) src.store.push_back(live.fieldValue(src.fields[f]));
        ++src.rows;
        return true;
    };

    bool ok = true;
    TableScan* scan = dynamic_cast<TableScan*>(src.set);
    // A filter belongs to the set, and the table's own reader would pass it over.
    const Table* physical = scan && !scan->hasFilter() ? &scan->table() : nullptr;
    // A work area in physical order reads as its table; in another order too when the
    // query's result does not depend on the order rows come in.
    if (auto* area = dynamic_cast<WorkArea*>(src.set);
        !physical && area && (area->readsAsTable() || (p.d->anyOrder && !area->hasFilter())))
        physical = &area->table();
    if (!candidates && physical) {
        // A plain table is read in buffered chunks rather than record by record, its simple
        // conditions tested on the bytes.
        Reader reader(*physical, run.settings.deletedVisible);
        live.reader = &reader;
        live.table = physical;
        std::vector<RawTest> raw;
        // One entry per condition, in the same order, so that the flags below line up with the
        // conditions.
        for (const BoundCond& c : conds) raw.push_back(RawTest::of(c, scope, si, *physical));
        const bool anyRaw = std::any_of(
            raw.begin(), raw.end(), [](const RawTest& r) { return r.kind != RawTest::Kind::None; });
        std::vector<char> byBytes(raw.size(), 0);
        while (ok && reader.next()) {
            if (!anyRaw) {
                ok = take();
                continue;
            }
            // Skipped before the byte tests, which know nothing about deletion.
            if (reader.isDeleted() && !run.settings.deletedVisible) continue;
            bool rejected = false;
            // One False is enough to pass over the record without decoding anything. If none is
            // False, all flags have been set for this record, and take() evaluates just the
            // conditions left open.
            for (size_t i = 0; i < raw.size() && !rejected; ++i) {
                const Tri t = raw[i].test(*physical, reader.raw());
                rejected = t == Tri::False;
                byBytes[i] = t == Tri::True;
            }
            if (!rejected) ok = take(&byBytes);
        }
        // next() ends the loop both at the end of the table and on a read error, so the reason has
        // to be asked for.
        if (reader.problem().kind != ErrorKind::None) run.fail(reader.problem().message);
    } else {
        live.set = src.set;
        RecordSet& set = *src.set;
        // Walking moves the set's own record pointer, which belongs to the caller, or to an outer
        // scan when a sub-query reads the same set. It is put back afterwards.
        const bool wasEof = set.eof();
        const uint32_t saved = set.currentRecno();
        if (candidates) {
            // A candidate that cannot be gone to is passed over; only an error in a condition
            // stops the loop.
            for (uint32_t r : *candidates)
                if (set.goTo(r) && !(ok = take(&settled))) break;
        } else {
            for (bool more = set.goTop(); more && ok && !set.eof(); more = set.skip(1)) ok = take();
        }
        // The end-of-file place is reached by stepping past the last row, since it has no record
        // to go to.
        if (wasEof) {
            set.goBottom();
            set.skip(1);
        } else {
            set.goTo(saved);
        }
    }
    scope.live_ = -1;
    scope.liveRow_ = nullptr;
    return ok && !run.failed;
}

// True when every condition is True; the one at `skip` is already met through the hash. On false
// the caller has to check run.failed to tell an error from a mismatch.
bool passes(const std::vector<BoundCond>& conds, Scope& scope, Run& run, int skip = -1) {
    for (size_t i = 0; i < conds.size(); ++i) {
        if (int(i) == skip) continue;
        if (evalCond(conds[i], scope, run) != Tri::True) return false;
    }
    return true;
}

// Phase two: the joined rows, as one store row per source (-1: the NULL row of a LEFT JOIN).
bool joinRows(Plan& p, Run& run, std::vector<int>& joined) {
    Scope& scope = *p.scope;
    const size_t n = p.sources.size();
    // Flat, `width` numbers per joined row, each the store row of one source. Only numbers are
    // copied while joining; the values stay in the stores.
    std::vector<int> rows;
    for (int r = 0; r < p.sources[0].rows; ++r) rows.push_back(r);
    size_t width = 1;
    // Sources are added one at a time in their written order, and results keep the order of the
    // earlier rows.
    for (size_t k = 1; k < n; ++k) {
        const Source& src = p.sources[k];
        std::vector<int> next;
        // Maps a key of the joined source to its rows, in scan order.
        QHash<QByteArray, std::vector<int>> hash;
        const int hk = p.hashCond[k];
        if (hk >= 0) {
            const BoundOperand& build = p.joinConds[k][size_t(hk)].ops[0];
            // Clears row numbers left from the step before; the key reads nothing but source k.
            std::fill(scope.cur_.begin(), scope.cur_.end(), -1);
            for (int r = 0; r < src.rows; ++r) {
                scope.cur_[k] = r;
                auto v = evalOperand(build, scope, run);
                if (!v) {
                    run.fail(v.message());
                    return false;
                }
                // NULL equals nothing, so such a row can never be a partner by this condition.
                if (!v->isNull()) hash[keyOf(*v)].push_back(r);
            }
        }
        std::vector<int> all;
        // Without an equality to hash, each earlier row is tried against all rows of this source.
        if (hk < 0)
            for (int r = 0; r < src.rows; ++r) all.push_back(r);
        for (size_t i = 0; i < rows.size() / width; ++i) {
            const int* base = rows.data() + i * width;
            for (size_t j = 0; j < width; ++j) scope.cur_[j] = base[j];
            const std::vector<int>* cands = &all;
            std::vector<int> none;
            if (hk >= 0) {
                // The probing side reads earlier sources only, whose rows were set just above.
                scope.cur_[k] = -1;
                auto v = evalOperand(p.joinConds[k][size_t(hk)].ops[1], scope, run);
                if (!v) {
                    run.fail(v.message());
                    return false;
                }
                // A NULL key finds no partner; under LEFT JOIN the row then gets the NULL row
                // below.
                auto it = v->isNull() ? hash.constEnd() : hash.constFind(keyOf(*v));
                cands = it == hash.constEnd() ? &none : &it.value();
            }
            bool matched = false;
            for (int r : *cands) {
                scope.cur_[k] = r;
                // The remaining ON conditions; a pair failing them does not count as a match.
                if (!passes(p.joinConds[k], scope, run, hk)) {
                    if (run.failed) return false;
                    continue;
                }
                matched = true;
                next.insert(next.end(), base, base + width);
                next.push_back(r);
            }
            // For two earlier rows 0 and 1, where only 1 has partners 3 and 4, the result is (0,
            // -1), (1, 3), (1, 4).
            if (!matched && src.join == JoinKind::Left) {
                next.insert(next.end(), base, base + width);
                next.push_back(-1);
            }
        }
        rows = std::move(next);
        ++width;
    }
    // WHERE conditions that could not go into a scan.
    if (p.post.empty()) {
        // Nothing left to test, so the joined rows are the answer as they stand.
        joined = std::move(rows);
        return true;
    }
    joined.clear();
    // All n sources are joined now, NULL rows included, so each row is n numbers wide.
    for (size_t i = 0; i < rows.size() / n; ++i) {
        const int* base = rows.data() + i * n;
        for (size_t j = 0; j < n; ++j) scope.cur_[j] = base[j];
        if (passes(p.post, scope, run)) joined.insert(joined.end(), base, base + n);
        if (run.failed) return false;
    }
    return true;
}

// The running state of one aggregate in one group; each aggregate uses just the members it needs.
struct Acc {
    double sum = 0;
    qint64 count = 0;
    Value best;
    QSet<QByteArray> seen;
};

// One row's value into an aggregate's accumulator (COUNT(*) counts every row).
void accumulate(const OutCol& o, Acc& a, const Value& v, Run& run) {
    if (o.agg == ResultColumn::Agg::CountAll) {
        ++a.count;
        return;
    }
    // Past COUNT(*), aggregates pass over NULL: values 4, NULL, 8 give COUNT 2, SUM 12 and AVG 6,
    // while COUNT(*) is 3.
    if (v.isNull()) return;
    switch (o.agg) {
        case ResultColumn::Agg::Count:
            ++a.count;
            break;
        case ResultColumn::Agg::CountDistinct:
            a.seen.insert(keyOf(v));
            break;
        case ResultColumn::Agg::Sum:
        case ResultColumn::Agg::Avg:
            // Other types are an error, because adding them as 0 would give a wrong total without
            // notice.
            if (!v.isNumber()) {
                run.fail(QStringLiteral("SUM/AVG потребує числа: %1").arg(o.name));
                return;
            }
            a.sum += v.asNumber();
            ++a.count;
            break;
        case ResultColumn::Agg::Min:
            // NULL marks "no value yet", which is unambiguous since NULLs never come this far.
            if (a.best.isNull() || orderCompare(v, a.best) < 0) a.best = v;
            break;
        case ResultColumn::Agg::Max:
            if (a.best.isNull() || orderCompare(v, a.best) > 0) a.best = v;
            break;
        default:
            break;
    }
}

// The value of an aggregate column of a group.
Value aggregateValue(const OutCol& o, const Acc& a, const Value& first) {
    // `first` is the column's value in the group's first row and counts only for a column without
    // an aggregate.
    switch (o.agg) {
        case ResultColumn::Agg::None:
            return first;
        case ResultColumn::Agg::CountAll:
        case ResultColumn::Agg::Count:
            return Value::number(double(a.count));
        case ResultColumn::Agg::CountDistinct:
            return Value::number(double(a.seen.size()));
        case ResultColumn::Agg::Sum:
            // Without any value a sum or average is NULL, while a count is 0.
            return a.count ? Value::number(a.sum) : Value();
        case ResultColumn::Agg::Avg:
            return a.count ? Value::number(a.sum / double(a.count)) : Value();
        case ResultColumn::Agg::Min:
        case ResultColumn::Agg::Max:
            return a.best;
    }
    return Value();
}

// Runs a bound plan through scan, join and output. DISTINCT, unions and sorting are left to the
// caller. It can be called again on the same plan, as correlated sub-queries do, and then replaces
// the earlier output.
bool execute(Plan& p, Run& run, Rows& out, bool stopAtFirst) {
    for (size_t i = 0; i < p.sources.size(); ++i)
        if (!scanSource(p, i, run)) return false;
    std::vector<int> joined;
    if (!joinRows(p, run, joined)) return false;
    Scope& scope = *p.scope;
    const size_t n = p.sources.size();
    // The divisor is not 0: a plan without sources was refused at binding.
    const size_t rowsIn = joined.size() / n;
    const size_t w = p.outs.size();
    out.width = int(w);
    out.cells.clear();
    auto setRow = [&](size_t i) {
        for (size_t j = 0; j < n; ++j) scope.cur_[j] = joined[i * n + j];
    };
    auto eval = [&](const Expression& e) -> Value {
        auto v = e.evaluate(scope, run.settings);
        if (!v) {
            run.fail(v.message());
            return Value();
        }
        return *v;
    };
    if (!p.grouped) {
        // Shortens the output only; the sources have been scanned and joined by now. Grouped
        // queries are computed in full, because HAVING may drop the first group.
        const size_t limit = stopAtFirst ? std::min<size_t>(rowsIn, 1) : rowsIn;
        out.cells.reserve(limit * w);
        for (size_t i = 0; i < limit; ++i) {
            setRow(i);
            for (const OutCol& o : p.outs) out.cells.push_back(eval(o.expr));
            if (run.failed) return false;
        }
        return true;
    }
    // Groups, in the order their first rows come.
    QHash<QByteArray, size_t> groupOf;
    // Indexed by group, then by output column; columns without an aggregate have an unused entry.
    std::vector<std::vector<Acc>> accs;
    std::vector<Value> firsts;  // the non-aggregate columns of each group's first row
    for (size_t i = 0; i < rowsIn; ++i) {
        setRow(i);
        QByteArray key;
        // All keys in one byte string. Without GROUP BY it is empty, so all rows fall into a
        // single group. NULL has a key as well and forms a group of its own.
        for (const Expression& e : p.groupKeys) appendKey(key, eval(e));
        if (run.failed) return false;
        auto it = groupOf.find(key);
        size_t g;
        if (it == groupOf.end()) {
            g = accs.size();
            groupOf.insert(key, g);
            accs.emplace_back(w);
            // Evaluated now, while the scope still stands on the group's first row.
            for (const OutCol& o : p.outs)
                firsts.push_back(o.agg == ResultColumn::Agg::None ? eval(o.expr) : Value());
        } else {
            g = it.value();
        }
        for (size_t c = 0; c < w; ++c) {
            const OutCol& o = p.outs[c];
            if (o.agg == ResultColumn::Agg::None) continue;
            accumulate(o, accs[g][c], o.agg == ResultColumn::Agg::CountAll ? Value() : eval(o.expr),
                       run);
        }
        if (run.failed) return false;
    }
    // Aggregates without GROUP BY give one row even over no rows.
    if (accs.empty() && p.groupKeys.empty()) {
        // COUNT then gives 0, and the other aggregates and the plain columns give NULL.
        accs.emplace_back(w);
        firsts.assign(w, Value());
    }
    for (size_t g = 0; g < accs.size(); ++g) {
        const size_t start = out.cells.size();
        for (size_t c = 0; c < w; ++c)
            out.cells.push_back(aggregateValue(p.outs[c], accs[g][c], firsts[g * w + c]));
        if (p.having) {
            // Taken only after the row is complete and anew for each group, since adding cells may
            // move the whole array.
            p.havingScope.row = out.cells.data() + start;
            const Tri t = evalCond(*p.having, p.havingScope, run);
            if (run.failed) return false;
            // Cuts off the row just added, so rejected groups leave no trace.
            if (t != Tri::True) out.cells.resize(start);
        }
    }
    return true;
}

// Keeps the first of equal rows and the order of the rest. NULLs count as equal to each other
// here, unlike in comparisons.
void distinctRows(Rows& rows, int visible) {
    const size_t n = rows.count();
    QSet<QByteArray> seen;
    seen.reserve(qsizetype(n));
    std::vector<Value> kept;
    kept.reserve(rows.cells.size());
    QByteArray key;
    for (size_t i = 0; i < n; ++i) {
        Value* r = rows.cells.data() + i * size_t(rows.width);
        key.clear();
        // Only visible columns decide.
        for (int c = 0; c < visible; ++c) appendKey(key, r[c]);
        const qsizetype before = seen.size();
        seen.insert(key);
        if (seen.size() == before) continue;
        // The rows are not read again: their values move over.
        std::move(r, r + rows.width, std::back_inserter(kept));
    }
    rows.cells = std::move(kept);
}

// UNION [ALL]: the other queries' rows after the first one's, the column types widened to
// hold both.
Status appendUnions(const Query::Data& d, Run& run, std::vector<OutCol>& outs, int visible,
                    Rows& rows) {
    for (const auto& [other, all] : d.unions) {
        // Bound without an outer scope: a part of a union sees only its own sources.
        Plan part;
        Status s = bindPlan(part, other.data(), run, nullptr, nullptr);
        if (!s) return s;
        // The rows are put into one flat array, so every part must have the same number of cells
        // per row.
        if (int(part.outs.size()) != visible)
            return Status::fail(QStringLiteral("UNION: різна кількість стовпців"));
        Rows more;
        if (!execute(part, run, more)) return Status::fail(run.error);
        // The part's own DISTINCT is applied before its rows mix with the others.
        if (other.data().distinct) distinctRows(more, visible);
        for (int c = 0; c < visible; ++c) {
            ColumnDef& a = outs[size_t(c)].def;
            const ColumnDef& b = part.outs[size_t(c)].def;
            const bool textA = a.type == FieldType::Character || a.type == FieldType::Memo;
            const bool textB = b.type == FieldType::Character || b.type == FieldType::Memo;
            // C(10) with C(25) becomes C(25), and if either width has to be measured, the whole
            // column is measured over the rows of both.
            if (textA && textB) {
                a.width = std::max(a.width, b.width);
                outs[size_t(c)].measure = outs[size_t(c)].measure || part.outs[size_t(c)].measure;
            }
            // The first query's names and types stay; they are only widened so that the added
            // values fit.
            a.nullable = a.nullable || b.nullable;
            if (b.decimals > a.decimals && a.type == FieldType::Numeric) a.decimals = b.decimals;
        }
        rows.cells.insert(rows.cells.end(), more.cells.begin(), more.cells.end());
        // Covers all rows so far, not just the new ones: A UNION ALL B UNION C also removes
        // duplicates within A and B.
        if (!all) distinctRows(rows, visible);
    }
    return Status::ok();
}

// The ORDER BY keys as output columns (a name or a 1-based position) and whether each is
// descending.
using OrderKeys = std::vector<std::pair<int, bool>>;

// Hidden keys are found by name among the output columns, but a position may point only to a
// visible one.
platform::Result<OrderKeys> orderKeys(const Query::Data& d, const std::vector<OutCol>& outs,
                                      int visible) {
    const auto missing = [](const QString& key) {
        return platform::Result<OrderKeys>::fail(
            QStringLiteral("ORDER BY: немає стовпця %1").arg(key));
    };
    OrderKeys keys;
    for (const auto& [key, order] : d.order) {
        bool okNum = false;
        const int pos = key.trimmed().toInt(&okNum);
        int col = -1;
        if (okNum) {
            if (pos < 1 || pos > visible) return missing(key);
            col = pos - 1;
        } else {
            // Stops at the first match, so a visible column is found before a hidden one of the
            // same name.
            for (size_t i = 0; i < outs.size() && col < 0; ++i)
                if (platform::equalsNoCase(outs[i].name, key.trimmed())) col = int(i);
        }
        if (col < 0) return missing(key);
        keys.emplace_back(col, order == Order::Desc);
    }
    return keys;
}

// The rows' places in the order of the keys; equal keys keep the rows' order.
std::vector<size_t> sortedPlaces(const Rows& rows, const OrderKeys& keys) {
    std::vector<size_t> idx(rows.count());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    // A column of numbers (and NULLs) sorts on a compact copy of them: the comparisons
    // then stay in the cache instead of visiting every row's values.
    struct Numbers {
        bool all = true;
        std::vector<double> value;
        std::vector<char> null;
    };
    // One entry per key. A key that meets any other type is compared through orderCompare().
    std::vector<Numbers> numbers(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        Numbers& n = numbers[k];
        for (size_t i = 0; i < rows.count() && n.all; ++i) {
            const Value& v = rows.row(i)[keys[k].first];
            n.all = v.isNumber() || v.isNull();
            // For a NULL the flag decides and this number is not looked at.
            n.value.push_back(v.asNumber());
            n.null.push_back(char(v.isNull()));
        }
        // The copy stopped halfway at a value of another type and is of no use.
        if (!n.all) n = Numbers{false, {}, {}};
    }
    // One or two keys of numbers without NULLs sort as compact entries holding the keys
    // (negated for DESC: the same order reversed) and the row's place.
    // (A NaN, which compares as equal to everything, keeps the general path.)
    bool plain = keys.size() <= 2;
    for (const Numbers& n : numbers)
        plain =
            plain && n.all &&
            std::none_of(n.null.begin(), n.null.end(), [](char x) { return x; }) &&
            std::none_of(n.value.begin(), n.value.end(), [](double d) { return std::isnan(d); });
    if (plain) {
        // A missing second key is 0.0 in every entry and so never decides. For DESC the keys 3, 1,
        // 2 become -3, -1, -2 and sort as 3, 2, 1; the place is not negated, so equal keys stay in
        // their old order.
        struct Entry {
            double k[2];
            size_t row;
            bool operator<(const Entry& o) const {
                if (k[0] != o.k[0]) return k[0] < o.k[0];
                if (k[1] != o.k[1]) return k[1] < o.k[1];
                return row < o.row;
            }
        };
        std::vector<Entry> entries(idx.size());
        for (size_t i = 0; i < idx.size(); ++i) {
            entries[i].row = i;
            for (size_t k = 0; k < 2; ++k)
                entries[i].k[k] =
                    k < keys.size() ? (keys[k].second ? -numbers[k].value[i] : numbers[k].value[i])
                                    : 0.0;
        }
        std::sort(entries.begin(), entries.end());
        for (size_t i = 0; i < idx.size(); ++i) idx[i] = entries[i].row;
    } else {
        // Equal keys keep the rows' order: the row's place breaks the tie.
        std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            for (size_t k = 0; k < keys.size(); ++k) {
                const auto& [col, desc] = keys[k];
                int c = 0;
                if (numbers[k].all) {
                    const Numbers& n = numbers[k];
                    // The same rule as orderCompare(): NULL is smaller than any number.
                    if (n.null[a] || n.null[b])
                        c = int(!n.null[a]) - int(!n.null[b]);
                    else
                        c = n.value[a] < n.value[b] ? -1 : (n.value[a] > n.value[b] ? 1 : 0);
                } else {
                    c = orderCompare(rows.row(a)[col], rows.row(b)[col]);
                }
                // DESC turns the whole comparison round, so NULLs come last there.
                if (c != 0) return desc ? c > 0 : c < 0;
            }
            return a < b;
        });
    }
    return idx;
}

// The result's column definitions; types and widths that only the rows can tell are read
// from them (rowAt gives the i-th row of the result).
std::vector<ColumnDef> resultColumns(std::vector<OutCol>& outs, int visible, size_t count,
                                     const std::function<const Value*(size_t)>& rowAt) {
    // The rows are consulted only for columns whose type or width binding left open; the others
    // keep the definition made then.
    std::vector<ColumnDef> defs;
    for (int c = 0; c < visible; ++c) {
        OutCol& o = outs[size_t(c)];
        ColumnDef d = o.def;
        // The first value that is not NULL decides the type. Numbers get 6 decimals, since the
        // precision is unknown.
        if (o.inferType) {
            d = ColumnDef{o.name, FieldType::Character, 0, 0, true};
            for (size_t i = 0; i < count; ++i) {
                const Value& v = rowAt(i)[c];
                if (v.isNull()) continue;
                if (v.isNumber())
                    d = ColumnDef{o.name, FieldType::Numeric, 20, 6, true};
                else if (v.isDate())
                    d.type = FieldType::Date;
                else if (v.isDateTime())
                    d.type = FieldType::DateTime;
                else if (v.isLogical())
                    d.type = FieldType::Logical;
                else if (v.isBinary())
                    d.type = FieldType::Blob;
                else
                    o.measure = true;
                break;
            }
            // A column of nothing but NULLs still needs a type, and becomes one character wide.
            if (d.type == FieldType::Character && !o.measure) d.width = 1;
        }
        if (o.measure || (d.type == FieldType::Character && d.width <= 0)) {
            // A column has at least one character, even if all its texts are empty or blank.
            int width = std::max(d.width, 1);
            for (size_t i = 0; i < count; ++i) {
                const Value& v = rowAt(i)[c];
                if (v.isText()) {
                    const QString& t = v.textRef();
                    qsizetype len = t.size();
                    while (len > 0 && t[len - 1] == QLatin1Char(' ')) --len;
                    width = std::max(width, int(len));
                }
            }
            // A longest text of 254 still fits a Character column; 255 turns the column into a
            // memo, whose width of 4 is that of the field in the record.
            d.type = width > 254 ? FieldType::Memo : FieldType::Character;
            d.width = width > 254 ? 4 : width;
        }
        d.name = o.name;
        defs.push_back(d);
    }
    return defs;
}

// The cursor of the result: the rows' values move into it, converted to the column types.
platform::Result<std::unique_ptr<Cursor>> fillCursor(const std::vector<ColumnDef>& defs, Rows& rows,
                                                     const std::vector<size_t>& order, int visible,
                                                     const ExprSettings& settings) {
    // An empty order means the rows are taken as they lie.
    auto rowAt = [&](size_t i) { return rows.row(order.empty() ? i : order[i]); };
    auto cursor = Cursor::create(defs);
    if (!cursor) return cursor.status();
    Cursor& cur = **cursor;
    std::vector<Value> row(static_cast<size_t>(visible));
    // How many rows ahead the texts are fetched; it affects speed and not the result.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < rows.count(); ++i) {
        // Rows in sorted order lie anywhere in memory: the texts of a row some rows ahead
        // are fetched while this one is stored.
        if (!order.empty() && i + kAhead < rows.count()) {
            const Value* ahead = rowAt(i + kAhead);
            for (int c = 0; c < visible; ++c)
                if (ahead[c].isText()) __builtin_prefetch(ahead[c].textRef().constData());
        }
        // The rows are not needed after this: their values move into the cursor.
        Value* r = const_cast<Value*>(rowAt(i));
        // Stops at the visible columns, so hidden sort keys never reach the cursor.
        for (int c = 0; c < visible; ++c) {
            Value& v = r[c];
            // Types the column does not hold are converted as REPLACE would.
            if (!v.isNull() && !(cur.field(c).type == FieldType::Character && v.isText())) {
                auto cv = convertValue(v, defs[size_t(c)], settings);
                // A value that cannot be converted becomes the type's blank and does not fail the
                // query.
                row[size_t(c)] = cv ? std::move(*cv) : blankValueOf(defs[size_t(c)].type);
            } else {
                row[size_t(c)] = std::move(v);
            }
            // The column does not take NULL, so a NULL is stored as a blank.
            if (row[size_t(c)].isNull() && !defs[size_t(c)].nullable)
                row[size_t(c)] = blankValueOf(defs[size_t(c)].type);
        }
        auto added = cur.appendRow(row);
        if (!added) return added.status();
    }
    cur.setSettings(settings);
    // Appending left the cursor on the last row or beyond; the caller gets it on the first.
    cur.goTop();
    return std::move(*cursor);
}

}  // namespace

// Ties the stages together: bind, execute, DISTINCT, unions, then sorting and the cursor. The
// sources keep their rows; the cursor holds values of its own and does not depend on the sources
// afterwards.
platform::Result<std::unique_ptr<Cursor>> Query::run(DataContext& context,
                                                     const QueryParams& params) const {
    Run run;
    run.ctx = &context;
    run.params = &params;
    // One copy of the settings serves the whole run, so all comparisons follow the same EXACT and
    // deleted-record rules.
    run.settings = context.settings();

    Plan first;
    Status s = bindPlan(first, *d_, run, nullptr, nullptr);
    if (!s) return s;
    Rows rows;
    if (!execute(first, run, rows)) return Status::fail(run.error);
    // A copy, because unions widen these types and measuring changes their flags, while the plan
    // stays as it was bound.
    std::vector<OutCol> outs = first.outs;
    // Hidden columns stand at the end, so this count is also the width of the visible part.
    int visible = 0;
    for (const OutCol& o : outs)
        if (!o.hidden) ++visible;
    // Before the unions, so that SELECT DISTINCT affects its own rows and not those a UNION ALL
    // adds.
    if (d_->distinct) distinctRows(rows, visible);
    s = appendUnions(*d_, run, outs, visible, rows);
    if (!s) return s;

    // ORDER BY over output columns (and hidden keys): the rows stay where they are, and the
    // cursor takes them in this order.
    std::vector<size_t> order;
    // Sorting comes after the unions, so the first query's ORDER BY covers the rows of all parts.
    if (!d_->order.empty()) {
        auto keys = orderKeys(*d_, outs, visible);
        if (!keys) return keys.status();
        order = sortedPlaces(rows, *keys);
    }
    const std::vector<ColumnDef> defs = resultColumns(outs, visible, rows.count(), [&](size_t i) {
        return rows.row(order.empty() ? i : order[i]);
    });
    return fillCursor(defs, rows, order, visible, run.settings);
}

platform::Result<Cursor*> Query::runInto(DataContext& context, const QString& alias,
                                         const QueryParams& params) const {
    // The query has finished before the cursor is handed over, so it may read a source under the
    // same alias, and a failed query puts nothing into the context.
    auto c = run(context, params);
    if (!c) return c.status();
    return context.putCursor(alias, std::move(*c));
}

}  // namespace xbase
