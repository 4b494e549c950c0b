#include "platform/sound.h"

#include <QFileInfo>
#include <QStringList>

#include "platform/filerunner.h"
#include "platform/paths.h"

namespace platform {

bool playSound(Launcher& launcher, const QString& storedPath, const QString& programFolder) {
    const auto file = resolveExisting(storedPath, programFolder);
    if (!file || !QFileInfo(*file).isFile()) return false;
    // The sound servers' players first, then ALSA's.
    struct Player {
        const char* name;
        QStringList options;
    };
    const Player players[] = {{"paplay", {}}, {"pw-play", {}}, {"aplay", {QStringLiteral("-q")}}};
    for (const Player& p : players) {
        const QString program = launcher.findExecutable(QString::fromLatin1(p.name));
        if (program.isEmpty()) continue;
        return launcher.start(program, QStringList(p.options) << *file, QString());
    }
    return false;
}

}  // namespace platform
