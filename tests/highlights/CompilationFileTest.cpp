/*
 * Tests of compilationfile, which turns lists of Compilation records into JSON bytes and back.
 * They pin the exact bytes written and check that decode then encode reproduces them. They check
 * the defaults for keys that older files leave out, and that one damaged record rejects the whole
 * file. A fuzz corpus is round-tripped. CompilationClip::outputDuration and displayName, and
 * Compilation equality and hashing, are checked as well.
 */
#include "highlights/CompilationFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace compilation_file_test
{

namespace
{
CompilationClip sampleClip()
{
    CompilationClip clip;
    clip.id = QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    clip.eventFolderPath = QStringLiteral("/media/cam/TeslaCam/SavedClips/2024-05-01_10-00-00");
    clip.eventName = QStringLiteral("Drive");
    clip.cameraLabel = QStringLiteral("Front");
    clip.inSeconds = 10;
    clip.outSeconds = 20.25;
    clip.transition = ClipTransition::crossDissolve;
    clip.transitionDuration = 1.2;
    ClipCameraSegment a{10, 15.5, QStringLiteral("Front"), 0.1f, false};
    // The second segment has no end, and the encoder then leaves out sourceEndSeconds, as the
    // expected bytes below show.
    ClipCameraSegment b{15.5, std::nullopt, QStringLiteral("Rear"), 2.0f, true};
    clip.cameraSegments = std::vector<ClipCameraSegment>{a, b};
    clip.burnHUD = true;
    clip.burnMap = true;
    clip.hasAutopilotTier = true;
    clip.eventStartUnixTime = 1714557600.5;
    return clip;
}

Compilation sampleReel()
{
    Compilation reel;
    reel.id = QUuid(QStringLiteral("{ffeeddcc-bbaa-4998-8776-655443322110}"));
    reel.name = QStringLiteral("Trip / Day 1");
    reel.clips = {sampleClip()};
    reel.createdAt = 736329600.25;
    reel.tags = {EventTag::red, EventTag::blue};
    reel.notes = QStringLiteral("n");
    reel.introTransition = ClipTransition::blackFade;
    reel.introDuration = 1;
    return reel;
}
} // namespace

TEST(CompilationFile, WritesTheFileByteForByte)
{
    // Keys appear in a fixed order and slashes are escaped as \/. Identifiers are upper case
    // without braces. Integral doubles are written without a fraction (10, 2, 1), and the float
    // speed 0.1 is written as 0.1. Flags sampleClip leaves unset are written as false, and the
    // outro fields carry their defaults, cut and 0.5.
    const QByteArray expected =
        R"([{"id":"FFEEDDCC-BBAA-4998-8776-655443322110","name":"Trip \/ Day 1","clips":[{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)"
        R"("eventFolderPath":"\/media\/cam\/TeslaCam\/SavedClips\/2024-05-01_10-00-00","eventName":"Drive","cameraLabel":"Front",)"
        R"("inSeconds":10,"outSeconds":20.25,"transition":"crossDissolve","transitionDuration":1.2,)"
        R"("cameraSegments":[{"sourceStartSeconds":10,"sourceEndSeconds":15.5,"cameraLabel":"Front","speed":0.1,"isReplay":false},)"
        R"({"sourceStartSeconds":15.5,"cameraLabel":"Rear","speed":2,"isReplay":true}],)"
        R"("burnTelemetryBar":false,"burnGMeter":false,"burnHUD":true,"burnEnergyBar":false,"burnZBounce":false,)"
        R"("burnTimestamp":false,"burnMap":true,"hasFSD":false,"hasAutopilotTier":true,"eventStartUnixTime":1714557600.5}],)"
        R"("createdAt":736329600.25,"tags":["red","blue"],"notes":"n","introTransition":"blackFade","introDuration":1,)"
        R"("outroTransition":"cut","outroDuration":0.5}])";
    const auto bytes = compilationfile::encode({sampleReel()});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, expected);
    // It reads back to the same record and writes the same bytes again.
    const auto decoded = compilationfile::decode(*bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    // The float speed reads back exactly as 0.1f.
    EXPECT_EQ((*decoded)[0].clips[0].cameraSegments->at(0).speed, 0.1f);
    EXPECT_EQ(*compilationfile::encode(*decoded), expected);
    EXPECT_EQ(*compilationfile::encode({}), QByteArray("[]"));
}

TEST(CompilationFile, NestedRecordsWriteIntegralNumbersWithoutFraction)
{
    Compilation reel = sampleReel();
    CompilationClip &clip = reel.clips[0];
    // With cameraSegments reset, the clip writes none, so only the LUT and plate records below are
    // checked.
    clip.cameraSegments.reset();
    LUTStoredState lut;
    // The empty second slot is written as null and must read back as an empty slot.
    lut.slots_ = {LUTStoredState::Slot{QStringLiteral("Warm"), QStringLiteral("/l/warm.cube"), 33},
                  std::nullopt};
    lut.activeIndex = 0;
    lut.intensity = 1.0;
    clip.lutState = lut;
    PlateTrack track;
    track.id = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    track.segmentID = QUuid(QStringLiteral("{66666666-7777-4888-8999-aaaaaaaaaaaa}"));
    track.cameraLabel = QStringLiteral("Front");
    // Each keyframe's MediaTime is written as timeValue and timeTimescale; the negative value −3
    // and the zero height must both survive the round trip.
    track.keyframes = {PlateKeyframe{QRectF(0, 0.25, 1, 0.5), MediaTime(600, 600)},
                       PlateKeyframe{QRectF(0.125, 2, 0.5, 0.0), MediaTime(-3, 600)}};
    clip.plateTracks = std::vector<PlateTrack>{track};

    const auto bytes = compilationfile::encode({reel});
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->contains(
        R"("lutState":{"slots":[{"name":"Warm","filePath":"\/l\/warm.cube","dimension":33},null],"activeIndex":0,"intensity":1},)"))
        << bytes->constData();
    EXPECT_TRUE(bytes->contains(
        R"("keyframes":[{"rectX":0,"rectY":0.25,"rectW":1,"rectH":0.5,"timeValue":600,"timeTimescale":600},)"
        R"({"rectX":0.125,"rectY":2,"rectW":0.5,"rectH":0,"timeValue":-3,"timeTimescale":600}]}])"))
        << bytes->constData();
    // No ".0" may appear anywhere: 1.0 and 0.0 in nested records are written as 1 and 0.
    EXPECT_FALSE(bytes->contains(".0,")) << bytes->constData();
    EXPECT_FALSE(bytes->contains(".0}")) << bytes->constData();
    // What is written reads back to the same records and the same bytes.
    const auto decoded = compilationfile::decode(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)[0].clips[0].lutState, lut);
    EXPECT_EQ((*decoded)[0].clips[0].plateTracks, clip.plateTracks);
    EXPECT_EQ(compilationfile::encode(*decoded), bytes);
}

