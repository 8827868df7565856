#pragma once

#include "library/ClipFolder.h"
#include "library/EventLength.h"
#include "library/LeftOutEvent.h"
#include "library/LibraryBookmarks.h"
#include "library/LibraryCopyMove.h"
#include "library/LibraryEventList.h"
#include "library/LibraryExclusions.h"
#include "library/LibraryImport.h"
#include "library/LibraryFolderAccess.h"
#include "library/LibraryMarks.h"
#include "library/LibraryMigration.h"
#include "library/LibraryMigrationOutcome.h"
#include "library/LibraryRelink.h"
#include "library/LibraryReload.h"
#include "library/LibraryRemoval.h"
#include "library/LibraryRename.h"
#include "library/LibraryRoot.h"
#include "library/LibraryRowCaches.h"
#include "library/LibraryStatistics.h"
#include "library/LibraryTags.h"
#include "library/LibraryThumbnails.h"
#include "library/MomentIndex.h"
#include "model/ClipModel.h"
#include "model/EventMetadata.h"
#include "model/EventTag.h"
// moc cannot parse the JSON library's C++20 headers; it needs none of the sidecar's types.
#ifndef Q_MOC_RUN
#include "model/EventSidecar.h"
#endif
#include "platform/CostLruCache.h"
#include "platform/FolderBookmark.h"
#include "platform/UndoManager.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppPools;
class ClipKeyStore;
class EncryptedEvents;
class EventSidecarStore;
class MountWatcher;
class UndoCoordinator;
class UserDefaults;

