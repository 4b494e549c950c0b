#pragma once
// The xBase expression language of the engine: index keys, FOR clauses, filters and the
// program's own conditions. Text is parsed into a tree, bound once against the fields of a
// record layout (names become slots) and then evaluated per record without string lookups.
// There is no macro substitution and no function with side effects.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "xbase/value.h"

namespace xbase {

// ---------------------------------------------------------------------------------------------
// Settings that change evaluation (the SET commands of an xBase session).

enum class DateFormat {
    American,  // mm/dd/yy
    Ansi,      // yy.mm.dd
    British,   // dd/mm/yy
    French,    // dd/mm/yy
    German,    // dd.mm.yy: what our installations use
    Italian,   // dd-mm-yy
    Japan,     // yy/mm/dd
    Usa,       // mm-dd-yy
    Mdy,       // mm/dd/yy
    Dmy,       // dd/mm/yy
    Ymd,       // yy/mm/dd
};

struct ExprSettings {
    bool exact = false;  // SET EXACT
    DateFormat dateFormat = DateFormat::German;
    std::optional<QChar> dateMark;  // SET MARK TO: overrides the format's separator
    bool century = false;           // SET CENTURY: four-digit years in DTOC
    int centuryBase = 19;           // two-digit years read by CTOD: base century...
    int rollover = 0;               // ...and years below this go to the next century
    bool deletedVisible = false;    // SET DELETED OFF: filters also pass deleted rows

    enum class Order { Mdy, Dmy, Ymd };
    Order dateOrder() const;
    QChar dateSeparator() const;
};

// ---------------------------------------------------------------------------------------------
// Static types: what an expression yields, and for character results how wide it is, which
// the index layer needs to size keys.

enum class ExprType { Unknown, Null, Character, Numeric, Date, DateTime, Logical, Binary };

struct TypeInfo {
    ExprType type = ExprType::Unknown;
    int width = -1;  // characters for Character; -1 when it varies or is unknown
    int decimals = 0;
    bool operator==(const TypeInfo&) const = default;
};

// The expression type that a field of the given DBF type yields.
ExprType exprTypeOf(FieldType type);

// ---------------------------------------------------------------------------------------------
// Where records come from. A table or a cursor implements both interfaces.

// A field resolved at compile time: the slot is the source's own handle for it.
struct FieldBinding {
    int slot = -1;
    FieldType type = FieldType::Character;
    int width = 0;
    int decimals = 0;
};

class RecordSchema {
  public:
    virtual ~RecordSchema() = default;
    // alias is empty for an unqualified name; both are compared without regard to case.
    virtual std::optional<FieldBinding> bindField(const QString& alias,
                                                  const QString& name) const = 0;
};

class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // The value of a field bound through RecordSchema::bindField, for the current record.
    virtual Value fieldValue(int slot) const = 0;
    // Fields of an expression compiled without a schema are looked up by name per record.
    virtual std::optional<Value> field(const QString& alias, const QString& name) const {
        (void)alias;
        (void)name;
        return std::nullopt;
    }
    virtual int recno() const = 0;
    virtual bool deleted() const = 0;
};

// ---------------------------------------------------------------------------------------------
// The tree. Nodes are immutable once built; names of fields and functions are upper case.

enum class ExprOp {
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,  // arithmetic, + and - also for text and dates
    Eq,
    ExactEq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Contains,  // comparisons
    And,
    Or,
    Not,
    Neg,
    Plus,  // logical and signs
};

struct ExprNode;
using ExprNodePtr = std::shared_ptr<const ExprNode>;

struct ExprNode {
    enum class Kind { Literal, Field, Unary, Binary, Call };
    Kind kind = Kind::Literal;
    ExprOp op = ExprOp::Add;        // Unary, Binary
    Value value;                    // Literal
    int decimals = 0;               // Literal number: decimals as written, for display
    QString alias;                  // Field: the alias or empty
    QString name;                   // Field: the field name; Call: the full function name
    std::vector<ExprNodePtr> args;  // operands or arguments
    int position = 0;               // 1-based place in the source text; 0 when built

    // Same structure and values; positions do not count.
    bool operator==(const ExprNode& other) const;
};

