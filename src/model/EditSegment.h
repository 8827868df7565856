#pragma once

#include "platform/Json.h"
#include "platform/MediaTime.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// One span of the edit: source time from `startTime` to `endTime` (absent: to the end of the
// source), shown from one camera at a playback speed. Segments play one after another; their
// timeline lengths laid end to end in list order form the edit timeline, starting at 0.
// A segment with `replaySourceStart` is a replay: its footage starts at that source time while
// `startTime` and `endTime` still give its length.
//
// Plain value, identified by `id`. Times read from disk with a timescale <= 0 are invalid
// MediaTimes; the mapping below counts any time that is not numeric as 0 s, so no stored value
// can make it divide by zero or return NaN.
struct EditSegment {
    QUuid id;
    MediaTime startTime;
    std::optional<MediaTime> endTime;
    QString cameraLabel;
    float speed = 1.0f;
    std::optional<MediaTime> replaySourceStart;

    // Length on the timeline in seconds: max(0, end - start) / max(speed, 0.01), with the
    // source duration standing in for an absent end.
    double timelineLength(const MediaTime &sourceDuration) const;

    // The source time, in seconds, under timeline time t: the first segment whose timeline
    // span [a, a + L) holds t (a time exactly at a segment's end belongs to the next one; a
    // negative t is held by the first segment) maps it to B + (t - a) * speed, where B is the
    // replay source start or else the start. Past the last segment: the source duration.
    static double sourceSeconds(double timelineSeconds, const std::vector<EditSegment> &segments,
                                const MediaTime &sourceDuration);
    // Whether the segment under timeline time t is a replay; false past the last segment.
    static bool isReplay(double timelineSeconds, const std::vector<EditSegment> &segments,
                         const MediaTime &sourceDuration);

    // JSON object with keys "id", "cameraLabel", "speed", "startValue", "startTimescale", and
    // "endValue"/"endTimescale", "replaySourceStartValue"/"replaySourceStartTimescale" only for
    // present times. Identifiers are written upper case.
    OrderedJson toJson() const;
    // nullopt when "id" is missing or no identifier text, "cameraLabel", "startValue" or
    // "startTimescale" is missing or null, or any member read has the wrong type or range.
    // "speed" absent or null reads as 1.0; an end (or replay start) exists only when both of
    // its keys are present and not null. Unknown keys are ignored.
    static std::optional<EditSegment> fromJson(const Json &value);

    static OrderedJson toJson(const std::vector<EditSegment> &segments);
    // One segment that fails fails the list; a value that is not an array fails too.
    static std::optional<std::vector<EditSegment>> listFromJson(const Json &value);

    // Equal when every field is: times as rational values (1/2 == 300/600), optional times
    // when both absent or both present and equal, speeds as 32-bit floats.
    friend bool operator==(const EditSegment &, const EditSegment &) = default;
};

size_t qHash(const EditSegment &segment, size_t seed = 0);
