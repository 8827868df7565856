#include "PlayerTestSupport.h"
#include "support/HeldStep.h"

#include "viewer/media/CameraPlayer.h"
#include "viewer/media/PresentationGroup.h"
#include "viewer/media/VideoSink.h"
#include "viewer/media/VirtualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace players_in_step_test
{

using namespace player_test;

namespace
{

constexpr double kFps = 36;
constexpr int kGroup = 36;          // the sample writer puts a key frame every second
constexpr int kFramesPerFile = 216; // 6 s

// Six real camera players on a clock the test moves, over footage whose pictures carry their
// frame number on the composition.
class PlayersInStepTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(
            player_test::writeFrameNumberedCameras(s_dir->path(), kFps, kFramesPerFile, 5, 3, s_paths));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        const MediaTime file(kFramesPerFile, int32_t(kFps));
        shown.resize(6);
        for (int camera = 0; camera < 6; ++camera) {
            players.push_back(std::make_unique<CameraPlayer>(
                &clock, layoutOf({{s_paths[camera][0], file}, {s_paths[camera][1], file}})));
            // Every picture each camera puts up, in order, read on the thread that puts it up.
            VideoSink *sink = players.back()->videoSink();
            QObject::connect(
                sink, &VideoSink::frameChanged, sink,
                [this, sink, camera] {
                    const int n = int(std::lround(sink->latestSourceTime().seconds() * kFps));
                    std::lock_guard lock(shownMutex);
                    if (recording)
                        shown[size_t(camera)].push_back(n);
                },
                Qt::DirectConnection);
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(players.begin(), players.end(), [](const auto &p) {
                return p->status() == ICameraPlayer::ItemStatus::readyToPlay;
            });
        }));
    }
    void TearDown() override
    {
        std::lock_guard lock(shownMutex);
        recording = false;
    }

    void seekAll(const MediaTime &t)
    {
        int done = 0;
        for (auto &p : players)
            p->seek(t, [&](bool) { ++done; });
        ASSERT_TRUE(waitUntil([&] { return done == int(players.size()); }));
    }
    // Starts them in one pass and waits until all of them run on the clock.
    void playAll(float rate)
    {
        for (auto &p : players)
            p->setRate(rate);
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(players.begin(), players.end(), [](const auto &p) {
                return p->timeControlStatus() == ICameraPlayer::TimeControlStatus::playing;
            });
        }));
    }
    void startRecording()
    {
        std::lock_guard lock(shownMutex);
        for (auto &s : shown)
            s.clear();
        recording = true;
    }

    // The frame numbers the six sinks show at one instant (no camera puts up a picture while the
    // look is taken).
    std::vector<int> look()
    {
        std::vector<int> numbers;
        clock.presentationGroup()->whileStill([&] {
            for (auto &p : players)
                if (const auto n = sample::readFrameNumber(p->videoSink()->latest().image))
                    numbers.push_back(*n);
        });
        return numbers;
    }
    static int spreadOf(const std::vector<int> &numbers)
    {
        if (numbers.size() < 6)
            return 1000;
        return *std::max_element(numbers.begin(), numbers.end()) -
               *std::min_element(numbers.begin(), numbers.end());
    }
    // Whether every camera shows the frame that holds the clock's time.
    bool atClock()
    {
        const int frame = int(std::floor(players[0]->currentTime().seconds() * kFps + 1e-6));
        const auto numbers = look();
        return numbers.size() == 6 &&
               std::all_of(numbers.begin(), numbers.end(), [&](int n) { return n == frame; });
    }
    uint64_t droppedAll() const
    {
        uint64_t n = 0;
        for (const auto &p : players)
            n += p->droppedFrames();
        return n;
    }

    // Stops them; since startRecording, every camera put up one frame after the other (step +1
    // forwards, -1 backwards), each once, at least `least` of them, and nothing was given up.
    void expectEveryFrameInTurn(int step, uint64_t dropped0, size_t least = 2)
    {
        for (auto &p : players)
            p->setRate(0);
        EXPECT_EQ(droppedAll() - dropped0, 0u);
        std::lock_guard lock(shownMutex);
        recording = false;
        for (size_t i = 0; i < shown.size(); ++i) {
            const auto &s = shown[i];
            ASSERT_GE(s.size(), least) << "camera " << i << ::testing::PrintToString(s);
            for (size_t k = 1; k < s.size(); ++k)
                EXPECT_EQ(s[k], s[k - 1] + step)
                    << "camera " << i << " at its picture " << k << ::testing::PrintToString(s);
        }
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_paths[6][2];
    VirtualClock clock;
    std::vector<std::unique_ptr<CameraPlayer>> players;
    std::mutex shownMutex; // guards shown and recording
    std::vector<std::vector<int>> shown;
    bool recording = false;
};

