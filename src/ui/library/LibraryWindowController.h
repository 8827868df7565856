#pragma once

#include "highlights/CompilationClipEdit.h"
#include "library/LibraryMigrationOutcome.h"
#include "library/LibraryRoot.h"
#include "library/LibrarySortOrder.h"
#include "library/VisibleEventList.h"
#include "model/ClipModel.h"
#include "model/EventTag.h"
#include "model/LibraryTab.h"
#include "ui/common/FileManagerReveal.h"
#include "ui/library/EventSelectionRules.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/LibraryMigrationPlan.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

class CompilationStore;
class FolderChooser;
class LibraryViewModel;
class Scheduler;
class UserDefaults;

// A screen pushed over the event list: an event (its viewer) or a highlight reel (its editor,
// which reads the reel by id from the store).
struct NavigationItem {
    enum class Kind { event, compilation, compilationClip };
    Kind kind = Kind::event;
    ClipModel clip;                                // event
    QUuid compilationID;                           // compilation
    std::optional<CompilationClipEdit> clipEdit{}; // compilationClip: a reel clip opened to be re-cut
};

// What the sidebar lists: the events or the highlight reels. Window state only, never stored.
enum class SidebarPane { events, compilations };

// The library window's presentation state and every decision on it, without widgets: the list
// and its choices, the selection and its click and key rules, opening events and coming back,
// removal, trash, rename, tags, moving events, relinking, the offline banner, importing and the
// library move. The widgets render from it and call it; it signals changed() after each change.
//
// Threads: GUI thread only. Deferred steps (the 0.1 s reselection, the next-turn select-all,
// the 0.5 s hover dwell) go through the injected scheduler so tests run them on virtual time;
// a step falling due after the controller is gone does nothing.
// Not owned: model, defaults, chooser, scheduler; they must outlive the controller.
class LibraryWindowController : public QObject
{
    Q_OBJECT

  public:
    // Free bytes of the file system holding a folder; nullopt when unreadable. May read the
    // disk; called when the migration sheet's estimate is built.
    using FreeSpace = std::function<std::optional<int64_t>(const QString &folder)>;
    // Is the path a folder (the relink check)?
    using IsFolder = std::function<bool(const QString &path)>;

    struct Dependencies {
        Scheduler *scheduler = nullptr; // null: the GUI thread's timers
        // How "Show in Files" reaches the desktop; empty members: the file manager over D-Bus,
        // else the parent folder's program.
        filemanagerreveal::Dependencies fileManager;
        FreeSpace freeSpace;  // empty: the file system's answer
        IsFolder isFolder;    // empty: QFileInfo
        QString moviesFolder; // empty: the desktop's Movies folder
    };

    LibraryWindowController(LibraryViewModel &model, UserDefaults &defaults, FolderChooser &chooser,
                            Dependencies dependencies, QObject *parent = nullptr);
    LibraryWindowController(LibraryViewModel &model, UserDefaults &defaults, FolderChooser &chooser,
                            QObject *parent = nullptr);
    ~LibraryWindowController() override;

    LibraryViewModel &model() { return m_model; }

    // ---- Settings ("librarySortOrder", "selectedTab", "seenRecentClipPaths") ----
    LibrarySortOrder sortOrder() const;
    void setSortOrder(LibrarySortOrder order);
    LibraryTab selectedTab() const;
    // Clears the selection and anchor; choosing Recent marks the Recent events seen.
    void setSelectedTab(LibraryTab tab);
    QSet<QString> seenRecentClipPaths() const;
    void markRecentClipsSeen();
    int unseenRecentCount() const;

    // ---- Filters and search ----
    std::optional<EventTag> filterTag() const { return m_filterTag; }
    void setFilterTag(std::optional<EventTag> tag);
    // Only events with a moment of this kind (the Filter menu's kinds); like the tag filter, a
    // window choice that is not stored.
    std::optional<MomentKind> filterMoment() const { return m_filterMoment; }
    void setFilterMoment(std::optional<MomentKind> kind);
    bool filterExternalOnly() const { return m_filterExternalOnly; }
    void setFilterExternalOnly(bool on);
    QString eventSearchText() const { return m_eventSearchText; }
    void setEventSearchText(const QString &text);
    bool isSearchExpanded() const { return m_isSearchExpanded; }
    void expandSearch();
    void clearSearch();
    // The search field lost the focus: an empty search closes.
    void searchFocusLost();

