#include "search/filtertemplates.h"

#include <QDir>
#include <QFileInfo>

#include "platform/text.h"
#include "platform/uniquename.h"
#include "xbase/table.h"

namespace search {

using xbase::FieldType;
using xbase::Table;
using xbase::Value;

const QString FilterTemplates::kDuplicate = QStringLiteral("Шаблон з такою назвою вже існує!");

namespace {

QString lowTrim(const QString& s) { return platform::toLower(s.trimmed()); }

QString trimmedText(const Table& t, uint32_t recno, const char* field) {
    auto v = t.value(recno, QString::fromLatin1(field));
    return v ? v->asText().trimmed() : QString();
}

xbase::Expected<std::unique_ptr<Table>> openOrCreate(const QString& path,
                                                     const xbase::TableSpec& spec, bool create) {
    if (QFileInfo::exists(path) || !create) return Table::open(path);
    auto made = Table::create(path, spec);
    if (!made) return made;
    made->reset();  // created exclusive: opened again shared
    return Table::open(path);
}

xbase::TableSpec templateSpec() {
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("tkey"), FieldType::Character, 10},
                {QStringLiteral("tname"), FieldType::Character, FilterTemplates::kNameWidth},
                {QStringLiteral("tuser"), FieldType::Character, 30}};
    return s;
}

xbase::TableSpec valueSpec() {
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("tkey"), FieldType::Character, 10},
                {QStringLiteral("tfieldname"), FieldType::Character, FilterTemplates::kFieldWidth},
                {QStringLiteral("tvalue1"), FieldType::Character, FilterTemplates::kValueWidth},
                {QStringLiteral("tvalue2"), FieldType::Character, FilterTemplates::kValueWidth}};
    return s;
}

}  // namespace

platform::Result<std::vector<FilterTemplate>> FilterTemplates::list() const {
    using R = platform::Result<std::vector<FilterTemplate>>;
    std::vector<FilterTemplate> out;
    const QString path = QDir(folder_).filePath(QStringLiteral("filtertemplate.dbf"));
    auto t = Table::open(path);
    if (!t) return QFileInfo::exists(path) ? R::fail(t.message()) : R(out);
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        auto del = (*t)->isDeleted(r);
        if (!del || *del) continue;
        out.push_back({trimmedText(**t, r, "tkey"), trimmedText(**t, r, "tname"),
                       trimmedText(**t, r, "tuser")});
    }
    return out;
}

platform::Status FilterTemplates::create(const QString& name, const QString& computer,
                                         const std::vector<FilterValue>& values) const {
    const QString tname = name.trimmed();
    if (tname.size() > kNameWidth)
        return platform::Status::fail(QStringLiteral("Назва шаблону довша за ") +
                                      QString::number(kNameWidth) + QStringLiteral(" символів."));
    for (const FilterValue& v : values) {
        const QString label = v.label.isEmpty() ? v.tfieldname : v.label;
        if (v.tfieldname.size() > kFieldWidth)
            return platform::Status::fail(
                QStringLiteral("Назва поля \"") + label + QStringLiteral("\" довша за ") +
                QString::number(kFieldWidth) + QStringLiteral(" символів."));
        if (v.tvalue1.trimmed().size() > kValueWidth || v.tvalue2.trimmed().size() > kValueWidth)
            return platform::Status::fail(
                QStringLiteral("Значення поля \"") + label + QStringLiteral("\" довше за ") +
                QString::number(kValueWidth) +
                QStringLiteral(" символів і не може бути збережене в шаблоні."));
    }
    auto templ = openOrCreate(QDir(folder_).filePath(QStringLiteral("filtertemplate.dbf")),
                              templateSpec(), true);
    if (!templ) return platform::Status::fail(templ.message());
    auto ids =
        openOrCreate(QDir(folder_).filePath(QStringLiteral("filterid.dbf")), valueSpec(), true);
    if (!ids) return platform::Status::fail(ids.message());
    for (uint32_t r = 1; r <= (*templ)->recordCount(); ++r) {
        auto del = (*templ)->isDeleted(r);
        if (del && !*del && lowTrim(trimmedText(**templ, r, "tname")) == lowTrim(tname))
            return platform::Status::fail(kDuplicate);
    }
    const QString key = platform::uniqueName();
    auto added = (*templ)->append({{QStringLiteral("tkey"), Value::text(key)},
                                   {QStringLiteral("tname"), Value::text(tname)},
                                   {QStringLiteral("tuser"), Value::text(computer.left(30))}});
    if (!added) return platform::Status::fail(added.message());
    for (const FilterValue& v : values) {
        auto row = (*ids)->append({{QStringLiteral("tkey"), Value::text(key)},
                                   {QStringLiteral("tfieldname"), Value::text(v.tfieldname)},
                                   {QStringLiteral("tvalue1"), Value::text(v.tvalue1.trimmed())},
                                   {QStringLiteral("tvalue2"), Value::text(v.tvalue2.trimmed())}});
        if (!row) return platform::Status::fail(row.message());
    }
    return platform::Status::ok();
}

platform::Status FilterTemplates::remove(const QString& name) const {
    auto templ = Table::open(QDir(folder_).filePath(QStringLiteral("filtertemplate.dbf")));
    if (!templ) return platform::Status::fail(templ.message());
    auto ids = Table::open(QDir(folder_).filePath(QStringLiteral("filterid.dbf")));
    if (!ids) return platform::Status::fail(ids.message());
    for (uint32_t r = 1; r <= (*templ)->recordCount(); ++r) {
        auto del = (*templ)->isDeleted(r);
        if (!del || *del || lowTrim(trimmedText(**templ, r, "tname")) != lowTrim(name)) continue;
        const QString key = trimmedText(**templ, r, "tkey");
        for (uint32_t i = 1; i <= (*ids)->recordCount(); ++i) {
            auto d = (*ids)->isDeleted(i);
            if (d && !*d && trimmedText(**ids, i, "tkey") == key)
                if (auto st = (*ids)->deleteRecord(i); !st) return st;
        }
        return (*templ)->deleteRecord(r);
    }
    return platform::Status::fail(QStringLiteral("Шаблон не знайдено"));
}

platform::Result<std::vector<FilterValue>> FilterTemplates::values(const QString& tkey) const {
    using R = platform::Result<std::vector<FilterValue>>;
    std::vector<FilterValue> out;
    auto ids = Table::open(QDir(folder_).filePath(QStringLiteral("filterid.dbf")));
    if (!ids) return R::fail(ids.message());
    for (uint32_t i = 1; i <= (*ids)->recordCount(); ++i) {
        auto d = (*ids)->isDeleted(i);
        if (!d || *d || trimmedText(**ids, i, "tkey") != tkey.trimmed()) continue;
        out.push_back({platform::toLower(trimmedText(**ids, i, "tfieldname")),
                       trimmedText(**ids, i, "tvalue1"), trimmedText(**ids, i, "tvalue2"),
                       QString()});
    }
    return out;
}

}  // namespace search
