#include "maintenance/maintenancefiles.h"

#include <QDir>
#include <QFileInfo>

#include "catalogue/catalogue.h"

namespace maintenance {

using platform::Status;

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QHash<QString, QString> displayNames(const QString& folder) {
    QHash<QString, QString> out;
    auto file = catalogue::fileIn(folder, QStringLiteral("db2settings.dbf"));
    if (!file) file = catalogue::fileIn(folder, QStringLiteral("dbsettings.dbf"));
    if (!file) return out;
    xbase::OpenOptions o;
    o.allowMissingMemo = true;
    auto t = xbase::Table::open(*file, xbase::OpenMode::ReadOnly, o);
    if (!t) return out;
    const int id = (*t)->fieldIndex(QStringLiteral("id"));
    const int nameua = (*t)->fieldIndex(QStringLiteral("nameua"));
    if (id < 0 || nameua < 0) return out;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        auto deleted = (*t)->isDeleted(r);
        if (!deleted || *deleted) continue;
        auto k = (*t)->value(r, id);
        auto v = (*t)->value(r, nameua);
        if (!k || !v) continue;
        const QString key = k->asText().trimmed().toLower();
        if (!out.contains(key)) out.insert(key, v->asText().trimmed());
    }
    return out;
}

qint64 tableFilesSize(const QString& tableFile) {
    const QFileInfo fi(tableFile);
    const QString stem = fi.completeBaseName();
    qint64 size = 0;
    for (const char* ext : {"dbf", "fpt", "cdx"}) {
        const auto f = catalogue::fileIn(fi.absolutePath(),
                                         stem + QLatin1Char('.') + QString::fromLatin1(ext));
        if (f) size += QFileInfo(*f).size();
    }
    return size;
}

xbase::TableSpec tabpathSpec() {
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("T_NAME"), xbase::FieldType::Character, 20},
                {QStringLiteral("T_PATH"), xbase::FieldType::Character, 100}};
    return s;
}

QString storedSubfolder(const QString& databaseFolder, const QString& tableFile) {
    const QDir own(QFileInfo(tableFile).absolutePath());
    if (QFileInfo(own.path()).canonicalFilePath() == QFileInfo(databaseFolder).canonicalFilePath())
        return QString();
    return own.dirName().toLower() + QLatin1Char('\\');
}

QStringList archiveExtras(const QString& databaseFolder) {
    QStringList out;
    auto add = [&](const QString& folder, const QString& name) {
        const auto f = catalogue::fileIn(folder, name);
        if (f) out << *f;
    };
    for (const char* defs : {"dbsettings", "db2settings"}) {
        const QString stem = QString::fromLatin1(defs);
        if (!catalogue::fileIn(databaseFolder, stem + QStringLiteral(".dbf"))) continue;
        add(databaseFolder, stem + QStringLiteral(".dbf"));
        add(databaseFolder, stem + QStringLiteral(".fpt"));
    }
    add(databaseFolder, QStringLiteral("info.dbf"));
    add(databaseFolder, QStringLiteral("info.fpt"));
    if (const auto us =
            catalogue::localFolder(withSlash(databaseFolder) + QStringLiteral("UsersSettings"))) {
        add(*us, QStringLiteral("usersSettings.xml"));
        add(*us, QStringLiteral("ShowOrders.xsl"));
    }
    return out;
}

bool isExtraMember(const QString& memberName) {
    const QString name = memberName.toLower();
    const QString stem = QFileInfo(name).completeBaseName().trimmed();
    return stem == QLatin1String("db2settings") || stem == QLatin1String("dbsettings") ||
           stem == QLatin1String("_tabpath") || stem == QLatin1String("info") ||
           name == QLatin1String("userssettings.xml") || name == QLatin1String("showorders.xsl");
}

Status recordKeyInCatalogue(const QString& programFolder, const QString& name,
                            const QString& databaseFolder, const QString& key) {
    const QString path = catalogue::Catalogue::inProgramFolder(programFolder).path();
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return Status::fail(t.message());
    if ((*t)->fieldIndex(QStringLiteral("arcid")) < 0) {
        t->reset();
        auto ex = xbase::Table::open(path, xbase::OpenMode::Exclusive);
        if (!ex) return Status::fail(ex.message());
        Status s = (*ex)->addField({QStringLiteral("ARCID"), xbase::FieldType::Memo});
        if (!s) return s;
        t = std::move(ex);
    }
    const QString wanted = QFileInfo(databaseFolder).canonicalFilePath();
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        auto deleted = (*t)->isDeleted(r);
        if (!deleted || *deleted) continue;
        auto n = (*t)->value(r, QStringLiteral("name"));
        auto p = (*t)->value(r, QStringLiteral("dbpath"));
        if (!n || !p) continue;
        if (n->asText().trimmed().compare(name.trimmed(), Qt::CaseInsensitive) != 0) continue;
        const auto local = catalogue::localFolder(catalogue::folderPart(p->asText().trimmed()));
        if (!local || QFileInfo(*local).canonicalFilePath() != wanted) continue;
        auto old = (*t)->value(r, QStringLiteral("arcid"));
        const QString text = (old ? old->asText() : QString()) + QLatin1Char(' ') + key;
        return (*t)->replace(r, QStringLiteral("arcid"), xbase::Value::text(text));
    }
    return Status::ok();
}

}  // namespace maintenance
