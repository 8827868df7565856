/*
 * Tests how a reel of clips is laid out on the timeline and how it is split into composition
 * instructions. The helpers make clips whose source starts at 100 s and reels with a chosen intro
 * and outro. They run ReelTimelineLayout::make, then reelinstructions::build on tracks A and B,
 * and flatten each instruction into a Row so a test can compare it with a table of expected rows.
 * expectRows also checks that rows never overlap in time. The tests cover the layout numbers
 * (overlaps, starts, speeds, render size and frame timescale), how overlaps are capped, placements
 * on track C, the instruction fields and fade progress.
 */
#include "highlights/ReelInstructionBuilder.h"
#include "highlights/ReelTimelineLayout.h"

#include <gtest/gtest.h>

namespace reel_layout_test
{

namespace
{
using Mode = CompilationCompositionInstruction::Mode;
// Track IDs: build gets A and B and alternates clips between them, and C appears only through
// placements.
constexpr int32_t A = 1, B = 2, C = 3;

// The source window is 100 to 100 + seconds, so the clip's length is seconds and its source offset
// is 100 minus its timeline start.
CompilationClip clipOf(double seconds, ClipTransition transition = ClipTransition::cut, double duration = 0.5)
{
    CompilationClip clip;
    clip.inSeconds = 100;
    clip.outSeconds = 100 + seconds;
    clip.transition = transition;
    clip.transitionDuration = duration;
    return clip;
}

// By default both ends are 0.5 s cuts, so they add no intro or outro instruction.
Compilation reelOf(std::vector<CompilationClip> clips, ClipTransition intro = ClipTransition::cut,
                   double introLength = 0.5, ClipTransition outro = ClipTransition::cut,
                   double outroLength = 0.5)
{
    Compilation reel;
    reel.clips = std::move(clips);
    reel.introTransition = intro;
    reel.introDuration = introLength;
    reel.outroTransition = outro;
    reel.outroDuration = outroLength;
    return reel;
}

// One instruction reduced to what the tables compare: timeline start and end, mode, main track,
// incoming track and clip index.
struct Row {
    double start, end;
    Mode::Kind kind;
    int32_t track, inTrack;
    int clip;
};

// placements[i] becomes clip i's material. Clips past the end of the list get no placements, and
// every other material and reel-wide value stays at its default.
std::vector<Row> rows(const Compilation &reel, std::vector<std::vector<ReelTrackSpan>> placements = {})
{
    const ReelTimelineLayout layout = ReelTimelineLayout::make(reel);
    std::vector<ReelClipMaterial> materials(reel.clips.size());
    for (size_t i = 0; i < placements.size(); ++i)
        materials[i].placements = placements[i];
    std::vector<Row> result;
    // build takes the clips, the layout and per-clip materials, and alternates the clips between
    // the two given track IDs.
    for (const auto &in : reelinstructions::build(reel.clips, layout, materials, {}, A, B))
        result.push_back({in->startSeconds(), in->endSeconds(), in->mode.kind, in->mode.track,
                          in->mode.inTrack, in->clipIndex});
    return result;
}

void expectRows(const std::vector<Row> &actual, const std::vector<Row> &expected)
{
    // ASSERT stops the test before indexing if the counts differ.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(actual[i].end, expected[i].end, 1e-9) << i;
        EXPECT_EQ(actual[i].kind, expected[i].kind) << i;
        EXPECT_EQ(actual[i].track, expected[i].track) << i;
        // inTrack is compared only for dissolves, because the tables give 0 for it in the other
        // modes.
        if (expected[i].kind == Mode::crossDissolve) {
            EXPECT_EQ(actual[i].inTrack, expected[i].inTrack) << i;
        }
        // The streamed index tells which row failed.
        EXPECT_EQ(actual[i].clip, expected[i].clip) << i;
    }
    // Consecutive, no overlap.
    for (size_t i = 1; i < actual.size(); ++i)
        EXPECT_GE(actual[i].start, actual[i - 1].end - 1e-9);
}
} // namespace