TEST(CompilationFile, OlderAndPartialFilesUseTheirDefaults)
{
    // toJson gives an editable JSON value. The edits below mimic an older file: keys are removed,
    // plateTracks is null, and an unknown key is added.
    compilationfile::FileJson reel = compilationfile::toJson(sampleReel());
    for (const char *key : {"introTransition", "introDuration", "outroTransition", "outroDuration"})
        reel.erase(key);
    compilationfile::FileJson &clip = reel["clips"][0];
    clip["cameraSegments"][1].erase("speed");
    clip["cameraSegments"][1].erase("isReplay");
    clip["plateTracks"] = nullptr;
    clip["unknownKey"] = 3;
    const auto decoded =
        compilationfile::decode(compilationfile::dump(compilationfile::FileJson::array({reel})));
    ASSERT_TRUE(decoded);
    const Compilation &c = (*decoded)[0];
    // A missing intro or outro reads as cut with 0.5 s. A segment without speed reads as speed 1
    // and no replay, and a null plateTracks reads as absent.
    EXPECT_EQ(c.introTransition, ClipTransition::cut);
    EXPECT_EQ(c.introDuration, 0.5);
    EXPECT_EQ(c.outroTransition, ClipTransition::cut);
    EXPECT_EQ(c.outroDuration, 0.5);
    EXPECT_EQ(c.clips[0].cameraSegments->at(1).speed, 1.0f);
    EXPECT_FALSE(c.clips[0].cameraSegments->at(1).isReplay);
    EXPECT_FALSE(c.clips[0].plateTracks);
    // The unknown key is dropped on decode, and absent plate tracks are not written.
    EXPECT_FALSE(compilationfile::encode(*decoded)->contains("unknownKey"));
    EXPECT_FALSE(compilationfile::encode(*decoded)->contains("plateTracks"));
}