TEST_F(PlayersInStepTest, AtEveryRateTheMachineCanDecodeEveryCameraShowsEveryFrameInStep)
{
    // The clock moves one frame of footage at a time and waits for the pictures: decoding keeps
    // up with any rate then, so nothing may be dropped, and every look finds the six cameras on
    // one frame. Backwards faster than 4x only key frames are decoded (not covered here).
    const struct {
        float rate;
        double start;
    } cases[] = {{1, 0.5}, {2, 0.5}, {4, 0.5}, {8, 0.5}, {-1, 11.0}, {-2, 11.0}, {-4, 11.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate);
        seekAll(MediaTime::fromSeconds(c.start));
        const uint64_t dropped0 = droppedAll();
        playAll(c.rate);
        // Half a frame first, so every look is taken in the middle of a frame. Backwards from a
        // key frame's instant that half frame is already the frame below: it is waited for like
        // every other one.
        const int64_t frameNs = int64_t(std::llround(1e9 / (kFps * std::abs(c.rate))));
        clock.advance(frameNs / 2);
        ASSERT_TRUE(waitUntil([&] { return atClock(); }))
            << "the first frame: the cameras show " << ::testing::PrintToString(look());
        // 60 frames of footage, across the files' boundary for some of the rates.
        for (int step = 0; step < 60; ++step) {
            clock.advance(frameNs);
            ASSERT_TRUE(waitUntil([&] { return atClock(); }))
                << "step " << step << ": the cameras show " << ::testing::PrintToString(look());
        }
        EXPECT_EQ(droppedAll() - dropped0, 0u);
        for (auto &p : players)
            p->setRate(0);
        runFor(20);
    }
}

// A rate change of every camera in one pass takes effect at one instant, however long the pass
// takes: a busy machine may stop the GUI thread between two cameras' calls.
TEST_F(PlayersInStepTest, PlayingWithinTheMachineEachCameraDecodesRunsOfFramesNotOneAFrame)
{
    // A decoder woken for every frame as it falls due runs on cold caches. Within the machine's
    // decoding, each camera decodes a run of frames at a time and sleeps while its queue runs
    // down: the frames it had put up when it decoded take few values, not one per frame shown.
    seekAll(MediaTime::fromSeconds(0.5));
    const uint64_t dropped0 = droppedAll();
    playAll(1);
    const int64_t frameNs = int64_t(std::llround(1e9 / kFps));
    clock.advance(frameNs / 2);
    ASSERT_TRUE(waitUntil([&] { return atClock(); }));
    std::mutex decodesMutex;
    std::vector<std::vector<uint64_t>> shownAtDecode(players.size());
    for (size_t i = 0; i < players.size(); ++i)
        players[i]->setDecodeHook([&, i] {
            const uint64_t n = players[i]->presentedFrames();
            std::lock_guard lock(decodesMutex);
            shownAtDecode[i].push_back(n);
        });
    constexpr int kSteps = 144; // 4 s of footage
    for (int step = 0; step < kSteps; ++step) {
        clock.advance(frameNs);
        ASSERT_TRUE(waitUntil([&] { return atClock(); })) << "step " << step;
    }
    for (auto &p : players)
        p->setDecodeHook({});
    EXPECT_EQ(droppedAll() - dropped0, 0u);
    std::lock_guard lock(decodesMutex);
    for (size_t i = 0; i < players.size(); ++i) {
        auto &at = shownAtDecode[i];
        EXPECT_GE(at.size(), size_t(kSteps) - 30) << "camera " << i << " decodes what it shows";
        at.erase(std::unique(at.begin(), at.end()), at.end());
        // One decode per frame shown would give about kSteps values; runs of 16 give about 9,
        // more where a busy machine spreads a run over the frames going up meanwhile.
        EXPECT_LE(at.size(), size_t(kSteps) / 3) << "camera " << i;
    }
}

