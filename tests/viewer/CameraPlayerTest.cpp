#include "PlayerTestSupport.h"

#include "support/HeldStep.h"

#include "platform/DetachedThread.h"
#include "platform/imaging/ColorCube.h"
#include "platform/media/FrameFilter.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/CameraPlayerDecoder.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"
#include "viewer/media/VirtualClock.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace camera_player_test
{

using namespace player_test;

namespace
{

constexpr double kFps = 36;

int frameNumber(const MediaTime &t)
{
    return int(std::lround(t.seconds() * kFps));
}

class CameraPlayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clipA = writeClip(dir.path(), "a", 108); // 3 s
        clipB = writeClip(dir.path(), "b", 108, kFps, 2);
        ASSERT_FALSE(clipA.isEmpty());
        ASSERT_FALSE(clipB.isEmpty());
    }

    std::unique_ptr<CameraPlayer> makePlayer(std::shared_ptr<const CompositionLayout> layout)
    {
        auto p = std::make_unique<CameraPlayer>(&clock, std::move(layout));
        ICameraPlayer *raw = p.get();
        EXPECT_TRUE(waitUntil([raw] { return raw->status() != ICameraPlayer::ItemStatus::unknown; }));
        return p;
    }

    std::shared_ptr<const CompositionLayout> twoMinutes()
    {
        return layoutOf({{clipA, MediaTime(3, 1)}, {clipB, MediaTime(3, 1)}});
    }

    QTemporaryDir dir;
    QString clipA, clipB;
    MasterClock clock;
};

TEST_F(CameraPlayerTest, ExactSeeksLandOnTheFrameHoldingTheTimeAndCompleteOnce)
{
    auto player = makePlayer(twoMinutes());
    ASSERT_EQ(player->status(), ICameraPlayer::ItemStatus::readyToPlay);
    EXPECT_EQ(player->duration(), MediaTime(6, 1));
    // Times inside a frame's interval, on its start, in the second file, at the very end.
    const struct {
        MediaTime t;
        int frame;
    } cases[] = {{MediaTime(1000, 36000), 1},    {MediaTime(1, 36), 1},  {MediaTime(1999, 36000), 1},
                 {MediaTime(37, 12), 111},       {MediaTime(3, 1), 108}, {MediaTime(0, 1), 0},
                 {MediaTime(59999, 10000), 215}, {MediaTime(10, 1), 215}};
    for (const auto &c : cases) {
        int completions = 0;
        bool finished = false;
        player->seek(c.t, [&](bool f) {
            ++completions;
            finished = f;
        });
        EXPECT_EQ(player->currentTime(), std::min(c.t, MediaTime(6, 1))) << "pending seek reports its target";
        ASSERT_TRUE(waitUntil([&] { return completions > 0; })) << c.t.seconds();
        runFor(30);
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(finished);
        EXPECT_EQ(frameNumber(player->videoSink()->latestSourceTime()), c.frame) << c.t.seconds();
    }
}

TEST_F(CameraPlayerTest, ASeekInterruptedByAnotherCompletesWithFalse)
{
    auto player = makePlayer(twoMinutes());
    std::vector<std::pair<int, bool>> done;
    player->seek(MediaTime(4, 1), [&](bool f) { done.push_back({1, f}); });
    player->seek(MediaTime(1, 1), [&](bool f) { done.push_back({2, f}); });
    ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }));
    runFor(50);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], std::make_pair(1, false));
    EXPECT_EQ(done[1], std::make_pair(2, true));
    EXPECT_EQ(frameNumber(player->videoSink()->latestSourceTime()), 36);
}

