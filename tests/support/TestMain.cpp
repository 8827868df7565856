#include "platform/AppPools.h"
#include "platform/DetachedThread.h"
#include "platform/drawing/Fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef VP_TEST_WIDGETS
#include <QApplication>
#endif

// Test programs that link the screens get a widget application, the others a GUI one for fonts
// and painting; both offscreen unless a platform is asked for, so they need no display at all.
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the program keeps in the user's cache folder (maps, moments) goes to one of the test
    // run's own, never to the cache of whoever runs the tests.
    QTemporaryDir cacheHome;
    if (cacheHome.isValid())
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    // The same for the data folder (the keys of encrypted clips, the reels): never the user's.
    QTemporaryDir dataHome;
    if (dataHome.isValid())
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
#ifdef VP_TEST_WIDGETS
    // Test discovery runs the program at build time without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    // The program's pools, for the whole run; their end waits for the jobs a test left (a
    // thumbnail, a map, a symbol drawn) while the application, its fonts and platform exist.
    AppPools pools;
    // As the programs do: the drawings' fonts once at start, before any test draws on any thread.
    Fonts::load();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // As the programs do: threads whose owners went (a closed player's decoder finishing its
    // step) end before the application and the statics they may use go.
    detachedthread::requestStopAll();
    detachedthread::waitForAll(std::chrono::seconds(30));
    return rc;
}
