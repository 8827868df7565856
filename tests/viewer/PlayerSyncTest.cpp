#include "PlayerTestSupport.h"

#include "platform/ThreadPriority.h"
#include "support/ProcessThreads.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace player_sync_test
{

using namespace player_test;

namespace
{

constexpr double kFps = 36;
constexpr int kFramesPerFile = 252; // 7 s

// Six cameras of two files each whose pictures carry their frame number on the composition.
class PlayerSyncTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(
            player_test::writeFrameNumberedCameras(s_dir->path(), kFps, kFramesPerFile, 7, 1, s_paths));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        const MediaTime file(kFramesPerFile, int32_t(kFps));
        for (int camera = 0; camera < 6; ++camera) {
            players.push_back(std::make_unique<CameraPlayer>(
                &clock, layoutOf({{s_paths[camera][0], file}, {s_paths[camera][1], file}})));
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(players.begin(), players.end(), [](const auto &p) {
                return p->status() == ICameraPlayer::ItemStatus::readyToPlay;
            });
        }));
    }

    // Seeks every player in one pass and waits for all completions.
    void seekAll(const MediaTime &t)
    {
        int done = 0;
        for (auto &p : players)
            p->seek(t, [&](bool) { ++done; });
        ASSERT_TRUE(waitUntil([&] { return done == int(players.size()); }));
    }
    void setRateAll(float rate)
    {
        for (auto &p : players)
            p->setRate(rate);
    }

    // The frame numbers the six sinks show now, read from the pictures.
    std::vector<int> shownNumbers()
    {
        std::vector<int> numbers;
        // The pictures first, as one look at the screen takes them: at one instant. A look
        // during which some camera presented another picture (this thread was not run for a
        // while between two sinks) is taken again, so the spread is of pictures shown together.
        std::vector<VideoSink::Frame> frames;
        for (int attempt = 0; attempt < 50; ++attempt) {
            frames.clear();
            clock.presentationGroup()->whileStill([&] {
                for (auto &p : players)
                    frames.push_back(p->videoSink()->latest());
            });
            bool still = true;
            for (size_t i = 0; i < players.size(); ++i)
                still = still && players[i]->videoSink()->latest().serial == frames[i].serial;
            if (still)
                break;
        }
        for (const auto &frame : frames) {
            const auto n = sample::readFrameNumber(frame.image);
            EXPECT_TRUE(n.has_value());
            if (n) {
                numbers.push_back(*n);
                EXPECT_EQ(*n, int(std::lround(frame.sourceTime.seconds() * kFps)))
                    << "the picture and its source time agree";
            }
        }
        return numbers;
    }
    int spreadNow()
    {
        const auto n = shownNumbers();
        if (n.empty())
            return 1000;
        return *std::max_element(n.begin(), n.end()) - *std::min_element(n.begin(), n.end());
    }
    // Cameras on different clocks stay apart; a camera whose thread the machine did not run for
    // a while catches up. So the spread is the smallest of the looks over up to two seconds (a
    // busy machine may leave a camera's thread unrun for most of one).
    int spread()
    {
        int best = spreadNow();
        for (int i = 0; i < 100 && best > 1; ++i) {
            runFor(20);
            best = std::min(best, spreadNow());
        }
        return best;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_paths[6][2];
    MasterClock clock;
    std::vector<std::unique_ptr<CameraPlayer>> players;
};

TEST_F(PlayerSyncTest, SixPlayersStartedTogetherStayWithinOneFrame)
{
    const struct {
        float rate;
        double start;
        int runMs;
    } cases[] = {{1.0f, 0.5, 3000}, {4.0f, 0.5, 3000}};
    for (const auto &c : cases) {
        seekAll(MediaTime::fromSeconds(c.start));
        EXPECT_EQ(spread(), 0) << "exact seeks land on the same frame";
        // The clock is the wall's: where the players are follows from the time that really
        // passed, which a loaded machine stretches beyond the while asked for.
        QElapsedTimer wall;
        wall.start();
        setRateAll(c.rate);
        runFor(c.runMs);
        const int s = spread();
        EXPECT_LE(s, 1) << "rate " << c.rate;
        const double expected = c.start + c.rate * double(wall.nsecsElapsed()) / 1e9;
        EXPECT_NEAR(players[0]->currentTime().seconds(), expected, 0.3) << "rate " << c.rate;
        setRateAll(0);
    }
}

TEST_F(PlayerSyncTest, StartedWhileTheirSeeksArePendingTheyRunFromTheSameInstant)
{
    seekAll(MediaTime(1, 1));
    for (auto &p : players)
        p->seek(MediaTime(9, 2));
    QElapsedTimer wall;
    wall.start();
    setRateAll(1.0f);
    runFor(1000);
    EXPECT_LE(spread(), 1);
    EXPECT_NEAR(players[0]->currentTime().seconds(), 4.5 + double(wall.nsecsElapsed()) / 1e9, 0.3);
}

