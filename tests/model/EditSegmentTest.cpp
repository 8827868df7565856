/*
 * Checks EditSegment, a range of source time with a speed, a camera label and an optional replay
 * start. The tests cover how a list of segments maps a timeline position back to source seconds
 * and how long each segment lasts on the timeline. Equality and hashing must compare times by
 * value. Segments must round-trip through ordered JSON. The mapping cases form a parameter table
 * over a 60 s source; the JSON cases check which keys are written, their order, and which bad
 * inputs make decoding fail.
 */
#include "model/EditSegment.h"

#include <QSet>
#include <gtest/gtest.h>

#include <cmath>

namespace edit_segment_test
{

namespace
{

// A timescale of 600 stores the halves and quarters used in these tests exactly.
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s, 600);
}

// Each segment gets a fresh random id; end and replay start stay unset when not given, and an
// unset end runs to the source's duration.
EditSegment segment(double start, std::optional<double> end, float speed = 1.0f,
                    std::optional<double> replayStart = std::nullopt, const char *camera = "Front")
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = sec(start);
    if (end)
        s.endTime = sec(*end);
    s.cameraLabel = camera;
    s.speed = speed;
    if (replayStart)
        s.replaySourceStart = sec(*replayStart);
    return s;
}

} // namespace

// ---- timeline length and mapping ----

struct MappingCase {
    const char *what;
    std::vector<EditSegment> segments;
    // Source length in seconds, used for open-ended segments and as the result past the end of the
    // timeline.
    double duration;
    // Timeline position to map, and the source seconds it must map to.
    double timeline;
    double source;
    // Whether that timeline position falls in a segment with a replay start.
    bool replay;
};

class TimelineMapping : public ::testing::TestWithParam<MappingCase>
{
};

TEST_P(TimelineMapping, MapsTimelineToSource)
{
    const MappingCase &c = GetParam();
    // Compared within 1e-9 because the source time is derived by dividing by the speed.
    EXPECT_NEAR(EditSegment::sourceSeconds(c.timeline, c.segments, sec(c.duration)), c.source, 1e-9)
        << c.what;
    EXPECT_EQ(EditSegment::isReplay(c.timeline, c.segments, sec(c.duration)), c.replay) << c.what;
}

// A cut: 0-10 s at 1x, 10-20 s at 2x (5 s on the timeline), a replay of 30-36 s from 12 s, then
// the rest of the source open-ended.
const std::vector<EditSegment> kCut = {segment(0, 10), segment(10, 20, 2.0f), segment(30, 36, 1.0f, 12.0),
                                       segment(40, std::nullopt)};

// In the cut, 10 s at 2x takes 5 s (timeline 10 to 15), so 12 maps to 10 + 2 × 2 = 14; the replay
// covers timeline 15 to 21 from source 12, so 18 maps to 15; the tail starts at 21 from source 40,
// so 30 maps to 49, and 41 reaches 60, the most the result can be. A negative time runs back from
// the first segment at its speed, even when that segment is empty: 5 - 2 = 3 and 5 - 1 = 4. A
// speed below 0.01 still lasts span / 0.01 on the timeline, but source time moves at the real
// speed: speed 0 stays at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineMapping,
    ::testing::Values(
        MappingCase{"empty list", {}, 60, 5, 60, false},
        MappingCase{"one open segment", {segment(0, std::nullopt)}, 60, 42.5, 42.5, false},
        MappingCase{"one open segment, at the end", {segment(0, std::nullopt)}, 60, 60, 60, false},
        MappingCase{"double speed", {segment(10, 20, 2.0f)}, 60, 1, 12, false},
        MappingCase{"replay from its own start", {segment(30, 36, 1.0f, 30.0)}, 60, 0, 30, true},
        MappingCase{"replay from elsewhere", {segment(30, 36, 1.0f, 12.0)}, 60, 0, 12, true},
        MappingCase{"cut: first segment", kCut, 60, 9.5, 9.5, false},
        MappingCase{"cut: boundary belongs to next", kCut, 60, 10, 10, false},
        MappingCase{"cut: inside fast segment", kCut, 60, 12, 14, false},
        MappingCase{"cut: start of replay", kCut, 60, 15, 12, true},
        MappingCase{"cut: inside replay", kCut, 60, 18, 15, true},
        MappingCase{"cut: after replay", kCut, 60, 21, 40, false},
        MappingCase{"cut: open tail", kCut, 60, 30, 49, false},
        MappingCase{"cut: total length", kCut, 60, 41, 60, false},
        MappingCase{"cut: beyond", kCut, 60, 500, 60, false},
        MappingCase{"negative time, first segment", {segment(5, 10, 2.0f)}, 60, -1, 3, false},
        MappingCase{"negative time, zero-length first", {segment(5, 5), segment(0, 10)}, 60, -1, 4, false},
        MappingCase{"zero-length never holds 0", {segment(8, 3), segment(20, 30)}, 60, 0, 20, false},
        MappingCase{"speed 0 holds its start", {segment(0, 1, 0.0f), segment(50, 60)}, 60, 99, 0, false},
        MappingCase{"speed 0.005 moves slowly",
                    {segment(0, 1, 0.005f), segment(50, 60)},
                    60,
                    50,
                    50 * double(0.005f),
                    false}));

