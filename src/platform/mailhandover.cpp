#include "platform/mailhandover.h"

#include <QFileInfo>

#include "platform/filerunner.h"

namespace platform {

Status mailWithDesktop(Launcher& launcher, const QString& to, const QString& subject,
                       const QString& attachment) {
    const QString program = launcher.findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) return Status::fail(QStringLiteral("Не знайдено поштової програми."));
    QStringList args{QStringLiteral("--subject"), subject};
    // Only an existing file is attached, by its absolute path.
    if (!attachment.isEmpty() && QFileInfo(attachment).isFile())
        args << QStringLiteral("--attach") << QFileInfo(attachment).absoluteFilePath();
    // The address goes last, after "--" would not be understood; refuse one that reads as an
    // option.
    if (to.startsWith(u'-')) return Status::fail(QStringLiteral("Неправильна адреса: ") + to);
    args << to;
    if (!launcher.start(program, args, QString()))
        return Status::fail(QStringLiteral("Не знайдено поштової програми."));
    return Status::ok();
}

}  // namespace platform
