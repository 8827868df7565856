/*
 * Tests how reelclipbuild turns an edit snapshot into a CompilationClip. The snapshot carries
 * segments, In and Out, blur tracks, display switches and LUT slots. clipForSend builds a new clip
 * from it, and clipForSaveBack merges it into a clip already stored. rangeRefusal and sendRefusal
 * give the message shown when a range cannot make a clip. The helpers build segments, tracks and a
 * 60 s event at 600 ticks a second, and most tests loop over a table of cases, streaming the case
 * into each failure.
 */
#include "highlights/ReelClipFromEdit.h"

#include <gtest/gtest.h>

namespace reel_clip_from_edit_test
{

namespace
{
MediaTime clipTestTime(double s)
{
    // At 600 ticks a second, the 1.0 / 600 tolerance used below is exactly one tick.
    return MediaTime::fromSeconds(s, 600);
}

// An absent end leaves the segment open to the end of the event, which is how the last segment of
// each edit here is built.
EditSegment segment(double start, std::optional<double> end, const char *camera, float speed = 1.0f,
                    bool replay = false)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = clipTestTime(start);
    if (end)
        s.endTime = clipTestTime(*end);
    s.cameraLabel = QString::fromLatin1(camera);
    s.speed = speed;
    // A replay is marked only by giving it a replay source start, set here to the segment's own
    // start.
    if (replay)
        s.replaySourceStart = clipTestTime(start);
    return s;
}

// Every keyframe gets the same rectangle and only its time differs; the segment id is fresh, so it
// matches no segment of the edit.
PlateTrack track(std::vector<double> times)
{
    PlateTrack t;
    t.id = QUuid::createUuid();
    t.cameraLabel = QStringLiteral("Front");
    t.segmentID = QUuid::createUuid();
    for (double time : times)
        t.keyframes.push_back(PlateKeyframe{QRectF(0.1, 0.1, 0.2, 0.1), clipTestTime(time)});
    return t;
}

// An event of 60 s viewed with the given edit, In and Out (timeline seconds).
ReelEditSnapshot snapshotOf(std::vector<EditSegment> segments, double in, double out)
{
    ReelEditSnapshot s;
    s.edit.segments = std::move(segments);
    s.edit.sourceDuration = clipTestTime(60);
    s.edit.inPoint = clipTestTime(in);
    s.edit.outPoint = clipTestTime(out);
    // Rear differs from every segment camera used below, so a clip showing Rear has fallen back to
    // the snapshot's active camera.
    s.activeCameraLabel = QStringLiteral("Rear");
    s.eventFolderPath = QStringLiteral("/cars/TeslaCam/SavedClips/2024-05-01_10-00-00");
    s.eventName = QStringLiteral("Bridge");
    return s;
}
} // namespace

// In and Out go through the edit's timeline mapping: after a cut (0–10, 20–60) timeline 12 s
// is source 22 s; at double speed (0–20 at 2×) timeline 5 s is source 10 s.
TEST(ReelClipFromEdit, InAndOutAreSourceSecondsOfTheTimelinePoints)
{
    struct Case {
        std::vector<EditSegment> segments;
        double in, out, sourceIn, sourceOut;
    };
    // Third case: segment 0–20 s at 2× fills timeline 0–10, so timeline 5 is source 10; timeline
    // 12 is 2 s into the segment starting at source 20, so source 22.
    const std::vector<Case> cases = {
        {{segment(0, std::nullopt, "Front")}, 3, 8, 3, 8},
        {{segment(0, 10, "Front"), segment(20, std::nullopt, "Front")}, 5, 12, 5, 22},
        {{segment(0, 20, "Front", 2.0f), segment(20, std::nullopt, "Front")}, 5, 12, 10, 22},
    };
    for (const Case &c : cases) {
        const CompilationClip clip = reelclipbuild::clipForSend(snapshotOf(c.segments, c.in, c.out));
        EXPECT_NEAR(clip.inSeconds, c.sourceIn, 1.0 / 600) << c.in;
        EXPECT_NEAR(clip.outSeconds, c.sourceOut, 1.0 / 600) << c.out;
        // A clip made for sending starts with a cut of 0.5 s.
        EXPECT_EQ(clip.transition, ClipTransition::cut);
        EXPECT_DOUBLE_EQ(clip.transitionDuration, 0.5);
        EXPECT_EQ(clip.eventFolderPath, QStringLiteral("/cars/TeslaCam/SavedClips/2024-05-01_10-00-00"));
        EXPECT_EQ(clip.eventName, QStringLiteral("Bridge"));
    }
    const auto a = reelclipbuild::clipForSend(snapshotOf({segment(0, std::nullopt, "Front")}, 1, 2));
    const auto b = reelclipbuild::clipForSend(snapshotOf({segment(0, std::nullopt, "Front")}, 1, 2));
    // Identical snapshots still give clips of different ids.
    EXPECT_NE(a.id, b.id);
}

