/*
 * Tests a player that shows a built reel's frames on a sink, timed by a virtual clock, with each
 * frame composed on a worker through the fetcher given in its dependencies. A Bed wires a
 * solid-colour source, a clock and a sink into one player. Advancing the clock and then calling
 * tick moves the playhead, and waitIdle pumps the event loop until the composed frame has been
 * handed back. SolidSources can hold the fetcher inside a call, so tests can seek, tick or destroy
 * the player while a frame is in flight and then check which frames reached the sink.
 */
#include "highlights/ReelPreviewPlayer.h"
#include "viewer/media/VideoSink.h"
#include "viewer/media/VirtualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace reel_preview_player_test
{

namespace
{
using Mode = CompilationCompositionInstruction::Mode;
// A 4:3 size, so fitting it into 32x32 later gives 32x24.
const QSize kReelSize(64, 48);
// Serves as both frame rate and frame timescale: 3 s gives 30 frames, and frame 15 has source time
// 15/10 = 1.5 s.
constexpr int kRate = 10;

// Builds an instruction spanning from..to seconds at timescale 600, with its fade measured from
// its own start over its own length, so the 1-to-2 dissolve is half done at 1.5.
std::shared_ptr<const CompilationCompositionInstruction> stretch(double from, double to, Mode mode)
{
    auto in = std::make_shared<CompilationCompositionInstruction>();
    in->start = MediaTime::fromSeconds(from, 600);
    in->end = MediaTime::fromSeconds(to, 600);
    in->mode = mode;
    in->fadeOriginSeconds = from;
    in->fadeTotalDuration = to - from;
    return in;
}

// A 3 s reel at 10 fps: track 1 alone, a 1 s dissolve into track 2, track 2 alone.
ReelBuildResult threeSecondReel()
{
    auto composition = std::make_shared<ReelComposition>();
    composition->trackA().pieces.push_back({QStringLiteral("a.mp4"), 0, 2, 0, 2});
    composition->trackB().pieces.push_back({QStringLiteral("b.mp4"), 0, 2, 1, 2});
    ReelBuildResult reel;
    reel.composition = composition;
    reel.instructions = {stretch(0, 1, Mode::makePassthrough(1)),
                         stretch(1, 2, Mode::makeCrossDissolve(1, 2)),
                         stretch(2, 3, Mode::makePassthrough(2))};
    reel.renderSize = kReelSize;
    reel.frameTimescale = kRate;
    return reel;
}

// Solid red for track 1 and blue for track 2, at the asked size; records every call and can
// hold the worker inside a call until released.
struct SolidSources {
    // One mutex for all fields, because the fetcher runs on the player's worker while the test
    // thread reads and sets them.
    std::mutex mutex; // guards everything below
    std::condition_variable cv;
    bool hold = false;
    // Counts fetcher calls that have announced themselves and not yet been released; waitUntilHeld
    // waits for it to be above zero.
    int waiting = 0;
    std::vector<double> times;
    std::vector<QSize> sizes;

    ReelPreviewPlayer::FrameFetcher fetcher()
    {
        // The lambda captures this, so these sources must outlive every call the player makes.
        return [this](const CompilationCompositionInstruction *instruction, double t, QSize size) {
            std::unique_lock lock(mutex);
            times.push_back(t);
            sizes.push_back(size);
            ++waiting;
            cv.notify_all();
            // Waiting with a predicate drops the mutex while blocked, so setHold on the test
            // thread can take it and release the call.
            cv.wait(lock, [this] { return !hold; });
            --waiting;
            std::map<int32_t, QImage> frames;
            // One solid image per track the instruction needs: track 1 red and any other blue, so
            // an even dissolve comes out near (128, 0, 128).
            for (int32_t track : instruction->requiredSourceTrackIDs()) {
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                image.fill(track == 1 ? Qt::red : Qt::blue);
                frames[track] = image;
            }
            return frames;
        };
    }
    void setHold(bool on)
    {
        std::lock_guard lock(mutex);
        hold = on;
        cv.notify_all();
    }
    // Blocks until the worker sits inside a held call.
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return waiting > 0; });
    }
    std::vector<double> calledTimes()
    {
        std::lock_guard lock(mutex);
        return times;
    }
};