TEST(ReelTimelineLayout, LayoutTable)
{
    // Intro and outro of a lone 2 s clip.
    auto one = ReelTimelineLayout::make(
        reelOf({clipOf(2)}, ClipTransition::whiteFlash, 1.5, ClipTransition::blackFade, 1.5));
    EXPECT_DOUBLE_EQ(one.introLength, 1.5);
    // The 1.5 s outro shrinks to 0.45 s because the 1.5 s intro already uses most of the 2 s clip.
    EXPECT_NEAR(one.outroLength, 0.45, 1e-12);
    EXPECT_EQ(one.introColour, QColor(255, 255, 255));
    EXPECT_EQ(one.outroColour, QColor(0, 0, 0));
    // 4 s and 2 s with a 3 s dissolve.
    auto two = ReelTimelineLayout::make(reelOf({clipOf(4), clipOf(2, ClipTransition::crossDissolve, 3)}));
    // The 3 s dissolve is capped at 2 s. Clip 1 then starts at 4 − 2 = 2 and ends at 2 + 2 = 4,
    // and its source offset is 100 − 2 = 98.
    EXPECT_DOUBLE_EQ(two.overlaps[1], 2);
    EXPECT_DOUBLE_EQ(two.starts[1], 2);
    EXPECT_DOUBLE_EQ(two.ends[1], 4);
    EXPECT_DOUBLE_EQ(two.sourceOffsets[1], 100 - 2);
    // A transition on the first clip does nothing.
    auto first = ReelTimelineLayout::make(reelOf({clipOf(4, ClipTransition::crossDissolve, 3)}));
    // The first clip has nothing before it to overlap.
    EXPECT_EQ(first.overlaps[0], 0);
    // A zero-length clip: no overlap after it.
    auto zero = ReelTimelineLayout::make(reelOf({clipOf(0), clipOf(3, ClipTransition::crossDissolve, 1)}));
    // A zero-length clip still gets a timestamp map with one span.
    EXPECT_EQ(zero.overlaps[1], 0);
    EXPECT_EQ(zero.timestampMaps[0].spans.size(), 1u);
    // Speeds: mean speed, output, timestamp map.
    CompilationClip fast = clipOf(10);
    fast.inSeconds = 0;
    fast.outSeconds = 20;
    fast.cameraSegments =
        std::vector<ClipCameraSegment>{{0, 10.0, "Front", 2, false}, {10, {}, "Front", 1, false}};
    auto speeds = ReelTimelineLayout::make(reelOf({fast}));
    EXPECT_DOUBLE_EQ(speeds.meanSpeeds[0], 1.5);
    EXPECT_DOUBLE_EQ(speeds.outputDurations[0], 15);
    CompilationClip slow = fast;
    slow.outSeconds = 10;
    // Speed 0 becomes a rate of 0.01 stored as a float, so the test compares exactly against that
    // float widened to double.
    slow.cameraSegments = std::vector<ClipCameraSegment>{{0, {}, "Front", 0, false}};
    auto slowMap = ReelTimelineLayout::timestampMap(slow);
    EXPECT_EQ(slowMap.spans[0].rate, 0.009999999776482582);
    slow.cameraSegments = std::vector<ClipCameraSegment>{{0, {}, "Front", 2, false}};
    auto doubled = ReelTimelineLayout::timestampMap(slow);
    // At speed 2, the 10 s of source fills 5 s of timeline, while totalDuration stays at the 10 s
    // of source.
    EXPECT_DOUBLE_EQ(doubled.spans[0].tlDuration, 5);
    EXPECT_DOUBLE_EQ(doubled.totalDuration, 10);
    // Render size and frame rate.
    EXPECT_EQ(ReelTimelineLayout::renderSize({1280, 720}), QSize(1920, 1080));
    EXPECT_EQ(ReelTimelineLayout::renderSize({1440, 1080}), QSize(1920, 1440));
    EXPECT_EQ(ReelTimelineLayout::renderSize({0, 0}), QSize(1920, 1244));
    // Fractional rates round up to the whole timescale; zero, very large, NaN and sub-1 rates all
    // fall back to 30.
    EXPECT_EQ(ReelTimelineLayout::frameTimescale(29.97), 30);
    EXPECT_EQ(ReelTimelineLayout::frameTimescale(23.976), 24);
    EXPECT_EQ(ReelTimelineLayout::frameTimescale(0), 30);
    EXPECT_EQ(ReelTimelineLayout::frameTimescale(1000), 30);
    EXPECT_EQ(ReelTimelineLayout::frameTimescale(std::nan("")), 30);
    EXPECT_EQ(ReelTimelineLayout::frameTimescale(0.5), 30);
}

