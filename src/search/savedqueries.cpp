#include "search/savedqueries.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "model/htmlescape.h"
#include "xbase/table.h"

namespace search {

using xbase::FieldType;
using xbase::Table;
using xbase::Value;

const QStringList& queryFields() {
    static const QStringList f = {QStringLiteral("Назва"), QStringLiteral("Позначення"),
                                  QStringLiteral("Код КНД"), QStringLiteral("Дата чинності"),
                                  QStringLiteral("Стату НД")};
    return f;
}

const QStringList& queryComparisons() {
    static const QStringList c = {QStringLiteral(" починається з "), QStringLiteral(" містить "),
                                  QStringLiteral(" співпадає з ")};
    return c;
}

QueryCondition QueryCondition::parse(const QString& value) {
    static const QRegularExpression item(QStringLiteral("<([^>]*)>"));
    QStringList items;
    for (auto it = item.globalMatch(value); it.hasNext();) items << it.next().captured(1);
    QueryCondition c;
    auto position = [](const QString& s, int count) {
        const int n = s.trimmed().toInt();
        return n >= 1 && n <= count ? n : 1;
    };
    c.field = position(items.value(0), int(queryFields().size()));
    c.negated = items.value(1).trimmed() == QStringLiteral("1");
    c.comparison = position(items.value(2), int(queryComparisons().size()));
    c.text = items.value(3);
    return c;
}

QString QueryCondition::toString() const {
    return u'<' + QString::number(field) + QStringLiteral("><") + (negated ? u'1' : u'0') +
           QStringLiteral("><") + QString::number(comparison) + QStringLiteral("><") + text + u'>';
}

QString parscondition(const QString& value) {
    const QueryCondition c = QueryCondition::parse(value);
    return queryFields()[c.field - 1] + (c.negated ? QStringLiteral(" не ") : QString()) +
           queryComparisons()[c.comparison - 1] + u'\'' + c.text + u'\'';
}

QString htmlforp3(const QueryCondition& c) {
    auto link = [](const QString& text) {
        return QStringLiteral("<a href=\"\">") + model::htmlText(text) + QStringLiteral("</a>");
    };
    return QStringLiteral("<html><body>") + link(queryFields()[c.field - 1]) +
           link(c.negated ? QStringLiteral(" не ") : QString()) +
           link(queryComparisons()[c.comparison - 1]) + link(u'\'' + c.text + u'\'') +
           QStringLiteral("</body></html>");
}

platform::Result<std::vector<SavedQuery>> SavedQueries::queries() const {
    using R = platform::Result<std::vector<SavedQuery>>;
    auto t = Table::open(QDir(folder_).filePath(QStringLiteral("searches.dbf")));
    if (!t) return R::fail(t.message());
    std::vector<SavedQuery> out;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        auto del = (*t)->isDeleted(r);
        if (!del || *del) continue;
        auto id = (*t)->value(r, QStringLiteral("ID"));
        auto caption = (*t)->value(r, QStringLiteral("Caption"));
        if (!id || !caption) return R::fail(id ? caption.message() : id.message());
        out.push_back({id->asNumber(), caption->asText().trimmed(), r});
    }
    return out;
}

platform::Result<QStringList> SavedQueries::conditions(double id) const {
    using R = platform::Result<QStringList>;
    auto t = Table::open(QDir(folder_).filePath(QStringLiteral("conditions.dbf")));
    if (!t) return R::fail(t.message());
    QStringList out;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        auto del = (*t)->isDeleted(r);
        if (!del || *del) continue;
        auto parent = (*t)->value(r, QStringLiteral("Parent"));
        if (!parent || parent->asNumber() != id) continue;
        auto v = (*t)->value(r, QStringLiteral("Value"));
        if (v) out << v->asText().trimmed();
    }
    return out;
}

platform::Status SavedQueries::remove(const SavedQuery& q) const {
    auto t = Table::open(QDir(folder_).filePath(QStringLiteral("searches.dbf")));
    if (!t) return platform::Status::fail(t.message());
    return (*t)->deleteRecord(q.recno);
}

platform::Status writeShippedQueries(const QString& dataFolder) {
    const QString searches = QDir(dataFolder).filePath(QStringLiteral("searches.dbf"));
    const QString conditions = QDir(dataFolder).filePath(QStringLiteral("conditions.dbf"));
    // Once there they are the user's.
    if (QFileInfo::exists(searches) && QFileInfo::exists(conditions)) return platform::Status::ok();
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("ID"), FieldType::Numeric, 10},
                {QStringLiteral("Caption"), FieldType::Character, 100}};
    auto st = Table::create(searches, s);
    if (!st) return platform::Status::fail(st.message());
    xbase::TableSpec c;
    c.fields = {{QStringLiteral("Parent"), FieldType::Numeric, 10},
                {QStringLiteral("Value"), FieldType::Character, 254}};
    auto ct = Table::create(conditions, c);
    if (!ct) return platform::Status::fail(ct.message());
    const std::vector<std::pair<QString, QStringList>> shipped = {
        {QStringLiteral("Стандарти на бетон"),
         {QStringLiteral("<1><0><2><бетон>"), QStringLiteral("<2><0><1><ДСТУ>")}},
        {QStringLiteral("Міждержавні стандарти"), {QStringLiteral("<2><0><1><ГОСТ>")}},
        {QStringLiteral("Не будівельні норми"),
         {QStringLiteral("<2><1><1><ДБН>"), QStringLiteral("<1><0><2><вимоги>")}},
    };
    int id = 0;
    for (const auto& [caption, conds] : shipped) {
        ++id;
        auto r = (*st)->append({{QStringLiteral("ID"), Value::number(id)},
                                {QStringLiteral("Caption"), Value::text(caption)}});
        if (!r) return platform::Status::fail(r.message());
        for (const QString& v : conds) {
            auto x = (*ct)->append({{QStringLiteral("Parent"), Value::number(id)},
                                    {QStringLiteral("Value"), Value::text(v)}});
            if (!x) return platform::Status::fail(x.message());
        }
    }
    return platform::Status::ok();
}

}  // namespace search