TEST_F(PlayerSyncTest, SeeksAndRateChangesWhilePlayingKeepThemTogether)
{
    seekAll(MediaTime(1, 1));
    setRateAll(1.0f);
    runFor(500);
    EXPECT_LE(spread(), 1);
    // A seek of all players while they play: they continue together from the new time.
    int done = 0;
    for (auto &p : players)
        p->seek(MediaTime(8, 1), [&](bool) { ++done; });
    ASSERT_TRUE(waitUntil([&] { return done == 6; }));
    // A camera that holds its frame only after the others gave up waiting for it (a busy
    // machine) joins them from then on: they are looked at once all of them play.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(players.begin(), players.end(), [](const auto &p) {
            return p->timeControlStatus() == ICameraPlayer::TimeControlStatus::playing;
        });
    }));
    runFor(500);
    EXPECT_LE(spread(), 1) << "after a seek while playing";
    EXPECT_GT(players[0]->currentTime(), MediaTime(8, 1));
    setRateAll(2.0f);
    runFor(500);
    EXPECT_LE(spread(), 1) << "after a rate change";
    setRateAll(0);
    runFor(100);
    EXPECT_LE(spread(), 1) << "paused";
    const MediaTime paused = players[0]->currentTime();
    runFor(200);
    EXPECT_EQ(players[0]->currentTime(), paused);
    setRateAll(-1.0f);
    // Backwards, a camera first decodes the group it stands in: on a slow machine (or under a
    // sanitizer) that takes longer than any fixed stretch.
    ASSERT_TRUE(waitUntil([&] { return players[0]->currentTime() < paused; })) << "backwards";
    runFor(300);
    EXPECT_LE(spread(), 1) << "backwards";
    setRateAll(1.0f);
    runFor(500);
    EXPECT_LE(spread(), 1) << "forward again";
}

TEST_F(PlayerSyncTest, ACameraThatCannotDecodeFastEnoughDropsTogetherWithTheOthers)
{
    // One camera's decoder takes 40 ms a frame: it keeps up with none of these rates. Every camera
    // shows the frame the clock asks for or skips it with the others; no look at them finds one
    // more than a frame from the others, also while they jump to a key frame together.
    const struct {
        float rate;
        int runMs;
    } cases[] = {{1.0f, 1500}, {2.0f, 2000}, {4.0f, 3000}};
    players[2]->setDecodeHook([] { QThread::msleep(40); });
    for (const auto &c : cases) {
        seekAll(MediaTime(1, 2));
        uint64_t dropped = 0;
        for (auto &p : players)
            dropped += p->droppedFrames();
        setRateAll(c.rate);
        QElapsedTimer wall;
        wall.start();
        int worst = 0;
        std::vector<int> worstLook;
        qint64 worstAtMs = 0;
        while (wall.elapsed() < c.runMs) {
            runFor(2);
            const auto look = shownNumbers();
            const int s = look.empty() ? 1000
                                       : *std::max_element(look.begin(), look.end()) -
                                             *std::min_element(look.begin(), look.end());
            if (s > worst) {
                worst = s;
                worstLook = look;
                worstAtMs = wall.elapsed();
            }
        }
        const double expected = 0.5 + c.rate * double(wall.nsecsElapsed()) / 1e9;
        EXPECT_LE(worst, 1) << "rate " << c.rate << ", at " << worstAtMs << " ms the cameras showed "
                            << ::testing::PrintToString(worstLook);
        EXPECT_NEAR(players[0]->currentTime().seconds(), expected, 0.1 * c.rate) << "rate " << c.rate;
        if (c.rate >= 4) {
            uint64_t droppedNow = 0;
            for (auto &p : players)
                droppedNow += p->droppedFrames();
            EXPECT_GT(droppedNow, dropped) << "frames nobody could show are counted as dropped";
        }
        setRateAll(0);
        runFor(100);
    }
}

TEST_F(PlayerSyncTest, TheirThreadsRunALittleBelowTheThreadThatMadeThem)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "threads have a niceness of their own on Linux only";
#else
    // Each player's demuxer and decoder, read from the system's list of this process's threads.
    // A thread lowers itself as the first thing it does: one just started (a decoder starts
    // once its demuxer has the file open) may be listed a moment before it has.
    const int mine = threadpriority::currentNiceness();
    const int below = std::min(19, mine + CameraPlayer::kNiceness);
    std::vector<process_threads::Thread> threads;
    waitUntil([&] {
        threads = process_threads::list({"vp-decode", "vp-demux"});
        return threads.size() >= 12 && std::all_of(threads.begin(), threads.end(),
                                                   [&](const auto &t) { return t.niceness == below; });
    });
    for (const process_threads::Thread &thread : threads)
        EXPECT_EQ(thread.niceness, below) << thread.name.constData();
    EXPECT_GE(threads.size(), 12u) << "six players, two threads each";
#endif
}

} // namespace

} // namespace player_sync_test