// The event library: its event folders and events, the per-row caches the event list reads,
// detached volumes, the library's undo history, and the operations that change the library.
//
// Paths stand for the platform's file URLs throughout. The event key of every per-event record
// and cache is the standardized path of the event folder (ClipModel::cacheKey).
//
// Volumes: a path "on a volume" and its mount path are those of the injected VolumeLayout
// (mount roots such as /media/$USER); "mounted" comes from its mount table. Library folders are
// remembered as FolderBookmark bytes under "ClipFolderBookmarks".
//
// Threads: a GUI-thread object. Its background work runs on the AppPools its owner hands it
// (pools()), which the library's windows borrow too. The reload's folder scans run through the
// injected scan executor (the general pool by default), one at a time; their results come back to the GUI
// thread. Every reload carries a generation: one that resumes after a newer reload began is
// dropped without publishing, and whoever awaited it is told when the newest one finishes.
// Every other operation is synchronous on the GUI thread unless its own comment says otherwise.
//
// Failures are never reported: unreadable folders hold nothing, missing or mistyped user
// defaults read as empty.
//
// Parts with a job and state of their own are collaborators this model owns and wires, and whose
// public calls it passes on: LibraryRowCaches (the row caches and when they publish),
// LibraryMarks (opened and imported marks), LibraryStatistics (lengths, sizes, metadata,
// vanished folders), LibraryTags (tags, notes, Finder colour tags, edit badges),
// LibraryThumbnails (row pictures), LibraryExclusions (the folders taken out of the library),
// LibraryRemoval (removing events and trashing their folders), LibraryRename (display and folder
// names), LibraryRelink (moved events and their keys), LibraryCopyMove (moving an event folder
// into another folder) and LibraryMigration (library roots and their move elsewhere). They see the library through LibraryEventList and LibraryFolderAccess,
// never this whole model. LibraryBookmarks holds the library folders' bookmarks; LibraryReload
// rebuilds the library (each library folder looked at by a BookmarkVisit) and the list's records
// (built off the GUI thread by its LibraryRecordBuilder), and reads and settles the rest of the
// library's state through LibraryReload::Library. LibraryImport brings chosen and copied folders in and
// keeps the notices of what it left out.
class LibraryViewModel : public QObject,
                         private LibraryEventList,
                         private LibraryFolderAccess,
                         private LibraryReload::Library
{
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(int rowCacheRevision READ rowCacheRevision NOTIFY rowCacheRevisionChanged)
    Q_PROPERTY(bool listVisible READ listVisible WRITE setListVisible)
    Q_PROPERTY(bool hideExternalWhenDetached READ hideExternalWhenDetached WRITE setHideExternalWhenDetached
                   NOTIFY hideExternalWhenDetachedChanged)
    Q_PROPERTY(bool isMigratingLibrary READ isMigratingLibrary NOTIFY isMigratingLibraryChanged)
    Q_PROPERTY(
        double libraryMigrationProgress READ libraryMigrationProgress NOTIFY libraryMigrationProgressChanged)
    Q_PROPERTY(QString libraryMigrationCurrentName READ libraryMigrationCurrentName NOTIFY
                   libraryMigrationCurrentNameChanged)
    Q_PROPERTY(int libraryMigrationMovedCount READ libraryMigrationMovedCount NOTIFY
                   libraryMigrationMovedCountChanged)
    Q_PROPERTY(int libraryMigrationTotalCount READ libraryMigrationTotalCount NOTIFY
                   libraryMigrationTotalCountChanged)

  public:
    // A request to the library window to ask for access to a mounted volume.
    struct VolumePrompt {
        QString name;
        QString mountPath;
        int offlineCount = 0;
        friend bool operator==(const VolumePrompt &, const VolumePrompt &) = default;
    };

    using EditBadges = LibraryRowCaches::EditBadges;

    using ResolvedFolder = LibraryBookmarks::ResolvedFolder;

    // The six row caches, by event key (see LibraryRowCaches).
    using TagCache = LibraryRowCaches::TagCache;
    using NoteCache = LibraryRowCaches::NoteCache;
    using EditBadgeCache = LibraryRowCaches::EditBadgeCache;
    using DurationCache = LibraryRowCaches::DurationCache;
    using SizeCache = LibraryRowCaches::SizeCache;
    using MetadataCache = LibraryRowCaches::MetadataCache;

    // The two time marks: event key -> seconds since 1970.
    using Mark = LibraryMarks::Mark;
    using Timestamps = LibraryMarks::Timestamps;

    // See LibraryReload.
    using ScanWork = LibraryReload::ScanWork;
    using ScanDone = LibraryReload::ScanDone;
    using ScanExecutor = LibraryReload::ScanExecutor;
    using BackgroundStep = ::BackgroundStep;
    using BackgroundExecutor = ::BackgroundExecutor;

    struct Dependencies {
        FolderBookmark::Volumes volumes = FolderBookmark::systemVolumes();
        EventSidecarStore *sidecar = nullptr; // nullptr: the process-wide store
        ScanExecutor scanExecutor;            // empty: the general pool
        std::function<double()> clock;        // seconds since 1970; empty: the system clock
        MountWatcher *mountWatcher = nullptr; // mount and unmount notifications, when given
        MomentIndex::Dependencies moments;    // the index of moments (its cache, its thread)
        const ClipKeyStore *keys = nullptr;   // the keys of encrypted clips; nullptr: the user's
    };

    // Reads the settings and follows the mount watcher; starts no reload. `pools` (the program's,
    // made by its main) must outlive the model.
    LibraryViewModel(UserDefaults &defaults, UndoCoordinator &undoCoordinator, AppPools &pools,
                     Dependencies dependencies, QObject *parent = nullptr);
    // The machine's volumes, the process-wide sidecar store, the general pool, the system clock.
    LibraryViewModel(UserDefaults &defaults, UndoCoordinator &undoCoordinator, AppPools &pools,
                     QObject *parent = nullptr);
    // Closes every folder access the last reload held.
    ~LibraryViewModel() override;
    // The sidecar store the library works on; the viewers it opens borrow the same one.
    EventSidecarStore &sidecarStore() const { return m_sidecar; }
    // The pools the library's work runs on; the library's windows start theirs there too.
    AppPools &pools() const { return m_pools; }
    // The moments of the listed events, found in the background as the library loads them (new
    // events first); keyed by event key.
    MomentIndex &momentIndex() { return *m_momentIndex; }
    const MomentIndex &momentIndex() const { return *m_momentIndex; }
    // Which listed events hold camera files the car encrypted, and which of those have no keys
    // here; looked at through the statistics executor as the library lists them and again when
    // keys arrive (ClipKeyWatcher::shared()).
    EncryptedEvents &encryptedEvents() { return *m_encryptedEvents; }
    const EncryptedEvents &encryptedEvents() const { return *m_encryptedEvents; }

    // User-defaults keys (fixed).
    static constexpr const char *bookmarksKey = LibraryBookmarks::bookmarksKey;
    static constexpr const char *openedEventsKey = LibraryMarks::openedEventsKey;
    static constexpr const char *excludedPathsKey = LibraryExclusions::excludedPathsKey;
    static constexpr const char *importedEventsKey = LibraryMarks::importedEventsKey;
    static constexpr const char *externalEventCacheKey = LibraryBookmarks::externalEventCacheKey;
    static constexpr const char *hideExternalKey = "hideExternalWhenDetached";
    static constexpr const char *pendingFinderTagSyncKey = LibraryTags::pendingFinderTagSyncKey;

    // ---- State ----
    const QList<ClipFolder> &clipFolders() const override { return m_clipFolders; }
    const QList<ClipModel> &clips() const override { return m_clips; }
    bool isLoaded() const { return m_isLoaded; }
    const QSet<QString> &freshlyImportedPaths() const { return m_freshlyImportedPaths; }
    const QSet<QString> &detachedVolumePaths() const { return m_detachedVolumePaths; }
    bool autoRelinkMovedEvents() const override { return m_relink.isRelinkingMovedEvents(); }
    const std::optional<VolumePrompt> &pendingAccessVolumePrompt() const
    {
        return m_pendingAccessVolumePrompt;
    }
    void clearPendingAccessVolumePrompt();
    // The notices an import or a reload leaves (see LibraryImport); the window tells them and
    // clears them.
    const QList<LeftOutEvent> &leftOutEvents() const { return m_import.leftOutEvents(); }
    void clearLeftOutEvents() { m_import.clearLeftOutEvents(); }
    const QStringList &foldersWithoutEvents() const { return m_import.foldersWithoutEvents(); }
    void clearFoldersWithoutEvents() { m_import.clearFoldersWithoutEvents(); }
    UndoManager &undoManager() { return m_undoManager; }
    const VolumeLayout &volumes() const { return m_volumes.layout; }
    // Folder accesses the last reload opened and still holds.
    const QStringList &activeScopedURLs() const { return m_reload.heldAccess(); }

    bool hideExternalWhenDetached() const override { return m_hideExternalWhenDetached; }
    // The mount notifications the library follows, when it was given any (not owned). Other
    // parts of the window that follow mounts share it rather than watch the table again.
    MountWatcher *mountWatcher() const { return m_mountWatcher; }
    // Stores the setting; with detached volumes, hides their events (on) or reloads (off).
    void setHideExternalWhenDetached(bool hide);

    // Is the event on a volume listed in detachedVolumePaths()?
    bool isOnDetachedVolume(const ClipModel &clip) const;
    bool isOnDetachedVolume(const QString &eventKey) const override;

    // ---- Row caches (see LibraryRowCaches) ----
    int rowCacheRevision() const { return m_rowCaches.revision(); }
    int rowCacheWriteDepth() const { return m_rowCaches.writeDepth(); }
    bool rowCacheDirty() const { return m_rowCaches.dirty(); }
    bool listVisible() const { return m_rowCaches.listVisible(); }
    // Writing true again after a hidden period publishes the changes collected meanwhile and
    // gives the Edit menu back to this model's undo history.
    void setListVisible(bool visible);
    template <typename Cache> void storeRowCache(Cache cache) { m_rowCaches.store(std::move(cache)); }
    void performRowCacheWrites(const std::function<void()> &body) { m_rowCaches.performWrites(body); }
    const TagCache &tagCacheStorage() const { return m_rowCaches.tags(); }
    const NoteCache &noteCacheStorage() const { return m_rowCaches.notes(); }
    const EditBadgeCache &editBadgeCacheStorage() const { return m_rowCaches.editBadges(); }
    const DurationCache &eventDurationCacheStorage() const { return m_rowCaches.durations(); }
    const SizeCache &eventSizeCacheStorage() const { return m_rowCaches.sizes(); }
    const MetadataCache &eventMetadataCacheStorage() const { return m_rowCaches.metadata(); }

    // ---- Excluded paths (see LibraryExclusions) ----
    QSet<QString> excludedPaths() const { return m_exclusions.paths(); }
    void addExcludedPath(const QString &path) { m_exclusions.add(path); }
    void removeExcludedPath(const QString &path) { m_exclusions.remove(path); }

    // Points the shared UndoCoordinator at this model's undo history. Done by itself whenever
    // that history changes while the list is visible (the library is the active screen), and
    // when the list becomes visible again.
    void updateUndoState();

    // ---- Volume notifications ----
    // A volume was mounted at `path` (empty: unknown): forgets the sidecar's known-missing
    // marks below it, reloads, then asks for access when offline events remain and no library
    // folder lies on it.
    void volumeDidMount(const QString &path);
    // A volume was unmounted: records it as detached and, with the setting on, hides its
    // external events. Empty path: nothing.
    void volumeDidUnmount(const QString &path);

    // ---- Reload (see LibraryReload) ----
    // Rebuilds the library from the stored bookmarks, marks and caches and publishes it.
    // `done` runs on the GUI thread once this reload, or a newer one that superseded it, has
    // finished.
    void reloadLibrary(std::function<void()> done = {}) { m_reload.reload(std::move(done)); }

    // ---- Bookmarks (see LibraryBookmarks) ----
    void saveFolderBookmarks(const QStringList &folders) override { m_bookmarks.save(folders); }
    // Drops the bookmarks that serve no listed event (see LibraryBookmarks::prune).
    void pruneFolderBookmarks() override;
    std::vector<std::pair<QString, QByteArray>> storedBookmarks() const override
    {
        return m_bookmarks.stored();
    }
    void clearResolvedBookmarkFolders() { m_bookmarks.clearResolved(); }

    // ---- Import (see LibraryImport), event list, marks ----
    void importFolders(const QStringList &urls) { m_import.importFolders(urls); }
    bool isImporting() const { return m_import.isImporting(); }
    void addImportedEvents(const QStringList &categoryFolders, const QString &destination)
    {
        m_import.addImportedEvents(categoryFolders, destination);
    }
    // Rebuilds clips() from clipFolders() (see LibraryReload::rebuildClips).
    void rebuildClips(std::function<void()> done = {}) { m_reload.rebuildClips(std::move(done)); }
    bool isRebuildingClips() const { return m_reload.isRebuildingClips(); }
    // ---- Marks (see LibraryMarks) ----
    Timestamps loadTimestamps(Mark mark) { return m_marks.load(mark); }
    // Also takes the event out of freshlyImportedPaths().
    void markOpened(const ClipModel &clip);
    void markImported(const QList<ClipModel> &clips) { m_marks.markImported(clips); }
    double timestamp(const ClipModel &clip, Mark mark) { return m_marks.timestamp(clip, mark); }
    static QStringList undatedMarkKeys(const Timestamps &marks)
    {
        return LibraryMarks::undatedMarkKeys(marks);
    }
    // The folder's creation date (its birth time, else its status-change time), memoised;
    // an unreadable one is the distant past.
    QDateTime folderCreationDate(const ClipModel &clip);

    // ---- Relinking and moving keys (see LibraryRelink) ----
    void relinkEvent(const ClipModel &clip, const QString &newFolder) { m_relink.relinkEvent(clip, newFolder); }
    void relinkMovedEvents(std::function<void()> done = {}) { m_relink.relinkMovedEvents(std::move(done)); }
    void migrateEventKeys(const QString &from, const QString &to) { m_relink.migrateEventKeys(from, to); }
    void moveOpenedMark(const QString &from, const QString &to) { m_marks.moveOpenedMark(from, to); }

    // ---- Library migration state (see LibraryMigration) ----
    bool isMigratingLibrary() const { return m_migration.isMigrating(); }
    double libraryMigrationProgress() const { return m_migration.progress(); }
    QString libraryMigrationCurrentName() const { return m_migration.currentName(); }
    int libraryMigrationMovedCount() const { return m_migration.movedCount(); }
    int libraryMigrationTotalCount() const { return m_migration.totalCount(); }

  signals:
    void clipFoldersChanged();
    void clipsChanged();
    void isLoadedChanged();
    void rowCacheRevisionChanged();
    void freshlyImportedPathsChanged();
    void hideExternalWhenDetachedChanged();
    void detachedVolumePathsChanged();
    void pendingAccessVolumePromptChanged();
    void isMigratingLibraryChanged();
    void libraryMigrationProgressChanged();
    void libraryMigrationCurrentNameChanged();
    void libraryMigrationMovedCountChanged();
    void libraryMigrationTotalCountChanged();
    void thumbnailCacheChanged();
    void strobeCacheChanged();
    // A reload published (or ended early with no bookmarks stored).
    void reloadFinished();
    // isImporting() changed.
    void importingChanged();
    void leftOutEventsChanged();
    void foldersWithoutEventsChanged();

  private:
    void setClipFolders(QList<ClipFolder> folders) override;
    void setClips(QList<ClipModel> clips) override;
    // Hands the listed events to the index of moments; recheck: every one against its files.
    void indexMoments(bool recheck) override;
    void replaceClip(qsizetype index, ClipModel clip) override;
    void replaceClipFolder(qsizetype index, ClipFolder folder) override;
    void setDetachedVolumePaths(QSet<QString> paths) override;
    void setPendingAccessVolumePrompt(std::optional<VolumePrompt> prompt);
    void insertFreshlyImported(const QString &path);
    void setLoaded() override;
    void accessCheckAfterMount(const QString &mountPath);
    void removeDetachedEventsFromClips(bool requireExternal, const QString &mountPath);
    ClipModel buildClip(const QString &folder, bool isOffline, bool isMoved) const;
    void publishClips(QList<ClipModel> clips) override;
    void markFreshlyImported(const QList<ClipModel> &clips) override;
    void moveFreshlyImported(const QString &from, const QString &to) override;
    ClipModel buildOnlineClip(const QString &folder) const override;
    void addLeftOutEvents(const QList<LeftOutEvent> &events) override { m_import.addLeftOutEvents(events); }

    UserDefaults &m_defaults;
    UndoCoordinator &m_undoCoordinator;
    AppPools &m_pools;
    FolderBookmark::Volumes m_volumes;
    EventSidecarStore &m_sidecar;
    LibraryMarks m_marks;
    MomentIndex *m_momentIndex = nullptr;
    EncryptedEvents *m_encryptedEvents = nullptr; // a child
    MountWatcher *m_mountWatcher = nullptr;

    QList<ClipFolder> m_clipFolders;
    QList<ClipModel> m_clips;
    bool m_isLoaded = false;
    QSet<QString> m_freshlyImportedPaths;
    bool m_hideExternalWhenDetached = false;
    QSet<QString> m_detachedVolumePaths;
    std::optional<VolumePrompt> m_pendingAccessVolumePrompt;
    UndoManager m_undoManager;
    QHash<QString, QDateTime> m_folderCreationDateCache;

  public:
    // ---- Tags, notes, Finder colour tags, edit badges (see LibraryTags) ----
    void refreshTagCache() { m_tags.refreshTagCache(); }
    void refreshNoteCache() { m_tags.refreshNoteCache(); }
    void refreshEditBadges() { m_tags.refreshEditBadges(); }
    std::optional<EditBadges> editBadges(const ClipModel &clip) const { return m_tags.editBadges(clip); }
    QSet<EventTag> tags(const ClipModel &clip) const { return m_tags.tags(clip); }
    void toggleTag(EventTag tag, const ClipModel &clip) { m_tags.toggleTag(tag, clip); }
    void clearTags(const ClipModel &clip) { m_tags.clearTags(clip); }
    QString note(const ClipModel &clip) const { return m_tags.note(clip); }
    void setNote(const QString &text, const ClipModel &clip) { m_tags.setNote(text, clip); }
    void checkFinderColors(const ClipModel &clip, std::function<void(bool needsSync)> done)
    {
        m_tags.checkFinderColors(clip, std::move(done));
    }
    bool finderColorNeedsSync(const ClipModel &clip) const { return m_tags.finderColorNeedsSync(clip); }
    void syncTagsToFinder(const ClipModel &clip, std::function<void(std::optional<QString>)> done)
    {
        m_tags.syncTagsToFinder(clip, std::move(done));
    }
    void applyFinderTags(const QSet<EventTag> &tags, const ClipModel &clip)
    {
        m_tags.applyFinderTags(tags, clip);
    }
    void setExtendedAttributes(class ExtendedAttributes &attributes)
    {
        m_tags.setExtendedAttributes(attributes);
    }
    void setFinderTagExecutor(BackgroundExecutor executor)
    {
        m_tags.setFinderTagExecutor(std::move(executor));
    }

    // ---- Lengths, sizes, metadata, vanished folders (see LibraryStatistics) ----
    std::optional<double> eventDuration(const ClipModel &clip) const
    {
        return m_statistics.eventDuration(clip);
    }
    std::optional<int64_t> eventSize(const ClipModel &clip) const { return m_statistics.eventSize(clip); }
    std::optional<EventMetadata> eventMetadata(const ClipModel &clip) const
    {
        return m_statistics.eventMetadata(clip);
    }
    void refreshEventDurations() { m_statistics.refreshEventDurations(); }
    void refreshEventSizes() { m_statistics.refreshEventSizes(); }
    void refreshEventMetadataCache() { m_statistics.refreshEventMetadataCache(); }
    void refreshMissingEventFolders() { m_statistics.refreshMissingEventFolders(); }

    // Opens access through every resolved library folder covering the path; the caller stops
    // each returned one (FolderAccess::stop).
    QStringList startScopedAccess(const QString &path) override
    {
        return m_bookmarks.startScopedAccess(path);
    }
    // The resolved library folders, cached until clearResolvedBookmarkFolders().
    std::vector<ResolvedFolder> resolvedBookmarkFolders() { return m_bookmarks.resolved(); }

    // Where the statistics, the tag refresh and the look for encrypted events read the event
    // folders (see BackgroundExecutor). Empty: the general pool.
    void setStatisticsExecutor(BackgroundExecutor executor) { m_statisticsExecutor = std::move(executor); }

  private:
    // Runs `work` through the statistics executor.
    void runInBackground(std::function<BackgroundStep()> work);
    void markFoldersMissing(const QSet<QString> &keys) override;
    uint64_t reloadGeneration() const override { return m_reload.generation(); }
    QStringList libraryFolderURLs() override { return m_bookmarks.folderURLs(); }

    BackgroundExecutor m_statisticsExecutor;

    // ==== BEGIN removal, trash, rename, copy or move, migration ====
    // Implemented in LibraryRemoval, LibraryRename, LibraryCopyMove and LibraryMigration.
    //
    // Operations that move, trash or copy event folders run their file work through the
    // file-operation executor (the program's file-operation pool by default) and finish on the
    // GUI thread; their callbacks never run once the model is gone. Each first does the risky
    // file step and changes the library and the per-event records only when that succeeded.
  public:
    // nullopt on success, else a message for the user naming the event; a text beginning
    // with "WARN:" is a partial success that callers count as success.
    using ResultHandler = LibraryRemoval::ResultHandler;

    // ---- Removal and the Trash (see LibraryRemoval) ----
    void removeEvent(const ClipModel &clip) { m_removal.removeEvent(clip); }
    void trashEvent(const ClipModel &clip, ResultHandler done = {})
    {
        m_removal.trashEvent(clip, std::move(done));
    }
    void markUnopened(const QString &folder) { m_marks.markUnopened(folder); }
    std::optional<double> removeImportedMark(const QString &folder)
    {
        return m_marks.removeImportedMark(folder);
    }

    // ---- Display names and folder names (see LibraryRename) ----
    using FolderRequest = LibraryRename::FolderRequest;
    using FolderChooser = LibraryRename::FolderChooser;
    void renameEvent(const ClipModel &clip, const QString &name) { m_rename.renameEvent(clip, name); }
    void renameEventFolder(const ClipModel &clip, ResultHandler done = {})
    {
        m_rename.renameEventFolder(clip, std::move(done));
    }
    void reapplyCustomNames() { m_rename.reapplyCustomNames(); }
    void setFolderChooser(FolderChooser chooser) { m_rename.setFolderChooser(std::move(chooser)); }

    // ---- Moving an event folder elsewhere (see LibraryCopyMove) ----
    using CopyProgress = LibraryCopyMove::Progress;
    void copyOrMoveEvent(const ClipModel &clip, const QString &destination, ResultHandler done,
                         CopyProgress progress = {})
    {
        m_copyMove.copyOrMoveEvent(clip, destination, std::move(done), std::move(progress));
    }

    // ---- Library roots and their migration (see LibraryMigration) ----
    QList<LibraryRoot> libraryRoots() const { return m_migration.libraryRoots(); }
    void migrateLibrary(const QString &destination, const QSet<QString> &selectedRoots,
                        const QSet<QString> &manualRoots, std::function<void(LibraryMigrationOutcome)> done)
    {
        m_migration.migrateLibrary(destination, selectedRoots, manualRoots, std::move(done));
    }
    void setLibraryMigrationCancelFlag(bool cancel) { m_migration.setCancelFlag(cancel); }
    bool libraryMigrationCancelFlag() const { return m_migration.cancelFlag(); }
    static int64_t estimateMigrationSize(const QStringList &folders, const SizeCache &sizeCache)
    {
        return LibraryMigration::estimateSize(folders, sizeCache);
    }
    static void trashEmptyFolders(const QString &folder,
                                  const std::function<bool(const QString &)> &isMountPoint = {})
    {
        LibraryMigration::trashEmptyFolders(folder, isMountPoint);
    }

    // Runs file work off the GUI thread and the step it returns on the GUI thread (see
    // BackgroundExecutor). Empty: the file-operation pool.
    void setFileOperationExecutor(BackgroundExecutor executor)
    {
        m_fileOperationExecutor = std::move(executor);
    }
    // Bytes free on the volume of a folder; empty: the file system's answer.
    using FreeSpaceProvider = LibraryMigration::FreeSpaceProvider;
    void setFreeSpaceProvider(FreeSpaceProvider provider) { m_migration.setFreeSpaceProvider(std::move(provider)); }

  private:
    void runFileOperation(std::function<BackgroundStep()> work);

    BackgroundExecutor m_fileOperationExecutor;
    // ==== END removal, trash, rename, copy or move, migration ====
    // ---- Thumbnails and strobe frames (see LibraryThumbnails) ----
  public:
    using ImageWork = LibraryThumbnails::ImageWork;
    static constexpr int strobeFrameCount = LibraryThumbnails::strobeFrameCount;
    static constexpr double strobeWindowSeconds = LibraryThumbnails::strobeWindowSeconds;
    static constexpr qint64 defaultThumbnailCacheBytes = LibraryThumbnails::defaultThumbnailCacheBytes;
    static constexpr qint64 defaultStrobeCacheBytes = LibraryThumbnails::defaultStrobeCacheBytes;
    LibraryThumbnails &thumbnails() { return m_thumbnails; }
    void setImageWork(ImageWork work) { m_thumbnails.setImageWork(std::move(work)); }
    std::optional<QImage> requestThumbnail(const ClipModel &clip)
    {
        return m_thumbnails.requestThumbnail(clip);
    }
    static std::optional<QImage> generateThumbnail(const ClipModel &clip)
    {
        return LibraryThumbnails::generateThumbnail(clip);
    }
    void flushPendingThumbnails() { m_thumbnails.flushPendingThumbnails(); }
    std::optional<QList<QImage>> requestStrobeFrames(const ClipModel &clip)
    {
        return m_thumbnails.requestStrobeFrames(clip);
    }
    void forgetEventImages(const QString &key) { m_thumbnails.forgetEventImages(key); }
    const CostLruCache<QImage> &thumbnailCache() const { return m_thumbnails.thumbnailCache(); }
    const CostLruCache<QList<QImage>> &strobeCache() const { return m_thumbnails.strobeCache(); }
    const QHash<QString, QImage> &pendingThumbnails() const { return m_thumbnails.pendingThumbnails(); }
    const QSet<QString> &thumbnailTasks() const { return m_thumbnails.thumbnailTasks(); }
    bool thumbnailFlushScheduled() const { return m_thumbnails.thumbnailFlushScheduled(); }
    const QSet<QString> &strobeTasks() const { return m_thumbnails.strobeTasks(); }

  private:
    LibraryRowCaches m_rowCaches;
    LibraryStatistics m_statistics;
    LibraryTags m_tags;
    LibraryThumbnails m_thumbnails;
    LibraryBookmarks m_bookmarks;
    LibraryReload m_reload;
    LibraryExclusions m_exclusions;
    LibraryImport m_import;
    LibraryRemoval m_removal;
    LibraryRename m_rename;
    LibraryMigration m_migration;
    LibraryRelink m_relink;
    LibraryCopyMove m_copyMove;
};
