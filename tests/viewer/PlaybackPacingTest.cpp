#include "viewer/media/PlaybackPacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

TEST(PlaybackPacingTest, AMachineThatHasGivenUpNothingLatelyMayTrailTheClockForASecondBeforeAGroupGoes)
{
    // A stall of a few hundred milliseconds (other programs busy) on a machine that decodes the
    // rate is caught up; once groups go, the rate is out of reach and the pictures keep close.
    const struct {
        double sinceGivenUp; // wall seconds since the last group given up
        double moment;
    } moments[] = {
        {INFINITY, 1.0}, // nothing given up yet
        {10.0, 1.0},     //
        {3.01, 1.0},     //
        {2.99, 0.4},     // a group went lately
        {0.0, 0.4},      //
    };
    for (const auto &m : moments)
        EXPECT_DOUBLE_EQ(catchUpWallSeconds(m.sinceGivenUp), m.moment) << "since " << m.sinceGivenUp;

    const struct {
        double firstT, clock;
        float rate;
        double moment;
        bool played;
    } cases[] = {
        {10.0, 12.3, 4, 1.0, true},   // 0.58 s behind at 4x: a stall, caught up
        {10.0, 12.3, 4, 0.4, false},  // the same while groups are going
        {10.0, 13.99, 4, 1.0, true},  //
        {10.0, 14.01, 4, 1.0, false}, // more than a second behind
        {10.0, 9.05, -1, 1.0, true},  // backwards alike
        {10.0, 8.95, -1, 1.0, false}, //
        {10.0, 9.05, -1, 0.4, false}, //
    };
    for (const auto &c : cases)
        EXPECT_EQ(playGroup(c.firstT, c.clock, c.rate, c.moment), c.played)
            << "first " << c.firstT << " clock " << c.clock << " rate " << c.rate << " moment " << c.moment;
    // Backwards, the moment counts from when the pass that decodes the group is done.
    EXPECT_TRUE(playReverseGroup(10.9, 11.0, -1, 0.9, 1.0));  // ready at 10.1: 0.8 s late
    EXPECT_FALSE(playReverseGroup(10.9, 11.0, -1, 0.9, 0.4)); //
    EXPECT_FALSE(playReverseGroup(10.9, 11.0, -1, 1.2, 1.0)); // ready at 9.8: 1.1 s late
}

TEST(PlaybackPacingTest, BackwardsAPassKeepsTheWholeGroupOnceItFitsAndLessOnlyWhenTheQueueRunsShort)
{
    // A player holding at most 72 decoded frames, passes keeping at least 8, the queue short
    // under 6 frames.
    const struct {
        size_t remaining, queued, keep;
    } cases[] = {
        {36, 0, 36},  // nothing queued: the whole group in one pass
        {36, 36, 36}, // the group above still showing: the group below decoded beside it
        {36, 37, 0},  // no room yet, and frames enough to show: waits rather than decode twice
        {36, 5, 36},  //
        {100, 60, 0}, // a group larger than the hold waits while the queue lasts...
        {100, 5, 67}, // ...then keeps what fits
        {100, 70, 0}, //
        {20, 52, 20}, // the rest of a group decoded in passes before
        {90, 4, 68},  //
        {0, 0, 1},    // nothing left is one frame at most
    };
    for (const auto &c : cases)
        EXPECT_EQ(reversePassFrames(c.remaining, c.queued, 72, 6, 8), c.keep)
            << "remaining " << c.remaining << " queued " << c.queued;
    // A queue that runs short when even the least pass does not fit keeps the least pass.
    EXPECT_EQ(reversePassFrames(36, 5, 10, 6, 8), 8u);
}

