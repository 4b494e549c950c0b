#include "search/indexfields.h"

#include <QFile>

#include "catalogue/userssettings.h"

namespace search {

using platform::Result;

QString usersSettingsPath(const QString& databaseFolder) {
    return catalogue::UsersSettings::pathIn(databaseFolder);
}

// The display schemas are read by the catalogue's reader; this keeps only what indexing needs.
Result<QList<IndexField>> parseIndexFields(const QByteArray& xml) {
    auto settings = catalogue::UsersSettings::parse(xml);
    if (!settings) return Result<QList<IndexField>>::fail(settings.message());
    auto schema = settings->defaultSchema();
    if (!schema) return Result<QList<IndexField>>::fail(schema.message());
    if (!schema->hasSearchList())
        return Result<QList<IndexField>>::fail(
            QStringLiteral("У схемі DefaultSchema немає списку полів пошуку"));
    QList<IndexField> fields;
    for (const catalogue::SearchField& f : schema->searchFields())
        fields.push_back(IndexField{f.id, f.caption, f.indexLen, f.displayFunction});
    return fields;
}

Result<QList<IndexField>> readIndexFields(const QString& databaseFolder) {
    QFile f(usersSettingsPath(databaseFolder));
    if (!f.open(QIODevice::ReadOnly)) return Result<QList<IndexField>>::fail(f.errorString());
    return parseIndexFields(f.readAll());
}

}  // namespace search
