#pragma once

#include "model/ClipModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class EventSidecarStore;
class LibraryEventList;
class LibraryExclusions;
class LibraryFolderAccess;
class LibraryMarks;
class LibraryRowCaches;
class LibraryTags;
class LibraryThumbnails;
class UserDefaults;
class VolumeLayout;

// Relinking events whose folders moved, and moving every per-event record from one event key to
// another: the custom name, tags, note, edits, In/Out points, plate tracks, LUT, marks, sidecar
// cache, pending Finder tag write, row caches and exclusion.
//
// Threads: GUI thread only.
class LibraryRelink
{
  public:
    struct Parts {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        const VolumeLayout &volumes;
        LibraryEventList &list;
        LibraryFolderAccess &access;
        LibraryExclusions &exclusions;
        LibraryRowCaches &caches;
        LibraryMarks &marks;
        LibraryTags &tags;
        LibraryThumbnails &thumbnails;
    };
    // What relinking asks of the rest of the library.
    struct Hooks {
        // Reloads the library; the call runs once that reload (or a newer one) finished.
        std::function<void(std::function<void()> done)> reload;
        // Asks the user for access to the volume mounted at `mountPath`, where events are offline.
        std::function<void(const QString &mountPath, int offlineCount)> askForAccess;
    };
    LibraryRelink(Parts parts, Hooks hooks);

    // Moves every per-event entry of a missing event to the folder the user chose, with its
    // offline siblings moved together; bookmarks the folder that holds it.
    void relinkEvent(const ClipModel &clip, const QString &newFolder);
    // Reloads in relinking mode and marks what moved; with events still offline, asks for
    // access to the first mounted volume no library folder lies on. `done` runs when finished.
    void relinkMovedEvents(std::function<void()> done);
    // A relinking reload runs: the reload relinks the moved events it finds.
    bool isRelinkingMovedEvents() const { return m_relinkingMovedEvents; }
    // Moves every per-event record keyed by `from` to `to`.
    void migrateEventKeys(const QString &from, const QString &to);

  private:
    void relinkOne(const QString &oldFolder, const QString &newFolder, std::optional<qsizetype> folderIndex);
    // Records the event's new place among the event folders of its volume
    // ("ExternalEventFolderCache"), so it stays listed while the volume is detached.
    void recordOnVolume(const QString &oldKey, const QString &newKey);

    Parts m_parts;
    Hooks m_hooks;
    bool m_relinkingMovedEvents = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for the reload's answer
};
