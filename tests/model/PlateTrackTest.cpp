/*
 * Checks PlateTrack: the rectangle it yields at a time by interpolating between keyframes, the
 * lead-in and trail-out windows around them, and how keyframes stamped close together are merged.
 * It also checks exact equality of keyframes and tracks, and the JSON form with its key order,
 * defaults and rejected shapes. Tracks are built by small helpers that give each one fresh ids, so
 * the case tables only need to list keyframes.
 */
#include "model/PlateTrack.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <utility>

namespace plate_track_test
{

namespace
{

MediaTime sec(double s)
{
    // Uses a timescale of 600, so 1.5 s is stored as the value 900, as the JSON test checks.
    return MediaTime::fromSeconds(s, 600);
}

// y, width and height have defaults, so the left edge alone tells which keyframe, or which blend
// of keyframes, a case produced.
PlateKeyframe key(double t, double x, double y = 0.1, double w = 0.2, double h = 0.1)
{
    return PlateKeyframe{QRectF(x, y, w, h), sec(t)};
}

PlateTrack track(std::vector<PlateKeyframe> keyframes)
{
    PlateTrack t;
    // Each call draws new uuids, so two tracks built here differ even when their keyframes match.
    t.id = QUuid::createUuid();
    t.cameraLabel = "Front";
    t.segmentID = QUuid::createUuid();
    t.keyframes = PlateKeyframes(keyframes.begin(), keyframes.end());
    return t;
}

} // namespace

// ---- rectangle at a time ----

struct RectCase {
    const char *what;
    std::vector<PlateKeyframe> keyframes;
    double at;
    // An empty optional means rect() must return no rectangle at that time.
    std::optional<double> left; // expected left edge, or no rectangle
};

class PlateRect : public ::testing::TestWithParam<RectCase>
{
};

TEST_P(PlateRect, InterpolatesWithinTheKeyframes)
{
    const RectCase &c = GetParam();
    const auto r = track(c.keyframes).rect(sec(c.at));
    ASSERT_EQ(r.has_value(), c.left.has_value()) << c.what;
    if (r) {
        EXPECT_NEAR(r->left(), *c.left, 1e-12) << c.what;
    }
}

// Midway at 3.0 s the left edge is 0.2 + (0.4 - 0.2) * (1 / 2) = 0.3.
const std::vector<PlateKeyframe> kTwo = {key(2.0, 0.2), key(4.0, 0.4)};

// A single keyframe shows for 0.5 s on either side, so 9.5 and 10.5 hit and 9.49 and 10.51 miss.
// With two keyframes, 1.985 (0.015 s early) shows the first rectangle, but 1.97 (0.03 s early) and
// 4.001 show none. With equal times, 5.0 takes the first keyframe, and 6.0 lies midway between (5,
// 0.3) and (7, 0.5), which gives 0.4.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlateRect,
    ::testing::Values(RectCase{"no keyframes", {}, 1.0, std::nullopt},
                      RectCase{"single, 0.5 s before", {key(10.0, 0.3)}, 9.5, 0.3},
                      RectCase{"single, 0.5 s after", {key(10.0, 0.3)}, 10.5, 0.3},
                      RectCase{"single, just past", {key(10.0, 0.3)}, 10.51, std::nullopt},
                      RectCase{"single, just before", {key(10.0, 0.3)}, 9.49, std::nullopt},
                      RectCase{"midway", kTwo, 3.0, 0.3}, RectCase{"on the first", kTwo, 2.0, 0.2},
                      RectCase{"on the last", kTwo, 4.0, 0.4}, RectCase{"lead-in", kTwo, 1.985, 0.2},
                      RectCase{"before the lead-in", kTwo, 1.97, std::nullopt},
                      RectCase{"past the last", kTwo, 4.001, std::nullopt},
                      RectCase{"on a middle keyframe", {key(0, 0.0), key(1, 0.5), key(2, 0.9)}, 1.0, 0.5},
                      RectCase{"stored out of order", {key(4.0, 0.4), key(2.0, 0.2)}, 3.0, 0.3},
                      RectCase{"equal times: first wins", {key(5, 0.1), key(5, 0.3), key(7, 0.5)}, 5.0, 0.1},
                      RectCase{"equal times: second starts the next pair",
                               {key(5, 0.1), key(5, 0.3), key(7, 0.5)},
                               6.0,
                               0.4}));

