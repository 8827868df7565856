#pragma once

#include "model/ClipModel.h"
#include "model/EventTag.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LibraryViewModel;

// What the open viewer asks of the library about its own event: the current records (to find
// the event again after renames and moves), its tags, removing, trashing and renaming its
// folder. The viewer never keeps a record; it looks its event up each time. Main thread only.
class ViewerEventLibrary
{
  public:
    using ResultHandler = std::function<void(std::optional<QString>)>;

    virtual ~ViewerEventLibrary() = default;

    virtual QList<ClipModel> clips() const = 0;
    virtual QSet<EventTag> tags(const ClipModel &clip) const = 0;
    virtual void toggleTag(EventTag tag, const ClipModel &clip) = 0;
    virtual void clearTags(const ClipModel &clip) = 0;
    // Takes the event out of the library; its folder stays. The library keeps its own undo.
    virtual void removeEvent(const ClipModel &clip) = 0;
    // Moves the folder to the Trash; `done` gets nothing on success, else a message.
    virtual void trashEvent(const ClipModel &clip, ResultHandler done) = 0;
    // Renames the folder to the record's sanitised name and moves every per-event entry, once the
    // record writes already handed to the shared writer for the folder have landed (off the main
    // thread); `done` gets nothing on success, else the text for "Rename Failed", before the call
    // returns or later on the main thread.
    virtual void renameEventFolder(const ClipModel &clip, ResultHandler done) = 0;
    // Edit badges, durations and sizes, in this order.
    virtual void refreshStatistics() = 0;
    // Called (on the main thread) whenever the records or the tags may have changed.
    std::function<void()> changed;

    // The library's current record of the event: by identifier, else by the folder path the
    // viewer shows now (both standardized), else the record it was opened with.
    static ClipModel currentClip(const QList<ClipModel> &clips, const ClipModel &initialClip,
                                 const QString &clipURL);
};

// The real library behind the viewer.
std::unique_ptr<ViewerEventLibrary> makeViewerEventLibrary(LibraryViewModel &library);
