/*
 * Tests the export sheet's state: ExportDialogState::open reads the viewer's inputs and stored
 * UserDefaults keys to choose starting switches, the setters and range calls change them, derived
 * texts and enabled flags follow, and configuration() or saveSettingsAndExport turns the state
 * into an ExportConfiguration, the latter also writing keys back. Each test stores its defaults in
 * a JSON file inside its own temporary directory, so keys written by one test are never seen by
 * another. ExportRangeTimeline is checked for its pixel geometry and handle hit-testing, and
 * ExportCameraChooserState for ticking and reordering camera rows.
 */
#include "viewer/export/ExportDialogState.h"
#include "platform/UserDefaults.h"
#include "viewer/export/ExportCameraChooserState.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>

namespace export_dialog_state_test
{

namespace
{
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s);
}

// Builds a Front plate track with one 0.1×0.1 box per time, kept in the order given, so tests can
// store keyframes out of time order.
PlateTrack track(std::vector<double> times)
{
    PlateTrack t;
    t.cameraLabel = "Front";
    for (double s : times)
        t.keyframes.push_back({QRectF(0, 0, 0.1, 0.1), sec(s)});
    return t;
}
} // namespace

TEST(ExportDialogState, StartValuesOnAFreshSystem)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    ExportDialogState::Inputs in;
    // 125 s is 2 min 5 s, the Out text below.
    in.duration = sec(125);
    in.showHUD = true;
    in.showTelemetryBar = true;
    in.showGMeter = true;
    in.showEnergyBar = true;
    const auto s = ExportDialogState::open(in, defaults);
    // The HUD shown in the viewer starts the bar, G-meter and Z-bounce off; not the energy bar.
    EXPECT_TRUE(s.burnHUD);
    EXPECT_FALSE(s.burnTelemetryBar || s.burnGMeter || s.burnZBounce);
    EXPECT_TRUE(s.burnEnergyBar);
    EXPECT_TRUE(s.mapFadeEdges);
    EXPECT_EQ(s.mapRefreshInterval, 0.5);
    EXPECT_EQ(s.timestampFormat, TimestampFormat::system);
    EXPECT_FALSE(s.blurLicensePlates || s.burnPromoBadge || s.bakeLUT);
    EXPECT_EQ(s.inText(), "In: 00:00:00");
    EXPECT_EQ(s.outText(), "Out: 00:02:05");
    // With no In or Out set the whole event is the range, so there is nothing to reset.
    EXPECT_FALSE(s.resetRangeEnabled());
    // Reads as: the configuration may require rendering only when the HUD is burned.
    EXPECT_FALSE(s.configuration().requiresRendering() && !s.burnHUD);
}

TEST(ExportDialogState, StoredKeysAndThePlateTest)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath("d.json"));
    ExportDialogState::Inputs in;
    in.duration = sec(60);
    in.showTelemetryBar = true;
    auto v = ExportDialogState::open(in, d);
    EXPECT_TRUE(v.mapFadeEdges);
    EXPECT_DOUBLE_EQ(v.mapRefreshInterval, 0.5);
    EXPECT_EQ(v.timestampFormat, TimestampFormat::system);
    EXPECT_FALSE(v.blurLicensePlates);
    EXPECT_FALSE(v.bakeLUT);
    // With the HUD not shown, the shown telemetry bar starts burned; the second open below shows
    // the HUD and the bar then starts off.
    EXPECT_TRUE(v.burnTelemetryBar);

    d.setBool("exportMapFadeEdges", false);
    d.setDouble("exportMapRefreshInterval", 0);
    // A format name that is not understood reads as the system format.
    d.setString("exportTimestampFormat", "Klingon");
    d.setBool("exportBlurLicensePlates", true);
    d.setBool("exportBakeLUT", true);
    in.showHUD = true;
    in.activeLUT = LUTData{};
    // Stamped out of order: stored first 30 s, last 5 s; the keyframes span 5...30 s.
    in.plateTracks = {track({30, 5})};
    // The range 10...20 s lies inside the track's span of 5...30 s.
    in.inPoint = sec(10);
    in.outPoint = sec(20);
    v = ExportDialogState::open(in, d);
    EXPECT_FALSE(v.mapFadeEdges);                // a stored false is used
    EXPECT_DOUBLE_EQ(v.mapRefreshInterval, 0.5); // a stored 0 would never advance the map
    EXPECT_EQ(v.timestampFormat, TimestampFormat::system);
    EXPECT_TRUE(v.blurLicensePlates); // first/last in stored order would say no
    EXPECT_TRUE(v.bakeLUT);
    EXPECT_FALSE(v.burnTelemetryBar);
    EXPECT_TRUE(v.burnHUD);
    // In at 31 s is past the last keyframe at 30 s, so no plate falls in range and blur starts
    // off.
    in.inPoint = sec(31);
    in.outPoint.reset(); // range 31 s ... end
    EXPECT_FALSE(ExportDialogState::open(in, d).blurLicensePlates);
    // A LUT bypassed in the viewer is not baked, whatever the stored key says.
    in.lutBypassed = true;
    EXPECT_FALSE(ExportDialogState::open(in, d).bakeLUT);
}