    // ---- The list (rebuilt when the library or the choices change) ----
    const visiblelist::EventListResult &list() const { return m_list; }
    const QList<ClipModel> &orderedEvents() const { return m_list.ordered; }
    visiblelist::EventListChoices choices() const;
    // Gathers the library's caches and marks (no disk access) for the list rules.
    visiblelist::EventListSources sources() const;
    // The moments of an event that the user's moment settings show; empty until the library's
    // index knows the event. Follows the index and the settings as they change.
    const std::vector<Moment> &moments(const ClipModel &clip) const;
    // "Finding moments… N of M" while the library's index works; empty otherwise.
    QString momentProgressText() const;
    // How many rebuilds ran (for tests and benchmarks).
    int rebuildCount() const { return m_rebuildCount; }

    // ---- Selection ----
    const QSet<QString> &selectedClipIDs() const { return m_selection.ids; }
    std::optional<QString> shiftAnchorID() const { return m_selection.anchor; }
    void setSelectedClipIDs(const QSet<QString> &ids); // the list view's own keyboard moves
    // The selected events the library holds, in library order (stale ids fall away).
    QList<ClipModel> selectedEvents() const;
    void handleRowTap(const ClipModel &clip, const selectionrules::RowClick &click);
    void selectAllListed();
    // Return / Space: true when handled.
    bool handleReturnKey();
    bool handleSpaceKey();
    bool isNoteFocused() const { return m_focusedNoteID.has_value(); }
    void setFocusedNoteID(std::optional<QString> id) { m_focusedNoteID = std::move(id); }
    std::optional<QString> takeScrollRequest();
    std::optional<QString> scrollToClipID() const { return m_scrollToClipID; }
    bool isDetached(const ClipModel &clip) const;

    // ---- Navigation ----
    const QList<NavigationItem> &navigationPath() const { return m_navigationPath; }
    void openEvent(const ClipModel &clip);
    // Asked before an event's viewer opens (an event, a reel clip of it): true when another
    // window already shows an editable viewer of that folder and brought it forward, so the
    // event does not open a second editor here (two would overwrite each other's edits).
    std::function<bool(const QString &folder)> showsEventElsewhere;
    // Pushes a highlight reel (its editor); nothing is marked opened.
    void openCompilation(const QUuid &compilationID);
    // Pushes a reel clip opened from the reel editor (the viewer on its event, or the
    // "Event not in library" placeholder); nothing is marked opened here.
    void openCompilationClip(const CompilationClipEdit &edit);
    void popNavigation();
    SidebarPane sidebarPane() const { return m_sidebarPane; }
    void setSidebarPane(SidebarPane pane);
    std::optional<QString> lastOpenedClipURL() const { return m_lastOpenedClipURL; }
    const QStringList &openedClipRowOrder() const { return m_openedClipRowOrder; }
    // The deferred step after coming back (normally scheduled 0.1 s after the return).
    void reselectLastOpened();

    // ---- Removal and trash ----
    void removeSelectedEvents();
    void confirmDeleteSelectedEvents();
    bool showBatchTrashConfirm() const { return m_showBatchTrashConfirm; }
    int batchTrashCount() const; // the events the selection resolves to
    void trashSelectedEvents();
    void cancelBatchTrash();
    void confirmDeleteEvent(const ClipModel &clip);
    std::optional<ClipModel> clipToTrash() const { return m_clipToTrash; }
    void trashConfirmedEvent();
    void cancelTrash();
    void removeEventFromLibrary(const ClipModel &clip);
    // A folder that could not be moved to the Trash keeps its event; the library's messages
    // (each naming its event, one line per event of the batch that failed) are shown in the
    // "Delete Failed" alert once every folder of the batch has answered.
    std::optional<QString> trashError() const { return m_trashError; }
    void clearTrashError();

    // ---- Context menu, folder entries, tags, rename ----
    // Reads the event folder's colours off the GUI thread, then hands the event's menu to
    // `ready` on the GUI thread (at once for an offline event).
    void requestEventContextMenu(const ClipModel &clip, std::function<void(QList<MenuEntry>)> ready);
    // The event's menu from what is known now (the folder's colours as last read).
    QList<MenuEntry> eventContextMenu(const ClipModel &clip);
    void perform(LibraryCommand command, const ClipModel &clip);
    std::optional<QString> renameError() const { return m_renameError; }
    void clearRenameError();
    void applyAllToFolder(const ClipModel &clip);
    void renameFolderToMatchEvent(const ClipModel &clip);
    void colorFolderToMatchTags(const ClipModel &clip);
    // "Show in Files": the event's folder selected in the file manager; when nothing on the
    // desktop can show it, `showInFilesError` says so and where the folder is.
    void revealInFinder(const ClipModel &clip);
    std::optional<QString> showInFilesError() const { return m_showInFilesError; }
    void clearShowInFilesError();
    void setFileManager(filemanagerreveal::Dependencies fileManager);
    const filemanagerreveal::Dependencies &fileManager() const { return m_deps.fileManager; }

