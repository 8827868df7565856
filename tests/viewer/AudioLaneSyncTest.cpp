#include "viewer/AudioLaneSync.h"
#include "viewer/MusicGain.h"

#include <gtest/gtest.h>

#include "viewer/VUMeter.h"
#include <cmath>

namespace audio_lane_sync_test
{

using namespace AudioLaneSync;

TEST(AudioLaneSync, MusicPositionTable)
{
    struct Case {
        MusicPlacement m;
        double t, timeline, file;
        double position;
        bool outside;
        double laneStart;
    } cases[] = {
        // 60 s file, lead-in 1.5, trim 0.5 front and 10 end: A = 2, P = 48.
        {{1.5, 0.5, 10, 0}, 47.995, 100, 60, 49.99, false, 0},
        {{1.5, 0.5, 10, 0}, 48.0, 100, 60, 49.99, true, 0},
        {{1.5, 0.5, 10, 0}, 10.0, 100, 60, 12.0, false, 0},
        {{0, 0, -1, 0}, 59.0, 100, 60, 59.0, false, 0},          // a negative trim end trims nothing
        {{0, 0, 0, 5}, 1.0, 3, 60, 0.0, true, 3},                // offset past the timeline: lane at 3
        {{0, 0, 0, -4}, 1.0, 30, 60, 1.0, false, 0},             // negative offset: lane at 0
        {{2, 0, 0, 10}, 9.5, 30, 60, 2.0, true, 10},             // before the lane: parked at A
        {{0, 0, 0, 0}, 1.0, 30, 0, 1.0, true, 0},                // no length known yet: outside
        {{NAN, INFINITY, NAN, NAN}, NAN, 30, 60, 0.0, false, 0}, // nothing non-finite gets through
    };
    for (const Case &c : cases) {
        const MusicPosition p = musicPosition(c.m, c.t, c.timeline, c.file);
        EXPECT_NEAR(p.filePosition, c.position, 1e-9) << c.t;
        EXPECT_EQ(p.outside, c.outside) << c.t;
        EXPECT_DOUBLE_EQ(p.laneStart, c.laneStart) << c.t;
    }
    // 180 s file, lead-in 2, trim 1 front and 20 end: the audible part ends at 160 s of the file,
    // or earlier where a short timeline ends first.
    EXPECT_DOUBLE_EQ(musicFileEnd({2, 1, 20, 0}, 1000, 180), 160);
    EXPECT_DOUBLE_EQ(musicFileEnd({2, 1, -5, 0}, 1000, 180), 180);
    EXPECT_DOUBLE_EQ(musicFileEnd({2, 1, 0, 4}, 30, 180), 3 + 26);
}

TEST(AudioLaneSync, SegmentActions)
{
    AudioSegment s;
    s.startOffset = 10;
    s.duration = 5;
    s.playFrom = 2;
    s.volume = 0.8;
    EXPECT_EQ(segmentAction(s, 9.9, 0.5, false).kind, SegmentAction::Rewind);
    EXPECT_EQ(segmentAction(s, 15.0, 0.5, false).kind, SegmentAction::Pause);
    SegmentAction a = segmentAction(s, 11.0, 0.5, false);
    EXPECT_EQ(a.kind, SegmentAction::Play);
    EXPECT_DOUBLE_EQ(a.fileTarget, 3.0);
    EXPECT_DOUBLE_EQ(a.volume, 0.4); // lane 0.5 x segment 0.8
    EXPECT_DOUBLE_EQ(*a.fileEnd, 7.0);
    EXPECT_DOUBLE_EQ(segmentAction(s, 11.0, 0.5, true).volume, 0.0);
    s.duration = 0; // plays on to the end of its file
    EXPECT_EQ(segmentAction(s, 500, 1, false).kind, SegmentAction::Play);
    EXPECT_FALSE(segmentAction(s, 500, 1, false).fileEnd);
    // A fade-in of 0.05 s is none; 0.06 s starts silent and rises linearly.
    s.fadeIn = 0.05;
    EXPECT_DOUBLE_EQ(segmentAction(s, 10.02, 1, false).volume, 0.8);
    s.fadeIn = 0.06;
    EXPECT_DOUBLE_EQ(segmentAction(s, 10.02, 1, false).volume, 0.0);
    EXPECT_DOUBLE_EQ(fadeInVolume(0.03, 0.06, 0.8), 0.4);
    EXPECT_DOUBLE_EQ(fadeInVolume(1.0, 0.06, 0.8), 0.8);
    EXPECT_DOUBLE_EQ(fadeOutFactor(6.5, 7.0, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(fadeOutFactor(6.99, 7.0, 0.05), 1.0);
    EXPECT_DOUBLE_EQ(fadeOutFactor(6.5, std::nullopt, 1.0), 1.0);
    // Non-finite volumes and times are treated as 0, never passed on.
    s.volume = NAN;
    EXPECT_DOUBLE_EQ(segmentAction(s, 11, INFINITY, false).baseVolume, 0.0);
}

TEST(MusicGain, KeyframesFadeInAndDucking)
{
    AudioMixSettings a;
    a.musicVolume = 0.6;
    EXPECT_DOUBLE_EQ(MusicGain::keyframeVolume(a, 3), 0.6);
    a.musicKeyframes = {
        {QUuid::createUuid(), 4, 1.0}, {QUuid::createUuid(), 2, 0.2}, {QUuid::createUuid(), 4, 0.5}};
    EXPECT_DOUBLE_EQ(MusicGain::keyframeVolume(a, 0), 0.2);
    EXPECT_DOUBLE_EQ(MusicGain::keyframeVolume(a, 3), 0.6);
    EXPECT_DOUBLE_EQ(MusicGain::keyframeVolume(a, 4), 0.5) << "equal times: the last one from there on";
    EXPECT_DOUBLE_EQ(MusicGain::keyframeVolume(a, 9), 0.5);
    a.musicKeyframes.clear();

    a.musicStartOffset = 2;
    a.musicFadeIn = 4;
    EXPECT_DOUBLE_EQ(MusicGain::fadeInGain(a, 4, 100), 0.5);
    EXPECT_DOUBLE_EQ(MusicGain::fadeInGain(a, 1, 100), 0.0);
    a.musicFadeIn = 0.05;
    EXPECT_DOUBLE_EQ(MusicGain::fadeInGain(a, 1, 100), 1.0);

    AudioSegment v;
    v.startOffset = 10;
    v.duration = 4;
    a.voiceSegments = {v};
    a.musicDuckReduction = 0.75;
    a.musicDuckFade = 1.0;
    EXPECT_DOUBLE_EQ(MusicGain::duckGain(a, 12), 1.0) << "ducking off";
    a.musicDuckingEnabled = true;
    struct Case {
        double t, gain;
    } cases[] = {{8.9, 1.0}, {9.5, 1 - 0.75 * 0.5},     {10, 0.25}, {12, 0.25},
                 {14, 0.25}, {14.5, 0.25 + 0.75 * 0.5}, {15.2, 1.0}};
    for (const Case &c : cases)
        EXPECT_NEAR(MusicGain::duckGain(a, c.t), c.gain, 1e-12) << c.t;

    // The player volume: clamped, muted or recording silent, not-a-number gives 1.
    a.musicDuckingEnabled = false;
    a.musicVolume = 1.2;
    EXPECT_DOUBLE_EQ(MusicGain::musicPlayerVolume(a, 5, 100, false), 1.0);
    EXPECT_DOUBLE_EQ(MusicGain::musicPlayerVolume(a, 5, 100, true), 0.0);
    a.musicVolume = NAN;
    EXPECT_DOUBLE_EQ(MusicGain::musicPlayerVolume(a, 5, 100, false), 1.0);
}

TEST(VUMeter, ScaleAndBallistics)
{
    EXPECT_DOUBLE_EQ(VUMeter::scale(1.0), 1.0);
    EXPECT_NEAR(VUMeter::scale(std::pow(10.0, -25.0 / 20)), 0.5, 1e-12); // -25 dBFS: half way
    EXPECT_DOUBLE_EQ(VUMeter::scale(std::pow(10.0, -60.0 / 20)), 0.0);
    EXPECT_DOUBLE_EQ(VUMeter::scale(0), 0.0);
    EXPECT_DOUBLE_EQ(VUMeter::scale(NAN), 0.0);

    VUMeter m;
    m.step(1.0, true, true);
    EXPECT_FLOAT_EQ(m.level, 1.0f) << "rises at once";
    EXPECT_FLOAT_EQ(m.peak, 1.0f);
    const double half = std::pow(10.0, -25.0 / 20);
    m.step(half, true, true);
    EXPECT_NEAR(m.level, 0.15 * 0.5 + 0.85, 1e-6) << "falls smoothly";
    EXPECT_FLOAT_EQ(m.peak, 1.0f);
    // The peak holds 1.5 s (90 steps), then sinks 0.0125 a step while sound goes on.
    for (int i = 0; i < 88; ++i)
        m.step(half, true, true);
    EXPECT_FLOAT_EQ(m.peak, 1.0f);
    for (int i = 0; i < 3; ++i) // past 1.5 s: two or three steps of 0.0125, by rounding of the age
        m.step(half, true, true);
    EXPECT_NEAR(m.peak, 1.0f - 0.03125f, 0.0063f);
    // Silence: the level drops by 0.85 (both meters fresh) or 0.6 a step.
    const float before = m.level;
    m.step(0, true, true);
    EXPECT_FLOAT_EQ(m.level, before * 0.85f);
    m.step(0.5, false, false);
    EXPECT_FLOAT_EQ(m.level, before * 0.85f * 0.6f) << "not playing counts as silence";
    m.reset();
    EXPECT_EQ(m.level, 0.0f);
}

TEST(AudioLaneSync, SegmentFadeCurves)
{
    using namespace AudioLaneSync;
    // The fade-out ramp's boundaries, sixteen pieces of 1 - smoothstep over [end - L, end].
    struct {
        int i;
        double v;
    } ramp[] = {{0, 1},        {1, 0.98876953125},  {4, 0.84375}, {8, 0.5},
                {12, 0.15625}, {15, 0.01123046875}, {16, 0}};
    for (const auto &r : ramp)
        EXPECT_DOUBLE_EQ(fadeOutCurve(9.0 + r.i / 16.0, 10.0, 1.0), r.v) << r.i;
    EXPECT_NEAR(fadeOutCurve(9.0 + 0.5 / 16.0, 10.0, 1.0), (1 + 0.98876953125) / 2, 1e-12) << "linear pieces";
    EXPECT_DOUBLE_EQ(fadeOutCurve(9.99, 10.0, 0.05), 1.0) << "0.05 s: no ramp";
    EXPECT_DOUBLE_EQ(fadeOutCurve(9.99, 10.0, 0.06), fadeOutCurve(9.99, 10.0, 0.06));
    EXPECT_LT(fadeOutCurve(9.99, 10.0, 0.06), 0.5) << "0.06 s ramps";
    EXPECT_DOUBLE_EQ(fadeOutCurve(3.9, 4.0, 5.0), 1.0) << "longer than the window: none at all";
    EXPECT_DOUBLE_EQ(fadeOutCurve(3.9, std::nullopt, 1.0), 1.0);
    // File seconds 10 to 25 of a 60 s file, 3 s fade: from 22 to 25.
    EXPECT_DOUBLE_EQ(fadeOutCurve(22.0, 25.0, 3.0), 1.0);
    EXPECT_DOUBLE_EQ(fadeOutCurve(23.5, 25.0, 3.0), 0.5);

    // Fade-in: (e / F)^k, k = min(1.4 + 0.2 F, 2).
    EXPECT_NEAR(fadeInCurve(0.3, 1.0), std::pow(0.3, 1.6), 1e-12);
    EXPECT_NEAR(fadeInCurve(0.3, 1.0), 0.146, 0.001);
    EXPECT_NEAR(fadeInCurve(0.25, 0.5), std::pow(0.5, 1.5), 1e-12);
    EXPECT_NEAR(fadeInCurve(1.0, 2.0), std::pow(0.5, 1.8), 1e-12);
    EXPECT_NEAR(fadeInCurve(2.0, 4.0), 0.25, 1e-12) << "k stops at 2";
    EXPECT_DOUBLE_EQ(fadeInCurve(0.01, 0.05), 1.0) << "0.05 s or less: at once";
    EXPECT_DOUBLE_EQ(fadeInCurve(1.2, 1.0), 1.0) << "started after its fade-in";
    EXPECT_DOUBLE_EQ(fadeInCurve(std::nan(""), 1.0), 0.0);
}

} // namespace audio_lane_sync_test
