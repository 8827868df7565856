// What the model derives from the sources: the minute markers on the timeline, the source length
// from the players' items, and the frame-timestamp index requests.
#include "PlaybackTestBed.h"

#include "platform/AppPools.h"
#include "viewer/CameraRig.h"

#include <QThread>

#include <atomic>

namespace source_timing_test
{

using namespace fx;

// timelineTimes maps source minute boundaries to timeline times. Only a boundary shown by a normal
// segment gets a marker. Worked cases: at speed 2, source 60 lands at timeline 30. With 50-70
// removed, 60 falls in the gap and 120 maps to 50 + (120 - 70) = 100. A boundary at a segment's
// start is shown, one at its end is not, and one covered only by a replay gets nothing.
TEST(SourceTiming, MinuteMarkersOnlyWhereANormalSegmentShowsTheBoundary)
{
    const struct {
        const char *name;
        EditState edit;
        std::vector<double> boundaries;
        std::vector<double> markers;
    } cases[] = {
        {"one minute", state(60, {seg(0, std::nullopt)}), {}, {}},
        {"removed around the boundary", state(120, {seg(0, 50), seg(70, 120)}), {60}, {}},
        {"speed 2", state(120, {seg(0, 120, "Front", 2.0f)}), {60}, {30}},
        {"shown only by a replay",
         state(120, {seg(0, 50), replaySeg(55, 65), seg(70, std::nullopt)}),
         {60},
         {}},
        {"after a removed range", state(180, {seg(0, 50), seg(70, std::nullopt)}), {60, 120}, {100}},
        {"at a segment's start", state(120, {seg(0, 30), seg(60, std::nullopt)}), {60}, {30}},
        {"at a segment's end", state(120, {seg(0, 60), seg(90, std::nullopt)}), {60}, {}},
    };
    // Markers are compared within 1e-9 because they come from a time-to-seconds conversion rather
    // than exact literals.
    for (const auto &c : cases) {
        const std::vector<double> got = c.edit.timelineTimes(c.boundaries);
        ASSERT_EQ(got.size(), c.markers.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.markers[i], 1e-9) << c.name;
    }
}

class SourceTimingModel : public PlaybackTestBed
{
};

TEST_F(SourceTimingModel, MinuteMarkersFollowEveryChangeOfTheSegments)
{
    // One open-ended segment shows every boundary, at 60 and 120.
    auto model = openWith({seg(0, std::nullopt)}, 3);
    EXPECT_EQ(model->minuteBoundaryTLTimes(), (std::vector<double>{60, 120}));
    // setEditSegments recomputes the markers. 60 now lies in the removed 50-70, and 120 maps to 50
    // + 50 = 100.
    model->setEditSegments({seg(0, 50), seg(70, std::nullopt)});
    EXPECT_EQ(model->minuteBoundaryTLTimes(), (std::vector<double>{100}));
    // The footage ends at 50, before the first boundary, so no marker is left.
    model->setEditSegments({seg(0, 50)});
    EXPECT_TRUE(model->minuteBoundaryTLTimes().empty());
}

TEST_F(SourceTimingModel, TheLongestItemIsTheSourceLength)
{
    // Each layout is one empty span of the given length.
    const auto layout = [](double seconds) {
        CompositionLayout::Builder b;
        b.appendEmpty(t(seconds));
        return b.build();
    };
    CameraRig rig(
        [this](const QString &, std::shared_ptr<const CompositionLayout> l) {
            return std::unique_ptr<ICameraPlayer>(
                std::make_unique<FakeCameraPlayer>(&clock, l, FakeCameraPlayer::Options{}));
        },
        AppPools::current().general());
    // The lengths differ by 0.2 s so the maximum is distinguishable.
    rig.build({{"Front", layout(59.8)}, {"Rear", layout(60.0)}, {"Left Pillar", layout(60.0)}});
    // No item is ready yet: no length is known.
    EXPECT_EQ(rig.longestItemDuration(), MediaTime::zero());
    // After settle the fake items are ready. The longest, 60 s, is reported on a timescale of 600.
    settle();
    EXPECT_EQ(rig.longestItemDuration(), t(60.0));
    EXPECT_EQ(rig.longestItemDuration().timescale(), 600);
}

TEST_F(SourceTimingModel, AnIndexIsBuiltOnceAndAnEmptyOneIsAskedForAgain)
{
    // Atomic because the builder runs on a pool thread while the test reads these values.
    std::atomic<int> builds{0};
    std::atomic<bool> empty{true};
    CameraRig rig(
        [this](const QString &, std::shared_ptr<const CompositionLayout> l) {
            return std::unique_ptr<ICameraPlayer>(
                std::make_unique<FakeCameraPlayer>(&clock, l, FakeCameraPlayer::Options{}));
        },
        AppPools::current().general());
    rig.setFrameIndexBuilder(
        [&](const QString &, const CameraSources &, const MinuteDurations &, const FrameSampleWindow &) {
            ++builds;
            // The sleep keeps the build in flight long enough for the second request and the
            // isIndexBuilding check to see it running.
            QThread::msleep(20);
            // Either no timestamps or two frames 1/36 s apart, so the test can switch between an
            // empty and a usable index.
            return empty ? std::vector<MediaTime>{} : std::vector<MediaTime>{t(0), t(1.0 / 36)};
        });
    CompositionLayout::Builder b;
    b.appendEmpty(t(60));
    rig.build({{"Front", b.build()}});
    // Polls up to 30000 times at 2 ms (about a minute). settle lets the finished build reach the
    // rig.
    const auto waitIdle = [&] {
        for (int i = 0; i < 30000 && rig.isIndexBuilding("Front"); ++i) {
            QThread::msleep(2);
            settle();
        }
    };
    rig.requestFrameSampleIndex("Front", t(0));
    // A request made while a build runs starts no second build: builds stays at 1.
    rig.requestFrameSampleIndex("Front", t(0));
    EXPECT_TRUE(rig.isIndexBuilding("Front"));
    waitIdle();
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(rig.isIndexBuilding("Front"));
    // An empty result is not stored, which is why the next request builds again.
    EXPECT_EQ(rig.frameSampleIndex().count("Front"), 0u); // nothing kept
    empty = false;
    rig.requestFrameSampleIndex("Front", t(0));
    waitIdle();
    EXPECT_EQ(builds, 2);
    ASSERT_EQ(rig.frameSampleIndex().count("Front"), 1u);
    // A stored index is returned as is, so builds stays at 2.
    rig.requestFrameSampleIndex("Front", t(0)); // kept indexes are not built again
    waitIdle();
    EXPECT_EQ(builds, 2);
    // A camera without a player is never built.
    rig.requestFrameSampleIndex("Rear", t(0));
    EXPECT_FALSE(rig.isIndexBuilding("Rear"));
}

} // namespace source_timing_test
