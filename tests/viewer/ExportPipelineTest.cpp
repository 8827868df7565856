/*
 * Exercises the export pipeline one piece at a time, without real video files. CameraFileMap lays
 * each camera's minute files on one source timeline. ExportSliceBuilder cuts edit segments inside
 * the In/Out range into per-file slices placed on the output timeline. ExportRetiming maps times
 * under a speed. ExportProgress and ExportProgressText turn phases into a bar value and status
 * lines, and ExportSettings stores options. PlateBlur finds and blurs plate areas, and
 * ExportMapPhase renders map snapshots with addresses, waiting for or abandoning a geocoder. File
 * lengths, geocoders and snapshotters are supplied as lambdas or small structs, so each case fixes
 * its own numbers.
 */
#include "platform/UserDefaults.h"
#include "platform/imaging/MaskedBlur.h"
#include "viewer/export/CameraFileMap.h"
#include "viewer/export/ExportMapPhase.h"
#include "viewer/export/ExportProgress.h"
#include "viewer/export/ExportProgressText.h"
#include "viewer/export/ExportRetiming.h"
#include "viewer/export/ExportSettings.h"
#include "viewer/export/ExportSliceBuilder.h"
#include "viewer/export/PlateBlur.h"

#include "support/LateGeocoder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace export_pipeline_test
{

namespace
{
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s);
}

// Builds the length probe CameraFileMap::build expects. A path missing from the table returns an
// error string instead of a time, which is how the tests make a file unreadable. The table is
// captured by value, so the lambda stays usable after the argument is gone.
CameraFileMap::DurationOf lengths(std::map<QString, double> table)
{
    return [table](const QString &path) -> std::variant<MediaTime, QString> {
        auto it = table.find(path);
        if (it == table.end())
            return QStringLiteral("cannot read ") + path;
        return sec(it->second);
    };
}

// Each segment gets a fresh id. With no end, endTime keeps its default; speed defaults to 1.
EditSegment segment(const QString &camera, double from, std::optional<double> to, float speed = 1)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = camera;
    s.startTime = sec(from);
    if (to)
        s.endTime = sec(*to);
    s.speed = speed;
    return s;
}

// In the slice table, a segment from 20 s to 30 s with a replay start of 55 shows 10 s of footage
// from source 55 s.
EditSegment replay(EditSegment s, double from)
{
    s.replaySourceStart = sec(from);
    return s;
}

// Two 60 s minutes of the Front camera, files a.mp4 and b.mp4.
ExportSliceBuilder twoMinutes()
{
    ExportSliceBuilder b;
    CameraFileMap map;
    // The fields are path, global start, duration, file offset, placeholder flag and unreadable
    // name, as the placeholder entry further down also shows. b.mp4 starts at 60 s, right where
    // a.mp4's 60 s end.
    map.entries.push_back({QStringLiteral("a.mp4"), sec(0), sec(60), sec(0), false, std::nullopt});
    map.entries.push_back({QStringLiteral("b.mp4"), sec(60), sec(60), sec(0), false, std::nullopt});
    b.fileMaps[QStringLiteral("Front")] = map;
    b.sourceDuration = sec(120);
    b.rangeStart = sec(0);
    b.rangeEnd = sec(120);
    // Every path gets the same Tracks{true, false} answer and none gets an error string.
    b.tracksOf = [](const QString &) {
        return std::variant<ExportSliceBuilder::Tracks, QString>(ExportSliceBuilder::Tracks{true, false});
    };
    return b;
}
} // namespace

TEST(ExportCameraFileMap, LaysMinutesEndToEnd)
{
    // The reference length of each minute, by minute name. A minute absent from this table is an
    // unknown minute.
    const MinuteDurations ref = {{"m1", sec(60)}, {"m2", sec(60)}, {"m3", sec(60)}, {"m4", sec(60)}};
    // Each entry pairs an optional file with its minute name. A nullopt file is a missing minute
    // and becomes a placeholder.
    std::vector<CameraSources::PaddedEntry> minutes = {{std::nullopt, "m1"},
                                                       {QStringLiteral("f2"), "m2"},
                                                       {std::nullopt, "m3"},
                                                       {QStringLiteral("f4"), "m4"}};
    // f2 is 62.5 s against a 60 s minute, and as the first real file its surplus is trimmed from
    // the start: offset 2.5, duration 60. f4 is 58 s, shorter than its minute, so it keeps its own
    // length with no offset. It starts at 180 because three 60 s minutes come before it.
    const CameraFileMap built = CameraFileMap::build(minutes, ref, lengths({{"f2", 62.5}, {"f4", 58}}));
    const auto &e = built.entries;
    ASSERT_EQ(e.size(), 4u);
    // A missing first minute is a placeholder that does not count as the first file.
    EXPECT_TRUE(e[0].isPlaceholder);
    EXPECT_EQ(e[1].fileOffset, sec(2.5));
    EXPECT_EQ(e[1].duration, sec(60));
    EXPECT_EQ(e[1].globalStart, sec(60));
    EXPECT_TRUE(e[2].isPlaceholder);
    EXPECT_EQ(e[3].globalStart, sec(180));
    EXPECT_EQ(e[3].duration, sec(58));
    EXPECT_EQ(e[3].fileOffset, sec(0));

    // Unknown minute: the file's own length, no trim; an unknown missing minute adds nothing.
    const CameraFileMap own =
        CameraFileMap::build({{QStringLiteral("f2"), "x"}, {std::nullopt, "y"}}, {}, lengths({{"f2", 61}}));
    ASSERT_EQ(own.entries.size(), 1u);
    EXPECT_EQ(own.entries[0].duration, sec(61));
    EXPECT_EQ(own.entries[0].fileOffset, sec(0));
}