TEST_F(CameraPlayerTest, TolerantSeeksLandInsideTheWindow)
{
    auto player = makePlayer(twoMinutes());
    const MediaTime target(25, 10); // 2.5 s
    bool done = false;
    player->seek(target, MediaTime::positiveInfinity(), MediaTime::zero(), [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const MediaTime shown = player->videoSink()->latestSourceTime();
    EXPECT_LE(shown, target);
    EXPECT_EQ(player->currentTime(), shown) << "a tolerant seek reports the frame it landed on";
    done = false;
    const MediaTime frame(1, 36);
    player->seek(MediaTime(4, 1), frame, frame, [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_LE(std::abs(player->videoSink()->latestSourceTime().seconds() - 4.0), 1.0 / 36 + 1e-9);
}

TEST_F(CameraPlayerTest, EmptyRangesAndUnreadableFilesShowBlackWhileTheClockRuns)
{
    const QString missing = dir.path() + "/missing.mp4";
    auto player = makePlayer(layoutOf({{clipA, MediaTime(1, 1)},
                                       {{}, MediaTime(1, 1)},
                                       {missing, MediaTime(1, 1)},
                                       {clipB, MediaTime(3, 1)}}));
    ASSERT_EQ(player->status(), ICameraPlayer::ItemStatus::readyToPlay);
    bool done = false;
    player->seek(MediaTime(3, 2), [&](bool f) { done = f; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QImage shown = player->videoSink()->latest().image;
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(0, 0, 0));
    player->setRate(2.0f);
    // Through the empty range and the missing file into the last file.
    ASSERT_TRUE(waitUntil([&] { return player->videoSink()->latestSourceTime() >= MediaTime(3, 1); }, 60000));
    EXPECT_GE(player->currentTime(), MediaTime(3, 1));
}

TEST_F(CameraPlayerTest, AllFilesUnreadableFailsWithAText)
{
    auto player = makePlayer(layoutOf({{dir.path() + "/none.mp4", MediaTime(1, 1)}}));
    EXPECT_EQ(player->status(), ICameraPlayer::ItemStatus::failed);
    EXPECT_FALSE(player->errorText().isEmpty());
    EXPECT_FALSE(player->duration().isNumeric());
    bool done = false;
    player->seek(MediaTime(1, 2), [&](bool) { done = true; });
    EXPECT_TRUE(waitUntil([&] { return done; })) << "a player that cannot seek still reports back";
}

TEST_F(CameraPlayerTest, PlaysToTheEndAndStopsThereWithANotice)
{
    auto player = makePlayer(layoutOf({{clipA, MediaTime(3, 1)}}));
    int ends = 0;
    QObject::connect(player.get(), &ICameraPlayer::reachedEnd, [&] { ++ends; });
    bool done = false;
    player->seek(MediaTime(27, 10), [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    player->setRate(1.0f);
    ASSERT_TRUE(waitUntil([&] { return ends > 0; }, 60000));
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(player->currentTime(), MediaTime(3, 1));
    EXPECT_EQ(frameNumber(player->videoSink()->latestSourceTime()), 107);
    runFor(50);
    EXPECT_EQ(ends, 1);
}

TEST_F(CameraPlayerTest, ReversePlayShowsFramesInDescendingOrder)
{
    // The clock moves one frame of footage at a time and waits for its picture, so a machine
    // however starved shows every frame: newest first, across the files' boundary, down to 0. At
    // every rate backwards, as forwards, every frame is decoded and shown when the machine keeps up.
    for (const float rate : {-2.0f, -6.0f}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        VirtualClock steps;
        auto player = std::make_unique<CameraPlayer>(&steps, twoMinutes());
        ASSERT_TRUE(waitUntil([&] { return player->status() == ICameraPlayer::ItemStatus::readyToPlay; }));
        bool done = false;
        player->seek(MediaTime(7, 2), [&](bool) { done = true; }); // 3.5 s: frame 126
        ASSERT_TRUE(waitUntil([&] { return done; }));
        std::vector<int> shown;
        uint64_t lastSerial = player->videoSink()->latest().serial;
        QObject::connect(
            player->videoSink(), &VideoSink::frameChanged, player.get(),
            [&] {
                const auto frame = player->videoSink()->latest();
                if (frame.serial != lastSerial)
                    shown.push_back(frameNumber(frame.sourceTime));
                lastSerial = frame.serial;
            },
            Qt::QueuedConnection);
        int ends = 0;
        QObject::connect(player.get(), &ICameraPlayer::reachedEnd, [&] { ++ends; });
        player->setRate(rate);
        ASSERT_TRUE(waitUntil(
            [&] { return player->timeControlStatus() == ICameraPlayer::TimeControlStatus::playing; }));
        const int64_t frameNs = int64_t(std::llround(1e9 / (kFps * std::abs(rate))));
        steps.advance(frameNs / 2); // every picture is awaited in the middle of its frame
        for (int frame = 125; frame >= 0; --frame) {
            ASSERT_TRUE(waitUntil([&] { return !shown.empty() && shown.back() == frame; }))
                << "frame " << frame << ", shown last " << (shown.empty() ? -1 : shown.back());
            steps.advance(frameNs);
        }
        ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
        // From the frame it stood on (put up again as the direction turns) or the one below it.
        ASSERT_FALSE(shown.empty());
        EXPECT_GE(shown.front(), 125);
        EXPECT_EQ(shown.back(), 0);
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], shown[i - 1] - 1) << i;
        EXPECT_EQ(player->currentTime(), MediaTime::zero());
        EXPECT_EQ(player->droppedFrames(), 0u);
    }
}

TEST_F(CameraPlayerTest, PrerollCompletesAndARateChangeCancelsIt)
{
    auto player = makePlayer(twoMinutes());
    std::vector<bool> results;
    player->preroll(1.0f, [&](bool f) { results.push_back(f); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_TRUE(results[0]);
    player->seek(MediaTime(2, 1));
    player->preroll(1.0f, [&](bool f) { results.push_back(f); });
    player->setRate(1.0f);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_FALSE(results[1]);
}

} // namespace

namespace
{

TEST_F(CameraPlayerTest, AFilterSetWhilePausedGradesTheFrameShown)
{
    auto player = makePlayer(twoMinutes());
    bool done = false;
    player->seek(MediaTime(1, 1), [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const auto before = player->videoSink()->latest();
    // A cube that maps every colour to pure red.
    std::vector<float> red(2 * 2 * 2 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 1;
        red[i + 3] = 1;
    }
    auto filter = std::make_shared<FrameFilter>();
    filter->setLUT(ColorCube::fromRGBA(2, red.data(), 8), 1.0);
    player->setFilter(filter);
    ASSERT_TRUE(waitUntil([&] { return player->videoSink()->latest().serial > before.serial; }));
    auto after = player->videoSink()->latest();
    EXPECT_EQ(after.sourceTime, before.sourceTime) << "the same frame, graded";
    EXPECT_EQ(after.image.pixel(80, 80), qRgb(255, 0, 0));
    // Changing the filter's own state shows again too; clearing it gives the picture back.
    filter->clear();
    ASSERT_TRUE(waitUntil([&] { return player->videoSink()->latest().serial > after.serial; }));
    EXPECT_EQ(player->videoSink()->latest().image, before.image);
}

TEST_F(CameraPlayerTest, FramesAreScaledToTheSizeTheViewAsks)
{
    auto player = makePlayer(twoMinutes());
    player->videoSink()->setTargetSize(QSize(80, 80), VideoSink::AspectMode::fit);
    bool done = false;
    player->seek(MediaTime(1, 1), [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(player->videoSink()->latest().image.size(), QSize(80, 60));
    const uint64_t serial = player->videoSink()->latest().serial;
    player->videoSink()->setTargetSize(QSize(80, 80), VideoSink::AspectMode::fill);
    ASSERT_TRUE(waitUntil([&] { return player->videoSink()->latest().serial > serial; }));
    // 106.7 x 80 covers the view: in whole even pixels, 108 x 80.
    EXPECT_EQ(player->videoSink()->latest().image.size(), QSize(108, 80)) << "fill covers; the view crops";
}

TEST_F(CameraPlayerTest, DestroyingAPlayerReturnsWhileItsDecoderIsMidFrame)
{
    for (const float rate : {0.0f, 1.0f}) {
        auto held = std::make_shared<HeldStep>();
        auto player = makePlayer(twoMinutes());
        player->setDecodeHook(HeldStep::hook(held));
        player->seek(MediaTime(2, 1));
        player->setRate(rate);
        ASSERT_TRUE(held->waitEntered());
        int changes = 0;
        QObject::connect(player->videoSink(), &VideoSink::frameChanged, [&] { ++changes; });
        player.reset();
        EXPECT_TRUE(held->release()) << "closing the player waited for its decoder (rate " << rate << ")";
        // The threads end on their own; what they did after the player went reaches nobody.
        EXPECT_TRUE(waitUntil([] { return detachedthread::running() == 0; }, 60000));
        runFor(20);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(CameraPlayerTest, AGradedPlayerClosedMidFrameLetsItsGradingGoOnTheGuiThread)
{
    // The grading object is a GUI-side QObject: whoever holds the last share destroys it. The
    // player is its last owner here, and its decoder is held mid-picture, grading taken, while
    // the player closes.
    for (const float rate : {0.0f, 1.0f}) {
        auto held = std::make_shared<HeldStep>();
        auto player = makePlayer(twoMinutes());
        std::atomic<QThread *> destroyedOn{nullptr};
        std::atomic<bool> destroyed{false};
        {
            auto filter = std::make_shared<FrameFilter>();
            filter->setLUT(ColorCube::identity(2), 1.0);
            QObject::connect(filter.get(), &QObject::destroyed, [&] {
                destroyedOn = QThread::currentThread();
                destroyed = true;
            });
            player->setFilter(filter);
        }
        player->setPictureHook(HeldStep::hook(held));
        player->seek(MediaTime(2, 1));
        player->setRate(rate);
        ASSERT_TRUE(held->waitEntered());
        player.reset();
        EXPECT_TRUE(held->release()) << "closing the player waited for its decoder (rate " << rate << ")";
        EXPECT_TRUE(waitUntil([] { return detachedthread::running() == 0; }, 60000));
        ASSERT_TRUE(destroyed.load()) << "rate " << rate;
        EXPECT_EQ(destroyedOn.load(), QThread::currentThread()) << "rate " << rate;
    }
}

TEST_F(CameraPlayerTest, PlayersMadeAndDroppedInQuickSuccessionLeaveNothingRunning)
{
    // Each round's clock and player go at once while the threads decode, seek or read; the
    // threads finish on what they share.
    for (int round = 0; round < 24; ++round) {
        auto roundClock = std::make_unique<MasterClock>();
        auto player = std::make_unique<CameraPlayer>(roundClock.get(), twoMinutes());
        player->videoSink()->setTargetSize(QSize(64 + round, 48), VideoSink::AspectMode::fit);
        if (round % 3 == 1)
            player->setRate(2.0f);
        if (round % 3 == 2)
            player->seek(MediaTime(round % 6, 1));
        runFor(round % 4 * 3);
        player.reset();
        roundClock.reset();
    }
    EXPECT_TRUE(waitUntil([] { return detachedthread::running() == 0; }, 60000));
}

TEST_F(CameraPlayerTest, APausedPlayersThreadsSleepUntilSomethingChanges)
{
    auto player = makePlayer(twoMinutes());
    bool done = false;
    player->seek(MediaTime(1, 1), [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The demuxer fills its queue and the decoder its frames, then both have nothing to do.
    runFor(300);
    const uint64_t before = player->threadWakeups();
    runFor(500);
    EXPECT_LE(player->threadWakeups() - before, 2u) << "paused, the threads woke on their own";
    // Whatever changes still wakes them: a seek lands, a new size shows the frame again.
    done = false;
    player->seek(MediaTime(5, 2), [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(frameNumber(player->videoSink()->latestSourceTime()), 90);
    const uint64_t serial = player->videoSink()->latest().serial;
    player->videoSink()->setTargetSize(QSize(80, 60), VideoSink::AspectMode::fit);
    ASSERT_TRUE(waitUntil([&] { return player->videoSink()->latest().serial > serial; }));
    EXPECT_EQ(player->videoSink()->latest().image.size(), QSize(80, 60));
    // And playing wakes them as often as the frames need.
    const uint64_t presented = player->presentedFrames();
    player->setRate(1.0f);
    EXPECT_TRUE(waitUntil([&] { return player->presentedFrames() - presented >= 5u; }));
}

// Playing must not make a picture buffer per frame: every picture is scaled into one of a few
// pooled buffers that come back once the sink has moved on, graded there in place.
TEST_F(CameraPlayerTest, PlayingDrawsEveryPictureIntoAFewReusedBuffers)
{
    auto player = makePlayer(twoMinutes());
    player->videoSink()->setTargetSize(QSize(80, 60), VideoSink::AspectMode::fit);
    auto filter = std::make_shared<FrameFilter>();
    std::vector<float> table;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                table.insert(table.end(), {float(1 - r), float(1 - g), float(1 - b), 1.0f});
    filter->setLUT(ColorCube::fromRGBA(2, table.data(), 8), 1.0);
    player->setFilter(filter);
    bool landed = false;
    player->seek(MediaTime(0, 1), [&](bool) { landed = true; });
    ASSERT_TRUE(waitUntil([&] { return landed; }));
    player->setRate(1.0f);
    // Past the first run of decoding and the next: the queue has been full and refilled.
    ASSERT_TRUE(waitUntil([&] { return player->presentedFrames() >= 40; }, 60000));
    const uint64_t warmed = player->pictureBuffersMade();
    EXPECT_GE(warmed, 1u);
    // The queue's pictures (the next few and a run) and the few the sink holds.
    EXPECT_LE(warmed, camera_player::kQueuedFrames + camera_player::kBurstFrames + 4);
    ASSERT_TRUE(waitUntil([&] { return player->presentedFrames() >= 100; }, 60000));
    EXPECT_EQ(player->pictureBuffersMade(), warmed) << "buffers made while playing steadily";
    EXPECT_EQ(player->videoSink()->latest().image.size(), QSize(80, 60));
    // A new size makes buffers of that size; the old ones go.
    player->videoSink()->setTargetSize(QSize(40, 30), VideoSink::AspectMode::fit);
    ASSERT_TRUE(
        waitUntil([&] { return player->videoSink()->latest().image.size() == QSize(40, 30); }, 60000));
    EXPECT_GT(player->pictureBuffersMade(), warmed);
}

} // namespace

} // namespace camera_player_test