// What the user prepared for the event is in its export unless switched off: marked plates start
// blurred and an active LUT baked whatever the last export stored, and the event's audio mix is
// included whenever it makes a sound.
TEST(ExportDialogState, TheEventsPlatesLUTAndSoundStartOn)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath("d.json"));
    // Both stored as false, to show that prepared plates and an active LUT still start on.
    d.setBool("exportBlurLicensePlates", false);
    d.setBool("exportBakeLUT", false);
    AudioMixState music;
    music.musicFilePath = QStringLiteral("/music/song.m4a");
    // One mix has only a music file and one only a sound effect; a default AudioMixState has
    // neither and counts as silent.
    AudioMixState effect;
    AudioSegment ding;
    ding.relativePath = QStringLiteral("sfx/ding.wav");
    effect.sfxSegments = std::vector<AudioSegment>{ding};
    struct Case {
        const char *name;
        bool plates;
        bool lut;
        bool bypassed;
        std::optional<AudioMixState> mix;
        bool blur, bake, audio;
    };
    const Case cases[] = {
        {"nothing prepared", false, false, false, std::nullopt, false, false, false},
        {"plates and a LUT", true, true, false, std::nullopt, true, true, false},
        {"LUT bypassed", true, true, true, std::nullopt, true, false, false},
        {"music", false, false, false, music, false, false, true},
        {"a sound effect only", false, false, false, effect, false, false, true},
        {"a mix without sound", false, false, false, AudioMixState(), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportDialogState::Inputs in;
        in.duration = sec(60);
        if (c.plates)
            in.plateTracks = {track({5, 8})};
        if (c.lut)
            in.activeLUT = LUTData{};
        in.lutBypassed = c.bypassed;
        in.audioMix = c.mix;
        ExportDialogState s = ExportDialogState::open(in, d);
        EXPECT_EQ(s.blurLicensePlates, c.blur);
        EXPECT_EQ(s.bakeLUT, c.bake);
        EXPECT_EQ(s.includeAudio, c.audio);
        EXPECT_EQ(s.includeAudioEnabled(), c.audio);
        // The configuration carries the audio mix only when audio is included.
        EXPECT_EQ(s.configuration().audioMix.has_value(), c.audio);
        // The user can still leave each out.
        s.blurLicensePlates = s.bakeLUT = s.includeAudio = false;
        const ExportConfiguration off = s.configuration();
        // Switching each off removes its part from the configuration.
        EXPECT_FALSE(off.blurLicensePlates || off.activeLUT || off.audioMix);
    }
}

TEST(ExportDialogState, TimeTextAndDuration)
{
    // 3725.9 s is 1 h 2 min 5.9 s and rounds up to 06; 3725.4 s rounds down to 05.
    EXPECT_EQ(ExportDialogState::formatTime(sec(3725.9)), "01:02:06") << "rounded as every duration";
    EXPECT_EQ(ExportDialogState::formatTime(sec(3725.4)), "01:02:05");
    // Negative and invalid times show as zero; hours do not wrap, so 100 h prints as 100.
    EXPECT_EQ(ExportDialogState::formatTime(sec(-4)), "00:00:00");
    EXPECT_EQ(ExportDialogState::formatTime(MediaTime::invalid()), "00:00:00");
    EXPECT_EQ(ExportDialogState::formatTime(sec(100 * 3600)), "100:00:00");
    ExportDialogState s;
    s.inputs.duration = sec(60);
    // In after Out gives a duration of zero rather than a negative one, and any set range still
    // enables reset.
    s.setRange(sec(30), sec(10)); // crossed handles
    EXPECT_EQ(s.durationText(), "Duration: 00:00:00");
    EXPECT_TRUE(s.resetRangeEnabled());
}