    std::optional<QString> taggingClipID() const { return m_taggingClipID; }
    void beginTagging(const ClipModel &clip);
    void endTagging();
    TagMenu tagMenu(const ClipModel &clip) const;
    void toggleTag(EventTag tag, const ClipModel &clip);
    void clearTags(const ClipModel &clip);
    bool showBatchTagPicker() const { return m_showBatchTagPicker; }
    void setShowBatchTagPicker(bool show);
    TagMenu batchTagMenu() const;
    void applyBatchTag(EventTag tag, bool allHave);
    void clearBatchTags();

    std::optional<QString> renamingClipID() const { return m_renamingClipID; }
    QString renamingText() const { return m_renamingText; }
    void setRenamingText(const QString &text) { m_renamingText = text; }
    void beginRenaming(const ClipModel &clip);
    void commitRename();
    void cancelRename();

    // ---- Draft Reel from Moments ----
    // The highlight reels' store the drafted reels go to (not owned; outlives the controller).
    void setCompilationStore(CompilationStore *store) { m_compilations = store; }
    // The events the menu acts on (the selection when the clicked event is in it, else the
    // clicked event) become a reel of their moments (momentreel::draftReel) in the store, which
    // then opens like a reel made in the reel list. Without any moment nothing is made and
    // draftReelError says so.
    void draftReelFromMoments(const ClipModel &clip);
    // The same for events given in order; `shown` holds moments a screen already shows for an event
    // (by event key), used instead of the index's (a viewer may hold them before the index does).
    // Each clip is held to the footage its event has (momentreel::footageLength), read on a
    // worker: the reel is made when that arrives.
    void draftReelFromEvents(const QList<ClipModel> &events,
                             const QHash<QString, std::vector<Moment>> &shown = {});
    std::optional<QString> draftReelError() const { return m_draftReelError; }
    void clearDraftReelError();

    // ---- Encrypted clips ----
    // The events a menu entry acts on: the selection, in list order, when the clicked event is
    // one of several selected; else the clicked event.
    QList<ClipModel> menuEvents(const ClipModel &clip) const;
    // "Unlock Encrypted Clips…" and "Save Decrypted Copies…" open windows of their own: the
    // window's owner runs them with the events the entry acts on. Unset: they do nothing.
    std::function<void(LibraryCommand command, const QList<ClipModel> &events)> onEncryptionCommand;

    // ---- Move to a folder ----
    void moveSelectedEvents();
    void moveEventFromMenu(const ClipModel &clip);
    void moveEventsToFolder(const QList<ClipModel> &events);
    bool isMovingClip() const { return m_isMovingClip; }
    int moveClipBatchTotal() const { return m_moveClipBatchTotal; }
    int moveClipBatchCurrent() const { return m_moveClipBatchCurrent; }
    std::optional<QString> moveClipError() const { return m_moveClipError; }
    void clearMoveClipError();

    // ---- Relink, offline banner, toolbar relink ----
    void chooseRelinkFolder(const ClipModel &clip);
    std::optional<QString> relinkError() const { return m_relinkError; }
    void clearRelinkError();
    void grantVolumeAccess();
    void dismissVolumePrompt();
    bool isRelinking() const { return m_isRelinking; }
    void startRelink();

    // ---- Import ----
    void openImportPanel();
    // Dropped items: local folders only, one import each.
    void handleFolderDrop(const QStringList &localPaths);
    // Folders named on the command line or handed over by a later start: each is opened in place
    // (as "Open in Place" does); once the library lists what the walk found, the first of them
    // that is itself an event opens in the viewer, over whatever screen the window shows then
    // (Back returns to it), unless that screen is the event's own.
    void openFolders(const QStringList &folders);

    // ---- Library move ----
    void chooseLibraryMigrationDestination();
    std::optional<QString> migrateLibraryDestURL() const { return m_migrateLibraryDestURL; }
    void presentLibraryMigration(const QString &destination);
    const QSet<QString> &migrateLibrarySelectedRoots() const { return m_migrateLibrarySelectedRoots; }
    const QList<LibraryRoot> &migrateLibraryManualRoots() const { return m_migrateLibraryManualRoots; }
    std::optional<LibraryMigrationOutcome> migrateLibraryOutcome() const { return m_migrateLibraryOutcome; }
    MigrationPlan migrationPlan() const;
    int64_t availableSpace() const; // of the destination; 0 when unreadable
    void setMigrationRootSelected(const QString &path, bool selected);
    void addMigrationRoot();
    void removeManualMigrationRoot(const QString &path);
    // Refused while a migration started here has not reported its outcome.
    void startLibraryMigration();
    // From the move button's click until the outcome is stored: the button stays disabled.
    bool isLibraryMigrationRunning() const { return m_libraryMigrationRunning; }
    void cancelLibraryMigrationSetup();
    void cancelRunningMigration();
    void finishLibraryMigration(); // "Done"

