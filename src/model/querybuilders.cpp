// The search builders of the field descriptor: queries over the main documents table, with
// every value from the user as a parameter of the condition.

#include "model/configuration.h"
#include "model/fld.h"
#include "model/propertytext.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/workarea.h"

namespace model {

using namespace xbase::q;
using xbase::Condition;
using xbase::Query;
using xbase::Value;

namespace {
Condition nothing() { return test(QStringLiteral(".F.")); }

// A range or an equality of a column; shared by numbers and dates.
SearchQuery rangeQuery(const fld& f, int kind, const Value& low, const Value& high,
                       const std::function<Query(const Condition&)>& over) {
    SearchQuery s;
    const QString c = f.fldcaption;
    Condition where = nothing();
    // Column names come from the database's files: only plain names enter a query.
    if (!xbase::isIdentifier(c)) {
        s.query = over(where);
        return s;
    }
    if (kind == 1) {
        if (!low.isNull() && !high.isNull()) {
            where = between(c, param("lo"), param("hi"));
            s.params.insert(QStringLiteral("lo"), low);
            s.params.insert(QStringLiteral("hi"), high);
        } else if (!low.isNull()) {
            where = gt(c, param("lo"));
            s.params.insert(QStringLiteral("lo"), low);
        } else if (!high.isNull()) {
            where = lt(c, param("hi"));
            s.params.insert(QStringLiteral("hi"), high);
        }
    } else if (kind == 2 && !low.isNull()) {
        where = eq(c, param("lo"));
        s.params.insert(QStringLiteral("lo"), low);
    }
    s.query = over(where);
    return s;
}
}  // namespace

std::vector<xbase::ResultColumn> fld::resultColumns(bool withOwnColumn) const {
    std::vector<xbase::ResultColumn> cols{col(QStringLiteral("id"))};
    // Names of the definitions that are no plain column names are left out: the list is
    // the database's text and must not put expressions into the query.
    QStringList grid;
    if (parent_.maintbl)
        for (const QString& g : parent_.maintbl->gridfieldlist)
            if (xbase::isIdentifier(g)) grid.push_back(g);
    if (withOwnColumn && isMainColumn()) {
        bool inGrid = platform::equalsNoCase(fldcaption, QStringLiteral("id"));
        for (const QString& g : grid)
            if (platform::equalsNoCase(g, fldcaption)) inGrid = true;
        if (!inGrid) cols.push_back(col(fldcaption));
    }
    for (const QString& g : grid) cols.push_back(col(g));
    return cols;
}

Query fld::mainQuery(const Condition& where, bool withOwnColumn) const {
    // Every search's rows are ordered afterwards: main is read in physical order.
    return Query::select(resultColumns(withOwnColumn))
        .from(QStringLiteral("main"))
        .where(where)
        .anyOrder();
}

SearchQuery fld::SearchNums(int kind, const Value& low, const Value& high) const {
    return rangeQuery(*this, kind, low, high, [this](const Condition& c) { return mainQuery(c); });
}

SearchQuery fld::SearchDate(int kind, const Value& first, const Value& last) const {
    return rangeQuery(*this, kind, first, last,
                      [this](const Condition& c) { return mainQuery(c); });
}

std::optional<SearchQuery> fld::searchText(int kind, const QString& text,
                                           const WordLookup& lookup) const {
    platform::Messages* messages = parent_.run().messages;
    const QString whole = platform::toUpper(text.trimmed());
    QString working = whole;
    working.replace(u'\r', u' ').replace(u'\n', u' ');
    QStringList words;
    for (const QString& w : working.split(u' ', Qt::SkipEmptyParts))
        for (const QString& part : w.split(u'\t', Qt::SkipEmptyParts)) words.push_back(part);

    if (fldtype == fieldtype::LongText) {
        QStringList kept;
        for (const QString& w : words)
            if (w.size() >= 3) kept.push_back(w);
        if (kept.size() != words.size()) {
            QString list;
            for (const QString& w : kept) list += u' ' + w;
            const QString question = QStringLiteral(
                                         "Підчас пошуку слова довжиною менше трьох символів буде "
                                         "проігноровано.") +
                                     QChar(13) + QStringLiteral("Продовжити пошук для слів: ") +
                                     u'"' + list + u'"' + u'?';
            const int answer =
                messages
                    ? messages->ask(question, platform::mb::YesNo + platform::mb::IconExclamation,
                                    QStringLiteral("Увага!"))
                    : platform::answer::No;
            if (answer != platform::answer::Yes) return std::nullopt;
        }
        words = kept;
    }
    if (words.isEmpty()) {
        if (messages)
            messages->tell(QStringLiteral("Не вказано критерій пошуку."),
                           platform::mb::Ok + platform::mb::IconError, QStringLiteral("Увага!"));
        return std::nullopt;
    }
    const QString index = QStringLiteral("cont_") + fldkey;
    if (!parent_.edb().hasTable(index) || !parent_.openShared(index)) {
        if (messages)
            messages->tell(QStringLiteral("Реквізит таблиці не проіндесований. ") +
                               QStringLiteral("Щоб здійснити пошук, виберіть пункт меню "
                                              "Сервіс\\Індексація. ") +
                               QStringLiteral("Перед індексацією базу необхідно закрити."),
                           platform::mb::Ok + platform::mb::IconInformation,
                           QStringLiteral("Пошук неможливий!"));
        return std::nullopt;
    }

    SearchQuery s;
    const bool list = !isMainColumn();
    const QString key = listKeyColumn();
    if (!xbase::isIdentifier(fldcaption) ||
        (list && (!xbase::isIdentifier(tblname) || !xbase::isIdentifier(key) ||
                  !parent_.openShared(tblname)))) {
        s.query = mainQuery(nothing());
        return s;
    }
    for (QString& w : words) w.replace(u'!', u' ');
    // The ids of the rows of the field's own table that hold every word.
    std::vector<Condition> rows;
    std::optional<platform::Result<std::vector<QString>>> ids;
    if (lookup) {
        const auto* area = dynamic_cast<const xbase::WorkArea*>(parent_.context().find(index));
        if (area) ids = lookup(area->table().path(), words, kind == 1);
    }
    // An index the lookup cannot read (another layout, no tags) is read by the query.
    if (ids && *ids) {
        std::vector<xbase::Operand> values;
        values.reserve((*ids)->size());
        for (const QString& id : **ids) values.push_back(Value::text(id));
        rows.push_back(values.empty() ? nothing() : in(QStringLiteral("id"), values));
    } else {
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString name = QStringLiteral("w%1").arg(i + 1);
            s.params.insert(name, Value::text(words[i]));
            const Condition matches = kind == 1 ? contains(QStringLiteral("word"), param(name))
                                                : beginsWith(QStringLiteral("word"), param(name));
            rows.push_back(in(QStringLiteral("id"), Query::select({col(QStringLiteral("rowid"))})
                                                        .from(index)
                                                        .where(matches)
                                                        .anyOrder()));
        }
    }
    if (kind >= 3 && kind <= 5) {
        const QString column = isEnciphered() ? QStringLiteral("UPPER(DECR(%1))").arg(fldcaption)
                                              : QStringLiteral("UPPER(%1)").arg(fldcaption);
        s.params.insert(QStringLiteral("whole"), Value::text(whole));
        rows.push_back(kind == 3   ? exactEq(column, param("whole"))
                       : kind == 4 ? beginsWith(column, param("whole"))
                                   : contains(column, param("whole")));
    }
    if (!list) {
        s.query = mainQuery(allOf(rows), kind < 3).distinct();
        return s;
    }
    // A list's rows name their document by the key column.
    s.query =
        mainQuery(in(key, Query::select({col(key)}).from(tblname).where(allOf(rows)).anyOrder()))
            .distinct();
    return s;
}

