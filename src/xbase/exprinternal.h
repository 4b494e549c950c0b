#pragma once
// Shared between the parser, the binder, the evaluator and the built-in functions.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "xbase/expr.h"

namespace xbase::detail {

struct BuiltinFunction;

// A node after binding: fields carry their slot, calls their function, every node its type.
struct BoundNode {
    ExprNode::Kind kind = ExprNode::Kind::Literal;
    ExprOp op = ExprOp::Add;
    Value value;
    int decimals = 0;
    int slot = -1;  // -1: look the field up by name
    QString alias;
    QString name;
    const BuiltinFunction* builtin = nullptr;
    std::shared_ptr<const FunctionRegistry::Function> user;
    std::vector<BoundNode> args;
    TypeInfo type;
    int position = 0;
};

struct EvalContext {
    const RecordSource* record = nullptr;
    const ExprSettings* settings = nullptr;
    bool failed = false;
    QString error;

    // The first failure wins; later ones are consequences of it.
    void fail(const QString& message, int position);
};

Value evalNode(const BoundNode& node, EvalContext& ctx);

// Compares two non-NULL values for a comparison operator; nullopt, with ctx failed, when the
// types do not go together.
std::optional<int> compareValues(const Value& a, const Value& b, ExprOp op, const BoundNode& node,
                                 EvalContext& ctx);

// Trees deeper than this are refused: parsing, binding and evaluation recurse over them.
constexpr int kMaxTreeDepth = 2000;
int treeDepth(const ExprNode& root);

ExprNodePtr makeLiteral(Value v, int decimals = 0, int pos = 0);
// Folds the printer's own forms back into one literal (see parseExpression).
ExprNodePtr foldConstants(ExprNodePtr n);

// Built-in functions ---------------------------------------------------------------------------

using BuiltinEval = Value (*)(const Value* args, int count, const BoundNode& node,
                              EvalContext& ctx);
using BuiltinType = platform::Result<TypeInfo> (*)(const BoundNode& node);

enum BuiltinFlags {
    NullIn = 1,  // any NULL argument gives NULL without calling
    Lazy = 2,    // evaluates its own arguments (IIF)
};

struct BuiltinFunction {
    const char* name;
    int minArgs;
    int maxArgs;      // -1: any number, the last signature letter repeats
    const char* sig;  // per argument: C N D T d(date or datetime) L *(any) V(C, N, D or T)
    int flags;
    BuiltinType type;
    BuiltinEval eval;
};

// Full name, or an abbreviation of at least four letters that only one name starts with.
const BuiltinFunction* findBuiltin(const QString& upperName);

// Whether a static type satisfies one signature letter (Unknown and Null always do).
bool typeFits(ExprType type, char code);
bool valueFits(const Value& v, char code);
QString describeCode(char code);
QString describeType(ExprType type);
QString describeKind(const Value& v);

// Shared rules --------------------------------------------------------------------------------

// String comparison by the rules of '=' (exact off or on) or '==' ; <0, 0, >0.
enum class TextMatch { ExactOff, ExactOn, Identical };
int compareText(const QString& a, const QString& b, TextMatch match);
// Code-page order: the order of Windows-1251 bytes, as indexes sort.
int compareChars(const QString& a, const QString& b);

double roundHalfAway(double x, int decimals);
// STR(): right-aligned in width, fewer decimals before asterisks when it does not fit.
QString formatStr(double n, int width, int decimals);
// A number as TRANSFORM() shows it without a picture.
QString formatNumber(double n, int decimals);

QString formatDate(const QDate& d, const ExprSettings& s);
QDate parseDate(const QString& text, const ExprSettings& s);
QString formatDateTime(const QDateTime& t, const ExprSettings& s);

ExprType typeOfValue(const Value& v);

// The operator as the language writes it ("<>", ".AND.").
QString opText(ExprOp op);
// = == <> < <= > >=
bool isComparisonOp(ExprOp op);
// The result of a comparison operator given the three-way comparison c; false for others.
bool compareResult(ExprOp op, int c);

}  // namespace xbase::detail