TEST(ExportDialogState, PlatesInRangeDriveTheBlurSwitch)
{
    struct Case {
        std::vector<double> keyframes;
        std::optional<double> in, out;
        bool expected;
    };
    // Endpoints count as inside: a keyframe exactly at In or at Out puts the track in range. A
    // track without keyframes counts only when no range is set.
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, true}, // no range: any track counts, even without keyframes
        {{5, 10}, 10, 20, true},                // last keyframe exactly at In
        {{20, 30}, 10, 20, true},               // first keyframe exactly at Out
        {{15}, 10, 20, true},
        {{21, 30}, 10, 20, false},
        {{30, 5}, 10, 20, true}, // stored out of order: the track still spans 5-30
        {{}, 10, 20, false},
    };
    for (const Case &c : cases) {
        std::optional<MediaTime> in, out;
        if (c.in)
            in = sec(*c.in);
        if (c.out)
            out = sec(*c.out);
        EXPECT_EQ(ExportDialogState::hasPlatesInRange({track(c.keyframes)}, in, out, sec(60)), c.expected);
    }
    // No tracks at all never count.
    EXPECT_FALSE(ExportDialogState::hasPlatesInRange({}, std::nullopt, std::nullopt, sec(60)));

    ExportDialogState s;
    s.inputs.duration = sec(60);
    s.inputs.plateTracks = {track({5, 8}), track({9})};
    s.blurLicensePlates = true;
    // Two tracks with 2 + 1 keyframes.
    EXPECT_EQ(s.plateCountText(), "(2 plates, 3 keyframes)");
    // 20...30 s misses both tracks (5...8 s and 9 s).
    s.setRange(sec(20), sec(30)); // narrowed: blur goes off, the switch greys
    EXPECT_FALSE(s.blurLicensePlates);
    EXPECT_FALSE(s.blurEnabled());
    EXPECT_EQ(s.blurHint(), "No marked plates fall within the selected in/out range");
    s.resetRange(); // enabled again, still off
    EXPECT_TRUE(s.blurEnabled());
    EXPECT_FALSE(s.blurLicensePlates);
    s.inputs.plateTracks = {track({1})};
    // One track takes the singular "plate", while "keyframes" stays plural.
    EXPECT_EQ(s.plateCountText(), "(1 plate, 1 keyframes)");
}

TEST(ExportDialogState, RowsAndTheRecord)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    // Keys written with setValue as raw Json are read back the same as those from the typed
    // setters.
    defaults.setValue("exportBakeLUT", Json(true));
    defaults.setValue("exportMapRefreshInterval", Json(0.25));
    ExportDialogState::Inputs in;
    in.duration = sec(10);
    LUTData lut;
    lut.name = "Warm";
    lut.dimension = 33;
    in.activeLUT = lut;
    in.lutBypassed = true;
    TelemetrySample noFix;
    // One sample without a position fix: telemetry exists, but there is no position for a map.
    in.telemetry = TelemetryTrack::whole({noFix});
    auto s = ExportDialogState::open(in, defaults);
    EXPECT_FALSE(s.bakeLUT); // bypassed in the viewer
    EXPECT_FALSE(s.bakeLUTEnabled());
    EXPECT_EQ(s.lutHint(), "LUT is currently bypassed in the viewer");
    // The cube dimension is shown cubed, 33 as 33³.
    EXPECT_EQ(s.lutText(), "(Warm, 33³)");
    EXPECT_TRUE(s.hasTelemetry());
    EXPECT_FALSE(s.hasPosition());
    // The stored 0.25 is kept and gets no hint; 0.2 reads as smoother and 0.4 as faster, as the
    // next lines show.
    EXPECT_EQ(s.mapRefreshInterval, 0.25); // kept unchanged, no hint
    EXPECT_EQ(s.refreshHint(), "");
    s.mapRefreshInterval = 0.2;
    EXPECT_EQ(s.refreshHint(), "smoother, slower export");
    s.mapRefreshInterval = 0.4;
    EXPECT_EQ(s.refreshHint(), "faster export");

    s.burnTelemetryBar = s.burnGMeter = s.burnZBounce = true;
    // The bar, G-meter and Z-bounce on are not all telemetry, since the energy bar stays off;
    // setting all of them does not turn the HUD on.
    EXPECT_FALSE(s.allTelemetry());
    s.setAllTelemetry(true);
    EXPECT_TRUE(s.allTelemetry());
    EXPECT_FALSE(s.burnHUD);

    s.bakeLUT = true;
    // bakeLUT was set directly, so the LUT is exported even though the viewer bypasses it; saving
    // writes the current interval and switches back to the store.
    const ExportConfiguration c = s.saveSettingsAndExport(defaults);
    ASSERT_TRUE(c.activeLUT);
    EXPECT_EQ(c.activeLUT->name, "Warm");
    EXPECT_EQ(defaults.doubleValue("exportMapRefreshInterval"), 0.4);
    EXPECT_EQ(defaults.boolValue("exportBurnZBounce"), true);
    s.bakeLUT = false;
    EXPECT_FALSE(s.configuration().activeLUT);
}

