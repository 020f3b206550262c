// The form tests run on Qt's offscreen platform (set for each test by CMake).
#include "qt_x11/qt_window_system.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    kv::platform::installWindowSystem(&kv::platform::qtWindowSystem());
    return RUN_ALL_TESTS();
}