TEST(PlateRectShape, NegativeSizesInterpolateAsPositive)
{
    // The second rectangle is stored with a negative width: 0.6 - 0.2 = left 0.4, width 0.2.
    PlateTrack t = track({key(0, 0.0, 0.0, 0.2, 0.2), PlateKeyframe{QRectF(0.6, 0.0, -0.2, 0.2), sec(1)}});
    // Left edges 0.0 and 0.4 give 0.2 midway, and both widths are 0.2 once normalised, so the
    // width stays 0.2.
    const auto r = t.rect(sec(0.5));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->left(), 0.2, 1e-12);
    EXPECT_NEAR(r->width(), 0.2, 1e-12);
    EXPECT_NEAR(r->height(), 0.2, 1e-12);
    EXPECT_EQ(t.keyframes[0].time, sec(0)) << "the stored order and values do not change";
}

TEST(PlateRectShape, InvalidTimesTakeNoPart)
{
    PlateTrack t = track({key(2.0, 0.2), key(4.0, 0.4)});
    // A keyframe with timescale 0 is ignored. Past 4.0 s there is therefore nothing to show, even
    // though this keyframe is stored later in the list.
    t.keyframes.push_back(PlateKeyframe{QRectF(0.9, 0.9, 0.1, 0.1), MediaTime::fromStored(5, 0)});
    const auto r = t.rect(sec(3.0));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->left(), 0.3, 1e-12);
    EXPECT_FALSE(t.rect(sec(4.5)));
    EXPECT_FALSE(t.rect(MediaTime::invalid()));
}

// ---- de-duplication ----

TEST(PlateDeduplication, LaterKeyframeTakesTheEarlierPlace)
{
    // 1.015 is within 0.02 s of 1.000, so the later keyframe overwrites the earlier one in its
    // slot instead of being appended.
    const PlateTrack cleaned =
        track({key(1.000, 0.1), key(2.0, 0.5), key(1.015, 0.2)}).deduplicatingKeyframes();
    ASSERT_EQ(cleaned.keyframes.size(), 2u);
    EXPECT_EQ(cleaned.keyframes[0], key(1.015, 0.2)) << "B in A's place";
    EXPECT_EQ(cleaned.keyframes[1], key(2.0, 0.5));

    // 0.025 s apart is more than 0.02, so both keyframes stay.
    EXPECT_EQ(track({key(1.000, 0.1), key(1.025, 0.2)}).deduplicatingKeyframes().keyframes.size(), 2u);

    // Comparisons use the times already kept, so a chain collapses into its last keyframe.
    const auto chain = track({key(0.000, 0.1), key(0.015, 0.2), key(0.030, 0.3)}).deduplicatingKeyframes();
    // 0.030 is compared with the kept 0.015 (0.015 apart), not with the original 0.000 (0.03
    // apart), which is why only one keyframe is left.
    ASSERT_EQ(chain.keyframes.size(), 1u);
    EXPECT_EQ(chain.keyframes[0], key(0.030, 0.3));

    // Compared as doubles: 612/600 - 600/600 is not <= 0.02 in floating point.
    const auto rational = track({PlateKeyframe{QRectF(0, 0, 1, 1), MediaTime(600, 600)},
                                 PlateKeyframe{QRectF(0, 0, 1, 1), MediaTime(612, 600)}})
                              .deduplicatingKeyframes();
    // Both stay because the floating-point difference is slightly above 0.02.
    EXPECT_EQ(rational.keyframes.size(), 2u);

    const PlateTrack original = track({key(3, 0.1), key(1, 0.2)});
    const PlateTrack same = original.deduplicatingKeyframes();
    // Keyframes stored out of order come back in the same order, and the ids are the same.
    EXPECT_EQ(same, original) << "nothing sorted, identity kept";

    // Keyframes already apart (what the marking tool keeps) are shared, not copied.
    const PlateTrack apart = track({key(1.0, 0.1), key(1.021, 0.2), key(2.0, 0.3)});
    const PlateTrack kept = apart.deduplicatingKeyframes();
    EXPECT_EQ(kept, apart);
    // data() is taken through const references so the check reads the existing buffers without
    // asking for writable ones. Equal pointers show that the result shares its storage with the
    // input.
    EXPECT_EQ(std::as_const(kept.keyframes).data(), std::as_const(apart.keyframes).data());
}

