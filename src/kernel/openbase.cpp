/*
 * Opens a database chosen from the catalogue: its id is looked up in bases.dbf, the folder of its
 * stored path is found, the settings table there is brought to its present name, the right is
 * asked, and the opener gets the id. Each step runs only when the one before it succeeded, and the
 * result tells which one stopped. Of the services, `dialog` (for openconf) and `opener` must be
 * set; the others are tested before use.
 */
#include "kernel/openbase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "kernel/administration.h"
#include "platform/durablefile.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "xbase/table.h"

namespace kernel {
namespace {

// The file of that name in the folder, matched without regard to case; "" when none.
QString fileIn(const QString& folder, const QString& name) {
    // The name filter of QDir ignores case by default. An exact spelling is preferred; otherwise
    // the first hit in name order is taken.
    const QStringList hits = QDir(folder).entryList({name}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& h : hits)
        if (h == name) return QDir(folder).filePath(h);
    return hits.isEmpty() ? QString() : QDir(folder).filePath(hits.first());
}

bool replaceByRename(const QString& from, const QString& to) {
    return platform::replaceFile(from, to);
}

// Copies through a work file, so that a failed copy leaves no half a file under the name.
bool copyFile(const QString& from, const QString& to) {
    // QFile::copy does not overwrite, so a work file left by an earlier copy is removed first.
    const QString work = to + QStringLiteral(".part");
    QFile::remove(work);
    if (!QFile::copy(from, work) || !replaceByRename(work, to)) {
        QFile::remove(work);
        return false;
    }
    return true;
}

}  // namespace

// Returns true when db2settings.dbf stands in the folder at the end. One that is already there is
// left untouched; otherwise cdb2settings is renamed to it, or, failing that, dbsettings is copied
// and its original stays.
bool migrateSettingsFile(const QString& folder) {
    if (folder.trimmed().isEmpty()) return false;
    const auto dir = platform::resolveExisting(folder);
    if (!dir || !QFileInfo(*dir).isDir()) return false;
    const QString target = QDir(*dir).filePath(QStringLiteral("db2settings.dbf"));
    const QString targetMemo = QDir(*dir).filePath(QStringLiteral("db2settings.Fpt"));
    if (!fileIn(*dir, QStringLiteral("db2settings.dbf")).isEmpty()) return true;
    QString table = fileIn(*dir, QStringLiteral("cdb2settings.dbf"));
    QString memo;
    const bool rename = !table.isEmpty();
    if (rename) {
        memo = fileIn(*dir, QStringLiteral("cdb2settings.fpt"));
    } else {
        table = fileIn(*dir, QStringLiteral("dbsettings.dbf"));
        if (table.isEmpty()) return false;
        memo = fileIn(*dir, QStringLiteral("dbsettings.fpt"));
    }
    // A memo file without its table is a leftover of an earlier move that stopped half-way:
    // paired with the new table it would give the rows another table's memo texts.
    const QStringList stale =
        QDir(*dir).entryList({QStringLiteral("db2settings.fpt")}, QDir::Files | QDir::Hidden);
    // A stale memo that cannot be removed stops the work before anything is placed.
    for (const QString& name : stale)
        if (!QFile::remove(QDir(*dir).filePath(name))) return false;
    auto place = [rename](const QString& from, const QString& to) {
        return rename ? replaceByRename(from, to) : copyFile(from, to);
    };
    // The memo first: the table's name is what later steps look for, so a table never
    // stands under the new name without its own memo.
    if (!memo.isEmpty() && !place(memo, targetMemo)) return false;
    place(table, target);
    // No table stood here before, so its presence now shows that the placing worked.
    return QFileInfo::exists(target);
}

// The first row with a matching id decides: if its path is unusable the answer is nullopt, and
// later rows with the same id are not tried. A missing or unreadable catalogue gives nullopt too.
std::optional<QString> catalogueDatabaseFolder(const QString& programFolder, const QString& id) {
    const auto bases = platform::resolveExisting(QStringLiteral("bases.dbf"), programFolder);
    if (!bases) return std::nullopt;
    auto t = xbase::Table::open(*bases, xbase::OpenMode::Shared);
    if (!t) return std::nullopt;
    xbase::Reader rd(**t);
    while (rd.next()) {
        auto rowId = rd.value(QStringLiteral("id"));
        // A row whose id cannot be read is passed over; spaces around the id and letter case do
        // not count.
        if (!rowId || !platform::equalsNoCase(rowId->asText().trimmed(), id.trimmed())) continue;
        auto path = rd.value(QStringLiteral("dbpath"));
        if (!path) return std::nullopt;
        QString stored = path->asText().trimmed();
        // Either separator may end the folder: in "Data\Base1\main.dbc" the last one is at 10, so
        // 11 characters are kept, "Data\Base1\". A bare file name has no folder and is refused.
        const int cut = std::max(stored.lastIndexOf(u'\\'), stored.lastIndexOf(u'/'));
        if (cut < 0) return std::nullopt;
        stored.truncate(cut + 1);
        const QString folder = platform::ShortPath(platform::resolvePath(stored, programFolder));
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

namespace {

void tellOpening(const OpenConfServices& s, const QString& text) {
    if (s.messages)
        s.messages->tell(text, platform::mb::Ok + platform::mb::IconInformation,
                         QStringLiteral("Повідомлення"));
}

// When no browserOpen function is given, no browser counts as open.
bool refusedWhileOpen(const OpenConfServices& s) {
    if (!(s.browserOpen && s.browserOpen())) return false;
    tellOpening(s, QStringLiteral("Неможливо відкрити базу! Інша база вже є відкрита."));
    return true;
}

}  // namespace

OpenConfResult openconf(const OpenConfServices& s) {
    // Asked before the dialog, so the user does not choose in vain; openCatalogueDatabase asks
    // again because it can be called directly.
    if (refusedWhileOpen(s)) return OpenConfResult::BrowserAlreadyOpen;
    const std::optional<QString> id = s.dialog->run();
    if (!id) return OpenConfResult::Cancelled;
    return openCatalogueDatabase(s, *id, QStringLiteral("docs"), true);
}

OpenConfResult openCatalogueDatabase(const OpenConfServices& s, const QString& id,
                                     const QString& mainTable, bool askRight) {
    if (refusedWhileOpen(s)) return OpenConfResult::BrowserAlreadyOpen;
    // Without a context there is no program folder to search from, which ends as Unavailable.
    const std::optional<QString> folder =
        s.context ? catalogueDatabaseFolder(s.context->dirstart, id) : std::nullopt;
    if (!folder || !migrateSettingsFile(*folder)) {
        tellOpening(
            s, QStringLiteral(
                   "Неможливо відкрити базу! За вказаним шляхом база відсутня, або недоступна."));
        return OpenConfResult::Unavailable;
    }
    // The right is asked only in multi-user mode and with an administration object. No message is
    // shown here, since verefy_user has already told the refusal.
    if (askRight && s.context && s.context->gmultiuser && s.administration &&
        !s.administration->verefy_user(QStringLiteral("OpenDoc"), id))
        return OpenConfResult::Refused;
    return s.opener->open(id, mainTable) ? OpenConfResult::Opened : OpenConfResult::BrowserRefused;
}

}  // namespace kernel
