/*
 * Renders the library's main window offscreen to a PNG, optionally with rows selected or hovered,
 * a search, the highlights pane, a reel, an event's viewer or a toolbar menu open. Settings and
 * the reel store are copied into a temporary folder, so the app reads and writes only those
 * copies. After the window shows, the code waits for the library to load, the moment index to
 * finish and the thumbnails to go quiet. It then applies selection, hover, event and menu in that
 * order. The saved picture is the window composited with every other visible top-level window.
 */
#include "Shot.h"

#include "app/HelpPresenter.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "highlights/CompilationStore.h"
#include "library/LibraryViewModel.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerWindow.h"
#include "usb/USBImportManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>

namespace shot
{
namespace
{
// Runs the event loop for a fixed time in slices of at most 10 ms. Unlike waitFor it has no
// condition, so it always takes the full ms.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The window with every popup and sheet over it, as the user sees them.
QImage composite(QWidget &window)
{
    // Popups and sheets are top-level windows of their own, so a grab of the window alone would
    // miss them. Each one is drawn at its offset from the window's top-left, e.g. a menu at global
    // (300, 220) over a window at (100, 100) lands at (200, 120).
    QImage image = window.grab().toImage();
    QPainter p(&image);
    const QPoint origin = window.geometry().topLeft();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Skips the window itself, hidden windows and any window that contains it, so nothing is
        // drawn twice or under the picture.
        if (w == &window || !w->isVisible() || w->isAncestorOf(&window))
            continue;
        p.drawPixmap(w->geometry().topLeft() - origin, w->grab());
    }
    return image;
}
} // namespace

