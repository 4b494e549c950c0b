#pragma once
// A typed value of the table engine: what a field holds, what an expression yields.
// NULL is distinct from a blank value (an empty string, a blank date, a number or logical
// field left blank: those read as 0 and .F. and say isBlank(), so that they show as blank and
// are written back as blanks).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <variant>

namespace xbase {

// The field types of the DBF variants.
enum class FieldType : char {
    Character = 'C',
    Numeric = 'N',
    Float = 'F',
    Date = 'D',
    Logical = 'L',
    Memo = 'M',
    Integer = 'I',
    Currency = 'Y',
    Double = 'B',
    DateTime = 'T',
    General = 'G',
    Picture = 'P',
    Varchar = 'V',
    Varbinary = 'Q',
    Blob = 'W',
    NullFlags = '0',
};

class Value {
  public:
    enum class Kind { Null, Text, Number, Date, DateTime, Logical, Binary };

    Value() = default;  // NULL
    static Value null() { return Value(); }
    static Value text(QString s) { return Value(std::move(s)); }
    static Value number(double d) { return Value(Num{d}); }
    // A blank date is an invalid QDate; a blank date-time an invalid QDateTime.
    static Value date(QDate d) { return Value(d); }
    static Value dateTime(QDateTime t) { return Value(std::move(t)); }
    static Value logical(bool b) { return Value(Log{b}); }
    // A blank N, F or L field: 0 or .F. to every operation, blank to whoever shows or stores it.
    static Value blankNumber() { return Value(Num{0.0, true}); }
    static Value blankLogical() { return Value(Log{false, true}); }
    static Value binary(QByteArray b) { return Value(std::move(b)); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isText() const { return kind() == Kind::Text; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isDateTime() const { return kind() == Kind::DateTime; }
    bool isLogical() const { return kind() == Kind::Logical; }
    bool isBinary() const { return kind() == Kind::Binary; }
    // A number or logical read from a blank field.
    bool isBlank() const {
        if (auto p = std::get_if<Num>(&v_)) return p->blank;
        if (auto p = std::get_if<Log>(&v_)) return p->blank;
        return false;
    }

    // Accessors return a neutral value when the kind differs.
    QString asText() const {
        if (auto p = std::get_if<QString>(&v_)) return *p;
        return QString();
    }
    // The text without a copy, for comparisons; empty when the kind differs. Valid while
    // this value lives.
    const QString& textRef() const {
        static const QString empty;
        if (auto p = std::get_if<QString>(&v_)) return *p;
        return empty;
    }
    double asNumber() const {
        if (auto p = std::get_if<Num>(&v_)) return p->d;
        return 0.0;
    }
    QDate asDate() const {
        if (auto p = std::get_if<QDate>(&v_)) return *p;
        if (auto p = std::get_if<QDateTime>(&v_)) return p->date();
        return QDate();
    }
    QDateTime asDateTime() const {
        if (auto p = std::get_if<QDateTime>(&v_)) return *p;
        if (auto p = std::get_if<QDate>(&v_))
            return p->isValid() ? QDateTime(*p, QTime(0, 0)) : QDateTime();
        return QDateTime();
    }
    bool asLogical() const {
        if (auto p = std::get_if<Log>(&v_)) return p->b;
        return false;
    }
    QByteArray asBinary() const {
        if (auto p = std::get_if<QByteArray>(&v_)) return *p;
        return QByteArray();
    }

    bool operator==(const Value& o) const { return v_ == o.v_; }
    bool operator!=(const Value& o) const { return !(v_ == o.v_); }

  private:
    // A blank value and 0 or .F. differ here (a write of 0 over a blank changes the file);
    // expressions compare them as equal.
    struct Num {
        double d;
        bool blank = false;
        bool operator==(const Num& o) const { return d == o.d && blank == o.blank; }
    };
    struct Log {
        bool b;
        bool blank = false;
        bool operator==(const Log& o) const { return b == o.b && blank == o.blank; }
    };
    explicit Value(QString s) : v_(std::move(s)) {}
    explicit Value(Num n) : v_(n) {}
    explicit Value(QDate d) : v_(d) {}
    explicit Value(QDateTime t) : v_(std::move(t)) {}
    explicit Value(Log l) : v_(l) {}
    explicit Value(QByteArray b) : v_(std::move(b)) {}

    // Order matches Kind.
    std::variant<std::monostate, QString, Num, QDate, QDateTime, Log, QByteArray> v_;
};

}  // namespace xbase
