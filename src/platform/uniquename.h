#pragma once
// The system's unique names: an underscore and nine capital letters and digits drawn from
// the date and time. Names are strictly increasing within a run, also within one clock tick,
// so no two calls ever return the same name.

#include <QString>

namespace platform {

class Clock;

QString uniqueName();
QString uniqueName(const Clock& clock);

}  // namespace platform