TEST(ExportRangeTimeline, Geometry)
{
    // 100 s over 500 px is 5 px per second: 20 s is at x = 100, and Out at 80 s leaves 20 s, or
    // 100 px, dimmed on the right.
    const auto tl = ExportRangeTimeline::make(sec(100), 500);
    EXPECT_EQ(tl.x(sec(20)), 100);
    EXPECT_EQ(tl.inHandleX(std::nullopt), 0);
    EXPECT_EQ(tl.outHandleX(std::nullopt, sec(100)), 500);
    EXPECT_EQ(tl.leftDimWidth(std::nullopt), 0);
    EXPECT_EQ(tl.rightDimWidth(sec(80)), 100);
    // Drags are clamped to 0...100 s; 250 px is 50 s.
    EXPECT_EQ(tl.dragTime(-30), sec(0));
    EXPECT_EQ(tl.dragTime(900), sec(100));
    EXPECT_EQ(tl.dragTime(250), sec(50));
    EditSegment open;
    open.startTime = sec(90);
    // Blocks sit 6 px down and 48 px tall; a segment with no end runs from 90 s (x = 450) to the
    // duration, 50 px wide.
    EXPECT_EQ(tl.segmentBlock(open, sec(100)), QRectF(450, 6, 50, 48)); // runs to the duration
    EditSegment tiny;
    tiny.startTime = sec(10);
    tiny.endTime = sec(10.1);
    // 0.1 s would be 0.5 px wide; the block is widened to 2 px.
    EXPECT_EQ(tl.segmentBlock(tiny, sec(100)).width(), 2);
    EXPECT_EQ(ExportRangeTimeline::thumbnailCopies(1), 1);
    // One copy up to 170 and a third copy from 171, per these cases.
    EXPECT_EQ(ExportRangeTimeline::thumbnailCopies(170), 2);
    EXPECT_EQ(ExportRangeTimeline::thumbnailCopies(171), 3);
    const auto zero = ExportRangeTimeline::make(sec(0), 500);
    // A zero duration must not divide into an infinite or NaN position.
    EXPECT_TRUE(std::isfinite(zero.x(sec(1))));
    const QColor mint(0, 199, 190);
    EXPECT_EQ(ExportRangeTimeline::cameraLabelColor("Left Pillar", mint), mint);
    // The label lookup is case-sensitive: only the exact "Left Pillar" gets the colour passed in.
    EXPECT_NE(ExportRangeTimeline::cameraLabelColor("left pillar", mint), mint);
}

