// Test main for GUI test programs: the application object exists only when tests run, so
// listing the tests needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>

#include "testgui.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    testgui::beforeApplication();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
