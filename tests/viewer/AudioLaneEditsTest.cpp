#include "viewer/AudioLaneEdits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace audio_lane_edits_test
{

namespace
{
AudioSegment voice(double start, double duration)
{
    AudioSegment s;
    s.id = QUuid::createUuid();
    s.startOffset = start;
    s.duration = duration;
    return s;
}

double levelAt(const std::vector<AudioLaneEdits::EnvelopePoint> &points, double t)
{
    for (const auto &p : points)
        if (std::abs(p.time - t) < 1e-9)
            return p.level;
    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace

TEST(AudioLaneEdits, SegmentPlacementStaysOnTheTimelineAndInsideItsFile)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, duration, playFrom, timeline;
        std::optional<double> file;
        double wantStart, wantDuration, wantPlayFrom;
    } cases[] = {
        {-2, 3, 0, 60, std::nullopt, 0, 3, 0},  // before 0: at 0
        {58, 5, 0, 60, std::nullopt, 58, 2, 0}, // end past the timeline: up to its end
        {10, 4, 8, 60, 10.0, 10, 4, 6},         // 10 s file, length 4: plays from 6 at most
        {10, 4, 8, 60, std::nullopt, 10, 4, 8}, // no waveform yet: not limited
        {10, 4, -1, 60, 10.0, 10, 4, 0},        // negative file position: 0
        {10, 12, 3, 60, 10.0, 10, 12, 0},       // longer than its file: from the start
        {nan, nan, nan, 60, nan, 0, 0, 0},      // nothing that is not a number gets stored
        {5, 3, 0, -1, std::nullopt, 0, 0, 0},   // no timeline: everything at 0
    };
    for (const Case &c : cases) {
        const auto p = AudioLaneEdits::placeSegment(c.start, c.duration, c.playFrom, c.timeline, c.file);
        EXPECT_DOUBLE_EQ(p.start, c.wantStart) << c.start;
        EXPECT_DOUBLE_EQ(p.duration, c.wantDuration) << c.start;
        EXPECT_DOUBLE_EQ(p.playFrom, c.wantPlayFrom) << c.start;
    }
    EXPECT_DOUBLE_EQ(AudioLaneEdits::nudgedStart(0.05, -0.1), 0.0);
    EXPECT_DOUBLE_EQ(AudioLaneEdits::nudgedStart(2.0, 0.1), 2.1);
}

TEST(AudioLaneEdits, EnvelopeSamplesFadesAndKeyframes)
{
    AudioMixSettings a;
    EXPECT_TRUE(AudioLaneEdits::musicEnvelope(a, 5, 5, 0.2).empty());

    // 20 s, no fades or keyframes, volume 0.8: every 0.2 s at 0.8, in either order of the ends.
    a.musicVolume = 0.8;
    auto e = AudioLaneEdits::musicEnvelope(a, 20, 0, 0.2);
    ASSERT_EQ(e.size(), 101u);
    EXPECT_EQ(e.front(), (AudioLaneEdits::EnvelopePoint{0, 0.8}));
    EXPECT_EQ(e.back(), (AudioLaneEdits::EnvelopePoint{20, 0.8}));
    EXPECT_NEAR(e[1].time, 0.2, 1e-12);

    // A 2 s fade-in on a clip from 10: 0 at 10, half at 11, full from 12.
    a.musicFadeIn = 2;
    e = AudioLaneEdits::musicEnvelope(a, 10, 30, 0.5);
    EXPECT_DOUBLE_EQ(levelAt(e, 10), 0.0);
    EXPECT_NEAR(levelAt(e, 11), 0.4, 1e-12);
    EXPECT_NEAR(levelAt(e, 12), 0.8, 1e-12);

    // Fade-outs: 0.05 s is not drawn; 3 s ends in (20, 0) with nothing between 17.0001 and 20.
    a.musicFadeIn = 0;
    a.musicFadeOut = 0.05;
    EXPECT_DOUBLE_EQ(AudioLaneEdits::musicEnvelope(a, 0, 20, 0.2).back().level, 0.8);
    a.musicFadeOut = 3;
    e = AudioLaneEdits::musicEnvelope(a, 0, 20, 0.2);
    EXPECT_EQ(e.back(), (AudioLaneEdits::EnvelopePoint{20, 0}));
    EXPECT_NEAR(e[e.size() - 2].time, 17, 1e-9);
    EXPECT_NEAR(e[e.size() - 2].level, 0.8, 1e-12);

    // Fades that do not fit together: the fade-in is drawn, the fade-out is not.
    a.musicFadeIn = 12;
    a.musicFadeOut = 9;
    e = AudioLaneEdits::musicEnvelope(a, 0, 20, 0.2);
    EXPECT_NEAR(levelAt(e, 6), 0.4, 1e-12);
    EXPECT_NEAR(e.back().level, 0.8, 1e-12);

    // Keyframes: constant before the first and after the last, linear between.
    a = AudioMixSettings{};
    a.musicKeyframes = {{QUuid::createUuid(), 4, 0.2}, {QUuid::createUuid(), 8, 1.0}};
    e = AudioLaneEdits::musicEnvelope(a, 0, 10, 1);
    EXPECT_NEAR(levelAt(e, 2), 0.2, 1e-12);
    EXPECT_NEAR(levelAt(e, 6), 0.6, 1e-12);
    EXPECT_NEAR(levelAt(e, 9), 1.0, 1e-12);
}

TEST(AudioLaneEdits, EnvelopeDucksUnderVoiceOvers)
{
    AudioMixSettings a;
    a.musicVolume = 1;
    a.musicDuckingEnabled = true;
    a.musicDuckReduction = 0.75;
    a.musicDuckFade = 0.7;
    a.voiceSegments = {voice(5, 3)};
    // Sampled every 0.3 s between the ramp ends, so the ramps' midpoints are drawn.
    const auto e = AudioLaneEdits::musicEnvelope(a, 0, 12, 0.3);
    struct {
        double t, level;
    } table[] = {{0, 1}, {4.3, 1}, {4.65, 0.625}, {5, 0.25}, {8, 0.25}, {8.35, 0.625}, {8.7, 1}, {12, 1}};
    for (const auto &row : table) {
        const auto it = std::min_element(e.begin(), e.end(), [&](const auto &x, const auto &y) {
            return std::abs(x.time - row.t) < std::abs(y.time - row.t);
        });
        ASSERT_NEAR(it->time, row.t, 1e-6) << row.t;
        EXPECT_NEAR(it->level, row.level, 1e-9) << row.t;
    }
    for (const auto &p : e)
        if (p.time >= 5 && p.time <= 8) {
            EXPECT_NEAR(p.level, 0.25, 1e-12) << p.time;
        }
    // A depth above 1 ducks to silence, never below.
    a.musicDuckReduction = 1.4;
    for (const auto &p : AudioLaneEdits::musicEnvelope(a, 0, 12, 0.35))
        EXPECT_GE(p.level, 0.0);
    EXPECT_DOUBLE_EQ(levelAt(AudioLaneEdits::musicEnvelope(a, 0, 12, 0.35), 5), 0.0);
    // Ducking off: the voice-over leaves the line alone.
    a.musicDuckingEnabled = false;
    EXPECT_DOUBLE_EQ(levelAt(AudioLaneEdits::musicEnvelope(a, 0, 12, 0.35), 6), 1.0);
}

TEST(AudioLaneEdits, LaneVolumeDragKeepsTheDuckedLevel)
{
    AudioMixSettings a;
    a.musicVolume = 0.8;
    a.musicDuckingEnabled = true;
    a.musicDuckReduction = 0.75;
    a.voiceSegments = {voice(1, 2)};
    struct {
        double drag, volume;
        std::optional<double> depth;
    } table[] = {{0.5, 0.5, 0.6}, {0.1, 0.1, 0.0}, {1.4, 1.0, 0.8}, {0, 0, std::nullopt}};
    for (const auto &row : table) {
        const auto d = AudioLaneEdits::volumeFromLane(a, row.drag);
        EXPECT_DOUBLE_EQ(d.musicVolume, row.volume) << row.drag;
        ASSERT_EQ(d.duckReduction.has_value(), row.depth.has_value()) << row.drag;
        if (row.depth) {
            EXPECT_NEAR(*d.duckReduction, *row.depth, 1e-12) << row.drag;
        }
    }
    // With a keyframe the drag changes the volume only.
    a.musicKeyframes = {{QUuid::createUuid(), 1, 0.5}};
    EXPECT_FALSE(AudioLaneEdits::volumeFromLane(a, 0.5).duckReduction);
}

} // namespace audio_lane_edits_test
