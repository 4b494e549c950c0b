#include "basesentry.h"

#include <QDir>
#include <QFileInfo>

#include <QSet>

#include "catalogue/catalogue.h"

namespace sampledb {

using platform::Status;

QString catalogueIdFor(const QString& programFolder, const QString& databaseFolder,
                       const QString& wanted) {
    const catalogue::Catalogue bases = catalogue::Catalogue::inProgramFolder(programFolder);
    if (!QFileInfo::exists(bases.path())) return wanted;
    auto entries = bases.all();
    if (!entries) return wanted;
    const QString dbpath = catalogue::dbpathForFolder(
        QDir::toNativeSeparators(QFileInfo(databaseFolder).absoluteFilePath()));
    QSet<QString> taken;
    for (const catalogue::CatalogueEntry& e : *entries) {
        if (e.dbpath.trimmed().compare(dbpath, Qt::CaseInsensitive) == 0) return e.id.trimmed();
        taken.insert(e.id.trimmed().toUpper());
    }
    // Another database beside it: the wanted id with its last digits counted up.
    QString own = wanted;
    for (int n = 2; taken.contains(own.toUpper()) && n < 1000; ++n)
        own = wanted.left(std::max<qsizetype>(0, wanted.size() - 3)) +
              QString::number(n).rightJustified(3, u'0');
    return own;
}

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
