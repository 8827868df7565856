#include "viewer/media/PlaybackPacing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace playback_pacing_test
{

using namespace playback_pacing;

TEST(PlaybackPacingTest, AGroupIsPlayedUnlessTheClockLeftItsFirstPictureBehindByMoreThanTheCatchUpMoment)
{
    const struct {
        double firstT, clock;
        float rate;
        bool played;
    } cases[] = {
        {10.0, 9.5, 1, true},    // ahead of the clock
        {10.0, 10.0, 1, true},   // due now
        {10.0, 10.39, 1, true},  // late, inside the moment: decoding catches up
        {10.0, 10.41, 1, false}, // too late: the whole group goes
        {10.0, 13.19, 8, true},  // 0.4 s of wall time is 3.2 s of footage at 8x
        {10.0, 13.21, 8, false}, //
        {10.0, 10.79, 2, true},  //
        {10.0, 10.81, 2, false}, //
        {10.0, 9.61, -1, true},  // backwards: late when the clock is below it
        {10.0, 9.59, -1, false}, //
        {10.0, 8.41, -4, true},  //
        {10.0, 8.39, -4, false}, //
        {10.0, 12.0, -1, true},  // backwards and still ahead
        {10.0, 50.0, 0, true},   // paused: nothing is late
    };
    for (const auto &c : cases)
        EXPECT_EQ(playGroup(c.firstT, c.clock, c.rate), c.played)
            << "first " << c.firstT << " clock " << c.clock << " rate " << c.rate;
}

TEST(PlaybackPacingTest, TheRestOfAGroupGoesOnlyWhenAPictureOfItIsLateByMoreThanASecondOfWallTime)
{
    const struct {
        double t, clock;
        float rate;
        bool abandon;
    } cases[] = {
        {5.0, 5.99, 1, false},  {5.0, 6.01, 1, true},  {5.0, 12.9, 8, false}, {5.0, 13.1, 8, true},
        {5.0, 4.01, -1, false}, {5.0, 3.99, -1, true}, {5.0, 100, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(abandonGroup(c.t, c.clock, c.rate), c.abandon)
            << "t " << c.t << " clock " << c.clock << " rate " << c.rate;
}

TEST(PlaybackPacingTest, PlayingAFrameIsDroppedOnlyToComeLevelWithAnotherCamera)
{
    EXPECT_FALSE(dropFront(false, false)) << "late alone: shown as the decoding catches up";
    EXPECT_TRUE(dropFront(false, true)) << "another camera shows the next frame already";
    EXPECT_TRUE(dropFront(true, false)) << "paused: the picture goes straight to the paused time";
}

TEST(PlaybackPacingTest, TheCapacityFractionIsTheFramesTheRateAsksForAgainstWhatTheMachineDecodes)
{
    EXPECT_DOUBLE_EQ(capacityFraction(1, 36, 6, 432), 0.5);
    EXPECT_DOUBLE_EQ(capacityFraction(-2, 36, 6, 432), 1.0);
    EXPECT_DOUBLE_EQ(capacityFraction(8, 36, 6, 864), 2.0);
    EXPECT_DOUBLE_EQ(capacityFraction(0, 36, 6, 864), 0.0);
    EXPECT_TRUE(std::isinf(capacityFraction(1, 36, 6, 0))) << "a machine that decodes nothing";
}

TEST(PlaybackPacingTest, FramesGivenUpCountOnceTheClockPassesThemAndNotAfterASeek)
{
    DropLedger ledger;
    ledger.reset(1);
    // A group given up ahead of the clock: nothing counts until the clock gets there.
    for (int i = 36; i < 72; ++i)
        ledger.giveUp(i / 36.0);
    EXPECT_EQ(ledger.settle(0.9), 0u);
    EXPECT_EQ(ledger.pending(), 36u);
    EXPECT_EQ(ledger.settle(1.25), 10u); // frames 36..45
    EXPECT_EQ(ledger.settle(1.25), 0u) << "each frame counts once";
    EXPECT_EQ(ledger.settle(3.0), 26u);
    // A seek before the clock reaches what was given up: those frames were never played.
    ledger.giveUp(4.0, 30);
    ledger.reset(1);
    EXPECT_EQ(ledger.settle(10.0), 0u);

    // Backwards the clock passes a frame on its way down.
    ledger.reset(-1);
    ledger.giveUp(5.0, 12);
    ledger.giveUp(4.0, 3);
    EXPECT_EQ(ledger.settle(5.5), 0u);
    EXPECT_EQ(ledger.settle(4.5), 12u);
    EXPECT_EQ(ledger.settle(3.9), 3u);
}

} // namespace playback_pacing_test
