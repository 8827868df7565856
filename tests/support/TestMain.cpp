#include <QGuiApplication>
#include <gtest/gtest.h>

#ifdef VP_TEST_WIDGETS
#include <QApplication>
#endif

// Test programs that link the screens get a widget application, the others a GUI one (drawing
// text and pictures needs it); both on the offscreen platform unless one is chosen, so no test
// needs a display.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VP_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
