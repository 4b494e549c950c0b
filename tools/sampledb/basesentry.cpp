#include "basesentry.h"

#include <QDir>
#include <QFileInfo>

#include "platform/paths.h"
#include "xbase/table.h"

namespace sampledb {

using platform::Status;
using xbase::FieldType;
using xbase::Value;

namespace {

xbase::TableSpec basesSpec() {
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    spec.fields = {
        {QStringLiteral("ID"), FieldType::Character, 10},
        {QStringLiteral("PARENT"), FieldType::Character, 10},
        {QStringLiteral("NAME"), FieldType::Character, 100},
        {QStringLiteral("ITEMTYPE"), FieldType::Numeric, 1},
        {QStringLiteral("USERS"), FieldType::Logical},
        {QStringLiteral("DBPATH"), FieldType::Character, 254},
        {QStringLiteral("AVAILABLE"), FieldType::Logical},
        {QStringLiteral("COMMENT"), FieldType::Memo},
        {QStringLiteral("CRNTUPDATE"), FieldType::Character, 40},
        {QStringLiteral("PSBLUPDATE"), FieldType::Character, 40},
        {QStringLiteral("LASTUPDATE"), FieldType::Character, 40},
        {QStringLiteral("TYPEUPDATE"), FieldType::Character, 40},
    };
    return spec;
}

xbase::FieldValues entry(const QString& id, const QString& parent, const QString& name,
                         int itemtype, bool users, const QString& dbpath) {
    return {{QStringLiteral("id"), Value::text(id)},
            {QStringLiteral("parent"), Value::text(parent)},
            {QStringLiteral("name"), Value::text(name)},
            {QStringLiteral("itemtype"), Value::number(itemtype)},
            {QStringLiteral("users"), Value::logical(users)},
            {QStringLiteral("dbpath"), Value::text(dbpath)},
            {QStringLiteral("available"), Value::logical(true)},
            {QStringLiteral("comment"), Value::text(QString())}};
}

}  // namespace

Status writeCatalogueEntry(const QString& programFolder, const QString& databaseFolder,
                           const QString& name, const QString& id) {
    if (!QDir().mkpath(programFolder))
        return Status::fail(QStringLiteral("Не вдалося створити теку %1").arg(programFolder));
    const QString dbpath =
        QDir::toNativeSeparators(QDir(QFileInfo(databaseFolder).absoluteFilePath())
                                     .filePath(QStringLiteral("dbsettings.dbf")));
    std::unique_ptr<xbase::Table> table;
    auto found = platform::resolveExisting(QStringLiteral("bases.dbf"), programFolder);
    if (found) {
        auto t = xbase::Table::open(*found, xbase::OpenMode::Exclusive);
        if (!t) return t.status();
        table = std::move(*t);
    } else {
        auto t = xbase::Table::create(QDir(programFolder).filePath(QStringLiteral("bases.dbf")),
                                      basesSpec());
        if (!t) return t.status();
        table = std::move(*t);
        for (const auto& row : {entry(QStringLiteral("tarv"), QStringLiteral("0_"),
                                      QStringLiteral("Бази \"Тарвеск\""), 2, false, {}),
                                entry(QStringLiteral("user"), QStringLiteral("0_"),
                                      QStringLiteral("Власні бази"), 2, true, {})}) {
            auto rec = table->append(row);
            if (!rec) return rec.status();
        }
    }
    const xbase::FieldValues row = entry(id, QStringLiteral("tarv"), name, 1, false, dbpath);
    xbase::Reader r(*table);
    while (r.next()) {
        auto v = r.value(QStringLiteral("id"));
        if (v && v->asText().trimmed() == id.trimmed()) return table->replace(r.recno(), row);
    }
    if (r.problem().kind != xbase::ErrorKind::None) return r.problem().status();
    auto rec = table->append(row);
    return rec ? Status::ok() : rec.status();
}

}  // namespace sampledb
