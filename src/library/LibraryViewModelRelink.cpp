// Relinking events to their folders' new places, and moving every per-event key with them.

#include "library/EventKey.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryViewModel.h"
#include "model/ClipCustomNameStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"
#include "platform/MountWatcher.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace
{

QString standardizedParentOf(const QString &path)
{
    return paths::parentOf(eventKey(path));
}

// Avoids a doubled slash, so "/" with "x" gives "/x".
QString childOf(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

using paths::isRealFolder;

} // namespace

// The stores are moved with the raw paths. The tag and note caches, the Finder-tag sync and the
// excluded list are keyed by eventKey. They are only touched when the two keys differ.
void LibraryViewModel::migrateEventKeys(const QString &from, const QString &to)
{
    ClipCustomNameStore(m_defaults, m_sidecar).moveCustomName(from, to);
    EventTagStore(m_defaults, m_sidecar).moveTags(from, to);
    EventNotesStore(m_defaults, m_sidecar).moveNotes(from, to);
    EditSegmentStore(m_defaults, m_sidecar).move(from, to);
    InOutPointStore(m_defaults, m_sidecar).move(from, to);
    PlateTrackStore(m_defaults, m_sidecar).move(from, to);
    LUTEventStore(m_defaults, m_sidecar).move(from, to);
    moveOpenedMark(from, to);
    m_sidecar.moveCache(from, to);

    const QString oldKey = eventKey(from);
    const QString newKey = eventKey(to);
    if (oldKey == newKey)
        return;
    // Each cache is written without the old key first, then with the new one, like two row
    // changes; equal values publish nothing.
    if (tagCacheStorage().contains(oldKey)) {
        // take removes the old entry and yields an empty set when it has none, so the new key
        // always receives the old value.
        TagCache cache = tagCacheStorage();
        const QSet<EventTag> tags = cache.take(oldKey);
        storeRowCache(cache);
        cache.insert(newKey, tags);
        storeRowCache(cache);
    }
    if (noteCacheStorage().contains(oldKey)) {
        NoteCache cache = noteCacheStorage();
        const QString note = cache.take(oldKey);
        storeRowCache(cache);
        cache.insert(newKey, note);
        storeRowCache(cache);
    }
    // The folder's Finder tags may still lag behind the tags that just moved.
    m_tags.moveFinderTagSyncPending(oldKey, newKey);

    // Only the first occurrence is renamed, in place, keeping its position in the list. Defaults
    // are written only when the old key was listed.
    const QString excludedKey = QString::fromLatin1(excludedPathsKey);
    QStringList excluded = librarydefaults::stringArray(m_defaults, excludedKey).value_or(QStringList());
    const qsizetype index = excluded.indexOf(oldKey);
    if (index >= 0) {
        excluded[index] = newKey;
        librarydefaults::setStringArray(m_defaults, excludedKey, excluded);
    }
}

// Moves an event's records, its imported mark, its folder entry and its clip from oldFolder to
// newFolder. A given folderIndex skips the search for the folder entry.
void LibraryViewModel::relinkOne(const QString &oldFolder, const QString &newFolder,
                                 std::optional<qsizetype> folderIndex)
{
    const QString oldKey = eventKey(oldFolder);
    const QString newKey = eventKey(newFolder);
    migrateEventKeys(oldFolder, newFolder);

    // The mark keeps its timestamp under the new key. The marks are stored only when the old key
    // had one.
    Timestamps marks = m_marks.load(Mark::imported);
    if (const auto it = marks.find(oldKey); it != marks.end()) {
        const double time = it->second;
        marks.erase(it);
        marks[newKey] = time;
        m_marks.store(Mark::imported, std::move(marks));
    }

    if (!folderIndex) {
        for (qsizetype i = 0; i < m_clipFolders.size(); ++i) {
            if (eventKey(m_clipFolders[i].url) == oldKey) {
                folderIndex = i;
                break;
            }
        }
    }
    // An index past the end is ignored. The entry is rebuilt from newFolder with both flags
    // cleared.
    if (folderIndex && *folderIndex < m_clipFolders.size()) {
        m_clipFolders[*folderIndex] = ClipFolder::make(newFolder, false, false);
        emit clipFoldersChanged();
    }

    // Only the first clip with the old key is rebuilt, from the new folder.
    for (qsizetype i = 0; i < m_clips.size(); ++i) {
        if (eventKey(m_clips[i].folderURL) == oldKey) {
            replaceClip(i, buildOnlineClip(newFolder));
            break;
        }
    }

    forgetEventImages(oldKey);
}

void LibraryViewModel::relinkEvent(const ClipModel &clip, const QString &newFolder)
{
    const QString oldKey = eventKey(clip.folderURL);
    const QString newKey = eventKey(newFolder);
    relinkOne(clip.folderURL, newFolder, std::nullopt);

    // Bookmark the top folder on the drive (its TeslaCam folder, say) when the event lies two
    // or more levels below the mount path; otherwise the event's parent.
    QString bookmarkFolder = standardizedParentOf(newKey);
    // For example, mount /V/Cam with event /V/Cam/TeslaCam/Saved/E gives below [TeslaCam, Saved,
    // E], so /V/Cam/TeslaCam is bookmarked. Event /V/Cam/E gives one entry, so the parent /V/Cam
    // is bookmarked.
    if (const auto mountPath = m_volumes.layout.volumeMountPath(newKey)) {
        const QStringList below =
            newKey.mid(mountPath->size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (below.size() >= 2)
            bookmarkFolder = childOf(*mountPath, below.first());
    }
    saveFolderBookmarks({bookmarkFolder});

    const QString parent = standardizedParentOf(newKey);
    // On a volume, the old key is struck from every cached list, and the new key is added once
    // under the parent's entry, which is created when missing.
    if (m_volumes.layout.isOnVolume(parent)) {
        const QString cacheKey = QString::fromLatin1(externalEventCacheKey);
        auto cache = librarydefaults::pathLists(m_defaults, cacheKey).value_or(librarydefaults::PathLists());
        for (auto &[folderKey, list] : cache)
            list.removeAll(oldKey);
        auto it = std::find_if(cache.begin(), cache.end(), [&](const auto &e) { return e.first == parent; });
        if (it == cache.end()) {
            cache.emplace_back(parent, QStringList());
            it = std::prev(cache.end());
        }
        if (!it->second.contains(newKey))
            it->second.append(newKey);
        librarydefaults::setPathLists(m_defaults, cacheKey, cache);
    }

    // Offline events whose folders were moved along into the same parent follow too.
    const QDir parentDir(parent);
    // Each offline folder whose name is now an entry of the new parent is relinked to it.
    if (parentDir.exists()) {
        const QStringList entries =
            parentDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        const QSet<QString> names(entries.begin(), entries.end());
        const qsizetype count = m_clipFolders.size();
        // The loop runs no further than the starting count and stops early if the list shrinks.
        for (qsizetype i = 0; i < count && i < m_clipFolders.size(); ++i) {
            const ClipFolder folder = m_clipFolders[i];
            const QString name = paths::lastComponent(eventKey(folder.url));
            if (!folder.isOffline || !names.contains(name))
                continue;
            const QString candidate = childOf(parent, name);
            // Only a real folder, never a link or a file that happens to carry the name.
            if (eventKey(candidate) == eventKey(folder.url) || !isRealFolder(candidate))
                continue;
            relinkOne(folder.url, candidate, i);
        }
    }

    // The caches are refreshed once, after every relink above.
    refreshTagCache();
    refreshNoteCache();
    refreshEditBadges();
}

// The names of offline or moved events are recorded, then the library is reloaded with automatic
// relinking on. Online events carrying those names are then marked moved. Last, one drive-access
// prompt may be raised, and done is called in every case except when the model is gone.
void LibraryViewModel::relinkMovedEvents(std::function<void()> done)
{
    QSet<QString> namesBefore;
    for (const ClipModel &clip : std::as_const(m_clips))
        if (clip.isOffline || clip.isMoved)
            namesBefore.insert(paths::lastComponent(eventKey(clip.folderURL)));

    m_autoRelinkMovedEvents = true;
    // The reload callback may outlive the model; the QPointer lets it return without touching a
    // deleted object.
    QPointer<LibraryViewModel> weak(this);
    reloadLibrary([weak, namesBefore, done = std::move(done)] {
        if (!weak)
            return;
        LibraryViewModel &self = *weak;
        // Cleared in the callback, so the flag holds only for this reload.
        self.m_autoRelinkMovedEvents = false;
        if (!namesBefore.isEmpty()) {
            const qsizetype count = self.m_clips.size();
            for (qsizetype i = 0; i < count; ++i) {
                ClipModel clip = self.m_clips[i];
                if (clip.isOffline || !namesBefore.contains(paths::lastComponent(eventKey(clip.folderURL))))
                    continue;
                clip.isMoved = true;
                self.replaceClip(i, clip);
            }
        }
        const int offline = static_cast<int>(std::count_if(self.m_clips.begin(), self.m_clips.end(),
                                                           [](const ClipModel &c) { return c.isOffline; }));
        if (offline > 0) {
            const auto bookmarks = self.storedBookmarks();
            const VolumeLayout &layout = self.m_volumes.layout;
            QStringList seen;
            for (const MountEntry &mount : MountWatcher::realMounts(layout.mounts())) {
                const QString mountPath = eventKey(mount.mountPoint);
                // Only a mount that is itself a volume root is considered, and each mount is
                // considered once.
                if (layout.volumeMountPath(mountPath) != mountPath || seen.contains(mountPath))
                    continue;
                seen.append(mountPath);
                // The drive counts as bookmarked when any bookmark is its mount path or lies below
                // it.
                const bool bookmarked = std::any_of(bookmarks.begin(), bookmarks.end(), [&](const auto &e) {
                    return e.first == mountPath || e.first.startsWith(mountPath + '/');
                });
                if (bookmarked)
                    continue;
                self.setPendingAccessVolumePrompt(
                    VolumePrompt{paths::lastComponent(mountPath), mountPath, offline});
                // Only the first unbookmarked drive is prompted for, and the prompt carries the
                // number of offline events.
                break;
            }
        }
        if (done)
            done();
    });
}
