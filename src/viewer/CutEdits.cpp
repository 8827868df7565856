/*
 * Edits the cut points of an EditState's segments while keeping its plate keyframes, which sit on
 * timeline positions, with the material they were set on. moveCut moves one cut and shifts or
 * drops the keyframes after it. trimTimelineHead moves the first segment's start, and
 * shiftPlateKeyframes moves every keyframe from a position on. nudgeCut finds the cut within a
 * frame of the playhead and moves it by whole timeline frames, sending cuts next to replay
 * segments (those with replaySourceStart) to their own helpers. It returns a new state and a
 * position to seek to, leaving the given state unchanged.
 */
#include "viewer/CutEdits.h"

#include "viewer/PlaybackRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using edittime::kSameTime;
using edittime::sec;

double floorSpeed(float speed)
{
    // Speeds below 0.01, and NaN, become 0.01 so that dividing by the speed stays finite.
    return speed >= 0.01f ? static_cast<double>(speed) : 0.01;
}

// Tracks left without keyframes after the move are removed.
void dropEmptyTracks(std::vector<PlateTrack> &tracks)
{
    tracks.erase(
        std::remove_if(tracks.begin(), tracks.end(), [](const PlateTrack &t) { return t.keyframes.empty(); }),
        tracks.end());
}

} // namespace

int CutEdits::wholeFrameRate(float rate)
{
    return PlaybackRules::framesPerSecond(rate); // a rate that is no finite number counts as 1 fps
}

bool CutEdits::moveCut(EditState &state, int index, const MediaTime &t)
{
    // The index names the segment after the cut, so only 1 through size - 1 are valid.
    if (index < 1 || size_t(index) >= state.segments.size())
        return false;
    const EditSegment &before = state.segments[size_t(index) - 1];
    const EditSegment &after = state.segments[size_t(index)];
    // The cut's current source time is the earlier segment's end, or the later segment's start
    // when that end is unset.
    const MediaTime oldCut = before.endTime ? *before.endTime : after.startTime;
    const double oldSec = sec(oldCut);
    const double newSec = sec(t);
    // When the later segment starts where the earlier one ends, both sides roll to t; otherwise
    // the later start moves by the same offset. Example: old cut 10, later start 12 and new cut 11
    // give a later start of 13.
    const bool joined = std::abs(oldSec - sec(after.startTime)) <= kSameTime;
    const MediaTime newAfterStart = joined ? t : after.startTime + (t - oldCut);

    // Half a millisecond is taken off so that keyframes sitting exactly on the cut count as after
    // it.
    const double cutPosition = state.positionOf(size_t(index)) - 0.0005;
    // Keyframes are rewritten only when the cut really moves and neither side is a replay.
    if (std::abs(newSec - oldSec) > 1e-9 && !before.replaySourceStart && !after.replaySourceStart) {
        const double delta = newSec - oldSec;
        // The earlier segment gains delta / its speed on the timeline and the later loses delta /
        // its speed. Example: delta 1 with speeds 1 and 2 shifts later keyframes by 0.5 s.
        const double shift = delta / floorSpeed(before.speed) - delta / floorSpeed(after.speed);
        // This copy is needed because sourceTime below must see the layout from before the move.
        const EditState old = state;
        const double firstKept = sec(newAfterStart);
        for (PlateTrack &track : state.plateTracks) {
            PlateKeyframes kept;
            for (PlateKeyframe k : track.keyframes) {
                const double time = sec(k.time);
                // Keyframes before the cut keep their place.
                if (time < cutPosition) {
                    kept.push_back(k);
                    continue;
                }
                if (delta > 0 && sec(old.sourceTime(k.time)) < firstKept - 1e-9)
                    continue; // its material now plays at the end of the segment before the cut
                // Clamped at 0 so a shift cannot place a keyframe before the timeline's start.
                k.time = EditState::fromSeconds(std::max(0.0, time + shift));
                kept.push_back(k);
            }
            track.keyframes = std::move(kept);
        }
        dropEmptyTracks(state.plateTracks);
    }
    // Segment times change only after the keyframe pass, which read positions from the old layout.
    state.segments[size_t(index) - 1].endTime = t;
    state.segments[size_t(index)].startTime = newAfterStart;
    return true;
}