// A file that cannot be measured is a missing minute of its camera: a placeholder that names it,
// so the files after it keep their place and the export goes on.
TEST(ExportCameraFileMap, UnreadableFileStandsAsItsMissingMinute)
{
    const MinuteDurations ref = {{"m1", sec(60)}, {"m2", sec(60)}, {"m3", sec(60)}};
    // "gone" is not in the length table, so its probe returns an error string.
    const CameraFileMap map = CameraFileMap::build(
        {{QStringLiteral("gone"), "m1"}, {QStringLiteral("f2"), "m2"}, {QStringLiteral("f3"), "m3"}}, ref,
        lengths({{"f2", 61}, {"f3", 60}}));
    ASSERT_EQ(map.entries.size(), 3u);
    EXPECT_TRUE(map.entries[0].isPlaceholder);
    EXPECT_EQ(map.entries[0].unreadableFile, std::optional<QString>("gone"));
    EXPECT_EQ(map.entries[0].duration, sec(60));
    // The first readable file is still the first file: its start is trimmed.
    EXPECT_EQ(map.entries[1].path, std::optional<QString>("f2"));
    EXPECT_EQ(map.entries[1].globalStart, sec(60));
    // f2 is 61 s against 60, so 1 s is trimmed from its start even though a placeholder comes
    // before it.
    EXPECT_EQ(map.entries[1].fileOffset, sec(1));
    EXPECT_EQ(map.entries[2].globalStart, sec(120));
    EXPECT_FALSE(map.entries[2].unreadableFile);

    // A file the minute's length left out as far too short keeps its minute's place.
    const CameraFileMap padded =
        CameraFileMap::build({{QStringLiteral("short"), "m1"}, {QStringLiteral("f2"), "m2"}}, ref,
                             lengths({{"short", 10}, {"f2", 60}}), {"short"});
    ASSERT_EQ(padded.entries.size(), 3u);
    EXPECT_EQ(padded.entries[0].duration, sec(10));
    EXPECT_TRUE(padded.entries[1].isPlaceholder);
    EXPECT_EQ(padded.entries[1].duration, sec(50));
    EXPECT_EQ(padded.entries[2].globalStart, sec(60));

    // The slices name the unreadable file that the range would have shown, and only that.
    ExportSliceBuilder b;
    b.fileMaps[QStringLiteral("Front")] = map;
    b.segments = {segment("Front", 30, 90)};
    b.sourceDuration = sec(180);
    b.rangeEnd = sec(60);
    QStringList unreadable;
    auto slices = b.build(&unreadable);
    ASSERT_TRUE(std::holds_alternative<std::vector<ExportSlice>>(slices));
    ASSERT_EQ(std::get<std::vector<ExportSlice>>(slices).size(), 1u);
    EXPECT_NEAR(std::get<std::vector<ExportSlice>>(slices)[0].globalStart.seconds(), 30, 1e-3);
    EXPECT_EQ(unreadable, QStringList{"gone"});
    // Source 70–90 s lies wholly in f2, so the range touches no unreadable file and the list stays
    // empty.
    b.segments = {segment("Front", 70, 90)};
    unreadable.clear();
    b.build(&unreadable);
    EXPECT_TRUE(unreadable.isEmpty());
}