TEST(CompilationFile, StrictDecodeFailsTheWholeFile)
{
    // Each kind of damage goes into the second of two reels while the first stays valid, so a
    // failure shows that one bad record fails the whole file rather than being skipped. The damage
    // covers missing required keys, unknown enum strings, braced or malformed identifiers, numbers
    // given as strings, a null name, a speed beyond float range and an empty lutState.
    const compilationfile::FileJson good = compilationfile::toJson(sampleReel());
    const struct {
        const char *name;
        std::function<void(compilationfile::FileJson &)> damage;
    } cases[] = {
        {"clip without burnMap", [](compilationfile::FileJson &r) { r["clips"][0].erase("burnMap"); }},
        {"clip without id", [](compilationfile::FileJson &r) { r["clips"][0].erase("id"); }},
        {"unknown tag", [](compilationfile::FileJson &r) { r["tags"].push_back("pink"); }},
        {"unknown transition", [](compilationfile::FileJson &r) { r["clips"][0]["transition"] = "wipe"; }},
        {"unknown intro", [](compilationfile::FileJson &r) { r["introTransition"] = "fade"; }},
        {"malformed id", [](compilationfile::FileJson &r) { r["id"] = "not-a-uuid"; }},
        {"braced id",
         [](compilationfile::FileJson &r) { r["id"] = "{FFEEDDCC-BBAA-4998-8776-655443322110}"; }},
        {"string number", [](compilationfile::FileJson &r) { r["clips"][0]["inSeconds"] = "10"; }},
        {"null name", [](compilationfile::FileJson &r) { r["name"] = nullptr; }},
        {"missing createdAt", [](compilationfile::FileJson &r) { r.erase("createdAt"); }},
        {"segment without camera",
         [](compilationfile::FileJson &r) { r["clips"][0]["cameraSegments"][0].erase("cameraLabel"); }},
        {"speed beyond float",
         [](compilationfile::FileJson &r) { r["clips"][0]["cameraSegments"][0]["speed"] = 1e300; }},
        {"bad lut state",
         [](compilationfile::FileJson &r) {
             r["clips"][0]["lutState"] = compilationfile::FileJson::object();
         }},
    };
    for (const auto &c : cases) {
        compilationfile::FileJson reel = good;
        c.damage(reel);
        compilationfile::FileJson file =
            compilationfile::FileJson::array({compilationfile::toJson(sampleReel()), reel});
        EXPECT_FALSE(compilationfile::decode(compilationfile::dump(file))) << c.name;
    }
    // A top-level object or truncated JSON fails; an empty array decodes to an empty list.
    EXPECT_FALSE(compilationfile::decode("{}"));
    EXPECT_FALSE(compilationfile::decode("[1,"));
    ASSERT_TRUE(compilationfile::decode("[]"));
    EXPECT_TRUE(compilationfile::decode("[]")->empty());
    // Lower-case identifiers read; duplicate tags collapse.
    compilationfile::FileJson reel = good;
    // Lower-case identifiers are accepted although braced ones are not, and the repeated tag reads
    // as one.
    reel["id"] = "ffeeddcc-bbaa-4998-8776-655443322110";
    reel["tags"] = compilationfile::FileJson::array({"red", "red"});
    const auto decoded =
        compilationfile::decode(compilationfile::dump(compilationfile::FileJson::array({reel})));
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)[0].tags.size(), 1);
}

TEST(CompilationFile, NonFiniteNumbersCannotBeWritten)
{
    Compilation reel = sampleReel();
    reel.clips[0].outSeconds = std::numeric_limits<double>::infinity();
    // encode returns no bytes when any number is infinite, since JSON has no way to write it.
    EXPECT_FALSE(compilationfile::encode({reel}));
}

