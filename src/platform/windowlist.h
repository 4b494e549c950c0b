#pragma once
// The titles of the desktop's top-level windows, for the single-instance test.

#include <QString>
#include <QStringList>

namespace platform {

// A window title as the list keeps it: at most 255 characters, zero characters removed,
// trailing blanks trimmed.
QString cleanWindowTitle(const QString& title);

// The titles of the top-level windows of the user's X desktop, topmost first, cleaned and
// without empty ones: the window manager's stacking list when there is one, else the mapped
// children of the root window. Empty when there is no X display to ask.
QStringList topLevelWindowTitles();

// The list text of the window titles (topmost first), from the window titled ownCaption
// onward: "Список робочих програм", two carriage returns and each title followed by one, or
// "Немає робочих програм" when no title is left. When ownCaption is empty or no window has
// it (the program shows no window yet at start-up), every window counts.
QString listApp(const QStringList& titlesTopFirst, const QString& ownCaption = QString());

// listApp over the live desktop.
QString listApp();

}  // namespace platform
