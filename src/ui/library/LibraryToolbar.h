#pragma once

#include "library/LibrarySortOrder.h"
#include "model/EventTag.h"
#ifndef Q_MOC_RUN
#include "telemetry/MomentDetector.h"
#endif
#include "ui/common/MenuNode.h"

#include <QToolBar>

#include <cstdint>
#include <functional>
#include <optional>

class ContentView;
class LibraryViewModel;
class QMenu;
class QToolButton;
class USBImportManager;
class UserDefaults;

// What the library toolbar shows; it keeps no state of its own.
struct LibraryToolbarState {
    bool isRelinking = false;
    std::optional<EventTag> filterTag;
    std::optional<MomentKind> filterMoment;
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
// The filter button's symbol: filled while a tag, moment or the external-disk filter is on.
QString filterSymbol(const LibraryToolbarState &s);
QString sortTitle(LibrarySortOrder order);
QString sortSymbol(LibrarySortOrder order);

} // namespace librarytoolbar

// The library window's toolbar: Relink and Import, the USB Import menu, the Filter menu and the
// Sort menu. Menus are rebuilt from the state each time they open; the Relink colour and the
// filter symbol follow the window's state as it changes.
//
// The toolbar belongs to the list: while a screen is pushed over it (an opened event, a
// highlight reel) the toolbar is hidden and disabled, and perform() does nothing.
//
// The USB entries read and call the content view's drive import (ContentView::usbManager()).
// The destination line needs the stored bookmark resolved, which looks at the mount table and
// the drive: that is done off the GUI thread when the toolbar is made, when the USB menu opens
// and when the destination changes; the menu shows the last answer and follows a new one.
//
// GUI thread only. The content view, the model and the defaults must outlive the toolbar.
class LibraryToolbar : public QToolBar
{
    Q_OBJECT

  public:
    LibraryToolbar(ContentView &content, LibraryViewModel &model, UserDefaults &defaults,
                   QWidget *parent = nullptr);

    // Reads no disk: the destination is the last one resolved.
    LibraryToolbarState state() const;
    // Runs a menu entry by its id; nothing while a screen is pushed over the list.
    void perform(const QString &id);

    // Where the destination's resolution comes from: given on the GUI thread, it returns the
    // work to run off it (nullopt: nothing stored). Empty: the drive import's stored destination.
    using DestinationResolver = std::function<std::optional<QString>()>;
    using DestinationSource = std::function<std::optional<DestinationResolver>()>;
    void setDestinationSource(DestinationSource source);
    // Resolves the stored destination again in the background.
    void refreshDestination();

  signals:
    // A resolution of the destination came back (whether or not it changed the line).
    void destinationResolved();

  private:
    void refresh();
    void setDestination(std::optional<QString> path);
    void navigationDepthChanged(int depth);
    QToolButton *menuButton(const QString &title, const QString &help,
                            std::function<std::vector<MenuNode>()> tree);

    ContentView &m_content;
    USBImportManager &m_usb;
    LibraryViewModel &m_model;
    UserDefaults &m_defaults;
    QToolButton *m_relink = nullptr;
    class QProgressBar *m_importing = nullptr; // busy while an import walks its folders
    class QAction *m_importingAction = nullptr;
    QToolButton *m_filter = nullptr;
    QMenu *m_usbMenu = nullptr;
    std::function<void()> m_rebuildUsbMenu;
    DestinationSource m_destinationSource;
    std::optional<QString> m_destinationPath;
    uint64_t m_destinationTicket = 0; // raised by every resolution started
    bool m_hiddenForScreen = false;
    std::optional<bool> m_shownRelinking;
    QString m_shownFilterSymbol;
};
