/*
 * Checks the pure geometry of an audio clip in a lane. audioClipGeometry turns a clip's effective
 * values and a time window into its drawn rectangle, fade handles and volume line.
 * effectiveAudioClipValues overlays an active drag's values on the segment, and
 * audioSegmentFileTime maps a point in the clip back to a time in its file. audioClipEdgeAt
 * decides what a press at a clip-relative point grabs. Every case works on a 1000-point lane 32
 * high over a 100 s timeline, so the expected points follow from 10 points per second.
 */
#include "ui/timeline/AudioClipGeometry.h"
#include "AudioLaneRecorder.h"

#include <gtest/gtest.h>

namespace audio_clip_geometry_test
{

TEST(AudioClipGeometry, HandlesAndEnvelopeFollowTheEffectiveValues)
{
    // A 100 s timeline over 1000 points: 10 points per second; lane 32 high.
    const LaneTimeWindow whole{100, 1, 0, 100};
    // Each row gives the clip's values and window and the expected x, width, fade handle positions
    // and volume line y, all in points. For example, volume 0.5 puts the line at 14, halfway
    // between the full-volume y 1 and the baseline 27.
    struct Case {
        const char *name;
        AudioClipValues v;
        // The zoomed rows expect 40 points per second from 5 s. The clip at 10 s lands at x 200,
        // its 10 s take width 400, and each 1 s fade sits 40 points in from its end. A clip ending
        // before 5 s is held at x 0 with the same 4-point width the zero-length row gets.
        LaneTimeWindow window;
        // Overlapping fades (8 s and 6 s on a 10 s clip) meet at x 50, the clip's middle. A 2 s
        // fade on a 1 s clip stops at the right edge, x 10.
        double x, width, fadeInX, fadeOutX, volumeY;
    } cases[] = {
        {"no fades", {10, 10, 0, 1, 0, 0}, whole, 100, 100, 0, 100, 1},
        {"fades meeting", {10, 10, 0, 0.5, 8, 6}, whole, 100, 100, 50, 50, 14},
        {"fade longer than the clip", {10, 1, 0, 0, 2, 0}, whole, 100, 10, 10, 10, 27},
        {"zero length", {10, 0, 0, 1, 0, 0}, whole, 100, 4, 0, 4, 1},
        {"zoomed: wider ramps", {10, 10, 0, 1, 1, 1}, {100, 4, 5, 30}, 200, 400, 40, 360, 1},
        {"ends before the window", {0, 2, 0, 1, 0, 0}, {100, 4, 5, 30}, 0, 4, 0, 4, 1},
    };
    for (const Case &c : cases) {
        // Height 28 and baseline 27 are the same for every row because every row uses the 32-point
        // lane.
        const AudioClipGeometry g = audioClipGeometry(c.v, c.window, 1000, 32);
        EXPECT_DOUBLE_EQ(g.x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(g.width, c.width) << c.name;
        EXPECT_DOUBLE_EQ(g.height, 28) << c.name;
        EXPECT_DOUBLE_EQ(g.baseline, 27) << c.name;
        EXPECT_DOUBLE_EQ(g.fadeInX, c.fadeInX) << c.name;
        EXPECT_DOUBLE_EQ(g.fadeOutX, c.fadeOutX) << c.name;
        EXPECT_DOUBLE_EQ(g.volumeY, c.volumeY) << c.name;
    }
}

TEST(AudioClipGeometry, DraggedSegmentDrawsTheDragsValues)
{
    // The segment carries a -1 s fade-in and a 2 s fade-out.
    AudioSegment s = laneSegment(10, 5, 1, 0.7, -1.0, 2.0);
    AudioLaneDragState drag;
    EXPECT_DOUBLE_EQ(effectiveAudioClipValues(s, drag).fadeIn, 0); // a negative fade draws as 0
    // Drag values apply only while the drag names this segment's id. Values the drag does not set,
    // such as the fade-out and the start, keep the segment's own.
    drag.segmentID = s.id;
    drag.fadeInDrag = 1.5;
    const AudioClipValues v = effectiveAudioClipValues(s, drag);
    EXPECT_DOUBLE_EQ(v.fadeIn, 1.5);
    EXPECT_DOUBLE_EQ(v.fadeOut, 2);
    EXPECT_DOUBLE_EQ(v.start, 10);
    drag.segmentID = QUuid::createUuid();
    EXPECT_DOUBLE_EQ(effectiveAudioClipValues(s, drag).fadeIn, 0);
}

TEST(AudioClipGeometry, FileTimeMappingCoversOnlyTheClipsAudio)
{
    const LaneTimeWindow whole{100, 1, 0, 100};
    // Start 10 s, length 5 s, playing from 2 s into its file: x 100, width 50.
    const AudioClipValues v{10, 5, 2, 1, 0, 0};
    const AudioClipGeometry g = audioClipGeometry(v, whole, 1000, 32);
    const auto file = audioSegmentFileTime(v, g, whole, 6); // a 6 s file: audio up to 4 s into the clip
    // Local x 0 maps to the playFrom time, 2 s, and x 30 is 3 s in, so 5 s in the file. x 40 would
    // be 6 s, the file's end, so it gives nothing, as does a point left of the clip.
    EXPECT_DOUBLE_EQ(*file(0, 1000), 2);
    EXPECT_DOUBLE_EQ(*file(30, 1000), 5);
    EXPECT_FALSE(file(40, 1000));
    EXPECT_FALSE(file(-1, 1000));
    // A segment starting at the timeline's end shows nothing.
    const AudioClipValues late{100, 5, 0, 1, 0, 0};
    EXPECT_FALSE(audioSegmentFileTime(late, audioClipGeometry(late, whole, 1000, 32), whole, 60)(0, 1000));
}

TEST(AudioClipGeometry, APressOnAShortClipsMiddleMovesIt)
{
    // 10 points per second; lane 32 high: the volume line of a full-volume clip at y 1, level 0 at 27.
    const LaneTimeWindow whole{100, 1, 0, 100};
    // lx and ly are a press point relative to the clip's drawn origin, and option is the modifier
    // flag. The volume line of a full-volume clip lies at ly 1.
    struct Case {
        const char *name;
        AudioClipValues v;
        double lx, ly;
        bool option;
        AudioLaneEdge edge;
    } cases[] = {
        {"0.6 s clip, middle", {10, 0.6, 0, 1, 0, 0}, 3, 14, false, AudioLaneEdge::move},
        {"0.6 s clip, on the volume line", {10, 0.6, 0, 1, 0, 0}, 1, 1, false, AudioLaneEdge::move},
        {"2.5 s clip, middle", {10, 2.5, 0, 1, 0, 0}, 12.5, 14, false, AudioLaneEdge::move},
        {"2.5 s clip with fades, middle", {10, 2.5, 0, 1, 0.5, 0.5}, 12.5, 5, false, AudioLaneEdge::move},
        {"2.5 s clip, before its start", {10, 2.5, 0, 1, 0, 0}, -4, 1, false, AudioLaneEdge::fadeIn},
        {"2.5 s clip, past its end", {10, 2.5, 0, 1, 0, 0}, 29, 1, false, AudioLaneEdge::fadeOut},
        {"2.5 s clip, fade-in handle", {10, 2.5, 0, 1, 0.3, 0}, 3, 2, false, AudioLaneEdge::fadeIn},
        {"2.5 s clip, Option near its end", {10, 2.5, 0, 1, 0, 0}, 13, 14, true, AudioLaneEdge::fadeOut},
        {"10 s clip, fade-in handle", {10, 10, 0, 1, 0, 0}, 2, 1, false, AudioLaneEdge::fadeIn},
        {"10 s clip, fade-out handle", {10, 10, 0, 1, 0, 0}, 98, 1, false, AudioLaneEdge::fadeOut},
        {"10 s clip, volume line", {10, 10, 0, 1, 0, 0}, 50, 1, false, AudioLaneEdge::volume},
        {"10 s clip, body", {10, 10, 0, 1, 0, 0}, 50, 20, false, AudioLaneEdge::move},
        {"10 s clip, tail", {10, 10, 0, 1, 0, 0}, 98, 27, false, AudioLaneEdge::tail},
        {"10 s clip, front", {10, 10, 0, 1, 0, 0}, 2, 27, false, AudioLaneEdge::front},
        {"10 s clip, fades meeting in the middle", {10, 10, 0, 1, 5, 5}, 50, 2, false, AudioLaneEdge::fadeIn},
    };
    // A press in the middle of a 6- or 25-point clip moves it, even on the volume line or between
    // set fades. The fades are still reached before or past the clip, at a set fade's handle, or
    // with option near the end. The 10 s clip has fade handles at its top corners, the volume line
    // between them, front and tail trims at its bottom corners and a movable body.
    for (const Case &c : cases) {
        const AudioClipGeometry g = audioClipGeometry(c.v, whole, 1000, 32);
        // Compared as ints so a mismatch prints as numbers.
        EXPECT_EQ(int(audioClipEdgeAt(g, c.lx, c.ly, c.option)), int(c.edge)) << c.name;
    }
}

} // namespace audio_clip_geometry_test
