/*
 * Tests AudioMixState's stored JSON form and the AudioMixSettings it turns into, plus the
 * audiolanes helpers for the music lane. toJson writes keys in a fixed order and leaves out
 * optionals that are unset. fromJson rejects a missing, null or mistyped required key.
 * applied(duration) fills absent optionals with lane defaults, replaces non-finite numbers, clamps
 * the music offset and converts older fields to the newer form. stored(settings) goes the other
 * way. kAudioMixFields pairs each numeric setting with its stored member, so tests can walk all of
 * them.
 */
#include "model/AudioLaneOperations.h"
#include "model/AudioMixField.h"
#include "model/AudioMixState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace audio_records_test
{

namespace
{

// The smallest record that decodes. NewMixWritesOnlyRequiredKeys shows it is exactly what a fresh
// AudioMixState writes, including music fades of 2 and 3 s.
const char *kRequiredOnly = R"({"musicVolume":0.8,"musicFadeIn":2,"musicFadeOut":3,"musicStartOffset":0,
    "musicAlignMode":"start","voiceSegments":[],"voiceVolume":1,"voiceFadeIn":0.5,"voiceFadeOut":1,
    "voiceStartOffset":0,"voiceAlignMode":"start"})";

// The string is valid JSON, so dereferencing the parse result is fine here.
Json requiredOnly()
{
    return *json::parse(QByteArray(kRequiredOnly));
}

// Each call draws a fresh random id. Two segments compare equal only when one is a copy of the
// other. Fields not set here keep their AudioSegment defaults.
AudioSegment clip(const char *path, double start, double duration)
{
    AudioSegment s;
    s.id = QUuid::createUuid();
    s.relativePath = path;
    s.startOffset = start;
    s.duration = duration;
    return s;
}

MusicVolumeKeyframe volumeKey(double time, double volume)
{
    return MusicVolumeKeyframe{QUuid::createUuid(), time, volume};
}

