#pragma once

#include "model/AudioMixSettings.h"
#include "model/EditSegment.h"
#include "model/PlateTrack.h"
#include "platform/MediaTime.h"

#include <optional>
#include <vector>

// One step of the viewer's undo or redo history: the state an edit replaced. Which parts it
// holds is given by its kind; the other fields are unused. Plain value, in memory only.
struct UndoEntry {
    enum class Kind { segments, plates, inOut, segmentsAndInOut, segmentsInOutAndPlates, audio };

    Kind kind = Kind::segments;
    std::vector<EditSegment> segments;
    std::vector<PlateTrack> plates;
    std::optional<MediaTime> inPoint;
    std::optional<MediaTime> outPoint;
    AudioMixSettings audio;

    bool hasSegments() const
    {
        return kind == Kind::segments || kind == Kind::segmentsAndInOut ||
               kind == Kind::segmentsInOutAndPlates;
    }
    bool hasInOut() const
    {
        return kind == Kind::inOut || kind == Kind::segmentsAndInOut || kind == Kind::segmentsInOutAndPlates;
    }
    bool hasPlates() const { return kind == Kind::plates || kind == Kind::segmentsInOutAndPlates; }
};

// The two stacks of the viewer's history, oldest first. A push appends, drops the oldest entry
// beyond the cap (one at most) and empties the redo stack; undo and redo move one entry across,
// so both stacks together never hold more than the cap. Plain value; main thread use.
class UndoHistory
{
  public:
    static constexpr int maxUndoLevels = 50;

    const std::vector<UndoEntry> &undoStack() const { return m_undo; }
    const std::vector<UndoEntry> &redoStack() const { return m_redo; }

    void push(UndoEntry entry);
    // The newest entry of one stack, removed; nullopt when it is empty.
    std::optional<UndoEntry> takeUndo();
    std::optional<UndoEntry> takeRedo();
    // Appends without trimming and without touching the other stack (the inverse of a step).
    void appendUndo(UndoEntry entry) { m_undo.push_back(std::move(entry)); }
    void appendRedo(UndoEntry entry) { m_redo.push_back(std::move(entry)); }
    void clear();

  private:
    std::vector<UndoEntry> m_undo;
    std::vector<UndoEntry> m_redo;
};
