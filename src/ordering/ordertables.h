#pragma once
// The seven tables of staged orders: their structure, the installed templates of the program
// folder's Orders folder (with their field-definition rows in its dbsettings.dbf), and their
// installation into a documents database (addorders).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/result.h"
#include "xbase/table.h"

namespace ordering {

// In the order addorders installs them.
QStringList orderTableNames();

// The structure of one order table by name; an empty spec for another name.
xbase::TableSpec orderTableSpec(const QString& name);

// The structure of a field-definition table (db2settings, Orders\dbsettings).
xbase::TableSpec definitionTableSpec();

// Writes the templates and Orders\dbsettings.dbf into a folder (made when missing); the
// statuses 0 to 5 take their pictures (image file bytes) from the list, by id.
platform::Status writeOrderTemplates(const QString& ordersFolder,
                                     const QList<QByteArray>& statusPictures = {});

// Installs into the database folder (holding edb.dbc and db2settings.dbf) whatever order
// table the container lacks, from the Orders folder of the program folder: the file (and its
// memo) is copied and added to the container, a file already in the database folder is never
// replaced; the template's field-definition rows of a table are appended when the database
// has none for it; last the row "docs_nzam" when missing.
platform::Status addorders(const QString& dbFolder, const QString& programFolder);

// The database's field-definition file (db2settings.dbf) and container (edb.dbc).
QString definitionFile(const QString& dbFolder);
QString containerFile(const QString& dbFolder);

}  // namespace ordering

namespace ordering {

// The columns the order list and picker show: the `EditFieldList` of the definition row
// "orderlist" (nzam first), each headed by the nameua of its row "orderlist_" + field, else
// "Поле " and its number.
struct ListColumn {
    QString field;
    QString heading;
};
QList<ListColumn> orderListColumns(const QString& dbFolder);
// The value of the key Cryption of a definition row ("docs_caption", "docs_nameua").
QString cryptionOf(const QString& dbFolder, const QString& id);

}  // namespace ordering
