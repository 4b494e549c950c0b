#pragma once
// The files that archives and restores share: the table _tabpath inside an archive, the
// display names of the field definitions, the files that go with the tables, and the key
// record in the catalogue.

#include <QHash>
#include <QString>
#include <QStringList>

#include "platform/result.h"
#include "xbase/table.h"

namespace maintenance {

QString withSlash(const QString& folder);

// id (lower case) -> nameua of the field definitions db2settings (or the older dbsettings)
// of a folder; empty when there are none.
QHash<QString, QString> displayNames(const QString& folder);

// Bytes of a table file and of its .fpt and .cdx, as far as they exist.
qint64 tableFilesSize(const QString& tableFile);

// _tabpath: t_name C(20), t_path C(100).
xbase::TableSpec tabpathSpec();
// Empty for a table in the database folder; else the last name of its folder and '\'.
QString storedSubfolder(const QString& databaseFolder, const QString& tableFile);

// The files beside the tables that an archive holds, those that exist: the field
// definitions, info, usersSettings.xml and ShowOrders.xsl.
QStringList archiveExtras(const QString& databaseFolder);
// Whether a member of an archive is one of those (and so no table).
bool isExtraMember(const QString& memberName);

// Appends a blank and the key to arcid of the catalogue entry whose name and database folder
// are these, adding the memo column arcid when the catalogue lacks it.
platform::Status recordKeyInCatalogue(const QString& programFolder, const QString& name,
                                      const QString& databaseFolder, const QString& key);

}  // namespace maintenance
