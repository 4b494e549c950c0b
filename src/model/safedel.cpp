#include "model/safedel.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "platform/paths.h"

namespace model {

void sleepPause(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

void SafeDel(const QString& path, const Pause& pause) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto found = platform::resolveExisting(path);
        if (!found) return;
        QFile::remove(*found);
        // A dangling link counts as a file that is still there.
        const QFileInfo after(*found);
        if (!after.exists() && !after.isSymLink()) return;
        if (pause) pause(1000);
    }
}

}  // namespace model
