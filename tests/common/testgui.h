#pragma once
// Hooks of the GUI test main.
namespace testgui {
// Runs before the application object exists (scheme registration and the like).
void beforeApplication();
}  // namespace testgui