    // ---- Rows ----
    std::optional<QString> hoveringThumbID() const { return m_hoveringThumbID; }
    void thumbnailHoverChanged(bool inside, const ClipModel &clip);
    void closeThumbnailPreview();
    void markUnopened(const ClipModel &clip);
    bool hasOpenedMark(const ClipModel &clip) const;

  signals:
    // Any state changed; listChanged() additionally when the displayed list was rebuilt.
    void changed();
    void listChanged();
    void navigationChanged();
    void scrollRequested(const QString &id);
    void focusListRequested();
    void searchFocusRequested();

  private:
    void rebuild();
    void notify() { emit changed(); }
    // Takes in one event's moments as the index found them (all events: empty folder).
    void momentsArrived(const QString &eventFolder);
    // Does the list's content or order depend on moments under the current choices?
    bool listUsesMoments() const;
    void dropStaleSelection();
    void setSelection(selectionrules::Selection selection);
    void requestScroll(const std::optional<QString> &id);
    void returnedToList();
    void trash(const QList<ClipModel> &clips);
    void runMoveStep(QList<ClipModel> events, QString destination, QStringList access, int index,
                     QStringList failures, QStringList warnings);
    uint64_t schedule(double seconds, std::function<void()> step);
    QHash<QString, double> timestamps(bool opened) const;

    LibraryViewModel &m_model;
    UserDefaults &m_defaults;
    FolderChooser &m_chooser;
    Dependencies m_deps;
    Scheduler &m_scheduler;

    visiblelist::EventListResult m_list;
    int m_rebuildCount = 0;

    std::optional<EventTag> m_filterTag;
    std::optional<MomentKind> m_filterMoment;
    bool m_filterExternalOnly = false;
    QString m_eventSearchText;
    bool m_isSearchExpanded = false;

    selectionrules::Selection m_selection;
    std::optional<QString> m_scrollToClipID;
    std::optional<QString> m_focusedNoteID;

    QList<NavigationItem> m_navigationPath;
    QStringList m_foldersToOpen; // openFolders(): waiting for their import to be listed
    void openListedFolder();
    SidebarPane m_sidebarPane = SidebarPane::events;
    std::optional<QString> m_lastOpenedClipURL;
    QStringList m_openedClipRowOrder;

    std::optional<ClipModel> m_clipToTrash;
    bool m_showBatchTrashConfirm = false;
    std::optional<QString> m_batchDeleteSuccessorID;
    std::optional<QString> m_renameError;
    std::optional<QString> m_draftReelError;
    CompilationStore *m_compilations = nullptr; // not owned
    std::optional<QString> m_showInFilesError;
    std::optional<QString> m_trashError;

    std::optional<QString> m_taggingClipID;
    bool m_showBatchTagPicker = false;
    std::optional<QString> m_renamingClipID;
    QString m_renamingText;

    bool m_isMovingClip = false;
    int m_moveClipBatchTotal = 1;
    int m_moveClipBatchCurrent = 0;
    std::optional<QString> m_moveClipError;
    std::optional<QString> m_relinkError;
    bool m_isRelinking = false;

    std::optional<QString> m_migrateLibraryDestURL;
    QSet<QString> m_migrateLibrarySelectedRoots;
    QList<LibraryRoot> m_migrateLibraryManualRoots;
    std::optional<LibraryMigrationOutcome> m_migrateLibraryOutcome;
    bool m_libraryMigrationRunning = false;

    // Folder creation dates for the folder-date orders, read off the GUI thread; an event not
    // read yet counts as the distant past until its date arrives.
    void fetchFolderDates();
    QHash<QString, QDateTime> m_folderDates;
    QSet<QString> m_folderDatesInFlight;
    QSet<QString> m_openedKeys; // events with an opened mark, as of the last rebuild
    std::optional<QString> m_hoveringThumbID;
    // The index's moments with the user's moment settings applied, by event key.
    QHash<QString, std::vector<Moment>> m_moments;
    MomentPreferences m_momentPreferences;
    uint64_t m_dwell = 0; // the hover dwell's pending step; 0: none
};
