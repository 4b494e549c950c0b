/*
 * Makes the functions through which the user picks a database, each giving back a name and a
 * folder, or nothing when the user cancels. One runs a catalogue dialog and looks up the folder
 * and name for the chosen id; the other asks for a container file and derives both from its path.
 */
#include "search/choosers.h"

#include <QDir>
#include <QFileInfo>

#include "kernel/openbase.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "xbase/table.h"

namespace search {

QString catalogueName(const QString& programFolder, const QString& id) {
    const auto bases = platform::resolveExisting(QStringLiteral("bases.dbf"), programFolder);
    if (!bases) return QString();
    auto t = xbase::Table::open(*bases, xbase::OpenMode::Shared);
    if (!t) return QString();
    xbase::Reader rd(**t);
    while (rd.next()) {
        auto rowId = rd.value(QStringLiteral("id"));
        // Ids are compared trimmed and without regard to case, and the first match ends the
        // search; a row whose id cannot be read is passed over.
        if (!rowId || !platform::equalsNoCase(rowId->asText().trimmed(), id.trimmed())) continue;
        auto name = rd.value(QStringLiteral("name"));
        return name ? name->asText().trimmed() : QString();
    }
    return QString();
}

std::function<std::optional<ChosenDatabase>()> catalogueChooser(kernel::OpenDialog& dialog,
                                                                const QString& programFolder) {
    // The dialog is held by reference and must outlive the returned function; the folder is
    // copied.
    return [&dialog, programFolder]() -> std::optional<ChosenDatabase> {
        const std::optional<QString> id = dialog.run();
        if (!id) return std::nullopt;
        const std::optional<QString> folder = kernel::catalogueDatabaseFolder(programFolder, *id);
        if (!folder) return std::nullopt;
        // Only the folder is required: when catalogueName finds nothing, the database is still
        // returned, with an empty name.
        return ChosenDatabase{catalogueName(programFolder, *id), *folder};
    };
}

std::function<std::optional<ChosenDatabase>()> containerFileChooser(platform::Messages& messages,
                                                                    const QString& startFolder) {
    return [&messages, startFolder]() -> std::optional<ChosenDatabase> {
        const std::optional<QString> file =
            messages.pickFile(QStringLiteral("Вибрати базу"), startFolder,
                              QStringLiteral("База (*.dbc *.DBC);;Усі файли (*)"));
        if (!file) return std::nullopt;
        const QFileInfo fi(*file);
        // The name is that of the file's folder, not of the file: /data/fund/main.dbc gives "fund"
        // and /data/fund.
        return ChosenDatabase{fi.absoluteDir().dirName(), fi.absolutePath()};
    };
}

}  // namespace search
