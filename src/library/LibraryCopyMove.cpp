/*
 * Moves an event folder by copying it and then trashing the source. copyOrMoveEvent checks the
 * destination on the GUI thread, opens access to the source and runs the copy through the
 * file-operation executor. The step that comes back calls finishCopy, which repoints the relink
 * keys, the imported mark, the freshly imported list, the clip folder, the clip, the thumbnails
 * and the bookmarks at the copy, and then runs the Trash through the executor. The access URLs
 * opened at the start travel through every step and are stopped on each path out. The source is
 * trashed only after the library no longer refers to it.
 */
#include "library/LibraryCopyMove.h"

#include "library/EventKey.h"
#include "library/LibraryBookmarks.h"
#include "library/LibraryEventList.h"
#include "library/LibraryFolderAccess.h"
#include "library/LibraryMarks.h"
#include "library/LibraryRelink.h"
#include "library/LibraryReload.h"
#include "library/LibraryStatistics.h"
#include "library/LibraryTags.h"
#include "library/LibraryThumbnails.h"
#include "model/EventSidecarStore.h"
#include "platform/FolderAccess.h"
#include "platform/FolderCopy.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/VolumeLayout.h"

#include <QFileInfo>

#include <utility>

namespace
{

// Stops each URL returned by startScopedAccess; every exit after access is opened calls it once.
void stopAllAccess(const QStringList &urls)
{
    for (const QString &url : urls)
        FolderAccess::stop(url);
}

} // namespace

LibraryCopyMove::LibraryCopyMove(Parts parts, BackgroundExecutor fileOperations)
    : m_parts(parts), m_fileOperations(std::move(fileOperations))
{
}

void LibraryCopyMove::copyOrMoveEvent(const ClipModel &clip, const QString &destination, ResultHandler done,
                                      Progress progress)
{
    // Lets callers pass an empty handler: results are then dropped.
    const auto finish = [done](std::optional<QString> result) {
        if (done)
            done(std::move(result));
    };
    const QString source = clip.folderURL;
    const QString sourcePath = eventKey(source);
    const QString destinationPath = paths::standardized(destination);
    // A copy into the folder itself would copy itself without end, and trashing the source
    // afterwards would trash the copy with it.
    if (FolderCopy::isSameOrInside(destinationPath, sourcePath)) {
        finish(QStringLiteral("An event folder can’t be moved into itself."));
        return;
    }
    // The copy keeps the source's last component. For destination "/V/Cam" and source ".../ev1",
    // the target is "/V/Cam/ev1". An empty result is taken to mean the source has no name.
    const QString target = paths::child(destinationPath, paths::lastComponent(sourcePath));
    if (target.isEmpty()) {
        finish(QStringLiteral("Failed to copy event: the event folder has no name."));
        return;
    }

    // From here on every exit must stop these URLs.
    const QStringList access = m_parts.access.startScopedAccess(sourcePath);
    const QFileInfo existing(target);
    // A dangling link at the target counts as taken, so a link is never replaced by the copy.
    if (existing.exists() || existing.isSymLink()) {
        stopAllAccess(access);
        finish(QStringLiteral("An event folder with the same name already exists at the destination."));
        return;
    }

    // The steps run later, so clip, paths and handlers are captured by value. The sidecar flusher
    // is taken now on the GUI thread and run on the copying thread.
    m_fileOperations([this, clip, source, target, destinationPath, access, finish,
                      progress = std::move(progress),
                      flushSidecar = m_parts.sidecar.flusher(source)]() -> BackgroundStep {
        // The copy carries the latest records: writes still on their way land first.
        flushSidecar();
        FolderCopy::Options options;
        options.progress = progress;
        const FolderCopy::Result copied = FolderCopy::copyFolder(source, target, options);
        // This returned step is the part that runs back on the GUI thread.
        return [this, clip, target, destinationPath, access, finish, copied] {
            if (!copied.ok()) {
                // The copy removed its own unfinished folder; nothing else was touched.
                stopAllAccess(access);
                finish(QStringLiteral("Failed to copy event: ") +
                       (copied.error.isEmpty() ? QStringLiteral("cancelled") : copied.error));
                return;
            }
            finishCopy(clip, destinationPath, target, access, finish);
        };
    });
}

void LibraryCopyMove::finishCopy(const ClipModel &clip, const QString &destination, const QString &target,
                                 QStringList sourceAccess, ResultHandler done)
{
    const QString source = clip.folderURL;
    const QString sourcePath = eventKey(source);
    const QString targetPath = eventKey(target);
    LibraryEventList &list = m_parts.list;

    // Every per-event record is moved from the source's key to the target's before anything else
    // refers to the copy.
    m_parts.relink.migrateEventKeys(source, target);
    m_parts.marks.moveImportedMark(sourcePath, targetPath);
    list.moveFreshlyImported(sourcePath, targetPath);

    // Only the first clip folder with the source's key is replaced. The same holds for the clip
    // list below.
    for (qsizetype i = 0; i < list.clipFolders().size(); ++i) {
        if (eventKey(list.clipFolders()[i].url) == sourcePath) {
            list.replaceClipFolder(i, ClipFolder::make(target, false, false));
            break;
        }
    }
    for (qsizetype i = 0; i < list.clips().size(); ++i) {
        if (eventKey(list.clips()[i].folderURL) == sourcePath) {
            // The clip is rebuilt from the copy on disk rather than edited in place.
            list.replaceClip(i, list.buildOnlineClip(target));
            break;
        }
    }
    m_parts.thumbnails.forgetEventImages(sourcePath);
    rememberDestination(destination, targetPath);
    // Pruning runs after the destination's bookmark is saved and the list points at the target.
    m_parts.access.pruneFolderBookmarks();

    // The source goes to the Trash only now that nothing refers to it; when it cannot, it stays
    // where it is (never deleted instead).
    m_fileOperations([this, source, sourceAccess, done]() -> BackgroundStep {
        const Trash::Result trashed = Trash::moveToTrash(source);
        return [this, trashed, sourceAccess, done] {
            m_parts.tags.refreshEditBadges();
            m_parts.statistics.refreshEventDurations();
            m_parts.statistics.refreshEventSizes();
            stopAllAccess(sourceAccess);
            // A failed Trash still counts as a move: the copy is in use, and the source stays in
            // place.
            if (done)
                done(trashed.ok() ? std::nullopt
                                  : std::optional<QString>(QStringLiteral("WARN:source not trashed")));
        };
    });
}

void LibraryCopyMove::rememberDestination(const QString &destination, const QString &targetPath)
{
    // The library folder to remember: on a drive, the top folder below its mount path when the
    // destination lies deeper; otherwise the destination itself.
    QString bookmarkFolder = destination;
    // On a drive the mount's top folder is bookmarked. For mount "/V" and destination "/V/A/B",
    // the part below is ["A","B"], so "/V/A" is kept; for "/V/A" the destination itself is. The +1
    // skips the slash after the mount path.
    if (const auto mountPath = m_parts.volumes.volumeMountPath(destination)) {
        const QStringList below =
            destination.mid(mountPath->size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (below.size() >= 2)
            bookmarkFolder = *mountPath + QLatin1Char('/') + below.first();
    }
    m_parts.access.saveFolderBookmarks({bookmarkFolder});
    m_parts.reload.holdAccess(destination);

    if (!m_parts.volumes.isOnVolume(destination))
        return;
    // Recorded under the destination itself, which may lie deeper than the bookmarked folder;
    // nothing is forgotten.
    LibraryBookmarks::cacheVolumeEvent(m_parts.defaults, destination, targetPath);
}
