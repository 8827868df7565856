#include "EditFixtures.h"

#include "viewer/TrashRemap.h"

#include <gtest/gtest.h>

namespace trash_remap_test
{

using namespace fx;

namespace
{
const QStringList kKeys = {"2024-01-01_10-00", "2024-01-01_10-01", "2024-01-01_10-02"};

MinuteDurations minutes()
{
    MinuteDurations d;
    for (const QString &k : kKeys)
        d[k] = t(60);
    return d;
}

TrashRemap middleTrashed()
{
    return TrashRemap({kKeys[1]}, kKeys, minutes());
}
} // namespace

TEST(TrashRemap, SegmentsOfThreeMinutesMiddleTrashed)
{
    const TrashRemap r = middleTrashed();
    EXPECT_EQ(r.newTotal(), 120);
    const EditState old = state(180, {seg(30, 150), seg(70, 100), seg(70, std::nullopt)});
    const EditState next = r.remap(old, "Front");
    ASSERT_EQ(next.segments.size(), 2u);
    EXPECT_EQ(next.segments[0].startTime, t(30));
    EXPECT_EQ(*next.segments[0].endTime, t(90));
    EXPECT_EQ(next.segments[0].id, old.segments[0].id);
    EXPECT_EQ(next.segments[1].startTime, t(60));
    EXPECT_FALSE(next.segments[1].endTime);
    EXPECT_EQ(next.sourceDuration, t(120));
}

TEST(TrashRemap, InOutAndKeyframesLandOnTheSameFootage)
{
    const TrashRemap r = middleTrashed();
    EditState old = state(180, {seg(0, std::nullopt)});
    old.inPoint = t(90);
    old.outPoint = t(190);
    old.plateTracks = {track({45, 75}), track({})};
    const EditState next = r.remap(old, "Front");
    EXPECT_EQ(*next.inPoint, t(60));
    EXPECT_EQ(*next.outPoint, t(120));
    ASSERT_EQ(next.plateTracks.size(), 1u);
    EXPECT_EQ(keyframeSeconds(next.plateTracks[0]), (std::vector<double>{45, 60}));
}

TEST(TrashRemap, TimelineTimesGoThroughTheEdit)
{
    // The edit shows source 150-180 first (timeline 0-30), then source 0-30 (timeline 30-60).
    // An In point at timeline 10 is source 160: after the middle minute goes it is source 100,
    // still timeline 10. Mapping the timeline value as a source time would put it elsewhere.
    const TrashRemap r = middleTrashed();
    EditState old = state(180, {seg(150, 180), seg(0, 30, "Rear")});
    old.inPoint = t(10);
    old.outPoint = t(40);
    old.plateTracks = {track({20, 35})};
    const EditState next = r.remap(old, "Front");
    EXPECT_EQ(*next.inPoint, t(10));
    EXPECT_EQ(*next.outPoint, t(40));
    EXPECT_EQ(keyframeSeconds(next.plateTracks[0]), (std::vector<double>{20, 35}));
}

TEST(TrashRemap, EverythingDroppedLeavesOneOpenSegment)
{
    const TrashRemap last({kKeys[2]}, kKeys, minutes());
    EditState old = state(180, {seg(130, 170, "Rear")});
    old.inPoint = t(10);
    const EditState next = last.remap(old, "Front");
    ASSERT_EQ(next.segments.size(), 1u);
    EXPECT_EQ(next.segments[0].cameraLabel, "Rear");
    EXPECT_FALSE(next.segments[0].endTime);
    // In lay on the trashed last minute with nothing after it: cleared.
    EXPECT_FALSE(next.inPoint);

    const TrashRemap first({kKeys[0]}, kKeys, minutes());
    EXPECT_FALSE(first.backward(30).has_value());
}

} // namespace trash_remap_test
