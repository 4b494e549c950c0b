// Lexer and recursive-descent parser of the expression language.

#include <cmath>

#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/exprinternal.h"

namespace xbase {

namespace {

enum class Tok {
    End,
    Ident,
    Number,
    String,
    Literal,  // date, date-time, logical, .NULL., binary: the value is ready
    Op,       // an operator; op tells which
    LParen,
    RParen,
    Comma,
    Dot,    // alias.field
    Arrow,  // alias->field
};

struct Token {
    Tok kind = Tok::End;
    int pos = 0;  // 1-based
    QString text;
    Value value;
    int decimals = 0;
    ExprOp op = ExprOp::Add;
};

bool isIdentStart(QChar c) { return c == u'_' || c.isLetter(); }
bool isIdentChar(QChar c) { return c == u'_' || c.isLetterOrNumber(); }

QString syntaxError(int pos, const QString& what) {
    return QStringLiteral("Syntax error at position %1: %2").arg(pos).arg(what);
}

QString describe(const Token& t) {
    switch (t.kind) {
        case Tok::End:
            return QStringLiteral("end of expression");
        case Tok::Ident:
            return QStringLiteral("'%1'").arg(t.text);
        case Tok::Number:
            return QStringLiteral("number %1").arg(t.text);
        case Tok::String:
            return QStringLiteral("a string");
        case Tok::Literal:
            return QStringLiteral("'%1'").arg(t.text);
        case Tok::Op:
            return QStringLiteral("operator '%1'").arg(t.text);
        case Tok::LParen:
            return QStringLiteral("'('");
        case Tok::RParen:
            return QStringLiteral("')'");
        case Tok::Comma:
            return QStringLiteral("','");
        case Tok::Dot:
            return QStringLiteral("'.'");
        case Tok::Arrow:
            return QStringLiteral("'->'");
    }
    return QString();
}

class Lexer {
  public:
    explicit Lexer(const QString& text) : s_(text) {}

    platform::Result<std::vector<Token>> run() {
        std::vector<Token> out;
        while (true) {
            skipSpace();
            Token t;
            t.pos = i_ + 1;
            if (i_ >= s_.size()) {
                out.push_back(t);
                return out;
            }
            if (auto err = next(t, out); !err.isEmpty())
                return platform::Result<std::vector<Token>>::fail(err);
            out.push_back(std::move(t));
        }
    }