// Lists keys in whatever order the JSON type iterates. On OrderedJson that is insertion order,
// which FullMixRoundTrips relies on.
template <typename Value> std::vector<std::string> keysOf(const Value &j)
{
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace

// ---- JSON forms ----

TEST(AudioMixJson, FullMixRoundTripsInFieldOrder)
{
    // Every optional is set, including the older single-voice fields, so toJson has to write the
    // full key list.
    AudioMixState m;
    m.musicFilePath = "/home/me/Music/drive.m4a";
    m.musicVolume = 0.6;
    m.musicAlignMode = AudioAlignMode::end;
    m.musicTrimEnd = 1.5;
    m.musicTrimFront = 0.25;
    m.musicDuckingEnabled = true;
    m.musicDuckReduction = 0.5;
    m.musicDuckFade = 0.4;
    m.musicKeyframes = std::vector<MusicVolumeKeyframe>{volumeKey(1, 0.5), volumeKey(3, 0.9)};
    AudioSegment voice = clip("voiceovers/voiceover_1.m4a", 4, 0);
    voice.fadeIn = 0.2;
    voice.normalizedGainDB = -3.5;
    m.voiceSegments = {voice};
    m.sfxSegments = std::vector<AudioSegment>{clip("sfx/sfx_1.wav", 2, 1)};
    m.sfxVolume = 0.7;
    m.sfxFadeIn = 0.1;
    m.sfxFadeOut = 0.2;
    m.voiceFilePath = "old.m4a";
    m.voiceStartOffset = 3;
    m.voiceAlignMode = AudioAlignMode::end;

    // Older voice fields come last, after the sfx block, so newer keys keep their place.
    const OrderedJson j = m.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{
                             "musicFilePath",       "musicVolume",        "musicFadeIn",   "musicFadeOut",
                             "musicStartOffset",    "musicAlignMode",     "musicTrimEnd",  "musicTrimFront",
                             "musicDuckingEnabled", "musicDuckReduction", "musicDuckFade", "musicKeyframes",
                             "voiceSegments",       "voiceVolume",        "voiceFadeIn",   "voiceFadeOut",
                             "sfxSegments",         "sfxVolume",          "sfxFadeIn",     "sfxFadeOut",
                             "voiceFilePath",       "voiceStartOffset",   "voiceAlignMode"}));
    // playFrom and volume are written even though clip never set them.
    EXPECT_EQ(keysOf(j["voiceSegments"][0]),
              (std::vector<std::string>{"id", "relativePath", "startOffset", "duration", "playFrom", "volume",
                                        "fadeIn", "normalizedGainDB"}));
    EXPECT_EQ(keysOf(j["musicKeyframes"][0]), (std::vector<std::string>{"id", "time", "volume"}));
    EXPECT_EQ(j["musicAlignMode"], "end");

    // Dumping to text and parsing again must give back an equal state, keyframes and segment ids
    // included.
    const auto back = AudioMixState::fromJson(*json::parse(json::dump(j)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
}

TEST(AudioMixJson, NewMixWritesOnlyRequiredKeys)
{
    // Comparing keys with requiredOnly() shows a new mix writes nothing optional. Decoding
    // requiredOnly() also gives back a fresh state.
    const AudioMixState fresh;
    const Json j = fresh.toJson();
    EXPECT_EQ(keysOf(j), keysOf(requiredOnly()));
    const auto back = AudioMixState::fromJson(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fresh);
    EXPECT_EQ(*AudioMixState::fromJson(requiredOnly()), fresh) << "defaults of a new mix";
}

TEST(AudioMixJson, NonFiniteNumbersAreVisibleToWriters)
{
    AudioMixState m;
    // The check walks the whole tree. It finds an infinite startOffset nested inside a segment
    // inside the voiceSegments array.
    EXPECT_TRUE(json::isFiniteNumberTree(m.toJson()));
    m.voiceSegments = {clip("a.m4a", std::numeric_limits<double>::infinity(), 0)};
    EXPECT_FALSE(json::isFiniteNumberTree(m.toJson()));
}

// One edit to the required-only record, and whether the result must still decode.
struct MixDecodeCase {
    const char *what;
    const char *key;
    const char *valueJson; // nullptr removes the key
    bool decodes;
};

class AudioMixDecode : public ::testing::TestWithParam<MixDecodeCase>
{
};

// Starts from a record known to decode, so only the edited key decides the result.
TEST_P(AudioMixDecode, RequiredKeysAndTypes)
{
    const MixDecodeCase &c = GetParam();
    Json j = requiredOnly();
    if (c.valueJson)
        j[c.key] = *json::parse(QByteArray(c.valueJson));
    else
        j.erase(c.key);
    EXPECT_EQ(AudioMixState::fromJson(j).has_value(), c.decodes) << c.what;
}

// These cases fail: a missing, null or mistyped required key, a wrong-case or unknown alignment
// word, and a keyframe or segment lacking a required field. These cases decode: a null optional, a
// null segment fade, an integer where a double is expected, and an unknown extra key.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioMixDecode,
    ::testing::Values(
        MixDecodeCase{"no voiceAlignMode", "voiceAlignMode", nullptr, false},
        MixDecodeCase{"no musicVolume", "musicVolume", nullptr, false},
        MixDecodeCase{"no voiceSegments", "voiceSegments", nullptr, false},
        MixDecodeCase{"no voiceStartOffset", "voiceStartOffset", nullptr, false},
        MixDecodeCase{"null required key", "voiceFadeOut", "null", false},
        MixDecodeCase{"number as string", "musicFadeIn", "\"2\"", false},
        MixDecodeCase{"capitalised alignment", "musicAlignMode", "\"Start\"", false},
        MixDecodeCase{"unknown alignment", "voiceAlignMode", "\"middle\"", false},
        MixDecodeCase{"keyframe without volume", "musicKeyframes",
                      R"([{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","time":1}])", false},
        MixDecodeCase{"ducking as number", "musicDuckingEnabled", "1", false},
        MixDecodeCase{
            "segment without playFrom", "sfxSegments",
            R"([{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","relativePath":"sfx/a.wav","startOffset":0,"duration":1,"volume":1}])",
            false},
        MixDecodeCase{
            "segment fade as string", "voiceSegments",
            R"([{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","relativePath":"v.m4a","startOffset":0,"duration":1,"playFrom":0,"volume":1,"fadeIn":"x"}])",
            false},
        MixDecodeCase{"null optional key", "musicTrimEnd", "null", true},
        MixDecodeCase{
            "null segment fade", "voiceSegments",
            R"([{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","relativePath":"v.m4a","startOffset":0,"duration":1,"playFrom":0,"volume":1,"fadeIn":null}])",
            true},
        MixDecodeCase{"integer where a double is expected", "musicVolume", "1", true},
        MixDecodeCase{"unknown key", "muted", "true", true}));