// Timeline length is the source span divided by the speed, with the speed floored at 0.01.
TEST(TimelineLength, SpanOverFlooredSpeed)
{
    EXPECT_DOUBLE_EQ(segment(10, 20, 2.0f).timelineLength(sec(60)), 5.0);
    EXPECT_DOUBLE_EQ(segment(50, std::nullopt).timelineLength(sec(60)), 10.0) << "open end uses duration";
    // An end before the start gives zero, not a negative length.
    EXPECT_DOUBLE_EQ(segment(20, 10).timelineLength(sec(60)), 0.0);
    // The 0.01 floor is a 32-bit float, so the length is the span over that float, not 100x.
    EXPECT_DOUBLE_EQ(segment(0, 1, 0.0f).timelineLength(sec(60)), 1.0 / double(0.01f));
    EXPECT_DOUBLE_EQ(segment(0, 1, 0.005f).timelineLength(sec(60)), 1.0 / double(0.01f));
    EXPECT_DOUBLE_EQ(segment(0, 1, std::nanf("")).timelineLength(sec(60)), 1.0 / double(0.01f));
}

TEST(TimelineLength, InvalidStoredTimesNeverPoisonTheMapping)
{
    // A timescale of 0 read from disk: no division by zero, no NaN, and later segments still map.
    EditSegment broken = segment(0, 10);
    // fromStored(value, timescale) builds a time straight from stored numbers; a timescale of 0
    // makes it invalid.
    broken.endTime = MediaTime::fromStored(600, 0);
    const std::vector<EditSegment> list = {broken, segment(20, 30)};
    EXPECT_DOUBLE_EQ(broken.timelineLength(sec(60)), 0.0);
    // The broken segment takes no timeline time, so timeline 1 is 1 s into the next segment: 20 +
    // 1 = 21.
    EXPECT_DOUBLE_EQ(EditSegment::sourceSeconds(1, list, sec(60)), 21.0);

    EditSegment badStart = segment(0, 10);
    badStart.startTime = MediaTime::fromStored(6000, -1);
    // With a negative timescale for the start, the length is still the 10 s of the end.
    EXPECT_DOUBLE_EQ(badStart.timelineLength(sec(60)), 10.0);
    EXPECT_FALSE(std::isnan(EditSegment::sourceSeconds(3, {badStart}, sec(60))));

    // With no segments the result is the duration, so an invalid duration gives 0.
    EXPECT_DOUBLE_EQ(EditSegment::sourceSeconds(5, {}, MediaTime::invalid()), 0.0);
    EXPECT_FALSE(std::isnan(EditSegment::sourceSeconds(5, {segment(0, std::nullopt)}, MediaTime::invalid())));
}

// ---- equality ----