bool CutEdits::trimTimelineHead(EditState &state, const MediaTime &t)
{
    if (state.segments.empty())
        return false;
    EditSegment &first = state.segments.front();
    const double delta = sec(t) - sec(first.startTime);
    // A move of 1e-9 s or less reports false and leaves keyframes alone.
    if (std::abs(delta) <= 1e-9)
        return false;
    const double speed = floorSpeed(first.speed);
    first.startTime = t;
    // Starting delta source seconds later shortens the first segment by delta / speed, so every
    // keyframe moves earlier by that much. Example: delta 2 at speed 0.5 moves them 4 s earlier.
    shiftPlateKeyframes(state, 0, -delta / speed);
    return true;
}

void CutEdits::shiftPlateKeyframes(EditState &state, double from, double by)
{
    for (PlateTrack &track : state.plateTracks) {
        for (PlateKeyframe &k : track.keyframes) {
            const double time = sec(k.time);
            // The half-millisecond tolerance matches moveCut's, so keyframes exactly at `from`
            // move.
            if (time >= from - 0.0005)
                k.time = EditState::fromSeconds(std::max(0.0, time + by));
        }
    }
}

namespace
{

// The timeline's whole frame rate and the length of one frame at that rate.
struct Frames {
    int fps;
    MediaTime frame;
};

std::optional<CutEdits::NudgeOutcome> nudgeReplayStart(const EditState &state, size_t j, double wanted,
                                                       const Frames &f, const CutEdits::NudgeContext &c)
{
    // A replay start needs a segment on each side of the replay.
    if (j < 1 || j + 1 >= state.segments.size())
        return std::nullopt;
    const EditSegment &a = state.segments[j - 1];
    const EditSegment &r = state.segments[j];
    const EditSegment &b = state.segments[j + 1];
    // A replay is not nudged when either neighbour is also a replay.
    if (a.replaySourceStart || b.replaySourceStart)
        return std::nullopt;
    const MediaTime aEndTime = a.endTime ? *a.endTime : a.startTime;
    const double aStart = sec(a.startTime);
    const double aEnd = sec(aEndTime);
    const double bEnd = state.endSeconds(b);
    const MediaTime rStartTime = r.replaySourceStart ? *r.replaySourceStart : r.startTime;
    const double rStart = sec(rStartTime);
    const double rEnd = sec(r.endTime ? *r.endTime : r.startTime);
    const double rs = floorSpeed(r.speed);
    const double fpsA = CutEdits::wholeFrameRate(c.cameraFrameRate(a.cameraLabel));
    const double fpsB = CutEdits::wholeFrameRate(c.cameraFrameRate(b.cameraLabel));
    const double fpsR = CutEdits::wholeFrameRate(c.cameraFrameRate(r.cameraLabel));
    // The lower bound, in timeline seconds, keeps one frame of a's camera in a and stops the
    // replay's source start going below 0.
    const double lo = std::max(aStart + 1 / fpsA - aEnd, -rStart / rs);
    // The upper bound keeps one frame of b before its end and one frame of the replay's own
    // source.
    const double hi = std::min(bEnd - 1 / fpsB - aEnd, (rEnd - 1 / fpsR - rStart) / rs);
    if (lo > hi)
        return std::nullopt;
    // Example: wanted 0.2 with lo -0.5 and hi 0.1 gives 0.1.
    const double shift = std::min(std::max(wanted, lo), hi);
    if (std::abs(shift) <= 1e-9)
        return std::nullopt;
    // The shift is converted into whole timeline frames as a MediaTime; dr scales it by the
    // replay's speed to give the source offset.
    const MediaTime d = f.frame.multipliedBy(f.fps * shift);
    const MediaTime dr = d.multipliedBy(rs);

    EditState next = state;
    const bool joined = std::abs(aEnd - sec(b.startTime)) <= kSameTime;
    // a's end, the replay's start and its replaySourceStart all move together, and b follows a's
    // end when the two were continuous.
    next.segments[j - 1].endTime = aEndTime + d;
    next.segments[j].startTime = rStartTime + dr;
    next.segments[j].replaySourceStart = rStartTime + dr;
    next.segments[j + 1].startTime = joined ? *next.segments[j - 1].endTime : b.startTime + d;
    // The seek goes to the replay's new timeline position.
    const MediaTime seekTo = EditState::fromSeconds(next.positionOf(j));
    return CutEdits::NudgeOutcome{std::move(next), seekTo};
}

std::optional<CutEdits::NudgeOutcome> nudgeReplayEnd(const EditState &state, size_t k, double wanted,
                                                     const Frames &f, const CutEdits::NudgeContext &c)
{
    // The segment after the replay must exist and must not itself be a replay.
    if (k + 1 >= state.segments.size() || state.segments[k + 1].replaySourceStart)
        return std::nullopt;
    const EditSegment &r = state.segments[k];
    const MediaTime rEndTime = r.endTime ? *r.endTime : r.startTime;
    const double rStart = sec(r.replaySourceStart ? *r.replaySourceStart : r.startTime);
    const double rEnd = sec(rEndTime);
    const double rs = floorSpeed(r.speed);
    const double fpsR = CutEdits::wholeFrameRate(c.cameraFrameRate(r.cameraLabel));
    // The material length caps how far the replay's end can move later; when it is absent or
    // non-finite there is no cap.
    std::optional<double> limit = c.materialLength ? c.materialLength(r.cameraLabel) : std::nullopt;
    if (limit && !std::isfinite(*limit))
        limit.reset();
    // At least one frame of the replay's source stays, expressed in timeline seconds.
    const double lo = (rStart + 1 / fpsR - rEnd) / rs;
    const double hi = limit ? (*limit - rEnd) / rs : std::numeric_limits<double>::infinity();
    if (lo > hi)
        return std::nullopt;
    const double shift = std::min(std::max(wanted, lo), hi);
    if (std::abs(shift) <= 1e-9)
        return std::nullopt;
    const MediaTime dr = f.frame.multipliedBy(f.fps * shift).multipliedBy(rs);
    EditState next = state;
    next.segments[k].endTime = rEndTime + dr;
    // The seek goes to where the segment after the replay now starts.
    const MediaTime seekTo = EditState::fromSeconds(next.positionOf(k + 1));
    return CutEdits::NudgeOutcome{std::move(next), seekTo};
}

} // namespace

