#include "catalogue/dbprop_logic.h"

#include <QDir>
#include <QFileInfo>

#include "catalogue/dbfutil.h"
#include "kernel/openbase.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "xbase/dbcprops.h"

namespace catalogue {

namespace mb = platform::mb;

void DbPropLogic::chooseFolder() {
    const QString current = folderPart(path);
    const QString start = localFolder(current).value_or(QDir::currentPath());
    const auto chosen = messages_.pickFolder(QStringLiteral("Вкажіть розташування бази"), start);
    if (!chosen) return;
    folderChosen(*chosen);
}

void DbPropLogic::folderChosen(const QString& folder) {
    if (!kernel::migrateSettingsFile(folder)) {
        messages_.tell(QStringLiteral("Файл db2settings не знайдено."), mb::IconError,
                       QStringLiteral("Увага!"));
        return;
    }
    // Kept exactly as chosen: a case-sensitive file system finds nothing under a path whose
    // letters were recased.
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')) && !f.endsWith(QLatin1Char('\\')))
        f += f.contains(QLatin1Char('\\')) && !f.contains(QLatin1Char('/')) ? QLatin1Char('\\')
                                                                            : QLatin1Char('/');
    path = f + QStringLiteral("db2settings.dbf");
    if (!fileIn(folder, QStringLiteral("Info.DBF"))) return;
    if (messages_.ask(QStringLiteral("Прочитати інформацію про базу?"),
                      mb::YesNo + mb::IconQuestion) != platform::answer::Yes)
        return;
    auto info = readInfo(folder);
    if (!info) {
        messages_.tell(
            QStringLiteral("Не можливо прочитати інформацію про базу. Спробуйте пізніше!"),
            mb::IconError, QStringLiteral("Увага!"));
        return;
    }
    name = info->name.trimmed();
}

bool DbPropLogic::save() {
    const QString folder = folderPart(path).trimmed();
    const auto container = fileIn(folder, QStringLiteral("edb.dbc"));
    if (!container) {
        messages_.tell(QStringLiteral("Файл бази (EDB) не знайдено."), mb::IconError,
                       QStringLiteral("Увага!"));
        return false;
    }
    const QString newPath = dbpathForFolder(folder);
    auto dbc = xbase::readDbcRows(*container);
    if (!dbc) {
        messages_.tell(QStringLiteral("Неможливо відкрити базу!"), mb::IconExclamation,
                       QStringLiteral("Повідомлення"));
    } else {
        std::shared_ptr<xbase::Table> setusers;
        for (const xbase::DbcTable& t : xbase::dbcTables(*dbc)) {
            if (!platform::equalsNoCase(t.name, QStringLiteral("setusers"))) continue;
            auto file = platform::resolveExisting(t.path, QFileInfo(*container).path());
            if (file)
                if (auto opened = openShared(*file)) setusers = *opened;
            break;
        }
        QString candidate = dbid.trimmed();
        if (setusers) {
            QList<uint32_t> markers;
            bool fromMarker = false;
            {
                // The reader goes before the table it reads.
                xbase::Reader r(*setusers);
                while (r.next()) {
                    if (textOf(r, QStringLiteral("muser")) != QLatin1String("_baseid_")) continue;
                    markers << r.recno();
                    if (!fromMarker) {
                        candidate = textOf(r, QStringLiteral("nform"));
                        fromMarker = true;
                    }
                }
            }
            // A remembered id that a live entry uses already stays with that entry.
            auto all = catalogue_.all();
            bool taken = false;
            if (all)
                for (const CatalogueEntry& e : *all)
                    taken = taken || platform::equalsNoCase(e.id, candidate);
            if (taken || candidate.isEmpty()) {
                candidate = dbid.trimmed();
                for (uint32_t recno : markers)
                    platform::ignoreResult(setusers->deleteRecord(recno),
                                           "a marker row left stays harmless");
            }
            setusers.reset();
        }
        platform::Status saved = catalogue_.setDatabaseProperties(dbid, candidate, name, newPath);
        if (!saved) {
            tellWriteFailure(messages_, saved);
            return false;
        }
        dbid = candidate;
    }
    // An own database's information carries the catalogue name.
    if (auto infoFile = fileIn(folder, QStringLiteral("info.dbf"))) {
        auto t = xbase::Table::open(*infoFile, xbase::OpenMode::Shared);
        if (t && (*t)->recordCount() >= 1 &&
            isOwnDatabaseCode(textOf(**t, 1, QStringLiteral("id"))))
            platform::ignoreResult(
                (*t)->replace(1, QStringLiteral("name"), xbase::Value::text(name.trimmed())),
                "the database's own name stays as it was in info.dbf");
    }
    return true;
}

}  // namespace catalogue