TEST(ReelTimelineLayout, OverlapsAreCappedTogether)
{
    // A short middle clip between two long dissolves: separately each may take 1 s of it; together
    // they would overlap clip 0 and clip 2 on track A.
    auto layout = ReelTimelineLayout::make(reelOf({clipOf(5), clipOf(1, ClipTransition::crossDissolve, 2),
                                                   clipOf(5, ClipTransition::crossDissolve, 2)}));
    // Each 2 s dissolve is capped at the 1 s middle clip. The first takes all of it, so the second
    // drops to 0 and clip 2 cannot start before clip 0 ends.
    EXPECT_DOUBLE_EQ(layout.overlaps[1], 1);
    EXPECT_DOUBLE_EQ(layout.overlaps[2], 0);
    EXPECT_GE(layout.starts[2], layout.ends[0]);
    // Intro plus the first overlap, last overlap plus outro.
    auto ends =
        ReelTimelineLayout::make(reelOf({clipOf(2), clipOf(2, ClipTransition::crossDissolve, 1.8)},
                                        ClipTransition::blackFade, 1.5, ClipTransition::blackFade, 1.9));
    // The intro takes 1.5 s of clip 0's 2 s, leaving 0.5 s for the 1.8 s dissolve. Clip 1's 2 s
    // minus that 0.5 s overlap caps the 1.9 s outro at 1.5 s.
    EXPECT_DOUBLE_EQ(ends.introLength, 1.5);
    EXPECT_NEAR(ends.overlaps[1], 0.5, 1e-12);
    EXPECT_NEAR(ends.outroLength, 1.5, 1e-12);
    expectRows(rows(reelOf({clipOf(2), clipOf(2, ClipTransition::crossDissolve, 1.8)},
                           ClipTransition::blackFade, 1.5, ClipTransition::blackFade, 1.9)),
               {{0, 1.5, Mode::dipFadeIn, A, 0, 0},
                {1.5, 2, Mode::crossDissolve, A, B, 1},
                {2, 3.5, Mode::dipFadeOut, B, 0, 1}});
}

TEST(ReelInstructions, InstructionTable)
{
    // A lone clip with cut ends gives one passthrough.
    expectRows(rows(reelOf({clipOf(4)})), {{0, 4, Mode::passthrough, A, 0, 0}});
    expectRows(rows(reelOf({clipOf(4)}, ClipTransition::blackFade, 2)),
               {{0, 2, Mode::dipFadeIn, A, 0, 0}, {2, 4, Mode::passthrough, A, 0, 0}});
    // Cuts alternate clips between tracks A and B.
    expectRows(rows(reelOf({clipOf(4), clipOf(3)})),
               {{0, 4, Mode::passthrough, A, 0, 0}, {4, 7, Mode::passthrough, B, 0, 1}});
    // The 1 s overlap pulls clip 1 back to start at 3, so the reel ends at 6 instead of 7.
    expectRows(rows(reelOf({clipOf(4), clipOf(3, ClipTransition::crossDissolve, 1)})),
               {{0, 3, Mode::passthrough, A, 0, 0},
                {3, 4, Mode::crossDissolve, A, B, 1},
                {4, 6, Mode::passthrough, B, 0, 1}});
    // A flash uses the same 1 s overlap but splits it: a 0.5 s fade-out of clip 0 on A, then a 0.5
    // s fade-in of clip 1 on B.
    expectRows(rows(reelOf({clipOf(4), clipOf(3, ClipTransition::whiteFlash, 1)})),
               {{0, 3, Mode::passthrough, A, 0, 0},
                {3, 3.5, Mode::dipFadeOut, A, 0, 0},
                {3.5, 4, Mode::dipFadeIn, B, 0, 1},
                {4, 6, Mode::passthrough, B, 0, 1}});
    expectRows(rows(reelOf({clipOf(2), clipOf(2), clipOf(2), clipOf(2)})),
               {{0, 2, Mode::passthrough, A, 0, 0},
                {2, 4, Mode::passthrough, B, 0, 1},
                {4, 6, Mode::passthrough, A, 0, 2},
                {6, 8, Mode::passthrough, B, 0, 3}});
    // A placement on track C inside the body, given out of order with one beyond the window.
    expectRows(rows(reelOf({clipOf(10)}), {{{12, 13, C}, {4, 6, C}}}), {{0, 4, Mode::passthrough, A, 0, 0},
                                                                        {4, 6, Mode::passthrough, C, 0, 0},
                                                                        {6, 10, Mode::passthrough, A, 0, 0}});
    // A gap of 0.0005 s before a placement makes no span of its own.
    const auto spans = reelinstructions::cutWindow(0, 10, A, {{0.0005, 10, C}});
    // The 0.0005 s gap before the placement is too short to become a span, so the placement's own
    // span starts the window.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], (ReelTrackSpan{0.0005, 10, C}));
    expectRows(rows(reelOf({clipOf(10)}), {{{0.0005, 10, C}}}), {{0, 10, Mode::passthrough, C, 0, 0}});
    // The outro cut by a placement: one fade across all spans.
    const Compilation outro = reelOf({clipOf(10)}, ClipTransition::cut, 0.5, ClipTransition::blackFade, 1.5);
    const ReelTimelineLayout layout = ReelTimelineLayout::make(outro);
    std::vector<ReelClipMaterial> materials(1);
    materials[0].placements = {{9, 9.5, C}};
    const auto list = reelinstructions::build(outro.clips, layout, materials, {}, A, B);
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(list[i]->mode.kind, Mode::dipFadeOut);
        // Every piece shares one fade origin and total length, so the fade runs on across the
        // track switches instead of restarting.
        EXPECT_DOUBLE_EQ(list[i]->fadeOriginSeconds, 8.5);
        EXPECT_DOUBLE_EQ(list[i]->fadeTotalDuration, 1.5);
    }
    EXPECT_EQ(list[2]->mode.track, C);
}

