#include "library/LibraryRemoval.h"

#include "library/EventKey.h"
#include "library/LibraryEventList.h"
#include "library/LibraryExclusions.h"
#include "library/LibraryFolderAccess.h"
#include "library/LibraryMarks.h"
#include "library/LibraryRowCaches.h"
#include "library/LibraryTags.h"
#include "model/ClipCustomNameStore.h"
#include "model/EventNotesStore.h"
#include "model/EventRecords.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "platform/FolderAccess.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"

#include <QFile>

#include <utility>

LibraryRemoval::LibraryRemoval(Parts parts, std::function<void()> undoChanged, BackgroundExecutor fileOperations)
    : m_parts(parts), m_undoChanged(std::move(undoChanged)), m_fileOperations(std::move(fileOperations))
{
}

LibraryRemoval::Snapshot LibraryRemoval::snapshotOf(const ClipModel &clip) const
{
    const QString key = eventKey(clip.folderURL);
    const LibraryRowCaches &caches = m_parts.caches;
    Snapshot snapshot{clip, clip.name, {}, {}, std::nullopt, std::nullopt};
    if (const auto tags = caches.tags().constFind(key); tags != caches.tags().constEnd())
        snapshot.tags = *tags;
    else
        snapshot.tags = EventTagStore(m_parts.defaults, m_parts.sidecar).tags(clip.folderURL);
    if (const auto note = caches.notes().constFind(key); note != caches.notes().constEnd())
        snapshot.note = *note;
    else
        snapshot.note = EventNotesStore(m_parts.defaults, m_parts.sidecar).notes(clip.folderURL);
    return snapshot;
}

void LibraryRemoval::removeEvent(const ClipModel &clip)
{
    removeEventWith(snapshotOf(clip));
}

// The snapshot is the function's own copy: callers hand in records of the list itself (a row of
// clips()), which the first change below replaces.
void LibraryRemoval::removeEventWith(Snapshot snapshot)
{
    const QString folder = snapshot.clip.folderURL;
    const QString key = eventKey(folder);
    LibraryEventList &list = m_parts.list;
    LibraryMarks &marks = m_parts.marks;
    LibraryRowCaches &caches = m_parts.caches;

    QList<ClipModel> clips = list.clips();
    if (clips.removeIf([&](const ClipModel &c) { return eventKey(c.folderURL) == key; }) > 0)
        list.setClips(std::move(clips));
    QList<ClipFolder> folders = list.clipFolders();
    if (folders.removeIf([&](const ClipFolder &f) { return eventKey(f.url) == key; }) > 0)
        list.setClipFolders(std::move(folders));

    m_parts.exclusions.add(key);
    m_parts.access.pruneFolderBookmarks();
    // The undo puts back the marks forgotten here: without its imported mark the next start
    // would not list the event again.
    const LibraryMarks::Timestamps opened = marks.load(LibraryMarks::Mark::opened);
    if (const auto it = opened.find(key); it != opened.end())
        snapshot.openedMark = it->second;
    marks.markUnopened(folder);
    snapshot.importedMark = marks.removeImportedMark(folder);

    caches.performWrites([&] {
        if (caches.tags().contains(key)) {
            LibraryRowCaches::TagCache tags = caches.tags();
            tags.remove(key);
            caches.store(std::move(tags));
        }
        if (caches.notes().contains(key)) {
            LibraryRowCaches::NoteCache notes = caches.notes();
            notes.remove(key);
            caches.store(std::move(notes));
        }
    });

    // The undo manager belongs to the library, which owns this too: its actions never outlive us.
    m_parts.undo.registerUndo([this, taken = std::move(snapshot)] { restoreRemovedEvent(taken); });
    m_parts.undo.setActionName(QStringLiteral("Remove Event"));
    m_undoChanged();
}