TEST(EditSegmentEquality, ComparesRationalTimesAndEveryField)
{
    // MediaTime(value, timescale) is compared by value: 1/2 and 300/600 are both 0.5 s, and 4/2
    // and 1200/600 are both 2 s; their hashes must agree as well.
    EditSegment a = segment(0.5, 2.0);
    EditSegment b = a;
    b.startTime = MediaTime(1, 2);
    b.endTime = MediaTime(4, 2);
    a.startTime = MediaTime(300, 600);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Each other field on its own, an end removed or a replay start added at zero among them,
    // makes two segments differ.
    EditSegment c = a;
    c.endTime.reset();
    EXPECT_NE(a, c);
    c = a;
    c.replaySourceStart = MediaTime(0, 600);
    EXPECT_NE(a, c);
    c = a;
    c.speed = 1.5f;
    EXPECT_NE(a, c);
    c = a;
    c.cameraLabel = "Rear";
    EXPECT_NE(a, c);
    c = a;
    c.id = QUuid::createUuid();
    EXPECT_NE(a, c);
}

// ---- JSON ----

TEST(EditSegmentJson, RoundTripsAndWritesOnlyPresentTimes)
{
    EditSegment full = segment(1.5, 9.25, 1.1f, 30.0, "Left Pillar");
    // Keys must come out in the order listed below; each time is written as a pair of integer
    // value and timescale.
    const OrderedJson j = full.toJson();
    const std::vector<std::string> expectedKeys = {"id",
                                                   "cameraLabel",
                                                   "speed",
                                                   "startValue",
                                                   "startTimescale",
                                                   "endValue",
                                                   "endTimescale",
                                                   "replaySourceStartValue",
                                                   "replaySourceStartTimescale"};
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, expectedKeys);
    // The id is written in upper case, without braces.
    EXPECT_EQ(QString::fromStdString(j["id"].get<std::string>()),
              full.id.toString(QUuid::WithoutBraces).toUpper());
    // 1.5 s at timescale 600 is stored as 900.
    EXPECT_EQ(j["startValue"], 900);
    EXPECT_EQ(j["startTimescale"], 600);
    EXPECT_EQ(json::dump(j["speed"]), QByteArray("1.1")) << "a float is written as it was set";

    const auto parsed = json::parse(json::dump(j));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(EditSegment::fromJson(*parsed), full);

    const EditSegment open = segment(0, std::nullopt);
    // An open segment without a replay writes only the id, the camera, the speed and the start
    // pair: five keys.
    EXPECT_EQ(open.toJson().size(), 5u);
    EXPECT_EQ(EditSegment::fromJson(open.toJson()), open);

    const std::vector<EditSegment> list = {full, open};
    EXPECT_EQ(EditSegment::listFromJson(*json::parse(json::dump(EditSegment::toJson(list)))), list);
}

struct DecodeCase {
    const char *what;
    const char *json;
    bool decodes;
};

class EditSegmentDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(EditSegmentDecode, FailsExactlyOnMissingOrMistypedKeys)
{
    const auto value = json::parse(QByteArray(GetParam().json));
    ASSERT_TRUE(value) << GetParam().what;
    EXPECT_EQ(EditSegment::fromJson(*value).has_value(), GetParam().decodes) << GetParam().what;
}

// Both macros are spliced into the JSON texts by string-literal concatenation; SEG_BASE alone is
// the smallest object that decodes.
#define SEG_ID "\"id\":\"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB\""
#define SEG_BASE SEG_ID ",\"cameraLabel\":\"Front\",\"startValue\":0,\"startTimescale\":600"

