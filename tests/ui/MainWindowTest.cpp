/*
 * Builds a library of generated sample events and opens the real main window over it, then drives
 * that window through its toolbar, its menus and Escape key presses. Each test first imports the
 * footage with a separate view model and undo coordinator. It then stores the running version as
 * "lastSeenVersion" and only then builds the MainWindow, whose own library controller must load
 * what the importer stored. The first test checks the menu titles, how toolbar actions change the
 * content view and the stored defaults, and how Escape moves back through the navigation levels.
 * The second checks that Edit's Undo and Redo follow renames and tag changes.
 */
#include "app/MainWindow.h"
#include "AppTestSupport.h"
#include "app/MenuBarBinder.h"
#include "app/MenuCommands.h"
#include "library/LibraryViewModel.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryToolbar.h"
#include "ui/library/LibraryWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>

namespace main_window_test
{

namespace
{
// Pumps the event loop in 10 ms slices until `done` holds or `ms` pass. It then asks `done` once
// more, so a condition that came true on the last pass still counts as success.
bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Sends ShortcutOverride before the KeyPress, which is the order Qt uses for a real key. The
// override starts ignored, so the key is claimed only if the target accepts it.
void pressEscape(QWidget *target)
{
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(target, &override);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}
} // namespace

// The real window over generated footage: the library loads, the menus are there, and Esc goes
// back from an opened event only while no dialog is open.
TEST(MainWindow, OpensTheLibraryAndEscGoesBackOneLevel)
{
    AppFixture f;
    const QString saved = f.dir.filePath("TeslaCam/SavedClips");
    // Two one-camera events an hour apart (10:00 and 11:00), each with its own seed. The test
    // later expects exactly two rows from them.
    for (int i = 0; i < 2; ++i) {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(10 + i, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 1;
        spec.fps = 10;
        spec.cameras = {"front"};
        spec.seed = i + 1;
        // An empty returned path means the event could not be written.
        ASSERT_FALSE(sample::writeEvent(saved, spec).isEmpty());
    }
    {
        // The importer has its own undo coordinator and lives only in this block. The window's
        // controller must therefore find the events through what was stored, not through this
        // object.
        UndoCoordinator undo;
        LibraryViewModel importer(*f.defaults, undo, AppPools::current());
        importer.importFolders({f.dir.filePath("TeslaCam")});
        // The import runs on a worker, so the loop pumps events until isImporting() turns false.
        while (importer.isImporting()) // the walk runs on a worker
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());

    MainWindow window(*f.app, MainWindow::defaultContent());
    window.show();
    EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(900, 600));
    QStringList menus;
    for (QAction *a : window.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&Overlays", "&Help"}));

    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    ASSERT_TRUE(content);
    LibraryWindowController &controller = content->controller();
    // The window's controller loads on its own, so the test waits for it before counting the
    // ordered events.
    ASSERT_TRUE(waitFor([&] { return controller.model().isLoaded(); }));
    ASSERT_EQ(controller.list().ordered.size(), 2);

    // The toolbar drives the window's filter and order.
    auto *toolbar = window.findChild<LibraryToolbar *>();
    ASSERT_TRUE(toolbar);
    // Each toolbar id is checked against the content view's state: a tag filter, then clearing it,
    // then a sort order. The sort order is also written to defaults as "nameZA".
    toolbar->perform("filter.tag.red");
    EXPECT_EQ(content->filterTag(), std::optional<EventTag>(EventTag::red));
    EXPECT_EQ(librarytoolbar::filterSymbol(toolbar->state()), "line.3.horizontal.decrease.circle.fill");
    toolbar->perform("filter.allTags");
    EXPECT_FALSE(content->filterTag());
    toolbar->perform("sort.nameZA");
    EXPECT_EQ(content->sortOrder(), LibrarySortOrder::nameZA);
    EXPECT_EQ(f.defaults->string("librarySortOrder"), std::optional<QString>("nameZA"));
    // The USB auto-detect action must end with the stored flag false.
    toolbar->perform("usb.autoDetect");
    EXPECT_EQ(f.defaults->boolValue("USBAutoDetectEnabled"), std::optional(false));

    // Esc on the list is the list's own.
    pressEscape(content);
    // At depth 0 the list keeps Escape for itself, and the depth stays 0.
    EXPECT_EQ(content->navigationDepth(), 0);

    controller.openEvent(controller.list().ordered.first());
    ASSERT_EQ(content->navigationDepth(), 1);
    QApplication::processEvents();
    // A dialog over the window gets its Esc; the viewer stays.
    {
        // While the modal dialog is open, the Escape sent to it must leave the opened event at
        // depth 1.
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        pressEscape(&dialog);
        EXPECT_EQ(content->navigationDepth(), 1);
    }
    // Escape goes to whatever has focus after the dialog closes, or to the content view if nothing
    // does.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : content;
    pressEscape(focus);
    EXPECT_EQ(content->navigationDepth(), 0);
    // Flushes deleteLater'd objects left by closing the viewer before the event is opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Back on the list, Esc no longer goes anywhere; opening again goes back exactly one level.
    controller.openEvent(controller.list().ordered.first());
    QApplication::processEvents();
    pressEscape(content);
    EXPECT_EQ(content->navigationDepth(), 0);
}

// Edit ▸ Undo and Redo follow what is done to events in the library window: a rename and a tag
// change enable Undo at once; undoing enables Redo.
TEST(MainWindow, EditUndoFollowsRenamesAndTagChangesInTheLibrary)
{
    AppFixture f;
    const QString folder = f.dir.filePath("TeslaCam/SavedClips/2024-05-01_10-00-00");
    // One empty file named like a front-camera minute. The test only needs import to list one
    // event from it.
    QDir().mkpath(folder);
    {
        QFile minute(folder + "/2024-05-01_10-00-front.mp4");
        ASSERT_TRUE(minute.open(QIODevice::WriteOnly));
    }
    {
        UndoCoordinator undo;
        LibraryViewModel importer(*f.defaults, undo, AppPools::current());
        importer.importFolders({f.dir.filePath("TeslaCam")});
        while (importer.isImporting()) // the walk runs on a worker
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    f.defaults->setString("lastSeenVersion", VantorelProApp::version());
    MainWindow window(*f.app, MainWindow::defaultContent());
    window.show();
    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    ASSERT_TRUE(content);
    LibraryWindowController &controller = content->controller();
    // Waits for exactly one event, so first() below is that one event.
    ASSERT_TRUE(
        waitFor([&] { return controller.model().isLoaded() && controller.list().ordered.size() == 1; }));
    // The menu actions are looked up by command id. Their enabled state is what the user sees in
    // Edit.
    QAction *undo = window.menus().action(menucommands::undo);
    QAction *redo = window.menus().action(menucommands::redo);
    ASSERT_TRUE(undo && redo);
    EXPECT_FALSE(undo->isEnabled());

    const ClipModel event = controller.list().ordered.first();
    controller.beginRenaming(event);
    controller.setRenamingText("Coast road");
    // A rename is begin, set text, then commit. Undo must light up at once and Redo must stay off.
    controller.commitRename();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    window.perform(menucommands::undo);
    // Undoing restores the folder's own name as the event name.
    EXPECT_EQ(controller.model().clips().first().name, "2024-05-01_10-00-00");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());

    // A new undoable change after an undo enables Undo again and clears Redo.
    controller.toggleTag(EventTag::red, controller.model().clips().first());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
}

} // namespace main_window_test
