/*
 * Renames an event's display name and its folder on disk, then makes the per-event records follow.
 * renameEvent replaces the listed record's name, stores it as the custom name and registers an
 * undo that renames back. renameEventFolder builds a folder name from the display name and gets
 * access to the parent folder, either through stored bookmarks or a chooser. It then runs the
 * rename on the file-operation executor and, if that succeeds, calls followRenamedFolder, which
 * moves list entries, records, marks and cached tags and notes from the old key to the new one.
 * reapplyCustomNames writes stored custom names back onto the listed records.
 */
#include "library/LibraryRename.h"

#include "library/EventKey.h"
#include "library/LibraryEventList.h"
#include "library/LibraryFolderAccess.h"
#include "library/LibraryMarks.h"
#include "library/LibraryRowCaches.h"
#include "library/LibraryTags.h"
#include "model/ClipCustomNameStore.h"
#include "model/EventRecords.h"
#include "model/EventSidecarStore.h"
#include "platform/FileRename.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"
#include "platform/UndoManager.h"

#include <algorithm>
#include <utility>

namespace
{

// True when access to `folder` reaches `path`: the same path, a descendant (prefix plus '/', so
// "/a/b" does not cover "/a/bc"), or any path when folder is the root "/".
bool renameCoversPath(const QString &folder, const QString &path)
{
    return path == folder || folder == QLatin1String("/") || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

LibraryRename::LibraryRename(Parts parts, BackgroundExecutor fileOperations)
    : m_parts(parts), m_fileOperations(std::move(fileOperations))
{
}

void LibraryRename::renameEvent(const ClipModel &clip, const QString &name)
{
    const QList<ClipModel> &clips = m_parts.list.clips();
    const auto listed =
        std::find_if(clips.cbegin(), clips.cend(), [&](const ClipModel &c) { return c.id == clip.id; });
    // An event no longer listed is left alone, and no undo is registered.
    if (listed == clips.cend())
        return;
    // The index and old name are taken before replaceClip changes the list that `clips` refers to.
    const qsizetype index = listed - clips.cbegin();
    const QString oldName = listed->name;
    QString newName = name.trimmed();
    // An empty or blank name falls back to the folder's last component, e.g. "  " on ".../Trip 2"
    // gives "Trip 2".
    if (newName.isEmpty())
        newName = paths::lastComponent(clip.folderURL);

    ClipModel renamed = clips.at(index);
    renamed.name = newName;
    m_parts.list.replaceClip(index, renamed);
    ClipCustomNameStore(m_parts.defaults, m_parts.sidecar).setCustomName(newName, clip.folderURL);

    // The undo calls renameEvent again, which registers its own undo, so the step can be redone.
    // The record is looked up by folder as it stands at undo time, falling back to the captured
    // one.
    m_parts.undo.registerUndo([this, clip, oldName] {
        const QList<ClipModel> &now = m_parts.list.clips();
        const auto current = std::find_if(now.cbegin(), now.cend(),
                                          [&](const ClipModel &c) { return c.folderURL == clip.folderURL; });
        renameEvent(current != now.cend() ? *current : clip, oldName);
    });
    m_parts.undo.setActionName(QStringLiteral("Rename Event"));
}

void LibraryRename::renameEventFolder(const ClipModel &clip, ResultHandler done)
{
    // Every exit below calls finish exactly once, and a null `done` is skipped.
    const auto finish = [done](std::optional<QString> result) {
        if (done)
            done(std::move(result));
    };
    const QString oldPath = eventKey(clip.folderURL);
    QString folderName = clip.name;
    // Path separators become dashes, e.g. "Day 1/2" becomes "Day 1-2", so the name stays one path
    // component.
    folderName.replace(QLatin1Char('/'), QLatin1Char('-'));
    folderName.replace(QLatin1Char(':'), QLatin1Char('-'));
    folderName = folderName.trimmed();
    if (folderName.isEmpty()) {
        finish(QStringLiteral("Event name is empty."));
        return;
    }

    const QString parentPath = paths::parentOf(oldPath);
    const QString newPath = paths::standardized(parentPath + QLatin1Char('/') + folderName);
    // A folder already named so counts as success and touches nothing on disk.
    if (newPath == oldPath) {
        finish(std::nullopt);
        return;
    }
    // Names that cannot be one folder in the same parent ("..", NUL, too long) would rename the
    // folder somewhere else or fail obscurely.
    if (!FileRename::isValidName(folderName) || paths::parentOf(newPath) != parentPath) {
        finish(QStringLiteral("“%1” can’t be used as a folder name.").arg(folderName));
        return;
    }

    QStringList access;
    // Only bookmarks that resolve and cover the parent are started, since the rename changes the
    // parent's entries. Each one started is stopped again once the rename step ends.
    for (const auto &[key, bytes] : m_parts.access.storedBookmarks()) {
        const FolderBookmark::Resolution resolution = FolderBookmark::resolve(bytes, m_parts.volumes);
        if (resolution.status != FolderBookmark::Status::resolved)
            continue;
        if (renameCoversPath(paths::standardized(resolution.path), parentPath) &&
            FolderAccess::start(resolution.path))
            access.append(resolution.path);
    }
    const bool viaBookmarks = !access.isEmpty();
    // Without such a bookmark the user is asked. The chosen folder must cover the parent, and it
    // is saved as a bookmark whether or not its access started.
    if (!viaBookmarks) {
        std::optional<QString> chosen;
        if (m_folderChooser)
            chosen = m_folderChooser(
                {QStringLiteral("Grant access to the parent folder so the event folder can be renamed."),
                 QStringLiteral("Grant Access"), parentPath});
        if (!chosen || chosen->isEmpty()) {
            finish(QStringLiteral("Access to the parent folder is required to rename."));
            return;
        }
        if (!renameCoversPath(paths::standardized(*chosen), parentPath)) {
            finish(QStringLiteral("The selected folder doesn't cover the event location."));
            return;
        }
        if (FolderAccess::start(*chosen))
            access.append(*chosen);
        m_parts.access.saveFolderBookmarks({*chosen});
    }

    const QString folder = clip.folderURL;
    // The work captures copies only. Its returned step gets the error code of the rename.
    m_fileOperations([this, folder, oldPath, newPath, folderName, access, finish,
                      flushSidecar = m_parts.sidecar.flusher(folder)]() -> BackgroundStep {
        // Writes still on their way must land in the folder before it moves.
        flushSidecar();
        // Zero means the folder moved. Any other value is an error code that errorText turns into
        // the message.
        const int error = FileRename::renameNoReplace(folder, newPath);
        return [this, oldPath, newPath, folderName, access, finish, error] {
            if (error != 0) {
                // Nothing moved: the event and its records stay where they were.
                for (const QString &url : access)
                    FolderAccess::stop(url);
                finish(QStringLiteral("Failed to rename folder: ") + FileRename::errorText(error));
                return;
            }
            // Records follow the folder before the accesses are stopped, and the started accesses
            // are saved as bookmarks again.
            followRenamedFolder(oldPath, newPath, folderName);
            if (!access.isEmpty())
                m_parts.access.saveFolderBookmarks(access);
            for (const QString &url : access)
                FolderAccess::stop(url);
            finish(std::nullopt);
        };
    });
}

// Entries are matched by the event key of the old path. A missing folder or clip entry is skipped,
// and the records below still move. The clip keeps its id, while its URL, cache key and name take
// the new path and folder name.
void LibraryRename::followRenamedFolder(const QString &oldPath, const QString &newPath,
                                        const QString &folderName)
{
    LibraryEventList &list = m_parts.list;
    const QList<ClipFolder> &folders = list.clipFolders();
    const auto folder =
        std::find_if(folders.cbegin(), folders.cend(), [&](const ClipFolder &f) { return eventKey(f.url) == oldPath; });
    if (folder != folders.cend())
        list.replaceClipFolder(folder - folders.cbegin(), ClipFolder::make(newPath, false, false));
    const QList<ClipModel> &clips = list.clips();
    const auto listed = std::find_if(clips.cbegin(), clips.cend(),
                                     [&](const ClipModel &c) { return eventKey(c.folderURL) == oldPath; });
    if (listed != clips.cend()) {
        ClipModel renamed = *listed;
        renamed.folderURL = newPath;
        renamed.cacheKey = newPath;
        renamed.name = folderName;
        list.replaceClip(listed - clips.cbegin(), renamed);
    }

    // Every per-event entry follows the folder; the trash-undo snapshot and the excluded entry
    // stay with the old path.
    eventrecords::move(m_parts.defaults, m_parts.sidecar, oldPath, newPath);
    m_parts.tags.moveFinderTagSyncPending(oldPath, newPath);
    m_parts.marks.moveOpenedMark(oldPath, newPath);

    m_parts.marks.moveImportedMark(oldPath, newPath);

    LibraryRowCaches &caches = m_parts.caches;
    // Cached tags and notes are rekeyed in one batch of writes. take() removes the old key, so
    // nothing stays under the old path, and a cache without the old key is left untouched.
    caches.performWrites([&] {
        if (caches.tags().contains(oldPath)) {
            LibraryRowCaches::TagCache tags = caches.tags();
            tags.insert(newPath, tags.take(oldPath));
            caches.store(std::move(tags));
        }
        if (caches.notes().contains(oldPath)) {
            LibraryRowCaches::NoteCache notes = caches.notes();
            notes.insert(newPath, notes.take(oldPath));
            caches.store(std::move(notes));
        }
    });
}

void LibraryRename::reapplyCustomNames()
{
    const ClipCustomNameStore names(m_parts.defaults, m_parts.sidecar);
    QList<ClipModel> clips = m_parts.list.clips();
    // setClips runs only when at least one stored name differs from the listed one, so an
    // unchanged list is not set again.
    bool changed = false;
    for (ClipModel &clip : clips) {
        const auto stored = names.customName(clip.folderURL);
        if (stored && *stored != clip.name) {
            clip.name = *stored;
            changed = true;
        }
    }
    if (changed)
        m_parts.list.setClips(std::move(clips));
}
