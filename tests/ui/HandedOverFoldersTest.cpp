// Folders a later start hands to the running program go to its one library window, whatever that
// window shows: an event handed over opens in it, over the screen it showed (paused; Back returns
// there), and no second window comes up to take them, so Help opens once.

#include "AppTestSupport.h"
#include "app/HelpPresenter.h"
#include "app/HelpView.h"
#include "app/MainWindow.h"
#include "app/MenuCommands.h"
#include "library/LibraryViewModel.h"
#include "sample/SampleFootage.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace handed_over_folders_test
{

namespace
{

// Polls the condition, running Qt events in 10 ms slices, until it holds or the time runs out (60
// s by default). The condition is asked once more at the end, so it still counts if it became true
// during the last slice.
bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Collects the visible top-level MainWindows that belong to this app object. Hidden windows and
// windows of another app object are not counted, so a second window that came up to take the
// folders would make the list two long.
QList<MainWindow *> mainWindows(const VantorelProApp &app)
{
    QList<MainWindow *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<MainWindow *>(w); window && &window->app() == &app && w->isVisible())
            windows.append(window);
    return windows;
}

// Gives the folder URL of the last item on the content view's navigation path, but only when that
// item is an event. On the list, or with an empty path, it gives an empty string, which never
// equals an event's folder. It relies on the central widget being a ContentView.
QString shownEvent(MainWindow &window)
{
    const auto &path = qobject_cast<ContentView *>(window.centralWidget())->controller().navigationPath();
    return path.isEmpty() || path.last().kind != NavigationItem::Kind::event ? QString()
                                                                             : path.last().clip.folderURL;
}

} // namespace

TEST(HandedOverFolders, OneWindowTakesThemAndAnEventHandedOverOpensInIt)
{
    AppFixture f;
    f.defaults->setString("lastSeenVersion", VantorelProApp::version()); // no What's New sheet
    QStringList events;
    // Three events one day apart, so each is written to a folder of its own under SavedClips. An
    // empty path back from writeEvent stops the test at once.
    for (int i = 0; i < 3; ++i) {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1 + i), QTime(9, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 20;
        spec.fps = 10;
        spec.size = QSize(32, 32);
        spec.cameras = {"front"};
        spec.telemetry = false;
        events << sample::writeEvent(f.dir.filePath("drive/TeslaCam/SavedClips"), spec);
        ASSERT_FALSE(events.last().isEmpty());
    }

    // The first start: no window yet, so one is made.
    MainWindow *window = MainWindow::windowForFolders(*f.app, MainWindow::defaultContent());
    ASSERT_TRUE(window);
    window->openFolders({events[0]});
    ASSERT_TRUE(waitFor([&] { return shownEvent(*window) == events[0]; }));
    auto *content = qobject_cast<ContentView *>(window->centralWidget());
    ViewerWindow *firstViewer = content->findChild<ViewerWindow *>();
    ASSERT_TRUE(firstViewer);
    // The viewer's view and the clip's duration arrive later than the window does. The test waits
    // until more than 10 s are known before it plays, so that isPlaying later reflects a real
    // playing state.
    ASSERT_TRUE(waitFor([&] { return firstViewer->view() != nullptr; }));
    ViewerViewModel &first = firstViewer->view()->viewModel();
    ASSERT_TRUE(waitFor([&] { return first.duration().isNumeric() && first.duration().seconds() > 10; }));
    first.play();
    ASSERT_TRUE(first.isPlaying());

    // Later starts, while an event is on screen.
    struct Step {
        const char *what;
        QStringList folders;
        QString shown;
        // The navigation depth expected afterwards: the list plus one for each event opened over
        // it. It is 2 after the second event and 3 after the third. Handing over the shown event
        // again, a parent folder or nothing leaves it unchanged.
        int depth;
    } steps[] = {
        {"another event opens over the one shown", {events[1]}, events[1], 2},
        {"the event shown stays as it is", {events[1]}, events[1], 2},
        {"a folder of events adds them and opens none", {f.dir.filePath("drive/TeslaCam")}, events[1], 2},
        {"a third event opens over the second", {events[2]}, events[2], 3},
        {"nothing: the window comes forward", {}, events[2], 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Each step stands for a later start. It asks for a window the same way the first start
        // did and must get the existing one back.
        MainWindow *target = MainWindow::windowForFolders(*f.app, MainWindow::defaultContent());
        EXPECT_EQ(target, window);
        target->openFolders(step.folders);
        // Waiting on the import as well is needed because a folder of events adds clips without
        // changing the event shown. Waiting only on the event shown would succeed before the
        // import ended.
        ASSERT_TRUE(waitFor([&] {
            return !content->controller().model().isImporting() && shownEvent(*window) == step.shown;
        }));
        // One more pass of events, so the depth and the window count are read after whatever the
        // last change posted.
        QApplication::processEvents();
        EXPECT_EQ(content->navigationDepth(), step.depth);
        EXPECT_EQ(mainWindows(*f.app).size(), 1);
        EXPECT_FALSE(first.isPlaying()) << "the event put out of sight plays on";
    }
    // Three clips after every step: events handed over again, or found again through their parent
    // folder, are not added twice.
    EXPECT_EQ(content->controller().model().clips().size(), 3);

    // Help opens once, in the one window.
    window->perform(menucommands::help);
    // Help comes up after the command returns. Once the presenter has a view, the test counts
    // every visible top-level HelpView; exactly one proves that no other window opened its own.
    ASSERT_TRUE(waitFor([&] { return window->helpPresenter().helpView() != nullptr; }));
    int helps = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        helps += qobject_cast<HelpView *>(w) && w->isVisible() ? 1 : 0;
    EXPECT_EQ(helps, 1);
    window->helpPresenter().helpView()->reject();

    // Back returns through the events that were shown to the list.
    content->controller().popNavigation();
    EXPECT_EQ(shownEvent(*window), events[1]);
    content->controller().popNavigation();
    EXPECT_EQ(shownEvent(*window), events[0]);

    window->close();
    // Runs the deleteLater deletions that closing the window posted, before the fixture is torn
    // down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace handed_over_folders_test
