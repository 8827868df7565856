// Removing events from the library and putting them back, moving them to the Trash, forgetting
// their marks; and the pool on which the library's file operations run.

#include "library/EventKey.h"
#include "library/LibraryViewModel.h"
#include "library/RecordedPaths.h"
#include "model/ClipCustomNameStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>

namespace
{

// File operations (copies of whole events among them) get threads of their own, so a long copy
// never holds up the statistics and thumbnails on the shared pool.
QThreadPool &fileOperationPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

} // namespace

void LibraryViewModel::runFileOperation(std::function<BackgroundStep()> work)
{
    if (m_fileOperationExecutor) {
        m_fileOperationExecutor(std::move(work));
        return;
    }
    guarded::runOn(fileOperationPool(), this, std::move(work), [](BackgroundStep step) {
        if (step)
            step();
    });
}

// ---- Removal ----

LibraryViewModel::RemovalSnapshot LibraryViewModel::removalSnapshot(const ClipModel &clip) const
{
    const QString key = eventKey(clip.folderURL);
    RemovalSnapshot snapshot{clip, clip.name, {}, {}, std::nullopt, std::nullopt};
    if (const auto tags = tagCacheStorage().constFind(key); tags != tagCacheStorage().constEnd())
        snapshot.tags = *tags;
    else
        snapshot.tags = EventTagStore(m_defaults, m_sidecar).tags(clip.folderURL);
    if (const auto note = noteCacheStorage().constFind(key); note != noteCacheStorage().constEnd())
        snapshot.note = *note;
    else
        snapshot.note = EventNotesStore(m_defaults, m_sidecar).notes(clip.folderURL);
    return snapshot;
}

void LibraryViewModel::removeEvent(const ClipModel &clip)
{
    removeEventWith(removalSnapshot(clip));
}

// The snapshot is the function's own copy: callers hand in records of the list itself (a row of
// clips()), which the first change below replaces.
void LibraryViewModel::removeEventWith(RemovalSnapshot snapshot)
{
    const QString folder = snapshot.clip.folderURL;
    const QString key = eventKey(folder);

    QList<ClipModel> clips = m_clips;
    if (clips.removeIf([&](const ClipModel &c) { return eventKey(c.folderURL) == key; }) > 0)
        setClips(std::move(clips));
    QList<ClipFolder> folders = m_clipFolders;
    if (folders.removeIf([&](const ClipFolder &f) { return eventKey(f.url) == key; }) > 0)
        setClipFolders(std::move(folders));

    addExcludedPath(key);
    pruneFolderBookmarks();
    // The undo puts back the marks forgotten here: without its imported mark the next start
    // would not list the event again.
    const Timestamps opened = m_marks.load(Mark::opened);
    if (const auto it = opened.find(key); it != opened.end())
        snapshot.openedMark = it->second;
    markUnopened(folder);
    snapshot.importedMark = removeImportedMark(folder);

    performRowCacheWrites([&] {
        if (tagCacheStorage().contains(key)) {
            TagCache tags = tagCacheStorage();
            tags.remove(key);
            storeRowCache(std::move(tags));
        }
        if (noteCacheStorage().contains(key)) {
            NoteCache notes = noteCacheStorage();
            notes.remove(key);
            storeRowCache(std::move(notes));
        }
    });

    // The undo manager belongs to this model, so its actions never outlive it.
    m_undoManager.registerUndo([this, taken = std::move(snapshot)] { restoreRemovedEvent(taken); });
    m_undoManager.setActionName(QStringLiteral("Remove Event"));
    updateUndoState();
}