// Parses text into a tree without binding names. Constant sub-expressions that depend on
// no setting are folded, so "a" + CHR(13) + "b" becomes one literal.
platform::Result<ExprNodePtr> parseExpression(const QString& text);

// Writes a tree back out as text that parses to the same tree. String literals are quoted
// so that no value can change the structure: a delimiter the text lacks, CHR() for control
// characters and the macro sign.
QString printExpression(const ExprNode& node);

// ---------------------------------------------------------------------------------------------
// Functions the program adds (the decipher function and the like): pure, from values to a
// value. Names are compared without regard to case; built-in names and their abbreviations
// cannot be taken.

class FunctionRegistry {
  public:
    using Impl = std::function<platform::Result<Value>(const std::vector<Value>& args)>;
    // Result type from argument types; without one the result type is Unknown.
    using TypeRule = std::function<TypeInfo(const std::vector<TypeInfo>& args)>;

    struct Function {
        QString name;
        int minArgs = 0;
        int maxArgs = 0;
        Impl impl;
        TypeRule type;
    };

    platform::Status add(const QString& name, int minArgs, int maxArgs, Impl impl,
                         TypeRule type = {});
    std::shared_ptr<const Function> find(const QString& name) const;

  private:
    std::vector<std::shared_ptr<const Function>> functions_;
};

// Whether a name is one of the built-in functions (full names, not abbreviations).
bool isBuiltinFunction(const QString& name);

// ---------------------------------------------------------------------------------------------
// A compiled expression: bound, type-checked, ready to evaluate many times.

struct ExprBound;

class Expression {
  public:
    Expression();

    // Parses and binds. With a schema, unknown fields and type mismatches are compile errors;
    // without one, fields are looked up by name while evaluating. The registry must outlive
    // the expression only through the functions it holds (they are shared, not borrowed).
    static platform::Result<Expression> compile(const QString& text,
                                                const RecordSchema* schema = nullptr,
                                                const FunctionRegistry* functions = nullptr);
    static platform::Result<Expression> bind(const ExprNodePtr& tree,
                                             const RecordSchema* schema = nullptr,
                                             const FunctionRegistry* functions = nullptr);

    bool isValid() const { return bound_ != nullptr; }
    const QString& text() const { return text_; }  // as given, or printed from the tree
    const ExprNodePtr& tree() const { return tree_; }
    TypeInfo type() const;

    platform::Result<Value> evaluate(const RecordSource& record,
                                     const ExprSettings& settings = {}) const;
    // A condition: true only for .T.; NULL counts as false; a non-logical result is an error.
    platform::Result<bool> test(const RecordSource& record,
                                const ExprSettings& settings = {}) const;
    // A filter over rows: deleted rows fail unless the settings show them, then test().
    platform::Result<bool> accepts(const RecordSource& record,
                                   const ExprSettings& settings = {}) const;

  private:
    QString text_;
    ExprNodePtr tree_;
    std::shared_ptr<const ExprBound> bound_;
};

// ---------------------------------------------------------------------------------------------
// Building trees in code, for conditions written out for another program. Names are checked
// to be plain identifiers; values become literals, never text spliced into an expression.

class ExprBuilder {
  public:
    static platform::Result<ExprNodePtr> field(const QString& name, const QString& alias = {});
    // Fails for a number that is not finite; date-times lose their milliseconds.
    static platform::Result<ExprNodePtr> literal(const Value& value);
    static ExprNodePtr binary(ExprOp op, ExprNodePtr left, ExprNodePtr right);
    static ExprNodePtr notOf(ExprNodePtr operand);  // .NOT. operand
    static platform::Result<ExprNodePtr> call(const QString& name, std::vector<ExprNodePtr> args);
    // All of / any of; an empty list gives .T. / .F.
    static ExprNodePtr allOf(std::vector<ExprNodePtr> parts);
    static ExprNodePtr anyOf(std::vector<ExprNodePtr> parts);

    // field <op> value: the usual condition of a search or a filter.
    static platform::Result<ExprNodePtr> compare(const QString& fieldName, ExprOp op,
                                                 const Value& value, const QString& alias = {});
};

// Whether text is a plain identifier (a letter or underscore, then letters, digits, underscores).
bool isIdentifier(const QString& text);

}  // namespace xbase