// An edit with a cut and a speed: blocks follow the edit timeline (the range handles' axis), not
// the source times, so nothing lies beyond the strip's end.
TEST(ExportRangeTimeline, BlocksLieOnTheEditTimelineAndTheOutHandleIsInFront)
{
    // A null end leaves endTime unset, so the segment runs to the end of the event.
    auto seg = [](double start, std::optional<double> end, float speed) {
        EditSegment s;
        s.startTime = sec(start);
        if (end)
            s.endTime = sec(*end);
        s.speed = speed;
        return s;
    };
    // Source 0-20 at 1x, 40-60 at 2x (10 s), 80-end: 30 s of timeline + the rest of 40 s.
    const std::vector<EditSegment> edit = {seg(0, 20, 1), seg(40, 60, 2), seg(80, std::nullopt, 1)};
    // 40 s over 400 px is 10 px per second of the edit timeline.
    const auto tl = ExportRangeTimeline::make(sec(40), 400);
    const std::vector<QRectF> blocks = tl.segmentBlocks(edit, sec(40));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], QRectF(0, 6, 200, 48));
    // 20 s of source at 2x is 10 s of timeline: 100 px starting at x = 200.
    EXPECT_EQ(blocks[1], QRectF(200, 6, 100, 48));
    // The last segment starts at timeline 30 s and runs to 40 s: x = 300, 100 px wide.
    EXPECT_EQ(blocks[2], QRectF(300, 6, 100, 48));
    // 0.01 s is 0.1 px, widened to the 2 px minimum.
    EXPECT_EQ(tl.segmentBlocks({seg(5, 5.01, 1)}, sec(40))[0].width(), 2);
    // A stored speed of 0 counts as 0.01.
    EXPECT_EQ(tl.segmentBlocks({seg(0, 0.1, 0)}, sec(40))[0].width(), 100);

    using H = ExportRangeTimeline::Handle;
    struct Case {
        QPointF at;
        std::optional<double> in, out;
        std::optional<H> expected;
    };
    // With In at 10 s (x = 100) and Out at 30 s (x = 300): y = -9 hits the badge but y = -11 does
    // not, y = 69 still hits, and x = 130 is too far from either handle. With In at 10 s and Out
    // at 11 s (x = 110) both handles are near x = 100 and Out wins; with In at 30 s and Out at 10
    // s, x = 300 finds In.
    const std::vector<Case> cases = {
        {{5, 30}, std::nullopt, std::nullopt, H::in}, // In sits at the left edge
        {{395, 30}, std::nullopt, std::nullopt, H::out},
        {{105, -9}, 10, 30, H::in},         // the badge above the strip
        {{105, -11}, 10, 30, std::nullopt}, // above the pointer area
        {{105, 69}, 10, 30, H::in},
        {{130, 30}, 10, 30, std::nullopt},
        {{100, 30}, 10, 11, H::out}, // overlapping: Out takes it
        {{300, 30}, 30, 10, H::in},  // crossed handles stay draggable
    };
    for (const Case &c : cases) {
        std::optional<MediaTime> in, out;
        if (c.in)
            in = sec(*c.in);
        if (c.out)
            out = sec(*c.out);
        EXPECT_EQ(tl.handleAt(c.at, in, out, sec(40)), c.expected) << c.at.x() << "," << c.at.y();
    }
}

