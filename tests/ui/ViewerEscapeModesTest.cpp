// Esc in the viewer of an event opened from the library, as a user presses it: while the viewer is
// trimming, marking plates or in the middle of a drag on the timeline, the first Esc ends that and
// the viewer stays; the next Esc goes back to the list.
#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "library/LibraryViewModel.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "support/UserInput.h"
#include "support/WindowWait.h"
#include "ui/keys/EncryptedClipsNotice.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace viewer_escape_modes_test
{

namespace
{

using window_test::waitUntil;

// The key goes where the keyboard sends it: to the widget with the focus.
void pressEscape(QWidget *fallback)
{
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    user_input::press(focus, Qt::Key_Escape);
}

// A one-minute event of the front camera alone under TeslaCam/SavedClips; its folder.
QString writeFrontEvent(AppFixture &f, const QDate &day)
{
    sample::EventSpec spec;
    spec.start = QDateTime(day, QTime(10, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front"};
    return sample::writeEvent(f.dir.filePath("TeslaCam/SavedClips"), spec);
}

// The TeslaCam folder imported into the library the next window shows.
bool importTeslaCam(AppFixture &f)
{
    UndoCoordinator undo;
    LibraryViewModel importer(*f.defaults, undo, AppPools::current());
    importer.importFolders({f.dir.filePath("TeslaCam")});
    return waitUntil([&] { return !importer.isImporting(); }, 60000);
}

} // namespace

TEST(ViewerEscapeModes, EscEndsTrimmingOrMarkingPlatesBeforeItLeavesTheViewer)
{
    AppFixture f;
    ASSERT_FALSE(writeFrontEvent(f, QDate(2024, 5, 1)).isEmpty());
    ASSERT_TRUE(importTeslaCam(f));
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());
    MainWindow window(*f.app, MainWindow::defaultContent());
    window.show();
    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    ASSERT_TRUE(content);
    LibraryWindowController &controller = content->controller();
    ASSERT_TRUE(waitUntil(
        [&] { return controller.model().isLoaded() && controller.list().ordered.size() == 1; }, 60000));

    const auto clickButton = [](ViewerControlBar::Command c) {
        return [c](ViewerView &v) { user_input::click(v.controlBar()->button(c)); };
    };
    const struct Mode {
        const char *name;
        std::function<void(ViewerView &)> start;
        std::function<bool(ViewerView &)> on;
    } modes[] = {
        {"trimming", clickButton(ViewerControlBar::Command::trim),
         [](ViewerView &v) { return v.isTrimModeEnabled(); }},
        {"marking plates", clickButton(ViewerControlBar::Command::plates),
         [](ViewerView &v) { return v.viewModel().markingPlates(); }},
        // The playhead dragged along the track, the button still held.
        {"dragging on the timeline",
         [](ViewerView &v) {
             EditTimeline *t = v.editTimeline();
             const QPointF from = t->trackRect().center();
             QMouseEvent press(QEvent::MouseButtonPress, from, t->mapToGlobal(from), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(t, &press);
             const QPointF to = from + QPointF(40, 0);
             QMouseEvent move(QEvent::MouseMove, to, t->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
             QApplication::sendEvent(t, &move);
         },
         [](ViewerView &v) { return v.editTimeline()->gestureInProgress(); }},
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        controller.openEvent(controller.list().ordered.first());
        ASSERT_EQ(content->navigationDepth(), 1);
        auto *viewer = qobject_cast<ViewerWindow *>(content->topScreen());
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(waitUntil([&] { return viewer->view() != nullptr; }, 60000));
        ViewerView &view = *viewer->view();
        mode.start(view);
        ASSERT_TRUE(mode.on(view));

        pressEscape(&view);
        EXPECT_FALSE(mode.on(view)) << "the first Esc ends the mode";
        EXPECT_EQ(content->navigationDepth(), 1) << "and the viewer stays";
        pressEscape(&view);
        EXPECT_EQ(content->navigationDepth(), 0) << "the next Esc goes back to the list";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Over an event whose camera files the car encrypted and whose keys are not here, the viewer shows
// its notice in place of the cameras; Esc still goes back to the list.
TEST(ViewerEscapeModes, EscGoesBackFromTheNoticeOfLockedClips)
{
    AppFixture f;
    const QString folder = writeFrontEvent(f, QDate(2024, 5, 2));
    ASSERT_FALSE(folder.isEmpty());
    QString error;
    ASSERT_FALSE(sample::encryptEventFolder(folder, 61, &error).empty()) << error.toStdString();
    ASSERT_TRUE(importTeslaCam(f));
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());
    MainWindow window(*f.app, MainWindow::defaultContent());
    window.show();
    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    ASSERT_TRUE(content);
    LibraryWindowController &controller = content->controller();
    ASSERT_TRUE(waitUntil(
        [&] { return controller.model().isLoaded() && controller.list().ordered.size() == 1; }, 60000));

    controller.openEvent(controller.list().ordered.first());
    auto *viewer = qobject_cast<ViewerWindow *>(content->topScreen());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitUntil([&] { return viewer->encryptedClipsNotice() != nullptr; }, 60000));
    pressEscape(viewer->view());
    EXPECT_EQ(content->navigationDepth(), 0);
}

} // namespace viewer_escape_modes_test
