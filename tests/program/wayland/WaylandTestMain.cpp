// main() of the tests that run inside the headless Wayland session
// (scripts/wayland/session.sh): a QApplication on the Wayland display, which
// the portal client needs for its answers and the tests for their windows.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
