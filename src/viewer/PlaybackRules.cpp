#include "viewer/PlaybackRules.h"

#include <cmath>

namespace PlaybackRules
{
int framesPerSecond(float frameRate)
{
    if (!std::isfinite(frameRate))
        return 1;
    const double rounded = std::round(double(frameRate)); // halves away from zero
    if (rounded < 1)
        return 1;
    return rounded > 1000 ? 1000 : int(rounded);
}

double effectiveRate(float rate)
{
    return std::isfinite(rate) && rate > 0 ? double(rate) : 1.0;
}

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
            if (prevEnd >= 0 && prevEnd + 0.001 < a && prevEnd <= t && t < a) {
                if (!backwards)
                    return GapJump{EditState::fromSeconds(a), EditState::fromSeconds(acc),
                                   segment.cameraLabel};
                // One frame before the earlier segment's end, never before its start.
                const double target = std::max(prevStart, prevEnd - 1.0 / std::max(1, fps));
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

std::optional<UpcomingGap> upcomingGap(const EditState &edit, double t, float rate, int fps)
{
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

double replayAnchorTime(const EditState &edit, int index)
{
    for (int i = std::min(index, int(edit.segments.size())) - 1; i >= 0; --i) {
        const EditSegment &segment = edit.segments[size_t(i)];
        if (!segment.replaySourceStart)
            return edit.endSeconds(segment);
    }
    return 0;
}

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
