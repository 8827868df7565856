/*
 * Turns a playhead time into what the audio lanes must do, with no side effects. musicPosition
 * maps the playhead onto the music file through its lead-in, trims and lane offset. musicFileEnd
 * reuses that mapping to find where audible music stops. segmentAction decides whether a
 * voice-over or effect segment's player rewinds, pauses or plays, and at what file time and
 * volume. The four fade helpers give gain factors, linear or shaped, and most inputs pass through
 * fin first so NaN or infinity counts as 0.
 */
#include "viewer/AudioLaneSync.h"

#include <algorithm>
#include <cmath>

namespace AudioLaneSync
{
namespace
{
// NaN and ±infinity become 0 so one bad value cannot spread through the arithmetic; finite values
// pass through unchanged.
double fin(double v)
{
    return std::isfinite(v) ? v : 0.0;
}
} // namespace

MusicPosition musicPosition(const MusicPlacement &m, double t, double timeline, double fileLength)
{
    MusicPosition r;
    t = fin(t);
    // Negative or non-finite lead-in and front trim count as 0. Example: leadIn 1.5 and trimFront
    // 2 give fileStart 3.5.
    r.fileStart = std::max(fin(m.leadIn), 0.0) + std::max(fin(m.trimFront), 0.0);
    const double e = fin(m.trimEnd) >= 0 ? fin(m.trimEnd) : 0.0;
    // Example: fileLength 60, fileStart 3.5 and trimEnd 4 give 52.5. An unknown length (0) or an
    // over-trimmed file gives 0, which marks every lane time from the lane start on as outside.
    r.playable = std::max(0.0, fin(fileLength) - r.fileStart - e);
    // The lane start is clamped into [0, timeline], so an offset past the timeline's end puts the
    // lane start at that end.
    r.laneStart = std::min(std::max(fin(m.startOffset), 0.0), std::max(fin(timeline), 0.0));
    const double lane = t - r.laneStart;
    if (lane < 0) {
        r.filePosition = r.fileStart;
        r.outside = true;
        return r;
    }
    // Within 0.01 s of the playable end, the position is held 0.01 s short of it. Example:
    // playable 52.5 and lane 60 give fileStart + 52.49.
    if (r.playable > 0 && lane >= r.playable - 0.01)
        r.filePosition = r.fileStart + std::max(r.playable - 0.01, 0.0);
    else
        r.filePosition = r.fileStart + lane;
    // The hold above changes only the position; the flag still turns true from the playable end
    // on.
    r.outside = r.playable <= lane;
    return r;
}

double musicFileEnd(const MusicPlacement &m, double timeline, double fileLength)
{
    // Only fileStart, playable and laneStart are read, and none depends on t, so 0 serves.
    const MusicPosition p = musicPosition(m, 0, timeline, fileLength);
    const double playableEnd = p.fileStart + p.playable;
    // The file time reached at the timeline's end. Example: fileStart 3.5, timeline 30 and
    // laneStart 10 give 23.5.
    const double timelineEnd = p.fileStart + std::max(fin(timeline) - p.laneStart, 0.0);
    return std::min(playableEnd, timelineEnd);
}

SegmentAction segmentAction(const AudioSegment &s, double t, double laneVolume, bool laneMuted)
{
    SegmentAction a;
    a.local = fin(t) - fin(s.startOffset);
    // A muted lane zeroes the volume; otherwise lane and segment volumes, each floored at 0,
    // multiply: 0.8 × 0.5 = 0.4.
    a.baseVolume = (laneMuted ? 0.0 : std::max(fin(laneVolume), 0.0)) * std::max(fin(s.volume), 0.0);
    a.fadeIn = std::max(fin(s.fadeIn.value_or(0)), 0.0);
    if (a.local < 0) {
        a.kind = SegmentAction::Rewind;
        return a;
    }
    // A duration of 0 or less, or NaN, means the segment has no end, so it never pauses for one.
    if (s.duration > 0 && a.local >= s.duration) {
        a.kind = SegmentAction::Pause;
        return a;
    }
    a.kind = SegmentAction::Play;
    // A fade-in longer than 0.05 s that is still running starts from silence; a shorter one plays
    // at full volume at once.
    a.volume = (a.fadeIn > 0.05 && a.local < a.fadeIn) ? 0.0 : a.baseVolume;
    // Example: local 2 with playFrom 10 targets file second 12.
    a.fileTarget = a.local + std::max(fin(s.playFrom), 0.0);
    // fileEnd stays empty for unbounded segments, and fadeOutFactor then returns 1.
    if (s.duration > 0)
        a.fileEnd = std::max(fin(s.playFrom), 0.0) + s.duration;
    return a;
}

double fadeInVolume(double elapsed, double fadeIn, double base)
{
    if (!(fadeIn > 0.05))
        return base;
    // Example: elapsed 0.25 of a 1 s fade at base 0.8 gives 0.2. Negative elapsed gives 0, and
    // elapsed past the fade gives base.
    return base * std::clamp(fin(elapsed) / fadeIn, 0.0, 1.0);
}

double fadeOutFactor(double fileTime, std::optional<double> fileEnd, double fadeOut)
{
    if (!fileEnd || !(fadeOut > 0.05) || !std::isfinite(*fileEnd))
        return 1;
    // Example: fileEnd 20, fadeOut 2 and fileTime 19 give 0.5. Before the last 2 s the factor is
    // 1; at or past the end it is 0.
    return std::clamp((*fileEnd - fin(fileTime)) / fadeOut, 0.0, 1.0);
}

double fadeInCurve(double elapsed, double fadeIn)
{
    fadeIn = fin(fadeIn);
    elapsed = fin(elapsed);
    if (!(fadeIn > 0.05) || elapsed >= fadeIn)
        return 1.0;
    const double p = std::clamp(std::max(elapsed, 0.0) / fadeIn, 0.0, 1.0);
    // The exponent grows with the fade's length: 0.5 s gives 1.5, 2 s gives 1.8, and from 3 s on
    // it stays 2.
    const double k = std::min(1.4 + 0.2 * fadeIn, 2.0);
    // Example: a 1 s fade (k 1.6) at elapsed 0.5 gives 0.5^1.6 ≈ 0.33.
    return std::pow(p, k);
}

double fadeOutCurve(double fileTime, std::optional<double> fadeEnd, double fadeOut)
{
    fadeOut = fin(fadeOut);
    // The `fadeOut >= *fadeEnd` test skips a fade that would have to begin at or before file time
    // 0.
    if (!fadeEnd || !std::isfinite(*fadeEnd) || !(fadeOut > 0.05) || fadeOut >= *fadeEnd)
        return 1.0;
    // x is the elapsed fraction of the fade. Example: end 20, fadeOut 2 and fileTime 19.5 give
    // 0.75.
    const double x = (fin(fileTime) - (*fadeEnd - fadeOut)) / fadeOut;
    if (x <= 0)
        return 1.0;
    if (x >= 1)
        return 0.0;
    // The curve's value at the 17 boundaries, in single precision as the ramps take them.
    auto v = [](int i) {
        const double y = double(i) / 16.0;
        return double(1.0f - float(y * y * (3 - 2 * y)));
    };
    // The cap at 15 keeps v(i + 1) at boundary 16 or below.
    const int i = std::min(int(x * 16), 15);
    const double within = x * 16 - i;
    // Example: x 0.75 lands exactly on boundary 12, giving 1 - 0.84375 = 0.15625.
    return v(i) + (v(i + 1) - v(i)) * within;
}
} // namespace AudioLaneSync
