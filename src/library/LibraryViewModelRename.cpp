// The display name of an event and the name of its folder.

#include "library/EventKey.h"
#include "library/LibraryViewModel.h"
#include "model/ClipCustomNameStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"
#include "platform/FileRename.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"

namespace
{

using paths::parentOf;

// True when folder is the path itself, is the root, or is one of its ancestors. The '/' appended
// before startsWith keeps "/a/b" from covering "/a/bc" while still covering "/a/b/c".
bool coversPath(const QString &folder, const QString &path)
{
    return path == folder || folder == QLatin1String("/") || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

// Looks the clip up by id, so a clip no longer listed is left alone and no undo is registered. The
// name is stored under the clip's folderURL, so it belongs to the folder rather than to the id.
void LibraryViewModel::renameEvent(const ClipModel &clip, const QString &name)
{
    const auto listed =
        std::find_if(m_clips.cbegin(), m_clips.cend(), [&](const ClipModel &c) { return c.id == clip.id; });
    if (listed == m_clips.cend())
        return;
    const qsizetype index = listed - m_clips.cbegin();
    const QString oldName = listed->name;
    // A blank name falls back to the folder's last component: "  Trip  " becomes "Trip", while "
    // " on folder "/v/Ev1" becomes "Ev1".
    QString newName = name.trimmed();
    if (newName.isEmpty())
        newName = paths::lastComponent(clip.folderURL);

    ClipModel renamed = m_clips.at(index);
    renamed.name = newName;
    replaceClip(index, renamed);
    ClipCustomNameStore(m_defaults, m_sidecar).setCustomName(newName, clip.folderURL);

    // The undo finds the clip by folderURL because the list may have been rebuilt since. If no
    // clip has that folder, it falls back to the captured clip, whose id lookup in renameEvent
    // then decides. The undo goes back through renameEvent, so it registers its own undo in turn.
    m_undoManager.registerUndo([this, clip, oldName] {
        const auto current = std::find_if(m_clips.cbegin(), m_clips.cend(),
                                          [&](const ClipModel &c) { return c.folderURL == clip.folderURL; });
        renameEvent(current != m_clips.cend() ? *current : clip, oldName);
    });
    m_undoManager.setActionName(QStringLiteral("Rename Event"));
}

void LibraryViewModel::renameEventFolder(const ClipModel &clip, ResultHandler done)
{
    // Lets callers pass an empty handler. done gets nullopt on success, or else a message.
    const auto finish = [done](std::optional<QString> result) {
        if (done)
            done(std::move(result));
    };
    // oldPath is the event's key, which every per-event store is moved from. The folder moved on
    // disk is still clip.folderURL.
    const QString oldPath = eventKey(clip.folderURL);
    QString folderName = clip.name;
    // '/' and ':' become '-' before trimming, so "Day 3/4: Rain " becomes "Day 3-4- Rain". Only a
    // name that is still blank after this is refused as empty.
    folderName.replace(QLatin1Char('/'), QLatin1Char('-'));
    folderName.replace(QLatin1Char(':'), QLatin1Char('-'));
    folderName = folderName.trimmed();
    if (folderName.isEmpty()) {
        finish(QStringLiteral("Event name is empty."));
        return;
    }

    const QString parentPath = parentOf(oldPath);
    const QString newPath = paths::standardized(parentPath + QLatin1Char('/') + folderName);
    // Renaming the folder to its own name counts as success and touches nothing.
    if (newPath == oldPath) {
        finish(std::nullopt);
        return;
    }
    // Names that cannot be one folder in the same parent ("..", NUL, too long) would rename the
    // folder somewhere else or fail obscurely.
    if (!FileRename::isValidName(folderName) || parentOf(newPath) != parentPath) {
        finish(QStringLiteral("“%1” can’t be used as a folder name.").arg(folderName));
        return;
    }

    // Holds every folder whose access was started here. Each one is stopped again on both outcomes
    // of the rename.
    QStringList access;
    // A stored bookmark is used only when it resolves, covers the parent folder, and its access
    // actually starts.
    for (const auto &[key, bytes] : storedBookmarks()) {
        const FolderBookmark::Resolution resolution = FolderBookmark::resolve(bytes, m_volumes);
        if (resolution.status != FolderBookmark::Status::resolved)
            continue;
        if (coversPath(paths::standardized(resolution.path), parentPath) &&
            FolderAccess::start(resolution.path))
            access.append(resolution.path);
    }
    const bool viaBookmarks = !access.isEmpty();
    if (!viaBookmarks) {
        std::optional<QString> chosen;
        // Without a chooser, chosen stays empty and the rename fails with the access message.
        if (m_folderChooser)
            chosen = m_folderChooser(
                {QStringLiteral("Grant access to the parent folder so the event folder can be renamed."),
                 QStringLiteral("Grant Access"), parentPath});
        if (!chosen || chosen->isEmpty()) {
            finish(QStringLiteral("Access to the parent folder is required to rename."));
            return;
        }
        if (!coversPath(paths::standardized(*chosen), parentPath)) {
            finish(QStringLiteral("The selected folder doesn't cover the event location."));
            return;
        }
        // The chosen folder's bookmark is saved even when its access did not start.
        if (FolderAccess::start(*chosen))
            access.append(*chosen);
        saveFolderBookmarks({*chosen});
    }

    const QString folder = clip.folderURL;
    // The sidecar flusher is taken now, on this thread. The rename itself runs in the work. The
    // returned step carries its error code back, where 0 means the folder moved.
    runFileOperation([this, folder, oldPath, newPath, folderName, access, finish,
                      flushSidecar = m_sidecar.flusher(folder)]() -> BackgroundStep {
        // Writes still on their way must land in the folder before it moves.
        flushSidecar();
        const int error = FileRename::renameNoReplace(folder, newPath);
        return [this, oldPath, newPath, folderName, access, finish, error] {
            if (error != 0) {
                // Nothing moved: the event and its records stay where they were.
                for (const QString &url : access)
                    FolderAccess::stop(url);
                finish(QStringLiteral("Failed to rename folder: ") + FileRename::errorText(error));
                return;
            }
            // Records move to the new key only after the disk rename has succeeded.
            followRenamedFolder(oldPath, newPath, folderName);
            // The access folders cover the parent, which the rename leaves unchanged. Their
            // bookmarks are saved again before their access stops.
            if (!access.isEmpty())
                saveFolderBookmarks(access);
            for (const QString &url : access)
                FolderAccess::stop(url);
            finish(std::nullopt);
        };
    });
}

// Moves every per-event record from oldPath to newPath. In each list only the first entry whose
// key equals oldPath is updated. A list with no such entry is left unchanged.
void LibraryViewModel::followRenamedFolder(const QString &oldPath, const QString &newPath,
                                           const QString &folderName)
{
    const qsizetype folderIndex =
        std::find_if(m_clipFolders.cbegin(), m_clipFolders.cend(),
                     [&](const ClipFolder &f) { return eventKey(f.url) == oldPath; }) -
        m_clipFolders.cbegin();
    // find_if yields end when nothing matches, which makes the index equal to size().
    if (folderIndex < m_clipFolders.size()) {
        m_clipFolders[folderIndex] = ClipFolder::make(newPath, false, false);
        emit clipFoldersChanged();
    }
    const qsizetype clipIndex =
        std::find_if(m_clips.cbegin(), m_clips.cend(),
                     [&](const ClipModel &c) { return eventKey(c.folderURL) == oldPath; }) -
        m_clips.cbegin();
    if (clipIndex < m_clips.size()) {
        ClipModel renamed = m_clips.at(clipIndex);
        renamed.folderURL = newPath;
        renamed.cacheKey = newPath;
        // The row's name becomes the sanitized folder name, which is not always the exact name
        // typed.
        renamed.name = folderName;
        replaceClip(clipIndex, renamed);
    }

    // Every per-event entry follows the folder; the trash-undo snapshot and the excluded entry
    // stay with the old path.
    ClipCustomNameStore(m_defaults, m_sidecar).moveCustomName(oldPath, newPath);
    EventTagStore(m_defaults, m_sidecar).moveTags(oldPath, newPath);
    EventNotesStore(m_defaults, m_sidecar).moveNotes(oldPath, newPath);
    moveOpenedMark(oldPath, newPath);
    EditSegmentStore(m_defaults, m_sidecar).move(oldPath, newPath);
    InOutPointStore(m_defaults, m_sidecar).move(oldPath, newPath);
    PlateTrackStore(m_defaults, m_sidecar).move(oldPath, newPath);
    LUTEventStore(m_defaults, m_sidecar).move(oldPath, newPath);
    m_sidecar.moveCache(oldPath, newPath);
    m_tags.moveFinderTagSyncPending(oldPath, newPath);

    // The imported time moves only when oldPath has one. For example, {old: 12.5} becomes {new:
    // 12.5}, and the map is stored back.
    Timestamps marks = m_marks.load(Mark::imported);
    if (const auto it = marks.find(oldPath); it != marks.end()) {
        const double time = it->second;
        marks.erase(it);
        marks[newPath] = time;
        m_marks.store(Mark::imported, std::move(marks));
    }

    // Each row cache is copied, its entry is re-keyed, and the cache is stored whole. A cache
    // without oldPath is not written.
    performRowCacheWrites([&] {
        if (tagCacheStorage().contains(oldPath)) {
            TagCache tags = tagCacheStorage();
            tags.insert(newPath, tags.take(oldPath));
            storeRowCache(std::move(tags));
        }
        if (noteCacheStorage().contains(oldPath)) {
            NoteCache notes = noteCacheStorage();
            notes.insert(newPath, notes.take(oldPath));
            storeRowCache(std::move(notes));
        }
    });
}

// Works on a copy of the list and calls setClips only when at least one stored name differs from a
// row's name. Clips with no stored name keep the name they have.
void LibraryViewModel::reapplyCustomNames()
{
    const ClipCustomNameStore names(m_defaults, m_sidecar);
    QList<ClipModel> clips = m_clips;
    bool changed = false;
    for (ClipModel &clip : clips) {
        const auto stored = names.customName(clip.folderURL);
        if (stored && *stored != clip.name) {
            clip.name = *stored;
            changed = true;
        }
    }
    if (changed)
        setClips(std::move(clips));
}