// The rule above, walked keyframe by keyframe over every kept one, on tracks of keyframes stamped
// out of order and close together: the result is the same keyframe for keyframe.
TEST(PlateDeduplication, ManyKeyframesFollowTheSameRule)
{
    // A reference version of the rule: a linear scan over the kept keyframes for any within 0.02
    // s, which is overwritten in place; otherwise the keyframe is appended.
    auto byTheRule = [](const std::vector<PlateKeyframe> &in) {
        std::vector<PlateKeyframe> kept;
        for (const PlateKeyframe &k : in) {
            auto near = std::find_if(kept.begin(), kept.end(), [&](const PlateKeyframe &e) {
                return std::fabs(e.time.seconds() - k.time.seconds()) <= 0.02;
            });
            if (near != kept.end())
                *near = k;
            else
                kept.push_back(k);
        }
        return PlateKeyframes(kept.begin(), kept.end());
    };
    uint32_t seed = 7;
    // A fixed-seed linear congruential generator, so every round produces the same keyframes on
    // every run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 20; ++round) {
        std::vector<PlateKeyframe> keyframes;
        for (int i = 0; i < 300; ++i)
            keyframes.push_back(PlateKeyframe{QRectF(0.001 * i, 0.1, 0.2, 0.1),
                                              MediaTime(int64_t(next() % 2000), round % 2 ? 600 : 30)});
        EXPECT_EQ(track(keyframes).deduplicatingKeyframes().keyframes, byTheRule(keyframes)) << round;
    }
}

// ---- equality and JSON ----

TEST(PlateEquality, RationalTimesAndExactRectangles)
{
    // Times compare by rational value: 1/2 equals 300/600.
    EXPECT_EQ((PlateKeyframe{QRectF(0.1, 0.2, 0.3, 0.4), MediaTime(1, 2)}),
              (PlateKeyframe{QRectF(0.1, 0.2, 0.3, 0.4), MediaTime(300, 600)}));
    EXPECT_NE((PlateKeyframe{QRectF(0.1, 0.2, 0.3, 0.4), MediaTime(1, 2)}),
              (PlateKeyframe{QRectF(0.1, 0.2, 0.3, 0.4 + 1e-15), MediaTime(1, 2)}))
        << "no fuzzy comparison";
    PlateTrack a = track({key(1, 0.1)});
    PlateTrack b = a;
    b.shape = BlurShape::ellipse;
    EXPECT_NE(a, b);
    b = a;
    b.keyframes.push_back(key(2, 0.2));
    EXPECT_NE(a, b);
}

