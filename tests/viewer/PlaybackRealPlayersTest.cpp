// The playback engine over the FFmpeg players and generated footage whose pictures carry their
// frame numbers (frame k shows source time k / fps in every camera).

#include "EditFixtures.h"
#include "RealPlayersModel.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace playback_real_players_test
{

using namespace fx;

namespace
{
constexpr double kFps = 10;

// Polls the condition about every 2 ms while running the Qt event loop, so queued signals such as
// frame changes and scheduler callbacks reach this thread. The condition is checked once more
// after the loop, so it is still reported true when it turns true right at the deadline. The
// default wait is 60 s.
bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return done();
}

// Runs the event loop for a fixed time. The condition is never met, so the call always lasts the
// full ms.
void pump(int ms)
{
    waitUntil([] { return false; }, ms);
}

class RealPlayback : public ::testing::Test
{
  protected:
    // Writes the generated event into the temporary folder with frame numbers drawn into every
    // picture. readFrameNumber can then tell which frame any camera shows. Telemetry is left out.
    void SetUp() override
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        spec.minutes = 2;
        spec.secondsPerMinute = 2;
        spec.fps = kFps;
        spec.frameNumbers = true;
        spec.telemetry = false;
        folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
        // An assert in SetUp ends the test before any body runs when no footage could be written.
        ASSERT_FALSE(folder.isEmpty());
    }

    // With a non-empty edit, the segments are saved for the folder before opening, so the model
    // loads them. An empty edit saves nothing, and the model opens on the event's own footage.
    std::unique_ptr<ViewerViewModel> openReady(const std::vector<EditSegment> &edit = {})
    {
        if (!edit.empty())
            EditSegmentStore(defaults, sidecar).save(edit, folder);
        return player_test::openWithRealPlayers(folder, defaults, sidecar, Scheduler::qt(), clock, receiver);
    }

    // The number in the picture a camera shows now (nullopt before any frame).
    static std::optional<int> shownNumber(ViewerViewModel &model, const QString &label)
    {
        // A null image means the player has decoded nothing yet. readFrameNumber returns an
        // optional, so a picture whose number cannot be read also gives nullopt.
        const VideoSink::Frame frame = model.cameraRig().player(label)->videoSink()->latest();
        if (frame.image.isNull())
            return std::nullopt;
        return sample::readFrameNumber(frame.image);
    }
    // Waits until every camera shows the frame of the source time.
    static bool allShow(ViewerViewModel &model, int number)
    {
        // A camera with no frame compares unequal to the number, so it counts as not yet there
        // until the wait ends.
        return waitUntil([&] {
            for (const QString &label : model.cameraRig().labels())
                if (shownNumber(model, label) != number)
                    return false;
            return true;
        });
    }

    // Declared before defaults because the initializer of defaults calls dir.filePath. Members are
    // built in declaration order.
    QTemporaryDir dir;
    QString folder;
    UserDefaults defaults{dir.filePath("defaults.json")};
    EventSidecarStore sidecar;
    QObject receiver;
    // The receiver is the context object of the tests' queued connections. Qt drops those
    // connections when the receiver is destroyed along with the fixture.
    MasterClock clock;
};
} // namespace

