#pragma once

#include "viewer/EditState.h"

#include <functional>
#include <optional>

// Moving cuts: the boundary between two segments, the head of the edit, and the frame nudges
// of the cut under the playhead, with the plate keyframes kept on the material they were drawn
// on. Pure functions over an EditState; the viewer model records the undo step and seeks.
//
// Where the two sides of a cut do not join in source time (a ripple delete took footage out
// between them), a move shifts both sides by the same amount (a roll) instead of setting both
// to the new time, so the footage taken out never comes back in one jump.
class CutEdits
{
  public:
    CutEdits() = delete;

    // Moves cut i (between segments i-1 and i) to source time t. False for an index outside
    // 1..count-1; otherwise the segments (and, unless a side is a replay, the keyframes behind
    // the cut) change and true is returned.
    static bool moveCut(EditState &state, int index, const MediaTime &t);
    // Moves the start of the first segment; keyframes shift by the change of the head's length.
    // False with no segments or a move of 1e-9 s or less.
    static bool trimTimelineHead(EditState &state, const MediaTime &t);
    // Every keyframe at or after f - 0.5 ms moves by d (never below 0).
    static void shiftPlateKeyframes(EditState &state, double from, double by);

    // What the frame nudge of the cut under the playhead does.
    struct NudgeContext {
        float timelineFrameRate = 24.0f;                                      // the cached frame rate
        std::function<float(const QString &)> cameraFrameRate;                // per camera label
        std::function<std::optional<double>(const QString &)> materialLength; // a camera's item
    };
    struct NudgeOutcome {
        EditState state;  // the edit after the nudge
        MediaTime seekTo; // where the playhead follows the cut
    };
    // nullopt when the nudge is refused (no cut within one frame + 1 ms of the playhead, or a
    // replay nudge with no room). A nudge between two normal segments is never refused once
    // it has found its cut, even when the limits keep the cut where it is.
    static std::optional<NudgeOutcome> nudgeCut(const EditState &state, const MediaTime &playhead, int frames,
                                                const NudgeContext &context);

    // The whole frames per second of a rate: rounded half away from zero, at least 1.
    static int wholeFrameRate(float rate);
};