void waitIdle(const ReelPreviewPlayer &player)
{
    // Polls for up to 30 s; each processEvents pass lets the worker's queued hand-back run on this
    // thread. The ASSERT fails the test if the player is still busy.
    QDeadlineTimer deadline(30000);
    while (!player.isIdle() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(player.isIdle());
}

QColor centre(const VideoSink &sink)
{
    const QImage image = sink.latest().image;
    // Samples the middle pixel, (32, 24) at the reel's size; an empty sink gives an invalid
    // colour.
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

void expectColour(QColor actual, QColor expected)
{
    // A tolerance of 3 absorbs rounding in blending, such as 127 or 128 for a half mix.
    EXPECT_NEAR(actual.red(), expected.red(), 3);
    EXPECT_NEAR(actual.green(), expected.green(), 3);
    EXPECT_NEAR(actual.blue(), expected.blue(), 3);
}

struct Bed {
    SolidSources sources;
    VirtualClock clock;
    VideoSink sink;
    // Declared last so it is destroyed first, before the sink, clock and sources it was given.
    std::unique_ptr<ReelPreviewPlayer> player;
    Bed() { player = std::make_unique<ReelPreviewPlayer>(threeSecondReel(), sink, deps()); }
    ReelPreviewPlayer::Dependencies deps()
    {
        ReelPreviewPlayer::Dependencies d;
        d.clock = &clock;
        d.fetchFrames = sources.fetcher();
        return d;
    }
    void advance(double seconds)
    {
        // Seconds become nanosecond ticks, so 1.5 advances the clock by 1 500 000 000.
        clock.advance(int64_t(seconds * 1e9));
        player->tick();
    }
};
} // namespace

TEST(ReelPreviewPlayer, FrameIndexAndPreviewSize)
{
    const struct {
        double t;
        int expected;
    } frames[] = {{-1, 0},    {0, 0},    {0.0999, 0}, {0.1, 1}, {0.3, 3},
                  {2.95, 29}, {3.0, 29}, {99, 29},    {NAN, 0}};
    // The table implies frameIndexAt floors t times the rate and clamps to 0..count-1: 0.0999
    // gives 0, 2.95 gives 29, 3.0 would be 30 and clamps to 29, and negative times and NaN give 0.
    for (const auto &c : frames)
        EXPECT_EQ(ReelPreviewPlayer::frameIndexAt(c.t, kRate, 30), c.expected) << c.t;
    EXPECT_EQ(ReelPreviewPlayer::frameIndexAt(1.0, kRate, 0), 0);

    const struct {
        QSize target;
        QSize expected;
    } sizes[] = {
        {QSize(), QSize(1920, 1440)},           // no view yet: the reel's size
        {QSize(960, 720), QSize(960, 720)},     // half size
        {QSize(1000, 500), QSize(666, 500)},    // fitted inside, even sides
        {QSize(3840, 2880), QSize(1920, 1440)}, // never above the reel's size
    };
    // 1000x500 into a 4:3 reel is height-bound: 500 × 4/3 = 666.7, cut to the even 666; an empty
    // target keeps the reel's size, and larger targets never upscale.
    for (const auto &c : sizes)
        EXPECT_EQ(ReelPreviewPlayer::previewRenderSize(QSize(1920, 1440), c.target), c.expected)
            << c.target.width();
}

TEST(ReelPreviewPlayer, PlaysOnTheClockThroughTheDissolveAndStopsAtTheEnd)
{
    Bed bed;
    ReelPreviewPlayer &player = *bed.player;
    EXPECT_EQ(player.frameCount(), 30);
    // Building the player composes frame 0 on its own.
    waitIdle(player); // the first picture comes without playing
    EXPECT_EQ(player.shownFrame(), 0);
    expectColour(centre(bed.sink), Qt::red);

    int ended = 0;
    QObject::connect(&player, &ReelPreviewPlayer::ended, [&] { ++ended; });
    player.play();
    bed.advance(1.5); // the middle of the dissolve
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5);
    waitIdle(player);
    EXPECT_EQ(player.shownFrame(), 15);
    // Halfway through the dissolve red and blue contribute equally.
    expectColour(centre(bed.sink), QColor(128, 0, 128));
    EXPECT_EQ(bed.sink.latest().sourceTime, MediaTime(15, kRate));

    player.pause();
    bed.advance(5); // a paused playhead stands still
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5);

    player.play();
    // 1.5 + 2.0 = 3.5 runs past the 3 s end: the playhead clamps to 3.0, playback stops, ended
    // fires once and the last frame, 29, is shown.
    bed.advance(2.0); // past the end
    waitIdle(player);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(ended, 1);
    EXPECT_DOUBLE_EQ(player.currentTime(), 3.0);
    EXPECT_EQ(player.shownFrame(), 29);
    expectColour(centre(bed.sink), Qt::blue);

    // Play at the end starts again from the beginning.
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    waitIdle(player);
    expectColour(centre(bed.sink), Qt::red);
}

