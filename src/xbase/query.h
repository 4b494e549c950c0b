#pragma once
// Queries: a description of result columns, sources with joins, a condition tree, grouping,
// union and order, which the engine runs into a cursor. Values from outside enter only as
// values or named parameters, never as text of the query: expression texts in a query are the
// program's own (field names, key expressions).
//
//   using namespace xbase::q;
//   Query words = Query::select({col("rowid")}).from("cont_docs_nameua")
//                     .where(beginsWith("word", param("p1")));
//   Query docs = Query::select({col("d.id"), col("d.caption")}).distinct()
//                    .from("docs", "d")
//                    .where(in("d.id", words) && gt("d.year", Value::number(2000)))
//                    .orderBy("caption").orderBy("id", Order::Desc);
//   auto cursor = docs.run(context, {{"p1", Value::text("ДСТУ")}});
//
// Rules, as xBase SQL has them:
// - Comparisons of character values follow the expression layer: trailing blanks do not
//   count, `=` with EXACT off matches when the left value begins with the right one, `==`
//   wants the same text; letter case counts unless the expression uses UPPER().
// - Conditions have three values: a comparison with NULL is neither true nor false, so
//   NOT does not turn it into a match; IN and NOT IN behave as in SQL with NULLs.
// - Join equality, IN, DISTINCT, GROUP BY and UNION take values as equal when they differ
//   only by trailing blanks (numbers of any numeric type compare as numbers).
// - ORDER BY puts NULLs first (last with DESC); text sorts in code-page order.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "xbase/cursor.h"
#include "xbase/expr.h"
#include "xbase/recordset.h"
#include "xbase/value.h"

namespace xbase {

class DataContext;
class Query;

// Named parameters of a run, by name without regard to case (without the colon).
using QueryParams = QHash<QString, Value>;

// An operand of a condition: an expression over the sources (program text or a built tree),
// a value, or a named parameter.
class Operand {
  public:
    enum class Kind { Expr, Constant, Param };
    Operand(Value v) : kind_(Kind::Constant), value_(std::move(v)) {}
    static Operand expr(const QString& text);
    static Operand tree(ExprNodePtr tree);
    static Operand param(const QString& name);

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    const ExprNodePtr& node() const { return tree_; }
    const Value& value() const { return value_; }
    const QString& paramName() const { return text_; }

  private:
    Operand() = default;
    Kind kind_ = Kind::Constant;
    QString text_;  // expression text or parameter name
    ExprNodePtr tree_;
    Value value_;
};

struct CondNode;

// A condition tree; the default condition holds for every row.
class Condition {
  public:
    Condition() = default;
    explicit Condition(std::shared_ptr<const CondNode> node) : node_(std::move(node)) {}
    bool isTrue() const { return !node_; }
    const std::shared_ptr<const CondNode>& node() const { return node_; }

  private:
    std::shared_ptr<const CondNode> node_;
};

Condition operator&&(const Condition& a, const Condition& b);
Condition operator||(const Condition& a, const Condition& b);
Condition operator!(const Condition& a);

// A result column: an expression (or "*" / "alias.*" for all fields) or an aggregate.
struct ResultColumn {
    enum class Agg { None, CountAll, Count, CountDistinct, Sum, Avg, Min, Max };
    Agg agg = Agg::None;
    QString text;
    ExprNodePtr tree;
    QString name;  // output name; empty: made from the expression
    // The same column under an output name.
    ResultColumn as(const QString& outputName) const {
        ResultColumn c = *this;
        c.name = outputName;
        return c;
    }
};

enum class Order { Asc, Desc };
enum class JoinKind { From, Inner, Left };

class Query {
  public:
    Query();
    ~Query();
    Query(const Query&);
    Query& operator=(const Query&);

