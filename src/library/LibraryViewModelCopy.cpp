// Moving an event folder to another folder: copy, point the library at the copy, trash the
// source.

#include "library/EventKey.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "platform/FolderAccess.h"
#include "platform/FolderCopy.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QFileInfo>

namespace
{

void stopAll(const QStringList &urls)
{
    for (const QString &url : urls)
        FolderAccess::stop(url);
}

} // namespace

void LibraryViewModel::copyOrMoveEvent(const ClipModel &clip, const QString &destination, ResultHandler done,
                                       CopyProgress progress)
{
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
    const QString target = paths::child(destinationPath, paths::lastComponent(sourcePath));
    if (target.isEmpty()) {
        finish(QStringLiteral("Failed to copy event: the event folder has no name."));
        return;
    }

    const QStringList access = startScopedAccess(sourcePath);
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink()) {
        stopAll(access);
        finish(QStringLiteral("An event folder with the same name already exists at the destination."));
        return;
    }

    runFileOperation([this, clip, source, target, destinationPath, access, finish,
                      progress = std::move(progress),
                      flushSidecar = m_sidecar.flusher(source)]() -> BackgroundStep {
        // The copy carries the latest records: writes still on their way land first.
        flushSidecar();
        FolderCopy::Options options;
        options.progress = progress;
        const FolderCopy::Result copied = FolderCopy::copyFolder(source, target, options);
        return [this, clip, target, destinationPath, access, finish, copied] {
            if (!copied.ok()) {
                // The copy removed its own unfinished folder; nothing else was touched.
                stopAll(access);
                finish(QStringLiteral("Failed to copy event: ") +
                       (copied.error.isEmpty() ? QStringLiteral("cancelled") : copied.error));
                return;
            }
            finishCopy(clip, destinationPath, target, access, finish);
        };
    });
}

void LibraryViewModel::finishCopy(const ClipModel &clip, const QString &destination, const QString &target,
                                  QStringList sourceAccess, ResultHandler done)
{
    const QString source = clip.folderURL;
    const QString sourcePath = eventKey(source);
    const QString targetPath = eventKey(target);

    migrateEventKeys(source, target);

    m_marks.moveImportedMark(sourcePath, targetPath);
    if (m_freshlyImportedPaths.remove(sourcePath)) {
        m_freshlyImportedPaths.insert(targetPath);
        emit freshlyImportedPathsChanged();
    }

    for (qsizetype i = 0; i < m_clipFolders.size(); ++i) {
        if (eventKey(m_clipFolders[i].url) == sourcePath) {
            replaceClipFolder(i, ClipFolder::make(target, false, false));
            break;
        }
    }
    for (qsizetype i = 0; i < m_clips.size(); ++i) {
        if (eventKey(m_clips[i].folderURL) == sourcePath) {
            replaceClip(i, buildOnlineClip(target));
            break;
        }
    }
    forgetEventImages(sourcePath);

    // The library folder to remember: on a drive, the top folder below its mount path when the
    // destination lies deeper; otherwise the destination itself.
    QString bookmarkFolder = destination;
    if (const auto mountPath = m_volumes.layout.volumeMountPath(destination)) {
        const QStringList below =
            destination.mid(mountPath->size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (below.size() >= 2)
            bookmarkFolder = *mountPath + QLatin1Char('/') + below.first();
    }
    saveFolderBookmarks({bookmarkFolder});

    m_reload.holdAccess(destination);

    if (m_volumes.layout.isOnVolume(destination)) {
        const QString cacheKey = QString::fromLatin1(externalEventCacheKey);
        auto cache = librarydefaults::pathLists(m_defaults, cacheKey).value_or(librarydefaults::PathLists());
        auto it =
            std::find_if(cache.begin(), cache.end(), [&](const auto &e) { return e.first == destination; });
        if (it == cache.end()) {
            cache.emplace_back(destination, QStringList());
            it = std::prev(cache.end());
        }
        if (!it->second.contains(targetPath))
            it->second.append(targetPath);
        librarydefaults::setPathLists(m_defaults, cacheKey, cache);
    }
    pruneFolderBookmarks();

    // The source goes to the Trash only now that nothing refers to it; when it cannot, it stays
    // where it is (never deleted instead).
    runFileOperation([this, source, sourceAccess, done]() -> BackgroundStep {
        const Trash::Result trashed = Trash::moveToTrash(source);
        return [this, trashed, sourceAccess, done] {
            refreshEditBadges();
            refreshEventDurations();
            refreshEventSizes();
            stopAll(sourceAccess);
            if (done)
                done(trashed.ok() ? std::nullopt
                                  : std::optional<QString>(QStringLiteral("WARN:source not trashed")));
        };
    });
}