// Which segments a clip carries, whole, and which camera it gets.
TEST(ReelClipFromEdit, SegmentSelectionAndCamera)
{
    struct Case {
        const char *name;
        std::vector<EditSegment> segments;
        double in, out;
        size_t carried; // 0: no cameraSegments
        const char *camera;
    };
    // A lone 1× segment that is not a replay is carried as nothing and the clip takes Rear. Speed
    // or replay makes it carried, and the camera comes from the first carried segment. In the last
    // case, 0–10 s at 2× fills timeline 0–5, so the second segment starts exactly at Out 5 and is
    // dropped.
    const std::vector<Case> cases = {
        {"one normal segment at 1x on another camera",
         {segment(0, std::nullopt, "Left Pillar")},
         2,
         5,
         0,
         "Rear"},
        {"one segment at 2x", {segment(0, 30, "Left Pillar", 2.0f)}, 2, 5, 1, "Left Pillar"},
        {"one replay", {segment(10, 20, "Right Pillar", 1.0f, true)}, 2, 5, 1, "Right Pillar"},
        {"two segments",
         {segment(0, 10, "Front"), segment(10, std::nullopt, "Left Pillar")},
         5,
         15,
         2,
         "Front"},
        {"a span ending exactly at In is left out",
         {segment(0, 10, "Front"), segment(10, std::nullopt, "Left Pillar")},
         10,
         15,
         0,
         "Rear"},
        {"a span starting exactly at Out is left out",
         {segment(0, 10, "Front", 2.0f), segment(10, std::nullopt, "Left Pillar")},
         1,
         5,
         1,
         "Front"},
    };
    for (const Case &c : cases) {
        const CompilationClip clip = reelclipbuild::clipForSend(snapshotOf(c.segments, c.in, c.out));
        // A clip without cameraSegments counts as carrying zero.
        EXPECT_EQ(clip.cameraSegments ? clip.cameraSegments->size() : 0u, c.carried) << c.name;
        EXPECT_EQ(clip.cameraLabel, QString::fromLatin1(c.camera)) << c.name;
    }
    // A carried segment keeps its whole source range; an open end stays open.
    const CompilationClip clip = reelclipbuild::clipForSend(
        snapshotOf({segment(4, 30, "Front", 2.0f), segment(40, std::nullopt, "Rear")}, 5, 20));
    // 4–30 s at 2× fills timeline 0–13 and the next segment starts there; In 5 and Out 20 touch
    // both, and the first keeps source 4–30, not clipped to In.
    ASSERT_EQ(clip.cameraSegments->size(), 2u);
    EXPECT_DOUBLE_EQ(clip.cameraSegments->at(0).sourceStartSeconds, 4);
    EXPECT_DOUBLE_EQ(*clip.cameraSegments->at(0).sourceEndSeconds, 30);
    EXPECT_FLOAT_EQ(clip.cameraSegments->at(0).speed, 2.0f);
    EXPECT_FALSE(clip.cameraSegments->at(1).sourceEndSeconds.has_value());
}

TEST(ReelClipFromEdit, BlurTracksNearTheRangeMoveRelativeToIn)
{
    ReelEditSnapshot s = snapshotOf({segment(0, std::nullopt, "Front")}, 10, 20);
    // With In 10 and Out 20, a track is kept when a keyframe lies within 0.5 s of the range or
    // inside it. That keeps 9.5, 20.5 and {8, 15}. The 9.49/20.51 track lies 0.51 s out on both
    // sides and is dropped, and so is the empty one.
    s.edit.plateTracks = {track({9.5}), track({20.5}), track({9.49, 20.51}), track({}), track({8, 15})};
    const CompilationClip clip = reelclipbuild::clipForSend(s);
    ASSERT_TRUE(clip.plateTracks.has_value());
    ASSERT_EQ(clip.plateTracks->size(), 3u);
    // Times are moved by subtracting In: 9.5 − 10 = −0.5 and 20.5 − 10 = 10.5.
    EXPECT_NEAR(clip.plateTracks->at(0).keyframes[0].time.seconds(), -0.5, 1e-9);
    EXPECT_NEAR(clip.plateTracks->at(1).keyframes[0].time.seconds(), 10.5, 1e-9);
    // A selected track takes every keyframe, the one 2 s before In at −2 s.
    EXPECT_NEAR(clip.plateTracks->at(2).keyframes[0].time.seconds(), -2, 1e-9);
    EXPECT_NEAR(clip.plateTracks->at(2).keyframes[1].time.seconds(), 5, 1e-9);
    EXPECT_EQ(clip.plateTracks->at(2).id, s.edit.plateTracks[4].id);
    s.edit.plateTracks = {track({1})};
    // When no track qualifies, plateTracks is left unset rather than set to an empty list.
    EXPECT_FALSE(reelclipbuild::clipForSend(s).plateTracks.has_value());
}

