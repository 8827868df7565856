/*
 * Tests the music lane's pointer handling. Each test feeds MusicLaneDrag gestures as start and
 * current point pairs, then reads back the edits it reports through an AudioLaneRecorder's
 * callbacks. A test builds a fresh bed, may alter its inputs, then calls changed one or more times
 * before ended or cancelled. The recorder's call strings and keyframe lists are what gets checked.
 * The edge a press picks is read from the drag's state between changed and ended. The static
 * doubleClick is checked through the same recorder.
 */
#include "ui/timeline/MusicLaneDrag.h"
#include "AudioLaneRecorder.h"
#include "ui/timeline/MusicLanePainter.h"

#include <gtest/gtest.h>

namespace music_lane_drag_test
{

namespace
{
// Gives each keyframe its own fresh id, so a test can check that an edited keyframe keeps the id
// of the one it came from.
MusicVolumeKeyframe musicKey(double t, double v)
{
    return {QUuid::createUuid(), t, v};
}

// A 60 s timeline in a lane 600 x 40 points (10 points per second; baseline 39, usable 38). The
// song is 100 s; trimmed to a 30 s clip from 10 s to 40 s (x 100...400) at volume 0.5 (y 20).
struct MusicLaneBed {
    TimelineAudioInputs in;
    MusicLaneGeometry g{LaneTimeWindow{60, 1, 0, 60}, 600, 40};
    AudioLaneRecorder rec;
    // Declared after rec, so it is taken from an already constructed recorder; every call reported
    // through it lands in rec.calls.
    TimelineAudioCallbacks cb = rec.callbacks();
    MusicLaneDrag drag;

