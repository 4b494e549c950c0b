#include "shell/openbase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "shell/administration.h"
#include "xbase/table.h"

namespace shell {
namespace {

// The file of that name in the folder, matched without regard to case; "" when none.
QString fileIn(const QString& folder, const QString& name) {
    const QStringList hits = QDir(folder).entryList({name}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& h : hits)
        if (h == name) return QDir(folder).filePath(h);
    return hits.isEmpty() ? QString() : QDir(folder).filePath(hits.first());
}

// Copies through a work file, so that a failed copy leaves no half a file under the name.
void copyFile(const QString& from, const QString& to) {
    const QString work = to + QStringLiteral(".part");
    QFile::remove(work);
    if (!QFile::copy(from, work)) {
        QFile::remove(work);
        return;
    }
    if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(to).constData()) != 0)
        QFile::remove(work);
}

}  // namespace

bool migrateSettingsFile(const QString& folder) {
    const auto dir = platform::resolveExisting(folder);
    if (!dir || !QFileInfo(*dir).isDir()) return false;
    const QString target = QDir(*dir).filePath(QStringLiteral("db2settings.dbf"));
    const QString targetMemo = QDir(*dir).filePath(QStringLiteral("db2settings.Fpt"));
    if (!fileIn(*dir, QStringLiteral("db2settings.dbf")).isEmpty()) return true;
    const QString renamed = fileIn(*dir, QStringLiteral("cdb2settings.dbf"));
    const QString old = fileIn(*dir, QStringLiteral("dbsettings.dbf"));
    if (!renamed.isEmpty()) {
        // The memo first: the table's name is what later steps look for.
        const QString memo = fileIn(*dir, QStringLiteral("cdb2settings.fpt"));
        if (!memo.isEmpty()) QFile::rename(memo, targetMemo);
        QFile::rename(renamed, target);
    } else if (!old.isEmpty()) {
        const QString memo = fileIn(*dir, QStringLiteral("dbsettings.fpt"));
        if (!memo.isEmpty()) copyFile(memo, targetMemo);
        copyFile(old, target);
    }
    return QFileInfo::exists(target);
}

std::optional<QString> catalogueDatabaseFolder(const QString& programFolder, const QString& id) {
    const auto bases = platform::resolveExisting(QStringLiteral("bases.dbf"), programFolder);
    if (!bases) return std::nullopt;
    auto t = xbase::Table::open(*bases, xbase::OpenMode::Shared);
    if (!t) return std::nullopt;
    xbase::Reader rd(**t);
    while (rd.next()) {
        auto rowId = rd.value(QStringLiteral("id"));
        if (!rowId || !platform::equalsNoCase(rowId->asText().trimmed(), id.trimmed())) continue;
        auto path = rd.value(QStringLiteral("dbpath"));
        if (!path) return std::nullopt;
        QString stored = path->asText().trimmed();
        const int cut = std::max(stored.lastIndexOf(u'\\'), stored.lastIndexOf(u'/'));
        if (cut < 0) return std::nullopt;
        stored.truncate(cut + 1);
        const QString folder = platform::ShortPath(platform::resolvePath(stored, programFolder));
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

OpenConfResult openconf(const OpenConfServices& s) {
    auto tell = [&](const QString& text) {
        if (s.messages)
            s.messages->tell(text, platform::mb::Ok + platform::mb::IconInformation,
                             QStringLiteral("Повідомлення"));
    };
    if (s.browserOpen && s.browserOpen()) {
        tell(QStringLiteral("Неможливо відкрити базу! Інша база вже є відкрита."));
        return OpenConfResult::BrowserAlreadyOpen;
    }
    if (!s.dialog) {
        tell(QStringLiteral("Відкриття бази ще не реалізовано."));
        return OpenConfResult::NoDialog;
    }
    const std::optional<QString> id = s.dialog->run();
    if (!id) return OpenConfResult::Cancelled;
    const std::optional<QString> folder =
        s.context ? catalogueDatabaseFolder(s.context->dirstart, *id) : std::nullopt;
    if (!folder || !migrateSettingsFile(*folder)) {
        tell(QStringLiteral(
            "Неможливо відкрити базу! За вказаним шляхом база відсутня, або недоступна."));
        return OpenConfResult::Unavailable;
    }
    if (s.context && s.context->gmultiuser && s.administration &&
        !s.administration->verefy_user(QStringLiteral("OpenDoc"), *id))
        return OpenConfResult::Refused;
    if (!s.opener) {
        tell(QStringLiteral("Перегляд бази ще не реалізовано."));
        return OpenConfResult::NoBrowser;
    }
    return s.opener->open(*id, QStringLiteral("docs")) ? OpenConfResult::Opened
                                                       : OpenConfResult::BrowserRefused;
}

}  // namespace shell
