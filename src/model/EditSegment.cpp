/*
 * Maps edit-timeline seconds back to source seconds by walking the segments in list order and
 * summing their timeline lengths. It also converts segments to and from JSON objects that store
 * each time as a value and timescale integer pair. sourceSeconds and isReplay use the same walk,
 * so they always pick the same segment for a time. Decoding reads every field through one
 * JsonReader and checks its state once at the end, so one failed read rejects the segment.
 */
#include "model/EditSegment.h"

#include "model/JsonReader.h"
#include "model/MediaTimeHash.h"
#include "model/ShortestFloat.h"
#include "model/UuidText.h"

#include <QHashFunctions>

namespace
{

constexpr float kMinimumSpeed = 0.01f;

// Seconds of a time for the mapping; anything but a numeric time (an invalid time read from
// disk, say) counts as 0 rather than poisoning every later segment with NaN.
double mappingSeconds(const MediaTime &t)
{
    return t.isNumeric() ? t.seconds() : 0.0;
}

// The speed as a divisor: at least 0.01 (NaN included), compared as a 32-bit float.
double floorSpeed(float speed)
{
    // The >= test is false for NaN, so a NaN speed, like a speed of 0, falls to the 0.01 divisor.
    return static_cast<double>(speed >= kMinimumSpeed ? speed : kMinimumSpeed);
}

std::optional<MediaTime> optionalPair(JsonReader &reader, const char *valueKey, const char *scaleKey)
{
    // The scale is read only when the value is present, and a value without its scale yields no
    // time.
    const std::optional<int64_t> value = reader.optionalInt64(valueKey);
    if (!value)
        return std::nullopt;
    const std::optional<int32_t> scale = reader.optionalInt32(scaleKey);
    if (!scale)
        return std::nullopt;
    return MediaTime::fromStored(*value, *scale);
}

} // namespace

double EditSegment::timelineLength(const MediaTime &sourceDuration) const
{
    const double start = mappingSeconds(startTime);
    const double end = mappingSeconds(endTime ? *endTime : sourceDuration);
    const double span = end - start;
    // Start 2 s, end 8 s and speed 2 give (8 - 2) / 2 = 3 s on the timeline; an end before the
    // start gives 0.
    return (span > 0 ? span : 0.0) / floorSpeed(speed);
}

double EditSegment::sourceSeconds(double timelineSeconds, const std::vector<EditSegment> &segments,
                                  const MediaTime &sourceDuration)
{
    double a = 0;
    for (const EditSegment &segment : segments) {
        const double length = segment.timelineLength(sourceDuration);
        // The test is strict, so a time exactly at a + length goes to the next segment.
        if (timelineSeconds < a + length) {
            const double base =
                mappingSeconds(segment.replaySourceStart ? *segment.replaySourceStart : segment.startTime);
            // Take a segment from 0 to 4 s at speed 1, then one from 10 to 16 s at speed 2, whose
            // timeline length is 3 s. At t = 5 the walk reaches the second segment with a = 4 and
            // gives 10 + (5 - 4) * 2 = 12 s.
            return base + (timelineSeconds - a) * static_cast<double>(segment.speed);
        }
        a += length;
    }
    // A time past every segment, and any time when the list is empty, maps to the source duration.
    return mappingSeconds(sourceDuration);
}

bool EditSegment::isReplay(double timelineSeconds, const std::vector<EditSegment> &segments,
                           const MediaTime &sourceDuration)
{
    double a = 0;
    for (const EditSegment &segment : segments) {
        const double length = segment.timelineLength(sourceDuration);
        // The span test matches sourceSeconds, so both functions pick the same segment for a given
        // time.
        if (timelineSeconds < a + length)
            return segment.replaySourceStart.has_value();
        a += length;
    }
    return false;
}

OrderedJson EditSegment::toJson() const
{
    OrderedJson j = OrderedJson::object();
    j["id"] = uuidtext::format(id).toStdString();
    j["cameraLabel"] = json::fromQString(cameraLabel);
    j["speed"] = shortestFloat(speed);
    // Each time is written as its raw integer value and timescale, the pair that fromJson reads
    // back through fromStored.
    j["startValue"] = startTime.value();
    j["startTimescale"] = startTime.timescale();
    // An absent optional time writes no keys at all, which fromJson reads back as absent.
    if (endTime) {
        j["endValue"] = endTime->value();
        j["endTimescale"] = endTime->timescale();
    }
    if (replaySourceStart) {
        j["replaySourceStartValue"] = replaySourceStart->value();
        j["replaySourceStartTimescale"] = replaySourceStart->timescale();
    }
    return j;
}

std::optional<EditSegment> EditSegment::fromJson(const Json &value)
{
    JsonReader r(value);
    EditSegment s;
    // Required reads are not checked one by one; a failure is caught by ok() below, so s may hold
    // defaults until then.
    s.id = r.requiredUuid("id");
    s.cameraLabel = r.requiredString("cameraLabel");
    s.speed = r.optionalFloat("speed").value_or(1.0f);
    const int64_t startValue = r.requiredInt64("startValue");
    const int32_t startScale = r.requiredInt32("startTimescale");
    s.startTime = MediaTime::fromStored(startValue, startScale);
    s.endTime = optionalPair(r, "endValue", "endTimescale");
    s.replaySourceStart = optionalPair(r, "replaySourceStartValue", "replaySourceStartTimescale");
    // This one check covers every required and optional read above.
    if (!r.ok())
        return std::nullopt;
    return s;
}

OrderedJson EditSegment::toJson(const std::vector<EditSegment> &segments)
{
    OrderedJson array = OrderedJson::array();
    for (const EditSegment &s : segments)
        array.push_back(s.toJson());
    return array;
}

std::optional<std::vector<EditSegment>> EditSegment::listFromJson(const Json &value)
{
    return JsonReader::decodeArray<EditSegment>(value, [](const Json &j) { return fromJson(j); });
}

size_t qHash(const EditSegment &s, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, s.id);
    seed = combine(seed, qHash(s.startTime));
    // Each presence flag is hashed before its value, so an absent time and a present time whose
    // hash is 0 still hash differently.
    seed = combine(seed, s.endTime.has_value());
    seed = combine(seed, s.endTime ? qHash(*s.endTime) : 0);
    seed = combine(seed, s.cameraLabel);
    seed = combine(seed, qHash(s.speed));
    seed = combine(seed, s.replaySourceStart.has_value());
    seed = combine(seed, s.replaySourceStart ? qHash(*s.replaySourceStart) : 0);
    return seed;
}