TEST(ExportDialogState, CameraModesAndMosaicOptionsEnabledByTheEventsCameras)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    const QStringList six = {"Front",          "Rear",        "Left Repeater",
                             "Right Repeater", "Left Pillar", "Right Pillar"};
    using M = ExportCameraMode;
    struct Case {
        const char *event;
        QStringList cameras;
        M mode;
        // Popup items in order: Edited Camera, All Cameras, Front Focus, Choose…
        std::array<bool, 4> items;
        bool mosaicOptions; // "Size:" and "Camera names"
    };
    // Edited Camera is always offered; All Cameras and Choose need at least one camera, and Front
    // Focus needs a Front camera. Every mode but the edited one is a mosaic that needs rendering.
    const Case cases[] = {
        {"no camera", {}, M::edited, {true, false, false, false}, false},
        {"six, edited", six, M::edited, {true, true, true, true}, false},
        {"six, all", six, M::all, {true, true, true, true}, true},
        {"six, front focus", six, M::frontFocus, {true, true, true, true}, true},
        {"six, chosen", six, M::chosen, {true, true, true, true}, true},
        {"no front, all", {"Rear", "Left Repeater"}, M::all, {true, true, false, true}, true},
        {"front only, front focus", {"Front"}, M::frontFocus, {true, true, true, true}, true},
    };
    for (const Case &c : cases) {
        ExportDialogState::Inputs in;
        in.duration = sec(60);
        in.cameraLabels = c.cameras;
        ExportDialogState s = ExportDialogState::open(in, defaults);
        // A store with no camera mode starts on the edited camera.
        ASSERT_EQ(s.cameras.mode, M::edited) << c.event << ": a fresh system exports the edited camera";
        if (c.mode == M::chosen)
            ASSERT_TRUE(s.setChosenCameras(c.cameras)) << c.event;
        else
            s.setCameraMode(c.mode);
        EXPECT_EQ(s.cameras.mode, c.mode) << c.event;
        const auto items = s.cameraModeItems();
        ASSERT_EQ(items.size(), 4u);
        const char *titles[] = {"Edited Camera", "All Cameras", "Front Focus", "Choose…"};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(items[i].title, QString::fromUtf8(titles[i])) << c.event;
            EXPECT_EQ(items[i].enabled, c.items[i]) << c.event << ": " << titles[i];
        }
        EXPECT_EQ(s.mosaicOptionsEnabled(), c.mosaicOptions) << c.event;
        EXPECT_EQ(s.configuration().cameras.isMosaic(), c.mosaicOptions) << c.event;
        EXPECT_EQ(s.configuration().requiresRendering(), c.mosaicOptions)
            << c.event << ": only the edited camera may be passed through";
    }

    // A mode the event cannot offer is refused.
    ExportDialogState::Inputs noFront;
    noFront.cameraLabels = {"Rear", "Left Repeater"};
    ExportDialogState s = ExportDialogState::open(noFront, defaults);
    // Front Focus is refused without a Front camera, and the mode stays edited.
    s.setCameraMode(M::frontFocus);
    EXPECT_EQ(s.cameras.mode, M::edited);
}

TEST(ExportDialogState, TheCameraChoiceIsRememberedAndTheChosenCamerasAreTheEvents)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    ExportDialogState::Inputs in;
    in.duration = sec(60);
    in.cameraLabels = {"Front", "Rear", "Left Repeater", "Right Repeater"};
    ExportDialogState s = ExportDialogState::open(in, defaults);
    // A fresh store gives 1920×1080 with names shown, and the chosen list is every camera of the
    // event in its own order.
    EXPECT_EQ(s.cameras.size, QSize(1920, 1080));
    EXPECT_TRUE(s.cameras.cameraNames);
    EXPECT_EQ(s.cameras.chosen, in.cameraLabels) << "until the user picks, every camera of the event";
    EXPECT_EQ(s.chosenCamerasText(), "");
    // Picking: cameras the event lacks and repeats are left out; none left changes nothing.
    EXPECT_FALSE(s.setChosenCameras({"Left Pillar"}));
    EXPECT_EQ(s.cameras.mode, ExportCameraMode::edited);
    EXPECT_TRUE(s.setChosenCameras({"Rear", "Left Pillar", "Front", "Rear"}));
    // Cameras the event lacks are dropped, the given order is kept and the repeated Rear counts
    // once.
    EXPECT_EQ(s.cameras.chosen, QStringList({"Rear", "Front"}));
    EXPECT_EQ(s.chosenCamerasText(), "(Rear, Front)");
    // A size not on offer is ignored and the current size stays.
    s.setMosaicSize(QSize(1000, 1000)); // not offered
    EXPECT_EQ(s.cameras.size, QSize(1920, 1080));
    s.setMosaicSize(QSize(3840, 2160));
    s.cameras.cameraNames = false;
    // The title uses "×", while the stored key uses a plain "x".
    EXPECT_EQ(ExportDialogState::sizeTitle(s.cameras.size), "3840×2160");

    const ExportConfiguration c = s.saveSettingsAndExport(defaults);
    EXPECT_EQ(c.cameras.mode, ExportCameraMode::chosen);
    EXPECT_EQ(c.cameras.chosen, QStringList({"Rear", "Front"}));
    EXPECT_EQ(c.cameras.size, QSize(3840, 2160));
    EXPECT_FALSE(c.cameras.cameraNames);
    EXPECT_EQ(defaults.string("exportCameraMode"), QString("chosen"));
    EXPECT_EQ(defaults.string("exportMosaicSize"), QString("3840x2160"));
    EXPECT_EQ(defaults.boolValue("exportCameraNames"), std::optional<bool>(false));

    // The next sheet starts from the last choice, with this event's own list of cameras.
    in.storedChosenCameras = QStringList{"Right Repeater", "Roof", "Front"};
    ExportDialogState next = ExportDialogState::open(in, defaults);
    EXPECT_EQ(next.cameras.mode, ExportCameraMode::chosen);
    // The stored list is narrowed to this event's cameras in stored order; Roof is dropped.
    EXPECT_EQ(next.cameras.chosen, QStringList({"Right Repeater", "Front"}));
    EXPECT_EQ(next.cameras.size, QSize(3840, 2160));
    EXPECT_FALSE(next.cameras.cameraNames);
    // Another mode exports no list.
    next.setCameraMode(ExportCameraMode::all);
    EXPECT_TRUE(next.configuration().cameras.chosen.isEmpty());

    // An event without a front camera cannot follow "Front Focus"; stored values not understood
    // read as the defaults.
    defaults.setString("exportCameraMode", "frontFocus");
    defaults.setString("exportMosaicSize", "1000x1000");
    ExportDialogState::Inputs noFront;
    noFront.cameraLabels = {"Rear"};
    const ExportDialogState other = ExportDialogState::open(noFront, defaults);
    EXPECT_EQ(other.cameras.mode, ExportCameraMode::edited);
    EXPECT_EQ(other.cameras.size, QSize(1920, 1080));
    defaults.setString("exportCameraMode", "sideways");
    // A mode name that is not understood opens as edited.
    EXPECT_EQ(ExportDialogState::open(in, defaults).cameras.mode, ExportCameraMode::edited);
}

