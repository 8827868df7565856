#pragma once

#include "app/MenuCommands.h"
#include "library/LibrarySortOrder.h"
#include "model/EventTag.h"

#include <QToolBar>

#include <optional>

class ContentView;
class LibraryViewModel;
class QToolButton;
class USBImportManager;
class UserDefaults;

// What the library toolbar shows; it keeps no state of its own.
struct LibraryToolbarState {
    bool isRelinking = false;
    std::optional<EventTag> filterTag;
    bool filterExternalOnly = false;
    LibrarySortOrder sortOrder = LibrarySortOrder::dateNewest;
    std::optional<QString> destinationPath; // the drive import's destination, when it resolves
    bool autoDetectEnabled = true;
    bool hideExternalWhenDetached = false;
    bool isCopying = false; // the drive import is copying: a second copy cannot start
};

// The toolbar's menus as data. Pure functions.
namespace librarytoolbar
{
std::vector<MenuNode> usbImportMenu(const LibraryToolbarState &s);
std::vector<MenuNode> filterMenu(const LibraryToolbarState &s);
std::vector<MenuNode> sortMenu(const LibraryToolbarState &s);
// The filter button's symbol: filled while a tag or the external-disk filter is on.
QString filterSymbol(const LibraryToolbarState &s);
QString sortTitle(LibrarySortOrder order);
QString sortSymbol(LibrarySortOrder order);

} // namespace librarytoolbar

// The library window's toolbar: Relink and Import, the USB Import menu, the Filter menu and the
// Sort menu. Menus are rebuilt from the state each time they open; the Relink colour and the
// filter symbol follow the window's state as it changes.
//
// The USB entries read and call the content view's drive import (ContentView::usbManager()).
//
// GUI thread only. The content view, the model and the defaults must outlive the toolbar.
class LibraryToolbar : public QToolBar
{
    Q_OBJECT

  public:
    LibraryToolbar(ContentView &content, LibraryViewModel &model, UserDefaults &defaults,
                   QWidget *parent = nullptr);

    LibraryToolbarState state() const;
    // Runs a menu entry by its id.
    void perform(const QString &id);

  private:
    void refresh();
    QToolButton *menuButton(const QString &title, const QString &help,
                            std::function<std::vector<MenuNode>()> tree);

    ContentView &m_content;
    USBImportManager &m_usb;
    LibraryViewModel &m_model;
    UserDefaults &m_defaults;
    QToolButton *m_relink = nullptr;
    QToolButton *m_filter = nullptr;
};
