#pragma once

#include "ui/timeline/LaneTimeWindow.h"
#include "ui/timeline/MusicLaneGeometry.h"
#include "ui/timeline/TimelineAudioInputs.h"

#include <optional>
#include <utility>
#include <vector>

// What a music-lane drag changes; `index` names the keyframe of a keyframe drag.
struct MusicLaneEdge {
    enum Kind { keyframe, left, right, move, slip, volume, fadeIn, fadeOut, duck };
    Kind kind = move;
    int index = 0;

    friend bool operator==(const MusicLaneEdge &a, const MusicLaneEdge &b)
    {
        return a.kind == b.kind && (a.kind != keyframe || a.index == b.index);
    }
};

// The music drag's view state; all absent while no drag runs. The lane and its overlay draw the
// live values (offset, trims, volume, fades, keyframes) instead of the inputs while present.
struct MusicLaneDragState {
    std::optional<double> dragOffset, dragStartOffset;
    std::optional<double> trimDrag, trimDragStart;
    std::optional<double> trimFrontDrag, frontTrimDragStart;
    std::optional<double> volumeDrag, volumeDragStart;
    std::optional<double> duckLevelStart;
    std::optional<double> fadeInDrag, fadeInDragStart;
    std::optional<double> fadeOutDrag, fadeOutDragStart;
    std::optional<double> fadeDragMax;
    std::optional<std::vector<MusicVolumeKeyframe>> keyframeDrag;
    std::optional<int> keyframeDragIdx;
    std::optional<std::pair<double, double>> keyframeDragBase; // (time, volume)
    std::optional<std::vector<MusicVolumeKeyframe>> kfOffsetBase;
    std::optional<double> kfGrabTime;
    std::optional<std::pair<double, double>> slipStart; // (front, end) trims, each at least 0
    std::optional<MusicLaneEdge> edge;

    bool active() const { return edge.has_value(); }
};

// The music values the lane draws: the drag's live value where it holds one, else the input.
struct MusicLaneValues {
    double startOffset = 0, trimEnd = 0, trimFront = 0;
    double volume = 0, fadeIn = 0, fadeOut = 0;
    std::vector<MusicVolumeKeyframe> keyframes;
};
MusicLaneValues effectiveMusicValues(const TimelineAudioInputs &in, const MusicLaneDragState &drag);

// The music lane's drag, double click and keyframe hit test. A drag picks what it changes from
// where it starts (and the fade modifier, Alt or Ctrl), holds the new values in its state while it
// runs, and reports them when it ends (or is cancelled, which ends it the same way) between the
// callbacks' onAudioGestureBegin and onAudioGestureEnd. Only the plain volume and the ducking depth
// are reported during the drag; a keyframe shift previews its levels in the drawn envelope and
// reports the keyframes at the end, leaving the stored base volume alone. GUI thread.
class MusicLaneDrag
{
  public:
    static constexpr double kKeyframeGrabRadius = 14;

    void changed(const TimelineAudioInputs &in, const MusicLaneGeometry &g, const LaneDragPoint &p,
                 bool option, const TimelineAudioCallbacks &cb);
    void ended(const TimelineAudioInputs &in, const TimelineAudioCallbacks &cb);
    void cancelled(const TimelineAudioInputs &in, const TimelineAudioCallbacks &cb) { ended(in, cb); }
    const MusicLaneDragState &state() const { return m_state; }

    // Adds a keyframe, removes one (with the modifier) or resets a trim. Reports at once.
    static void doubleClick(const TimelineAudioInputs &in, const MusicLaneGeometry &g, double x, double y,
                            bool option, const TimelineAudioCallbacks &cb);
    // Index of the first keyframe (in list order) whose grab box holds the point.
    static std::optional<int> keyframeHit(const TimelineAudioInputs &in, const MusicLaneGeometry &g, double x,
                                          double y);
    // y of the model's envelope at lane x, or the fallback without an envelope to follow.
    static double envelopeY(const TimelineAudioInputs &in, double x, double fallbackY, double top,
                            double baseline, double scale, double origin, bool useEnvelope);

    struct ClipRange {
        double start = 0, visibleLength = 0, length = 0;
    };
    static ClipRange clipRange(const TimelineAudioInputs &in, std::optional<double> startOffset,
                               std::optional<double> trimEnd, std::optional<double> trimFront,
                               double fileDuration, double timeline);

  private:
    MusicLaneEdge chooseEdge(const TimelineAudioInputs &in, const MusicLaneGeometry &g, double sx, double sy,
                             bool option) const;
    void recordStart(const TimelineAudioInputs &in, const MusicLaneGeometry &g, double sx);
    void apply(const TimelineAudioInputs &in, const MusicLaneGeometry &g, const LaneDragPoint &p,
               const TimelineAudioCallbacks &cb);

    MusicLaneDragState m_state;
};