TEST_F(RealPlayback, SixCamerasInStepAfterPlayAndPauseAndExactSeeks)
{
    auto model = openReady();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->cameraRig().labels().size(), 6);
    // The 1e-9 keeps a product like 0.3 * 10 = 2.9999… from flooring one frame low. For example,
    // 1.25 s gives floor(12.5) = 12, and 3.05 s gives 30.
    for (const double at : {0.0, 1.25, 2.0, 3.05}) {
        model->seek(t(at));
        EXPECT_TRUE(allShow(*model, int(std::floor(at * kFps + 1e-9)))) << at;
    }
    model->seek(t(0.5));
    ASSERT_TRUE(allShow(*model, 5));
    model->play();
    // Paused once the clock has run a second, however long the six decoders take to start and
    // keep up (a wall-clock while can end before the first frame after the start is shown).
    ASSERT_TRUE(waitUntil([&] { return model->currentTime().seconds() >= 1.5; }, 60000));
    model->pause(true);
    // The result is ignored. Only the in-step check that follows decides the test.
    waitUntil([&] {
        for (const QString &label : model->cameraRig().labels())
            if (model->cameraRig().player(label)->timeControlStatus() !=
                ICameraPlayer::TimeControlStatus::paused)
                return false;
        return true;
    });
    // Paused, the cameras settle in step (a frame already decoded may still land) past where the
    // play began.
    std::vector<int> numbers;
    // Passes once all six cameras show a frame, no two differ by more than one, and the lowest is
    // past frame 5, the frame at 0.5 s where play began.
    const bool inStep = waitUntil([&] {
        numbers.clear();
        for (const QString &label : model->cameraRig().labels())
            if (const auto n = shownNumber(*model, label))
                numbers.push_back(*n);
        if (numbers.size() != 6)
            return false;
        const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
        return *hi - *lo <= 1 && *lo > 5;
    });
    EXPECT_TRUE(inStep) << ::testing::PrintToString(numbers);
}

TEST_F(RealPlayback, GapJumpNeverShowsRemovedFootage)
{
    // Source [1.5, 2.5) is removed.
    auto model = openReady({seg(0, 1.5), seg(2.5, std::nullopt)});
    ASSERT_TRUE(model);
    std::vector<int> shown;
    VideoSink *sink = model->cameraRig().player("Front")->videoSink();
    // Queued to the receiver, so each frame change is recorded on this thread while waitUntil
    // pumps events.
    QObject::connect(
        sink, &VideoSink::frameChanged, &receiver,
        [&] {
            const VideoSink::Frame f = sink->latest();
            if (!f.image.isNull())
                if (const auto n = sample::readFrameNumber(f.image))
                    shown.push_back(*n);
        },
        Qt::QueuedConnection);
    model->seek(t(1.0));
    ASSERT_TRUE(allShow(*model, 10));
    model->play();
    // Timeline 2.0 s lies past the cut at timeline 1.5 s, so the jump has happened by the time
    // this wait ends.
    ASSERT_TRUE(waitUntil([&] { return model->currentTime().seconds() > 2.0; }, 60000));
    model->pause(true);
    // The removed source range [1.5, 2.5) s is frames 15 to 24 at 10 fps.
    for (int n : shown)
        EXPECT_FALSE(n >= 15 && n < 25) << n;
    // Exactly one jump over the single cut is recorded.
    EXPECT_EQ(model->playback().gapJumpLatenciesMs().size(), 1u);
}

TEST_F(RealPlayback, StopsAtTheEnd)
{
    auto model = openReady();
    ASSERT_TRUE(model);
    model->seek(t(3.6));
    // Gives the seek to 3.6 s time to proceed before play starts.
    pump(50);
    model->play();
    ASSERT_TRUE(waitUntil([&] { return !model->isPlaying(); }, 60000));
    // Stopping at the end leaves the playhead on the duration and the rate back at 1.
    EXPECT_EQ(model->currentTime(), model->duration());
    EXPECT_EQ(model->rate(), 1.0f);
}

TEST_F(RealPlayback, ExactStepsOnTheFrameIndex)
{
    auto model = openReady();
    ASSERT_TRUE(model);
    // Exact steps need Front's frame sample index, so the test waits until the rig holds an entry
    // for Front.
    model->requestFrameSampleIndex("Front");
    ASSERT_TRUE(waitUntil([&] { return model->cameraRig().frameSampleIndex().count("Front") > 0; }));
    model->seek(t(0.95));
    ASSERT_TRUE(allShow(*model, 9));
    // Starting from frame 9 at 0.95 s, each step forward must show the next frame, from 10 to 13.
    // The step back then returns to 12.
    for (int expected = 10; expected <= 13; ++expected) {
        model->step(1);
        EXPECT_TRUE(allShow(*model, expected)) << expected;
    }
    model->step(-1);
    EXPECT_TRUE(allShow(*model, 12));
}

