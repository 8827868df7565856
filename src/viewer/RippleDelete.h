#pragma once

#include "viewer/EditState.h"

#include <QString>

#include <optional>

// Removes the timeline between the In and Out points and closes the gap: segments are cut at
// the source times of In and Out, plate keyframes inside the range are dropped and those after
// it move earlier by its length; tracks left without keyframes go. Pure; the viewer model adds
// the undo step, the seek and the saves.
class RippleDelete
{
  public:
    RippleDelete() = delete;

    static const QString overlapsReplayMessage; // a replay segment overlaps the range
    static const QString entireTimelineMessage; // nothing would be left

    struct Outcome {
        enum class Kind { nothing, refused, done } kind = Kind::nothing;
        QString message;                   // the refusal text
        std::vector<EditSegment> segments; // the new list, when done
        std::vector<PlateTrack> plateTracks;
    };

    // Nothing without both points or with In not before Out; a refusal with its text when a
    // replay segment overlaps the range on the timeline or every segment would go.
    static Outcome compute(const EditState &state);
};
