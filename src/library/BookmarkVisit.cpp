/*
 * Resolves one stored bookmark and follows it as far as it leads: a resolved path whose access
 * opens and that is a folder gets its key, a renewed bookmark when that key differs or the
 * bookmark is stale, and its event folders; anything less gets the mount its path names and
 * whether it is mounted. PendingVisit releases an opened access that was never handed over.
 */
#include "library/BookmarkVisit.h"

#include "library/EventFolderScan.h"
#include "library/EventKey.h"
#include "platform/FolderAccess.h"

#include <QFileInfo>

BookmarkVisit BookmarkVisit::visit(const QString &key, const QByteArray &bytes,
                                   const FolderBookmark::Volumes &volumes, const QSet<QString> &excluded,
                                   QThreadPool &pool)
{
    BookmarkVisit visit;
    const FolderBookmark::Resolution resolution = FolderBookmark::resolve(bytes, volumes);
    visit.status = resolution.status;
    // An unresolved bookmark falls back to the stored key as the path whose mount is checked.
    QString componentsPath = key;
    if (resolution.status == FolderBookmark::Status::resolved) {
        visit.folder = resolution.path;
        componentsPath = visit.folder;
        visit.accessed = FolderAccess::start(visit.folder);
        if (visit.accessed && QFileInfo(visit.folder).isDir()) {
            visit.usable = true;
            visit.standardized = eventKey(visit.folder);
            visit.stale = resolution.isStale;
            if (visit.standardized != key || visit.stale)
                if (const auto renewed = FolderBookmark::create(visit.folder, volumes))
                    visit.renewed = renewed->toBytes();
            visit.events = findEventFolders(visit.folder, excluded, pool);
            return visit;
        }
        // An access opened on a path that is not a folder is released at once, so accessed stays
        // true only on the usable return.
        if (visit.accessed)
            FolderAccess::stop(visit.folder);
        visit.accessed = false;
    }
    visit.mountPath = volumes.layout.volumeMountPath(componentsPath);
    visit.mounted = visit.mountPath && volumes.layout.isMountPoint(*visit.mountPath);
    return visit;
}

PendingVisit::~PendingVisit()
{
    if (visit.accessed && !handedOver)
        FolderAccess::stop(visit.folder);
}
