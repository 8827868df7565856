#pragma once

#include "model/EditSegment.h"
#include "model/PlateTrack.h"
#include "platform/MediaTime.h"

#include <QString>

#include <optional>
#include <vector>

// The edit of one open event as plain data: the segment list, the In and Out points (timeline
// times), the blur tracks (keyframe times are timeline times) and the length of the source
// material that open-ended segments run to. The edit operations are pure functions over it,
// so they are tested without players or stores; the viewer model owns one and publishes it.
//
// The mapping between timeline time (the segments laid end to end in list order, from 0) and
// source time (the cameras' compositions) lives here too. Every time built from seconds uses
// timescale 600; comparisons are made on seconds. Plain value; safe on any thread.
struct EditState {
    std::vector<EditSegment> segments;
    std::optional<MediaTime> inPoint;
    std::optional<MediaTime> outPoint;
    std::vector<PlateTrack> plateTracks;
    MediaTime sourceDuration = MediaTime::zero();

    static constexpr double kEdgeTolerance = 0.01;

    // Seconds of a time, 0 for anything that is not numeric (a damaged stored time).
    static double secondsOf(const MediaTime &t);
    static MediaTime fromSeconds(double seconds) { return MediaTime::fromSeconds(seconds, 600); }

    // A segment's end in seconds: its end, or the source duration when it has none.
    double endSeconds(const EditSegment &segment) const;
    double lengthOf(const EditSegment &segment) const { return segment.timelineLength(sourceDuration); }
    // Timeline position (start) of segment i; the total length for i >= count.
    double positionOf(size_t index) const;
    // Sum of the timeline lengths of all segments, in seconds and as a time.
    double durationSeconds() const;
    MediaTime duration() const { return fromSeconds(durationSeconds()); }

    // Timeline -> source: within the first segment whose timeline end lies after t, its base plus
    // the offset times its speed; the base of a replay segment is the end of the nearest earlier
    // normal segment (0 without one). Past the last segment: the source duration.
    MediaTime sourceTime(const MediaTime &timeline) const;
    double sourceSeconds(double timelineSeconds) const;
    // Source -> timeline: the position inside the first normal segment that holds the time;
    // else 0 before the first normal segment, the start of a normal segment for a time in a gap
    // (over 1 ms) before it, or the total length. Replay segments are passed over but their
    // lengths count.
    MediaTime timelineTime(const MediaTime &source) const;
    double timelineSeconds(double sourceSeconds) const;

    // The timeline start of every segment after the first (empty with fewer than two).
    std::vector<MediaTime> cutTimes() const;
    // Index of the segment whose timeline span holds t (a time on a cut belongs to the later
    // segment); the last segment at or past the end; 0 for an empty list.
    int segmentIndex(const MediaTime &timeline) const;
    // The first segment in list order whose source range [start, end) holds a source time;
    // replay segments included. -1 when none.
    int segmentIndexAtSource(double sourceSeconds) const;
    // The camera of the first normal segment whose range holds the source time (an open end
    // counting as infinite); empty when none.
    QString activeCameraAtSource(double sourceSeconds) const;
    // The timeline times of source times (minute boundaries) that a normal segment shows, in
    // order; those in removed ranges or shown only by a replay are left out.
    std::vector<double> timelineTimes(const std::vector<double> &sourceSeconds) const;

    friend bool operator==(const EditState &, const EditState &) = default;
};

// The short forms the edit operations share.
namespace edittime
{
// Two source times closer than half a tick of timescale 600 are the same boundary.
inline constexpr double kSameTime = 0.5 / 600.0;
// Seconds of a time, 0 when it is not numeric.
inline double sec(const MediaTime &t)
{
    return EditState::secondsOf(t);
}
} // namespace edittime
