#include "app/LibraryContent.h"

#include "app/MainWindow.h"
#include "app/VantorelProApp.h"
#include "library/LibraryViewModel.h"
#include "ui/library/ContentView.h"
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
    auto *model = new LibraryViewModel(app.defaults(), app.undoCoordinator());
    auto *holder = new ChooserHolder(window);
    auto *view = new ContentView(*model, app.defaults(), app.undoCoordinator(), holder->chooser);
    // The model outlives the view's own state: children go after the view's destructor body.
    model->setParent(view);
    holder->setParent(view);
    holder->chooser.setParentWidget(window);
    window->addToolBar(Qt::TopToolBarArea, new LibraryToolbar(*view, *model, app.defaults(), window));
    return view;
}
