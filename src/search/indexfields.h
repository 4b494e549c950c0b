#pragma once
// The fields a database offers for word indexing: the search list of the display schemas
// (the default user's "DefaultSchema", SearchList's fld "docs", its children and their
// children with an IndexLen above 0).

#include <QList>
#include <QString>
#include <functional>

#include "platform/result.h"

namespace search {

struct IndexField {
    QString key;  // field key: table, underscore, column
    QString caption;
    int indexLen = 0;
    QString displayFunction;  // empty: the stored value as it is
    // What a list item keeps beside the key and the caption.
    QString itemText() const {
        return QString::number(indexLen) + QLatin1Char('#') + displayFunction;
    }
};

// Reads a database folder's field list; fails when the schema file cannot be read or holds
// no such node. Injectable so the window can take the catalogue's schema reader.
using IndexFieldSource = std::function<platform::Result<QList<IndexField>>(const QString& folder)>;

// The schema file of a database folder (UsersSettings/usersSettings.xml, found case-blind).
QString usersSettingsPath(const QString& databaseFolder);

// The field list from the schema file's bytes (Windows-1251 unless it declares UTF-8).
platform::Result<QList<IndexField>> parseIndexFields(const QByteArray& xml);

// The default source: the schema file of the folder through parseIndexFields.
platform::Result<QList<IndexField>> readIndexFields(const QString& databaseFolder);

}  // namespace search