  private:
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_].isSpace())) ++i_;
    }
    QChar at(qsizetype k) const { return k < s_.size() ? s_[k] : QChar(); }

    // A dotted word at i_: .AND. .OR. .NOT. .T. .F. .Y. .N. .NULL.; its length or 0.
    int dottedWord(QString* word) const {
        if (at(i_) != u'.') return 0;
        qsizetype k = i_ + 1;
        while (k < s_.size() && s_[k].isLetter() && k - i_ <= 5) ++k;
        if (k == i_ + 1 || at(k) != u'.') return 0;
        const QString w = s_.mid(i_ + 1, k - i_ - 1).toUpper();
        static const QStringList known = {"AND", "OR", "NOT", "T", "F", "Y", "N", "NULL"};
        if (!known.contains(w)) return 0;
        *word = w;
        return int(k - i_ + 1);
    }

    QString next(Token& t, const std::vector<Token>& prev) {
        const QChar c = s_[i_];
        const int start = int(i_);
        auto op = [&](ExprOp o, int len) {
            t.kind = Tok::Op;
            t.op = o;
            t.text = s_.mid(i_, len);
            i_ += len;
            return QString();
        };
        QString word;
        if (int len = dottedWord(&word)) {
            t.text = s_.mid(i_, len);
            i_ += len;
            if (word == u"AND") return (t.kind = Tok::Op, t.op = ExprOp::And, QString());
            if (word == u"OR") return (t.kind = Tok::Op, t.op = ExprOp::Or, QString());
            if (word == u"NOT") return (t.kind = Tok::Op, t.op = ExprOp::Not, QString());
            t.kind = Tok::Literal;
            if (word == u"NULL")
                t.value = Value::null();
            else
                t.value = Value::logical(word == u"T" || word == u"Y");
            return QString();
        }
        if (c == u'.' && !prev.empty() && prev.back().kind == Tok::Ident && i_ > 0 &&
            isIdentChar(s_[i_ - 1]) && isIdentStart(at(i_ + 1))) {
            t.kind = Tok::Dot;
            t.text = QStringLiteral(".");
            ++i_;
            return QString();
        }
        if (c.isDigit() || (c == u'.' && at(i_ + 1).isDigit())) return number(t);
        if (isIdentStart(c)) {
            while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
            t.kind = Tok::Ident;
            t.text = s_.mid(start, i_ - start);
            return QString();
        }
        if (c == u'"' || c == u'\'' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            const qsizetype end = s_.indexOf(close, i_ + 1);
            if (end < 0)
                return syntaxError(start + 1,
                                   QStringLiteral("string is not closed, expected %1").arg(close));
            t.kind = Tok::String;
            t.value = Value::text(s_.mid(i_ + 1, end - i_ - 1));
            t.text = s_.mid(i_, end - i_ + 1);
            i_ = end + 1;
            return QString();
        }
        if (c == u'{') return dateLiteral(t);
        switch (c.unicode()) {
            case '(':
                t.kind = Tok::LParen;
                t.text = c;
                ++i_;
                return QString();
            case ')':
                t.kind = Tok::RParen;
                t.text = c;
                ++i_;
                return QString();
            case ',':
                t.kind = Tok::Comma;
                t.text = c;
                ++i_;
                return QString();
            case '+':
                return op(ExprOp::Add, 1);
            case '-':
                if (at(i_ + 1) == u'>') {
                    t.kind = Tok::Arrow;
                    t.text = QStringLiteral("->");
                    i_ += 2;
                    return QString();
                }
                return op(ExprOp::Sub, 1);
            case '*':
                return at(i_ + 1) == u'*' ? op(ExprOp::Pow, 2) : op(ExprOp::Mul, 1);
            case '/':
                return op(ExprOp::Div, 1);
            case '%':
                return op(ExprOp::Mod, 1);
            case '^':
                return op(ExprOp::Pow, 1);
            case '$':
                return op(ExprOp::Contains, 1);
            case '#':
                return op(ExprOp::Ne, 1);
            case '=':
                return at(i_ + 1) == u'=' ? op(ExprOp::ExactEq, 2) : op(ExprOp::Eq, 1);
            case '!':
                return at(i_ + 1) == u'=' ? op(ExprOp::Ne, 2) : op(ExprOp::Not, 1);
            case '<':
                if (at(i_ + 1) == u'>') return op(ExprOp::Ne, 2);
                return at(i_ + 1) == u'=' ? op(ExprOp::Le, 2) : op(ExprOp::Lt, 1);
            case '>':
                return at(i_ + 1) == u'=' ? op(ExprOp::Ge, 2) : op(ExprOp::Gt, 1);
            default:
                break;
        }
        if (c == u'&')
            return syntaxError(start + 1,
                               QStringLiteral("macro substitution (&) is not supported"));
        return syntaxError(start + 1, QStringLiteral("unexpected character '%1'").arg(c));
    }

    QString number(Token& t) {
        const int start = int(i_);
        // 0h...: a binary literal, two hex digits per byte.
        if (s_[i_] == u'0' && (at(i_ + 1) == u'h' || at(i_ + 1) == u'H')) {
            qsizetype k = i_ + 2;
            auto isHex = [](QChar c) {
                return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            };
            while (k < s_.size() && isHex(s_[k])) ++k;
            QString hex = s_.mid(i_ + 2, k - i_ - 2);
            if (hex.size() % 2) hex.prepend(u'0');
            t.kind = Tok::Literal;
            t.value = Value::binary(QByteArray::fromHex(hex.toLatin1()));
            t.text = s_.mid(i_, k - i_);
            i_ = k;
            return QString();
        }
        while (i_ < s_.size() && s_[i_].isDigit()) ++i_;
        int decimals = 0;
        if (at(i_) == u'.' && !dottedWordAt(i_)) {
            ++i_;
            while (i_ < s_.size() && s_[i_].isDigit()) {
                ++i_;
                ++decimals;
            }
        }
        if ((at(i_) == u'e' || at(i_) == u'E') &&
            (at(i_ + 1).isDigit() ||
             ((at(i_ + 1) == u'+' || at(i_ + 1) == u'-') && at(i_ + 2).isDigit()))) {
            i_ += 2;
            while (i_ < s_.size() && s_[i_].isDigit()) ++i_;
        }
        if (isIdentStart(at(i_)))
            return syntaxError(int(i_) + 1,
                               QStringLiteral("unexpected '%1' after a number").arg(s_[i_]));
        t.kind = Tok::Number;
        t.text = s_.mid(start, i_ - start);
        bool ok = false;
        const double d = t.text.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return syntaxError(start + 1, QStringLiteral("invalid number %1").arg(t.text));
        t.value = Value::number(d);
        t.decimals = decimals;
        return QString();
    }

    bool dottedWordAt(qsizetype k) const {
        Lexer probe(s_);
        probe.i_ = k;
        QString w;
        return probe.dottedWord(&w) > 0;
    }

    // {^yyyy-mm-dd[ hh:mm[:ss] [AM|PM]]}, {yyyy/mm/dd ...} and blanks such as {} or {  .  .  }.
    QString dateLiteral(Token& t) {
        const int start = int(i_);
        const qsizetype end = s_.indexOf(u'}', i_);
        if (end < 0)
            return syntaxError(start + 1,
                               QStringLiteral("date constant is not closed, expected '}'"));
        QString body = s_.mid(i_ + 1, end - i_ - 1).trimmed();
        t.text = s_.mid(i_, end - i_ + 1);
        i_ = end + 1;
        t.kind = Tok::Literal;
        auto bad = [&](const QString& why) {
            return QStringLiteral("Invalid date constant %1 at position %2: %3")
                .arg(t.text)
                .arg(start + 1)
                .arg(why);
        };
        bool blank = true;
        for (QChar ch : body)
            if (!(ch.isSpace() || ch == u'/' || ch == u'.' || ch == u'-' || ch == u':' ||
                  ch == u','))
                blank = false;
        if (blank) {
            t.value = body.contains(u':') ? Value::dateTime(QDateTime()) : Value::date(QDate());
            return QString();
        }
        const bool strict = body.startsWith(u'^');
        if (strict) body = body.mid(1).trimmed();
        // Split date and time at the first blank, 'T' or comma after the date part.
        qsizetype cut = 0;
        while (cut < body.size() &&
               (body[cut].isDigit() || body[cut] == u'-' || body[cut] == u'/' || body[cut] == u'.'))
            ++cut;
        const QString datePart = body.left(cut);
        QString timePart = body.mid(cut).trimmed();
        if (timePart.startsWith(u',') || timePart.startsWith(u'T') || timePart.startsWith(u't'))
            timePart = timePart.mid(1).trimmed();
        QStringList nums;
        QString cur;
        for (QChar ch : datePart) {
            if (ch.isDigit()) {
                cur += ch;
            } else {
                if (cur.isEmpty()) return bad(QStringLiteral("expected year-month-day"));
                nums << cur;
                cur.clear();
            }
        }
        if (!cur.isEmpty()) nums << cur;
        if (nums.size() != 3) return bad(QStringLiteral("expected year-month-day"));
        if (nums[0].size() != 4)
            return bad(strict ? QStringLiteral("the year must have four digits")
                              : QStringLiteral("ambiguous date, write it as {^yyyy-mm-dd}"));
        const QDate d(nums[0].toInt(), nums[1].toInt(), nums[2].toInt());
        if (!d.isValid()) return bad(QStringLiteral("no such date"));
        if (timePart.isEmpty()) {
            t.value = Value::date(d);
            return QString();
        }
        QString ampm;
        if (timePart.endsWith(QStringLiteral("AM"), Qt::CaseInsensitive) ||
            timePart.endsWith(QStringLiteral("PM"), Qt::CaseInsensitive)) {
            ampm = timePart.right(2).toUpper();
            timePart.chop(2);
            timePart = timePart.trimmed();
        }
        const QStringList tp = timePart.split(u':');
        if (tp.size() > 3) return bad(QStringLiteral("expected hh:mm:ss"));
        int hms[3] = {0, 0, 0};
        for (int k = 0; k < tp.size(); ++k) {
            bool ok = false;
            hms[k] = tp[k].toInt(&ok);
            if (!ok) return bad(QStringLiteral("expected hh:mm:ss"));
        }
        if (!ampm.isEmpty()) {
            if (hms[0] < 1 || hms[0] > 12) return bad(QStringLiteral("no such time"));
            hms[0] = hms[0] % 12 + (ampm == u"PM" ? 12 : 0);
        }
        const QTime tm(hms[0], hms[1], hms[2]);
        if (!tm.isValid()) return bad(QStringLiteral("no such time"));
        t.value = Value::dateTime(QDateTime(d, tm));
        return QString();
    }

    const QString& s_;
    qsizetype i_ = 0;
};

