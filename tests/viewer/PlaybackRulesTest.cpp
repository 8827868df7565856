/*
 * Checks the pure playback rules against small edits built with the fixtures: rounding a rate to
 * whole frames per second, mapping between timeline and source seconds across speeds, removed
 * ranges and replays, where a gap jump lands and when a pending one clears, when a replay's anchor
 * counts as crossed, and which segment and speed hold a source time. Each test builds an EditState
 * with state() from seg and replaySeg and compares the results with numbers traced by hand.
 */
#include "EditFixtures.h"

#include "viewer/PlaybackRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace playback_rules_test
{

using namespace fx;
using namespace PlaybackRules;

// Rates round to the nearest whole number, so 24.49 gives 24 and 23.5 gives 24; zero, negative and
// non-finite rates all give 1, never 0.
TEST(PlaybackRules, FramesPerSecondRoundsAndNeverReachesZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float rate;
        int fps;
    } cases[] = {{29.97f, 30}, {23.976f, 24}, {23.5f, 24}, {24.49f, 24}, {36, 36},
                 {0, 1},       {-5, 1},       {nan, 1},    {inf, 1},     {-inf, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(framesPerSecond(c.rate), c.fps) << c.rate;
    // effectiveRate keeps a positive rate as it is and falls back to 1 for zero, negative or NaN.
    EXPECT_EQ(effectiveRate(0), 1.0);
    EXPECT_EQ(effectiveRate(-2), 1.0);
    EXPECT_EQ(effectiveRate(nan), 1.0);
    EXPECT_EQ(effectiveRate(2), 2.0);
}

TEST(PlaybackRules, MappingThroughSpeedsGapsAndReplays)
{
    // Front [0,5) fills timeline 0 to 5, and Rear [10,20) at speed 2 fills timeline 5 to 10, so
    // timeline 7 is 2 s into Rear, which is 4 source seconds, giving 14.
    const EditState speeds = state(60, {seg(0, 5), seg(10, 20, "Rear", 2.0f)});
    EXPECT_NEAR(speeds.sourceSeconds(7), 14, 1e-9);
    EXPECT_NEAR(speeds.timelineSeconds(14), 7, 1e-9);
    EXPECT_NEAR(speeds.timelineSeconds(7), 5, 1e-9); // removed range: the cut where it resumes
    EXPECT_NEAR(speeds.sourceSeconds(10), 60, 1e-9); // at the end: the source duration
    EXPECT_NEAR(speeds.sourceSeconds(-1), -1, 1e-9);
    // The replay at index 1 sits between the two plain segments and is anchored at source 40,
    // where the first one ends; the plain segment at index 0 gives 0.
    const EditState replay = state(60, {seg(10, 40), replaySeg(20, 30, "Rear", 0.5f), seg(40, 50)});
    EXPECT_NEAR(replay.sourceSeconds(32), 41, 1e-9);
    EXPECT_EQ(replayAnchorTime(replay, 1), 40);
    EXPECT_EQ(replayAnchorTime(replay, 0), 0);
    // The replay holds timeline 30 but not 29.99, and 50 already lies outside it.
    EXPECT_EQ(replayAtTimeline(replay, 30), 1);
    EXPECT_EQ(replayAtTimeline(replay, 29.99), -1);
    EXPECT_EQ(replayAtTimeline(replay, 50), -1);
}

TEST(PlaybackRules, GapJumpsForwardsAndBackwards)
{
    // Front [0,10), a replay of Rear, Rear [20,30), Left [30.0005,40): a 1 ms gap is no gap.
    const EditState edit =
        state(60, {seg(0, 10), replaySeg(2, 4, "Rear"), seg(20, 30, "Rear", 2.0f), seg(30.0005, 40, "Left")});
    const struct {
        double at;
        float rate;
        std::optional<double> source;
        double timeline;
        const char *camera;
    } cases[] = {
        {10.2, 1, 20, 12, "Rear"},         // forwards: to the next segment's start, after the replay
        {19.99, 2, 20, 12, "Rear"},        //
        {9.9, 1, std::nullopt, 0, ""},     // inside a segment
        {30.0002, 1, std::nullopt, 0, ""}, // a gap of 1 ms or less
        {15, -1, 10 - 1.0 / 30, 10 - 1.0 / 30, "Front"}, // backwards: one frame before the earlier end
        {45, 1, std::nullopt, 0, ""},                    // past every segment: no jump
    };
    for (const auto &c : cases) {
        std::optional<MediaTime> pending;
        // The frame rate of 30 puts the backwards landing one frame, 1/30 s, before the earlier
        // segment's end; forwards, the replay's 2 s after Front's 10 put Rear's start at timeline
        // 12.
        const auto jump = gapJumpTarget(edit, c.at, c.rate, 30, pending);
        ASSERT_EQ(jump.has_value(), c.source.has_value()) << c.at;
        if (!jump)
            continue;
        EXPECT_NEAR(jump->nextSource.seconds(), *c.source, 1.0 / 600) << c.at;
        EXPECT_NEAR(jump->timelineTime.seconds(), c.timeline, 1.0 / 600) << c.at;
        EXPECT_EQ(jump->cameraLabel, QString::fromUtf8(c.camera)) << c.at;
    }
}

TEST(PlaybackRules, APendingJumpHoldsUntilTheMasterArrivesInTheDirectionOfPlay)
{
    const EditState edit = state(60, {seg(0, 10), seg(20, 30, "Rear")});
    std::optional<MediaTime> pending = t(20);
    // While a jump to 20 is pending, a report still behind it in the direction of play is the old
    // position again: no new jump, and the pending target is kept.
    EXPECT_FALSE(gapJumpTarget(edit, 10.3, 1, 30, pending)); // the old position reported again
    EXPECT_TRUE(pending);
    EXPECT_FALSE(gapJumpTarget(edit, 20.0, 1, 30, pending)); // arrived: cleared, no gap there
    EXPECT_FALSE(pending);
    EXPECT_TRUE(gapJumpTarget(edit, 10.3, 1, 30, pending)); // a later report in the gap jumps again

    // Backwards the direction reverses: 20.5 is still behind the pending 9.95, while 9.9 has
    // passed it and clears it.
    pending = t(9.95);
    EXPECT_FALSE(gapJumpTarget(edit, 20.5, -1, 30, pending));
    EXPECT_TRUE(pending);
    EXPECT_FALSE(gapJumpTarget(edit, 9.9, -1, 30, pending));
    EXPECT_FALSE(pending);
}

TEST(PlaybackRules, ReplayCrossingOnlyForwardsOverTheAnchor)
{
    const EditState edit = state(60, {seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, 20)});
    const struct {
        std::optional<double> previous;
        double current;
        bool crossed;
    } cases[] = {{9.9, 10.05, true},
                 {9.9, 10.0, true},
                 {10.0, 10.2, false},
                 {std::nullopt, 10.1, false},
                 {10.5, 9.5, false}};
    for (const auto &c : cases) {
        const auto crossing = replaySegmentCrossed(edit, c.previous, c.current);
        EXPECT_EQ(crossing.has_value(), c.crossed) << c.current;
        if (crossing) {
            EXPECT_EQ(crossing->index, 1);
            EXPECT_NEAR(crossing->timelineStart, 10, 1e-9);
        }
    }
}

TEST(PlaybackRules, HoldingSegmentAndSpeed)
{
    const EditState edit =
        state(60, {replaySeg(0, 10, "Rear", 3.0f), seg(0, 10, "Front", 150.0f), seg(10, 20)});
    // With the flag false the replay listed first holds source 5; with it true the result is index
    // 1, the Front segment covering the same range.
    EXPECT_EQ(firstSegmentHolding(edit, 5, false), 0); // the replay listed first holds it
    EXPECT_EQ(firstSegmentHolding(edit, 5, true), 1);
    // The speed comes from the Front segment, 150, not the replay's 3; outside every segment, and
    // for a NaN speed, it is 1.
    EXPECT_EQ(speedAtSource(edit, 5), 150.0f);
    EXPECT_EQ(speedAtSource(edit, 25), 1.0f);
    EditState nan = state(60, {seg(0, 10, "Front", std::numeric_limits<float>::quiet_NaN())});
    EXPECT_EQ(speedAtSource(nan, 5), 1.0f);
}

} // namespace playback_rules_test