// Optionals missing from the file stay unset rather than taking defaults. A JSON array instead of
// an object does not decode.
TEST(AudioMixDecodeValues, RequiredOnlyLeavesOptionalsAbsent)
{
    const auto m = AudioMixState::fromJson(requiredOnly());
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->musicFilePath);
    EXPECT_FALSE(m->musicTrimEnd);
    EXPECT_FALSE(m->musicDuckingEnabled);
    EXPECT_FALSE(m->musicKeyframes);
    EXPECT_FALSE(m->sfxSegments);
    EXPECT_FALSE(m->sfxVolume);
    EXPECT_FALSE(m->voiceFilePath);
    EXPECT_FALSE(AudioMixState::fromJson(Json::array()));
}

// ---- applying a stored mix ----

TEST(AudioMixApply, RequiredOnlyGivesTheLaneDefaults)
{
    // Defaults of the lane: duck reduction 0.75, duck fade 0.7, sfx volume 1, and no trims, fades
    // or keyframes.
    const auto a = AudioMixState::fromJson(requiredOnly())->applied(60);
    EXPECT_TRUE(a.musicURL.isEmpty());
    EXPECT_EQ(a.musicTrimEnd, 0);
    EXPECT_EQ(a.musicTrimFront, 0);
    EXPECT_FALSE(a.musicDuckingEnabled);
    EXPECT_EQ(a.musicDuckReduction, 0.75);
    EXPECT_EQ(a.musicDuckFade, 0.7);
    EXPECT_TRUE(a.musicKeyframes.empty());
    EXPECT_TRUE(a.voiceSegments.empty());
    EXPECT_TRUE(a.sfxSegments.empty());
    EXPECT_EQ(a.sfxVolume, 1.0);
    EXPECT_EQ(a.sfxFadeIn, 0);
    EXPECT_EQ(a.sfxFadeOut, 0);
}

// Every setting goes into the stored form and comes back as it was; a fresh record is the
// settings an event starts from, but for its music fades.
TEST(AudioMixApply, StoredSettingsComeBackWhole)
{
    // A fresh record differs from the default settings only in its music fades of 2 and 3 s.
    // Storing the default settings gives them back unchanged.
    AudioMixSettings freshFades;
    freshFades.musicFadeIn = 2.0;
    freshFades.musicFadeOut = 3.0;
    EXPECT_EQ(AudioMixState().applied(60), freshFades) << "a fresh record";
    EXPECT_EQ(AudioMixState::stored(AudioMixSettings()).applied(60), AudioMixSettings());

    AudioMixSettings s;
    s.musicURL = QUrl::fromLocalFile("/home/me/Music/drive.m4a");
    // Each field gets its own value: 0.625, 1.125, 1.625 and so on. A member wired to the wrong
    // stored field would therefore show. Halves and eighths are exact in binary, so equality
    // holds.
    double value = 0.125;
    for (const AudioMixField &f : kAudioMixFields)
        s.*f.setting = value += 0.5; // each number its own, unlike any default
    s.musicAlignMode = AudioAlignMode::end;
    s.musicDuckingEnabled = true;
    s.musicKeyframes = {volumeKey(3, 0.5)};
    s.voiceSegments = {clip("voiceovers/a.m4a", 1, 2)};
    s.sfxSegments = {clip("sfx/b.wav", 4, 1)};
    EXPECT_EQ(AudioMixState::stored(s).applied(60), s);
    const auto back = AudioMixState::fromJson(*json::parse(json::dump(AudioMixState::stored(s).toJson())));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->applied(60), s) << "through the file";
}