// Each case runs on the two-minute Front map. The in and out values are output-time range bounds,
// and globalStart is a slice's place on the output timeline.
TEST(ExportSliceBuilder, SliceTable)
{
    struct Case {
        const char *name;
        std::vector<EditSegment> segments;
        double in, out;
        bool rendering;
        // expected: (path, localStart, localEnd, globalStart, lead)
        std::vector<std::tuple<QString, double, double, double, double>> slices;
    };
    // Speed 2 turns 20 s of source into 10 s of output, so the next segment starts at 10. With
    // rendering on, a first slice at a file's start carries a 0.5 s lead, and the next slice
    // starts at 9.5 instead of 10. An In point of 5 moves the local start from 10 to 15. A Rear
    // segment, which has no file map, takes no output time. The replay crosses from a.mp4 55–60
    // into b.mp4 0–5.
    const std::vector<Case> cases = {
        {"whole minute", {segment("Front", 10, 40)}, 0, 30, false, {{"a.mp4", 10, 40, 0, 0}}},
        {"crosses a minute",
         {segment("Front", 50, 70)},
         0,
         20,
         false,
         {{"a.mp4", 50, 60, 0, 0}, {"b.mp4", 0, 10, 10, 0}}},
        {"speed 2",
         {segment("Front", 0, 20, 2), segment("Front", 30, 40)},
         0,
         20,
         false,
         {{"a.mp4", 0, 20, 0, 0}, {"a.mp4", 30, 40, 10, 0}}},
        {"rendered first slice at file start carries the lead",
         {segment("Front", 0, 10), segment("Front", 60, 70)},
         0,
         20,
         true,
         {{"a.mp4", 0, 10, 0, 0.5}, {"b.mp4", 0, 10, 9.5, 0}}},
        {"in point cuts the segment", {segment("Front", 10, 40)}, 5, 30, true, {{"a.mp4", 15, 40, 0, 0}}},
        {"camera without files adds nothing",
         {segment("Rear", 0, 10), segment("Front", 0, 5)},
         0,
         15,
         false,
         {{"a.mp4", 0, 5, 0, 0}}},
        {"speed 0 counts as 0.01", {segment("Front", 0, 0.1f, 0)}, 0, 10, false, {{"a.mp4", 0, 0.1, 0, 0}}},
        {"a replay shows its footage from the replay start for its length",
         {segment("Front", 10, 20), replay(segment("Front", 20, 30), 55)},
         0,
         20,
         false,
         {{"a.mp4", 10, 20, 0, 0}, {"a.mp4", 55, 60, 10, 0}, {"b.mp4", 0, 5, 15, 0}}},
    };
    for (const Case &c : cases) {
        // A fresh builder per case, so settings from one case cannot leak into the next.
        ExportSliceBuilder b = twoMinutes();
        b.segments = c.segments;
        b.rangeStart = sec(c.in);
        b.rangeEnd = sec(c.out);
        b.rendering = c.rendering;
        auto built = b.build();
        ASSERT_TRUE(std::holds_alternative<std::vector<ExportSlice>>(built)) << c.name;
        const auto &slices = std::get<std::vector<ExportSlice>>(built);
        ASSERT_EQ(slices.size(), c.slices.size()) << c.name;
        for (size_t i = 0; i < slices.size(); ++i) {
            const auto &[path, ls, le, gs, lead] = c.slices[i];
            EXPECT_EQ(slices[i].path, path) << c.name;
            EXPECT_NEAR(slices[i].localStart.seconds(), ls, 2e-3)
                << c.name << " " << slices[i].localStart.seconds();
            EXPECT_NEAR(slices[i].localEnd.seconds(), le, 2e-3)
                << c.name << " " << slices[i].localEnd.seconds();
            EXPECT_NEAR(slices[i].globalStart.seconds(), gs, 1e-3) << c.name;
            EXPECT_NEAR(slices[i].lead.seconds(), lead, 1e-9) << c.name;
        }
    }
}

// All three builders end with the same ExportError text before any file work: no segments at all,
// an In point after the Out point, and a map holding only a placeholder.
TEST(ExportSliceBuilder, NoSlicesFailsBeforeAnything)
{
    const QString message = QStringLiteral("No video segments to export.");
    ExportSliceBuilder empty = twoMinutes();
    auto a = empty.build();
    ASSERT_TRUE(std::holds_alternative<ExportError>(a));
    EXPECT_EQ(std::get<ExportError>(a).errorDescription(), message);

    // Crossed In and Out inside one file must not produce a negative slice.
    ExportSliceBuilder crossed = twoMinutes();
    // With In at 20 and Out at 10 inside the single a.mp4 file, the would-be slice has negative
    // length, and the builder reports no segments instead.
    crossed.segments = {segment("Front", 0, 60)};
    crossed.rangeStart = sec(20);
    crossed.rangeEnd = sec(10);
    auto b = crossed.build();
    ASSERT_TRUE(std::holds_alternative<ExportError>(b));
    EXPECT_EQ(std::get<ExportError>(b).errorDescription(), message);

    // Built from scratch rather than from twoMinutes, so tracksOf and sourceDuration are left at
    // their defaults.
    ExportSliceBuilder placeholderOnly;
    CameraFileMap map;
    map.entries.push_back({std::nullopt, sec(0), sec(60), sec(0), true, std::nullopt});
    placeholderOnly.fileMaps["Front"] = map;
    placeholderOnly.segments = {segment("Front", 0, 10)};
    placeholderOnly.rangeEnd = sec(10);
    EXPECT_TRUE(std::holds_alternative<ExportError>(placeholderOnly.build()));
}

