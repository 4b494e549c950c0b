#pragma once
// Short sounds of the program (the group picker's click) through the desktop's own sound
// player, started with an argument vector. No player, no file: no sound, and nothing said.

#include <QString>

namespace platform {

class Launcher;

// Plays a sound file of the program folder named as stored ("sounds\start.wav"). True when
// a player was started.
bool playSound(Launcher& launcher, const QString& storedPath, const QString& programFolder);

}  // namespace platform