void LibraryRemoval::restoreRemovedEvent(const Snapshot &snapshot)
{
    const QString folder = snapshot.clip.folderURL;
    const QString key = eventKey(folder);
    LibraryEventList &list = m_parts.list;
    LibraryMarks &marks = m_parts.marks;
    LibraryRowCaches &caches = m_parts.caches;
    m_parts.exclusions.remove(key);

    // The name is stored first so the rebuilt record shows it, also when it is the folder name.
    ClipCustomNameStore(m_parts.defaults, m_parts.sidecar).setCustomName(snapshot.name, folder);
    ClipModel clip = list.buildOnlineClip(folder);
    clip.id = key;
    clip.cacheKey = key;
    clip.name = snapshot.name;
    QList<ClipModel> clips = list.clips();
    clips.append(clip);
    list.setClips(std::move(clips));
    QList<ClipFolder> folders = list.clipFolders();
    folders.append(ClipFolder::make(folder, false, false));
    list.setClipFolders(std::move(folders));

    if (!snapshot.tags.isEmpty()) {
        EventTagStore(m_parts.defaults, m_parts.sidecar).setTags(snapshot.tags, folder);
        LibraryRowCaches::TagCache tags = caches.tags();
        tags.insert(key, snapshot.tags);
        caches.store(std::move(tags));
    }
    if (!snapshot.note.isEmpty()) {
        EventNotesStore(m_parts.defaults, m_parts.sidecar).setNotes(snapshot.note, folder);
        LibraryRowCaches::NoteCache notes = caches.notes();
        notes.insert(key, snapshot.note);
        caches.store(std::move(notes));
    }

    // The event is registered again, as it was registered before (an event removed before the
    // library kept its marks gets one now): the next start lists it.
    LibraryMarks::Timestamps imported = marks.load(LibraryMarks::Mark::imported);
    imported[key] = snapshot.importedMark.value_or(marks.now());
    marks.store(LibraryMarks::Mark::imported, std::move(imported));
    if (snapshot.openedMark) {
        LibraryMarks::Timestamps opened = marks.load(LibraryMarks::Mark::opened);
        opened[key] = *snapshot.openedMark;
        marks.store(LibraryMarks::Mark::opened, std::move(opened));
    }

    m_parts.undo.registerUndo([this, clip = snapshot.clip] { removeEvent(clip); });
    m_undoChanged();
}

void LibraryRemoval::trashEvent(const ClipModel &clip, ResultHandler done)
{
    const QString folder = clip.folderURL;
    const QStringList access = m_parts.access.startScopedAccess(eventKey(folder));
    m_fileOperations([this, clip, folder, access, done = std::move(done),
                      flushSidecar = m_parts.sidecar.flusher(folder)]() -> BackgroundStep {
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

void LibraryRemoval::forgetEventRecords(const ClipModel &clip, const QString &trashedPath)
{
    const Snapshot snapshot = snapshotOf(clip);
    const QString folder = clip.folderURL;
    UserDefaults &defaults = m_parts.defaults;
    EventSidecarStore &sidecar = m_parts.sidecar;
    // The sidecar went to the Trash with the folder: forgetting the records of the old place
    // writes nothing there (a write would fail, and tell the user so, for a folder that is gone).
    sidecar.markGone(folder);
    eventrecords::remove(defaults, sidecar, folder);
    m_parts.tags.forgetFinderTagSyncPending({eventKey(folder)});

    // The sidecar travelled with the folder: the copy in the Trash keeps no edit records either.
    if (!trashedPath.isEmpty() && QFile::exists(EventSidecarStore::filePath(trashedPath))) {
        sidecar.clearName(trashedPath);
        sidecar.clearEditSegments(trashedPath);
        sidecar.clearInOut(trashedPath);
        sidecar.clearPlateTracks(trashedPath);
        sidecar.clearLUTState(trashedPath);
        sidecar.saveTags(trashedPath, {});
        sidecar.clearNote(trashedPath);
        sidecar.dropCache(trashedPath);
    }
    sidecar.dropCache(folder);
    removeEventWith(snapshot);
}