class Parser {
  public:
    explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

    platform::Result<ExprNodePtr> run() {
        auto n = orExpr();
        if (!n) return n;
        if (peek().kind != Tok::End) {
            const Token& t = peek();
            return fail(
                t.pos,
                QStringLiteral("expected an operator or the end, found %1").arg(describe(t)));
        }
        return n;
    }

  private:
    using R = platform::Result<ExprNodePtr>;

    const Token& peek() const { return t_[k_]; }
    const Token& take() { return t_[k_ < t_.size() - 1 ? k_++ : k_]; }
    bool isOp(ExprOp op) const { return peek().kind == Tok::Op && peek().op == op; }
    static R fail(int pos, const QString& what) { return R::fail(syntaxError(pos, what)); }

    static ExprNodePtr binaryNode(ExprOp op, ExprNodePtr a, ExprNodePtr b, int pos) {
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Kind::Binary;
        n->op = op;
        n->args = {std::move(a), std::move(b)};
        n->position = pos;
        return detail::foldConstants(n);
    }
    static ExprNodePtr unaryNode(ExprOp op, ExprNodePtr a, int pos) {
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Kind::Unary;
        n->op = op;
        n->args = {std::move(a)};
        n->position = pos;
        return detail::foldConstants(n);
    }

    // Left-associative level: next(), then any of ops followed by next().
    template <class Next>
    R level(std::initializer_list<ExprOp> ops, Next next) {
        R left = (this->*next)();
        if (!left) return left;
        ExprNodePtr acc = *left;
        while (peek().kind == Tok::Op &&
               std::find(ops.begin(), ops.end(), peek().op) != ops.end()) {
            const Token op = take();
            R right = (this->*next)();
            if (!right) return right;
            acc = binaryNode(op.op, acc, *right, op.pos);
        }
        return acc;
    }

