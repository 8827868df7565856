// The viewer's rules around its timeline: cameras offered, the music lane's span and the scroll
// scrub.
#include "TimelineFixtures.h"

#include "ui/viewer/TimelineSection.h"

#include <gtest/gtest.h>

namespace timeline_section_test
{

using namespace timelinefixture;

TEST(TimelineSection, AvailableCamerasInKeyOrder)
{
    // The order is fixed by camera position, not by the input: six cameras come out left side,
    // front, rear, then right side, and an empty input gives an empty list.
    EXPECT_EQ(timelinesection::availableCameras({"Rear", "Front"}), (QStringList{"Front", "Rear"}));
    EXPECT_EQ(
        timelinesection::availableCameras(
            {"Front", "Rear", "Left Repeater", "Right Repeater", "Left Pillar", "Right Pillar"}),
        (QStringList{"Left Repeater", "Left Pillar", "Front", "Rear", "Right Pillar", "Right Repeater"}));
    EXPECT_TRUE(timelinesection::availableCameras({}).isEmpty());
}

TEST(TimelineSection, MusicLaneSpan)
{
    using timelinesection::musicLaneSpan;
    // With no second value the end is the first value capped at the last one: 10 stays 10, 80
    // becomes 60. With 30 s given, 5 + 30 - (2 + 3 + 4) = 26; negative settings count as zero
    // (35), and the cap of 20 still wins.
    EXPECT_DOUBLE_EQ(musicLaneSpan(10, std::nullopt, 0, 0, 0, 60).end, 10);
    EXPECT_DOUBLE_EQ(musicLaneSpan(80, std::nullopt, 0, 0, 0, 60).end, 60);
    EXPECT_DOUBLE_EQ(musicLaneSpan(5, 30.0, 2, 3, 4, 60).end, 26);
    EXPECT_DOUBLE_EQ(musicLaneSpan(5, 30.0, -2, -3, -4, 60).end, 35); // negative settings never lengthen
    EXPECT_DOUBLE_EQ(musicLaneSpan(5, 30.0, 0, 0, 0, 20).end, 20);
}

TEST(TimelineSection, ScrollScrubSeeksPlayingAndStepsPaused)
{
    using timelinesection::scrollScrub;
    // While playing, a 0.1 s move does not seek but 0.2 s does. While paused, the move becomes
    // rounded frame steps: 0.01 s at 30 fps is under half a frame (0 frames, with preroll), 1 s at
    // 29.97 fps rounds to 30 frames, and -0.1 s gives -3.
    EXPECT_FALSE(scrollScrub(true, sec(10), sec(10.1), 30).seek);
    EXPECT_EQ(scrollScrub(true, sec(10), sec(10.2), 30).seek, sec(10.2));
    EXPECT_FALSE(scrollScrub(true, sec(10), sec(10.2), 30).pauseKeepingTime);
    const auto half = scrollScrub(false, sec(10), sec(10.01), 30); // under half a frame
    EXPECT_TRUE(half.pauseKeepingTime);
    EXPECT_EQ(half.frames, 0);
    EXPECT_TRUE(half.preroll);
    EXPECT_EQ(scrollScrub(false, sec(10), sec(11), 29.97f).frames, 30);
    EXPECT_EQ(scrollScrub(false, sec(10), sec(9.9), 30).frames, -3);
}

} // namespace timeline_section_test
