#pragma once

#include "library/BackgroundExecutor.h"
#include "model/ClipModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class EventSidecarStore;
class LibraryEventList;
class LibraryFolderAccess;
class LibraryMarks;
class LibraryRelink;
class LibraryReload;
class LibraryStatistics;
class LibraryTags;
class LibraryThumbnails;
class UserDefaults;
class VolumeLayout;

// Moving an event folder into another folder: it is copied there, the library and every
// per-event record are pointed at the copy, and only then is the source moved to the Trash.
//
// Threads: GUI thread. The copy and the Trash run through the file-operation executor given;
// their steps come back on the GUI thread while the library lives.
class LibraryCopyMove
{
  public:
    // nullopt on success, else a message for the user; "WARN:source not trashed" is a partial
    // success that callers count as success.
    using ResultHandler = std::function<void(std::optional<QString>)>;
    // Bytes copied and bytes in all; called on the copying thread.
    using Progress = std::function<void(int64_t done, int64_t total)>;

    struct Parts {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        const VolumeLayout &volumes;
        LibraryEventList &list;
        LibraryFolderAccess &access;
        LibraryRelink &relink;
        LibraryReload &reload;
        LibraryMarks &marks;
        LibraryTags &tags;
        LibraryStatistics &statistics;
        LibraryThumbnails &thumbnails;
    };
    // `fileOperations` runs the copy and the Trash.
    LibraryCopyMove(Parts parts, BackgroundExecutor fileOperations);

    // Copies the event folder into `destination` (under a hidden name, renamed into place when
    // complete), points the library and every per-event entry at the copy, then trashes the
    // source. `done` gets nullopt, "WARN:source not trashed" (the copy is in use, the source
    // stayed in place), or a message when nothing changed: a destination inside the event, a
    // folder of that name there already, a copy that failed.
    void copyOrMoveEvent(const ClipModel &clip, const QString &destination, ResultHandler done,
                         Progress progress);

  private:
    // The copy is complete at `target`: the library follows it and the source goes to the Trash.
    void finishCopy(const ClipModel &clip, const QString &destination, const QString &target,
                    QStringList sourceAccess, ResultHandler done);
    // Bookmarks the folder that holds the copy and, on a volume, records the copy among the
    // volume's event folders, so it stays listed while the volume is detached.
    void rememberDestination(const QString &destination, const QString &targetPath);

    Parts m_parts;
    BackgroundExecutor m_fileOperations;
};