TEST(ReelPreviewPlayer, AFrameFromBeforeASeekIsDropped)
{
    Bed bed;
    ReelPreviewPlayer &player = *bed.player;
    waitIdle(player);
    QList<double> shown;
    QObject::connect(&player, &ReelPreviewPlayer::frameShown, [&](double t) { shown.append(t); });

    bed.sources.setHold(true);
    // The fetch for 2.5 blocks inside the fetcher, so the seek below happens while it is in
    // flight.
    player.seek(2.5); // composed on the worker, held there
    bed.sources.waitUntilHeld();
    const uint64_t before = player.generation();
    // The new seek raises the generation, so the held frame comes back tagged with an older one
    // and is counted as stale rather than shown.
    player.seek(0.5); // the user moved on before it came back
    EXPECT_GT(player.generation(), before);
    bed.sources.setHold(false);
    waitIdle(player);

    EXPECT_EQ(player.staleFramesDropped(), 1);
    EXPECT_EQ(shown, QList<double>{0.5}); // the frame at 2.5 never reached the sink
    EXPECT_EQ(player.shownFrame(), 5);
    expectColour(centre(bed.sink), Qt::red);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.5);

    // Seeks are clamped to the reel.
    player.seek(-4);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    // Seeks clamp to 0..3 s, and 40 s shows the last frame.
    player.seek(40);
    EXPECT_DOUBLE_EQ(player.currentTime(), 3.0);
    waitIdle(player);
    EXPECT_EQ(player.shownFrame(), 29);
}

TEST(ReelPreviewPlayer, OneFrameInFlightAndTheNewestWins)
{
    Bed bed;
    ReelPreviewPlayer &player = *bed.player;
    waitIdle(player);
    QList<double> shown;
    QObject::connect(&player, &ReelPreviewPlayer::frameShown, [&](double t) { shown.append(t); });

    bed.sources.setHold(true);
    player.play();
    // Frame 1 (0.1 s) enters the fetcher and blocks there.
    bed.advance(0.1); // frame 1 starts and is held
    bed.sources.waitUntilHeld();
    bed.advance(0.1); // frame 2 waits
    // With one frame in flight, a newer request replaces the waiting one, so 0.2 is never fetched.
    // The calls are 0.0 at construction, then 0.1 and 0.3, and no frame is stale by generation.
    bed.advance(0.1); // frame 3 replaces it
    bed.sources.setHold(false);
    waitIdle(player);

    EXPECT_EQ(shown, (QList<double>{0.1, 0.3}));
    const std::vector<double> expected{0.0, 0.1, 0.3};
    EXPECT_EQ(bed.sources.calledTimes(), expected);
    EXPECT_EQ(player.staleFramesDropped(), 0);
}

TEST(ReelPreviewPlayer, FramesAreComposedAtTheViewsSize)
{
    Bed bed;
    ReelPreviewPlayer &player = *bed.player;
    waitIdle(player);
    EXPECT_EQ(bed.sink.latest().image.size(), kReelSize);

    bed.sink.setTargetSize(QSize(32, 32), VideoSink::AspectMode::fit);
    // The sink's size change arrives as a queued event, so it must be delivered before waiting.
    QCoreApplication::processEvents(); // the queued size change
    waitIdle(player);
    EXPECT_EQ(bed.sink.latest().image.size(), QSize(32, 24));
    EXPECT_EQ(bed.sources.sizes.back(), QSize(32, 24));
    expectColour(centre(bed.sink), Qt::red);
}

TEST(ReelPreviewPlayer, AnEmptyReelNeverPlays)
{
    VideoSink sink;
    VirtualClock clock;
    ReelPreviewPlayer::Dependencies deps;
    deps.clock = &clock;
    // An empty build result with no fetcher gives zero frames, so play, seek and the sink all stay
    // untouched.
    ReelPreviewPlayer player(ReelBuildResult{}, sink, deps);
    EXPECT_EQ(player.frameCount(), 0);
    player.play();
    EXPECT_FALSE(player.isPlaying());
    player.seek(1);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    EXPECT_TRUE(player.isIdle());
    EXPECT_TRUE(sink.latest().image.isNull());
}

TEST(ReelPreviewPlayer, APlayerDestroyedWhileAFrameIsComposedGetsNoCall)
{
    Bed bed;
    waitIdle(*bed.player);
    bed.sources.setHold(true);
    bed.player->play();
    bed.advance(0.1);
    bed.sources.waitUntilHeld();
    // reset blocks until the held call ends, so another thread must release it.
    std::thread releaser([&bed] { bed.sources.setHold(false); });
    const uint64_t presentedBefore = bed.sink.presentedCount();
    bed.player.reset(); // waits for the frame; the frame's hand-back finds no player
    releaser.join();
    // Pumping events runs any queued hand-back; an unchanged presented count shows none reached
    // the sink.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The sink outlives the player: a hand-back that reached the destroyed player would show
    // its frame there.
    EXPECT_EQ(bed.sink.presentedCount(), presentedBefore);
}

} // namespace reel_preview_player_test