TEST(PlaybackPacingTest, TheRestOfAGroupGoesOnlyWhenAPictureOfItIsLateByMoreThanTheLongestCatchUpMoment)
{
    // 1.6 s of wall time: a group entered is not given up half way for a stall the catch-up
    // moment allows.
    const struct {
        double t, clock;
        float rate;
        bool abandon;
    } cases[] = {
        {5.0, 6.59, 1, false},  {5.0, 6.61, 1, true},  {5.0, 17.7, 8, false}, {5.0, 17.9, 8, true},
        {5.0, 3.41, -1, false}, {5.0, 3.39, -1, true}, {5.0, 100, 0, false},  {5.0, 6.1, 1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(abandonGroup(c.t, c.clock, c.rate), c.abandon)
            << "t " << c.t << " clock " << c.clock << " rate " << c.rate;
}

TEST(PlaybackPacingTest, BackwardsEveryCameraGivesUpTheGroupAnotherGaveUpUnlessItIsBelowItAlready)
{
    // Backwards, starved while its passes decode a group: a camera gives up the rest of the
    // group once its newest frame not yet handed out is 1.6 s of wall time late, and asks the
    // others to give up that group (its key frame at target) and what lies above it.
    const struct {
        double newestLeft, clock;
        float rate;
        bool abandoned;
    } passes[] = {
        {10.9, 10.0, -1, false}, // due in a moment
        {10.9, 9.31, -1, false}, // late by 1.59 s: the pass goes on
        {10.9, 9.29, -1, true},  // late by 1.61 s: the rest of the group goes
        {10.9, -1.8, -8, false}, // 12.7 s of footage is less than 1.6 s at 8x
        {10.9, -2.0, -8, true},  //
        {10.9, 4.4, -4, true},   //
        {10.9, 7.0, -4, false},  // 3.9 s at 4x: inside the moment
    };
    for (const auto &c : passes)
        EXPECT_EQ(abandonGroup(c.newestLeft, c.clock, c.rate), c.abandoned)
            << "newest left " << c.newestLeft << " clock " << c.clock << " rate " << c.rate;

    // A group is entered backwards only when its first pass can end before its newest picture
    // is too late: a starved machine decodes a group further down that it can still show.
    const struct {
        double newest, clock;
        float rate;
        double passWall;
        bool played;
    } groups[] = {
        {10.9, 11.0, -1, 0.0, true},  // the pass is free: due in 0.1 s
        {10.9, 11.0, -1, 0.4, true},  // ready at 10.6: 0.3 s late, caught up
        {10.9, 11.0, -1, 0.6, false}, // ready at 10.4: 0.5 s late
        {10.9, 11.5, -1, 0.6, true},  // ready at 10.9
        {10.9, 14.0, -4, 0.8, true},  // ready at 10.8
        {10.9, 14.0, -4, 1.2, false}, // ready at 9.2: 1.7 s late, more than 0.4 s of wall time at 4x
        {10.9, 9.0, 1, 5.0, true},    // forwards: not this rule
    };
    for (const auto &c : groups)
        EXPECT_EQ(playReverseGroup(c.newest, c.clock, c.rate, c.passWall), c.played)
            << "newest " << c.newest << " clock " << c.clock << " rate " << c.rate << " pass " << c.passWall;

    const struct {
        double target, shown, clock;
        float rate;
        bool follows;
    } others[] = {
        {10.0, 10.5, 9.8, -1, true},   // still showing the group given up
        {10.0, 12.0, 9.8, -1, true},   // a group above it, which the others gave up as well
        {10.0, 10.0, 9.8, -1, true},   // on its key frame
        {10.0, 9.97, 9.8, -1, false},  // below it already: goes on from where it is
        {10.0, 12.0, 14.0, -1, true},  // ahead of the clock by less than five seconds of wall time
        {10.0, 12.0, 16.0, -1, false}, // a request from before a seek, far ahead of the clock
        {10.0, 12.0, 40.0, -8, true},  // 8x covers more footage between two looks
        {10.0, 12.0, 9.8, 1, false},   // forwards: not a request of backwards play
        {10.0, 12.0, 9.8, 0, false},   // paused
    };
    for (const auto &c : others)
        EXPECT_EQ(followReverseSkip(c.target, c.shown, c.clock, c.rate), c.follows)
            << "target " << c.target << " shown " << c.shown << " clock " << c.clock << " rate " << c.rate;
}

TEST(PlaybackPacingTest, PlayingAFrameIsDroppedOnlyToComeLevelWithAnotherCamera)
{
    EXPECT_FALSE(dropFront(false, false)) << "late alone: shown as the decoding catches up";
    EXPECT_TRUE(dropFront(false, true)) << "another camera shows the next frame already";
    EXPECT_TRUE(dropFront(true, false)) << "paused: the picture goes straight to the paused time";
}

TEST(PlaybackPacingTest, PlayingForwardsACameraDecodesInRunsThatRefillItsQueue)
{
    // A queue of 22 with runs of 16: once full, nothing until 6 are left, then on to 22.
    bool refilling = true;
    std::vector<size_t> decodedAt;
    size_t queued = 0;
    for (int step = 0; step < 80; ++step) {
        if (decodeNow(queued, 22, 16, &refilling)) {
            decodedAt.push_back(queued);
            ++queued;
        } else {
            --queued; // a frame goes up
        }
    }
    ASSERT_FALSE(decodedAt.empty());
    // The first fill runs from empty; every later run starts at 6 queued and ends at 21.
    size_t runs = 0;
    for (size_t i = 1; i < decodedAt.size(); ++i) {
        if (decodedAt[i] != decodedAt[i - 1] + 1) {
            EXPECT_EQ(decodedAt[i], 6u) << "a run starts only once the queue has run down";
            EXPECT_EQ(decodedAt[i - 1], 21u) << "a run goes on until the queue is full";
            ++runs;
        }
    }
    EXPECT_GE(runs, 2u);

    const struct {
        size_t queued, limit, burst;
        bool refilling;
        bool decode, refillingAfter;
        const char *why;
    } cases[] = {
        {6, 6, 0, true, false, false, "full"},
        {5, 6, 0, false, true, true, "no runs: any room is filled at once"},
        {21, 22, 16, false, false, false, "a frame short of full after a run: it waits"},
        {6, 22, 16, false, true, true, "run down to where a run refills it"},
        {20, 22, 16, true, true, true, "inside a run it goes on"},
        {30, 22, 16, true, false, false, "over the limit (the limit shrank): it stops"},
        {0, 72, 0, false, true, true, "backwards, the hold's room is filled as it frees"},
    };
    for (const auto &c : cases) {
        bool r = c.refilling;
        EXPECT_EQ(decodeNow(c.queued, c.limit, c.burst, &r), c.decode) << c.why;
        EXPECT_EQ(r, c.refillingAfter) << c.why;
    }
}

TEST(PlaybackPacingTest, ARunHoldsNoMoreThanItsBudgetOfPictures)
{
    constexpr size_t kMiB = size_t(1) << 20;
    const struct {
        size_t frameBytes, frames;
        const char *why;
    } cases[] = {
        {640 * 480 * 4 + 640 * 480 * 3 / 2, 14, "a 640x480 tile's picture and planes"},
        {444 * 332 * 4 + 444 * 332 * 3 / 2, 16, "small tiles: the longest run"},
        {1280 * 960 * 3 / 2, 13, "decoded frames kept at their own size"},
        {3840 * 2160 * 4 + 3840 * 2160 * 3 / 2, 0, "pictures so large that not two fit: no runs"},
        {0, 16, "the size not known yet"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runFrames(c.frameBytes, 24 * kMiB, 16), c.frames) << c.why;
}

TEST(PlaybackPacingTest, TheCapacityFractionIsTheFramesTheRateAsksForAgainstWhatTheMachineDecodes)
{
    EXPECT_DOUBLE_EQ(capacityFraction(1, 36, 6, 432), 0.5);
    EXPECT_DOUBLE_EQ(capacityFraction(-2, 36, 6, 432), 1.0);
    EXPECT_DOUBLE_EQ(capacityFraction(8, 36, 6, 864), 2.0);
    EXPECT_DOUBLE_EQ(capacityFraction(0, 36, 6, 864), 0.0);
    EXPECT_TRUE(std::isinf(capacityFraction(1, 36, 6, 0))) << "a machine that decodes nothing";
}

TEST(PlaybackPacingTest, ACameraDecodesWithOneThreadWhileOneDecodesItsRateWithRoomToSpare)
{
    const struct {
        bool playing;
        float rate;
        double frameCpuSeconds;
        bool fellBehind;
        int threads;
        const char *why;
    } cases[] = {
        {true, 1, 0.0015, false, 1, "a 1280x960 camera at 1x: 5 % of a core"},
        {true, -1, 0.0015, false, 1, "backwards the same"},
        {true, 4, 0.0015, false, 1, "4x: 22 % of a core"},
        {true, -5, 0.0015, false, kManyDecoderThreads, "-5x: 27 % of a core"},
        {true, 8, 0.0015, false, kManyDecoderThreads, "8x: 43 % of a core"},
        {true, 1, 0.0065, false, 1, "the newer front camera at 1x: 23 % of a core"},
        {true, 2, 0.0065, false, kManyDecoderThreads, "and at 2x: 47 %"},
        {true, 1, 0.0015, true, kManyDecoderThreads, "it fell behind the clock at this rate"},
        {false, 1, 0.0015, false, kManyDecoderThreads, "landing: a seek is shown sooner"},
        {true, 0, 0.0015, false, kManyDecoderThreads, "paused"},
        {true, 1, 0.0, false, kManyDecoderThreads, "nothing known of what a frame costs"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoderThreads(c.playing, c.rate, 36, c.frameCpuSeconds, c.fellBehind), c.threads) << c.why;
}

TEST(PlaybackPacingTest, ACameraThatFellBehindGoesBackToOneThreadLaterEachTimeItFallsBehindAgain)
{
    EXPECT_EQ(behindHoldWallSeconds(0), kBehindHoldWallSeconds) << "a moment behind: a short while";
    EXPECT_EQ(behindHoldWallSeconds(1), 2 * kBehindHoldWallSeconds);
    EXPECT_EQ(behindHoldWallSeconds(2), 4 * kBehindHoldWallSeconds);
    EXPECT_EQ(behindHoldWallSeconds(100), kBehindHoldMaxWallSeconds) << "never for the rest of the rate";
    EXPECT_EQ(behindHoldWallSeconds(-1), kBehindHoldWallSeconds);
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
