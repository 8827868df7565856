#pragma once

#include "platform/MediaTime.h"
#include "viewer/EditState.h"
#include "viewer/FrameSampleWindow.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

// The playback engine's decisions over the edit, as pure functions: which segment holds a
// moment, where a removed range is jumped over, when playback crosses a replay's insertion
// point, the frame rate used for margins and steps. The model applies them on its clock.
namespace PlaybackRules
{
// Playback speeds above this hand a normal segment to the fast scrub.
constexpr float kFastScrubSpeedThreshold = 100.0f;
// Speeds above this play the cameras without their LUT grading.
constexpr float kLUTBypassSpeedThreshold = 8.0f;

// A frame rate as whole frames per second: nearest, halves away from zero, at least 1. A rate
// that is not a finite number counts as 1 fps, so no margin or step divides by zero.
int framesPerSecond(float frameRate);

// The transport's rate used for the replay and fast-scrub clocks: the rate when above 0,
// else 1 (a replay always runs forwards; a non-number counts as 1).
double effectiveRate(float rate);

// The first segment in list order holding source second s (start <= s < source end, open
// ends at the source duration); replays are skipped when normalOnly. -1 when none.
int firstSegmentHolding(const EditState &edit, double sourceSeconds, bool normalOnly);

// The speed of the first normal segment holding s, 1 when none does; a non-number reads 1.
float speedAtSource(const EditState &edit, double sourceSeconds);

// The index of the replay segment whose timeline range holds timeline second t; -1 when none.
int replayAtTimeline(const EditState &edit, double timelineSeconds);

// Where playback resumes across a removed range.
struct GapJump {
    MediaTime nextSource;
    MediaTime timelineTime;
    QString cameraLabel;
};

// The jump for a master report at source second t while playing at rate: forwards, from a
// removed range to the start of the normal segment that follows it; backwards (rate < 0), to
// one frame before the end of the normal segment before it, so removed footage is never shown
// either way. Only ranges wider than 1 ms between two normal segments next in list order count.
// While a jump is pending (pending set) nothing is returned until a report reaches its target
// in the direction of play; the report that does clears it.
std::optional<GapJump> gapJumpTarget(const EditState &edit, double sourceSeconds, float rate, int fps,
                                     std::optional<MediaTime> &pending);

// The next removed range in the direction of play from source second t, while a normal segment
// holds t: the source second where the shown segment ends (forwards) or starts (backwards) and
// the jump that skips the range. The engine jumps a little before that boundary, so the
// cameras never present the first removed frame before a report could notice it.
struct UpcomingGap {
    double boundary = 0;
    GapJump jump;
};
std::optional<UpcomingGap> upcomingGap(const EditState &edit, double sourceSeconds, float rate, int fps);

// Where the edit's own footage ends around source second t, which a normal segment holds: high is
// the end of that segment when no normal segment follows it in list order and its end is set
// (the source after it is trimmed off), else +infinity; low likewise the start of a segment no
// normal segment precedes, when above 0, else -infinity.
struct EditLimits {
    double low = 0;
    double high = 0;
};
EditLimits editEdgesAround(const EditState &edit, double sourceSeconds);

// Where a step of one frame from the playhead lands, within the edit: the next (forward) or
// previous frame of the segment under the playhead, bounded by the source range it shows; from
// its edge, the first frame of the segment after it or the last frame of the segment before it,
// replays included (segments of no length are passed over). Frames are taken from the cameras'
// frame-timestamp indexes (`indexes`, by camera label): the active camera's in the segment under
// the playhead, the neighbour's own camera's (else the active camera's) at a neighbour's last
// frame; without an index that covers the frame looked for (its window lies elsewhere), and
// inside a replay, the frame grid of fps is used. In a normal
// segment `source` is the frame's exact source time, for the seek; a replay maps the playhead
// itself (no `source`), so its landing lies a little inside the replayed frame. nullopt at the
// first or last segment's outer edge (and with no segments): the caller's frame grid stands.
struct FrameStep {
    MediaTime timeline;
    std::optional<MediaTime> source;
};
std::optional<FrameStep> oneFrameStep(const EditState &edit, const MediaTime &playhead, bool forward, int fps,
                                      const std::map<QString, FrameSampleWindow> &indexes,
                                      const QString &activeCamera);

// The replay whose insertion point playback crossed going forwards from the last accepted
// source second to this one (previous < anchor <= current).
struct ReplayCrossing {
    int index = -1;
    double timelineStart = 0;
};
std::optional<ReplayCrossing>
replaySegmentCrossed(const EditState &edit, std::optional<double> previousSeconds, double currentSeconds);

// The source point a replay is inserted at: the source end of the nearest normal segment before
// it; 0 when none.
double replayAnchorTime(const EditState &edit, int index);
} // namespace PlaybackRules