    // Offset 10 and trim end 70 on the 100 s song put the clip at 10...40 s. Editing is on,
    // without which doubleClick reports nothing, as the last test shows.
    MusicLaneBed()
    {
        in.musicURL = QStringLiteral("/e/song.m4a");
        in.musicWaveform = laneWaveform(100);
        in.musicStartOffset = 10;
        in.musicTrimEnd = 70;
        in.musicVolume = 0.5;
        in.audioEditEnabled = true;
    }
    // A press is a change whose start and current points coincide.
    void press(double x, double y, bool option = false) { drag.changed(in, g, {x, y, x, y}, option, cb); }
    void moveBy(double x, double y, double dx, double dy)
    {
        // The start stays the press point and only the current point carries the offset, so every
        // move is measured from the press, not from the previous move.
        drag.changed(in, g, {x, y, x + dx, y + dy}, false, cb);
    }
    void dragBy(double x, double y, double dx, double dy, bool option = false)
    {
        press(x, y, option);
        moveBy(x, y, dx, dy);
    }
    void release() { drag.ended(in, cb); }
    MusicLaneEdge edgeAt(double x, double y, bool option = false)
    {
        // A callback set bound to nothing, so probing leaves the bed's recorder untouched.
        TimelineAudioCallbacks none;
        drag.changed(in, g, {x, y, x, y}, option, none);
        // Read between changed and ended, while the press's edge is still held in the state;
        // ending afterwards lets the same bed be probed again.
        const MusicLaneEdge e = *drag.state().edge;
        drag.ended(in, none);
        return e;
    }
};
} // namespace

TEST(MusicLaneDrag, PressPositionAndModifierPickWhatTheDragChanges)
{
    MusicLaneBed bed;
    MusicLaneBed keyed;
    keyed.in.musicKeyframes = {musicKey(25, 0.5)}; // diamond at (250, 20)
    MusicLaneBed shortClip;
    shortClip.in.musicTrimEnd = 96; // a 4 s clip, x 100...140
    MusicLaneBed nearEnd;
    nearEnd.in.musicTrimEnd = 53; // clip to 57 s: its end x 570 lies within 36 points of the lane's end
    using E = MusicLaneEdge;
    struct Case {
        MusicLaneBed *bed;
        double x, y;
        bool option;
        MusicLaneEdge edge;
    } cases[] = {
        {&bed, 250, 20, false, {E::volume}},      {&bed, 250, 32, false, {E::volume}},
        {&bed, 250, 7, false, {E::move}},         {&bed, 250, 30, true, {E::slip}},
        {&bed, 50, 30, true, {E::move}},          {&bed, 420, 30, true, {E::right}},
        {&bed, 500, 30, false, {E::right}},       {&bed, 110, 20, false, {E::fadeIn}},
        {&bed, 110, 36, false, {E::left}},        {&bed, 390, 20, false, {E::fadeOut}},
        {&bed, 110, 20, true, {E::left}},         {&keyed, 255, 22, true, {E::keyframe, 0}},
        {&shortClip, 120, 30, false, {E::right}}, {&bed, 530, 5, false, {E::right}},
        {&nearEnd, 530, 5, false, {E::move}},     {&nearEnd, 545, 5, false, {E::right}},
    };
    // On the plain bed the clip ends at x 400, yet x 500 still picks the right edge. On nearEnd, x
    // 530 picks move and x 545 picks right. With option held, (110,20) picks left instead of
    // fadeIn. Near the diamond at (250,20), option picks keyframe 0.
    for (const Case &c : cases) {
        const MusicLaneEdge e = c.bed->edgeAt(c.x, c.y, c.option);
        // The comparison uses the whole edge, keyframe index included; only the failure message
        // prints the kind as an int.
        EXPECT_TRUE(e == c.edge) << c.x << "," << c.y << " option " << c.option << ": got " << int(e.kind);
    }
}

TEST(MusicLaneDrag, ZoomedInAPressOnADrawnFadeHandleGrabsIt)
{
    // Zoomed to 20 s across the lane (30 points per second): the clip's ends lie off the lane and
    // its handles are drawn from where the ends would be, not from the lane's edges.
    struct Case {
        const char *name;
        LaneTimeWindow window;
        double fadeIn, fadeOut;
        MusicLaneEdge::Kind edge;
    } cases[] = {
        {"fade-in, clip starts before the window", {60, 3, 20, 40}, 12, 0, MusicLaneEdge::fadeIn},
        {"fade-out, clip ends after the window", {60, 3, 15, 35}, 0, 12, MusicLaneEdge::fadeOut},
    };
    for (const Case &c : cases) {
        MusicLaneBed bed;
        // Window 20...40 s cuts off the clip's start at 10 s; window 15...35 s cuts off its end at
        // 40 s.
        bed.g.window = c.window;
        bed.in.musicFadeIn = c.fadeIn;
        bed.in.musicFadeOut = c.fadeOut;
        // Handle positions come from the painter, so the press lands exactly where the handle is
        // drawn rather than on a recomputed point.
        const MusicLanePainter::Overlay drawn = MusicLanePainter::overlay(bed.in, {}, bed.g);
        const bool in = c.edge == MusicLaneEdge::fadeIn;
        const double x = in ? drawn.fadeInX : drawn.fadeOutX, y = in ? drawn.fadeInY : drawn.fadeOutY;
        EXPECT_EQ(bed.edgeAt(x, y).kind, c.edge) << c.name << " handle drawn at " << x << "," << y;
        // Held still, the grabbed handle keeps its fade.
        bed.press(x, y);
        // A press with no move, then a release, still reports one fade value, unchanged at 12.
        bed.release();
        const QString fade =
            in ? QStringLiteral("musicFadeIn 12.000") : QStringLiteral("musicFadeOut 12.000");
        EXPECT_EQ(bed.rec.calls.join(", "), "begin, " + fade + ", end") << c.name;
    }
}

TEST(MusicLaneDrag, SlipMovesTheSongUnderTheClipAndFadesInASongStartedPartWay)
{
    struct Case {
        const char *name;
        double fadeIn;
        double dx;
        QStringList calls;
    } cases[] = {
        {"slipped in",
         0,
         30,
         {"begin", "musicTrimEnd 62.000", "musicTrimFront 8.000", "musicFadeIn 0.500", "end"}},
        {"back to the song's start", 0, -50, {"begin", "musicTrimEnd 70.000", "musicTrimFront 0.000", "end"}},
        {"front trim under 0.05 s",
         0,
         -49.6,
         {"begin", "musicTrimEnd 69.960", "musicTrimFront 0.040", "end"}},
        {"already fading in", 1, 30, {"begin", "musicTrimEnd 62.000", "musicTrimFront 8.000", "end"}},
    };
    for (const Case &c : cases) {
        MusicLaneBed bed;
        // Front trim 5 and end trim 65 leave the 30 s clip showing 5...35 s of the 100 s song.
        bed.in.musicTrimFront = 5;
        bed.in.musicTrimEnd = 65;
        bed.in.musicFadeIn = c.fadeIn;
        // With option held, a press at (250,30) slips. At 10 points per second, 30 points moves
        // the song 3 s: front 5→8, end 65→62, and the clip's length is unchanged. -50 points gives
        // front 0, and -49.6 gives front 0.04 with end 69.96.
        bed.dragBy(250, 30, c.dx, 0, true);
        ASSERT_TRUE(*bed.drag.state().edge == MusicLaneEdge{MusicLaneEdge::slip}) << c.name;
        bed.release();
        // End trim is reported before front trim. A 0.5 s fade-in is added only when the new front
        // trim is at least 0.05 s and no fade-in exists yet.
        EXPECT_EQ(bed.rec.calls, c.calls) << c.name;
    }
}

TEST(MusicLaneDrag, KeyframeShiftPreviewsWithoutTouchingTheBaseVolume)
{
    MusicLaneBed bed;
    bed.in.musicKeyframes = {musicKey(15, 0.8), musicKey(25, 0.8), musicKey(35, 0.8)};
    bed.in.musicEnvelope = {{10, 0.8}, {40, 0.8}};    // envelope at y 8.6
    bed.dragBy(200, 8.6, 0, 9.5);                     // grabbed at 20 s, pulled down a quarter
    EXPECT_EQ(bed.rec.calls, QStringList({"begin"})); // no volume written while dragging
    ASSERT_TRUE(bed.drag.state().keyframeDrag);
    // 9.5 points of the usable 38 is 0.25 of volume, so 0.8 becomes 0.55 in the preview.
    EXPECT_DOUBLE_EQ((*bed.drag.state().keyframeDrag)[0].volume, 0.55);
    bed.release();
    EXPECT_EQ(bed.rec.calls, QStringList({"begin", "musicKeyframes 3", "end"}));
    const auto &list = bed.rec.keyframeLists.at(0);
    // The grabbed 20 s lies between the keyframes at 15 and 25 s, so both take 0.55; the one at 35
    // s keeps 0.8.
    EXPECT_DOUBLE_EQ(list[0].volume, 0.55);
    EXPECT_DOUBLE_EQ(list[1].volume, 0.55);
    EXPECT_DOUBLE_EQ(list[2].volume, 0.8);
    EXPECT_EQ(list[1].id, bed.in.musicKeyframes[1].id);
}

TEST(MusicLaneDrag, KeyframeDragStaysInTheClipAndKeepsTheListOrder)
{
    MusicLaneBed bed;
    bed.in.musicKeyframes = {musicKey(15, 0.5), musicKey(25, 0.5), musicKey(35, 0.5)};
    bed.dragBy(250, 20, -200, -100); // keyframe 1 pulled 20 s back and far up
    bed.release();
    ASSERT_EQ(bed.rec.calls, QStringList({"begin", "musicKeyframes 3", "end"}));
    const auto &list = bed.rec.keyframeLists.at(0);
    // -200 points is -20 s, which would put the keyframe at 5 s; it is held at 10 s instead. -100
    // points far exceeds the 38-point range, and the volume stops at 1.
    EXPECT_DOUBLE_EQ(list[1].time, 10); // the clip's start
    EXPECT_DOUBLE_EQ(list[1].volume, 1);
    EXPECT_EQ(list[1].id, bed.in.musicKeyframes[1].id);
    EXPECT_DOUBLE_EQ(list[0].time, 15); // not re-sorted
}

TEST(MusicLaneDrag, TrimsMovesAndDuckReportTheirValues)
{
    struct Case {
        const char *name;
        double x, y, dx, dy;
        QStringList calls;
    } cases[] = {
        {"front trim keeps the end",
         110,
         36,
         50,
         0,
         {"begin", "musicOffset 15.000", "musicTrimFront 5.000", "musicFadeIn 0.000", "end"}},
        {"end trim", 400, 36, 100, 0, {"begin", "musicTrimEnd 60.000", "musicFadeOut 0.000", "end"}},
        {"end trim stops at the song's end",
         400,
         36,
         1000,
         0,
         {"begin", "musicTrimEnd 0.000", "musicFadeOut 0.000", "end"}},
        {"move", 250, 5, -300, 0, {"begin", "musicOffset 0.000", "end"}},
        {"volume, reported as it goes",
         250,
         20,
         0,
         19,
         {"begin", "musicVolume 0.000", "musicVolume 0.000", "end"}},
    };
    // Each case is a single changed call straight to its end point, then a release. Front +50
    // points (5 s) moves the offset 10→15 and the front trim 0→5. End +100 points takes the end
    // trim 70→60, and +1000 passes the song's end and gives 0. Move -300 points takes the offset
    // from 10 toward -20 and holds it at 0. A pull of 19 points takes the volume from 0.5 to 0.
    for (const Case &c : cases) {
        MusicLaneBed bed;
        bed.drag.changed(bed.in, bed.g, {c.x, c.y, c.x + c.dx, c.y + c.dy}, false, bed.cb);
        bed.release();
        EXPECT_EQ(bed.rec.calls, c.calls) << c.name;
    }

    MusicLaneBed duck;
    duck.in.musicDuckingEnabled = true;
    duck.in.musicDuckReduction = 0.5;
    duck.in.voiceSegments = {laneSegment(20, 5)}; // ducked level 0.25 at y 29.5
    // x 225 is 22.5 s, inside the voice-over at 20...25 s. Pulling 9.5 points lowers the ducked
    // level by 0.25 to 0, which is reported as a duck of 1.000 after the starting 0.500.
    duck.dragBy(225, 29.5, 0, 9.5);
    duck.release();
    EXPECT_EQ(duck.rec.calls, QStringList({"begin", "musicDuck 0.500", "musicDuck 1.000", "end"}));
}

TEST(MusicLaneDrag, ALostDragEndsLikeARelease)
{
    for (bool cancel : {false, true}) {
        MusicLaneBed bed;
        bed.dragBy(250, 20, 0, 19);
        // A cancel during a drag must report exactly what a release reports.
        if (cancel)
            bed.drag.cancelled(bed.in, bed.cb);
        else
            bed.release();
        EXPECT_EQ(bed.rec.calls, QStringList({"begin", "musicVolume 0.500", "musicVolume 0.000",
                                              "musicVolume 0.000", "end"}));
        EXPECT_FALSE(bed.drag.state().active());
        // A cancel on a drag that has already ended reports nothing, so the count stays at 5.
        bed.drag.cancelled(bed.in, bed.cb);
        EXPECT_EQ(bed.rec.calls.size(), 5);
    }
}

TEST(MusicLaneDrag, DoubleClickAddsRemovesKeyframesAndResetsTrims)
{
    MusicLaneBed bed;
    bed.in.musicTrimFront = 3;
    bed.in.musicTrimEnd = 67;
    bed.in.musicKeyframes = {musicKey(25, 0.5)};
    MusicLaneDrag::doubleClick(bed.in, bed.g, 300, 30, false, bed.cb); // adds at 30 s, base volume
    MusicLaneDrag::doubleClick(bed.in, bed.g, 250, 20, true, bed.cb);  // Ctrl on the diamond: removes
    MusicLaneDrag::doubleClick(bed.in, bed.g, 108, 30, false, bed.cb); // near the left edge
    MusicLaneDrag::doubleClick(bed.in, bed.g, 395, 30, true, bed.cb);  // near the right edge
    // Each double click works on bed.in, which the recorder never updates. The removal therefore
    // starts from the original one-keyframe list and reports 0. Clicks near the clip's edges reset
    // front 3 and end 67 to 0.
    EXPECT_EQ(bed.rec.calls, QStringList({"musicKeyframes 2", "musicKeyframes 0", "musicTrimFront 0.000",
                                          "musicTrimEnd 0.000"}));
    // The added keyframe is second in the reported list, after the one at 25 s.
    const MusicVolumeKeyframe &added = bed.rec.keyframeLists.at(0).at(1);
    EXPECT_DOUBLE_EQ(added.time, 30);
    EXPECT_DOUBLE_EQ(added.volume, 0.5);
    EXPECT_FALSE(added.id.isNull());

    // With editing off, a double click reports nothing, so the count stays at 4.
    bed.in.audioEditEnabled = false;
    MusicLaneDrag::doubleClick(bed.in, bed.g, 300, 30, false, bed.cb);
    EXPECT_EQ(bed.rec.calls.size(), 4);
}

} // namespace music_lane_drag_test