TEST(CompilationRecords, OutputDurationAndDisplayName)
{
    // Segments are set only when the list is non-empty, so an empty list leaves the clip without
    // cameraSegments.
    const auto clipWith = [](std::vector<ClipCameraSegment> segments, double in = 10, double out = 40) {
        CompilationClip clip;
        clip.inSeconds = in;
        clip.outSeconds = out;
        if (!segments.empty())
            clip.cameraSegments = segments;
        return clip;
    };
    const QString F = QStringLiteral("Front");
    // An out point before the in point gives 0, not a negative duration.
    EXPECT_EQ(clipWith({}, 40, 10).outputDuration(), 0);
    EXPECT_DOUBLE_EQ(clipWith({{0, {}, F, 1, false}}).outputDuration(), 30);
    EXPECT_DOUBLE_EQ(clipWith({{0, {}, F, 2, false}}).outputDuration(), 15);
    // Speed 0 over 30 s gives 3000, the same as a speed of 0.01.
    EXPECT_NEAR(clipWith({{0, {}, F, 0, false}}).outputDuration(), 3000, 0.001);
    // An open segment runs until the next one starts, and both are cut to the 10–30 in and out
    // points: 10 + 10.
    EXPECT_DOUBLE_EQ(clipWith({{5, {}, F, 1, false}, {20, {}, F, 1, false}}, 10, 30).outputDuration(), 20);
    // The gap from 15 to 20 between segments is not counted: 5 + 10.
    EXPECT_DOUBLE_EQ(clipWith({{10, 15.0, F, 1, false}, {20, {}, F, 1, false}}, 10, 30).outputDuration(), 15);
    // A replay segment counts even outside the in and out points: 3 s at half speed is 6.
    EXPECT_DOUBLE_EQ(clipWith({{12, 15.0, F, 0.5, true}}, 20, 30).outputDuration(), 6);
    EXPECT_DOUBLE_EQ(clipWith({{12, {}, F, 0.5, true}}, 20, 30).outputDuration(), 0);
    // A replay does not end the open segment before it. The first segment runs 10 to 20, the
    // replay adds 3 and the last adds 10, giving 23.
    EXPECT_DOUBLE_EQ(clipWith({{10, {}, F, 1, false}, {12, 15.0, F, 1, true}, {20, {}, F, 1, false}}, 10, 30)
                         .outputDuration(),
                     23);

    CompilationClip named;
    named.eventFolderPath = QStringLiteral("/x/2024-05-01_10-00-00/");
    // Without an event name, the last folder of the path is used and the trailing slash is
    // ignored.
    EXPECT_EQ(named.displayName(), QStringLiteral("2024-05-01_10-00-00"));
    named.eventName = QStringLiteral("Trip");
    EXPECT_EQ(named.displayName(), QStringLiteral("Trip"));

    Compilation a = Compilation::make(QStringLiteral("A"));
    Compilation b = a;
    b.name = QStringLiteral("B");
    // a and b differ only in name, yet they compare and hash equal.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(CompilationFile, FuzzCorpusRoundTrips)
{
    // What decodes encodes, decodes again and writes the same bytes (the fuzz target's rule).
    QDir corpus(QStringLiteral(VP_TEST_SOURCE_DIR "/../fuzz/corpus/compilations"));
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    int decoded = 0;
    for (const QString &name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto reels = compilationfile::decode(file.readAll());
        // Files that do not decode are skipped; only the decoded count is checked below.
        if (!reels)
            continue;
        ++decoded;
        const auto encoded = compilationfile::encode(*reels);
        ASSERT_TRUE(encoded) << name.toStdString();
        const auto again = compilationfile::decode(*encoded);
        ASSERT_TRUE(again) << name.toStdString();
        EXPECT_EQ(compilationfile::encode(*again), encoded) << name.toStdString();
    }
    EXPECT_EQ(decoded, 4); // empty, typical, older-defaults, huge-numbers
}

} // namespace compilation_file_test
