#pragma once
// Hands a letter with one attached file to the desktop's mail program (xdg-email), which
// shows it for the user to send.

#include <QString>

#include "platform/result.h"

namespace platform {

class Launcher;

// Fails with "Не знайдено поштової програми." when the desktop has no mail hand-over, and
// when the program could not start.
Status mailWithDesktop(Launcher& launcher, const QString& to, const QString& subject,
                       const QString& attachment);

}  // namespace platform