void LibraryViewModel::restoreRemovedEvent(const RemovalSnapshot &snapshot)
{
    const QString folder = snapshot.clip.folderURL;
    const QString key = eventKey(folder);
    removeExcludedPath(key);

    // The name is stored first so the rebuilt record shows it, also when it is the folder name.
    ClipCustomNameStore(m_defaults, m_sidecar).setCustomName(snapshot.name, folder);
    ClipModel clip = buildOnlineClip(folder);
    clip.id = key;
    clip.cacheKey = key;
    clip.name = snapshot.name;
    QList<ClipModel> clips = m_clips;
    clips.append(clip);
    setClips(std::move(clips));
    QList<ClipFolder> folders = m_clipFolders;
    folders.append(ClipFolder::make(folder, false, false));
    setClipFolders(std::move(folders));

    if (!snapshot.tags.isEmpty()) {
        EventTagStore(m_defaults, m_sidecar).setTags(snapshot.tags, folder);
        TagCache tags = tagCacheStorage();
        tags.insert(key, snapshot.tags);
        storeRowCache(std::move(tags));
    }
    if (!snapshot.note.isEmpty()) {
        EventNotesStore(m_defaults, m_sidecar).setNotes(snapshot.note, folder);
        NoteCache notes = noteCacheStorage();
        notes.insert(key, snapshot.note);
        storeRowCache(std::move(notes));
    }

    // The event is registered again, as it was registered before (an event removed before the
    // library kept its marks gets one now): the next start lists it.
    Timestamps imported = m_marks.load(Mark::imported);
    imported[key] = snapshot.importedMark.value_or(m_marks.now());
    m_marks.store(Mark::imported, std::move(imported));
    if (snapshot.openedMark) {
        Timestamps opened = m_marks.load(Mark::opened);
        opened[key] = *snapshot.openedMark;
        m_marks.store(Mark::opened, std::move(opened));
    }

    m_undoManager.registerUndo([this, clip = snapshot.clip] { removeEvent(clip); });
    updateUndoState();
}

// ---- Trash ----

void LibraryViewModel::trashEvent(const ClipModel &clip, ResultHandler done)
{
    const QString folder = clip.folderURL;
    const QStringList access = startScopedAccess(eventKey(folder));
    runFileOperation([this, clip, folder, access, done = std::move(done),
                      flushSidecar = m_sidecar.flusher(folder)]() -> BackgroundStep {
        // Writes still on their way go to the Trash with the folder, not after it.
        flushSidecar();
        const Trash::Result result = Trash::moveToTrash(folder);
        return [this, clip, access, done, result] {
            for (const QString &url : access)
                FolderAccess::stop(url);
            if (!result.ok()) {
                // Nothing was dropped: the event, its records and its folder stay as they were.
                if (done)
                    done(QStringLiteral("Couldn’t move “%1” to the Trash: %2").arg(clip.name, result.reason));
                return;
            }
            forgetEventRecords(clip, result.trashedPath);
            if (done)
                done(std::nullopt);
        };
    });
}

void LibraryViewModel::forgetEventRecords(const ClipModel &clip, const QString &trashedPath)
{
    const RemovalSnapshot snapshot = removalSnapshot(clip);
    const QString folder = clip.folderURL;
    // The sidecar went to the Trash with the folder: forgetting the records of the old place
    // writes nothing there (a write would fail, and tell the user so, for a folder that is gone).
    m_sidecar.markGone(folder);
    ClipCustomNameStore(m_defaults, m_sidecar).removeCustomName(folder);
    EditSegmentStore(m_defaults, m_sidecar).remove(folder);
    InOutPointStore(m_defaults, m_sidecar).remove(folder);
    PlateTrackStore(m_defaults, m_sidecar).remove(folder);
    LUTEventStore(m_defaults, m_sidecar).remove(folder);
    EventTagStore(m_defaults, m_sidecar).setTags({}, folder);
    EventNotesStore(m_defaults, m_sidecar).removeNotes(folder);
    m_tags.forgetFinderTagSyncPending({eventKey(folder)});

    // The sidecar travelled with the folder: the copy in the Trash keeps no edit records either.
    if (!trashedPath.isEmpty() && QFile::exists(EventSidecarStore::filePath(trashedPath))) {
        m_sidecar.clearName(trashedPath);
        m_sidecar.clearEditSegments(trashedPath);
        m_sidecar.clearInOut(trashedPath);
        m_sidecar.clearPlateTracks(trashedPath);
        m_sidecar.clearLUTState(trashedPath);
        m_sidecar.saveTags(trashedPath, {});
        m_sidecar.clearNote(trashedPath);
        m_sidecar.dropCache(trashedPath);
    }
    m_sidecar.dropCache(folder);
    removeEventWith(snapshot);
}
