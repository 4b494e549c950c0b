// Test main for GUI test programs: the application object exists only when tests run, so
// listing the tests needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>
#include <cstring>
#include <memory>

#include "testgui.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Windows off any screen and the web view without GPU, unless the run asks otherwise
    // (the X server run of the HTML view sets xcb).
    for (const auto& [name, value] :
         {std::pair{"QT_QPA_PLATFORM", "offscreen"}, std::pair{"QTWEBENGINE_DISABLE_SANDBOX", "1"},
          std::pair{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}})
        if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
    testgui::beforeApplication();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