TEST(ExportRetiming, MapsTimesAndDurations)
{
    // The three values are source start, output start and speed. 12 s is 2 s into the source,
    // which plays as 1 s at speed 2, so it maps to 30 + 1 = 31.
    const ExportRetiming two{sec(10), sec(30), 2.0f};
    EXPECT_EQ(two.map(sec(12)), sec(31));
    // 20/600 s is 1/30 s, and halved by the speed it becomes 1/60 s.
    EXPECT_NEAR(two.mapDuration(MediaTime(20, 600)).seconds(), 1.0 / 60, 1e-9);
    EXPECT_FALSE(two.map(MediaTime::invalid()).isValid());
    const ExportRetiming same{sec(5), sec(5), 1.0f};
    EXPECT_EQ(same.map(sec(7.25)), sec(7.25));
    // A speed of zero, a negative speed or 0.005 all act as 0.01. One second then stretches to 100
    // s, and 10 ticks to 1000.
    for (float slow : {0.0f, -1.0f, 0.005f}) {
        const ExportRetiming r{sec(0), sec(0), slow};
        EXPECT_NEAR(r.map(sec(1)).seconds(), 100.0, 1e-9);
        EXPECT_EQ(r.mapDurationTicks(10), 1000);
    }
    // 12 s given as 12000 ticks maps to 31 s, or 31000 ticks, matching map(sec(12)).
    EXPECT_EQ(two.mapTicks(12 * 1000, 1, 1000), 31 * 1000);
}

