/*
 * Implements the event library model. The constructor builds the collaborators in member order and
 * hands each the views of this model it needs, then re-emits their signals as its own. Background
 * steps go to an injected executor when one is set, else to the general or file-operation pool,
 * and come back to the GUI thread only while the model lives. The setters below emit a change
 * signal for each state change, and every new event list is also handed to the moment index and to
 * the encrypted-event check. Mount and unmount notifications reload, prompt for access, or hide
 * the events of detached volumes.
 */
#include "library/LibraryViewModel.h"

#include "library/EncryptedEvents.h"
#include "library/EventKey.h"
#include "library/LibraryDefaults.h"
#include "model/ClipCustomNameStore.h"
#include "model/ClipModelFactory.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/MountWatcher.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/ClipKeyWatcher.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimeZone>

#include <utility>

namespace
{

// True when `path` is `folder` itself or lies below it. The '/' check keeps "/media/usb" from
// covering "/media/usb2", while "/media/usb/TeslaCam" is covered.
bool covers(const QString &folder, const QString &path)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() &&
                              path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

// Delegates with default Dependencies: the machine's volumes, the shared sidecar store, the system
// clock and no mount watcher.
LibraryViewModel::LibraryViewModel(UserDefaults &defaults, UndoCoordinator &undoCoordinator, AppPools &pools,
                                   QObject *parent)
    : LibraryViewModel(defaults, undoCoordinator, pools, Dependencies{}, parent)
{
}

// Members are built in the header's declaration order, not this list's. The lambdas capture `this`
// and call members such as m_copyMove only when run, so members declared later than the
// collaborator holding the lambda are already built by then. `*this` is passed as the private
// LibraryEventList, LibraryFolderAccess or LibraryReload::Library view.
LibraryViewModel::LibraryViewModel(UserDefaults &defaults, UndoCoordinator &undoCoordinator, AppPools &pools,
                                   Dependencies dependencies, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_undoCoordinator(undoCoordinator), m_pools(pools),
      m_volumes(std::move(dependencies.volumes)),
      m_sidecar(dependencies.sidecar ? *dependencies.sidecar : EventSidecarStore::shared()),
      m_marks(defaults, std::move(dependencies.clock)),
      m_statistics(*this, m_rowCaches,
                   [this](std::function<BackgroundStep()> work) { runInBackground(std::move(work)); }),
      m_tags(
          m_defaults, m_sidecar, *this, m_rowCaches, *this, m_undoManager,
          [this](std::function<BackgroundStep()> work) { runInBackground(std::move(work)); },
          m_pools.tagWriter()),
      m_thumbnails(*this, m_pools.lowPriority()), m_bookmarks(defaults, m_volumes),
      m_reload({m_defaults, m_sidecar, m_volumes, *this, *this, m_bookmarks, m_marks, m_pools.general()},
               std::move(dependencies.scanExecutor)),
      m_exclusions(defaults),
      m_import({*this, m_bookmarks, m_exclusions, m_marks, m_reload, m_pools.general()}),
      m_removal(
          {m_defaults, m_sidecar, *this, *this, m_exclusions, m_rowCaches, m_marks, m_tags, m_undoManager},
          [this] { updateUndoState(); },
          [this](std::function<BackgroundStep()> work) { runFileOperation(std::move(work)); }),
      m_rename({m_defaults, m_sidecar, m_volumes, *this, *this, m_rowCaches, m_marks, m_tags, m_undoManager},
               [this](std::function<BackgroundStep()> work) { runFileOperation(std::move(work)); }),
      m_migration(
          {*this, *this, m_rowCaches, m_volumes.layout},
          [this](std::function<BackgroundStep()> work) { runFileOperation(std::move(work)); },
          [this](const ClipModel &clip, const QString &destination, ResultHandler done) {
              // Migration moves each event through the same copy-or-move path as a user's move,
              // with no progress callback.
              m_copyMove.copyOrMoveEvent(clip, destination, std::move(done), {});
          }),
      m_relink({m_defaults, m_sidecar, m_volumes.layout, *this, *this, m_exclusions, m_rowCaches, m_marks,
                m_tags, m_thumbnails},
               {[this](std::function<void()> done) { reloadLibrary(std::move(done)); },
                [this](const QString &mountPath, int offline) {
                    // When relinking finds offline events on a mount, the prompt is named after
                    // the mount's last path component and carries the offline count.
                    setPendingAccessVolumePrompt(
                        VolumePrompt{paths::lastComponent(mountPath), mountPath, offline});
                }}),
      m_copyMove({m_defaults, m_sidecar, m_volumes.layout, *this, *this, m_relink, m_reload, m_marks, m_tags,
                  m_statistics, m_thumbnails},
                 [this](std::function<BackgroundStep()> work) { runFileOperation(std::move(work)); })
{
    // Each of these connections forwards a collaborator's signal unchanged as this model's signal
    // of the same meaning, so views connect only to the model.
    connect(&m_rowCaches, &LibraryRowCaches::revisionChanged, this,
            &LibraryViewModel::rowCacheRevisionChanged);
    connect(&m_thumbnails, &LibraryThumbnails::thumbnailCacheChanged, this,
            &LibraryViewModel::thumbnailCacheChanged);
    connect(&m_thumbnails, &LibraryThumbnails::strobeCacheChanged, this,
            &LibraryViewModel::strobeCacheChanged);
    connect(&m_migration, &LibraryMigration::isMigratingChanged, this,
            &LibraryViewModel::isMigratingLibraryChanged);
    connect(&m_migration, &LibraryMigration::progressChanged, this,
            &LibraryViewModel::libraryMigrationProgressChanged);
    connect(&m_migration, &LibraryMigration::currentNameChanged, this,
            &LibraryViewModel::libraryMigrationCurrentNameChanged);
    connect(&m_migration, &LibraryMigration::movedCountChanged, this,
            &LibraryViewModel::libraryMigrationMovedCountChanged);
    connect(&m_migration, &LibraryMigration::totalCountChanged, this,
            &LibraryViewModel::libraryMigrationTotalCountChanged);
    connect(&m_reload, &LibraryReload::finished, this, &LibraryViewModel::reloadFinished);
    connect(&m_import, &LibraryImport::importingChanged, this, &LibraryViewModel::importingChanged);
    connect(&m_import, &LibraryImport::leftOutEventsChanged, this, &LibraryViewModel::leftOutEventsChanged);
    connect(&m_import, &LibraryImport::foldersWithoutEventsChanged, this,
            &LibraryViewModel::foldersWithoutEventsChanged);
    // Parented to this model, so Qt deletes it with the model. indexMoments dereferences it, so it
    // must exist before any clips are set.
    m_momentIndex = new MomentIndex(m_pools.general(), std::move(dependencies.moments), this);
    // Its looks at the events' folders go where the library's other measurements of them go.
    m_encryptedEvents = new EncryptedEvents(
        dependencies.keys ? *dependencies.keys : ClipKeyStore::shared(), m_pools.general(),
        [this](std::function<EncryptedEvents::Step()> work) { runInBackground(std::move(work)); }, this);
    // Every change of the event list re-checks the whole list. The context object is
    // m_encryptedEvents, so the connection ends with it.
    connect(this, &LibraryViewModel::clipsChanged, m_encryptedEvents,
            [this] { m_encryptedEvents->update(m_clips); });
    // Keys that arrive later make the already-listed events be checked again.
    connect(&ClipKeyWatcher::shared(), &ClipKeyWatcher::keysChanged, m_encryptedEvents,
            &EncryptedEvents::recheck);
    // Read once here; afterwards only setHideExternalWhenDetached changes it and writes it back.
    m_hideExternalWhenDetached = m_defaults.boolForKey(QString::fromLatin1(hideExternalKey));
    // While the list is the active screen the Edit menu follows every step of the library's
    // history (an edit registered, undone or redone); a screen pushed over the list has its
    // own history in the menu meanwhile.
    connect(&m_undoManager, &UndoManager::changed, this, [this] {
        if (listVisible())
            updateUndoState();
    });
    // Another program saved an event too and the store merged its record with ours: the rows
    // show the merged notes and edit badges.
    m_sidecar.addChangeListener(this, {{}, [this](const QString &) {
                                           refreshNoteCache();
                                           refreshEditBadges();
                                       }});
    // Kept even when null, so mountWatcher() returns exactly what was injected.
    m_mountWatcher = dependencies.mountWatcher;
    if (MountWatcher *watcher = dependencies.mountWatcher) {
        connect(watcher, &MountWatcher::volumeMounted, this, &LibraryViewModel::volumeDidMount);
        connect(watcher, &MountWatcher::volumeUnmounted, this, &LibraryViewModel::volumeDidUnmount);
    }
}

LibraryViewModel::~LibraryViewModel() = default;

// ---- Simple state ----

void LibraryViewModel::runInBackground(std::function<BackgroundStep()> work)
{
    // An injected executor takes precedence over the pool and receives the work unchanged.
    if (m_statisticsExecutor) {
        m_statisticsExecutor(std::move(work));
        return;
    }
    // The step runs on the GUI thread only while this model lives; it is dropped otherwise.
    guarded::runOn(m_pools.general(), this, std::move(work), [](BackgroundStep step) {
        // The work may hand back an empty step, which is skipped.
        if (step)
            step();
    });
}

void LibraryViewModel::runFileOperation(std::function<BackgroundStep()> work)
{
    if (m_fileOperationExecutor) {
        m_fileOperationExecutor(std::move(work));
        return;
    }
    // Copies of whole events among them: threads of their own, never holding up the statistics.
    guarded::runOn(m_pools.fileOperations(), this, std::move(work), [](BackgroundStep step) {
        if (step)
            step();
    });
}

void LibraryViewModel::setClipFolders(QList<ClipFolder> folders)
{
    m_clipFolders = std::move(folders);
    emit clipFoldersChanged();
}

// The signal goes out before moments are indexed, so listeners such as the encrypted-event check
// see the new list first.
void LibraryViewModel::setClips(QList<ClipModel> clips)
{
    m_clips = std::move(clips);
    emit clipsChanged();
    indexMoments(false);
}

// Only online events are handed on, by cacheKey. `fresh` is the subset whose keys are in
// freshlyImportedPaths.
void LibraryViewModel::indexMoments(bool recheck)
{
    QStringList folders;
    QSet<QString> fresh;
    for (const ClipModel &clip : std::as_const(m_clips)) {
        if (clip.isOffline)
            continue;
        folders.append(clip.cacheKey);
        if (m_freshlyImportedPaths.contains(clip.cacheKey))
            fresh.insert(clip.cacheKey);
    }
    m_momentIndex->update(folders, fresh, recheck);
}

void LibraryViewModel::markFoldersMissing(const QSet<QString> &keys)
{
    // Works on a copy so that clipFoldersChanged is emitted once, and only when some folder
    // matched.
    QList<ClipFolder> folders = m_clipFolders;
    bool foldersChanged = false;
    for (ClipFolder &folder : folders) {
        if (keys.contains(paths::standardized(folder.url))) {
            folder = ClipFolder::make(folder.url, true, true);
            foldersChanged = true;
        }
    }
    if (foldersChanged)
        setClipFolders(std::move(folders));
    // Each match goes through replaceClip on its own, so three matching events emit clipsChanged
    // and re-index moments three times.
    for (qsizetype i = 0; i < m_clips.size(); ++i) {
        const QString folder = m_clips.at(i).folderURL;
        if (keys.contains(paths::standardized(folder)))
            replaceClip(i, buildClip(folder, true, true));
    }
}

void LibraryViewModel::replaceClip(qsizetype index, ClipModel clip)
{
    // An index out of range is ignored with no signal.
    if (index < 0 || index >= m_clips.size())
        return;
    m_clips[index] = std::move(clip);
    emit clipsChanged();
    indexMoments(false);
}

void LibraryViewModel::replaceClipFolder(qsizetype index, ClipFolder folder)
{
    if (index < 0 || index >= m_clipFolders.size())
        return;
    m_clipFolders[index] = std::move(folder);
    emit clipFoldersChanged();
}

void LibraryViewModel::setDetachedVolumePaths(QSet<QString> paths)
{
    m_detachedVolumePaths = std::move(paths);
    emit detachedVolumePathsChanged();
}

void LibraryViewModel::setPendingAccessVolumePrompt(std::optional<VolumePrompt> prompt)
{
    m_pendingAccessVolumePrompt = std::move(prompt);
    emit pendingAccessVolumePromptChanged();
}

void LibraryViewModel::clearPendingAccessVolumePrompt()
{
    setPendingAccessVolumePrompt(std::nullopt);
}

void LibraryViewModel::insertFreshlyImported(const QString &path)
{
    m_freshlyImportedPaths.insert(path);
    emit freshlyImportedPathsChanged();
}

void LibraryViewModel::markFreshlyImported(const QList<ClipModel> &clips)
{
    m_marks.markImported(clips);
    for (const ClipModel &clip : clips)
        insertFreshlyImported(eventKey(clip.folderURL));
}

void LibraryViewModel::moveFreshlyImported(const QString &from, const QString &to)
{
    if (!m_freshlyImportedPaths.remove(from))
        return;
    m_freshlyImportedPaths.insert(to);
    emit freshlyImportedPathsChanged();
}

void LibraryViewModel::setLoaded()
{
    // Idempotent: isLoadedChanged is emitted only on the first call.
    if (m_isLoaded)
        return;
    m_isLoaded = true;
    emit isLoadedChanged();
}

ClipModel LibraryViewModel::buildClip(const QString &folder, bool isOffline, bool isMoved) const
{
    // The custom-name store is rebuilt per call from the user defaults and the sidecar, so each
    // clip gets the names current at that moment.
    const ClipCustomNameStore names(m_defaults, m_sidecar);
    return makeClipModel(folder, isOffline, isMoved, names, m_volumes.layout);
}

ClipModel LibraryViewModel::buildOnlineClip(const QString &folder) const
{
    return buildClip(folder, false, false);
}

// ---- Publication ----

void LibraryViewModel::publishClips(QList<ClipModel> clips)
{
    // The list is set first because the six cache refreshes below read m_clips.
    setClips(std::move(clips));

    refreshTagCache();
    refreshNoteCache();
    refreshEditBadges();
    refreshEventDurations();
    refreshEventSizes();
    refreshEventMetadataCache();

    // The prompt asks for access to reach offline events; once the new list holds none, it is
    // withdrawn.
    if (m_pendingAccessVolumePrompt &&
        std::none_of(m_clips.begin(), m_clips.end(), [](const ClipModel &c) { return c.isOffline; }))
        setPendingAccessVolumePrompt(std::nullopt);
}

void LibraryViewModel::markOpened(const ClipModel &clip)
{
    m_marks.markOpened(clip.folderURL);
    // The signal is emitted only when the key was actually in the set.
    if (m_freshlyImportedPaths.remove(eventKey(clip.folderURL)))
        emit freshlyImportedPathsChanged();
}

QDateTime LibraryViewModel::folderCreationDate(const ClipModel &clip)
{
    const QString key = eventKey(clip.folderURL);
    // Memoised by event key. Entries are only added here, so the first answer for a key stays.
    if (const auto it = m_folderCreationDateCache.constFind(key); it != m_folderCreationDateCache.constEnd())
        return *it;
    // Many Linux file systems report no birth time; the time the folder's entry last changed
    // is the closest substitute they keep.
    const QFileInfo info(clip.folderURL);
    QDateTime date;
    if (info.exists()) {
        date = info.birthTime();
        // A file system with no birth time gives an invalid date, and the status-change time
        // stands in for it.
        if (!date.isValid())
            date = info.metadataChangeTime();
    }
    if (!date.isValid())
        date = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()); // the distant past
    m_folderCreationDateCache.insert(key, date);
    return date;
}

// ---- Detached volumes ----

void LibraryViewModel::setHideExternalWhenDetached(bool hide)
{
    // The setting is always stored; the signal fires only on a real change.
    const bool changed = hide != m_hideExternalWhenDetached;
    m_hideExternalWhenDetached = hide;
    if (changed)
        emit hideExternalWhenDetachedChanged();
    m_defaults.setBool(QString::fromLatin1(hideExternalKey), hide);
    if (m_detachedVolumePaths.isEmpty())
        return;
    // Hidden events were dropped from m_clips, and only a reload rebuilds them.
    if (!hide) {
        reloadLibrary(); // brings the hidden events back
        return;
    }
    // Turning the setting on hides every event on any detached volume, external or not.
    removeDetachedEventsFromClips(false, QString());
}

bool LibraryViewModel::isOnDetachedVolume(const ClipModel &clip) const
{
    return isOnDetachedVolume(clip.cacheKey);
}

bool LibraryViewModel::isOnDetachedVolume(const QString &eventKey) const
{
    if (m_detachedVolumePaths.isEmpty())
        return false; // the common case, asked for every row: no need to split the path
    // A key on no volume has no mount path and counts as attached.
    const auto mountPath = m_volumes.layout.volumeMountPath(eventKey);
    return mountPath && m_detachedVolumePaths.contains(*mountPath);
}

void LibraryViewModel::removeDetachedEventsFromClips(bool requireExternal, const QString &mountPath)
{
    QList<ClipModel> kept;
    kept.reserve(m_clips.size());
    for (const ClipModel &clip : std::as_const(m_clips)) {
        // From an unmount, only external events whose key lies below "mountPath/" go. Otherwise
        // every event on any detached volume goes.
        const bool remove = requireExternal
                                ? clip.isExternal && eventKey(clip.folderURL).startsWith(mountPath + '/')
                                : isOnDetachedVolume(clip);
        if (!remove)
            kept.append(clip);
    }
    // setClips is called only when something was removed, which avoids needless signals and
    // re-indexing.
    if (kept.size() != m_clips.size())
        setClips(std::move(kept));
}

void LibraryViewModel::volumeDidMount(const QString &path)
{
    // With an empty path the reload still runs, but no sidecar marks are forgotten and no access
    // check follows.
    const QString mountPath = path.isEmpty() ? QString() : eventKey(path);
    // Sidecars looked up while the drive was away were marked missing; read them again now.
    if (!mountPath.isEmpty())
        m_sidecar.forgetMissingBelow(mountPath);
    // The reload can finish after the model is destroyed; the guard then skips the check.
    QPointer<LibraryViewModel> weak(this);
    reloadLibrary([weak, mountPath] {
        if (weak && !mountPath.isEmpty())
            weak->accessCheckAfterMount(mountPath);
    });
}

void LibraryViewModel::accessCheckAfterMount(const QString &mountPath)
{
    // Any bookmark at or below the mount means the library already reaches it. For a mount at
    // /media/u/CAM, a bookmark /media/u/CAM/TeslaCam returns with no prompt.
    for (const auto &[key, bytes] : storedBookmarks()) {
        Q_UNUSED(bytes);
        if (covers(mountPath, key))
            return; // the library already reaches folders there
    }
    // Counts offline events across the whole list, not just this volume; with none, no prompt is
    // set.
    int offline = 0;
    for (const ClipModel &clip : std::as_const(m_clips))
        offline += clip.isOffline ? 1 : 0;
    if (offline > 0)
        setPendingAccessVolumePrompt(VolumePrompt{paths::lastComponent(mountPath), mountPath, offline});
}

void LibraryViewModel::volumeDidUnmount(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString mountPath = eventKey(path);
    // A prompt for the volume that just left can no longer be answered, so it is dropped.
    if (m_pendingAccessVolumePrompt && m_pendingAccessVolumePrompt->mountPath == mountPath)
        setPendingAccessVolumePrompt(std::nullopt);
    m_detachedVolumePaths.insert(mountPath);
    // Emitted even when the mount path was already in the set.
    emit detachedVolumePathsChanged();
    if (m_hideExternalWhenDetached)
        removeDetachedEventsFromClips(true, mountPath);
}

// ---- Row caches ----

void LibraryViewModel::setListVisible(bool visible)
{
    // The undo state is refreshed only when the row caches' setListVisible returns true and the
    // list is now the visible one.
    if (m_rowCaches.setListVisible(visible) && visible)
        updateUndoState();
}

// ---- Undo ----

void LibraryViewModel::updateUndoState()
{
    m_undoCoordinator.setCanUndo(m_undoManager.canUndo());
    m_undoCoordinator.setCanRedo(m_undoManager.canRedo());
    // The actions hold a QPointer, so a coordinator that outlives the model calls nothing.
    QPointer<LibraryViewModel> weak(this);
    m_undoCoordinator.setUndoAction([weak] {
        if (weak)
            weak->m_undoManager.undo();
    });
    m_undoCoordinator.setRedoAction([weak] {
        if (weak)
            weak->m_undoManager.redo();
    });
}

// ---- Bookmarks ----

void LibraryViewModel::pruneFolderBookmarks()
{
    // Event keys of the library folders: a bookmark is kept only if it serves one of these.
    QSet<QString> eventPaths;
    for (const ClipFolder &folder : std::as_const(m_clipFolders))
        eventPaths.insert(eventKey(folder.url));
    m_bookmarks.prune(eventPaths);
}
