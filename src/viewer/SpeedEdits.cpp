/*
 * Applies speed changes by building a new EditState from a full list of speeds. It then moves In,
 * Out and the plate keyframes so they keep their place in the material. The public calls differ
 * only in which speeds they pass and where the playhead ends up.
 */
#include "viewer/SpeedEdits.h"

#include <algorithm>
#include <cmath>

float SpeedEdits::clampSegmentSpeed(float speed)
{
    // NaN becomes normal speed; otherwise min then max keep the value within 0.25...16, so an
    // infinity lands on a bound.
    if (std::isnan(speed))
        return 1.0f;
    return std::max(std::min(speed, 16.0f), 0.25f);
}

float SpeedEdits::clampAllSpeed(float speed)
{
    if (std::isnan(speed))
        return 1.0f;
    return std::min(std::max(speed, 0.01f), 16.0f);
}

EditState SpeedEdits::withSpeeds(const EditState &state, const std::vector<float> &speeds)
{
    // speeds must hold at least one value per segment, since it is indexed without a check.
    EditState next = state;
    for (size_t i = 0; i < next.segments.size(); ++i)
        next.segments[i].speed = speeds[i];

    // In and Out stay on their source frames.
    if (state.inPoint)
        next.inPoint = next.timelineTime(state.sourceTime(*state.inPoint));
    if (state.outPoint)
        next.outPoint = next.timelineTime(state.sourceTime(*state.outPoint));

    // Keyframes move with the span of timeline they lie in.
    std::vector<double> oldPos, oldLen, newPos, newLen;
    // a and b run along the old and new timelines, recording each segment's start and length on
    // both.
    double a = 0, b = 0;
    for (size_t i = 0; i < state.segments.size(); ++i) {
        oldPos.push_back(a);
        newPos.push_back(b);
        oldLen.push_back(state.lengthOf(state.segments[i]));
        newLen.push_back(next.lengthOf(next.segments[i]));
        a += oldLen.back();
        b += newLen.back();
    }
    const double oldTotal = a, newTotal = b;
    for (PlateTrack &track : next.plateTracks) {
        for (PlateKeyframe &k : track.keyframes) {
            const double t = EditState::secondsOf(k.time);
            double mapped = t;
            // Keyframes at or past the old end shift by the change of total length: with an old
            // total of 10 and a new one of 15, a keyframe at 12 goes to 17.
            if (t >= oldTotal) {
                mapped = t + (newTotal - oldTotal);
            } else {
                for (size_t i = 0; i < oldPos.size(); ++i) {
                    if (t >= oldPos[i] && t < oldPos[i] + oldLen[i]) {
                        // Inside segment i the offset scales by newLen / oldLen. A segment at 4 of
                        // length 2 that is slowed to length 4 takes a keyframe at 5 to 4 + 1 × 2 =
                        // 6. Unchanged segments have a ratio of 1.
                        mapped = newPos[i] + (t - oldPos[i]) * (newLen[i] / oldLen[i]);
                        break;
                    }
                }
            }
            // Unmoved keyframes keep their exact time, with no round trip through seconds; moved
            // ones are clamped at 0.
            if (mapped != t)
                k.time = EditState::fromSeconds(std::max(0.0, mapped));
        }
    }
    return next;
}

std::optional<SpeedEdits::Outcome> SpeedEdits::setSpeed(const EditState &state, const QUuid &id, float speed,
                                                        const MediaTime &playhead)
{
    const auto it = std::find_if(state.segments.begin(), state.segments.end(),
                                 [&](const EditSegment &s) { return s.id == id; });
    if (it == state.segments.end())
        return std::nullopt;
    // The playhead's source time is taken before the change, so its new timeline time lands on the
    // same frame.
    const MediaTime playheadSource = state.sourceTime(playhead);
    std::vector<float> speeds;
    for (const EditSegment &s : state.segments)
        speeds.push_back(s.speed);
    speeds[size_t(it - state.segments.begin())] = clampSegmentSpeed(speed);
    EditState next = withSpeeds(state, speeds);
    const MediaTime current = next.timelineTime(playheadSource);
    return Outcome{std::move(next), current};
}

SpeedEdits::Outcome SpeedEdits::setSpeedForAll(const EditState &state, float speed, const MediaTime &playhead)
{
    // Every segment gets the same clamped speed, and the playhead is returned unchanged.
    const std::vector<float> speeds(state.segments.size(), clampAllSpeed(speed));
    return Outcome{withSpeeds(state, speeds), playhead};
}

SpeedEdits::Outcome SpeedEdits::resetAllSpeeds(const EditState &state, const MediaTime &playhead)
{
    const std::vector<float> speeds(state.segments.size(), 1.0f);
    return Outcome{withSpeeds(state, speeds), playhead};
}