// Decoding needs id, cameraLabel and the start pair; the id must be a UUID without braces, in
// either case. Null or absent optional keys and unknown keys are accepted. It fails on a wrong
// type, a fractional integer, a timescale above 32 bits, or a speed that rounds past the largest
// float.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditSegmentDecode,
    ::testing::Values(
        DecodeCase{"minimal", "{" SEG_BASE "}", true},
        DecodeCase{
            "lower-case id",
            R"({"id":"5c2b8c1e-2f1a-4b7e-9c3d-0123456789ab","cameraLabel":"F","startValue":0,"startTimescale":1})",
            true},
        DecodeCase{"null speed", "{" SEG_BASE ",\"speed\":null}", true},
        DecodeCase{"unknown key", "{" SEG_BASE ",\"extra\":[1]}", true},
        DecodeCase{"end value without timescale", "{" SEG_BASE ",\"endValue\":5}", true},
        DecodeCase{"timescale 0 reads as invalid time",
                   "{" SEG_ID ",\"cameraLabel\":\"F\",\"startValue\":3,\"startTimescale\":0}", true},
        DecodeCase{"missing id", R"({"cameraLabel":"Front","startValue":0,"startTimescale":600})", false},
        DecodeCase{"id not a UUID",
                   R"({"id":"abc","cameraLabel":"Front","startValue":0,"startTimescale":600})", false},
        DecodeCase{
            "braced id",
            R"({"id":"{5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB}","cameraLabel":"F","startValue":0,"startTimescale":600})",
            false},
        DecodeCase{"missing camera", "{" SEG_ID ",\"startValue\":0,\"startTimescale\":600}", false},
        DecodeCase{"null camera", "{" SEG_ID ",\"cameraLabel\":null,\"startValue\":0,\"startTimescale\":600}",
                   false},
        DecodeCase{"missing start timescale", "{" SEG_ID ",\"cameraLabel\":\"F\",\"startValue\":0}", false},
        DecodeCase{"start value as string",
                   "{" SEG_ID ",\"cameraLabel\":\"F\",\"startValue\":\"0\",\"startTimescale\":600}", false},
        DecodeCase{"fractional start value",
                   "{" SEG_ID ",\"cameraLabel\":\"F\",\"startValue\":0.5,\"startTimescale\":600}", false},
        DecodeCase{"timescale beyond 32 bits",
                   "{" SEG_ID ",\"cameraLabel\":\"F\",\"startValue\":0,\"startTimescale\":4294967896}",
                   false},
        DecodeCase{"speed as string", "{" SEG_BASE ",\"speed\":\"2\"}", false},
        DecodeCase{"speed beyond float", "{" SEG_BASE ",\"speed\":1e300}", false},
        // The largest float is written as its shortest text, just above its exact value.
        DecodeCase{"speed at the largest float", "{" SEG_BASE ",\"speed\":3.4028235e38}", true},
        DecodeCase{"speed that rounds past the largest float", "{" SEG_BASE ",\"speed\":3.4028236e38}",
                   false},
        DecodeCase{"end timescale mistyped", "{" SEG_BASE ",\"endValue\":5,\"endTimescale\":\"600\"}", false},
        DecodeCase{"replay value mistyped", "{" SEG_BASE ",\"replaySourceStartValue\":true}", false},
        DecodeCase{"not an object", "[1,2]", false}));

TEST(EditSegmentDecodeValues, DefaultsAndOptionalPairs)
{
    // A missing speed defaults to 1, and missing end and replay pairs leave those times unset.
    const auto noSpeed = EditSegment::fromJson(*json::parse("{" SEG_BASE "}"));
    ASSERT_TRUE(noSpeed);
    EXPECT_EQ(noSpeed->speed, 1.0f);
    EXPECT_FALSE(noSpeed->endTime);
    EXPECT_FALSE(noSpeed->replaySourceStart);

    const auto halfEnd =
        EditSegment::fromJson(*json::parse("{" SEG_BASE ",\"endValue\":5,\"endTimescale\":null}"));
    ASSERT_TRUE(halfEnd);
    // An end needs both of its keys.
    EXPECT_FALSE(halfEnd->endTime) << "an end needs both keys";

    const auto replay = EditSegment::fromJson(
        *json::parse("{" SEG_BASE ",\"replaySourceStartValue\":7200,\"replaySourceStartTimescale\":600}"));
    ASSERT_TRUE(replay && replay->replaySourceStart);
    // 7200 / 600 = 12 s, equal by value to MediaTime(12, 1).
    EXPECT_EQ(*replay->replaySourceStart, MediaTime(12, 1));

    const auto zeroScale = EditSegment::fromJson(
        *json::parse("{" SEG_ID ",\"cameraLabel\":\"F\",\"startValue\":3,\"startTimescale\":0}"));
    ASSERT_TRUE(zeroScale);
    EXPECT_FALSE(zeroScale->startTime.isValid());

    // listFromJson fails as a whole when any element fails, and it needs an array; an empty array
    // gives an empty list.
    EXPECT_FALSE(EditSegment::listFromJson(*json::parse("[{" SEG_BASE "},{\"id\":1}]"))) << "one bad segment";
    EXPECT_FALSE(EditSegment::listFromJson(*json::parse("{" SEG_BASE "}")));
    const auto empty = EditSegment::listFromJson(*json::parse("[]"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

} // namespace edit_segment_test