TEST(ExportCameraChooserState, RowsTicksAndMoves)
{
    const QStringList event = {"Front", "Rear", "Left Repeater", "Right Repeater"};
    using Row = ExportCameraChooserState::Row;
    // Chosen cameras come first in the stored order, ticked, with Roof dropped; the event's other
    // cameras follow unticked in event order.
    ExportCameraChooserState s = ExportCameraChooserState::make(event, {"Left Repeater", "Roof", "Front"});
    EXPECT_EQ(s.rows,
              (std::vector<Row>{
                  {"Left Repeater", true}, {"Front", true}, {"Rear", false}, {"Right Repeater", false}}));
    EXPECT_EQ(s.chosen(), QStringList({"Left Repeater", "Front"}));
    struct Move {
        int row, delta, answer;
        QStringList order;
    };
    // Moves run one after another on the same rows; each returns the row's new index. A move past
    // either end leaves the row where it is, and row -1 moves nothing and returns -1.
    const Move moves[] = {
        {0, -1, 0, {"Left Repeater", "Front", "Rear", "Right Repeater"}}, // past the top
        {3, +1, 3, {"Left Repeater", "Front", "Rear", "Right Repeater"}}, // past the end
        {2, -1, 1, {"Left Repeater", "Rear", "Front", "Right Repeater"}},
        {0, +1, 1, {"Rear", "Left Repeater", "Front", "Right Repeater"}},
        {-1, +1, -1, {"Rear", "Left Repeater", "Front", "Right Repeater"}}, // no current row
    };
    for (const Move &m : moves) {
        EXPECT_EQ(s.move(m.row, m.delta), m.answer) << m.row << " by " << m.delta;
        QStringList order;
        for (const Row &r : s.rows)
            order << r.label;
        EXPECT_EQ(order, m.order) << m.row << " by " << m.delta;
    }
    EXPECT_EQ(s.chosen(), QStringList({"Left Repeater", "Front"})) << "a move keeps the ticks";
    EXPECT_TRUE(s.okEnabled());
    s.setChecked(1, false);
    // After the moves, rows 1 and 2 hold the two ticked cameras, so unticking both leaves none.
    s.setChecked(2, false);
    EXPECT_FALSE(s.okEnabled()) << "at least one camera";
    s.setChecked(3, true);
    EXPECT_EQ(s.chosen(), QStringList({"Right Repeater"}));
    EXPECT_TRUE(s.okEnabled());
}

} // namespace export_dialog_state_test
