#pragma once

#include "model/TrashUndoSnapshot.h"

#include <QString>

#include <optional>

class UserDefaults;

// The trash-undo snapshot of events: JSON bytes in "ClipTrashUndo" (event key -> data), one
// snapshot per event, with no sidecar copy and no move (the snapshot stays with the path the
// files were trashed from). Holds no state of its own; main thread only; only a save reports (whether it
// stored).
class TrashUndoStore
{
  public:
    static constexpr const char *defaultsKey = "ClipTrashUndo";

    explicit TrashUndoStore(UserDefaults &defaults) : m_defaults(defaults) {}

    std::optional<TrashUndoSnapshot> load(const QString &folder) const;
    // Replaces the event's snapshot; when it cannot be encoded nothing is written and the
    // answer is false.
    bool save(const TrashUndoSnapshot &snapshot, const QString &folder);
    // Removes the entry, writing the dictionary back in any case.
    void remove(const QString &folder);

  private:
    UserDefaults &m_defaults;
};