    R orExpr() { return level({ExprOp::Or}, &Parser::andExpr); }
    R andExpr() { return level({ExprOp::And}, &Parser::notExpr); }
    // Nesting costs stack in the parser, the binder and the evaluator: keep it bounded.
    struct Nest {
        Parser* p;
        explicit Nest(Parser* parser) : p(parser) { ++p->nesting_; }
        ~Nest() { --p->nesting_; }
        bool tooDeep() const { return p->nesting_ > kMaxNesting; }
    };
    static constexpr int kMaxNesting = 400;  // two per parenthesis
    R tooDeep() { return fail(peek().pos, QStringLiteral("the expression is nested too deeply")); }

    R notExpr() {
        Nest nest(this);
        if (nest.tooDeep()) return tooDeep();
        if (isOp(ExprOp::Not)) {
            const Token op = take();
            R a = notExpr();
            if (!a) return a;
            return unaryNode(ExprOp::Not, *a, op.pos);
        }
        return relExpr();
    }
    R relExpr() {
        return level({ExprOp::Eq, ExprOp::ExactEq, ExprOp::Ne, ExprOp::Lt, ExprOp::Le, ExprOp::Gt,
                      ExprOp::Ge, ExprOp::Contains},
                     &Parser::addExpr);
    }
    R addExpr() { return level({ExprOp::Add, ExprOp::Sub}, &Parser::mulExpr); }
    R mulExpr() { return level({ExprOp::Mul, ExprOp::Div, ExprOp::Mod}, &Parser::powExpr); }
    R powExpr() { return level({ExprOp::Pow}, &Parser::unaryExpr); }
    R unaryExpr() {
        Nest nest(this);
        if (nest.tooDeep()) return tooDeep();
        if (isOp(ExprOp::Sub) || isOp(ExprOp::Add)) {
            const Token op = take();
            R a = unaryExpr();
            if (!a) return a;
            return unaryNode(op.op == ExprOp::Sub ? ExprOp::Neg : ExprOp::Plus, *a, op.pos);
        }
        return primary();
    }

    R primary() {
        const Token t = take();
        switch (t.kind) {
            case Tok::Number:
            case Tok::String:
            case Tok::Literal:
                return detail::makeLiteral(t.value, t.decimals, t.pos);
            case Tok::LParen: {
                R inner = orExpr();
                if (!inner) return inner;
                if (peek().kind != Tok::RParen)
                    return fail(peek().pos,
                                QStringLiteral("expected ')', found %1").arg(describe(peek())));
                take();
                return inner;
            }
            case Tok::Ident:
                return identifier(t);
            case Tok::End:
                return fail(t.pos, QStringLiteral("expected an operand, found end of expression"));
            default:
                return fail(t.pos,
                            QStringLiteral("expected an operand, found %1").arg(describe(t)));
        }
    }