    // SELECT columns; no columns means all fields of all sources.
    static Query select(std::vector<ResultColumn> columns = {});
    Query& distinct(bool on = true);
    // The rows may come in any order (no ORDER BY, and none wanted from the sources): a work
    // area without a filter is then read straight from its table's file in physical order
    // rather than stepped through its index order.
    Query& anyOrder(bool on = true);
    // Sources by their alias in the data context (a table or a cursor), under a local alias.
    Query& from(const QString& alias, const QString& as = {});
    // A set held elsewhere (not in the context), under a local alias.
    Query& from(RecordSet& set, const QString& as);
    Query& join(const QString& alias, const QString& as, const Condition& on);
    Query& leftJoin(const QString& alias, const QString& as, const Condition& on);
    Query& join(RecordSet& set, const QString& as, const Condition& on);
    Query& leftJoin(RecordSet& set, const QString& as, const Condition& on);
    // Index lookups for the last source added, for sets that do not offer their own.
    Query& useIndex(const IndexLookup& lookup);
    // Conditions given more than once are joined by AND.
    Query& where(const Condition& c);
    // Output column names, 1-based positions, or expressions over the sources.
    Query& groupBy(const QStringList& keys);
    // A condition over the output columns of the grouped result.
    Query& having(const Condition& c);
    // UNION (distinct rows) or UNION ALL with another query of as many columns; the first
    // query's columns name the result. Order keys then name output columns.
    Query& unionWith(const Query& other, bool all = false);
    Query& unionAll(const Query& other) { return unionWith(other, true); }
    // An output column name, a 1-based position, or (without grouping or union) an expression
    // over the sources.
    Query& orderBy(const QString& key, Order order = Order::Asc);

    // A readable SQL-like text of the query, for logs and tests; values appear as literals.
    QString describe() const;

    // Runs the query in a context; the result is a new cursor, not in the context.
    platform::Result<std::unique_ptr<Cursor>> run(DataContext& context,
                                                  const QueryParams& params = {}) const;
    // INTO CURSOR alias: the result replaces the context's cursor of that alias.
    platform::Result<Cursor*> runInto(DataContext& context, const QString& alias,
                                      const QueryParams& params = {}) const;

    struct Data;
    const Data& data() const { return *d_; }

  private:
    std::shared_ptr<Data> d_;
    Data& mut();
};

// The builder vocabulary: `using namespace xbase::q;` in calling code.
namespace q {

Operand expr(const QString& text);
inline Operand field(const QString& name) { return expr(name); }
Operand param(const QString& name);
inline Operand val(Value v) { return Operand(std::move(v)); }

ResultColumn col(const QString& expression);
ResultColumn col(ExprNodePtr tree);
ResultColumn all(const QString& alias = {});  // "*" or "alias.*"
ResultColumn count();                         // COUNT(*)
ResultColumn count(const QString& expression);
ResultColumn countDistinct(const QString& expression);
ResultColumn sum(const QString& expression);
ResultColumn avg(const QString& expression);
ResultColumn min(const QString& expression);
ResultColumn max(const QString& expression);

// Comparisons: the left side is an expression of the program, the right side an operand.
Condition eq(const QString& left, const Operand& right);
Condition exactEq(const QString& left, const Operand& right);
Condition ne(const QString& left, const Operand& right);
Condition lt(const QString& left, const Operand& right);
Condition le(const QString& left, const Operand& right);
Condition gt(const QString& left, const Operand& right);
Condition ge(const QString& left, const Operand& right);
Condition compare(const Operand& left, ExprOp op, const Operand& right);
Condition beginsWith(const QString& left, const Operand& prefix);
Condition contains(const QString& left, const Operand& part);
Condition isNull(const QString& left);
Condition between(const QString& left, const Operand& low, const Operand& high);
Condition in(const QString& left, const std::vector<Operand>& list);
Condition notIn(const QString& left, const std::vector<Operand>& list);
Condition in(const QString& left, const Query& sub);
Condition notIn(const QString& left, const Query& sub);
Condition exists(const Query& sub);
Condition notExists(const Query& sub);
// A logical expression over the sources: program text, or a tree built with ExprBuilder
// (whose values are literals, never spliced text).
Condition test(const QString& expression);
Condition test(ExprNodePtr tree);
Condition allOf(const std::vector<Condition>& parts);
Condition anyOf(const std::vector<Condition>& parts);

}  // namespace q

}  // namespace xbase