// The placement 3–5 on C starts exactly when clip 1 does, so the dissolve's incoming track is C.
// The clip switches to B only at 5.
TEST(ReelInstructions, OpeningWindowsFollowTrackCPlacements)
{
    // Clip 1 starts on track C (a jump right at its start): the dissolve reads track C for it.
    expectRows(rows(reelOf({clipOf(4), clipOf(3, ClipTransition::crossDissolve, 1)}), {{}, {{3, 5, C}}}),
               {{0, 3, Mode::passthrough, A, 0, 0},
                {3, 4, Mode::crossDissolve, A, C, 1},
                {4, 5, Mode::passthrough, C, 0, 1},
                {5, 6, Mode::passthrough, B, 0, 1}});
    // The intro of a clip that opens on track C.
    expectRows(rows(reelOf({clipOf(4)}, ClipTransition::blackFade, 1), {{{0, 2, C}}}),
               {{0, 1, Mode::dipFadeIn, C, 0, 0},
                {1, 2, Mode::passthrough, C, 0, 0},
                {2, 4, Mode::passthrough, A, 0, 0}});
}

TEST(ReelInstructions, FieldsProgressAndTracks)
{
    const Compilation reel = reelOf({clipOf(4), clipOf(3, ClipTransition::crossDissolve, 1)});
    const ReelTimelineLayout layout = ReelTimelineLayout::make(reel);
    std::vector<ReelClipMaterial> materials(2);
    materials[1].mapBox = std::make_shared<CompilationMapEntriesBox>();
    materials[1].lutIntensity = 0.25f;
    ReelWideValues wide;
    wide.mapFadeEdges = false;
    wide.speedUnit = SpeedUnit::mph;
    const auto list = reelinstructions::build(reel.clips, layout, materials, wide, A, B);
    const auto &dissolve = *list[1];
    // A dissolve needs both source tracks and has no single passthrough track, hence 0.
    EXPECT_EQ(dissolve.requiredSourceTrackIDs(), (std::vector<int32_t>{A, B}));
    EXPECT_EQ(list[0]->requiredSourceTrackIDs(), (std::vector<int32_t>{A}));
    EXPECT_EQ(dissolve.passthroughTrackID, 0);
    // Clip 1's material (map box and LUT intensity) and the reel-wide settings are copied into the
    // dissolve, which belongs to clip 1.
    EXPECT_EQ(dissolve.burnIn.mapBox, materials[1].mapBox);
    EXPECT_EQ(dissolve.lutIntensity, 0.25f);
    EXPECT_FALSE(dissolve.burnIn.mapFadeEdges);
    EXPECT_EQ(dissolve.burnIn.speedUnit, SpeedUnit::mph);
    // The plate timing starts at the dissolve's start, 3.
    EXPECT_DOUBLE_EQ(dissolve.burnIn.plateCompStart, 3);
    // 3.5 is halfway through the 3–4 dissolve.
    EXPECT_FLOAT_EQ(dissolve.progress(3.5), 0.5f);
    CompilationCompositionInstruction window;
    window.fadeOriginSeconds = 10;
    window.fadeTotalDuration = 2;
    // Progress is (t − origin) / duration clamped to 0–1: 11 gives (11 − 10)/2 = 0.5, and 9 and 20
    // clamp to 0 and 1.
    const std::pair<double, float> cases[] = {{9, 0}, {10, 0}, {11, 0.5f}, {12, 1}, {20, 1}};
    for (const auto &[t, p] : cases)
        EXPECT_FLOAT_EQ(window.progress(t), p) << t;
    window.fadeTotalDuration = 0;
    // A zero-length fade gives 0 instead of dividing by zero.
    EXPECT_EQ(window.progress(11), 0);
}

} // namespace reel_layout_test