    R identifier(const Token& t) {
        const QString upper = t.text.toUpper();
        if (peek().kind == Tok::LParen) {
            take();
            auto call = std::make_shared<ExprNode>();
            call->kind = ExprNode::Kind::Call;
            call->position = t.pos;
            // Built-in abbreviations (SUBS, ALLT) are stored under the full name.
            const detail::BuiltinFunction* b = detail::findBuiltin(upper);
            call->name = b ? QString::fromLatin1(b->name) : upper;
            if (peek().kind != Tok::RParen) {
                while (true) {
                    R a = orExpr();
                    if (!a) return a;
                    call->args.push_back(*a);
                    if (peek().kind == Tok::Comma) {
                        take();
                        continue;
                    }
                    if (peek().kind != Tok::RParen)
                        return fail(
                            peek().pos,
                            QStringLiteral("expected ',' or ')' in the arguments of %1, found %2")
                                .arg(call->name, describe(peek())));
                    break;
                }
            }
            take();
            return detail::foldConstants(call);
        }
        auto f = std::make_shared<ExprNode>();
        f->kind = ExprNode::Kind::Field;
        f->position = t.pos;
        if (peek().kind == Tok::Dot || peek().kind == Tok::Arrow) {
            take();
            if (peek().kind != Tok::Ident)
                return fail(peek().pos,
                            QStringLiteral("expected a field name after the alias %1, found %2")
                                .arg(t.text, describe(peek())));
            f->alias = upper;
            f->name = take().text.toUpper();
        } else {
            f->name = upper;
        }
        return ExprNodePtr(f);
    }

    std::vector<Token> t_;
    size_t k_ = 0;
    int nesting_ = 0;
};

}  // namespace

namespace detail {

ExprNodePtr makeLiteral(Value v, int decimals, int pos) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Literal;
    n->value = std::move(v);
    n->decimals = decimals;
    n->position = pos;
    return n;
}

// The printer's own forms fold back into literals: a signed number, CHR() of a code and
// the concatenation of string literals. Nothing else is folded, so trees keep what was written.
ExprNodePtr foldConstants(ExprNodePtr n) {
    using K = ExprNode::Kind;
    auto lit = [](const ExprNodePtr& a) { return a->kind == K::Literal; };
    if (n->kind == K::Unary && (n->op == ExprOp::Neg) && lit(n->args[0]) &&
        n->args[0]->value.isNumber())
        return makeLiteral(Value::number(-n->args[0]->value.asNumber()), n->args[0]->decimals,
                           n->position);
    if (n->kind == K::Binary && n->op == ExprOp::Add && lit(n->args[0]) && lit(n->args[1]) &&
        n->args[0]->value.isText() && n->args[1]->value.isText())
        return makeLiteral(Value::text(n->args[0]->value.asText() + n->args[1]->value.asText()), 0,
                           n->args[0]->position);
    if (n->kind == K::Call && n->name == u"CHR" && n->args.size() == 1 && lit(n->args[0]) &&
        n->args[0]->value.isNumber()) {
        const double code = n->args[0]->value.asNumber();
        if (code >= 0 && code <= 255 && code == std::floor(code)) {
            const char byte = char(int(code));
            return makeLiteral(Value::text(platform::decode(QByteArray(&byte, 1))), 0, n->position);
        }
    }
    return n;
}

int treeDepth(const ExprNode& root) {
    // Without recursion: the tree may be the very thing too deep to recurse over.
    int deepest = 0;
    std::vector<std::pair<const ExprNode*, int>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, d);
        for (const ExprNodePtr& a : n->args) stack.emplace_back(a.get(), d + 1);
    }
    return deepest;
}

}  // namespace detail

platform::Result<ExprNodePtr> parseExpression(const QString& text) {
    auto toks = Lexer(text).run();
    if (!toks) return platform::Result<ExprNodePtr>::fail(toks.message());
    if (toks->size() == 1)
        return platform::Result<ExprNodePtr>::fail(
            syntaxError(1, QStringLiteral("the expression is empty")));
    // Trees are freed recursively, so even a flat chain must stay within reason.
    if (toks->size() > 10000)
        return platform::Result<ExprNodePtr>::fail(
            syntaxError(1, QStringLiteral("the expression is too long")));
    auto tree = Parser(std::move(*toks)).run();
    if (tree && detail::treeDepth(**tree) > detail::kMaxTreeDepth)
        return platform::Result<ExprNodePtr>::fail(
            syntaxError(1, QStringLiteral("the expression is nested too deeply")));
    return tree;
}

}  // namespace xbase
