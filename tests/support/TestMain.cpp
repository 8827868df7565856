#include <QCoreApplication>
#include <gtest/gtest.h>

#ifdef VP_TEST_WIDGETS
#include <QApplication>
#endif

// Test programs that link the screens get a widget application (offscreen in CI); otherwise a
// core one, so they need no display at all.
int main(int argc, char **argv)
{
#ifdef VP_TEST_WIDGETS
    // Test discovery runs the program at build time without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
