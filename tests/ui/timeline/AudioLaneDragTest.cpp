#include "ui/timeline/AudioLaneDrag.h"
#include "AudioLaneRecorder.h"
#include "ui/timeline/AudioClipGeometry.h"

#include <gtest/gtest.h>

namespace audio_lane_drag_test
{

namespace
{
// A 100 s timeline in a lane 1000 points wide and 32 high: 10 points per second.
struct VoiceLaneBed {
    std::vector<AudioSegment> segments;
    std::map<QUuid, AudioWaveformData> waveforms;
    double width = 1000, height = 32;
    LaneTimeWindow window{100, 1, 0, 100};
    AudioLaneRecorder rec;
    TimelineAudioCallbacks cb = rec.callbacks();
    AudioLaneDrag drag;

    AudioLaneContent lane() const { return {&segments, &waveforms, window}; }
    void add(const AudioSegment &s)
    {
        segments.push_back(s);
        rec.ids.push_back(s.id);
    }
    // A press at (x, y), then moves by (dx, dy) after the 8 points that start a drag.
    void dragBy(double x, double y, double dx, double dy, bool option = false)
    {
        const AudioLaneSink sink = AudioLaneSink::voice(cb);
        drag.changed(lane(), {x, y, x + 8, y}, width, height, option, sink);
        drag.changed(lane(), {x, y, x + 8 + dx, y + dy}, width, height, option, sink);
    }
    void release() { drag.ended(AudioLaneSink::voice(cb)); }
    std::optional<AudioLaneEdge> grabbedEdge(double x, double y, bool option = false)
    {
        const AudioLaneSink none;
        drag.changed(lane(), {x, y, x + 8, y}, width, height, option, none);
        const auto e = drag.state().edge;
        drag.ended(none);
        return e;
    }
};
} // namespace

TEST(AudioLaneDrag, GrabsTheLaterBlockAndNothingBeyondTheMargin)
{
    VoiceLaneBed bed;
    bed.add(laneSegment(10, 10)); // x 100...200
    bed.add(laneSegment(15, 10)); // x 150...250, later in the list
    struct Case {
        double x;
        int hit; // index, -1 none
    } cases[] = {{75.9, -1}, {76, 0}, {120, 0}, {160, 1}, {274, 1}, {274.1, -1}};
    for (const Case &c : cases) {
        const auto hit = AudioLaneDrag::hitTest(bed.lane(), c.x, bed.width);
        if (c.hit < 0)
            EXPECT_FALSE(hit) << c.x;
        else
            EXPECT_EQ(hit ? hit->id : QUuid(), bed.rec.ids[size_t(c.hit)]) << c.x;
    }
}

TEST(AudioLaneDrag, PressPositionPicksWhatTheDragChanges)
{
    VoiceLaneBed bed;
    bed.add(laneSegment(10, 10)); // a block 100 points wide at x 100; volume line y 5, lower edge y 31
    VoiceLaneBed narrow;
    narrow.add(laneSegment(10, 3)); // 30 points wide
    struct Case {
        VoiceLaneBed *bed;
        double x, y;
        bool option;
        AudioLaneEdge edge;
    } cases[] = {
        {&bed, 110, 5, false, AudioLaneEdge::fadeIn},   {&bed, 110, 20, false, AudioLaneEdge::front},
        {&bed, 120, 3, false, AudioLaneEdge::volume},   {&bed, 120, 18, false, AudioLaneEdge::move},
        {&bed, 195, 20, false, AudioLaneEdge::tail},    {&bed, 192, 4, false, AudioLaneEdge::fadeOut},
        {&bed, 90, 20, false, AudioLaneEdge::front},    {&bed, 150, 16, true, AudioLaneEdge::fadeIn},
        {&bed, 151, 16, true, AudioLaneEdge::fadeOut},  {&narrow, 102, 20, false, AudioLaneEdge::move},
        {&narrow, 128, 20, false, AudioLaneEdge::move},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bed->grabbedEdge(c.x, c.y, c.option), c.edge)
            << c.x << "," << c.y << " option " << c.option;
}

TEST(AudioLaneDrag, VolumeBandIsCentredOnTheDrawnVolumeLine)
{
    // The painter draws a clip 4 points down in a lane 32 high: at volume 0.5 its line lies at y 18.
    VoiceLaneBed bed;
    bed.add(laneSegment(10, 10, 0, 0.5)); // x 100...200
    const AudioClipGeometry drawn =
        audioClipGeometry({10, 10, 0, 0.5, 0, 0}, bed.window, bed.width, bed.height);
    EXPECT_DOUBLE_EQ(drawn.y, 4);
    const double drawnY = drawn.y + drawn.volumeY;
    ASSERT_DOUBLE_EQ(drawnY, 18);
    struct Case {
        double y;
        AudioLaneEdge edge;
    } cases[] = {
        {drawnY, AudioLaneEdge::volume},        {drawnY + 11.5, AudioLaneEdge::volume},
        {drawnY - 11.5, AudioLaneEdge::volume}, {drawnY + 12.5, AudioLaneEdge::move},
        {drawnY - 12.5, AudioLaneEdge::move},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bed.grabbedEdge(150, c.y), c.edge) << c.y;
}

TEST(AudioLaneDrag, VolumeDragReportsThePlacementFirstThenTheVolume)
{
    VoiceLaneBed bed;
    bed.add(laneSegment(10, 10, 2, 0.5)); // volume line at y 18
    bed.dragBy(130, 18, 5, -13);          // 13 points up from 0.5: full volume
    EXPECT_TRUE(bed.rec.calls == QStringList({"begin"}));
    EXPECT_DOUBLE_EQ(*bed.drag.state().volumeDrag, 1.0);
    bed.release();
    EXPECT_EQ(bed.rec.calls,
              QStringList({"begin", "voiceSegment 0 10.000 10.000 2.000", "voiceVolume 0 1.000", "end"}));
    EXPECT_FALSE(bed.drag.state().active());
}

TEST(AudioLaneDrag, TrimsKeepTheirLimits)
{
    struct Case {
        const char *name;
        double start, duration, playFrom, file; // the segment and its file's length
        double pressX, pressY, dx;
        QString report;
    } cases[] = {
        // Extending the front stops when the file offset reaches 0; the end stays.
        {"front to file start", 10, 5, 1, 20, 101, 20, -30, "voiceSegment 0 9.000 6.000 0.000"},
        // ...and when the start reaches the timeline's start.
        {"front to timeline start", 1, 20, 5, 60, 11, 20, -30, "voiceSegment 0 0.000 21.000 4.000"},
        {"front at least 0.5 s", 10, 20, 0, 60, 101, 20, 500, "voiceSegment 0 29.500 0.500 19.500"},
        {"tail to file end", 10, 10, 2, 15, 199, 20, 100, "voiceSegment 0 10.000 13.000 2.000"},
        {"tail to timeline end", 90, 5, 0, 60, 949, 20, 100, "voiceSegment 0 90.000 10.000 0.000"},
        {"tail at least 0.5 s", 10, 10, 0, 60, 199, 20, -200, "voiceSegment 0 10.000 0.500 0.000"},
        {"move at most to T - 0.5", 10, 10, 3, 60, 150, 20, 2000, "voiceSegment 0 99.500 0.500 3.000"},
        {"move never below 0", 10, 10, 3, 60, 150, 20, -500, "voiceSegment 0 0.000 10.000 3.000"},
    };
    for (const Case &c : cases) {
        VoiceLaneBed bed;
        bed.add(laneSegment(c.start, c.duration, c.playFrom));
        bed.waveforms[bed.segments[0].id] = laneWaveform(c.file);
        bed.dragBy(c.pressX, c.pressY, c.dx, 0);
        bed.release();
        EXPECT_EQ(bed.rec.calls, QStringList({"begin", c.report, "end"})) << c.name;
    }
}

TEST(AudioLaneDrag, FadesStayWithinTheSegmentLessTheOtherFade)
{
    VoiceLaneBed bed;
    bed.add(laneSegment(10, 4, 0, 1, std::nullopt, 3.0)); // 40 points wide, fade-out 3 s
    bed.dragBy(105, 16, 60, 0, true);                     // Ctrl/Alt near the left: fade-in
    EXPECT_EQ(bed.drag.state().edge, AudioLaneEdge::fadeIn);
    bed.release();
    EXPECT_EQ(bed.rec.calls,
              QStringList({"begin", "voiceSegment 0 10.000 4.000 0.000", "voiceFadeIn 0 1.000", "end"}));
}

TEST(AudioLaneDrag, ALostDragEndsLikeARelease)
{
    // A release, Esc, focus loss or a hidden window all end the drag the same way: one report of
    // what it changed, one gesture (one undo step), the state cleared.
    for (bool cancel : {false, true}) {
        VoiceLaneBed bed;
        bed.add(laneSegment(10, 10));
        bed.dragBy(150, 20, 50, 0);
        if (cancel)
            bed.drag.cancelled(AudioLaneSink::voice(bed.cb));
        else
            bed.release();
        EXPECT_EQ(bed.rec.calls, QStringList({"begin", "voiceSegment 0 15.000 10.000 0.000", "end"}))
            << cancel;
        EXPECT_EQ(bed.drag.state(), AudioLaneDragState{});
        bed.drag.cancelled(AudioLaneSink::voice(bed.cb)); // a second end reports nothing
        EXPECT_EQ(bed.rec.calls.size(), 3);
    }
    VoiceLaneBed away;
    away.add(laneSegment(10, 10));
    away.dragBy(500, 16, 50, 0); // grabs nothing
    away.drag.cancelled(AudioLaneSink::voice(away.cb));
    EXPECT_TRUE(away.rec.calls.isEmpty());
}

TEST(AudioLaneDrag, SoundEffectLaneReportsThroughItsOwnCallbacks)
{
    VoiceLaneBed bed;
    bed.add(laneSegment(10, 10, 0, 0.5));
    const AudioLaneSink sink = AudioLaneSink::sfx(bed.cb);
    bed.drag.changed(bed.lane(), {130, 16, 138, 16}, bed.width, bed.height, false, sink);
    bed.drag.changed(bed.lane(), {130, 16, 138, 3}, bed.width, bed.height, false, sink);
    bed.drag.ended(sink);
    EXPECT_EQ(bed.rec.calls,
              QStringList({"begin", "sfxSegment 0 10.000 10.000 0.000", "sfxVolume 0 1.000", "end"}));
}

} // namespace audio_lane_drag_test
