#pragma once
// The program speaks Ukrainian whatever the desktop's language: month and day names of the
// date controls and calendars, and the week starting on Monday.

#include <QLocale>

namespace platform {

inline QLocale programLocale() { return QLocale(QLocale::Ukrainian, QLocale::Ukraine); }

// Makes it the default of every control created afterwards (call before the first window).
inline void useProgramLocale() { QLocale::setDefault(programLocale()); }

}  // namespace platform
