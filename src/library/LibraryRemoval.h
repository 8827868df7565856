#pragma once

#include "library/BackgroundExecutor.h"
#include "model/ClipModel.h"
#include "model/EventTag.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class EventSidecarStore;
class LibraryEventList;
class LibraryExclusions;
class LibraryFolderAccess;
class LibraryMarks;
class LibraryRowCaches;
class LibraryTags;
class UndoManager;
class UserDefaults;

// Taking events out of the library and putting them back, and moving event folders to the
// Trash.
//
// A removed event's folder stays where it is and is excluded, so later scans skip it; its opened
// and imported marks are forgotten, and one undo step "Remove Event" puts the event back with
// its display name, tags, note and marks (so it stays listed after the next start).
//
// Threads: GUI thread. The Trash runs through the file-operation executor given; its step
// comes back on the GUI thread while the library lives.
class LibraryRemoval
{
  public:
    // What a removal takes away, kept by its undo entry.
    struct Snapshot {
        ClipModel clip;
        QString name;
        QSet<EventTag> tags;
        QString note;
        // The marks the removal forgot: the next start lists only events with an imported mark.
        std::optional<double> openedMark;
        std::optional<double> importedMark;
    };
    // nullopt on success, else a message for the user naming the event.
    using ResultHandler = std::function<void(std::optional<QString>)>;

    struct Parts {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        LibraryEventList &list;
        LibraryFolderAccess &access;
        LibraryExclusions &exclusions;
        LibraryRowCaches &caches;
        LibraryMarks &marks;
        LibraryTags &tags;
        UndoManager &undo;
    };
    // `undoChanged` runs after every undo step registered here; `fileOperations` runs the Trash.
    LibraryRemoval(Parts parts, std::function<void()> undoChanged, BackgroundExecutor fileOperations);

    void removeEvent(const ClipModel &clip);
    // Moves the event folder to the Trash, then forgets the event's records and removes it from
    // the library (undoable as "Remove Event"). A folder that cannot be trashed keeps the event
    // and every record; `done` gets the message then.
    void trashEvent(const ClipModel &clip, ResultHandler done);

  private:
    void restoreRemovedEvent(const Snapshot &snapshot);
    Snapshot snapshotOf(const ClipModel &clip) const;
    void removeEventWith(Snapshot snapshot);
    void forgetEventRecords(const ClipModel &clip, const QString &trashedPath);

    Parts m_parts;
    std::function<void()> m_undoChanged;
    BackgroundExecutor m_fileOperations;
};
