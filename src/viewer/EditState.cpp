/*
 * Maps between timeline time and source time over the segment list, and derives cut positions and
 * segment lookups from it. Every method walks the segments in list order and sums each lengthOf to
 * get timeline positions. Times are read through secondsOf, so a non-numeric stored time counts as
 * 0 instead of failing. Replay segments add timeline length but take their source base from the
 * last normal segment's end. timelineSeconds and timelineTimes pass replays over when looking for
 * the segment that shows a source time.
 */
#include "viewer/EditState.h"

#include <cmath>
#include <limits>

double EditState::secondsOf(const MediaTime &t)
{
    return t.isNumeric() ? t.seconds() : 0.0;
}

double EditState::endSeconds(const EditSegment &segment) const
{
    return secondsOf(segment.endTime ? *segment.endTime : sourceDuration);
}

double EditState::positionOf(size_t index) const
{
    double p = 0;
    for (size_t i = 0; i < segments.size() && i < index; ++i)
        p += lengthOf(segments[i]);
    return p;
}

double EditState::durationSeconds() const
{
    return positionOf(segments.size());
}

double EditState::sourceSeconds(double t) const
{
    double a = 0;
    double lastNormalEnd = 0;
    for (const EditSegment &s : segments) {
        const double length = lengthOf(s);
        if (t < a + length) {
            // A replay reads on from the end of the nearest earlier normal segment. For example,
            // after a normal segment ending at 40 s, a point 2 s into a replay at speed 0.5 maps
            // to 41 s.
            const double base = s.replaySourceStart ? lastNormalEnd : secondsOf(s.startTime);
            return base + (t - a) * static_cast<double>(s.speed);
        }
        // Replays never move the base, so consecutive replays all read from the same normal end.
        if (!s.replaySourceStart)
            lastNormalEnd = endSeconds(s);
        a += length;
    }
    return secondsOf(sourceDuration);
}

MediaTime EditState::sourceTime(const MediaTime &timeline) const
{
    return fromSeconds(sourceSeconds(secondsOf(timeline)));
}

double EditState::timelineSeconds(double t) const
{
    // A normal segment that holds the time decides first, so an edit that shows the source out
    // of order (a later part first) still maps every shown time to where it is shown.
    double position = 0;
    for (const EditSegment &s : segments) {
        const double length = lengthOf(s);
        if (!s.replaySourceStart) {
            const double start = secondsOf(s.startTime);
            if (t >= start && t < endSeconds(s)) {
                // Speed is floored at 0.01, so a zero or negative speed cannot divide by zero. For
                // example, start 10 s at speed 2 maps t = 14 s to position + 2 s.
                const double speed = s.speed >= 0.01f ? static_cast<double>(s.speed) : 0.01;
                return position + (t - start) / speed;
            }
        }
        position += length;
    }
    // Only the first normal segment is checked: a time more than 1 ms before its start maps to 0.
    for (const EditSegment &s : segments) {
        if (s.replaySourceStart)
            continue;
        if (t < secondsOf(s.startTime) - 0.001)
            return 0;
        break;
    }
    position = 0;
    std::optional<double> previousEnd;
    for (const EditSegment &s : segments) {
        const double length = lengthOf(s);
        if (s.replaySourceStart) {
            position += length;
            continue;
        }
        const double start = secondsOf(s.startTime);
        // A time that fell into footage the edit left out shows where the edit resumes.
        const double gapStart = previousEnd.value_or(-std::numeric_limits<double>::infinity());
        // A gap counts only when it is wider than 1 ms, so tick rounding between adjacent segments
        // is not taken for removed footage. Before the first normal segment, gapStart is minus
        // infinity.
        if (t >= gapStart && t < start && start - gapStart > 0.001)
            return position;
        previousEnd = endSeconds(s);
        position += length;
    }
    // A time past every normal segment's end lands at the total length.
    return position;
}

MediaTime EditState::timelineTime(const MediaTime &source) const
{
    return fromSeconds(timelineSeconds(secondsOf(source)));
}

std::vector<MediaTime> EditState::cutTimes() const
{
    std::vector<MediaTime> cuts;
    if (segments.size() < 2)
        return cuts;
    double p = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Cut i is the timeline start of segment i. For example, lengths 3, 5 and 2 give cuts at 3
        // and 8.
        if (i > 0)
            cuts.push_back(fromSeconds(p));
        p += lengthOf(segments[i]);
    }
    return cuts;
}

int EditState::segmentIndex(const MediaTime &timeline) const
{
    if (segments.empty())
        return 0;
    const double t = secondsOf(timeline);
    double p = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        p += lengthOf(segments[i]);
        // The strict comparison puts a time exactly on a cut into the later segment.
        if (t < p)
            return static_cast<int>(i);
    }
    // Times at or past the end clamp to the last segment.
    return static_cast<int>(segments.size()) - 1;
}

int EditState::segmentIndexAtSource(double t) const
{
    for (size_t i = 0; i < segments.size(); ++i) {
        if (secondsOf(segments[i].startTime) <= t && t < endSeconds(segments[i]))
            return static_cast<int>(i);
    }
    return -1;
}

QString EditState::activeCameraAtSource(double t) const
{
    for (const EditSegment &s : segments) {
        if (s.replaySourceStart)
            continue;
        // An open end counts as infinite here, unlike endSeconds, which stops it at
        // sourceDuration.
        const double end = s.endTime ? secondsOf(*s.endTime) : std::numeric_limits<double>::infinity();
        if (secondsOf(s.startTime) <= t && t < end)
            return s.cameraLabel;
    }
    return {};
}

std::vector<double> EditState::timelineTimes(const std::vector<double> &sourceSeconds) const
{
    std::vector<double> out;
    out.reserve(sourceSeconds.size());
    for (double s : sourceSeconds) {
        // A boundary in a removed range, or one only a replay shows, has no place on the timeline.
        const double b = secondsOf(fromSeconds(s));
        bool shown = false;
        for (const EditSegment &segment : segments) {
            if (!segment.replaySourceStart && secondsOf(segment.startTime) <= b && b < endSeconds(segment)) {
                shown = true;
                break;
            }
        }
        if (shown)
            out.push_back(timelineSeconds(b));
    }
    return out;
}