std::optional<CutEdits::NudgeOutcome> CutEdits::nudgeCut(const EditState &state, const MediaTime &playhead,
                                                         int frames, const NudgeContext &context)
{
    const std::vector<MediaTime> cuts = state.cutTimes();
    if (cuts.empty())
        return std::nullopt;
    const double p = sec(playhead);
    double cut = sec(cuts.front());
    // The strict < keeps the earliest cut in the list when two are equally near.
    for (const MediaTime &c : cuts) {
        if (std::abs(sec(c) - p) < std::abs(cut - p))
            cut = sec(c);
    }
    const Frames f{wholeFrameRate(context.timelineFrameRate),
                   MediaTime(1, wholeFrameRate(context.timelineFrameRate))};
    // The tolerance is one frame plus a millisecond: about 34.3 ms at 30 fps.
    const double tolerance = 1.0 / f.fps + 0.001;
    if (std::abs(cut - p) >= tolerance || state.segments.size() < 2)
        return std::nullopt;
    size_t j = 1;
    // The search finds the segment whose timeline position is the chosen cut.
    while (j < state.segments.size() && std::abs(state.positionOf(j) - cut) >= tolerance)
        ++j;
    if (j == state.segments.size())
        return std::nullopt;
    const double wanted = double(frames) / f.fps;
    // A replay after the cut gets its start nudged, and a replay before the cut gets its end
    // nudged.
    if (state.segments[j].replaySourceStart)
        return nudgeReplayStart(state, j, wanted, f, context);
    if (state.segments[j - 1].replaySourceStart)
        return nudgeReplayEnd(state, j - 1, wanted, f, context);

    const EditSegment &before = state.segments[j - 1];
    const EditSegment &after = state.segments[j];
    const MediaTime oldCut = before.endTime ? *before.endTime : after.startTime;
    // Example: 3 frames at 30 fps move the cut 0.1 s.
    MediaTime target = oldCut + MediaTime(frames, f.fps);
    // Neither side may pass the far end of the other: the first segment's start, or the end
    // of the second segment (taken relative to where it starts, for a roll).
    if (target < before.startTime)
        target = before.startTime;
    // The upper bound lets the cut move at most the later segment's source span past the old cut.
    const MediaTime upper = oldCut + (EditState::fromSeconds(state.endSeconds(after)) - after.startTime);
    if (target > upper)
        target = upper;
    EditState next = state;
    // moveCut also carries the plate keyframes; j is in range here, so its result is always true.
    moveCut(next, int(j), target);
    const MediaTime seekTo = EditState::fromSeconds(next.positionOf(j));
    return NudgeOutcome{std::move(next), seekTo};
}