TEST(ReelClipFromEdit, HeadsUpDisplayTurnsOffTheGaugesItReplaces)
{
    ReelEditSnapshot s = snapshotOf({segment(0, std::nullopt, "Front")}, 1, 2);
    // The HUD replaces the telemetry bar, G meter and Z bounce, and leaves the energy bar,
    // timestamp and map on.
    s.showHUD = true;
    const CompilationClip hud = reelclipbuild::clipForSend(s);
    EXPECT_FALSE(hud.burnTelemetryBar);
    EXPECT_FALSE(hud.burnGMeter);
    EXPECT_FALSE(hud.burnZBounce);
    EXPECT_TRUE(hud.burnHUD);
    EXPECT_TRUE(hud.burnEnergyBar);
    EXPECT_TRUE(hud.burnTimestamp);
    EXPECT_TRUE(hud.burnMap);
    s.showHUD = false;
    // Without the HUD the three gauges return, while the map follows showMap on its own.
    s.showMap = false;
    const CompilationClip plain = reelclipbuild::clipForSend(s);
    EXPECT_TRUE(plain.burnTelemetryBar && plain.burnGMeter && plain.burnZBounce);
    EXPECT_FALSE(plain.burnHUD || plain.burnMap);
    // The snapshot gives no event start, and the clip carries 0.
    EXPECT_DOUBLE_EQ(plain.eventStartUnixTime, 0);
}

TEST(ReelClipFromEdit, LutStateOnlyWithAnActiveLut)
{
    ReelEditSnapshot s = snapshotOf({segment(0, std::nullopt, "Front")}, 1, 2);
    // Slot 0 is empty and slot 1 is loaded, so index 0 and index 1 take different paths.
    s.lutSlots = {std::nullopt,
                  LUTStoredState::Slot{QStringLiteral("Warm"), QStringLiteral("/l/warm.cube"), 33}};
    EXPECT_FALSE(reelclipbuild::clipForSend(s).lutState.has_value()); // loaded, none active
    s.activeLUTIndex = 0;
    EXPECT_FALSE(reelclipbuild::clipForSend(s).lutState.has_value()); // active slot empty
    s.activeLUTIndex = 5;
    EXPECT_FALSE(reelclipbuild::clipForSend(s).lutState.has_value()); // out of range
    s.activeLUTIndex = 1;
    s.lutIntensity = 0.7;
    s.lutBypassed = true; // sending ignores the bypass
    const auto state = reelclipbuild::clipForSend(s).lutState;
    ASSERT_TRUE(state.has_value());
    // All slots are copied, the empty one included, so indices stay the same as in the snapshot.
    EXPECT_EQ(state->slots_.size(), 2u);
    EXPECT_FALSE(state->slots_[0].has_value());
    EXPECT_EQ(state->activeIndex, 1);
    EXPECT_DOUBLE_EQ(*state->intensity, 0.7);
    // Saving back drops it while the bypass is on.
    CompilationClip old = reelclipbuild::clipForSend(s);
    EXPECT_FALSE(reelclipbuild::clipForSaveBack(s, old).clip->lutState.has_value());
}

TEST(ReelClipFromEdit, SaveBackKeepsIdentityPlaceAndMapSwitch)
{
    // The old clip is changed after sending, then the snapshot changes. The save-back must keep
    // the old clip's id, transition, map switch and name, but take the HUD switch and range from
    // the snapshot.
    ReelEditSnapshot s = snapshotOf({segment(0, 10, "Front"), segment(20, std::nullopt, "Rear")}, 5, 12);
    CompilationClip old = reelclipbuild::clipForSend(s);
    old.transition = ClipTransition::whiteFlash;
    old.transitionDuration = 1.2;
    old.burnMap = false;
    old.eventName = QStringLiteral("Old name");
    s.showMap = true;
    s.showHUD = true;
    s.edit.inPoint = clipTestTime(6);
    const auto result = reelclipbuild::clipForSaveBack(s, old);
    ASSERT_TRUE(result.clip.has_value());
    EXPECT_EQ(result.clip->id, old.id);
    EXPECT_EQ(result.clip->transition, ClipTransition::whiteFlash);
    EXPECT_DOUBLE_EQ(result.clip->transitionDuration, 1.2);
    EXPECT_FALSE(result.clip->burnMap);
    EXPECT_TRUE(result.clip->burnHUD);
    EXPECT_EQ(result.clip->eventName, QStringLiteral("Old name"));
    EXPECT_NEAR(result.clip->inSeconds, 6, 1e-9);
    // Out at timeline 12 still maps through the cut at 10–20 to source 22.
    EXPECT_NEAR(result.clip->outSeconds, 22, 1e-9);
    // In and Out cleared: the stored range stays.
    s.edit.inPoint.reset();
    s.edit.outPoint.reset();
    const auto kept = reelclipbuild::clipForSaveBack(s, old);
    ASSERT_TRUE(kept.clip.has_value());
    // With In and Out unset, the range comes from the old clip rather than from the edit's whole
    // length.
    EXPECT_DOUBLE_EQ(kept.clip->inSeconds, old.inSeconds);
    EXPECT_DOUBLE_EQ(kept.clip->outSeconds, old.outSeconds);
    EXPECT_EQ(kept.clip->cameraSegments->size(), 2u); // selected over the stored range's timeline span
}

