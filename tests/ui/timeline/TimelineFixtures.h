/*
 * Builds edit segments and timeline inputs from plain seconds for the timeline tests, with every
 * time made through sec() at the same timescale. inputs() totals the segments' timeline lengths
 * against the given source duration to set the edit's duration.
 */
#pragma once

#include "ui/timeline/TimelineInputs.h"

#include <QUuid>

#include <optional>
#include <vector>

// Small edits for the timeline's tests: segments from (start, end) source seconds.
namespace timelinefixture
{

inline MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s, 600);
}

inline EditSegment segment(double start, std::optional<double> end,
                           const QString &camera = QStringLiteral("Front"), float speed = 1.0f,
                           bool replay = false)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = sec(start);
    // Without an end the segment stays open; the mapping test shows such a segment running to the
    // source's end.
    if (end)
        s.endTime = sec(*end);
    s.cameraLabel = camera;
    s.speed = speed;
    // A replay segment's replay source start is set to its own start.
    if (replay)
        s.replaySourceStart = sec(start);
    return s;
}

inline double totalLength(const std::vector<EditSegment> &segments, double source)
{
    double total = 0;
    for (const EditSegment &s : segments)
        total += s.timelineLength(sec(source));
    return total;
}

// Inputs over the segments with a source of `source` seconds.
inline TimelineInputs inputs(std::vector<EditSegment> segments, double source = 60)
{
    TimelineInputs in;
    // The duration is summed from the segments before they are moved into in, since the move
    // leaves the argument unusable for the sum.
    in.duration = sec(totalLength(segments, source));
    in.sourceDuration = sec(source);
    in.segments = std::move(segments);
    in.frameRate = 30;
    return in;
}

inline double seconds(const std::optional<MediaTime> &t)
{
    // A missing time becomes -1, so a test can compare it as a plain number.
    return t ? t->seconds() : -1;
}

} // namespace timelinefixture