TEST_F(PlayersInStepTest, ARateChangedInOnePassThatTheMachineInterruptsKeepsTheCamerasOnOneInstant)
{
    seekAll(MediaTime(1, 1));
    playAll(1.0f);
    clock.advanceMs(500);
    for (size_t i = 0; i < players.size(); ++i) {
        players[i]->setRate(2.0f);
        if (i == 2)
            clock.advanceMs(100); // the pass stalls between the third camera and the fourth
    }
    const MediaTime first = players[0]->currentTime();
    for (size_t i = 1; i < players.size(); ++i)
        EXPECT_EQ(players[i]->currentTime(), first)
            << "camera " << i << " at " << players[i]->currentTime().seconds() << " s, the first at "
            << first.seconds() << " s";
    // And the pictures follow: every camera shows the frame of the clock's time.
    clock.advance(int64_t(std::llround(1e9 / (kFps * 2) * 0.5)));
    EXPECT_TRUE(waitUntil([&] { return atClock(); }))
        << "the cameras show " << ::testing::PrintToString(look());
}

TEST_F(PlayersInStepTest, BehindTheClockTheCamerasPlayWholeGroupsTogetherAndCountOnlyTheFramesTheClockPassed)
{
    // The decoders are starved: the clock jumps on while they do nothing. The cameras catch up on
    // the group they are in, give up whole groups (key frame to key frame) the clock has left far
    // behind, all the same ones, and pick up again at a key frame together. Every look finds them
    // on one frame; a frame counts as dropped only once the clock has passed it.
    const struct {
        float rate;
        double jump; // seconds of wall time the decoders miss
    } cases[] = {{1, 2.2}, {2, 1.3}, {4, 1.2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate);
        const double start = 0.5;
        seekAll(MediaTime::fromSeconds(start));
        std::vector<uint64_t> presented0, dropped0;
        for (auto &p : players) {
            presented0.push_back(p->presentedFrames());
            dropped0.push_back(p->droppedFrames());
        }
        startRecording();
        playAll(c.rate);
        auto check = [&](const char *when) {
            const auto numbers = look();
            EXPECT_LE(spreadOf(numbers), 1) << when << ": " << ::testing::PrintToString(numbers);
            const double covered = (players[0]->currentTime().seconds() - start) * kFps;
            for (size_t i = 0; i < players.size(); ++i) {
                const uint64_t counted =
                    players[i]->presentedFrames() - presented0[i] + players[i]->droppedFrames() - dropped0[i];
                EXPECT_LE(double(counted), covered + 1) << when << ": camera " << i;
            }
        };
        clock.advance(int64_t(c.jump * 1e9));
        // Then on in steps of a frame, a look after each, until the pictures are at the clock
        // again (the clock reaches the group they picked up at).
        bool caughtUp = false;
        for (int step = 0; step < 400 && !caughtUp; ++step) {
            waitUntil([&] { return atClock(); }, 100);
            check("catching up");
            caughtUp = atClock();
            if (!caughtUp)
                clock.advance(int64_t(1e9 / (kFps * c.rate)));
        }
        EXPECT_TRUE(caughtUp);
        for (int step = 0; step < 20; ++step) {
            clock.advance(int64_t(1e9 / (kFps * c.rate)));
            ASSERT_TRUE(waitUntil([&] { return atClock(); }));
            check("after catching up");
        }
        const double covered = (players[0]->currentTime().seconds() - start) * kFps;
        for (auto &p : players)
            p->setRate(0);
        {
            std::lock_guard lock(shownMutex);
            recording = false;
            for (size_t i = 0; i < shown.size(); ++i) {
                const auto &s = shown[i];
                ASSERT_FALSE(s.empty());
                for (size_t k = 1; k < s.size(); ++k) {
                    // Every picture is the next one, the one after it (a camera coming level with
                    // another that got a frame further) or the key frame of a later group.
                    if (s[k] > s[k - 1] + 2) {
                        EXPECT_EQ(s[k] % kGroup, 0)
                            << "camera " << i << " went from frame " << s[k - 1] << " to " << s[k];
                    }
                    EXPECT_GT(s[k], s[k - 1]) << "camera " << i;
                }
            }
        }
        uint64_t dropped = 0;
        for (size_t i = 0; i < players.size(); ++i)
            dropped += players[i]->droppedFrames() - dropped0[i];
        EXPECT_GT(dropped, 0u) << "the groups the clock left behind are counted";
        EXPECT_LE(double(dropped), covered * double(players.size()));
        runFor(20);
    }
}