// A range whose Out is not after its In makes no clip: it is refused with a message (saving
// back used to write nothing and close silently).
TEST(ReelClipFromEdit, ReversedOrEmptyRangeIsRefusedWithAMessage)
{
    struct Case {
        double in, out;
    };
    // One range is reversed (8 to 3) and one is empty (5 to 5).
    for (const Case c : {Case{8, 3}, Case{5, 5}}) {
        ReelEditSnapshot s = snapshotOf({segment(0, std::nullopt, "Front")}, c.in, c.out);
        const CompilationClip old =
            reelclipbuild::clipForSend(snapshotOf({segment(0, std::nullopt, "Front")}, 1, 2));
        const auto result = reelclipbuild::clipForSaveBack(s, old);
        EXPECT_FALSE(result.clip.has_value()) << c.in << " " << c.out;
        ASSERT_TRUE(result.refusal.has_value());
        EXPECT_FALSE(result.refusal->isEmpty());
        // clipForSend still returns a clip for a bad range, and only rangeRefusal on its seconds
        // reports it.
        const CompilationClip sent = reelclipbuild::clipForSend(s);
        EXPECT_TRUE(reelclipbuild::rangeRefusal(sent.inSeconds, sent.outSeconds).has_value());
    }
    // A NaN In is refused like a reversed range.
    EXPECT_TRUE(reelclipbuild::rangeRefusal(std::nan(""), 3).has_value());
    EXPECT_FALSE(reelclipbuild::rangeRefusal(1, 3).has_value());
}

// In and Out taken from a damaged sidecar (an In of −2^31 ticks) or typed into a tool are held
// to the event (60 s here); a range wholly outside it is refused with a message saying so.
TEST(ReelClipFromEdit, RangesAreHeldToTheEvent)
{
    struct Case {
        double in, out;
        double heldIn, heldOut;
    };
    // Each range is clamped to 0–60 s: −3579139 to 2 becomes 0–2, and 10 to 1e9 becomes 10–60.
    for (const Case c : {Case{-3579139, 2, 0, 2}, Case{10, 1e9, 10, 60}, Case{-1e9, 1e9, 0, 60}}) {
        const ReelEditSnapshot s = snapshotOf({segment(0, std::nullopt, "Front")}, c.in, c.out);
        EXPECT_FALSE(reelclipbuild::sendRefusal(s).has_value()) << c.in;
        const CompilationClip sent = reelclipbuild::clipForSend(s);
        EXPECT_DOUBLE_EQ(sent.inSeconds, c.heldIn) << c.in;
        EXPECT_DOUBLE_EQ(sent.outSeconds, c.heldOut) << c.out;
        // Saving back the sent clip keeps the same held range.
        const auto saved = reelclipbuild::clipForSaveBack(s, sent);
        ASSERT_TRUE(saved.clip) << c.in;
        EXPECT_DOUBLE_EQ(saved.clip->inSeconds, c.heldIn);
        EXPECT_DOUBLE_EQ(saved.clip->outSeconds, c.heldOut);
    }
    // One range lies wholly before 0 and one wholly after 60, so clamping leaves nothing and both
    // are refused.
    for (const auto &[in, out] : {std::pair{-3579139.0, -3579000.0}, std::pair{5000.0, 6000.0}}) {
        const ReelEditSnapshot s = snapshotOf({segment(0, std::nullopt, "Front")}, in, out);
        const auto refusal = reelclipbuild::sendRefusal(s);
        ASSERT_TRUE(refusal) << in;
        // The message gives the event's length with one decimal, here 60.0 s.
        EXPECT_EQ(*refusal, QStringLiteral("The range lies outside the event, which lasts 60.0 s. Set In and "
                                           "Out within it, then try again."));
        const CompilationClip old =
            reelclipbuild::clipForSend(snapshotOf({segment(0, std::nullopt, "Front")}, 1, 2));
        // Saving back a range outside the event produces no clip, which leaves the old one as it
        // was.
        EXPECT_FALSE(reelclipbuild::clipForSaveBack(s, old).clip.has_value()) << in;
    }
}

} // namespace reel_clip_from_edit_test
