#pragma once

#include "library/LibrarySortOrder.h"
#include "model/EventTag.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

enum class MomentKind : int;

class CompilationStore;
class EncryptionCommands;
class QAbstractButton;
class QMessageBox;
class ExportSavePanel;
class FolderChooser;
class HighlightReelList;
class LibraryViewModel;
class LibraryWindowController;
class UndoCoordinator;
class UserDefaults;
class USBImportManager;

// The library window: the root content of the main window. Shows nothing until the library
// has loaded, then the empty state (with its folder drop target) or the sidebar with the event
// list, and pushes the screens that events are opened in on its own navigation stack.
//
// Ownership: the model, defaults, undo coordinator and folder chooser are not owned and must
// outlive the view. The view starts the library reload each time its root content comes on
// screen: when it is first shown, and whenever the user comes back from a pushed screen.
//
// Pushed screens get a header row with a back button over them; Alt+Left and the mouse's back
// button go back as well (BackNavigationMonitor). Esc is the window's owner's to give.
// Threads: GUI thread only. All decisions live in the controller (see controller()), which the
// toolbar and menus of the main window drive as well.
class ContentView : public QWidget
{
    Q_OBJECT

  public:
    ContentView(LibraryViewModel &model, UserDefaults &defaults, UndoCoordinator &undoCoordinator,
                FolderChooser &folderChooser, QWidget *parent = nullptr);
    ~ContentView() override;

    // The window's state and every action on it (tabs, filters, sort order, selection, import,
    // relink, library move, navigation). Lives as long as the view.
    LibraryWindowController &controller();
    // The commands for the cars' encrypted clips (unlock, keys files, decrypted copies), which the
    // main window's menu and the event menu run.
    EncryptionCommands &encryptionCommands();
    // The notice of a damaged settings file set aside, while it shows.
    QMessageBox *setAsideNotice() const;
    // The notice of entries of the settings file left out one by one, while it shows.
    QMessageBox *unreadableEntriesNotice() const;
    // The window's drive import; its sheets and alert are presented over this view.
    USBImportManager &usbManager();

    // ---- For the toolbar and menus of the main window ----
    LibrarySortOrder sortOrder() const;
    void setSortOrder(LibrarySortOrder order);
    std::optional<EventTag> filterTag() const;
    void setFilterTag(std::optional<EventTag> tag);
    std::optional<MomentKind> filterMoment() const;
    void setFilterMoment(std::optional<MomentKind> kind);
    bool filterExternalOnly() const;
    void setFilterExternalOnly(bool on);
    // True while a relink started by startRelink() runs.
    bool isRelinking() const;
    // Relinks moved events unless one started here still runs.
    void startRelink();
    // The folder import panel; imports what the user chooses.
    void openImportPanel();
    // "Move Library to…": presets every library root and asks for the destination; on a choice
    // presents the migration sheet.
    void chooseLibraryMigrationDestination();

    // ---- Highlight reels ----
    // The application's reel store (not owned; must outlive the view): fills the sidebar's
    // highlights pane with the reel list, whose reels open on this window's navigation stack.
    // Without one the pane stays empty and no reel can be opened.
    void setCompilationStore(CompilationStore &store);
    HighlightReelList *highlightReelList() const;
    // The save panel reel exports ask (not owned; must outlive the editors) and what shows a
    // finished export; none: the desktop's save dialog and file manager.
    void setReelExportHooks(ExportSavePanel *panel, std::function<void(const QString &file)> reveal);

    // ---- Navigation ----
    // Number of screens pushed over the list (0: the list is shown).
    int navigationDepth() const;
    // The screen on top (the list's root content when nothing is pushed).
    QWidget *topScreen() const;
    // Removes the top screen; nothing when none is pushed.
    void popNavigation();
    // The header row's back button, shown while a screen is pushed.
    QAbstractButton *backButton() const;

  signals:
    // Any field the toolbar shows changed (sort order, filters, relinking).
    void toolbarStateChanged();
    // The navigation stack grew or shrank.
    void navigationDepthChanged(int depth);
    // The empty state's "Import from USB": the drive import belongs to the main window.
    void importFromUSBRequested(bool driveDetected);

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The editor of one reel (its save panel, its way to the library's events and its clips'
    // viewer).
    QWidget *reelEditorScreen(const QUuid &compilationID);
    void sync();
    void syncNavigation();
    void syncPopovers();
    void syncPreview(bool framesArrived);
    // Tells the folders the library left out (the alert grows while it is up).
    void syncLeftOutNotice();
    void syncNoEventsNotice();
    // Tells once, when the window shows, that entries of the settings were left out.
    void syncUnreadableEntriesNotice();

    struct Private;
    std::unique_ptr<Private> d;
};