TEST_F(PlayersInStepTest, AStallOfHalfASecondOnAMachineThatKeepsUpIsCaughtUpWithoutGivingUpAGroup)
{
    // Other programs take the processor for 0.7 s of wall time at 4x: the pictures trail the
    // clock by 2.8 s of footage, past the first key frame after them. Nothing had been given up
    // before, so the cameras catch up on every frame in step instead of giving up groups.
    const double start = 0.5;
    seekAll(MediaTime::fromSeconds(start));
    const uint64_t dropped0 = droppedAll();
    startRecording();
    playAll(4);
    clock.advance(700'000'000);
    bool caughtUp = false;
    for (int step = 0; step < 400 && !caughtUp; ++step) {
        waitUntil([&] { return atClock(); }, 100);
        EXPECT_LE(spreadOf(look()), 1);
        caughtUp = atClock();
        if (!caughtUp)
            clock.advance(int64_t(1e9 / (kFps * 4)));
    }
    EXPECT_TRUE(caughtUp);
    EXPECT_GE(players[0]->currentTime().seconds(), start + 2.75);
    expectEveryFrameInTurn(1, dropped0);
}

TEST_F(PlayersInStepTest, EveryCameraFollowsTheGroupDecisionOfItsOwnPassOnly)
{
    // The first camera at a key frame decides for all whether its group is played. A decision to
    // give up the group of second 2 made in this pass is followed by every camera, though none
    // of them is late there; one made in another pass (before a seek) is not.
    for (const bool samePass : {true, false}) {
        SCOPED_TRACE(samePass ? "this pass" : "another pass");
        seekAll(MediaTime::fromSeconds(0.5));
        const uint64_t dropped0 = droppedAll();
        startRecording();
        playAll(4);
        const int64_t now = clock.nowNs();
        const double pass = PresentationGroup::passOf(players[0]->currentTime().seconds(), 4, now);
        clock.presentationGroup()->decideGroup(2.0, false, now, 4, samePass ? pass : pass + 7.0);
        const int64_t frameNs = int64_t(std::llround(1e9 / (kFps * 4)));
        while (players[0]->currentTime().seconds() < 3.5) {
            clock.advance(frameNs);
            waitUntil([&] { return atClock(); }, 200);
            EXPECT_LE(spreadOf(look()), 1);
        }
        EXPECT_TRUE(waitUntil([&] { return atClock(); }));
        for (auto &p : players)
            p->setRate(0);
        EXPECT_EQ(droppedAll() - dropped0, samePass ? uint64_t(kGroup) * players.size() : 0u);
        std::lock_guard lock(shownMutex);
        recording = false;
        for (size_t i = 0; i < shown.size(); ++i) {
            const auto &s = shown[i];
            ASSERT_FALSE(s.empty());
            for (size_t k = 1; k < s.size(); ++k) {
                const bool overGroup = samePass && s[k - 1] == 2 * kGroup - 1;
                EXPECT_EQ(s[k], s[k - 1] + (overGroup ? kGroup + 1 : 1))
                    << "camera " << i << " went from frame " << s[k - 1] << " to " << s[k];
            }
        }
    }
}

