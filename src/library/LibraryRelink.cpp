/*
 * Moves an event's records, list entries and bookmarks to a folder it was moved to. relinkEvent
 * relinks the chosen event through relinkOne, which calls migrateEventKeys and then swaps the
 * event's folder and record in the event list. It then bookmarks the folder that holds the event
 * and relinks offline events from the same parent, refreshing the tag, note and badge caches at
 * the end. relinkMovedEvents instead reloads the library, flags online events whose folder names
 * were offline or moved before, and asks for access to at most one unbookmarked mounted volume.
 */
#include "library/LibraryRelink.h"

#include "library/EventKey.h"
#include "library/LibraryBookmarks.h"
#include "library/LibraryEventList.h"
#include "library/LibraryExclusions.h"
#include "library/LibraryFolderAccess.h"
#include "library/LibraryMarks.h"
#include "library/LibraryRowCaches.h"
#include "library/LibraryTags.h"
#include "library/LibraryThumbnails.h"
#include "model/EventRecords.h"
#include "model/EventSidecarStore.h"
#include "platform/MountWatcher.h"
#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <utility>

namespace
{

QString relinkParentOf(const QString &path)
{
    return paths::parentOf(eventKey(path));
}

// Joins without doubling the slash: "/Volumes/USB/" or "/Volumes/USB" with "TeslaCam" both give
// "/Volumes/USB/TeslaCam".
QString relinkChildOf(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

LibraryRelink::LibraryRelink(Parts parts, Hooks hooks) : m_parts(parts), m_hooks(std::move(hooks)) {}

void LibraryRelink::migrateEventKeys(const QString &from, const QString &to)
{
    // These two moves use the paths as given and run even when both paths map to the same event
    // key.
    eventrecords::move(m_parts.defaults, m_parts.sidecar, from, to);
    m_parts.marks.moveOpenedMark(from, to);

    const QString oldKey = eventKey(from);
    const QString newKey = eventKey(to);
    if (oldKey == newKey)
        return;
    // Each cache is written without the old key first, then with the new one, like two row
    // changes; equal values publish nothing.
    LibraryRowCaches &caches = m_parts.caches;
    // The cache is copied, edited and stored back; only a cache that holds the old key is touched.
    if (caches.tags().contains(oldKey)) {
        LibraryRowCaches::TagCache cache = caches.tags();
        const QSet<EventTag> tags = cache.take(oldKey);
        caches.store(cache);
        cache.insert(newKey, tags);
        caches.store(cache);
    }
    if (caches.notes().contains(oldKey)) {
        LibraryRowCaches::NoteCache cache = caches.notes();
        const QString note = cache.take(oldKey);
        caches.store(cache);
        cache.insert(newKey, note);
        caches.store(cache);
    }
    // The folder's Finder tags may still lag behind the tags that just moved.
    m_parts.tags.moveFinderTagSyncPending(oldKey, newKey);
    m_parts.exclusions.replace(oldKey, newKey);
}

// Runs migrateEventKeys before the list entries change, while the old key still names them;
// `folderIndex` spares the search when the caller already knows the entry.
void LibraryRelink::relinkOne(const QString &oldFolder, const QString &newFolder,
                              std::optional<qsizetype> folderIndex)
{
    const QString oldKey = eventKey(oldFolder);
    LibraryEventList &list = m_parts.list;
    migrateEventKeys(oldFolder, newFolder);
    m_parts.marks.moveImportedMark(oldFolder, newFolder);

    const QList<ClipFolder> &folders = list.clipFolders();
    if (!folderIndex) {
        const auto found = std::find_if(folders.cbegin(), folders.cend(),
                                        [&](const ClipFolder &f) { return eventKey(f.url) == oldKey; });
        if (found != folders.cend())
            folderIndex = found - folders.cbegin();
    }
    // With no index given and no folder matching the old key, the folder list stays as it is.
    if (folderIndex)
        list.replaceClipFolder(*folderIndex, ClipFolder::make(newFolder, false, false));

    const QList<ClipModel> &clips = list.clips();
    const auto listed = std::find_if(clips.cbegin(), clips.cend(),
                                     [&](const ClipModel &c) { return eventKey(c.folderURL) == oldKey; });
    // Only the first record under the old key is replaced, with one built fresh for the new
    // folder.
    if (listed != clips.cend())
        list.replaceClip(listed - clips.cbegin(), list.buildOnlineClip(newFolder));

    m_parts.thumbnails.forgetEventImages(oldKey);
}

void LibraryRelink::recordOnVolume(const QString &oldKey, const QString &newKey)
{
    const QString parent = relinkParentOf(newKey);
    // Only a parent on a volume is recorded; folders elsewhere need no entry.
    if (!m_parts.volumes.isOnVolume(parent))
        return;
    LibraryBookmarks::cacheVolumeEvent(m_parts.defaults, parent, newKey, oldKey);
}

void LibraryRelink::relinkEvent(const ClipModel &clip, const QString &newFolder)
{
    const QString oldKey = eventKey(clip.folderURL);
    const QString newKey = eventKey(newFolder);
    relinkOne(clip.folderURL, newFolder, std::nullopt);

    // Bookmark the top folder on the drive (its TeslaCam folder, say) when the event lies two
    // or more levels below the mount path; otherwise the event's parent.
    const VolumeLayout &volumes = m_parts.volumes;
    // Example: mount "/Volumes/USB" and key "/Volumes/USB/TeslaCam/SavedClips/Event" split to
    // three names, so "/Volumes/USB/TeslaCam" is bookmarked; "/Volumes/USB/Event" splits to one,
    // so the parent "/Volumes/USB" is kept.
    QString bookmarkFolder = relinkParentOf(newKey);
    if (const auto mountPath = volumes.volumeMountPath(newKey)) {
        const QStringList below =
            newKey.mid(mountPath->size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (below.size() >= 2)
            bookmarkFolder = relinkChildOf(*mountPath, below.first());
    }
    m_parts.access.saveFolderBookmarks({bookmarkFolder});
    recordOnVolume(oldKey, newKey);

    // Offline events whose folders were moved along into the same parent follow too.
    const QString parent = relinkParentOf(newKey);
    const QDir parentDir(parent);
    if (parentDir.exists()) {
        const QStringList entries =
            parentDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        const QSet<QString> names(entries.begin(), entries.end());
        const qsizetype count = m_parts.list.clipFolders().size();
        // The size is checked again on each pass in case relinkOne shrinks the list; the entry is
        // copied because relinkOne replaces it.
        for (qsizetype i = 0; i < count && i < m_parts.list.clipFolders().size(); ++i) {
            const ClipFolder folder = m_parts.list.clipFolders().at(i);
            const QString name = paths::lastComponent(eventKey(folder.url));
            if (!folder.isOffline || !names.contains(name))
                continue;
            const QString candidate = relinkChildOf(parent, name);
            // Only a real folder, never a link or a file that happens to carry the name.
            if (eventKey(candidate) == eventKey(folder.url) || !paths::isRealFolder(candidate))
                continue;
            relinkOne(folder.url, candidate, i);
        }
    }

    // Refreshed once after every relink, not once per moved event.
    m_parts.tags.refreshTagCache();
    m_parts.tags.refreshNoteCache();
    m_parts.tags.refreshEditBadges();
}

void LibraryRelink::relinkMovedEvents(std::function<void()> done)
{
    // Folder names of events offline or marked moved before the reload; an online event after it
    // with one of these names counts as moved.
    QSet<QString> namesBefore;
    for (const ClipModel &clip : m_parts.list.clips())
        if (clip.isOffline || clip.isMoved)
            namesBefore.insert(paths::lastComponent(eventKey(clip.folderURL)));

    // Stays set until the reload answers, so isRelinkingMovedEvents reports a relinking reload
    // meanwhile.
    m_relinkingMovedEvents = true;
    m_hooks.reload([this, alive = std::weak_ptr<bool>(m_alive), namesBefore, done = std::move(done)] {
        // The weak pointer expires once this object is gone, so a late answer does nothing, `done`
        // included.
        if (alive.expired())
            return;
        m_relinkingMovedEvents = false;
        LibraryEventList &list = m_parts.list;
        if (!namesBefore.isEmpty()) {
            const qsizetype count = list.clips().size();
            for (qsizetype i = 0; i < count; ++i) {
                ClipModel clip = list.clips().at(i);
                if (clip.isOffline || !namesBefore.contains(paths::lastComponent(eventKey(clip.folderURL))))
                    continue;
                clip.isMoved = true;
                list.replaceClip(i, clip);
            }
        }
        // Counted after the marking above, so the count is only of events still offline after the
        // reload.
        const int offline = static_cast<int>(std::count_if(list.clips().begin(), list.clips().end(),
                                                           [](const ClipModel &c) { return c.isOffline; }));
        if (offline > 0) {
            const auto bookmarks = m_parts.access.storedBookmarks();
            const VolumeLayout &layout = m_parts.volumes;
            QStringList seen;
            for (const MountEntry &mount : MountWatcher::realMounts(layout.mounts())) {
                const QString mountPath = eventKey(mount.mountPoint);
                // Only mounts the layout gives as their own volume mount path, each once.
                if (layout.volumeMountPath(mountPath) != mountPath || seen.contains(mountPath))
                    continue;
                seen.append(mountPath);
                // A stored bookmark at or below the mount path means the volume is already
                // reachable.
                const bool bookmarked = std::any_of(bookmarks.begin(), bookmarks.end(), [&](const auto &e) {
                    return e.first == mountPath || e.first.startsWith(mountPath + '/');
                });
                if (bookmarked)
                    continue;
                m_hooks.askForAccess(mountPath, offline);
                // At most one volume is asked about per call.
                break;
            }
        }
        if (done)
            done();
    });
}
