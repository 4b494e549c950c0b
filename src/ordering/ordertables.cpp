#include "ordering/ordertables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "platform/errorlog.h"
#include "platform/paths.h"
#include "platform/uniquename.h"
#include "xbase/database.h"

namespace ordering {

using platform::Status;
using xbase::FieldDef;
using xbase::FieldType;
using xbase::Value;

namespace {

FieldDef C(const char* name, int length) {
    return {QString::fromLatin1(name), FieldType::Character, length};
}
FieldDef N(const char* name, int length) {
    return {QString::fromLatin1(name), FieldType::Numeric, length};
}
FieldDef D(const char* name) { return {QString::fromLatin1(name), FieldType::Date}; }

xbase::TableSpec spec(std::vector<FieldDef> fields) {
    xbase::TableSpec s;
    s.format = xbase::TableFormat::VisualFoxPro;
    s.fields = std::move(fields);
    return s;
}

QString S(const char* s) { return QString::fromUtf8(s); }

struct DefRow {
    const char* id;
    const char* caption;
    const char* nameua;
    const char* tblname;
    int fieldtype;
    const char* values;
};

// The field definitions that come with the tables: each table's own row has code -2 (code -1
// is the documents table's alone); orderlist is a reference book (the order picker lists it),
// its columns headed by their own rows.
const DefRow kDefinitionRows[] = {
    {"docs_purchase", "docs_purchase", "Документи замовлень", "docs_purchase", -2, ""},
    {"keyindex", "keyindex", "", "keyindex", -2, ""},
    {"kproc", "kproc", "", "kproc", -2, ""},
    {"orderlist_step", "orderlist_step", "", "orderlist_step", -2, ""},
    {"orderlist", "orderlist", "Перелік замовлень", "orderlist", -2,
     "KeyFieldName =nzam;\r\nEditFieldList =nzam,datez,declarant,provider,statezam;"},
    {"orderlist_nzam", "nzam", "Номер замовлення", "orderlist", 1, ""},
    {"orderlist_datez", "datez", "Дата замовлення", "orderlist", 1, ""},
    {"orderlist_declarant", "declarant", "Замовник", "orderlist", 1, ""},
    {"orderlist_provider", "provider", "Постачальник", "orderlist", 1, ""},
    {"orderlist_statezam", "statezam", "Стан", "orderlist", 1, ""},
    {"orderstatus", "orderstatus", "", "orderstatus", -2, ""},
    {"typezam", "typezam", "", "typezam", -2, ""},
};

Status appendAll(xbase::Table& t, const std::vector<std::vector<Value>>& rows) {
    for (const auto& r : rows)
        if (auto rec = t.appendValues(r); !rec) return rec.status();
    return Status::ok();
}

Status writeTemplate(const QString& folder, const QString& name,
                     const std::vector<std::vector<Value>>& rows) {
    auto t = xbase::Table::create(QDir(folder).filePath(name + QStringLiteral(".dbf")),
                                  orderTableSpec(name));
    if (!t) return t.status();
    return appendAll(**t, rows);
}

Value T(const char* s) { return Value::text(S(s)); }

QString trimmedLower(const Value& v) { return v.asText().trimmed().toLower(); }

// Copies a file through a temporary name, so that a failed copy leaves no half file under the
// table's name.
Status copyFile(const QString& from, const QString& to) {
    const QString tmp = to + QStringLiteral(".") + platform::uniqueName() + QStringLiteral(".tmp");
    if (!QFile::copy(from, tmp))
        return Status::fail(QStringLiteral("Не вдалося скопіювати ") + from);
    if (!QFile::rename(tmp, to)) {
        QFile::remove(tmp);
        return Status::fail(QStringLiteral("Не вдалося скопіювати ") + from);
    }
    return Status::ok();
}

// Whether the definitions already describe the table: its own row, or a row of its fields
// that is not a list's row.
platform::Result<bool> describes(const xbase::Table& defs, const QString& table) {
    const int id = defs.fieldIndex(QStringLiteral("id"));
    const int tbl = defs.fieldIndex(QStringLiteral("tblname"));
    const int type = defs.fieldIndex(QStringLiteral("fieldtype"));
    if (id < 0)
        return platform::Result<bool>::fail(QStringLiteral("Опис полів бази не має колонки id"));
    // A definition file without tblname (or fieldtype) is looked up by id alone.
    xbase::Reader r(defs);
    while (r.next()) {
        auto vid = r.value(id);
        if (!vid) return platform::Result<bool>::fail(vid.message());
        if (trimmedLower(*vid) == table) return true;
        if (tbl < 0) continue;
        auto vtbl = r.value(tbl);
        if (!vtbl) return platform::Result<bool>::fail(vtbl.message());
        if (trimmedLower(*vtbl) != table) continue;
        if (type < 0) return true;
        auto vtype = r.value(type);
        if (!vtype) return platform::Result<bool>::fail(vtype.message());
        if (int(vtype->asNumber()) != 5) return true;
    }
    if (r.problem().kind != xbase::ErrorKind::None) return r.problem().status();
    return false;
}

// Appends the template rows of the table: its own and those of its fields.
Status appendDefinitions(xbase::Table& defs, const xbase::Table& from, const QString& table) {
    const int id = from.fieldIndex(QStringLiteral("id"));
    const int tbl = from.fieldIndex(QStringLiteral("tblname"));
    xbase::Reader r(from);
    while (r.next()) {
        auto vid = r.value(id), vtbl = r.value(tbl);
        if (!vid || !vtbl) return vid ? vtbl.status() : vid.status();
        if (trimmedLower(*vid) != table && trimmedLower(*vtbl) != table) continue;
        xbase::FieldValues values;
        for (int f = 0; f < from.fieldCount(); ++f) {
            const QString name = from.field(f).displayName();
            if (defs.fieldIndex(name) < 0) continue;
            auto v = r.value(f);
            if (!v) return v.status();
            // A template of an older installation gives its tables code -1, which names the
            // documents table: such a row is another table's.
            if (name.compare(QLatin1String("fieldtype"), Qt::CaseInsensitive) == 0 &&
                int(v->asNumber()) == -1)
                *v = Value::number(-2);
            values.push_back({name, *v});
        }
        if (auto rec = defs.append(values); !rec) return rec.status();
    }
    return r.problem().status();
}

}  // namespace

QStringList orderTableNames() {
    return {QStringLiteral("docs_purchase"), QStringLiteral("keyindex"),
            QStringLiteral("kproc"),         QStringLiteral("orderlist_step"),
            QStringLiteral("orderlist"),     QStringLiteral("orderstatus"),
            QStringLiteral("typezam")};
}

xbase::TableSpec orderTableSpec(const QString& name) {
    const QString n = name.toLower();
    if (n == QLatin1String("kproc"))
        return spec({C("id", 10), C("caption", 100), C("parent", 10), C("tablbd", 30),
                     C("folder", 100), C("forms", 30)});
    if (n == QLatin1String("keyindex")) return spec({C("process", 10), C("iff", 7)});
    if (n == QLatin1String("orderlist"))
        return spec({C("nzam", 20), D("datez"), C("declarant", 200), C("provider", 100),
                     C("statezam", 5), C("ordername", 100)});
    if (n == QLatin1String("orderlist_step"))
        return spec({C("nzam", 20), C("stepproc", 5), D("datestep"), C("comm", 254)});
    if (n == QLatin1String("docs_purchase"))
        return spec({C("id", 10), C("iff", 80), C("nzam", 20), C("caption", 200), C("nameua", 238),
                     N("txp", 2), N("txf", 2), N("mdoc", 1), C("note", 250), C("az", 250)});
    if (n == QLatin1String("orderstatus")) {
        FieldDef picture{QStringLiteral("picture"), FieldType::Memo};
        picture.binary = true;
        return spec({C("id", 5), C("name", 100), picture});
    }
    if (n == QLatin1String("typezam")) return spec({C("id", 1), C("name", 100)});
    return {};
}

xbase::TableSpec definitionTableSpec() {
    return spec({C("ID", 60),
                 C("CAPTION", 30),
                 C("NAMEUA", 100),
                 C("TBLNAME", 30),
                 N("FIELDTYPE", 3),
                 {QStringLiteral("VALUES"), FieldType::Memo},
                 {QStringLiteral("GRSHOWHEAD"), FieldType::Logical},
                 N("GRCOLWIDTH", 4)});
}

Status writeOrderTemplates(const QString& folder, const QList<QByteArray>& statusPictures) {
    if (!QDir().mkpath(folder)) return Status::fail(QStringLiteral("Cannot make ") + folder);
    auto pic = [&](int i) {
        return Value::binary(i < statusPictures.size() ? statusPictures[i] : QByteArray());
    };
    const Value none = Value::text(QString());
    struct Step {
        const char* id;
        const char* caption;
        const char* parent;
    };
    const Step steps[] = {
        {"Z", "Замовлення документів", "0"},
        {"Z.1", "Створення замовлення", "Z"},
        {"Z.2", "Формування переліку документів", "Z"},
        {"Z.3", "Оформлення та відправлення замовлення", "Z"},
        {"Z.4", "Отримання документів (закриття замовлення)", "Z"},
        {"P", "Поповнення фонду", "0"},
        {"P.1", "Створення заявки", "P"},
        {"P.2", "Отримання документів", "P"},
    };
    std::vector<std::vector<Value>> kproc;
    for (const Step& s : steps)
        kproc.push_back({T(s.id), T(s.caption), T(s.parent), none, none, none});
    if (Status s = writeTemplate(folder, QStringLiteral("kproc"), kproc); !s) return s;
    if (Status s = writeTemplate(folder, QStringLiteral("keyindex"), {}); !s) return s;
    if (Status s = writeTemplate(folder, QStringLiteral("orderlist"), {}); !s) return s;
    if (Status s = writeTemplate(folder, QStringLiteral("orderlist_step"), {}); !s) return s;
    if (Status s = writeTemplate(folder, QStringLiteral("docs_purchase"), {}); !s) return s;
    const char* statuses[] = {"Виконане",    "Створене",   "В роботі",
                              "Призупинене", "Анульоване", "Відправлення відкладене"};
    std::vector<std::vector<Value>> status;
    for (int i = 0; i < 6; ++i)
        status.push_back({Value::text(QString::number(i)), T(statuses[i]), pic(i)});
    if (Status s = writeTemplate(folder, QStringLiteral("orderstatus"), status); !s) return s;
    if (Status s = writeTemplate(folder, QStringLiteral("typezam"),
                                 {{T("1"), T("Новий документ")},
                                  {T("2"), T("Зміна до документа")},
                                  {T("3"), T("Заміна примірника")}});
        !s)
        return s;
    auto defs = xbase::Table::create(QDir(folder).filePath(QStringLiteral("dbsettings.dbf")),
                                     definitionTableSpec());
    if (!defs) return defs.status();
    for (const DefRow& r : kDefinitionRows)
        if (auto rec = (*defs)->appendValues({T(r.id), T(r.caption), T(r.nameua), T(r.tblname),
                                              Value::number(r.fieldtype), T(r.values),
                                              Value::logical(false), Value::number(0)});
            !rec)
            return rec.status();
    return Status::ok();
}

QString definitionFile(const QString& dbFolder) {
    return platform::resolvePath(QStringLiteral("db2settings.dbf"), dbFolder);
}

QString containerFile(const QString& dbFolder) {
    return platform::resolvePath(QStringLiteral("edb.dbc"), dbFolder);
}

Status addorders(const QString& dbFolder, const QString& programFolder) {
    const QString orders = platform::resolvePath(QStringLiteral("Orders"), programFolder);
    auto db = xbase::Database::open(containerFile(dbFolder), xbase::OpenMode::Shared);
    if (!db) return db.status();
    auto defs = xbase::Table::open(definitionFile(dbFolder), xbase::OpenMode::Shared);
    if (!defs) return defs.status();
    std::unique_ptr<xbase::Table> templateDefs;
    // A table that cannot be installed is named at the end; the next one is handled.
    QStringList failures;
    for (const QString& name : orderTableNames()) {
        if (!(*db)->hasTable(name)) {
            const QString from = platform::resolvePath(name + QStringLiteral(".dbf"), orders);
            const QString to = QDir(dbFolder).filePath(name + QStringLiteral(".dbf"));
            const QString there = platform::resolvePath(name + QStringLiteral(".dbf"), dbFolder);
            auto install = [&]() -> Status {
                // A file of that name in the database folder is the user's: it is added as
                // it is.
                if (!QFileInfo::exists(there)) {
                    if (!QFileInfo::exists(from))
                        return Status::fail(QStringLiteral("Не знайдено шаблон таблиці ") + from);
                    const QString memo =
                        platform::resolvePath(name + QStringLiteral(".fpt"), orders);
                    if (QFileInfo::exists(memo))
                        if (Status s = copyFile(
                                memo, QDir(dbFolder).filePath(name + QStringLiteral(".fpt")));
                            !s)
                            return s;
                    if (Status s = copyFile(from, to); !s) return s;
                }
                return (*db)->addTable(QFileInfo::exists(there) ? there : to, name);
            };
            if (Status s = install(); !s) {
                failures << s.message();
                continue;
            }
        }
        platform::ignoreResult((*defs)->refresh(), "the definitions last read stand");
        auto has = describes(**defs, name);
        if (!has) return has.status();
        if (!*has) {
            if (!templateDefs) {
                auto t = xbase::Table::open(
                    platform::resolvePath(QStringLiteral("dbsettings.dbf"), orders),
                    xbase::OpenMode::ReadOnly);
                if (!t) return t.status();
                templateDefs = std::move(*t);
            }
            if (Status s = appendDefinitions(**defs, *templateDefs, name); !s) return s;
        }
    }
    auto has = describes(**defs, QStringLiteral("docs_nzam"));
    if (!has) return has.status();
    if (!*has) {
        xbase::FieldValues row;
        for (auto& [name, value] :
             xbase::FieldValues{{QStringLiteral("id"), T("docs_nzam")},
                                {QStringLiteral("tblname"), T("docs")},
                                {QStringLiteral("fieldtype"), Value::number(2)},
                                {QStringLiteral("caption"), T("nzam")},
                                {QStringLiteral("nameua"), T("Номер замовлення")}})
            if ((*defs)->fieldIndex(name) >= 0) row.push_back({name, value});
        if (auto rec = (*defs)->append(row); !rec) return rec.status();
    }
    if (!failures.isEmpty()) return Status::fail(failures.join(u'\n'));
    return Status::ok();
}

}  // namespace ordering