TEST_F(PlayersInStepTest, ARateTheMachineCannotDecodePlaysWholeGroupsInStep)
{
    // Decoding costs time on the clock: every packet a camera decodes moves it on, so six cameras
    // need 1.7 times the footage's duration to decode it at 1x. The cameras play whole groups
    // together and give up the rest, and count as dropped only frames the clock has passed.
    const double start = 0.5;
    seekAll(MediaTime::fromSeconds(start));
    std::vector<uint64_t> presented0, dropped0;
    for (auto &p : players) {
        presented0.push_back(p->presentedFrames());
        dropped0.push_back(p->droppedFrames());
    }
    startRecording();
    playAll(1);
    for (auto &p : players)
        p->setDecodeHook([this] { clock.advance(8'000'000); });
    int worst = 0;
    bool overCounted = false;
    waitUntil(
        [&] {
            // The clock also moves a little on its own, so frames fall due while nothing decodes.
            clock.advance(1'000'000);
            worst = std::max(worst, spreadOf(look()));
            const double covered = (players[0]->currentTime().seconds() - start) * kFps;
            for (size_t i = 0; i < players.size(); ++i)
                overCounted = overCounted || double(players[i]->presentedFrames() - presented0[i] +
                                                    players[i]->droppedFrames() - dropped0[i]) > covered + 1;
            return players[0]->currentTime().seconds() >= 5.0;
        },
        60000);
    for (auto &p : players)
        p->setDecodeHook({});
    EXPECT_GE(players[0]->currentTime().seconds(), 5.0);
    EXPECT_LE(worst, 1);
    EXPECT_FALSE(overCounted) << "a frame counts as dropped once the clock has passed it";
    // What play put up: the pause after it brings the pictures to the paused instant at once.
    {
        std::lock_guard lock(shownMutex);
        recording = false;
    }
    for (auto &p : players)
        p->setRate(0);
    std::lock_guard lock(shownMutex);
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto &s = shown[i];
        ASSERT_FALSE(s.empty());
        int groupsEntered = 0;
        for (size_t k = 1; k < s.size(); ++k) {
            if (s[k] > s[k - 1] + 2) {
                EXPECT_EQ(s[k] % kGroup, 0)
                    << "camera " << i << " went from frame " << s[k - 1] << " to " << s[k];
            }
            groupsEntered += s[k] % kGroup == 0 ? 1 : 0;
        }
        EXPECT_GE(groupsEntered, 1) << "camera " << i;
    }
}