TEST_F(RealPlayback, SegmentThumbnailsShowTheirSegmentsFrames)
{
    auto model = openReady({seg(0, 1.5), seg(2.5, 3.0, "Rear"), seg(3.0, std::nullopt, "Left Pillar")});
    ASSERT_TRUE(model);
    const std::vector<EditSegment> segments = model->editSegments();
    for (const EditSegment &segment : segments)
        model->requestThumbnail(segment);
    ASSERT_TRUE(waitUntil([&] {
        for (const EditSegment &segment : segments)
            if (!model->cachedThumbnail(segment))
                return false;
        return true;
    }));
    // 1 s after the start, or 0.1 s before the end of a shorter segment; past the footage its
    // last frame.
    const int expected[] = {10, 29, 39};
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto picture = model->cachedThumbnail(segments[i]);
        ASSERT_TRUE(picture);
        EXPECT_EQ(sample::readFrameNumber(*picture), expected[i]) << i;
    }
    // A request answered after the footage was reloaded is dropped.
    EditSegment other = segments[0];
    // A new id makes the copy an uncached segment, so a request is really put in flight. The
    // reload drops it, and the copy ends neither cached nor failed.
    other.id = QUuid::createUuid();
    model->requestThumbnail(other);
    EXPECT_TRUE(model->thumbnails().isInFlight(other));
    model->thumbnails().sourcesReloaded();
    pump(500);
    EXPECT_FALSE(model->cachedThumbnail(other));
    EXPECT_FALSE(model->thumbnails().hasFailed(other));
}

TEST_F(RealPlayback, StopsAtTheStartPlayingBackwards)
{
    auto model = openReady();
    ASSERT_TRUE(model);
    model->seek(t(0.6));
    ASSERT_TRUE(allShow(*model, 6));
    model->setRate(-1.0f);
    model->play();
    ASSERT_TRUE(waitUntil([&] { return !model->isPlaying(); }, 60000));
    EXPECT_EQ(model->currentTime(), MediaTime::zero());
    // Reaching the start stops play. The rate is reported as 1 again, -1 is kept as the rate at
    // the last pause, and the next play needs a preroll.
    EXPECT_EQ(model->playback().rateAtLastPause(), -1.0f);
    EXPECT_EQ(model->rate(), 1.0f);
    EXPECT_TRUE(model->playback().needsFirstPlayPreroll());
    // Every camera is brought back to the first frame.
    EXPECT_TRUE(allShow(*model, 0));
}

TEST_F(RealPlayback, SkimShowsTheHoveredFramesAndReturnsToThePlayhead)
{
    auto model = openReady({seg(0, 1.5), seg(2.5, std::nullopt)});
    ASSERT_TRUE(model);
    model->seek(t(0.5));
    ASSERT_TRUE(allShow(*model, 5));
    // Timeline 2.0 s is source 3.0 s; a skim frame may be one frame off.
    for (const double hover : {1.7, 1.9, 2.0})
        model->skim(t(hover));
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &label : model->cameraRig().labels()) {
            const auto n = shownNumber(*model, label);
            if (!n || std::abs(*n - 30) > 1)
                return false;
        }
        // The wait also needs the last skim seek to have landed, so the return to the playhead is
        // not raced by a stale skim frame.
        return !model->playback().skimSeekInFlight();
    }));
    // Skimming moves only the pictures. The playhead stays at 0.5 s, and clearing the skim brings
    // back frame 5.
    EXPECT_NEAR(model->currentTime().seconds(), 0.5, 1e-9);
    model->skim(std::nullopt);
    EXPECT_TRUE(allShow(*model, 5));
}

