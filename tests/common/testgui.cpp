#include "testgui.h"

#include "platform/gui/htmlview.h"

namespace testgui {
void beforeApplication() {
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
}
}  // namespace testgui