TEST_F(PlayersInStepTest, BackwardsARateWellWithinTheMachinesDecodingDropsNothing)
{
    // Every packet a camera decodes costs time on the clock, as it does on a machine decoding six
    // cameras: at these costs playing forwards needs 0.43 of what the machine decodes. Beyond
    // that the clock moves on a frame only once the six cameras show the frame of its time, as
    // the wall clock does while the decoders have nothing to do. Backwards each group is decoded
    // from its key frame before its newest picture can go up; decoded once and shown from what
    // was kept, while the group below it is decoded, the rate costs what it needs and no frame
    // is given up. (Decoded again for each few frames it hands out, the same rate costs more
    // than the machine has, and groups go.)
    const struct {
        float rate;
        int64_t decodeNs;
    } cases[] = {{-1, 2'000'000}, {-2, 1'000'000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate);
        const double start = 11.5, stop = 4.5;
        seekAll(MediaTime::fromSeconds(start));
        playAll(c.rate);
        // Every camera under way first (each shows a frame the clock brought due), so none
        // starts a frame behind the others.
        const int64_t frameNs = int64_t(std::llround(1e9 / (kFps * std::abs(c.rate))));
        clock.advance(frameNs + frameNs / 2);
        ASSERT_TRUE(waitUntil([&] { return atClock(); })) << ::testing::PrintToString(look());
        const int firstFrame = look().front();
        std::vector<uint64_t> presented0, dropped0;
        for (auto &p : players) {
            presented0.push_back(p->presentedFrames());
            dropped0.push_back(p->droppedFrames());
        }
        for (auto &p : players)
            p->setDecodeHook([this, ns = c.decodeNs] { clock.advance(ns); });
        int worst = 0;
        std::vector<int> worstLook;
        // Counted while playing: a pause afterwards lets the pictures catch up to it at once.
        uint64_t dropped = 0, presented = 0;
        std::vector<int> lastLook;
        auto count = [&] {
            dropped = presented = 0;
            for (size_t i = 0; i < players.size(); ++i) {
                dropped += players[i]->droppedFrames() - dropped0[i];
                presented += players[i]->presentedFrames() - presented0[i];
            }
        };
        const bool reached = waitUntil(
            [&] {
                const auto numbers = look();
                lastLook = numbers;
                count();
                if (spreadOf(numbers) > worst) {
                    worst = spreadOf(numbers);
                    worstLook = numbers;
                }
                const double at = players[0]->currentTime().seconds();
                // Level with the clock (or a frame short of it, at a frame's edge): its next
                // frame falls due.
                const int frame = int(std::floor(at * kFps + 1e-6));
                if (spreadOf(numbers) == 0 && numbers.front() <= frame + 1)
                    clock.advance(frameNs);
                else
                    clock.advance(100'000); // a little on its own, so nothing waits for ever
                return at <= stop;
            },
            120000);
        for (auto &p : players)
            p->setDecodeHook({});
        for (auto &p : players)
            p->setRate(0);
        EXPECT_TRUE(reached) << "the clock stands at " << players[0]->currentTime().seconds();
        EXPECT_LE(worst, 1) << ::testing::PrintToString(worstLook);
        EXPECT_EQ(dropped, 0u) << presented << " frames shown";
        // And none went uncounted: every frame from the first to the one on screen went up (the
        // last one perhaps not counted yet).
        ASSERT_FALSE(lastLook.empty());
        const int lowest = *std::min_element(lastLook.begin(), lastLook.end());
        EXPECT_GE(presented, uint64_t(firstFrame - lowest - 1) * players.size());
        runFor(20);
    }
}

TEST_F(PlayersInStepTest, ACameraStartedBeforeItsFrameIsDecodedHoldsTheOthersBackUntilItHasIt)
{
    // One camera's decoder is held (a busy machine has not run it) while the six start
    // backwards: it has yet to decode the frame it lands on, the other five have theirs. They
    // wait for it rather than playing on without it, then all six catch up on the frames the
    // clock passed meanwhile, side by side.
    enum class Start {
        afterPreroll,     // landed by a preroll, then started (the five hold their frames)
        seekWhilePlaying, // a seek while playing, whose start gate gives up on the held camera
    };
    for (const Start start : {Start::afterPreroll, Start::seekWhilePlaying}) {
        SCOPED_TRACE(start == Start::afterPreroll ? "after a preroll" : "a seek while playing");
        const MediaTime target = MediaTime::fromSeconds(5.5); // frame 198, inside a group
        const int targetFrame = 198;
        seekAll(start == Start::afterPreroll ? target : MediaTime::fromSeconds(8.5));
        if (start == Start::seekWhilePlaying)
            playAll(-1);
        const uint64_t dropped0 = droppedAll();
        auto held = std::make_shared<HeldStep>();
        players[0]->setDecodeHook(HeldStep::hook(held));
        if (start == Start::afterPreroll) {
            auto primed = std::make_shared<int>(0);
            for (auto &p : players)
                p->preroll(-1, [primed](bool ok) { *primed += ok ? 1 : 0; });
            ASSERT_TRUE(held->waitEntered());
            ASSERT_TRUE(waitUntil([&] { return *primed == 5; }));
            startRecording();
            for (auto &p : players)
                p->setRate(-1);
        } else {
            startRecording();
            for (auto &p : players)
                p->seek(target);
            ASSERT_TRUE(held->waitEntered());
            // The gate stops waiting for the held camera: the five run on the clock.
            ASSERT_TRUE(waitUntil([&] {
                return std::all_of(players.begin() + 1, players.end(), [](const auto &p) {
                    return p->timeControlStatus() == ICameraPlayer::TimeControlStatus::playing;
                });
            }));
        }
        int worst = 0;
        std::vector<int> worstLook;
        auto watch = [&] {
            auto numbers = look();
            // Until it lands, the held camera may still show where it was before the seek.
            if (numbers.size() == 6 && numbers.front() > targetFrame)
                numbers.front() = numbers[1];
            if (spreadOf(numbers) > worst) {
                worst = spreadOf(numbers);
                worstLook = numbers;
            }
        };
        // Ten frames on the clock, well within what is caught up without giving anything up.
        clock.advance(int64_t(std::llround(10.5e9 / kFps)));
        const int frame = int(std::floor(players[1]->currentTime().seconds() * kFps + 1e-6));
        ASSERT_LE(frame, targetFrame - 10);
        // The five have their frames decoded: given the time, they would show the clock's.
        waitUntil(
            [&] {
                watch();
                const auto numbers = look();
                return std::count(numbers.begin(), numbers.end(), frame) >= 5;
            },
            1000);
        // They hold their frames of the target while the held camera has none.
        {
            const auto numbers = look();
            ASSERT_EQ(numbers.size(), 6u);
            EXPECT_EQ(std::vector<int>(numbers.begin() + 1, numbers.end()), std::vector<int>(5, targetFrame));
        }
        EXPECT_TRUE(held->release());
        players[0]->setDecodeHook({});
        // Then all six show the clock's frame (the held camera's own time stands at its target
        // until it lands).
        EXPECT_TRUE(waitUntil([&] {
            watch();
            const auto numbers = look();
            return numbers.size() == 6 && std::count(numbers.begin(), numbers.end(), frame) == 6;
        })) << ::testing::PrintToString(look());
        EXPECT_LE(worst, 1) << ::testing::PrintToString(worstLook);
        EXPECT_EQ(droppedAll() - dropped0, 0u);
        for (auto &p : players)
            p->setRate(0);
        std::lock_guard lock(shownMutex);
        recording = false;
        for (size_t i = 0; i < shown.size(); ++i) {
            // Every camera goes down from its frame of the target one frame at a time.
            const auto &s = shown[i];
            ASSERT_FALSE(s.empty()) << "camera " << i;
            EXPECT_LE(s.front(), targetFrame) << "camera " << i;
            for (size_t k = 1; k < s.size(); ++k)
                EXPECT_EQ(s[k], s[k - 1] - 1) << "camera " << i << " at its picture " << k
                                              << ::testing::PrintToString(s) << " frame " << frame;
        }
    }
}

TEST_F(PlayersInStepTest, ACameraBusyDecodingWhenItsNextFramesFallDueHasThemPutUpWithTheOthers)
{
    // A camera that the machine keeps on a packet (decoding, or not run at all) while its next
    // frames fall due has offered them already: the others put them up with their own, on
    // time, rather than all six standing until it comes back.
    for (const float rate : {1.0f, -1.0f}) {
        SCOPED_TRACE(::testing::Message() << "rate " << rate);
        seekAll(MediaTime::fromSeconds(rate > 0 ? 1.5 : 4.5));
        playAll(rate);
        const int64_t frameNs = int64_t(std::llround(1e9 / kFps));
        clock.advance(frameNs + frameNs / 2);
        ASSERT_TRUE(waitUntil([&] { return atClock(); })) << ::testing::PrintToString(look());
        // Every camera has decoded what it may ahead of the clock, standing still meanwhile: no
        // packet decoded for a while.
        auto decodedAll = [&] {
            uint64_t n = 0;
            for (const auto &p : players)
                n += p->decodedPackets();
            return n;
        };
        uint64_t decoded = decodedAll();
        ASSERT_TRUE(waitUntil([&] {
            runFor(200);
            return std::exchange(decoded, decodedAll()) == decoded;
        }));
        const uint64_t dropped0 = droppedAll();
        startRecording();
        auto held = std::make_shared<HeldStep>();
        players[0]->setDecodeHook(HeldStep::hook(held));
        // Frame by frame until the first camera takes up its next packet, where it stays.
        for (int k = 0; k < 2 * kGroup && !held->hasEntered(); ++k) {
            clock.advance(frameNs);
            ASSERT_TRUE(waitUntil([&] { return atClock() || held->hasEntered(); }))
                << ::testing::PrintToString(look());
        }
        ASSERT_TRUE(held->waitEntered());
        ASSERT_TRUE(waitUntil([&] { return atClock(); })) << ::testing::PrintToString(look());
        // The next frame while it is held (it offered it, and perhaps more, before it took up
        // the packet): it goes up for all six.
        for (int k = 0; k < 1; ++k) {
            clock.advance(frameNs);
            EXPECT_TRUE(waitUntil([&] { return atClock(); }, 3000))
                << "frame " << k << " after the hold: " << ::testing::PrintToString(look());
        }
        EXPECT_TRUE(held->release());
        players[0]->setDecodeHook({});
        clock.advance(frameNs);
        EXPECT_TRUE(waitUntil([&] { return atClock(); })) << ::testing::PrintToString(look());
        expectEveryFrameInTurn(rate > 0 ? 1 : -1, dropped0, 3);
    }
}

TEST_F(PlayersInStepTest, BackwardsARateTheMachineCannotDecodePlaysWholeGroupsInStep)
{
    // Backwards each group is decoded in passes from its key frame, and nothing of it goes up
    // while a pass decodes: starved there, the cameras give up the rest of the group together
    // and go on from the same group below, never leaving one camera seconds behind the others.
    const double start = 11.5;
    seekAll(MediaTime::fromSeconds(start));
    // Turning backwards lands each camera on the frame of the clock's time again, first.
    playAll(-1);
    std::vector<uint64_t> presented0, dropped0;
    for (auto &p : players) {
        presented0.push_back(p->presentedFrames());
        dropped0.push_back(p->droppedFrames());
    }
    for (auto &p : players)
        p->setDecodeHook([this] { clock.advance(8'000'000); });
    int worst = 0;
    std::vector<int> worstLook;
    bool overCounted = false;
    waitUntil(
        [&] {
            clock.advance(1'000'000);
            const auto numbers = look();
            if (spreadOf(numbers) > worst) {
                worst = spreadOf(numbers);
                worstLook = numbers;
            }
            const double covered = (start - players[0]->currentTime().seconds()) * kFps;
            for (size_t i = 0; i < players.size(); ++i)
                overCounted = overCounted || double(players[i]->presentedFrames() - presented0[i] +
                                                    players[i]->droppedFrames() - dropped0[i]) > covered + 1;
            return players[0]->currentTime().seconds() <= 5.0;
        },
        60000);
    for (auto &p : players)
        p->setDecodeHook({});
    EXPECT_LE(players[0]->currentTime().seconds(), 5.0);
    EXPECT_LE(worst, 1) << ::testing::PrintToString(worstLook);
    EXPECT_FALSE(overCounted) << "a frame counts as dropped once the clock has passed it";
    for (auto &p : players)
        p->setRate(0);
}

} // namespace

} // namespace players_in_step_test