TEST(PlateJson, RoundTripAndKeyOrder)
{
    PlateTrack t = track({key(1.5, 0.125, 0.25, 0.5, 0.0625), key(2.0, 0.3)});
    t.shape = BlurShape::ellipse;
    // OrderedJson keeps insertion order, so iterating it gives the keys in the order toJson wrote
    // them.
    const OrderedJson j = t.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "cameraLabel", "segmentID", "shape", "keyframes"}));
    EXPECT_EQ(j["shape"], "ellipse");
    std::vector<std::string> frameKeys;
    for (auto it = j["keyframes"][0].begin(); it != j["keyframes"][0].end(); ++it)
        frameKeys.push_back(it.key());
    EXPECT_EQ(frameKeys,
              (std::vector<std::string>{"rectX", "rectY", "rectW", "rectH", "timeValue", "timeTimescale"}));
    // 1.5 s at timescale 600 is written as 900.
    EXPECT_EQ(j["keyframes"][0]["timeValue"], 900);
    // The segment id is written without braces and in upper case.
    EXPECT_EQ(QString::fromStdString(j["segmentID"].get<std::string>()),
              t.segmentID.toString(QUuid::WithoutBraces).toUpper());

    // The round trip goes through text, so anything lost by dumping and parsing would show as
    // inequality here.
    const auto back = PlateTrack::fromJson(*json::parse(json::dump(j)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
    const std::vector<PlateTrack> list = {t, track({})};
    // An empty track in the list checks that a track with no keyframes also round-trips.
    EXPECT_EQ(PlateTrack::listFromJson(*json::parse(json::dump(PlateTrack::toJson(list)))), list);
}

struct PlateDecodeCase {
    const char *what;
    const char *json;
    bool decodes;
};

class PlateDecode : public ::testing::TestWithParam<PlateDecodeCase>
{
};

TEST_P(PlateDecode, FailsOnMalformedTracks)
{
    // Every case is valid JSON, so a failure means listFromJson rejected the track, not the
    // parser.
    const auto value = json::parse(QByteArray(GetParam().json));
    ASSERT_TRUE(value) << GetParam().what;
    EXPECT_EQ(PlateTrack::listFromJson(*value).has_value(), GetParam().decodes) << GetParam().what;
}

// The three fields every case needs; the "missing segmentID" case shows that dropping one of them
// fails decoding.
#define TRACK_IDS                                                                                            \
    "\"id\":\"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB\",\"cameraLabel\":\"Rear\","                              \
    "\"segmentID\":\"0C2B8C1E-2F1A-4B7E-9C3D-0123456789AB\""
#define KEYFRAME                                                                                             \
    "{\"rectX\":0.1,\"rectY\":0.2,\"rectW\":0.3,\"rectH\":0.4,\"timeValue\":600,\"timeTimescale\":600}"

// shape and keyframes may be missing or null, and integer rectangle values are accepted. Shape
// names match exactly and case-sensitively, timeValue must be an integer, and one bad track
// rejects the whole list.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlateDecode,
    ::testing::Values(
        PlateDecodeCase{"only the identifiers", "[{" TRACK_IDS "}]", true},
        PlateDecodeCase{"null shape and keyframes", "[{" TRACK_IDS ",\"shape\":null,\"keyframes\":null}]",
                        true},
        PlateDecodeCase{"integer rectangle values",
                        "[{" TRACK_IDS ",\"keyframes\":[{\"rectX\":0,\"rectY\":0,\"rectW\":1,\"rectH\":1,"
                        "\"timeValue\":1,\"timeTimescale\":2}]}]",
                        true},
        PlateDecodeCase{"unknown shape", "[{" TRACK_IDS ",\"shape\":\"circle\"}]", false},
        PlateDecodeCase{"capitalised shape", "[{" TRACK_IDS ",\"shape\":\"Ellipse\"}]", false},
        PlateDecodeCase{"one bad track fails the list", "[{" TRACK_IDS "},{\"id\":\"x\"}]", false},
        PlateDecodeCase{"missing segmentID",
                        "[{\"id\":\"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB\",\"cameraLabel\":\"Rear\"}]",
                        false},
        PlateDecodeCase{
            "keyframe without rectH",
            "[{" TRACK_IDS ",\"keyframes\":[" KEYFRAME
            ",{\"rectX\":0.1,\"rectY\":0.2,\"rectW\":0.3,\"timeValue\":1,\"timeTimescale\":600}]}]",
            false},
        PlateDecodeCase{"keyframe time as number",
                        "[{" TRACK_IDS ",\"keyframes\":[{\"rectX\":0.1,\"rectY\":0.2,\"rectW\":0.3,\"rectH\":"
                        "0.4,\"timeValue\":1.5,\"timeTimescale\":600}]}]",
                        false},
        PlateDecodeCase{"keyframes not an array", "[{" TRACK_IDS ",\"keyframes\":" KEYFRAME "}]", false},
        PlateDecodeCase{"list not an array", "{" TRACK_IDS "}", false}));

TEST(PlateDecodeValues, DefaultsForMissingShapeAndKeyframes)
{
    // fromJson takes a single object, whereas listFromJson takes an array.
    const auto t = PlateTrack::fromJson(*json::parse("{" TRACK_IDS "}"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shape, BlurShape::rectangle);
    EXPECT_TRUE(t->keyframes.empty());
    EXPECT_EQ(t->cameraLabel, "Rear");
}

} // namespace plate_track_test
