#include "testgui.h"

#include "platform/gui/htmlview.h"
#include "platform/programlocale.h"

namespace testgui {
void beforeApplication() {
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    // As the entry program: dates are shown in Ukrainian.
    platform::useProgramLocale();
}
}  // namespace testgui