QString fld::listKeyColumn() const {
    if (isMainColumn()) return QString();
    QString key;
    for (const auto& m : parent_.members())
        if (m->fldtype == fieldtype::List &&
            platform::equalsNoCase(trimBlanks(m->getvalstring(QStringLiteral("RefTable"))),
                                   tblname)) {
            key = trimBlanks(m->getvalstring(QStringLiteral("KeyFieldName")));
            break;
        }
    return key.isEmpty() ? QStringLiteral("iff") : key;
}

SearchQuery fld::searchRef(int kind, const QString& value) const {
    SearchQuery s;
    s.params.insert(QStringLiteral("v"), Value::text(value));
    const QString c = fldcaption;
    if (!xbase::isIdentifier(c) || (!isMainColumn() && !xbase::isIdentifier(tblname))) {
        s.query = mainQuery(nothing());
        return s;
    }
    const Condition matches = kind == 0 ? exactEq(c, param("v")) : beginsWith(c, param("v"));
    if (isMainColumn()) {
        s.query = mainQuery(matches).distinct();
        return s;
    }
    // A column of a list's related table: its rows name their documents by iff.
    platform::ignoreResult(parent_.openShared(tblname),
                           "opened ahead for the query; the query reports a table it cannot read");
    s.query =
        mainQuery(
            in(QStringLiteral("iff"),
               Query::select({col(QStringLiteral("iff"))}).from(tblname).where(matches).anyOrder()))
            .distinct();
    return s;
}

}  // namespace model
