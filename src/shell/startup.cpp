#include "shell/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/messages.h"
#include "platform/paths.h"

namespace shell {
namespace {

void removeMatching(const QString& folder, const QStringList& patterns, QStringList& removed) {
    QDir dir(folder);
    // Without QDir::CaseSensitive the name filters match regardless of case.
    dir.setNameFilters(patterns);
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : dir.entryInfoList()) {
        if (QFile::remove(fi.absoluteFilePath())) removed << fi.absoluteFilePath();
    }
}

}  // namespace

QStringList cleanWorkFiles(const QString& programFolder) {
    QStringList removed;
    const auto root = platform::resolveExisting(programFolder);
    if (!root || !QFileInfo(*root).isDir()) return removed;
    removeMatching(*root, {"*.idx", "*.bak", "*.tbk", "_*.fpt"}, removed);
    const auto temp = platform::resolveExisting(QStringLiteral("project/temp"), *root);
    if (temp && QFileInfo(*temp).isDir())
        removeMatching(*temp, {"*.idx", "*.bak", "*.dbf", "*.fpt", "*.tbk"}, removed);
    return removed;
}

bool refuseSecondCopy(const QString& windowList, platform::Messages& messages) {
    if (!windowList.contains(QStringLiteral("Тарвеск Вессар"), Qt::CaseSensitive)) return false;
    messages.tell(QStringLiteral("Вже одна копія процесу VUV Тарвеск-ВЕССАР є запущена. "
                                 "Необхідно завершити роботу з нею, або видалити за допомогою "
                                 "диспетчера задач."),
                  platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Повідомлення"));
    return true;
}

}  // namespace shell