TEST_F(RealPlayback, TheSplitMirrorShowsTheActiveCamerasFramesUngraded)
{
    auto model = openReady();
    ASSERT_TRUE(model);
    model->seek(t(1.25));
    ASSERT_TRUE(allShow(*model, 12));
    model->setUpSplitMirror();
    ASSERT_TRUE(waitUntil([&] { return model->splitMirrorReady(); }));
    ICameraPlayer *mirror = model->splitMirrorPlayer();
    ASSERT_TRUE(mirror);
    // No filter on the mirror player means its frames are shown ungraded.
    EXPECT_EQ(mirror->filter(), nullptr);
    const auto mirrorShows = [&](int number) {
        return waitUntil([&] {
            const VideoSink::Frame f = mirror->videoSink()->latest();
            return !f.image.isNull() && sample::readFrameNumber(f.image) == number;
        });
    };
    EXPECT_TRUE(mirrorShows(12));
    model->seek(t(2.05));
    // 2.05 s at 10 fps is frame 20.
    EXPECT_TRUE(mirrorShows(20));
    model->play();
    pump(600);
    model->pause(true);
    pump(150);
    const auto front = shownNumber(*model, "Front");
    const VideoSink::Frame f = mirror->videoSink()->latest();
    ASSERT_TRUE(front);
    ASSERT_FALSE(f.image.isNull());
    const auto mirrored = sample::readFrameNumber(f.image);
    ASSERT_TRUE(mirrored);
    // The mirror may lag or lead the active camera by one frame.
    EXPECT_LE(std::abs(*mirrored - *front), 1);
    EXPECT_GT(*front, 21); // it played
}

TEST_F(RealPlayback, StartsAfterAFastPauseKeepTheSixInStep)
{
    auto model = openReady();
    ASSERT_TRUE(model);
    model->setRate(2.0f);
    model->play();
    pump(500);
    model->pause(true);
    model->setRate(1.0f);
    model->play(); // exact seeks of all six and a preroll before the start
    pump(500);
    model->pause(true);
    // The pause's exact seeks land in their own time on a loaded machine; the six must then agree.
    std::vector<int> numbers;
    auto spread = [&] {
        numbers.clear();
        for (const QString &label : model->cameraRig().labels())
            if (const auto n = shownNumber(*model, label))
                numbers.push_back(*n);
        // When a camera has no frame yet, the size check returns 1000, which fails the ≤ 1 test.
        if (std::ssize(numbers) != model->cameraRig().labels().size())
            return 1000;
        const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
        return *hi - *lo;
    };
    // The master's own clock reaches the paused time when its seek lands, as the pictures do.
    const auto agreed = [&] {
        return model->currentTime() == model->timelineTime(model->cameraRig().master()->currentTime());
    };
    // The wait result is ignored. The expectations after a further 50 ms of late frames decide the
    // outcome.
    waitUntil([&] { return spread() <= 1 && agreed(); }, 60000);
    pump(50);
    EXPECT_LE(spread(), 1) << "frames shown: " << ::testing::PrintToString(numbers);
    EXPECT_EQ(model->currentTime(), model->timelineTime(model->cameraRig().master()->currentTime()));
}

TEST_F(RealPlayback, BackwardsGapJumpNeverShowsRemovedFootage)
{
    // Source [1.5, 2.5) is removed; playing backwards from source 3.0 jumps to frame 14.
    auto model = openReady({seg(0, 1.5), seg(2.5, std::nullopt)});
    ASSERT_TRUE(model);
    std::vector<int> shown;
    // Every camera's frames are recorded, since any of them could show removed footage during a
    // backward jump.
    for (const QString &label : model->cameraRig().labels()) {
        VideoSink *sink = model->cameraRig().player(label)->videoSink();
        QObject::connect(
            sink, &VideoSink::frameChanged, &receiver,
            [&shown, sink] {
                const VideoSink::Frame f = sink->latest();
                if (!f.image.isNull())
                    if (const auto n = sample::readFrameNumber(f.image))
                        shown.push_back(*n);
            },
            Qt::QueuedConnection);
    }
    model->seek(t(2.0));
    // Timeline 2.0 s is source 3.0 s, frame 30. Playing backwards to below timeline 1.0 s crosses
    // the cut, landing on frame 14, the last frame before the removed range.
    ASSERT_TRUE(allShow(*model, 30));
    model->setRate(-1.0f);
    model->play();
    ASSERT_TRUE(waitUntil([&] { return model->currentTime().seconds() < 1.0; }, 60000));
    model->pause(true);
    pump(100);
    ASSERT_FALSE(shown.empty());
    for (int n : shown)
        EXPECT_FALSE(n >= 15 && n < 25) << n;
    EXPECT_EQ(model->playback().gapJumpLatenciesMs().size(), 1u);
    // The active camera stays Front after the backward jump.
    EXPECT_EQ(model->activeCameraLabel(), "Front");
}

} // namespace playback_real_players_test