#include "model/propertytext.h"

namespace ordering {

namespace {
// The definition rows by lower-case id: nameua and values.
QHash<QString, std::pair<QString, QString>> definitionIndex(const QString& dbFolder) {
    QHash<QString, std::pair<QString, QString>> out;
    auto t = xbase::Table::open(definitionFile(dbFolder), xbase::OpenMode::ReadOnly);
    if (!t) return out;
    xbase::Reader r(**t);
    while (r.next()) {
        auto id = r.value(QStringLiteral("id"));
        auto nameua = r.value(QStringLiteral("nameua"));
        auto values = r.value(QStringLiteral("values"));
        if (!id) continue;
        const QString key = id->asText().trimmed().toLower();
        if (!out.contains(key))
            out.insert(key, {nameua ? nameua->asText().trimmed() : QString(),
                             values ? values->asText() : QString()});
    }
    return out;
}
}  // namespace

QList<ListColumn> orderListColumns(const QString& dbFolder) {
    const auto defs = definitionIndex(dbFolder);
    QStringList fields = model::readList(defs.value(QStringLiteral("orderlist")).second,
                                         QStringLiteral("EditFieldList"));
    if (fields.isEmpty()) fields = {QStringLiteral("nzam"), QStringLiteral("datez")};
    QList<ListColumn> out;
    for (int i = 0; i < fields.size(); ++i) {
        const QString heading =
            defs.value(QStringLiteral("orderlist_") + fields[i].toLower()).first;
        out.push_back(
            {fields[i], heading.isEmpty() ? QStringLiteral("Поле %1").arg(i + 1) : heading});
    }
    return out;
}

QString cryptionOf(const QString& dbFolder, const QString& id) {
    return model::getvalstring(definitionIndex(dbFolder).value(id.toLower()).second,
                               QStringLiteral("Cryption"));
}

}  // namespace ordering
