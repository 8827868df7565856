// A playing camera player never shows a frame past its presentation limits in the direction of
// play, however late the engine moves it on; paused and after a seek the limits do not hold it.
#include "PlayerTestSupport.h"

#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace presentation_limits_test
{

using namespace player_test;

TEST(PresentationLimits, APlayingPlayerHoldsTheLastFrameInsideItsLimits)
{
    QTemporaryDir dir;
    sample::FileSpec spec;
    spec.fps = 10;
    spec.frames = 40; // 4 s, frame k at k / 10 s
    spec.frameNumbers = true;
    const QString path = dir.filePath("front.mp4");
    ASSERT_TRUE(sample::writeCameraFile(path, spec));
    MasterClock clock;
    CameraPlayer player(&clock, layoutOf({{path, MediaTime(4, 1)}}));
    ASSERT_TRUE(waitUntil([&] { return player.status() == ICameraPlayer::ItemStatus::readyToPlay; }));
    std::vector<int> shown;
    QObject receiver;
    QObject::connect(
        player.videoSink(), &VideoSink::frameChanged, &receiver,
        [&] {
            const VideoSink::Frame f = player.videoSink()->latest();
            if (!f.image.isNull())
                if (const auto n = sample::readFrameNumber(f.image))
                    shown.push_back(*n);
        },
        Qt::QueuedConnection);
    const double inf = std::numeric_limits<double>::infinity();
    const auto shows = [&](int n) { return waitUntil([&] { return !shown.empty() && shown.back() == n; }); };

    // Forwards: frames from 1.5 s on stay off the screen while the clock runs on.
    bool done = false;
    player.seek(MediaTime::fromSeconds(1.0, 600), [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    player.setPresentationLimits(-inf, 1.5);
    player.setRate(1.0f);
    ASSERT_TRUE(waitUntil([&] { return player.currentTime().seconds() > 2.0; }));
    // A loaded machine may still be putting up the frames before the limit when the clock is
    // past it: the picture comes to rest on the last frame inside, and nothing after it shows.
    EXPECT_TRUE(shows(14));
    runFor(300);
    ASSERT_FALSE(shown.empty());
    for (int n : shown)
        EXPECT_LT(n, 15) << n;
    EXPECT_EQ(shown.back(), 14);

    // A seek moves it on: its frame shows, and so does what follows inside the limits.
    player.setRate(0.0f);
    player.setPresentationLimits(2.5, inf);
    player.seek(MediaTime::fromSeconds(2.5, 600));
    EXPECT_TRUE(shows(25));
    player.setRate(1.0f);
    // Playing goes on from there (a loaded machine may drop a frame on the way).
    EXPECT_TRUE(waitUntil([&] { return !shown.empty() && shown.back() >= 28; }));

    // Backwards: frames before 2.5 s stay off the screen.
    shown.clear();
    player.setRate(-1.0f);
    runFor(1000);
    player.setRate(0.0f);
    ASSERT_FALSE(shown.empty());
    for (int n : shown)
        EXPECT_GE(n, 25) << n;

    // Paused, the limits do not hold the picture back.
    player.seek(MediaTime::fromSeconds(1.0, 600));
    EXPECT_TRUE(shows(10));
}

} // namespace presentation_limits_test
