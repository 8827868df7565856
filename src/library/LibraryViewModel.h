#pragma once

#include "library/ClipFolder.h"
#include "library/EventLength.h"
#include "library/LeftOutEvent.h"
#include "library/LibraryMigrationOutcome.h"
#include "library/LibraryRoot.h"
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
// Threads: a GUI-thread object. The reload's folder scans run through the injected scan
// executor (a thread pool by default), one at a time; their results come back to the GUI
// thread. Every reload carries a generation: one that resumes after a newer reload began is
// dropped without publishing, and whoever awaited it is told when the newest one finishes.
// Every other operation is synchronous on the GUI thread unless its own comment says otherwise.
//
// Failures are never reported: unreadable folders hold nothing, missing or mistyped user
// defaults read as empty.
class LibraryViewModel : public QObject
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

    // The small edit badges of an event row; equality over all six fields.
    struct EditBadges {
        bool hasSegmentEdits = false;
        bool hasInOut = false;
        bool hasPlateTracks = false;
        bool hasLUT = false;
        bool hasReplay = false;
        bool hasAudio = false;
        friend bool operator==(const EditBadges &, const EditBadges &) = default;
    };

    // A library folder whose bookmark resolves: where it is now, and that path standardized.
    struct ResolvedFolder {
        QString url;
        QString stdPath;
        friend bool operator==(const ResolvedFolder &, const ResolvedFolder &) = default;
    };

    // The six row caches, by event key.
    using TagCache = QHash<QString, QSet<EventTag>>;
    using NoteCache = QHash<QString, QString>;
    using EditBadgeCache = QHash<QString, EditBadges>;
    using DurationCache = QHash<QString, double>;
    using SizeCache = QHash<QString, int64_t>;
    using MetadataCache = QHash<QString, EventMetadata>;

    // The two time marks: event key -> seconds since 1970.
    enum class Mark { opened, imported };
    using Timestamps = std::map<QString, double>;

    // Runs `work` off the GUI thread and hands its result to `done` on the GUI thread, exactly
    // once. Tests pass one that runs both at once, or one that holds them until told.
    using ScanWork = std::function<QStringList()>;
    using ScanDone = std::function<void(QStringList)>;
    using ScanExecutor = std::function<void(ScanWork work, ScanDone done)>;

    struct Dependencies {
        FolderBookmark::Volumes volumes = FolderBookmark::systemVolumes();
        EventSidecarStore *sidecar = nullptr; // nullptr: the process-wide store
        ScanExecutor scanExecutor;            // empty: the global thread pool
        std::function<double()> clock;        // seconds since 1970; empty: the system clock
        MountWatcher *mountWatcher = nullptr; // mount and unmount notifications, when given
        MomentIndex::Dependencies moments;    // the index of moments (its cache, its thread)
        const ClipKeyStore *keys = nullptr;   // the keys of encrypted clips; nullptr: the user's
    };

    // Reads the settings and follows the mount watcher; starts no reload.
    LibraryViewModel(UserDefaults &defaults, UndoCoordinator &undoCoordinator, Dependencies dependencies,
                     QObject *parent = nullptr);
    // The machine's volumes, the process-wide sidecar store, the thread pool, the system clock.
    LibraryViewModel(UserDefaults &defaults, UndoCoordinator &undoCoordinator, QObject *parent = nullptr);
    // Closes every folder access the last reload held.
    ~LibraryViewModel() override;
    // The sidecar store the library works on; the viewers it opens borrow the same one.
    EventSidecarStore &sidecarStore() const { return m_sidecar; }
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
    static constexpr const char *bookmarksKey = "ClipFolderBookmarks";
    static constexpr const char *openedEventsKey = "OpenedEventPaths";
    static constexpr const char *excludedPathsKey = "ExcludedEventPaths";
    static constexpr const char *importedEventsKey = "ImportedEventPaths";
    static constexpr const char *externalEventCacheKey = "ExternalEventFolderCache";
    static constexpr const char *hideExternalKey = "hideExternalWhenDetached";
    // Event keys whose folder's Finder tags lag behind the stored tags (an array of strings).
    static constexpr const char *pendingFinderTagSyncKey = "PendingFinderTagSync";

    // ---- State ----
    const QList<ClipFolder> &clipFolders() const { return m_clipFolders; }
    const QList<ClipModel> &clips() const { return m_clips; }
    bool isLoaded() const { return m_isLoaded; }
    const QSet<QString> &freshlyImportedPaths() const { return m_freshlyImportedPaths; }
    const QSet<QString> &detachedVolumePaths() const { return m_detachedVolumePaths; }
    bool autoRelinkMovedEvents() const { return m_autoRelinkMovedEvents; }
    const std::optional<VolumePrompt> &pendingAccessVolumePrompt() const
    {
        return m_pendingAccessVolumePrompt;
    }
    void clearPendingAccessVolumePrompt();
    // The folders an import or a reload left out since the window last told the user, because
    // the library lists another folder of the same recording (in the order they were met; one
    // entry per folder). The window tells them and clears the list.
    const QList<LeftOutEvent> &leftOutEvents() const { return m_leftOutEvents; }
    void clearLeftOutEvents();
    // The folders chosen for an import in which it found no event folder, since the window last
    // told the user (in the order they were chosen). The window tells them and clears the list.
    const QStringList &foldersWithoutEvents() const { return m_foldersWithoutEvents; }
    void clearFoldersWithoutEvents();
    UndoManager &undoManager() { return m_undoManager; }
    const VolumeLayout &volumes() const { return m_volumes.layout; }
    // Folder accesses the last reload opened and still holds.
    const QStringList &activeScopedURLs() const { return m_activeScopedURLs; }

    bool hideExternalWhenDetached() const { return m_hideExternalWhenDetached; }
    // The mount notifications the library follows, when it was given any (not owned). Other
    // parts of the window that follow mounts share it rather than watch the table again.
    MountWatcher *mountWatcher() const { return m_mountWatcher; }
    // Stores the setting; with detached volumes, hides their events (on) or reloads (off).
    void setHideExternalWhenDetached(bool hide);

    // Is the event on a volume listed in detachedVolumePaths()?
    bool isOnDetachedVolume(const ClipModel &clip) const;
    bool isOnDetachedVolume(const QString &eventKey) const;

    // ---- Row caches ----
    int rowCacheRevision() const { return m_rowCacheRevision; }
    int rowCacheWriteDepth() const { return m_rowCacheWriteDepth; }
    bool rowCacheDirty() const { return m_rowCacheDirty; }
    bool listVisible() const { return m_listVisible; }
    // Writing true again after a hidden period publishes the changes collected meanwhile and
    // gives the Edit menu back to this model's undo history.
    void setListVisible(bool visible);
    // The one way to write a row cache: replaces the whole cache of that type. An equal value
    // changes nothing; a different one raises rowCacheRevision by one, or, inside a batch or
    // while the list is hidden, marks the caches dirty for one later raise.
    void storeRowCache(TagCache cache);
    void storeRowCache(NoteCache cache);
    void storeRowCache(EditBadgeCache cache);
    void storeRowCache(DurationCache cache);
    void storeRowCache(SizeCache cache);
    void storeRowCache(MetadataCache cache);
    // Runs `body` as one batch of row-cache writes; batches nest, the outermost publishes.
    void performRowCacheWrites(const std::function<void()> &body);
    const TagCache &tagCacheStorage() const { return m_tagCacheStorage; }
    const NoteCache &noteCacheStorage() const { return m_noteCacheStorage; }
    const EditBadgeCache &editBadgeCacheStorage() const { return m_editBadgeCacheStorage; }
    const DurationCache &eventDurationCacheStorage() const { return m_eventDurationCacheStorage; }
    const SizeCache &eventSizeCacheStorage() const { return m_eventSizeCacheStorage; }
    const MetadataCache &eventMetadataCacheStorage() const { return m_eventMetadataCacheStorage; }

    // ---- Excluded paths ("ExcludedEventPaths") ----
    QSet<QString> excludedPaths() const;
    void addExcludedPath(const QString &path);
    void removeExcludedPath(const QString &path);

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

    // ---- Reload ----
    // Rebuilds the library from the stored bookmarks, marks and caches and publishes it.
    // `done` runs on the GUI thread once this reload, or a newer one that superseded it, has
    // finished.
    void reloadLibrary(std::function<void()> done = {});
    // The event folders of clipFolders() on volumes, by the volume's mount path.
    std::map<QString, QList<ClipFolder>> foldersByVolume() const;

    // ---- Bookmarks ----
    // Stores a bookmark for each folder (replacing one under the same standardized path),
    // skipping folders it cannot make one for; always writes the dictionary back.
    void saveFolderBookmarks(const QStringList &folders);
    // Drops bookmarks that no longer serve (see the .cpp); writes only when one is dropped.
    void pruneFolderBookmarks();
    // The bookmark dictionary: path -> bytes. Empty when absent or any value is not data.
    std::vector<std::pair<QString, QByteArray>> storedBookmarks() const;
    // Forgets the cached list of resolved library folders, so the next use resolves again.
    void clearResolvedBookmarkFolders() { m_resolvedBookmarkFolders.reset(); }

    // ---- Import, event list, marks ----
    // Adds the chosen folders (files are skipped) and the event folders below them. The chosen
    // folders' bookmarks and exclusions are settled at once; the walk below them runs on the
    // scan executor and the events found join the list when it returns (isImporting() is true
    // meanwhile). Imports are walked one after another, in the order asked for.
    void importFolders(const QStringList &urls);
    // An import's walk is queued or running.
    bool isImporting() const { return m_importWalkRunning.has_value() || !m_importQueue.empty(); }
    // Adds the event folders copied by the drive import into `categoryFolders` below
    // `destination`. The destination is remembered at once; the category folders are walked
    // through the scan executor and the events found join the list on the GUI thread, unless
    // the model is gone by then.
    void addImportedEvents(const QStringList &categoryFolders, const QString &destination);
    // Rebuilds clips() from clipFolders() and refreshes the row caches. Listed events keep
    // their records; those of the folders not listed yet read the folders (names, "event.json",
    // sidecars), so they are built on the scan executor and the list is published when they are
    // back, then `done` runs (also when a newer rebuild or reload took its place, which
    // publishes instead). Rebuilds are never published out of order.
    void rebuildClips(std::function<void()> done = {});
    // A rebuild's records are being built.
    bool isRebuildingClips() const { return m_clipsRebuildsRunning > 0; }
    Timestamps loadTimestamps(Mark mark);
    void markOpened(const ClipModel &clip);
    void markImported(const QList<ClipModel> &clips);
    double timestamp(const ClipModel &clip, Mark mark);
    // The keys of marks whose folder name carries no date; the reload forgets those of them
    // that are no event it found (a folder the user named after the event stays registered).
    static QStringList undatedMarkKeys(const Timestamps &marks);
    // The folder's creation date (its birth time, else its status-change time), memoised;
    // an unreadable one is the distant past.
    QDateTime folderCreationDate(const ClipModel &clip);

    // ---- Relinking and moving keys ----
    // Moves every per-event entry of a missing event to the folder the user chose, with its
    // offline siblings moved together.
    void relinkEvent(const ClipModel &clip, const QString &newFolder);
    // Reloads in relinking mode and marks what moved; `done` runs when finished.
    void relinkMovedEvents(std::function<void()> done = {});
    // Moves every per-event record keyed by `from` to `to`.
    void migrateEventKeys(const QString &from, const QString &to);
    void moveOpenedMark(const QString &from, const QString &to);

    // ---- Library migration state (filled by the migration) ----
    bool isMigratingLibrary() const { return m_isMigratingLibrary; }
    double libraryMigrationProgress() const { return m_libraryMigrationProgress; }
    QString libraryMigrationCurrentName() const { return m_libraryMigrationCurrentName; }
    int libraryMigrationMovedCount() const { return m_libraryMigrationMovedCount; }
    int libraryMigrationTotalCount() const { return m_libraryMigrationTotalCount; }

    // ---- Thumbnails and strobe frames (filled by their renderers) ----
    // Bounded by memory, least recently used out first; an evicted picture is made again when
    // its row asks for it. Reading these does not count as a use.
    const CostLruCache<QImage> &thumbnailCache() const { return m_thumbnailCache; }
    const CostLruCache<QList<QImage>> &strobeCache() const { return m_strobeCache; }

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
    struct Reload;
    friend struct Reload;

    // Records the event folders found in a library folder on a volume under
    // "ExternalEventFolderCache", so they stay listed while the volume is detached.
    void recordVolumeEventFolders(const QString &folder, const QStringList &list);

    template <typename Cache> void storeCache(Cache &storage, Cache value);
    void rowCacheChanged();
    void setClipFolders(QList<ClipFolder> folders);
    void setClips(QList<ClipModel> clips);
    // Hands the listed events to the index of moments; recheck: every one against its files.
    void indexMoments(bool recheck);
    void replaceClip(qsizetype index, ClipModel clip);
    void setDetachedVolumePaths(QSet<QString> paths);
    void setPendingAccessVolumePrompt(std::optional<VolumePrompt> prompt);
    void insertFreshlyImported(const QString &path);
    void setLoaded();
    void finishReloadWaiters();
    void accessCheckAfterMount(const QString &mountPath);
    void removeDetachedEventsFromClips(bool requireExternal, const QString &mountPath);
    void stopScopedAccess(QStringList &urls);
    void writeBookmarks(const std::vector<std::pair<QString, QByteArray>> &bookmarks);
    void storeTimestamps(Mark mark, Timestamps marks);
    std::optional<Timestamps> &timestampsCache(Mark mark);
    ClipModel buildClip(const QString &folder, bool isOffline, bool isMoved) const;
    // The records of a folder list, one per standardized path (the first wins), with the given
    // custom names (by event key). Reads the folders' files only: safe off the GUI thread.
    static QList<ClipModel> buildClipList(const QList<ClipFolder> &folders,
                                          const QHash<QString, std::optional<QString>> &customNames,
                                          const VolumeLayout &volumes);
    QHash<QString, std::optional<QString>> customNamesFor(const QList<ClipFolder> &folders) const;
    // The same off the GUI thread: made here, the returned call reads each folder's sidecar (and
    // the older defaults entry) on a worker and fills `records` with what it read, for
    // primeSidecars() on the GUI thread.
    using SidecarRecords = QHash<QString, std::optional<EventSidecar>>;
    std::function<QHash<QString, std::optional<QString>>(const QList<ClipFolder> &, SidecarRecords &)>
    customNameReader() const;
    void primeSidecars(const SidecarRecords &records);
    // Off the GUI thread: the records of `folders` with their custom names (the sidecars read go
    // to `records`), built a slice at a time by up to kRecordThreads threads (readNames is called
    // from all of them at once), in the order of `folders`; nullopt once `stop` is set between
    // slices.
    static constexpr int kRecordThreads = 4;
    static std::optional<QList<ClipModel>>
    buildRecords(const QList<ClipFolder> &folders,
                 const std::function<QHash<QString, std::optional<QString>>(const QList<ClipFolder> &,
                                                                            SidecarRecords &)> &readNames,
                 SidecarRecords &records, const VolumeLayout &volumes, const std::atomic<bool> &stop);
    // Sets clips() to built records and refreshes the row caches.
    void publishClips(QList<ClipModel> clips);
    ClipModel buildOnlineClip(const QString &folder) const;
    // Adds the folders not listed yet; `done` runs once the list holds them.
    void appendNewFolders(const QList<ClipFolder> &found, std::function<void()> done = {});
    // The found folders without those whose dated name an event of the list (or an earlier
    // found folder) bears already: those are recorded in leftOutEvents(). Folders listed at
    // their own path are kept here (appendNewFolders skips them).
    QList<ClipFolder> leaveOutNamesakes(const QList<ClipFolder> &found);
    void addLeftOutEvents(const QList<LeftOutEvent> &events);
    // Drops the exclusions that bear the dated folder name of an event the user brought in.
    void forgetExclusionsNamedLike(const QList<ClipFolder> &imported);
    uint64_t m_clipsRebuildGeneration = 0; // raised by every rebuild that starts
    int m_clipsRebuildsRunning = 0;
    void relinkOne(const QString &oldFolder, const QString &newFolder, std::optional<qsizetype> folderIndex);
    double now() const;

    UserDefaults &m_defaults;
    UndoCoordinator &m_undoCoordinator;
    FolderBookmark::Volumes m_volumes;
    EventSidecarStore &m_sidecar;
    ScanExecutor m_scanExecutor;
    MomentIndex *m_momentIndex = nullptr;
    EncryptedEvents *m_encryptedEvents = nullptr; // a child
    std::function<double()> m_clock;
    MountWatcher *m_mountWatcher = nullptr;

    QList<ClipFolder> m_clipFolders;
    QList<ClipModel> m_clips;
    bool m_isLoaded = false;
    int m_rowCacheRevision = 0;
    int m_rowCacheWriteDepth = 0;
    bool m_rowCacheDirty = false;
    bool m_listVisible = true;
    TagCache m_tagCacheStorage;
    NoteCache m_noteCacheStorage;
    EditBadgeCache m_editBadgeCacheStorage;
    DurationCache m_eventDurationCacheStorage;
    SizeCache m_eventSizeCacheStorage;
    MetadataCache m_eventMetadataCacheStorage;
    QSet<QString> m_freshlyImportedPaths;
    struct ImportWalk {
        QStringList chosen;  // the chosen folders, in order
        QStringList started; // the URLs whose access this import opened
    };
    void startNextImportWalk();
    void finishImportWalk(const ImportWalk &walk, const QList<QStringList> &found);
    std::deque<ImportWalk> m_importQueue;          // imports waiting for their walk
    std::optional<ImportWalk> m_importWalkRunning; // the import whose walk runs
    bool m_hideExternalWhenDetached = false;
    bool m_autoRelinkMovedEvents = false;
    QSet<QString> m_detachedVolumePaths;
    std::optional<VolumePrompt> m_pendingAccessVolumePrompt;
    QList<LeftOutEvent> m_leftOutEvents;
    QStringList m_foldersWithoutEvents;
    bool m_isMigratingLibrary = false;
    double m_libraryMigrationProgress = 0;
    QString m_libraryMigrationCurrentName;
    int m_libraryMigrationMovedCount = 0;
    int m_libraryMigrationTotalCount = 0;
    bool m_libraryMigrationCancelFlag = false;
    UndoManager m_undoManager;
    std::optional<Timestamps> m_openedTimestampsCache;
    std::optional<Timestamps> m_importedTimestampsCache;
    QHash<QString, QDateTime> m_folderCreationDateCache;
    QStringList m_activeScopedURLs;
    std::optional<std::vector<ResolvedFolder>> m_resolvedBookmarkFolders;
    uint64_t m_bookmarksRevision = 0; // raised by every write of the stored bookmarks
    CostLruCache<QImage> m_thumbnailCache{defaultThumbnailCacheBytes};
    QSet<QString> m_thumbnailTasks;
    QHash<QString, QImage> m_pendingThumbnails;
    bool m_thumbnailFlushScheduled = false;
    CostLruCache<QList<QImage>> m_strobeCache{defaultStrobeCacheBytes};
    QSet<QString> m_strobeTasks;

    uint64_t m_reloadGeneration = 0;                              // raised by every reload that starts
    std::vector<std::function<void()>> m_reloadWaiters;           // told when the newest reload finishes
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for work that outlives us

    // ==== BEGIN tags, notes, Finder colour tags, tag cache, edit badges, statistics ====
    // Implemented in LibraryViewModelTags.cpp and LibraryViewModelStatistics.cpp; only this
    // block of the header belongs to that code.
  public:
    // Finder tags are written to an event folder that is there and readable and not on a
    // detached volume, listed or not (a viewer may hold an event a reload dropped); the tag cache refresh
    // reads only listed events that are not offline nor on a detached volume. An unreachable or unreadable
    // folder (no user attributes on its file system, access refused, folder gone) counts as unknown: its
    // stored tags stay and nothing is written to it.
    //
    // A tag change whose folder could not be written leaves the folder's Finder tags behind the
    // stored ones. Such events are remembered under "PendingFinderTagSync" (across restarts, and
    // moved with the other per-event keys) until a write reaches the folder, so that a folder
    // coming back (a drive re-attached, an event relinked) is brought up to the stored tags
    // instead of its stale tags replacing them.

    // Brings the tag cache in line with the events' Finder colour tags: a definite read of a
    // folder replaces the stored tags; an unknown one keeps them. A pending folder that can be
    // read gets the stored tags written instead (its other entries kept), and stops being
    // pending once written; its stored tags stay either way.
    //
    // The folders are read (and pending ones written) off the GUI thread, through the
    // statistics executor, and the result is applied on the GUI thread: to the events listed
    // then, except those whose tags the user changed meanwhile (their change stands). A result
    // that arrives after a newer refresh began is dropped.
    void refreshTagCache();
    void refreshNoteCache();
    // Rebuilds the edit-badge cache from the per-event edit stores (entries only for events
    // with at least one badge).
    void refreshEditBadges();
    std::optional<EditBadges> editBadges(const ClipModel &clip) const;

    // The cached tags; empty when the cache has none. Never reads the store.
    QSet<EventTag> tags(const ClipModel &clip) const;
    // Adds or removes one tag: store, cache and Finder tags, one undo step "Toggle Tag".
    void toggleTag(EventTag tag, const ClipModel &clip);
    // Removes every tag: store, cache and Finder tags, one undo step "Clear Tags".
    void clearTags(const ClipModel &clip);
    // The cached note, else the stored one (without filling the cache).
    QString note(const ClipModel &clip) const;
    // Caches the text (also an empty one) and stores it (an empty one removes it); no undo.
    void setNote(const QString &text, const ClipModel &clip);
    // Whether the folder's colours differ from the event's tags: false exactly when the folder's
    // colour label numbers equal the tags and no colour entry occurs twice; an unknown folder
    // reads as holding no entries. The folder is read through the Finder tag executor (after
    // every tag write asked for before), `done` gets the answer on the GUI thread.
    void checkFinderColors(const ClipModel &clip, std::function<void(bool needsSync)> done);
    // The same from what was last read or written of the folder (checkFinderColors, the tag
    // refresh, tag writes) against the tags now; never reads the disk.
    bool finderColorNeedsSync(const ClipModel &clip) const;
    // Rewrites the folder's colour entries from the cached tags, keeping its other entries,
    // through the Finder tag executor. `done` gets, on the GUI thread, nullopt on success, else a
    // message for the user ("Failed to encode tags.", or the system's text for the error; an
    // unreadable or unreachable folder is an error too, since its other entries could not be
    // kept).
    void syncTagsToFinder(const ClipModel &clip, std::function<void(std::optional<QString>)> done);
    // Writes the set as the folder's colour entries, keeping its other entries; reports nothing.
    // Every tag change and its undo and redo write through here: a folder it cannot write
    // becomes pending (see above), one it writes stops being pending. The folder is read and
    // written through the Finder tag executor; returns at once.
    void applyFinderTags(const QSet<EventTag> &tags, const ClipModel &clip);
    // Opens access through every resolved library folder covering the path; the caller stops
    // each returned one (FolderAccess::stop).
    QStringList startScopedAccess(const QString &path);
    // The resolved library folders, cached until clearResolvedBookmarkFolders().
    std::vector<ResolvedFolder> resolvedBookmarkFolders();
    // The attribute backend for Finder tags (the machine's by default); tests stand in a file
    // system without user attributes. Not owned; must outlive the model and be safe to use
    // from the statistics executor's threads.
    void setExtendedAttributes(class ExtendedAttributes &attributes) { m_extendedAttributes = &attributes; }

    // Row-cache reads.
    std::optional<double> eventDuration(const ClipModel &clip) const;
    std::optional<int64_t> eventSize(const ClipModel &clip) const;
    // The record's own metadata when it carries one, else the last one cached.
    std::optional<EventMetadata> eventMetadata(const ClipModel &clip) const;
    // Measure every listed event's folder in the background (utility work) and replace the
    // cache with the result on the GUI thread; offline, detached and unmeasurable events keep
    // their last value. A refresh whose result arrives after a newer refresh of the same cache
    // began is dropped.
    // Lengths come in two steps: first the estimate from the camera files' names (a minute for
    // every minute named), then, a few events at a time, the length the viewer measures from the
    // files' headers (eventlength::measure); a measured length is kept while its event's files
    // stay the same, so a later refresh shows it at once.
    void refreshEventDurations();
    void refreshEventSizes();
    // Synchronous: adds or replaces the metadata of every event that carries one.
    void refreshEventMetadataCache();
    // Tests in the background whether the reachable events' folders still exist and marks the
    // vanished ones offline and moved. A result that arrives after a newer check or a reload
    // began is dropped.
    void refreshMissingEventFolders();

    // Runs `work` off the GUI thread and the step it returns (never empty) on the GUI thread,
    // exactly once, unless the model is gone by then. Tests pass one that runs both at once, or
    // one that holds them until told.
    using BackgroundStep = std::function<void()>;
    using BackgroundExecutor = std::function<void(std::function<BackgroundStep()> work)>;
    // Empty: the global thread pool.
    void setStatisticsExecutor(BackgroundExecutor executor) { m_statisticsExecutor = std::move(executor); }
    // Where a tag change reads and writes the event folder's attributes, one change after another
    // in the order made (so a folder always ends with the newest tags). Empty: one worker thread
    // shared by every library model.
    void setFinderTagExecutor(BackgroundExecutor executor) { m_finderTagExecutor = std::move(executor); }

  private:
    class ExtendedAttributes &extendedAttributes() const;
    void setTagCacheEntry(const QString &key, const QSet<EventTag> &tags);
    void restoreTags(const QSet<EventTag> &tags, const ClipModel &clip, std::optional<EventTag> toggled);
    // The stored "PendingFinderTagSync" list; empty when absent or not an array of strings.
    QStringList pendingFinderTagSync() const;
    bool isFinderTagSyncPending(const QString &key) const;
    // The event's stored tags; for a pending one, those of its user-defaults entry.
    QSet<EventTag> storedTags(const ClipModel &clip, bool pending) const;
    // Adds or removes the event key; writes the defaults only when the list changes.
    void setFinderTagSyncPending(const QString &key, bool pending);
    void forgetFinderTagSyncPending(const QSet<QString> &keys);
    // Gives the mark of `from` to `to` (used when an event's keys move); nothing when `from`
    // holds none.
    void moveFinderTagSyncPending(const QString &from, const QString &to);
    void runInBackground(std::function<BackgroundStep()> work);
    // Work over every listed event (a folder read each: on a slow drive, seconds) stops between
    // events once this is set: when a newer run of the same work starts, or the model goes (a
    // quitting program does not wait for measurements nobody will see).
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    // Stops the run in `slot`, if any, and puts a fresh flag there for the next one.
    static StopFlag startRun(StopFlag &slot);
    template <typename Cache, typename Measure>
    void scheduleStatRefresh(const Cache &cache, uint64_t &generation, StopFlag &run, Measure measure);
    // Marks the listed events whose key is in `keys` offline and moved.
    void markFoldersMissing(const QSet<QString> &keys);
    // An event whose length is still the estimate: measured in the second step of a refresh.
    struct UnmeasuredLength {
        QString key;
        QString folder;
        QByteArray signature; // of the files the estimate saw
    };
    // Measures the first few of `queue` in the background, stores them and goes on with the rest,
    // while the refresh `ticket` is the newest and `stop` is not set.
    void measureEventLengths(std::vector<UnmeasuredLength> queue, uint64_t ticket, StopFlag stop);

    // Runs folder-attribute work in order on the Finder tag executor.
    void runFinderTagWork(std::function<BackgroundStep()> work);
    class ExtendedAttributes *m_extendedAttributes = nullptr; // nullptr: the machine's
    // The colour entries of event folders as last read or written (nullopt: unknown), by key.
    QHash<QString, std::optional<QStringList>> m_finderEntries;
    BackgroundExecutor m_statisticsExecutor;
    BackgroundExecutor m_finderTagExecutor;
    uint64_t m_durationRefreshGeneration = 0; // raised by every refresh of its cache
    QHash<QString, eventlength::Measured> m_measuredLengths; // by event key; listed events only
    uint64_t m_sizeRefreshGeneration = 0;
    uint64_t m_missingCheckGeneration = 0;
    uint64_t m_tagRefreshGeneration = 0; // raised by every tag-cache refresh
    StopFlag m_durationRun, m_sizeRun, m_missingCheckRun, m_tagRefreshRun;
    StopFlag m_reloadRun;                                            // the records a reload builds
    StopFlag m_closing = std::make_shared<std::atomic<bool>>(false); // set when the model goes
    QSet<QString> m_tagsChangedDuringRefresh; // event keys whose tags changed since it began
    // ==== END tags, notes, Finder colour tags, tag cache, edit badges, statistics ====

    // ==== BEGIN removal, trash, rename, copy or move, migration ====
    // Implemented in LibraryViewModelRemoval.cpp, LibraryViewModelRename.cpp,
    // LibraryViewModelCopy.cpp and LibraryViewModelMigration.cpp.
    //
    // Operations that move, trash or copy event folders run their file work through the
    // file-operation executor (a small pool of its own by default) and finish on the GUI thread;
    // their callbacks never run once the model is gone. Each first does the risky file step and
    // changes the library and the per-event records only when that succeeded.
  public:
    // What a removal takes away, kept by its undo entry.
    struct RemovalSnapshot {
        ClipModel clip;
        QString name;
        QSet<EventTag> tags;
        QString note;
        // The marks the removal forgot: the next start lists only events with an imported mark.
        std::optional<double> openedMark;
        std::optional<double> importedMark;
    };
    // nullopt on success, else a message for the user naming the event; a text beginning
    // with "WARN:" is a partial success that callers count as success.
    using ResultHandler = std::function<void(std::optional<QString>)>;

    // Takes the event out of the library (its folder stays and later scans skip it), forgets
    // its opened and imported marks; one undo step "Remove Event" puts it back with its display
    // name, tags, note and marks (so it stays listed after the next start).
    void removeEvent(const ClipModel &clip);
    void restoreRemovedEvent(const RemovalSnapshot &snapshot);
    // Moves the event folder to the Trash, then forgets the event's records and removes it from
    // the library (undoable as "Remove Event"). A folder that cannot be trashed keeps the event
    // and every record; `done` gets the message then.
    void trashEvent(const ClipModel &clip, ResultHandler done = {});
    // Forgets the opened mark of the folder (always writes the marks back).
    void markUnopened(const QString &folder);
    // Forgets the imported marks at the folder's path and, for a dated folder name, of every
    // folder of the same name (an undated name tells events apart only by place). Returns the
    // time of the folder's own mark, else of the earliest one of the same name; nullopt when
    // nothing was forgotten.
    std::optional<double> removeImportedMark(const QString &folder);

    // Sets the display name (trimmed; empty: the folder name) and stores it as the custom name;
    // one undo step "Rename Event". Nothing when the event is not listed.
    void renameEvent(const ClipModel &clip, const QString &name);
    // Renames the event folder to its display name and moves every per-event entry along.
    // `done` gets nullopt on success or when nothing is to be done, else a message for the user.
    // Refusals (an empty or impossible name, no access) answer before the call returns; the
    // rename itself, after the folder's pending record writes have landed, runs as a file
    // operation and answers later on this thread. Never replaces an existing item; refuses names
    // no folder can have.
    void renameEventFolder(const ClipModel &clip, ResultHandler done = {});
    // Shows the stored custom names in the list again.
    void reapplyCustomNames();
    // Asks the user for a folder (the library window shows an open panel); nullopt: cancelled.
    struct FolderRequest {
        QString message;
        QString prompt;
        QString startFolder;
    };
    using FolderChooser = std::function<std::optional<QString>(const FolderRequest &)>;
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    // Moves the event folder into `destination`: copies it there (under a hidden name, renamed
    // into place when complete), points the library and every per-event entry at the copy,
    // then trashes the source. `done` gets nullopt, "WARN:source not trashed" (the copy is in
    // use, the source stayed in place), or a message when nothing changed. `progress` runs on
    // the copying thread with bytes done and total.
    using CopyProgress = std::function<void(int64_t done, int64_t total)>;
    void copyOrMoveEvent(const ClipModel &clip, const QString &destination, ResultHandler done,
                         CopyProgress progress = {});

    // The folders under which the library's events lie, sorted by path.
    QList<LibraryRoot> libraryRoots() const;
    // Moves the events below the selected roots (empty: all events) into `destination`,
    // recreating each root there, one event at a time; then trashes the source folders that
    // were emptied. Refuses to start when the destination has too little room or lies inside a
    // root being moved.
    void migrateLibrary(const QString &destination, const QSet<QString> &selectedRoots,
                        const QSet<QString> &manualRoots, std::function<void(LibraryMigrationOutcome)> done);
    // Read between events: the event being moved always finishes.
    void setLibraryMigrationCancelFlag(bool cancel) { m_libraryMigrationCancelFlag = cancel; }
    bool libraryMigrationCancelFlag() const { return m_libraryMigrationCancelFlag; }
    // Bytes of the folders: the cached size when known, else the sizes of the folder's visible
    // direct items. Reads the disk: off the GUI thread.
    static int64_t estimateMigrationSize(const QStringList &folders, const SizeCache &sizeCache);
    // Trashes, depth first, the folders below and including `folder` that hold nothing (or only
    // ".DS_Store" and "._*" clutter); never a mount point (by its device, and by `isMountPoint`
    // when given), never a folder with content. A folder whose trash fails is removed only when
    // it is empty once its clutter is gone. Off the GUI thread.
    static void trashEmptyFolders(const QString &folder,
                                  const std::function<bool(const QString &)> &isMountPoint = {});

    // Runs file work off the GUI thread and the step it returns on the GUI thread (see
    // BackgroundExecutor). Empty: the model's own pool.
    void setFileOperationExecutor(BackgroundExecutor executor)
    {
        m_fileOperationExecutor = std::move(executor);
    }
    // Bytes free on the volume of a folder; empty: the file system's answer.
    using FreeSpaceProvider = std::function<std::optional<int64_t>(const QString &folder)>;
    void setFreeSpaceProvider(FreeSpaceProvider provider) { m_freeSpaceProvider = std::move(provider); }

  private:
    struct MigrationRun;
    RemovalSnapshot removalSnapshot(const ClipModel &clip) const;
    void removeEventWith(RemovalSnapshot snapshot);
    void forgetEventRecords(const ClipModel &clip, const QString &trashedPath);
    void followRenamedFolder(const QString &oldPath, const QString &newPath, const QString &folderName);
    void runFileOperation(std::function<BackgroundStep()> work);
    void finishCopy(const ClipModel &clip, const QString &destination, const QString &target,
                    QStringList sourceAccess, ResultHandler done);
    void setMigrating(bool migrating);
    void setMigrationProgress(double progress);
    void setMigrationCurrentName(const QString &name);
    void setMigrationMovedCount(int count);

    FolderChooser m_folderChooser;
    BackgroundExecutor m_fileOperationExecutor;
    FreeSpaceProvider m_freeSpaceProvider;
    // ==== END removal, trash, rename, copy or move, migration ====
    // ==== BEGIN thumbnails and strobe frames ====
    // Implemented in LibraryViewModelThumbnails.cpp; only this block of the header (and the
    // two cache getters above) belongs to that code.
    //
    // Rows ask for their pictures while they paint; the work runs on low-priority decoding
    // threads, a few events at a time, the newest request first (a row asked for again while
    // it waits moves to the front). Each request carries a ticket: a result whose event was
    // forgotten meanwhile (moved, say) is dropped, as is everything once the model is gone.
    // Folder access opened for a request is always closed again, also when its result is
    // dropped.
  public:
    // The event's thumbnail when published or waiting to be (a use: it is evicted last);
    // otherwise starts making it (once per event at a time) and returns nothing. Offline
    // events get nothing and start nothing.
    std::optional<QImage> requestThumbnail(const ClipModel &clip);
    // Blocking; any thread (see EventThumbnail::generate).
    static std::optional<QImage> generateThumbnail(const ClipModel &clip);
    // Publishes the finished thumbnails in one change of thumbnailCache(). Hand-backs schedule
    // it themselves, one scheduling per batch, after yielding once to the event loop.
    void flushPendingThumbnails();
    // The event's strobe frames when sampled and not empty; otherwise starts sampling them
    // (once per event while its entry, empty or not, stays in the cache) and returns nothing.
    std::optional<QList<QImage>> requestStrobeFrames(const ClipModel &clip);
    // Forgets the pictures of an event key, finished and in flight (the event moved away):
    // results still on their way are dropped.
    void forgetEventImages(const QString &key);

    const QHash<QString, QImage> &pendingThumbnails() const { return m_pendingThumbnails; }
    const QSet<QString> &thumbnailTasks() const { return m_thumbnailTasks; }
    bool thumbnailFlushScheduled() const { return m_thumbnailFlushScheduled; }
    const QSet<QString> &strobeTasks() const { return m_strobeTasks; }

    static constexpr int strobeFrameCount = 34;
    static constexpr double strobeWindowSeconds = 120.0;
    // Memory bounds of the two caches, in bytes of pixels (plus a small charge per entry).
    // Thumbnails are at most 640x400 RGB32, about 1 MB: 256 MB keeps some 250 rows, far more
    // than a screen shows, so only rows scrolled well away are made again. A hover preview is
    // 34 such frames, about 29-35 MB: 160 MB keeps the last four or five events hovered.
    static constexpr qint64 defaultThumbnailCacheBytes = qint64(256) << 20;
    static constexpr qint64 defaultStrobeCacheBytes = qint64(160) << 20;

    // What makes the pictures and where the work runs; tests stand in fakes and a launcher
    // that holds the jobs until told. Set before the first request.
    struct ImageWork {
        std::function<std::optional<QImage>(const ClipModel &)> thumbnail;   // empty: generateThumbnail
        std::function<QList<QImage>(const ClipModel &, int, double)> strobe; // empty: sampleStrobeFrames
        std::function<void(std::function<void()>)> launcher;                 // empty: low-priority pool
        int maxThumbnailsInFlight = 3;
        int maxStrobesInFlight = 1;
        int maxPending = 256;
        qint64 thumbnailCacheBytes = defaultThumbnailCacheBytes;
        qint64 strobeCacheBytes = defaultStrobeCacheBytes;
    };
    void setImageWork(ImageWork work);

  private:
    class LatestFirstQueue &thumbnailQueue();
    class LatestFirstQueue &strobeQueue();
    void thumbnailHandBack(const QString &key, uint64_t ticket, std::optional<QImage> image);
    void strobeHandBack(const QString &key, uint64_t ticket, std::optional<QList<QImage>> frames);

    ImageWork m_imageWork;
    std::shared_ptr<class LatestFirstQueue> m_thumbnailQueue;
    std::shared_ptr<class LatestFirstQueue> m_strobeQueue;
    uint64_t m_imageTicket = 0;                  // raised by every request that starts work
    QHash<QString, uint64_t> m_thumbnailTickets; // event key -> ticket of the work in flight
    QHash<QString, uint64_t> m_strobeTickets;
    // ==== END thumbnails and strobe frames ====
};
