#pragma once
// Deleting a file that another program may still hold open for a moment.

#include <QString>
#include <functional>

namespace model {

// Waits the given number of milliseconds; tests pass one that only counts.
using Pause = std::function<void(int milliseconds)>;

// The pause of a real run: sleeps the calling thread.
void sleepPause(int milliseconds);

// Deletes the file (the path matched case-blind), up to 10 tries: each try deletes, ignoring
// a failure, and returns once the file is gone, else pauses one second before the next try
// (also after the tenth). Reports nothing; the caller checks the file when it must know.
void SafeDel(const QString& path, const Pause& pause = sleepPause);

}  // namespace model
