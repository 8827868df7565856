#include "app/LibraryContent.h"

#include "app/MainWindow.h"
#include "app/VantorelProApp.h"
#include "library/LibraryViewModel.h"
#include "platform/MountWatcher.h"
#include "ui/library/ContentView.h"
#include "ui/library/EscapeKeyMonitor.h"
#include "ui/library/FileDialogFolderChooser.h"
#include "ui/library/LibraryToolbar.h"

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
    auto *model = new LibraryViewModel(app.defaults(), app.undoCoordinator(), std::move(deps));
    mounts->setParent(model);
    auto *holder = new ChooserHolder(window);
    auto *view = new ContentView(*model, app.defaults(), app.undoCoordinator(), holder->chooser);
    // The model outlives the view's own state: children go after the view's destructor body.
    model->setParent(view);
    holder->setParent(view);
    holder->chooser.setParentWidget(window);
    view->setCompilationStore(app.compilationStore());
    window->addToolBar(Qt::TopToolBarArea, new LibraryToolbar(*view, *model, app.defaults(), window));

    // While a screen (the viewer, the reel editor) is pushed over the list, Esc goes back one
    // level; with the list itself shown, Esc is the list's.
    QObject::connect(view, &ContentView::navigationDepthChanged, view, [view](int depth) {
        auto *monitor = view->findChild<EscapeKeyMonitor *>(QString(), Qt::FindDirectChildrenOnly);
        if (depth > 0 && !monitor) {
            new EscapeKeyMonitor(view, [view] { view->popNavigation(); });
        } else if (depth == 0 && monitor) {
            // Possibly from inside the monitor's own action: it goes once that has returned.
            monitor->setOnEscape({});
            monitor->deleteLater();
        }
    });
    return view;
}
