#include "testgui.h"

namespace testgui {
void beforeApplication() {}
}  // namespace testgui
