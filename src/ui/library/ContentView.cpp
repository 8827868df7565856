#include "ui/library/ContentView.h"

#include "library/LibraryViewModel.h"
#include "ui/library/LibraryWindowController.h"

struct ContentView::Private {
    LibraryWindowController controller;
    Private(LibraryViewModel &model, UserDefaults &defaults, FolderChooser &chooser)
        : controller(model, defaults, chooser)
    {
    }
};

ContentView::ContentView(LibraryViewModel &model, UserDefaults &defaults, UndoCoordinator &,
                         FolderChooser &chooser, QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>(model, defaults, chooser))
{
}

ContentView::~ContentView() = default;
LibraryWindowController &ContentView::controller()
{
    return d->controller;
}
LibrarySortOrder ContentView::sortOrder() const
{
    return d->controller.sortOrder();
}
void ContentView::setSortOrder(LibrarySortOrder order)
{
    d->controller.setSortOrder(order);
}
std::optional<EventTag> ContentView::filterTag() const
{
    return d->controller.filterTag();
}
void ContentView::setFilterTag(std::optional<EventTag> tag)
{
    d->controller.setFilterTag(tag);
}
bool ContentView::filterExternalOnly() const
{
    return d->controller.filterExternalOnly();
}
void ContentView::setFilterExternalOnly(bool on)
{
    d->controller.setFilterExternalOnly(on);
}
bool ContentView::isRelinking() const
{
    return d->controller.isRelinking();
}
void ContentView::startRelink()
{
    d->controller.startRelink();
}
void ContentView::openImportPanel()
{
    d->controller.openImportPanel();
}
void ContentView::chooseLibraryMigrationDestination()
{
    d->controller.chooseLibraryMigrationDestination();
}
int ContentView::navigationDepth() const
{
    return int(d->controller.navigationPath().size());
}
void ContentView::popNavigation()
{
    d->controller.popNavigation();
}
void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}