TEST(AudioMixApply, NumbersThatAreNotFiniteTakeTheDefaults)
{
    // Fields with a stored member are required and get infinity. The others are optional and get
    // NaN. Either way, applied falls back to the default.
    AudioMixState m = AudioMixState::stored(AudioMixSettings());
    for (const AudioMixField &f : kAudioMixFields) {
        if (f.stored)
            m.*f.stored = std::numeric_limits<double>::infinity();
        else
            m.*f.storedIfSet = std::nan("");
    }
    EXPECT_EQ(m.applied(60), AudioMixSettings());
}

TEST(AudioMixApply, OlderDuckValuesOnlyWhileDuckingIsOff)
{
    // While ducking is unset or false, the stored pair 0.5/0.4 is swapped for the defaults
    // 0.75/0.7. With ducking on, the pair is kept. Any other pair, such as 0.6/0.3, passes through
    // unchanged.
    AudioMixState m;
    m.musicDuckReduction = 0.5;
    m.musicDuckFade = 0.4;
    EXPECT_EQ(m.applied(60).musicDuckReduction, 0.75);
    EXPECT_EQ(m.applied(60).musicDuckFade, 0.7);
    m.musicDuckingEnabled = false;
    EXPECT_EQ(m.applied(60).musicDuckReduction, 0.75);
    m.musicDuckingEnabled = true;
    EXPECT_EQ(m.applied(60).musicDuckReduction, 0.5);
    EXPECT_EQ(m.applied(60).musicDuckFade, 0.4);
    m.musicDuckingEnabled.reset();
    m.musicDuckReduction = 0.6;
    m.musicDuckFade = 0.3;
    EXPECT_EQ(m.applied(60).musicDuckReduction, 0.6) << "only the old stored pair is replaced";
    EXPECT_EQ(m.applied(60).musicDuckFade, 0.3);
}

TEST(AudioMixApply, MusicOffsetClampedToTheTimeline)
{
    // Clamped to [0, duration]: -3 becomes 0, 75 becomes 60, and 12.5 stays as it is.
    AudioMixState m;
    m.musicStartOffset = -3;
    EXPECT_EQ(m.applied(60).musicStartOffset, 0);
    m.musicStartOffset = 75;
    EXPECT_EQ(m.applied(60).musicStartOffset, 60);
    m.musicStartOffset = 12.5;
    EXPECT_EQ(m.applied(60).musicStartOffset, 12.5);
}

TEST(AudioMixApply, OlderVoiceFileOnlyBesideAnEmptyLane)
{
    // The older single voice file becomes one segment at voiceStartOffset, with duration 0,
    // playFrom 0 and volume 1. Its id comes from the generator passed in, so the whole segment can
    // be compared.
    AudioMixState m;
    m.voiceFilePath = "voiceovers/old.m4a";
    m.voiceStartOffset = 12.5;
    const QUuid fixed = QUuid::createUuid();
    const auto a = m.applied(60, [fixed] { return fixed; });
    ASSERT_EQ(a.voiceSegments.size(), 1u);
    AudioSegment expected;
    expected.id = fixed;
    expected.relativePath = "voiceovers/old.m4a";
    expected.startOffset = 12.5;
    expected.duration = 0;
    expected.playFrom = 0;
    expected.volume = 1.0;
    EXPECT_EQ(a.voiceSegments[0], expected);

    // Once the lane has segments of its own, the older voice file is ignored.
    m.voiceSegments = {clip("voiceovers/new.m4a", 1, 2)};
    const auto b = m.applied(60);
    ASSERT_EQ(b.voiceSegments.size(), 1u);
    EXPECT_EQ(b.voiceSegments[0].relativePath, "voiceovers/new.m4a");
}

