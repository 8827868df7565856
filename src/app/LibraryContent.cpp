#include "app/LibraryContent.h"

#include "app/MainWindow.h"
#include "app/VantorelProApp.h"
#include "library/LibraryViewModel.h"
#include "platform/MountWatcher.h"
#include "ui/library/ContentView.h"
#include "ui/library/EscapeKeyMonitor.h"
#include "ui/library/FileDialogFolderChooser.h"
#include "ui/library/LibraryToolbar.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"

namespace
{
// Keeps the folder panels alive exactly as long as the content.
struct ChooserHolder : QObject {
    explicit ChooserHolder(QWidget *parent) : QObject(parent), chooser(parent) {}
    FileDialogFolderChooser chooser;
};
} // namespace

ContentView *librarycontent::make(MainWindow *window)
{
    VantorelProApp &app = window->app();
    // One mount watcher for the library (detached drives) and the drive import (new drives); the
    // drive import starts it when the window is first shown.
    auto *mounts = new MountWatcher;
    LibraryViewModel::Dependencies deps;
    deps.mountWatcher = mounts;
    auto *model = new LibraryViewModel(app.defaults(), app.undoCoordinator(), app.pools(), std::move(deps));
    mounts->setParent(model);
    auto *holder = new ChooserHolder(window);
    auto *view = new ContentView(*model, app.defaults(), app.undoCoordinator(), holder->chooser);
    // The model outlives the view's own state: children go after the view's destructor body.
    model->setParent(view);
    holder->setParent(view);
    holder->chooser.setParentWidget(window);
    view->setCompilationStore(app.compilationStore());
    window->addToolBar(Qt::TopToolBarArea, new LibraryToolbar(*view, *model, app.defaults(), window));

    // While the viewer of an event or the reel editor is on top, Esc goes back one level. The
    // viewer of a reel clip (and its placeholder) leaves by Save Back or the back button: Esc
    // stays that screen's own there, as it is the list's with the list shown.
    QObject::connect(view, &ContentView::navigationDepthChanged, view, [view](int depth) {
        auto *monitor = view->findChild<EscapeKeyMonitor *>(QString(), Qt::FindDirectChildrenOnly);
        const QList<NavigationItem> &path = view->controller().navigationPath();
        const bool goesBack =
            depth > 0 && !path.isEmpty() && path.last().kind != NavigationItem::Kind::compilationClip;
        if (goesBack && !monitor) {
            // In the viewer, Esc first ends what the viewer is in the middle of (trimming,
            // marking plates, a drag); the next one goes back.
            new EscapeKeyMonitor(view, [view] {
                auto *viewer = qobject_cast<ViewerWindow *>(view->topScreen());
                if (viewer && viewer->view() && viewer->view()->endMode())
                    return;
                view->popNavigation();
            });
        } else if (!goesBack && monitor) {
            // Possibly from inside the monitor's own action: it goes once that has returned. It
            // leaves the screen at once, so a screen pushed before then gets a monitor of its own
            // (installed later, that one sees Esc first).
            monitor->setOnEscape({});
            monitor->setParent(nullptr);
            monitor->deleteLater();
        }
    });
    return view;
}
