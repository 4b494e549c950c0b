#include "basesentry.h"

#include <QDir>
#include <QFileInfo>

#include <QSet>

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
    // The database's own entry is kept under its id; another database generated beside it
    // gets an id of its own: the wanted id, its last digits counted up, unless taken.
    auto entries = bases.all();
    if (!entries) return entries.status();
    QSet<QString> taken;
    for (const catalogue::CatalogueEntry& e : *entries) {
        if (e.dbpath.trimmed().compare(dbpath, Qt::CaseInsensitive) == 0)
            return bases.setDatabaseProperties(e.id.trimmed(), e.id.trimmed(), name, dbpath);
        taken.insert(e.id.trimmed().toUpper());
    }
    QString own = id;
    for (int n = 2; taken.contains(own.toUpper()) && n < 1000; ++n) {
        const QString digits = QString::number(n).rightJustified(3, u'0');
        own = id.left(std::max<qsizetype>(0, id.size() - 3)) + digits;
    }
    catalogue::CatalogueEntry e;
    e.id = own;
    e.parent = catalogue::kSupplierFolderId;
    e.name = name;
    e.itemtype = catalogue::kDatabase;
    e.users = false;
    e.available = true;
    e.dbpath = dbpath;
    return bases.insert(e);
}

}  // namespace sampledb