// ---- list operations of the music lane ----

TEST(AudioLaneOperations, KeyframeTimesInListOrder)
{
    // Times come back in list order, unsorted.
    EXPECT_TRUE(audiolanes::musicKeyframeTimes({}).empty());
    EXPECT_EQ(audiolanes::musicKeyframeTimes({volumeKey(3, 1), volumeKey(1, 1)}),
              (std::vector<double>{3, 1}));
}

TEST(AudioLaneOperations, ShiftVolumesWithinInclusiveBounds)
{
    // Keys at times 2 to 4, both ends included, drop by 0.3 and clamp at 0, so 0.2 becomes 0. Ids
    // and times stay. A negative shift raises the volume: 0.5 + 0.9 clamps to 1.0.
    const std::vector<MusicVolumeKeyframe> keys = {volumeKey(1, 0.2), volumeKey(2, 0.2), volumeKey(3, 0.2),
                                                   volumeKey(5, 0.2)};
    const auto lowered = audiolanes::shiftKeyframeVolumes(keys, 2, 4, 0.3);
    ASSERT_EQ(lowered.size(), 4u);
    const double expected[] = {0.2, 0, 0, 0.2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lowered[i].volume, expected[i]) << i;
        EXPECT_EQ(lowered[i].id, keys[i].id);
        EXPECT_EQ(lowered[i].time, keys[i].time);
    }
    EXPECT_EQ(audiolanes::shiftKeyframeVolumes({volumeKey(3, 0.5)}, 2, 4, -0.9)[0].volume, 1.0);
}

struct HitCase {
    double position;
    bool hit;
};

class AudioSegmentHit : public ::testing::TestWithParam<HitCase>
{
};

TEST_P(AudioSegmentHit, NegativeDurationCountsAsZero)
{
    // Pad 0, origin 0, scale 10, margin 4: a segment at 2 s with duration -1 spans 16...24.
    const std::vector<AudioSegment> segments = {clip("v.m4a", 2, -1)};
    // Bounds are scale*(start+pad-origin)-margin to scale*(end+pad-origin)+margin, with both ends
    // included.
    EXPECT_EQ(audiolanes::audioSegmentHit(segments, 0, 0, 10, 4, GetParam().position), GetParam().hit)
        << GetParam().position;
}

INSTANTIATE_TEST_SUITE_P(Positions, AudioSegmentHit,
                         ::testing::Values(HitCase{15.99, false}, HitCase{16, true}, HitCase{20, true},
                                           HitCase{24, true}, HitCase{24.01, false}));

// The first segment (30 to 31 s) misses and the second covers the position. An empty list never
// hits.
TEST(AudioLaneOperations, HitUsesPadOriginAndFirstMatch)
{
    // Segment 10-12 s, pad 0.5, origin 8, scale 20, margin 4: left 20*1.5-4 = 26, right 20*4.5+4 = 94.
    const std::vector<AudioSegment> segments = {clip("a", 30, 1), clip("b", 10, 2)};
    EXPECT_TRUE(audiolanes::audioSegmentHit(segments, 0.5, 8, 20, 4, 26));
    EXPECT_TRUE(audiolanes::audioSegmentHit(segments, 0.5, 8, 20, 4, 94));
    EXPECT_FALSE(audiolanes::audioSegmentHit(segments, 0.5, 8, 20, 4, 25.9));
    EXPECT_FALSE(audiolanes::audioSegmentHit({}, 0, 0, 1, 0, 0));
    // A negative scale mirrors the bounds; the hit test takes them in either order.
    EXPECT_TRUE(audiolanes::audioSegmentHit({clip("c", 1, 1)}, 0, 0, -10, 0, -15));
}

} // namespace audio_records_test
