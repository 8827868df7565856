/*
 * Tests AnglePickerViewModel: first its static rules for stepping to an adjacent indexed frame and
 * for stepping by frame rate, then a picker on the viewer test bed with an injected index builder.
 * The picker tests check in and out marks, that selecting another camera stops playback and clears
 * the marks, that a camera's index arriving after the switch is dropped, and how stepping and
 * seeking use the index and clamp. Builders run on the general pool, so the tests poll with
 * waitUntil while processing events.
 */
#include "ViewerTestBed.h"

#include "platform/AppPools.h"
#include "viewer/AnglePickerViewModel.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace angle_picker_test
{

using namespace fx;

namespace
{

// Polls `done` while processing events and sleeping 1 ms, for up to 60 s of wall time; it returns
// the last result, so a timeout fails the assertion instead of hanging.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return done();
}

// Three frame times, at 0, 20 and 40 in units of 1/600 s.
const std::vector<MediaTime> kIndex = {MediaTime(0, 600), MediaTime(20, 600), MediaTime(40, 600)};

} // namespace

TEST(AnglePickerRules, AdjacentFrames)
{
    const MediaTime length(600, 600);
    // From the frame at 20, forward gives 40 and backward gives 0.
    EXPECT_EQ(AnglePickerViewModel::adjacentFrameTime(kIndex, MediaTime(20, 600), length, true),
              MediaTime(40, 600));
    EXPECT_EQ(AnglePickerViewModel::adjacentFrameTime(kIndex, MediaTime(20, 600), length, false),
              MediaTime(0, 600));
    // 2 ms after a frame still counts as on it.
    EXPECT_EQ(AnglePickerViewModel::adjacentFrameTime(kIndex, t(0.0353), length, false), MediaTime(0, 600));
    // There is no frame after the last or before the first, so no time is given.
    EXPECT_FALSE(AnglePickerViewModel::adjacentFrameTime(kIndex, MediaTime(40, 600), length, true));
    EXPECT_FALSE(AnglePickerViewModel::adjacentFrameTime(kIndex, MediaTime(0, 600), length, false));
    // With a length of 40/600, the frame at 40 is not a target to step forward to.
    EXPECT_FALSE(
        AnglePickerViewModel::adjacentFrameTime(kIndex, MediaTime(20, 600), MediaTime(40, 600), true));
}

TEST(AnglePickerRules, FrameRateSteps)
{
    struct Case {
        float rate;
        int frames;
        double from;
        double expected;
    } cases[] = {{29.97f, 1, 0, 1.0 / 30}, {0.4f, 1, 0, 1},  {0, 1, 0, 1.0 / 24},
                 {-5, 1, 0, 1.0 / 24},     {30, -5, 0.1, 0}, {30, 5, 59.95, 60}};
    for (const Case &c : cases) {
        const MediaTime r = AnglePickerViewModel::steppedTime(t(c.from), c.frames, c.rate, t(60));
        EXPECT_NEAR(r.seconds(), c.expected, 1e-9) << c.rate << " " << c.frames;
    }
}

using AnglePicker = ViewerTestBed;

TEST_F(AnglePicker, MarksClearEachOtherAndSelectionResetsThem)
{
    const ViewerSources s = sources({"Front", "Rear"}, 1);
    // Front's builder waits on this flag on the worker, so Front's index can be made to arrive
    // after Rear is selected.
    std::atomic<bool> releaseFront{false};
    auto builder = [&](const QString &label, const CameraSources &, const MinuteDurations &,
                       const FrameSampleWindow &) {
        if (label == "Front") {
            while (!releaseFront)
                QThread::msleep(1);
            return kIndex;
        }
        return std::vector<MediaTime>{MediaTime(7, 600)};
    };
    auto factory = environment().playerFactory;
    AnglePickerViewModel picker(s.cameraSources, s.minuteDurations, "Front", MediaTime::zero(), 30.0f,
                                factory, builder, AppPools::current().general());
    // Marks and playback need the player, which is created asynchronously.
    ASSERT_TRUE(waitUntil([&] { return picker.player() != nullptr; }));
    EXPECT_EQ(picker.availableLabels(), (QStringList{"Front", "Rear"}));
    picker.setInPoint(t(10));
    // An out point before the in point clears the in point; likewise an in point after the out
    // point clears the out point.
    picker.setOutPoint(t(5));
    EXPECT_FALSE(picker.inPoint());
    picker.setInPoint(t(5));
    EXPECT_FALSE(picker.outPoint());
    picker.setOutPoint(t(8));
    EXPECT_TRUE(picker.canAddToSequence());

    picker.togglePlay();
    EXPECT_TRUE(picker.isPlaying());
    // Selecting another camera pauses playback and clears both marks.
    picker.select("Rear");
    EXPECT_FALSE(picker.isPlaying());
    EXPECT_FALSE(picker.inPoint());
    EXPECT_FALSE(picker.outPoint());
    // Rear's one-time index arrives while Front's builder is still held.
    ASSERT_TRUE(waitUntil([&] { return picker.sampleIndex().has_value(); }));
    releaseFront = true;
    // Front's index arrives late and is dropped.
    ASSERT_TRUE(waitUntil([&] { return !picker.sampleIndexBuilding(); }));
    // Extra rounds give Front's late result time to be delivered, so the checks below show it did
    // not replace Rear's.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_TRUE(picker.sampleIndex());
    // One entry: still Rear's index.
    EXPECT_EQ(picker.sampleIndex()->size(), 1u);
}

TEST_F(AnglePicker, StepsUseTheIndexAndSeekClamps)
{
    const ViewerSources s = sources({"Front"}, 1);
    auto builder = [](const QString &, const CameraSources &, const MinuteDurations &,
                      const FrameSampleWindow &) { return kIndex; };
    AnglePickerViewModel picker(s.cameraSources, s.minuteDurations, "Front", MediaTime::zero(), 30.0f,
                                environment().playerFactory, builder, AppPools::current().general());
    ASSERT_TRUE(waitUntil([&] { return picker.sampleIndex().has_value(); }));
    EXPECT_TRUE(picker.duration().isNumeric());
    picker.seek(MediaTime(20, 600));
    // One frame forward from 20 lands on the next indexed time, 40.
    picker.stepFrame(1);
    EXPECT_EQ(picker.currentTime(), MediaTime(40, 600));
    picker.stepFrame(-1);
    EXPECT_EQ(picker.currentTime(), MediaTime(20, 600));
    picker.stepFrame(5); // never the index
    // Five frames at 30 fps from 20/600 s: 20/600 + 5/30 s.
    EXPECT_NEAR(picker.currentTime().seconds(), 20.0 / 600 + 5.0 / 30, 1e-9);
    // Seeks clamp to zero below and to the duration, at a timescale of 600, above.
    picker.seek(t(-3));
    EXPECT_TRUE(picker.currentTime().isZero());
    picker.seek(t(1e6));
    EXPECT_EQ(picker.currentTime(), MediaTime::fromSeconds(picker.duration().seconds(), 600));
}

} // namespace angle_picker_test
