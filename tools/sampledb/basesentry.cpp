#include "basesentry.h"

#include <QDir>
#include <QFileInfo>

#include "catalogue/catalogue.h"

namespace sampledb {

using platform::Status;

Status writeCatalogueEntry(const QString& programFolder, const QString& databaseFolder,
                           const QString& name, const QString& id) {
    if (!QDir().mkpath(programFolder))
        return Status::fail(QStringLiteral("Не вдалося створити теку %1").arg(programFolder));
    const catalogue::Catalogue bases = catalogue::Catalogue::inProgramFolder(programFolder);
    if (!QFileInfo::exists(bases.path()))
        if (Status s = catalogue::Catalogue::create(bases.path()); !s) return s;
    const QString dbpath = catalogue::dbpathForFolder(
        QDir::toNativeSeparators(QFileInfo(databaseFolder).absoluteFilePath()));
    auto found = bases.find(id);
    if (!found) return found.status();
    if (*found) return bases.setDatabaseProperties(id, id, name, dbpath);
    catalogue::CatalogueEntry e;
    e.id = id;
    e.parent = catalogue::kSupplierFolderId;
    e.name = name;
    e.itemtype = catalogue::kDatabase;
    e.users = false;
    e.available = true;
    e.dbpath = dbpath;
    return bases.insert(e);
}

}  // namespace sampledb