// Options go through the shared parse with a callback that returns false for an unknown option or
// a bad value. An empty result from parse means a usage error.
int library(const QStringList &args)
{
    std::optional<int> select, hover;
    QString search, menuName, usbDestination, pane, store;
    std::optional<int> openReel, openEvent;
    bool hasSearch = false;
    const auto common = parse(args, [&](const QString &option, const QString &value) {
        bool ok = false;
        // --select and --hover take a non-negative index into the listed events; "-1" or "two"
        // fail the parse.
        if (option == u"--select" || option == u"--hover") {
            const int n = value.toInt(&ok);
            if (!ok || n < 0)
                return false;
            (option == u"--select" ? select : hover) = n;
            return true;
        }
        if (option == u"--menu") {
            menuName = value;
            return true;
        }
        if (option == u"--usb-destination") {
            usbDestination = value;
            return true;
        }
        if (option == u"--pane") {
            pane = value;
            // Any pane other than events or highlights fails the parse even though the text was
            // stored.
            return pane == u"events" || pane == u"highlights";
        }
        if (option == u"--store") {
            store = value;
            return true;
        }
        if (option == u"--open-reel") {
            const int n = value.toInt(&ok);
            if (!ok || n < 0)
                return false;
            openReel = n;
            return true;
        }
        if (option == u"--open-event") {
            const int n = value.toInt(&ok);
            if (!ok || n < 0)
                return false;
            openEvent = n;
            return true;
        }
        if (option == u"--search") {
            search = value;
            hasSearch = true;
            return true;
        }
        return false;
    });
    // Exit status 2 marks a usage error, 1 a failure while rendering.
    if (!common)
        return 2;

    QTemporaryDir dir;
    const QString settingsFile = dir.filePath(QStringLiteral("UserDefaults.json"));
    // Without --settings nothing is copied and the defaults start from a path in the fresh
    // temporary folder.
    if (!common->settings.isEmpty() && !QFile::copy(common->settings, settingsFile)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(common->settings));
        return 1;
    }
    UserDefaults defaults(settingsFile);
    // The picture shows the window as asked: no remembered frame, no What's New sheet.
    defaults.remove(QString::fromLatin1(MainWindow::frameKey));
    defaults.setString(QString::fromLatin1(HelpPresenter::lastSeenVersionKey), VantorelProApp::version());
    UpdateChecker updates(QString(), VantorelProApp::version(), {});
    VantorelProApp app(defaults, UndoCoordinator::shared(), updates, AppPools::current());
    // The reels shown come from a copy of --store (none: an empty store), never the user's file.
    const QString storeFile = dir.filePath(QStringLiteral("compilations.json"));
    // Without --store, the store path names no file yet in the temporary folder.
    if (!store.isEmpty() && !QFile::copy(store, storeFile)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(store));
        return 1;
    }
    CompilationStore reels(storeFile);
    app.setCompilationStore(&reels);

    MainWindow window(app, MainWindow::defaultContent());
    // The USB destination is saved before the window shows; a missing library view is reported
    // just below.
    if (auto *content = qobject_cast<ContentView *>(window.centralWidget());
        content && !usbDestination.isEmpty())
        content->usbManager().saveDestinationBookmark(usbDestination); // into the copied settings
    window.resize(common->size);
    window.show();
    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    if (!content) {
        std::fprintf(stderr, "the window has no library\n");
        return 1;
    }
    LibraryWindowController &controller = content->controller();
    LibraryViewModel &model = controller.model();
    // The library gets up to 60 s to load; past that the shot fails.
    if (!waitFor([&] { return model.isLoaded(); }, 60000)) {
        std::fprintf(stderr, "the library did not finish loading\n");
        return 1;
    }
    // The rows show the moments the index finds; the shot waits for them as for the thumbnails.
    if (!waitFor([&] { return !model.momentIndex().isWorking(); }, 120000))
        std::fprintf(stderr, "moments were still being found\n");
    settle(50);

    // The search is applied before the list is read, so --select and --hover count within the
    // filtered order; "--search x --select 0" picks the first matching event.
    if (hasSearch) {
        controller.expandSearch();
        controller.setEventSearchText(search);
    }
    const QList<ClipModel> listed = controller.list().ordered;
    // Indices past the end print how many events are listed and yield nothing, which ends the shot
    // with status 1.
    auto nth = [&](int n) -> std::optional<ClipModel> {
        if (n >= listed.size()) {
            std::fprintf(stderr, "only %d events are listed\n", int(listed.size()));
            return std::nullopt;
        }
        return listed[n];
    };
    // Opening a reel also switches to the highlights pane, since the reel lives there.
    if (pane == u"highlights" || openReel)
        controller.setSidebarPane(SidebarPane::compilations);
    if (openReel) {
        // Reel indices count the store's compilations in order; with 2 reels, --open-reel 2 fails.
        if (*openReel >= int(reels.compilations().size())) {
            std::fprintf(stderr, "the store holds only %d reels\n", int(reels.compilations().size()));
            return 1;
        }
        controller.openCompilation(reels.compilations()[*openReel].id);
    }
    if (select) {
        const auto clip = nth(*select);
        if (!clip)
            return 1;
        controller.setSelectedClipIDs(QSet<QString>{clip->id});
    }

    // The rows ask for their thumbnails while they paint: paint until no thumbnail is being
    // made or waiting to be published, three times running.
    int quiet = 0;
    // Each grab paints the rows, which may start new thumbnails, so idleness must hold on three
    // polls in a row; busy, idle, idle, busy resets the count to 0. The 60 s limit is not checked,
    // so the shot is taken anyway.
    waitFor(
        [&] {
            window.grab();
            const bool idle = model.thumbnailTasks().isEmpty() && model.pendingThumbnails().isEmpty() &&
                              !model.thumbnailFlushScheduled();
            quiet = idle ? quiet + 1 : 0;
            return quiet >= 3;
        },
        60000);

    if (hover) {
        const auto clip = nth(*hover);
        if (!clip)
            return 1;
        // The hover starts the strobe; the 700 ms settle passes the dwell before strobe tasks
        // exist, then painting continues until none remain.
        controller.thumbnailHoverChanged(true, *clip);
        settle(700); // past the hover dwell
        waitFor(
            [&] {
                window.grab();
                return model.strobeTasks().isEmpty();
            },
            30000);
        settle(100);
    }

    if (openEvent) {
        // The event's screen over the list, as a double click opens it, once its picture is up.
        const auto clip = nth(*openEvent);
        if (!clip)
            return 1;
        // The opened screen must be a ViewerWindow on top of the content, and its view must appear
        // within 60 s.
        controller.openEvent(*clip);
        auto *viewer = qobject_cast<ViewerWindow *>(content->topScreen());
        if (!viewer || !waitFor([&] { return viewer->view() != nullptr; }, 60000)) {
            std::fprintf(stderr, "the event's viewer did not open\n");
            return 1;
        }
        settle(1500);
    }

    if (!menuName.isEmpty()) {
        // A toolbar menu, opened under its button as a click would (without running its loop).
        QToolButton *button = nullptr;
        // A button matches only if its accessible name equals --menu and it has a menu; if several
        // match, the last one found wins.
        for (QToolButton *b : window.findChildren<QToolButton *>())
            if (b->accessibleName() == menuName && b->menu())
                button = b;
        if (!button) {
            std::fprintf(stderr, "the toolbar has no menu \"%s\"\n", qPrintable(menuName));
            return 1;
        }
        // The aboutToShow signal is emitted by hand so menus that fill themselves then have their
        // items; popup rather than exec keeps this code from blocking.
        emit button->menu()->aboutToShow();
        button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        settle(200);
    }

    // The composite includes the popped-up menu and any viewer window opened above.
    const QImage image = composite(window);
    if (image.isNull() || !image.save(common->out, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(common->out));
        return 1;
    }
    return 0;
}
} // namespace shot
