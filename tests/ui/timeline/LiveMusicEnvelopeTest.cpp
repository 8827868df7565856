#include "ui/timeline/LiveMusicEnvelope.h"
#include "AudioLaneRecorder.h"
#include "ui/timeline/MusicLaneGeometry.h"

#include <gtest/gtest.h>

namespace live_music_envelope_test
{

TEST(LiveMusicEnvelope, WithoutADragTheModelsCurveIsDrawn)
{
    TimelineAudioInputs in;
    in.musicEnvelope = {{0, 0.2}, {5, 0.9}};
    const std::vector<MusicVolumeKeyframe> other{{QUuid::createUuid(), 2, 0.1}};
    EXPECT_EQ(liveMusicEnvelope(in, {}, other, 0, 10), in.musicEnvelope);
}

TEST(LiveMusicEnvelope, DraggedValuesMakeTheCurve)
{
    TimelineAudioInputs in;
    in.musicVolume = 0.8;
    MusicLaneDragState volume;
    volume.volumeDrag = 0.3;
    const auto flat = liveMusicEnvelope(in, volume, {}, 0, 10);
    ASSERT_EQ(flat.size(), 51u);
    for (size_t i = 0; i < flat.size(); ++i) {
        EXPECT_NEAR(flat[i].first, 0.2 * double(i), 1e-9);
        EXPECT_DOUBLE_EQ(flat[i].second, 0.3);
    }
    // Neighbouring breaks 0.3 s apart get a point between them: no gap wider than 0.2 s.
    const auto uneven = liveMusicEnvelope(in, volume, {}, 0, 0.3);
    EXPECT_EQ(uneven.size(), 3u);

    // Fades of 3 s and 4 s on a 7 s clip: the fade-in ramp, no fade-out shape.
    MusicLaneDragState fades;
    fades.fadeInDrag = 3;
    fades.fadeOutDrag = 4;
    const auto ramp = liveMusicEnvelope(in, fades, {}, 0, 7);
    EXPECT_DOUBLE_EQ(ramp.front().second, 0);
    EXPECT_DOUBLE_EQ(ramp.back().second, 0.8);
    fades.fadeOutDrag = 2; // now both fit: a straight fall to 0 from 5 s
    const auto fall = liveMusicEnvelope(in, fades, {}, 0, 7);
    EXPECT_EQ(fall.back(), std::make_pair(7.0, 0.0));
    EXPECT_NEAR(fall[fall.size() - 2].first, 5, 1e-9);

    // With keyframes dragged the base volume is only their fallback, never the dragged volume.
    MusicLaneDragState keys;
    keys.keyframeDrag = std::vector<MusicVolumeKeyframe>{{QUuid::createUuid(), 2, 0.4}};
    keys.volumeDrag = 0.1;
    for (const auto &p : liveMusicEnvelope(in, keys, *keys.keyframeDrag, 0, 4))
        EXPECT_DOUBLE_EQ(p.second, 0.4);
}

TEST(LiveMusicEnvelope, DucksUnderVoiceOvers)
{
    TimelineAudioInputs in;
    in.musicVolume = 1;
    in.musicDuckingEnabled = true;
    in.musicDuckReduction = 2; // more than 1 silences the music under the voice
    in.musicDuckFade = 0.5;
    in.voiceSegments = {laneSegment(4, 2)};
    MusicLaneDragState drag;
    drag.volumeDrag = 1;
    for (const auto &[t, level] : liveMusicEnvelope(in, drag, {}, 0, 10)) {
        if (t <= 3.5 - 0.001 || t >= 6.5 + 0.001) {
            EXPECT_DOUBLE_EQ(level, 1) << t;
        } else if (t > 4 && t < 6) {
            EXPECT_DOUBLE_EQ(level, 0) << t;
        }
    }
    const auto m = duckMarker(
        laneSegment(4, -1), [](double t) { return t * 10; }, 0.5, 12);
    EXPECT_DOUBLE_EQ(m.x0, 35);
    EXPECT_DOUBLE_EQ(m.x1, 45);
    EXPECT_EQ(m.handleCentre(), QPointF(40, 12));
}

TEST(MusicLaneGeometry, ClipSpanEdgesAndFileTimes)
{
    // A 60 s timeline, 600 points: 10 points per second.
    const MusicLaneGeometry g{LaneTimeWindow{60, 1, 0, 60}, 600, 40};
    EXPECT_DOUBLE_EQ(g.baseline(), 39);
    EXPECT_DOUBLE_EQ(g.levelToY(1.5), g.levelToY(1));
    EXPECT_DOUBLE_EQ(g.levelToY(-0.2), 39);

    const MusicClipSpan past = musicClipSpan(70, 0, 0, 0, 30, 60);
    EXPECT_DOUBLE_EQ(past.start, 60);
    EXPECT_EQ(g.clipEdges(past.start, past.end(60) - past.start), std::make_pair(595.0, 595.0));
    const MusicClipSpan negative = musicClipSpan(-5, -1, -1, -1, 30, 60);
    EXPECT_DOUBLE_EQ(negative.start, 0);
    EXPECT_DOUBLE_EQ(negative.length, 30);
    EXPECT_DOUBLE_EQ(musicClipSpan(0, 10, 10, 10, 30, 60).length, 0);

    // Clip from 10 s, 2 s lead-in, 3 s front trim: x 100 shows file time 5 s; before it nothing.
    const auto file = musicFileTime({10, 20}, 2, 3, g.window);
    EXPECT_FALSE(file(99, 600));
    EXPECT_DOUBLE_EQ(*file(100, 600), 5);
    EXPECT_DOUBLE_EQ(*file(150, 600), 10);
    EXPECT_FALSE(file(300, 600));
    EXPECT_FALSE(file(-10, 600));

    // Fades overlapping: 0.1 and 0.95 of a 20 s clip.
    const auto [fi, fo] = g.fadeHandleXs({10, 20}, 2, 19);
    EXPECT_DOUBLE_EQ(fi, 120);
    EXPECT_DOUBLE_EQ(fo, 200);
    EXPECT_EQ((MusicLaneGeometry{g.window, 10, 40}.fadeHandleXs({10, 20}, 2, 3)), std::make_pair(5.0, 5.0));

    const std::vector<std::pair<double, double>> env{{0, 0.2}, {5, 0.4}, {5, 0.9}, {10, 0.9}};
    EXPECT_DOUBLE_EQ(musicEnvelopeLevel(env, -1), 0.2);
    EXPECT_DOUBLE_EQ(musicEnvelopeLevel(env, 5), 0.9);
    EXPECT_DOUBLE_EQ(musicEnvelopeLevel(env, 2.5), 0.3);
    EXPECT_DOUBLE_EQ(musicEnvelopeLevel(env, 11), 0.9);
}

} // namespace live_music_envelope_test