// Every phase of an export moves the bar by its share of the work, in order, never backwards:
// a 40 s rendered export with 80 map snapshots is well under way when its map is drawn, and
// its encoding fills most of the rest.
TEST(ExportProgress, EveryPhaseMovesTheBarByItsShare)
{
    using ExportProgress::Phase;
    // The phases in the order an export runs them. The loops below rely on this order to check
    // that the bar never goes backwards across phase boundaries.
    const Phase order[] = {Phase::preparing, Phase::maps, Phase::encoding, Phase::audio, Phase::finishing};
    const struct Case {
        const char *what;
        ExportProgress::Plan plan;
    } cases[] = {
        {"map and soundtrack", {80, 40, true, true}},
        {"rendered, no map", {0, 40, true, false}},
        {"copied with a soundtrack", {0, 40, false, true}},
        {"a long map over a short copy", {2000, 4, false, false}},
        {"nothing known", {0, 0, true, false}},
        {"unusable numbers", {-5, std::nan(""), true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting below zero lets the very first report pass the not-backwards check.
        double last = -1;
        for (const Phase phase : order) {
            for (int k = 0; k <= 20; ++k) {
                const double v = ExportProgress::overall(c.plan, phase, k / 20.0);
                EXPECT_GE(v, last) << int(phase) << " " << k;
                EXPECT_GE(v, 0.0);
                EXPECT_LE(v, 1.0);
                last = v;
            }
        }
        // Only the finished end of the finishing phase reaches exactly 1; 0.99 of it stays below.
        EXPECT_EQ(ExportProgress::overall(c.plan, Phase::finishing, 1), 1.0);
        EXPECT_LT(ExportProgress::overall(c.plan, Phase::finishing, 0.99), 1.0);
        // Each phase the export has moves the bar (more than a whole per cent from its start).
        for (const Phase phase : order) {
            // A plan has a map phase only with map steps above zero, and an audio phase only with
            // a soundtrack. Phases it lacks must not move the bar at all.
            const bool has =
                (phase != Phase::maps || c.plan.mapSteps > 0) && (phase != Phase::audio || c.plan.soundtrack);
            const double moved =
                ExportProgress::overall(c.plan, phase, 1) - ExportProgress::overall(c.plan, phase, 0);
            if (has)
                EXPECT_GT(moved, 0.01) << int(phase);
            else
                EXPECT_EQ(moved, 0.0) << int(phase);
        }
    }
    // The map phase of the 40 s event: a share of the bar like its work (not 0), most of the
    // rest going to the pictures; out-of-range and not-a-number reports read as the ends.
    const ExportProgress::Plan map{80, 40, true, false};
    const double mapEnd = ExportProgress::overall(map, Phase::maps, 1);
    EXPECT_GT(mapEnd, 0.25);
    EXPECT_LT(mapEnd, 0.5);
    // The map phase fills its share in a straight line. From 0.03 at its start, 61 of 80 steps
    // reach 0.03 + (mapEnd − 0.03) × 61/80.
    EXPECT_NEAR(ExportProgress::overall(map, Phase::maps, 61.0 / 80), 0.03 + (mapEnd - 0.03) * 61 / 80, 1e-9);
    EXPECT_GT(ExportProgress::overall(map, Phase::encoding, 1) - mapEnd, 0.5);
    // A done fraction of 7 is clamped to the end of the phase and NaN reads as its start. An
    // encoding report of −1 reads as encoding's start, which in this plan without a soundtrack
    // equals the end of the maps.
    EXPECT_EQ(ExportProgress::overall(map, Phase::maps, 7), mapEnd);
    EXPECT_EQ(ExportProgress::overall(map, Phase::maps, std::nan("")),
              ExportProgress::overall(map, Phase::maps, 0));
    EXPECT_EQ(ExportProgress::overall(map, Phase::encoding, -1), mapEnd);
}

// The meter hands on a report only when it moves the bar by a thousandth, never backwards, and
// always the end.
TEST(ExportProgress, TheMeterHandsOnStepsForwardOnly)
{
    using ExportProgress::Phase;
    // report returns a value only when it should be handed on, and nothing otherwise.
    ExportProgress::Meter meter(ExportProgress::Plan{0, 100, true, false});
    std::vector<double> handed;
    const auto report = [&](Phase phase, double done) {
        if (const auto v = meter.report(phase, done))
            handed.push_back(*v);
    };
    report(Phase::preparing, 0);
    // The repeated zero report is dropped, so 0 appears once, first.
    report(Phase::preparing, 0);
    for (int frame = 0; frame <= 3000; ++frame) // 30 fps for 100 s
        report(Phase::encoding, frame / 3000.0);
    // A report of an earlier encoding point is dropped rather than moving the bar back.
    report(Phase::encoding, 0.5); // a late report of an earlier point
    report(Phase::finishing, 0);
    report(Phase::finishing, 1);
    // The repeated finishing report is dropped, so 1.0 is handed on exactly once.
    report(Phase::finishing, 1);
    // The pictures fill most of the bar: hundreds of steps, at most one per thousandth.
    ASSERT_GE(handed.size(), 500u);
    // Steps of at least 0.001 from 0 to 1 allow at most 1000 moves plus the first value, so at
    // most 1001 values.
    EXPECT_LE(handed.size(), 1001u);
    EXPECT_EQ(handed.front(), 0.0);
    EXPECT_EQ(handed.back(), 1.0);
    EXPECT_EQ(std::count(handed.begin(), handed.end(), 1.0), 1);
    for (size_t k = 1; k < handed.size(); ++k)
        EXPECT_GE(handed[k] - handed[k - 1], 0.001 - 1e-12) << k;
}

TEST(ExportProgressText, SequencesOfSlices)
{
    QStringList status;
    // done counts finished slices, so each line names the next clip. After the last of 4 comes
    // "Finalizing…".
    for (int done = 1; done <= 4; ++done)
        status << ExportProgressText::sliceFinished(done, 4, "Front", false, {});
    EXPECT_EQ(status, QStringList({"Encoding clip 2 of 4…", "Encoding clip 3 of 4…", "Encoding clip 4 of 4…",
                                   "Finalizing…"}));

    PlateTrack front;
    front.cameraLabel = "Front";
    front.keyframes.resize(3);
    PlateTrack front2 = front;
    front2.keyframes.resize(4);
    // Plate counts come from the tracks of the named camera. Rear has none, so its line says no
    // plates are marked even with blurring on.
    EXPECT_EQ(ExportProgressText::sliceFinished(1, 3, "Front", true, {front, front2}),
              "Blurring 2 plates on Front — clip 2 of 3…");
    EXPECT_EQ(ExportProgressText::sliceFinished(1, 3, "Front", true, {front}),
              "Blurring 1 plate on Front — clip 2 of 3…");
    EXPECT_EQ(ExportProgressText::sliceFinished(2, 3, "Rear", true, {front}),
              "Encoding Rear (no plates marked) — clip 3 of 3…");
    // Keyframes are summed over all tracks: 3 + 4 = 7.
    EXPECT_EQ(ExportProgressText::encodingStarted(true, {front, front2}),
              "Encoding video (blurring 2 plates, 7 keyframes)…");
    PlateTrack one = front;
    one.keyframes.resize(1);
    EXPECT_EQ(ExportProgressText::encodingStarted(true, {one}),
              "Encoding video (blurring 1 plate, 1 keyframes)…");
    // Blurring with no tracks gives the plain encoding line.
    EXPECT_EQ(ExportProgressText::encodingStarted(true, {}), "Encoding video…");
    EXPECT_EQ(ExportProgressText::skippedClips(2, 14, {"a.mp4", "b.mp4"}),
              "2 of 14 clips could not be read: a.mp4, b.mp4");
}

TEST(ExportSettings, FourteenKeysRoundTrip)
{
    QTemporaryDir dir;
    // Settings are kept in a JSON file inside a temporary directory, so the test starts from an
    // empty store.
    UserDefaults defaults(dir.filePath("d.json"));
    // Fresh system.
    auto fresh = ExportSettings::read(defaults, true, true);
    EXPECT_TRUE(fresh.mapFadeEdges);
    EXPECT_EQ(fresh.mapRefreshInterval, 0.5);
    EXPECT_EQ(fresh.timestampFormat, TimestampFormat::system);
    EXPECT_FALSE(fresh.blurLicensePlates || fresh.burnPromoBadge || fresh.bakeLUT);

    ExportConfiguration c;
    c.mapFadeEdges = false;
    c.mapRefreshInterval = 0.2;
    c.timestampFormat = TimestampFormat::iso;
    c.speedUnit = SpeedUnit::mph;
    c.blurLicensePlates = true;
    c.burnPromoBadge = true;
    c.burnHUD = true;
    // Storing writes all fourteen keys, including those c left at their defaults.
    ExportSettings::store(defaults, c, true);
    for (const char *key :
         {"exportBurnTelemetryBar", "exportBurnGMeter", "exportBurnZBounce", "exportBurnEnergyBar",
          "exportBurnMap", "exportMapFadeEdges", "exportMapRefreshInterval", "exportBurnTimestamp",
          "exportTimestampFormat", "exportSpeedUnit", "exportBlurLicensePlates", "exportBurnPromoBadge",
          "exportBurnHUD", "exportBakeLUT"})
        EXPECT_TRUE(defaults.contains(key)) << key;
    // The format and unit enums are stored as strings.
    EXPECT_EQ(defaults.string("exportTimestampFormat"), QString("ISO"));
    EXPECT_EQ(defaults.string("exportSpeedUnit"), QString("mph"));
    // A reference to the same object, so this reads back what the store call left in it.
    UserDefaults &reread = defaults;
    auto back = ExportSettings::read(reread, true, true);
    EXPECT_FALSE(back.mapFadeEdges);
    EXPECT_EQ(back.mapRefreshInterval, 0.2);
    EXPECT_EQ(back.timestampFormat, TimestampFormat::iso);
    // bakeLUT was never set on c, yet it reads back true.
    EXPECT_TRUE(back.blurLicensePlates && back.burnPromoBadge && back.bakeLUT);
    // Conditions of the start values, and bad stored values.
    auto noTrack = ExportSettings::read(reread, false, false);
    EXPECT_FALSE(noTrack.blurLicensePlates || noTrack.bakeLUT);
    // An unknown format name falls back to system, and a negative interval, like NaN, falls back
    // to 0.5.
    reread.setValue("exportTimestampFormat", Json("Klingon"));
    reread.setValue("exportMapRefreshInterval", Json(-1.0));
    auto bad = ExportSettings::read(reread, true, true);
    EXPECT_EQ(bad.timestampFormat, TimestampFormat::system);
    EXPECT_EQ(bad.mapRefreshInterval, 0.5);
    EXPECT_EQ(ExportSettings::sanitisedRefreshInterval(std::nan("")), 0.5);
}

TEST(PlateBlur, AreasAndStrength)
{
    PlateTrack t;
    t.cameraLabel = "Front";
    t.keyframes.push_back({QRectF(0.25, 0.25, 0.5, 0.5), sec(1)});
    PlateTrack rear = t;
    rear.cameraLabel = "Rear";
    // 4:3 video stretches about the centre: (0.25,0.25,0.5,0.5) -> (1/6,1/6,2/3,2/3).
    auto a = PlateBlur::areas("Front", QSizeF(1280, 960), {t, rear}, 1.0, QSize(1200, 900));
    ASSERT_EQ(a.size(), 1u);
    const double w = 2.0 / 3 * 1200;
    EXPECT_NEAR(a[0].rect.width(), w * 1.1, 1e-6);
    EXPECT_NEAR(a[0].rect.x(), 1200.0 / 6 - 0.05 * w, 1e-6);
    // A zero video size maps nothing (factor 1) instead of dividing by zero.
    auto z = PlateBlur::areas("Front", QSizeF(0, 0), {t}, 1.0, QSize(100, 100));
    ASSERT_EQ(z.size(), 1u);
    EXPECT_NEAR(z[0].rect.width(), 55.0, 1e-9);
    // At 5 s, the single keyframe at 1 s yields no area.
    EXPECT_TRUE(PlateBlur::areas("Front", QSizeF(16, 9), {t}, 5.0, QSize(100, 100)).empty());
    // A wider area gets a stronger blur: 211.2 wide gives 16, and 21.12 wide gives 6.
    EXPECT_EQ(PlateBlur::sigma({{QRectF(0, 0, 211.2, 10), BlurShape::rectangle}}), 16.0);
    EXPECT_EQ(PlateBlur::sigma({{QRectF(0, 0, 21.12, 10), BlurShape::rectangle}}), 6.0);
}

TEST(PlateBlur, BlursOnlyInsideTheMask)
{
    // A checkerboard: blurred pixels turn grey, pixels outside the plate keep their value.
    QImage frame(160, 90, QImage::Format_ARGB32_Premultiplied);
    // Two-by-two black and white cells, so any blur across them moves a pixel toward grey.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            frame.setPixel(x, y, ((x / 2 + y / 2) % 2) ? 0xffffffff : 0xff000000);
    const QImage before = frame;
    PlateTrack t;
    t.cameraLabel = "Front";
    t.keyframes.push_back({QRectF(0.4, 0.4, 0.2, 0.2), sec(0)});
    // A 1920x1080 source has the frame's 16:9 shape, so the plate maps to about x 64–96 and y
    // 36–54, and (80, 45) lies inside it.
    ASSERT_TRUE(PlateBlur::blurPlates(frame, "Front", QSizeF(1920, 1080), {t}, 0.0));
    const QRgb centre = frame.pixel(80, 45);
    EXPECT_GT(qRed(centre), 60);
    EXPECT_LT(qRed(centre), 200);
    EXPECT_EQ(frame.pixel(5, 5), before.pixel(5, 5));
    EXPECT_EQ(frame.pixel(150, 80), before.pixel(150, 80));
}

TEST(ExportMapPhase, StepsAddressesAndStatus)
{
    std::vector<TelemetrySample> samples;
    // 121 samples, one every 0.1 s from 0 to 12 s, moving north by 1e-5 degrees per sample.
    for (int i = 0; i <= 120; ++i) {
        TelemetrySample s;
        s.time = sec(i * 0.1);
        s.latitude = 37 + i * 1e-5;
        s.longitude = -122;
        samples.push_back(s);
    }
    samples[5].latitude = 0; // no fix: never chosen
    samples[5].longitude = 0;
    // Answers at once, inside the call, and numbers its streets by how many times it has been
    // called.
    struct CountingGeocoder : ReverseGeocoder {
        std::atomic<int> calls{0};
        void reverseGeocode(const GeoCoordinate &, Completion done) override
        {
            ++calls;
            Answer a;
            a.placemarks.push_back({QStringLiteral("Street %1").arg(calls.load()), std::nullopt});
            done(a);
        }
    } geocoder;
    int snapshots = 0;
    QStringList status;
    ExportMapPhase phase;
    phase.telemetry = samples;
    phase.rangeStartSeconds = 0;
    phase.rangeEndSeconds = 10.2;
    phase.refreshInterval = 0.5;
    phase.geocoder = &geocoder;
    // 103 samples fall in 0–10.2 s. Without sample 5, which has no fix, the route has 102 points.
    phase.snapshotter = [&](const GeoCoordinate &, double, std::span<const GeoCoordinate> route, int) {
        ++snapshots;
        EXPECT_EQ(route.size(), 102u);
        return QImage(220, 220, QImage::Format_ARGB32_Premultiplied);
    };
    phase.status = [&](const QString &s) { status << s; };
    const auto entries = phase.run();
    // Steps every 0.5 s from 0 to 10.0 make 21 snapshots.
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_EQ(snapshots, 21);
    EXPECT_EQ(entries.back().outputTime, 10.0);
    // Step 14, at 7 s, is 70 samples on: 7e-4 degrees of latitude, about 78 m. Steps 1 to 13 reuse
    // the first address.
    EXPECT_EQ(geocoder.calls, 2); // steps 0 and 14, 78 m on
    EXPECT_EQ(entries[13].address, QString("Street 1"));
    EXPECT_EQ(entries[14].address, QString("Street 2"));
    // Status shows the start line, then steps 1, 11 and 21 (every tenth and the last).
    EXPECT_EQ(status, QStringList({"Rendering map snapshots…", "Rendering map 1 of 21…",
                                   "Rendering map 11 of 21…", "Rendering map 21 of 21…"}));

    // The map follows the source time the pictures show (here: the edit starts at source 5 s).
    phase.sourceSecondsAt = [](double t) { return 5.0 + t; };
    // Null images still give entries, so a failed snapshot does not end the phase.
    phase.snapshotter = [](const GeoCoordinate &, double, std::span<const GeoCoordinate>, int) {
        return QImage();
    };
    phase.rangeEndSeconds = 2;
    const auto shifted = phase.run();
    ASSERT_FALSE(shifted.empty());
    EXPECT_NEAR(shifted[0].coord.latitude, 37 + 50 * 1e-5, 1e-9);
}

namespace
{
// 101 samples over 0–10 s with no geocoder. An end of 10 gives 20 steps, 0 to 9.5 s; unlike 10.2,
// it adds no step at the end itself.
ExportMapPhase mapPhaseOverTenSeconds()
{
    std::vector<TelemetrySample> samples;
    for (int i = 0; i <= 100; ++i) {
        TelemetrySample s;
        s.time = sec(i * 0.1);
        s.latitude = 37 + i * 1e-5;
        s.longitude = -122;
        samples.push_back(s);
    }
    ExportMapPhase phase;
    phase.telemetry = samples;
    phase.rangeEndSeconds = 10;
    phase.refreshInterval = 0.5;
    phase.snapshotter = [](const GeoCoordinate &, double, std::span<const GeoCoordinate>, int) {
        return QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
    };
    return phase;
}
} // namespace

// The geocoder may answer after the request returned: the phase waits for that answer, and
// nothing of the phase is left for a late completion to write into.
TEST(ExportMapPhase, AddressesThatArriveLaterAreWaitedFor)
{
    // One geocoder answers on a later event-loop turn and the other from another thread. In both,
    // run must block until each answer is in.
    for (const auto way : {LateGeocoder::Way::nextEventLoopTurn, LateGeocoder::Way::otherThread}) {
        SCOPED_TRACE(int(way));
        LateGeocoder geocoder(way);
        ExportMapPhase phase = mapPhaseOverTenSeconds();
        phase.geocoder = &geocoder;
        const auto entries = phase.run();
        ASSERT_EQ(entries.size(), 20u);
        EXPECT_EQ(geocoder.calls, 2); // steps 0 and 14, 78 m on
        EXPECT_EQ(entries[0].address, QString("Street 1\nTown"));
        EXPECT_EQ(entries[13].address, QString("Street 1\nTown"));
        EXPECT_EQ(entries[14].address, QString("Street 2\nTown"));
        EXPECT_EQ(entries[19].address, QString("Street 2\nTown"));
        // Runs any events still queued before the next kind of geocoder is tried.
        QCoreApplication::processEvents();
    }
}

// A cancelled export does not wait for the map: the phase stops before the next step, also
// while it waits for an address; a geocoder that never answers is given up after its timeout and
// not asked again.
TEST(ExportMapPhase, StopsBetweenStepsAndWhileWaitingWhenCancelled)
{
    std::atomic<bool> cancel{false};
    ExportMapPhase phase = mapPhaseOverTenSeconds();
    int snapshots = 0;
    phase.snapshotter = [&](const GeoCoordinate &, double, std::span<const GeoCoordinate>, int) {
        // Cancelling during the third snapshot stops the phase before a fourth, leaving three
        // entries.
        if (++snapshots == 3)
            cancel = true;
        return QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
    };
    phase.cancel = &cancel;
    EXPECT_EQ(phase.run().size(), 3u);
    EXPECT_EQ(snapshots, 3);

    // Never calls its completion, so the phase can only stop waiting through cancellation or its
    // timeout.
    struct SilentGeocoder : ReverseGeocoder {
        std::atomic<bool> *cancelOnCall = nullptr;
        std::atomic<int> calls{0};
        void reverseGeocode(const GeoCoordinate &, Completion) override
        {
            ++calls;
            if (cancelOnCall)
                *cancelOnCall = true;
        }
    } silent;
    cancel = false;
    snapshots = 0;
    silent.cancelOnCall = &cancel;
    phase.geocoder = &silent;
    phase.geocoderTimeoutMs = 60000;
    // The cancel raised inside the first geocode call ends the wait long before the 60 s timeout,
    // before any snapshot.
    EXPECT_TRUE(phase.run().empty());
    EXPECT_EQ(silent.calls, 1);
    EXPECT_EQ(snapshots, 0);

    cancel = false;
    silent.cancelOnCall = nullptr;
    silent.calls = 0;
    phase.snapshotter = mapPhaseOverTenSeconds().snapshotter;
    // After the 20 ms timeout the phase goes on without an address: all 20 steps run, the geocoder
    // is not called again, and the entries have no address.
    phase.geocoderTimeoutMs = 20;
    const auto entries = phase.run();
    EXPECT_EQ(entries.size(), 20u);
    EXPECT_EQ(silent.calls, 1);
    EXPECT_FALSE(entries.back().address);
}

} // namespace export_pipeline_test
