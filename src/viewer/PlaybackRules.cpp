/*
 * Playback rules over an EditState as pure functions: frame rate rounding, segment lookup, jumps
 * over footage the edit removed, source limits, single frame steps and replay crossings. Normal
 * segments (no replaySourceStart) show source footage. Replays are skipped by source lookups but
 * add their length to timeline positions, which are summed from lengthOf in segment order.
 */
#include "viewer/PlaybackRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PlaybackRules
{
// Gives 1...1000: 29.97 gives 30, 0.4 gives 1, 2400 gives 1000, and a non-finite rate gives 1.
int framesPerSecond(float frameRate)
{
    if (!std::isfinite(frameRate))
        return 1;
    const double rounded = std::round(double(frameRate)); // halves away from zero
    if (rounded < 1)
        return 1;
    return rounded > 1000 ? 1000 : int(rounded);
}

// The result is always positive: zero, negative and non-finite rates give 1.
double effectiveRate(float rate)
{
    return std::isfinite(rate) && rate > 0 ? double(rate) : 1.0;
}

// The first segment in list order whose source range [start, end) holds s, or -1; with normalOnly,
// replays are passed over.
int firstSegmentHolding(const EditState &edit, double s, bool normalOnly)
{
    for (size_t i = 0; i < edit.segments.size(); ++i) {
        const EditSegment &segment = edit.segments[i];
        if (normalOnly && segment.replaySourceStart)
            continue;
        if (EditState::secondsOf(segment.startTime) <= s && s < edit.endSeconds(segment))
            return int(i);
    }
    return -1;
}

float speedAtSource(const EditState &edit, double s)
{
    const int i = firstSegmentHolding(edit, s, true);
    if (i < 0)
        return 1.0f;
    const float speed = edit.segments[size_t(i)].speed;
    return std::isfinite(speed) ? speed : 1.0f;
}

// Sums the segments' lengths to find the one under timeline second t, and answers it only when it
// is a replay.
int replayAtTimeline(const EditState &edit, double t)
{
    double acc = 0;
    for (size_t i = 0; i < edit.segments.size(); ++i) {
        const double length = edit.lengthOf(edit.segments[i]);
        if (edit.segments[i].replaySourceStart && acc <= t && t < acc + length)
            return int(i);
        acc += length;
    }
    return -1;
}

// For a source second t inside footage removed between two normal segments, answers the jump:
// forward onto the later segment's start, backward to just before the earlier one's end, with its
// timeline time and camera. pending is the caller's last target.
std::optional<GapJump> gapJumpTarget(const EditState &edit, double t, float rate, int fps,
                                     std::optional<MediaTime> &pending)
{
    const bool backwards = rate < 0;
    if (pending) {
        const double target = EditState::secondsOf(*pending);
        // Until the master arrives at the last jump's target no second jump is made; the
        // backward target lies one frame inside the earlier segment, so "arrived" is <=.
        if (backwards ? t > target + 1e-6 : t < target)
            return std::nullopt;
        pending.reset();
    }
    double acc = 0;
    double prevEnd = -1;
    double prevStart = 0;
    double prevAcc = 0;
    double prevSpeed = 1;
    QString prevCamera;
    for (const EditSegment &segment : edit.segments) {
        const double length = edit.lengthOf(segment);
        if (!segment.replaySourceStart) {
            const double a = EditState::secondsOf(segment.startTime);
            const double e = edit.endSeconds(segment);
            // A gap is a hole of more than 1 ms between one normal segment's end and the next
            // one's start, with replays between them ignored; prevEnd of -1 means no earlier
            // normal segment, so nothing before the first one is a gap.
            if (prevEnd >= 0 && prevEnd + 0.001 < a && prevEnd <= t && t < a) {
                if (!backwards)
                    return GapJump{EditState::fromSeconds(a), EditState::fromSeconds(acc),
                                   segment.cameraLabel};
                // One frame before the earlier segment's end, never before its start.
                const double target = std::max(prevStart, prevEnd - 1.0 / std::max(1, fps));
                // Backward example: fps 30, earlier segment at source 10...20, timeline start 5,
                // speed 2: target 19.967 s, timeline 5 + 9.967 / 2 = 9.983 s.
                const double speed = std::max(0.01, prevSpeed);
                return GapJump{EditState::fromSeconds(target),
                               EditState::fromSeconds(prevAcc + (target - prevStart) / speed), prevCamera};
            }
            prevEnd = e;
            prevStart = a;
            prevAcc = acc;
            prevSpeed = std::isfinite(segment.speed) ? double(segment.speed) : 1.0;
            prevCamera = segment.cameraLabel;
        }
        acc += length;
    }
    return std::nullopt;
}

// Looks only at the nearest normal segment ahead (behind when the rate is negative); when it
// follows within 1 ms there is no gap. Answers where the gap begins (the current segment's end
// forward, its start backward) and the jump made there.
std::optional<UpcomingGap> upcomingGap(const EditState &edit, double t, float rate, int fps)
{
    // Zero and not-a-number rates give none; a NaN rate passes the first test and is caught by
    // isfinite.
    if (!(rate != 0) || !std::isfinite(rate))
        return std::nullopt;
    const int here = firstSegmentHolding(edit, t, true);
    if (here < 0)
        return std::nullopt;
    const EditSegment &shown = edit.segments[size_t(here)];
    const double a = EditState::secondsOf(shown.startTime);
    const double e = edit.endSeconds(shown);
    if (rate > 0) {
        for (size_t i = size_t(here) + 1; i < edit.segments.size(); ++i) {
            const EditSegment &next = edit.segments[i];
            if (next.replaySourceStart)
                continue;
            const double b = EditState::secondsOf(next.startTime);
            if (e + 0.001 >= b)
                return std::nullopt;
            // A local empty pending, so the caller's pending target neither blocks this look-ahead
            // nor is cleared by it.
            std::optional<MediaTime> none;
            const auto jump = gapJumpTarget(edit, e, rate, fps, none);
            if (!jump)
                return std::nullopt;
            return UpcomingGap{e, *jump};
        }
        return std::nullopt;
    }
    for (int i = here - 1; i >= 0; --i) {
        const EditSegment &previous = edit.segments[size_t(i)];
        if (previous.replaySourceStart)
            continue;
        const double pe = edit.endSeconds(previous);
        if (pe + 0.001 >= a)
            return std::nullopt;
        std::optional<MediaTime> none;
        const auto jump = gapJumpTarget(edit, pe, rate, fps, none);
        if (!jump)
            return std::nullopt;
        return UpcomingGap{a, *jump};
    }
    return std::nullopt;
}

EditLimits editEdgesAround(const EditState &edit, double t)
{
    EditLimits limits{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    const int here = firstSegmentHolding(edit, t, true);
    if (here < 0)
        return limits;
    auto isNormal = [&edit](size_t i) { return !edit.segments[i].replaySourceStart; };
    bool later = false, earlier = false;
    for (size_t i = size_t(here) + 1; i < edit.segments.size() && !later; ++i)
        later = isNormal(i);
    for (size_t i = 0; i < size_t(here) && !earlier; ++i)
        earlier = isNormal(i);
    const EditSegment &shown = edit.segments[size_t(here)];
    if (!later && shown.endTime)
        limits.high = edit.endSeconds(shown);
    const double start = EditState::secondsOf(shown.startTime);
    if (!earlier && start > 0)
        limits.low = start;
    return limits;
}

namespace
{
// A frame counts as the current one within this of the playhead's source time.
constexpr double kFrameStepSlack = 0.005;
// Past the rounding of a replay's source time to timescale 600, well inside any frame.
constexpr double kReplayFrameLead = 1.0 / 600;

// The camera source range segment i shows: from its start (a replay's replayed start), as long
// as its own range.
struct FrameStepRange {
    bool replay = false;
    MediaTime first; // the range's first source time
    double timelineStart = 0;
    double timelineEnd = 0;
    // base and end bound the source seconds shown, [base, end).
    double base = 0;
    double end = 0;
    double speed = 1;
};

FrameStepRange frameStepRange(const EditState &edit, size_t i)
{
    const EditSegment &segment = edit.segments[i];
    FrameStepRange r;
    r.timelineStart = edit.positionOf(i);
    r.timelineEnd = r.timelineStart + edit.lengthOf(segment);
    const double start = EditState::secondsOf(segment.startTime);
    r.replay = bool(segment.replaySourceStart);
    r.first = segment.replaySourceStart ? *segment.replaySourceStart : segment.startTime;
    r.base = EditState::secondsOf(r.first);
    r.end = r.base + std::max(0.0, edit.endSeconds(segment) - start);
    r.speed = std::isfinite(segment.speed) ? std::max(0.01, double(segment.speed)) : 1.0;
    return r;
}

// A timeline time inside [timelineStart, timelineEnd), finer than a frame so that it maps back
// onto the frame it was made for at any segment speed.
MediaTime frameStepTimeline(double seconds, const FrameStepRange &r, int fps)
{
    // Ticks of a thousandth of a frame; outside the range the time is pulled in to the first tick
    // after the start or the last tick before the end. Example: fps 30, end 2 s gives 59999 /
    // 30000.
    const int32_t scale = fps * 1000;
    MediaTime m = MediaTime::fromSeconds(seconds, scale);
    if (m.seconds() < r.timelineStart)
        m = MediaTime(int64_t(std::ceil(r.timelineStart * scale)), scale);
    if (m.seconds() >= r.timelineEnd)
        m = MediaTime(int64_t(std::ceil(r.timelineEnd * scale)) - 1, scale);
    return m;
}

// timelineStart + (source - base) / speed; only a normal segment also answers the source time to
// seek to.
FrameStep frameStepAt(const FrameStepRange &r, const MediaTime &source, int fps)
{
    if (!r.replay)
        return FrameStep{frameStepTimeline(r.timelineStart + (source.seconds() - r.base) / r.speed, r, fps),
                         source};
    // A replay's camera goes where the replay maps the playhead, at timescale 600: the playhead is
    // put a little into the frame, so that the rounding cannot land on the frame before.
    const double s = source.seconds();
    // The nudge is at most half of what remains of the range, so it stays inside it.
    const double into = std::min(kReplayFrameLead, (r.end - s) / 2);
    return FrameStep{frameStepTimeline(r.timelineStart + (s + into - r.base) / r.speed, r, fps),
                     std::nullopt};
}

const FrameSampleWindow *frameIndexOf(const std::map<QString, FrameSampleWindow> &indexes,
                                      const QString &camera)
{
    const auto it = indexes.find(camera);
    return it != indexes.end() && !it->second.times.empty() ? &it->second : nullptr;
}
} // namespace

// Steps one frame, first through the active camera's listed frame times (never on a replay), then
// on the timeline's frame grid, and past the segment's edge onto the nearest neighbour with a
// length. The search starts 5 ms from the source time in the step's direction, so the current
// frame is not found again.
std::optional<FrameStep> oneFrameStep(const EditState &edit, const MediaTime &playhead, bool forward, int fps,
                                      const std::map<QString, FrameSampleWindow> &indexes,
                                      const QString &activeCamera)
{
    if (edit.segments.empty())
        return std::nullopt;
    fps = std::max(1, fps);
    const double t = EditState::secondsOf(playhead);
    const size_t i = size_t(edit.segmentIndex(playhead));
    const FrameStepRange here = frameStepRange(edit, i);
    const bool replay = bool(edit.segments[i].replaySourceStart);
    const FrameSampleWindow *window = replay ? nullptr : frameIndexOf(indexes, activeCamera);
    const double s = edit.sourceSeconds(t);
    // The frame looked for lies in the window when the time searched from does and the search
    // ends inside it (or at an edge the footage has too).
    const double from = forward ? s + kFrameStepSlack : s - kFrameStepSlack;
    if (window && !window->covers(from) && !(from == window->to && !forward))
        window = nullptr;
    if (window) {
        const std::vector<MediaTime> &index = window->times;
        if (forward) {
            const auto it = std::upper_bound(index.begin(), index.end(), from,
                                             [](double v, const MediaTime &m) { return v < m.seconds(); });
            // A window with a finite end cannot tell what follows its last frame, so the grid
            // decides; with an open end the step goes to the neighbour.
            if (it == index.end() && std::isfinite(window->to)) {
                window = nullptr; // the next frame lies past the window
            } else if (it != index.end() && it->seconds() >= here.base && it->seconds() < here.end) {
                return frameStepAt(here, *it, fps);
            }
        } else {
            const auto it = std::lower_bound(index.begin(), index.end(), from,
                                             [](const MediaTime &m, double v) { return m.seconds() < v; });
            if (it == index.begin() && std::isfinite(window->from)) {
                window = nullptr; // the previous frame lies before the window
            } else if (it != index.begin()) {
                const MediaTime &previous = *std::prev(it);
                if (previous.seconds() >= here.base && previous.seconds() < here.end)
                    return frameStepAt(here, previous, fps);
            }
        }
    }
    if (!window) {
        // Grid example: fps 30, t = 1.0 s is frame 30; forward gives 31 at 1.0333 s, taken only
        // inside the segment and at 0 or later.
        const int64_t cur = std::llround(t * fps);
        const int64_t next = cur + (forward ? 1 : -1);
        const double g = double(next) / fps;
        if (next >= 0 && g >= here.timelineStart && g < here.timelineEnd)
            return FrameStep{MediaTime(next, fps), std::nullopt};
    }
    // Off the segment's edge: onto the neighbour that shows something.
    if (forward) {
        for (size_t j = i + 1; j < edit.segments.size(); ++j) {
            const FrameStepRange r = frameStepRange(edit, j);
            if (r.timelineEnd > r.timelineStart)
                return frameStepAt(r, r.first, fps);
        }
        return std::nullopt;
    }
    for (size_t j = i; j-- > 0;) {
        const FrameStepRange r = frameStepRange(edit, j);
        if (!(r.timelineEnd > r.timelineStart))
            continue;
        const FrameSampleWindow *own = frameIndexOf(indexes, edit.segments[j].cameraLabel);
        if (!own)
            own = frameIndexOf(indexes, activeCamera);
        // Without a usable index, the last frame is one frame before the range's end, never before
        // its start.
        MediaTime last = MediaTime::fromSeconds(std::max(r.base, r.end - 1.0 / fps), fps * 1000);
        // The segment's last frame is listed when the window reaches its end and holds a frame
        // before it.
        if (own && own->from <= r.end && r.end <= own->to) {
            const auto it = std::lower_bound(own->times.begin(), own->times.end(), r.end,
                                             [](const MediaTime &m, double v) { return m.seconds() < v; });
            if (it != own->times.begin() && std::prev(it)->seconds() >= r.base &&
                std::prev(it)->seconds() >= own->from)
                last = *std::prev(it);
        }
        return frameStepAt(r, last, fps);
    }
    return std::nullopt;
}

// The source second a replay follows: the end of the nearest normal segment before index, or 0
// when there is none.
double replayAnchorTime(const EditState &edit, int index)
{
    for (int i = std::min(index, int(edit.segments.size())) - 1; i >= 0; --i) {
        const EditSegment &segment = edit.segments[size_t(i)];
        if (!segment.replaySourceStart)
            return edit.endSeconds(segment);
    }
    return 0;
}

// The first replay whose anchor the playhead passed moving forward (previous < anchor <= current),
// with its timeline start; a backward move crosses none.
std::optional<ReplayCrossing> replaySegmentCrossed(const EditState &edit, std::optional<double> previous,
                                                   double current)
{
    if (!previous)
        return std::nullopt;
    double acc = 0;
    for (size_t i = 0; i < edit.segments.size(); ++i) {
        if (edit.segments[i].replaySourceStart) {
            const double anchor = replayAnchorTime(edit, int(i));
            if (*previous < anchor && anchor <= current)
                return ReplayCrossing{int(i), acc};
        }
        acc += edit.lengthOf(edit.segments[i]);
    }
    return std::nullopt;
}
} // namespace PlaybackRules
