/*
 * Checks plate stamping as a pure function: stamp returns the track list with one keyframe
 * appended to the chosen track, on the frame grid at the playhead, its rectangle interpolated
 * between keyframes or held past the ends. It returns nothing when no track is chosen, the id is
 * unknown, the track has no keyframes or one already sits on that frame. Also checks the trash
 * confirmation's wording.
 */
#include "platform/UserDefaults.h"
#include "ui/viewer/PlateStamping.h"
#include "ui/viewer/ViewerAlerts.h"

namespace viewer_plate_export_test
{

namespace
{

// Each call draws a fresh random id, so tracks with equal keys still differ; keyframes keep the
// given order at timescale 600.
PlateTrack track(std::vector<std::pair<double, QRectF>> keys)
{
    PlateTrack t;
    t.id = QUuid::createUuid();
    for (auto &[s, r] : keys)
        t.keyframes.push_back({r, MediaTime::fromSeconds(s, 600)});
    return t;
}

const QRectF A(0.1, 0.1, 0.2, 0.2), B(0.5, 0.5, 0.2, 0.2);

} // namespace

TEST(ViewerPlateStamping, OnTheFrameGridWithHeldEnds)
{
    using platestamping::stamp;
    PlateTrack one = track({{2, A}});
    const std::vector<PlateTrack> tracks{track({{2, A}, {5, B}}), one};

    // 10.02 s at 36 fps is 360.72 frames, rounded to 361, so the keyframe lands at 361/36 s.
    auto out = stamp(tracks, tracks[0].id, 36, MediaTime::fromSeconds(10.02, 600));
    ASSERT_TRUE(out);
    const PlateKeyframe k = (*out)[0].keyframes.back();
    EXPECT_EQ(k.time.value(), 361);
    EXPECT_EQ(k.time.timescale(), 36);
    EXPECT_EQ(k.normalizedRect, B); // after the last: held
    EXPECT_EQ((*out)[1].keyframes.size(), 1u);

    out = stamp(tracks, tracks[0].id, 36, MediaTime::fromSeconds(1, 600));
    EXPECT_EQ((*out)[0].keyframes.back().normalizedRect, A);
    out = stamp(tracks, tracks[0].id, 36, MediaTime::fromSeconds(3.5, 600));
    // Halfway from 2 s to 5 s, A's corner at 0.1 and B's at 0.5 give 0.3.
    EXPECT_EQ((*out)[0].keyframes.back().normalizedRect, QRectF(0.3, 0.3, 0.2, 0.2));
    out = stamp(tracks, tracks[1].id, 30, MediaTime::fromSeconds(4, 600));
    EXPECT_EQ((*out)[1].keyframes.back().normalizedRect, A);

    // Stored order is kept: 2, 5, 3.
    out = stamp(tracks, tracks[0].id, 36, MediaTime::fromSeconds(3, 600));
    ASSERT_EQ((*out)[0].keyframes.size(), 3u);
    EXPECT_DOUBLE_EQ((*out)[0].keyframes[2].time.seconds(), 3.0);

    // A keyframe on the current frame: nothing; one frame later: added.
    const std::vector<PlateTrack> at10{track({{10, A}})};
    // 10.01 s is 360.36 frames, rounding to frame 360, where the 10 s keyframe already sits.
    EXPECT_FALSE(stamp(at10, at10[0].id, 36, MediaTime::fromSeconds(10.01, 600)));
    EXPECT_TRUE(stamp(at10, at10[0].id, 36, MediaTime::fromSeconds(10 + 1.0 / 36, 600)));
    EXPECT_FALSE(stamp(tracks, std::nullopt, 36, MediaTime::zero()));
    EXPECT_FALSE(stamp(tracks, QUuid::createUuid(), 36, MediaTime::zero()));
    const std::vector<PlateTrack> empty{track({})};
    EXPECT_FALSE(stamp(empty, empty[0].id, 36, MediaTime::zero()));
    // A frame rate of 0 counts as 1 fps.
    out = stamp(tracks, tracks[0].id, 0, MediaTime::fromSeconds(7.4, 600));
    // 7.4 s at 1 fps rounds to frame 7.
    EXPECT_EQ((*out)[0].keyframes.back().time, MediaTime(7, 1));
}

TEST(ViewerAlerts, TrashConfirmationNamesTheEvent)
{
    EXPECT_EQ(vieweralerts::deleteFromDiskMessage("Trip to the lake"),
              QString::fromUtf8("\u201CTrip to the lake\u201D will be moved to the Trash."));
}

} // namespace viewer_plate_export_test
