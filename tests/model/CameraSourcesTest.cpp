/*
 * Exercises CameraSources, which lists an event folder, files each camera file under its minute
 * key and camera label, and builds per-camera compositions placed on one shared source timeline.
 * resolve() works from names alone and leaves FolderAccess::openCount unchanged. minuteDurations()
 * and minuteLengths() then probe file headers to fix each minute's length. makePlayerItem,
 * makeAnglePickerItem and makeProvisionalPlayerItem place each padded entry at the summed lengths
 * of the minutes before it. The fixture writes generated footage once per suite, and every test
 * clears the MediaProbe cache so that header reads are counted fresh.
 */
#include "model/CameraSources.h"

#include "model/CameraLabels.h"
#include "platform/FolderAccess.h"
#include "platform/MediaProbe.h"
#include "sample/SampleFootage.h"
#include "support/Mp4Damage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace camera_sources_test
{

namespace
{

// Every expected time uses timescale 600, matching the MediaTime(0, 600) and MediaTime(3 * 60 *
// 600, 600) values below, so equal durations compare equal.
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s, 600);
}

// These keys are the first 16 characters of the names minuteFile builds for minutes 0, 1 and 2.
const QString kM0 = QStringLiteral("2024-03-05_10-20");
const QString kM1 = QStringLiteral("2024-03-05_10-21");
const QString kM2 = QStringLiteral("2024-03-05_10-22");

QString minuteFile(const QString &folder, int minute, const QString &camera)
{
    // The minute fills a single digit after "10-2", so minute 0 gives
    // "2024-03-05_10-20-00-front.mp4", whose key is kM0. This only holds for minutes 0 to 9.
    return QDir(folder).filePath(QStringLiteral("2024-03-05_10-2%1-00-%2.mp4").arg(minute).arg(camera));
}

// An event of three 2-second minutes at 20 fps in which the first front file runs 1 s longer,
// the rear camera has no file in the middle minute, and a 1-second file of a camera the car
// does not have ("cabin") lies in the first minute.
class CameraSourcesEventTest : public ::testing::Test
{
  protected:
    // The footage is generated once for all tests in the suite. The directory and folder path are
    // heap-allocated statics so they outlive every test and are released in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 0));
        spec.minutes = 3;
        spec.secondsPerMinute = 2;
        spec.fps = 20;
        spec.telemetry = false;
        // The rear camera has no file in minute index 1, and the front file of minute 0 is 1 s
        // longer: 3 s against the 2-s minute.
        spec.missing = {{QStringLiteral("back"), 1}};
        spec.extraSeconds = {{{QStringLiteral("front"), 0}, 1.0}};
        QString error;
        folder = new QString(sample::writeEvent(dir->path(), spec, &error));
        ASSERT_FALSE(folder->isEmpty()) << error.toStdString();
        sample::FileSpec cabin;
        cabin.fps = 20;
        cabin.frames = 20;
        // 20 frames at 20 fps makes the cabin file 1 s long, shorter than its 2-s minute.
        ASSERT_TRUE(sample::writeCameraFile(minuteFile(*folder, 0, "cabin"), cabin, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete folder;
        delete dir;
    }
    // Clearing the probe cache stops one test's header reads from being served to, or counted in,
    // another.
    void SetUp() override { MediaProbe::clearCache(); }

    static QTemporaryDir *dir;
    static QString *folder;
};
QTemporaryDir *CameraSourcesEventTest::dir = nullptr;
QString *CameraSourcesEventTest::folder = nullptr;

TEST_F(CameraSourcesEventTest, AssignsFilesToCamerasAndMinutes)
{
    const int accessBefore = FolderAccess::openCount();
    const CameraSources sources = CameraSources::resolve(*folder);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);

    EXPECT_EQ(sources.availableMinuteKeys, (QStringList{kM0, kM1, kM2}));
    // Both maps hold one key per label, all six of them.
    ASSERT_EQ(sources.paddedSequences.size(), 6u);
    ASSERT_EQ(sources.sequences.size(), 6u);
    // The padded list keeps one entry per available minute, with nullopt where the camera has no
    // file. The plain sequence drops the gaps.
    const std::vector<CameraSources::PaddedEntry> rear = {
        {minuteFile(*folder, 0, "back"), kM0}, {std::nullopt, kM1}, {minuteFile(*folder, 2, "back"), kM2}};
    EXPECT_EQ(sources.paddedSequences.at("Rear"), rear);
    EXPECT_EQ(sources.sequences.at("Rear"),
              (QStringList{minuteFile(*folder, 0, "back"), minuteFile(*folder, 2, "back")}));
    // Labels and camera names are paired by index, relying on their shared canonical order.
    for (int c = 0; c < 6; ++c) {
        const QString label = CameraLabels::all().at(c);
        const QString name = CameraLabels::cameraNames().at(c);
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(sources.paddedSequences.at(label).size(), 3u);
        EXPECT_EQ(sources.firstFile(label), minuteFile(*folder, 0, name));
        // Rear is left out here because its sequence has only 2 files.
        if (label != "Rear") {
            EXPECT_EQ(sources.sequences.at(label).size(), 3);
        }
    }
    EXPECT_EQ(sources.front, minuteFile(*folder, 0, "front"));
    EXPECT_EQ(sources.rightPillar, minuteFile(*folder, 0, "right_pillar"));
    // The cabin file is not filed under any label, yet its minute is still among the keys.
    for (const auto &[label, files] : sources.sequences)
        EXPECT_FALSE(files.join(' ').contains("cabin")) << label.toStdString();
}

TEST_F(CameraSourcesEventTest, LinesUpEveryCameraOnOneSourceTimeLine)
{
    const CameraSources sources = CameraSources::resolve(*folder);
    // The longer first front file and the shorter cabin file do not change any minute.
    const MinuteDurations durations = sources.minuteDurations();
    // Every minute measures 2 s: the 3-s front file does not stretch minute 0, and the 1-s cabin
    // file does not shorten it.
    EXPECT_EQ(durations, (MinuteDurations{{kM0, sec(2)}, {kM1, sec(2)}, {kM2, sec(2)}}));
    // Boundaries are the running sums of every minute but the last: 2, then 2 + 2 = 4.
    EXPECT_EQ(sources.minuteBoundarySourceTimes(durations), (std::vector<double>{2.0, 4.0}));
    // The trim is the first front file's length minus its minute: 3 − 2 = 1 s.
    EXPECT_DOUBLE_EQ(sources.firstClipFrontTrim(durations), 1.0);

    using R = CompositionLayout::Range;
    // A Range reads as file, start within the file, duration, and position on the composed
    // timeline.
    const auto front = CameraSources::makePlayerItem(sources.paddedSequences.at("Front"), durations);
    // The first front file keeps its last two seconds, so its end lines up with the others.
    EXPECT_EQ(front->ranges(), (std::vector<R>{{minuteFile(*folder, 0, "front"), sec(1), sec(2), sec(0)},
                                               {minuteFile(*folder, 1, "front"), sec(0), sec(2), sec(2)},
                                               {minuteFile(*folder, 2, "front"), sec(0), sec(2), sec(4)}}));
    const auto rear = CameraSources::makePlayerItem(sources.paddedSequences.at("Rear"), durations);
    // The missing rear minute becomes a range with no file that still takes its 2 s at 2 s, so the
    // third file lands at 4 s as on other cameras.
    EXPECT_EQ(rear->ranges(), (std::vector<R>{{minuteFile(*folder, 0, "back"), sec(0), sec(2), sec(0)},
                                              {QString(), sec(0), sec(2), sec(2)},
                                              {minuteFile(*folder, 2, "back"), sec(0), sec(2), sec(4)}}));
    for (const QString &label : CameraLabels::all()) {
        SCOPED_TRACE(label.toStdString());
        const auto &camera = sources.paddedSequences.at(label);
        const auto player = CameraSources::makePlayerItem(camera, durations);
        // Three 2-s minutes give 6 s for every camera, with the last range at 2 + 2 = 4 s.
        EXPECT_EQ(player->duration(), sec(6));
        EXPECT_EQ(player->ranges().back().at, sec(4));
        // With every file readable, the angle picker's ranges match the player's.
        EXPECT_EQ(CameraSources::makeAnglePickerItem(camera, durations)->ranges(), player->ranges());
        EXPECT_EQ(sources.composedDuration(label, durations), sec(6));
    }
    // A label outside the six has no entries and so composes to zero.
    EXPECT_EQ(sources.composedDuration("Cabin", durations), MediaTime(0, 600));
}

// A long folder is placed from its first minutes: the event cut to them is what resolve() lists
// of a folder holding only their files, and a provisional composition reads no later header.
TEST_F(CameraSourcesEventTest, ProvisionalPlacementReadsOnlyTheMinutesMeasured)
{
    const CameraSources sources = CameraSources::resolve(*folder);
    // firstMinutes(n) keeps the first n minutes of every padded list and rebuilds the plain
    // sequences from them.
    const CameraSources first = sources.firstMinutes(2);
    EXPECT_EQ(first.availableMinuteKeys, (QStringList{kM0, kM1}));
    for (const QString &label : CameraLabels::all()) {
        SCOPED_TRACE(label.toStdString());
        const auto &padded = sources.paddedSequences.at(label);
        EXPECT_EQ(first.paddedSequences.at(label), (std::vector(padded.begin(), padded.begin() + 2)));
        // Rear's first two minutes hold one file and one gap.
        EXPECT_EQ(first.sequences.at(label).size(), label == "Rear" ? 1 : 2);
        EXPECT_EQ(first.firstFile(label), sources.firstFile(label));
    }
    // Asking for all three minutes gives back an equal record, and asking for none leaves no keys.
    EXPECT_EQ(sources.firstMinutes(3), sources);
    EXPECT_EQ(sources.firstMinutes(0).availableMinuteKeys, QStringList());

    // The later minutes are placed at the lengths given, their files' headers unread.
    MediaProbe::clearCache();
    // The count is taken after clearing the cache, so only reads made by the provisional item are
    // counted.
    const int before = MediaProbe::openCount();
    const MinuteDurations guessed = {{kM0, sec(2)}, {kM1, sec(5)}, {kM2, sec(5)}};
    using R = CompositionLayout::Range;
    // With one measured minute, only the first file's header is read, to find the 1-s trim. The
    // guessed 5-s minutes place the later files at 2 and 2 + 5 = 7 s.
    const auto front =
        CameraSources::makeProvisionalPlayerItem(sources.paddedSequences.at("Front"), guessed, 1);
    EXPECT_EQ(front->ranges(), (std::vector<R>{{minuteFile(*folder, 0, "front"), sec(1), sec(2), sec(0)},
                                               {minuteFile(*folder, 1, "front"), sec(0), sec(5), sec(2)},
                                               {minuteFile(*folder, 2, "front"), sec(0), sec(5), sec(7)}}));
    // Exactly one header was opened: the first front file's.
    EXPECT_EQ(MediaProbe::openCount(), before + 1);
    const auto rear =
        CameraSources::makeProvisionalPlayerItem(sources.paddedSequences.at("Rear"), guessed, 1);
    // The rear gap also takes its guessed 5 s, keeping the third rear file at 7 s like the front
    // camera.
    EXPECT_EQ(rear->ranges(), (std::vector<R>{{minuteFile(*folder, 0, "back"), sec(0), sec(2), sec(0)},
                                              {QString(), sec(0), sec(5), sec(2)},
                                              {minuteFile(*folder, 2, "back"), sec(0), sec(5), sec(7)}}));
    // Measured in full, it is the player's composition.
    const MinuteDurations measured = sources.minuteDurations();
    // Once every minute is measured, the provisional build gives the same ranges as
    // makePlayerItem.
    EXPECT_EQ(
        CameraSources::makeProvisionalPlayerItem(sources.paddedSequences.at("Front"), measured, 3)->ranges(),
        CameraSources::makePlayerItem(sources.paddedSequences.at("Front"), measured)->ranges());
}

TEST_F(CameraSourcesEventTest, WithoutMinuteDurationsFilesPlayWholeAndGapsTakeNoTime)
{
    const CameraSources sources = CameraSources::resolve(*folder);
    using R = CompositionLayout::Range;
    // Without minute durations, gaps are dropped and each file is placed right after the one
    // before. The rear's third file therefore starts at 2 s, not 4 s.
    const auto rear = CameraSources::makePlayerItem(sources.paddedSequences.at("Rear"), std::nullopt);
    EXPECT_EQ(rear->ranges(), (std::vector<R>{{minuteFile(*folder, 0, "back"), sec(0), sec(2), sec(0)},
                                              {minuteFile(*folder, 2, "back"), sec(0), sec(2), sec(2)}}));
    const auto front = CameraSources::makePlayerItem(sources.paddedSequences.at("Front"), std::nullopt);
    // The first front file plays all 3 s untrimmed, so the front totals 3 + 2 + 2 = 7 s.
    EXPECT_EQ(front->ranges().front(), (R{minuteFile(*folder, 0, "front"), sec(0), sec(3), sec(0)}));
    EXPECT_EQ(front->duration(), sec(7));
}

// A minute file that cannot be read keeps its place as an empty range, so its camera stays in
// step with the others.
TEST(CameraSources, UnreadableMinuteFileLeavesAnEmptyRange)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 0));
    spec.minutes = 3;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.telemetry = false;
    spec.cameras = QStringList{"front", "left_repeater"};
    QString error;
    const QString folder = sample::writeEvent(dir.path(), spec, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    const QString broken = minuteFile(folder, 1, "left_repeater");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The middle left-repeater file is replaced by plain text, so its header cannot be read.
        f.write("not a movie at all\n");
    }
    // Clearing the cache makes the next probe read the replaced file rather than a cached result
    // for the old one.
    MediaProbe::clearCache();

    const CameraSources sources = CameraSources::resolve(folder);
    const MinuteDurations durations = sources.minuteDurations();
    // Minute 1 still measures 2 s because its front file is readable.
    EXPECT_EQ(durations, (MinuteDurations{{kM0, sec(2)}, {kM1, sec(2)}, {kM2, sec(2)}}));
    using R = CompositionLayout::Range;
    const std::vector<R> expected = {{minuteFile(folder, 0, "left_repeater"), sec(0), sec(2), sec(0)},
                                     {QString(), sec(0), sec(2), sec(2)},
                                     {minuteFile(folder, 2, "left_repeater"), sec(0), sec(2), sec(4)}};
    const auto &camera = sources.paddedSequences.at("Left Repeater");
    EXPECT_EQ(CameraSources::makePlayerItem(camera, durations)->ranges(), expected);
    EXPECT_EQ(CameraSources::makeAnglePickerItem(camera, durations)->ranges(), expected);
    // Its length for the angle picker falls back to a minute per entry.
    EXPECT_EQ(sources.composedDuration("Left Repeater", durations), MediaTime(3 * 60 * 600, 600));
    EXPECT_EQ(sources.composedDuration("Front", durations), sec(6));

    // When no file of a minute can be read, that minute has no duration: it adds 0 to the
    // boundaries and takes no time in any composition.
    QFile::remove(minuteFile(folder, 1, "front"));
    // Now the front file of minute 1 is unreadable as well, so no camera can measure that minute.
    QFile::copy(broken, minuteFile(folder, 1, "front"));
    MediaProbe::clearCache();
    const MinuteDurations partial = sources.minuteDurations();
    // kM1 has no entry at all, rather than a zero duration.
    EXPECT_EQ(partial, (MinuteDurations{{kM0, sec(2)}, {kM2, sec(2)}}));
    // The second boundary repeats 2.0, because the unmeasured minute adds nothing.
    EXPECT_EQ(sources.minuteBoundarySourceTimes(partial), (std::vector<double>{2.0, 2.0}));
    // Only minutes 0 and 2 take time: 2 + 2 = 4 s.
    EXPECT_EQ(CameraSources::makePlayerItem(sources.paddedSequences.at("Front"), partial)->duration(),
              sec(4));
}

// Listing rules on empty placeholder files: resolving never opens them.
TEST(CameraSources, ListingRules)
{
    // Each case creates empty files only, so the listing must come from names without reading any
    // contents.
    struct Case {
        const char *name;
        QStringList files;    // relative paths to create (a trailing "/" makes a folder)
        QStringList keys;     // expected minute keys
        QStringList expected; // "Label: entry|entry|..." for labels with files, "-" for absent
    };
    // a and b are full-second prefixes whose keys are the 10-20 and 10-21 minutes.
    const QString a = "2024-03-05_10-20-00";
    const QString b = "2024-03-05_10-21-00";
    // The hidden folder in the first case is not searched. In the third case the key "10-2A" is
    // kept although it is not a number, and .txt and .ts files are not listed. In the fourth,
    // "-30-" sorts after "-05-" and so wins. In the sixth, the emoji is a surrogate pair whose
    // first UTF-16 unit sorts below U+FF5E, but its code point U+1F600 sorts above it, so it
    // counts as the last name.
    const Case cases[] = {
        {"files only in sub-folders are found at any depth",
         {"x/y/" + a + "-front.mp4", "x/" + b + "-back.mp4", "z/.hidden/" + a + "-back.mp4"},
         {"2024-03-05_10-20", "2024-03-05_10-21"},
         {"Front: x/y/" + a + "-front.mp4|-", "Rear: -|x/" + b + "-back.mp4"}},
        {"one top-level file stops the search below",
         {a + "-front.mov", "sub/" + b + "-front.mp4"},
         {"2024-03-05_10-20"},
         {"Front: " + a + "-front.mov"}},
        {"extension and camera name in any case; the key keeps its case",
         {a + "-FRONT.MP4", "2024-03-05_10-2A-00-Left_Pillar.Mov", a + "-back.txt", a + "-back.ts"},
         {"2024-03-05_10-20", "2024-03-05_10-2A"},
         {"Front: " + a + "-FRONT.MP4|-", "Left Pillar: -|2024-03-05_10-2A-00-Left_Pillar.Mov"}},
        {"of two files of one camera in a minute the last name wins",
         {"2024-03-05_10-20-30-front.mp4", "2024-03-05_10-20-05-front.mp4"},
         {"2024-03-05_10-20"},
         {"Front: 2024-03-05_10-20-30-front.mp4"}},
        {"short names and hidden files are ignored; unknown cameras keep their minute",
         {"short-front.mp4", "." + a + "-front.mp4", b + "-cabin.mp4", a + "-front.mp4"},
         {"2024-03-05_10-20", "2024-03-05_10-21"},
         {"Front: " + a + "-front.mp4|-"}},
        {"names compare by code point in composed form, not by UTF-16 units",
         {"2024-03-05_10-20-\U0001F600-front.mp4", "2024-03-05_10-20-\uFF5E-front.mp4"},
         {"2024-03-05_10-20"},
         {"Front: 2024-03-05_10-20-\U0001F600-front.mp4"}},
        {"an empty folder", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const QString &file : c.files) {
            const QString path = dir.filePath(file);
            // mkpath also creates each missing parent folder of the nested cases.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const CameraSources sources = CameraSources::resolve(dir.path());
        EXPECT_EQ(sources.availableMinuteKeys, c.keys);
        QStringList actual;
        for (const QString &label : CameraLabels::all()) {
            const auto &entries = sources.paddedSequences.at(label);
            // Every label gets one padded entry per key, even a label with no file in any minute.
            ASSERT_EQ(entries.size(), size_t(c.keys.size()));
            QStringList shown;
            for (const auto &entry : entries)
                shown << (entry.url ? QDir(dir.path()).relativeFilePath(*entry.url) : QStringLiteral("-"));
            if (!sources.sequences.at(label).isEmpty())
                actual << label + ": " + shown.join('|');
            // firstFile is the first entry of the plain sequence, or nullopt when the label has no
            // files.
            EXPECT_EQ(sources.firstFile(label), sources.sequences.at(label).isEmpty()
                                                    ? std::nullopt
                                                    : std::optional(sources.sequences.at(label).first()));
        }
        EXPECT_EQ(actual, c.expected);
    }
}

// A folder given as an event that is none (a reel clip naming "/") is not walked whole: the
// search below a folder without camera files lists a bounded number of folders.
TEST(CameraSources, TheSearchBelowAFolderWithoutFilesIsBounded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Zero-padded names make d0000 to d1199 list in numeric order.
    for (int i = 0; i < 1200; ++i)
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0'))));
    // The early file sits near the start of the listing and is found. The late one sits in the
    // last of 1200 folders, past the bounded search.
    const QString early = dir.filePath(QStringLiteral("d0002/2024-03-05_10-20-00-front.mp4"));
    const QString late = dir.filePath(QStringLiteral("d1199/2024-03-05_10-21-00-front.mp4"));
    for (const QString &file : {early, late}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const CameraSources sources = CameraSources::resolve(dir.path());
    EXPECT_EQ(sources.availableMinuteKeys, QStringList{QStringLiteral("2024-03-05_10-20")});
    EXPECT_EQ(sources.sequences.at(QStringLiteral("Front")), QStringList{early});
}

TEST(CameraSources, UnreadableFolderGivesTheEmptyRecord)
{
    const int accessBefore = FolderAccess::openCount();
    // A missing folder yields all six labels, each with empty lists, without touching
    // FolderAccess.
    const CameraSources sources = CameraSources::resolve("/nonexistent/event/folder");
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
    EXPECT_TRUE(sources.availableMinuteKeys.isEmpty());
    EXPECT_EQ(sources.sequences.size(), 6u);
    EXPECT_EQ(sources.paddedSequences.size(), 6u);
    for (const QString &label : CameraLabels::all()) {
        EXPECT_TRUE(sources.sequences.at(label).isEmpty());
        EXPECT_TRUE(sources.paddedSequences.at(label).empty());
        EXPECT_FALSE(sources.firstFile(label));
    }
    EXPECT_TRUE(sources.minuteDurations().empty());
    // Empty inputs give empty boundaries, no trim, an empty item and a zero composed length.
    EXPECT_TRUE(sources.minuteBoundarySourceTimes({}).empty());
    EXPECT_EQ(sources.firstClipFrontTrim({}), 0.0);
    EXPECT_TRUE(CameraSources::makePlayerItem({}, MinuteDurations{})->isEmpty());
    EXPECT_EQ(sources.composedDuration("Front", {}), MediaTime(0, 600));
}

} // namespace

// One damaged camera file must not shorten a minute for every camera. A header whose durations
// its own samples contradict counts by its samples; a file shorter than the other cameras'
// files of its minute (by more than a frame or so) is left out of the minute's length, listed as odd, and
// followed by an empty range so its camera's later minutes keep their place.
TEST(CameraSources, ImplausibleFileLengthsDoNotShortenTheMinute)
{
    using namespace mp4damage;
    // contradicted and shorter are the expected flags of the single odd file. rearLength is the
    // length it should be given, checked within tolerance.
    struct Case {
        const char *name;
        double rearExtraSeconds; // the rear file of minute 0 as generated
        std::function<bool(const QString &)> damage;
        bool contradicted;
        bool shorter;
        double rearLength; // what the rear file of minute 0 counts as
        double tolerance;
    };
    // Setting the movie, track and media header durations to one tick makes the header claim
    // almost no length, while the samples still cover 4 s.
    auto tickDurations = [](const QString &f) {
        return setField(f, "moov/mvhd", kMvhdDuration, 1) &&
               setField(f, "moov/trak/tkhd", kTkhdDuration, 1) &&
               setField(f, "moov/trak/mdia/mdhd", kMdhdDuration, 1);
    };
    const std::vector<Case> cases = {
        {"header durations of one tick", 0, tickDurations, true, false, 4.0, 1e-6},
        // The edit list too: the demuxer keeps a single picture, which is all the file shows.
        {"edit list of one tick", 0,
         [&](const QString &f) {
             return tickDurations(f) && setField(f, "moov/trak/edts/elst", kElstFirstDuration, 1);
         },
         false, true, 0.0, 0.01},
        {"a file a quarter as long", -3, [](const QString &) { return true; }, false, true, 1.0, 1e-6},
        // Files at 50-99 % of the others' length shorten no other camera either.
        {"a file three quarters as long", -1, [](const QString &) { return true; }, false, true, 3.0, 1e-6},
        {"a file one frame short", -0.1, [](const QString &) { return true; }, false, true, 3.9, 1e-6},
        {"an edit list halved", 0,
         [](const QString &f) {
             const QByteArray bytes = readAll(f);
             const auto elst = findBox(bytes, QStringLiteral("moov/trak/edts/elst"));
             // The first edit-list entry's duration is read big-endian from the current bytes and
             // written back halved, so the file shows about 2 s. The tolerance of 0.11 allows
             // about one frame.
             return elst && setField(f, "moov/trak/edts/elst", kElstFirstDuration,
                                     readBe32(bytes, *elst + kElstFirstDuration) / 2);
         },
         false, true, 2.0, 0.11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 0));
        spec.minutes = 2;
        spec.secondsPerMinute = 4;
        spec.fps = 10;
        spec.telemetry = false;
        spec.cameras = QStringList{"front", "back", "left_repeater"};
        // extraSeconds is only set for a nonzero offset, so the undamaged cases keep the default
        // 4-s rear file.
        if (c.rearExtraSeconds != 0)
            spec.extraSeconds = {{{QStringLiteral("back"), 0}, c.rearExtraSeconds}};
        QString error;
        const QString folder = sample::writeEvent(dir.path(), spec, &error);
        ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
        const QString rear = minuteFile(folder, 0, "back");
        // The damage is applied after generation and before any probe, and the cache is cleared so
        // the damaged header is the one read.
        ASSERT_TRUE(c.damage(rear));
        MediaProbe::clearCache();

        const CameraSources sources = CameraSources::resolve(folder);
        const CameraSources::MinuteLengths lengths = sources.minuteLengths();
        ASSERT_EQ(lengths.durations.size(), 2u);
        // Both minutes stay at the 4 s of the undamaged front and left-repeater files.
        EXPECT_NEAR(lengths.durations.at(kM0).seconds(), 4.0, 1e-6);
        EXPECT_NEAR(lengths.durations.at(kM1).seconds(), 4.0, 1e-6);
        EXPECT_EQ(sources.minuteDurations(), lengths.durations);
        // Two minutes give one boundary, at 4 s.
        EXPECT_EQ(sources.minuteBoundarySourceTimes(lengths.durations).size(), 1u);
        EXPECT_NEAR(sources.minuteBoundarySourceTimes(lengths.durations).front(), 4.0, 1e-6);
        // The front file exactly fills its minute, so nothing is trimmed.
        EXPECT_DOUBLE_EQ(sources.firstClipFrontTrim(lengths.durations), 0.0);
        ASSERT_EQ(lengths.oddFiles.size(), 1u);
        const CameraSources::OddLength &odd = lengths.oddFiles.front();
        EXPECT_EQ(odd.path, rear);
        EXPECT_EQ(odd.headerContradicted, c.contradicted);
        EXPECT_EQ(odd.shorterThanMinute, c.shorter);
        EXPECT_NEAR(odd.length.seconds(), c.rearLength, c.tolerance);
        // odd.minute is the minute's measured length, against which the file's own length was
        // judged.
        EXPECT_NEAR(odd.minute.seconds(), 4.0, 1e-6);

        // Every camera still spans both minutes; the rear camera's second file starts at 4 s.
        const MinuteDurations &durations = lengths.durations;
        for (const QString &label :
             {QStringLiteral("Front"), QStringLiteral("Rear"), QStringLiteral("Left Repeater")}) {
            SCOPED_TRACE(label.toStdString());
            const auto player = CameraSources::makePlayerItem(sources.paddedSequences.at(label), durations);
            // Each camera spans 4 + 4 = 8 s, with its second file at 4 s.
            EXPECT_NEAR(player->duration().seconds(), 8.0, 1e-6);
            EXPECT_NEAR(player->ranges().back().at.seconds(), 4.0, 1e-6);
            EXPECT_NEAR(sources.composedDuration(label, durations).seconds(), 8.0, 1e-6);
        }
        const auto rearItem = CameraSources::makePlayerItem(sources.paddedSequences.at("Rear"), durations);
        ASSERT_GE(rearItem->ranges().size(), 2u);
        EXPECT_EQ(rearItem->ranges()[0].filePath, rear);
        EXPECT_NEAR(rearItem->ranges()[0].duration.seconds(), c.rearLength, c.tolerance);
        // A short rear file is followed by an empty range covering the rest of the minute. For
        // example, a 1-s file leaves 3 s, which keeps the next file at 4 s.
        if (c.shorter) {
            ASSERT_EQ(rearItem->ranges().size(), 3u);
            EXPECT_TRUE(rearItem->ranges()[1].isEmpty());
            EXPECT_NEAR(rearItem->ranges()[1].duration.seconds(), 4.0 - c.rearLength, c.tolerance);
        }
    }
}

// Working out the minute lengths reads every camera file; a cancelled caller gets nothing and
// reads none.
TEST_F(CameraSourcesEventTest, MinuteLengthsStopWhenCancelled)
{
    const CameraSources sources = CameraSources::resolve(*folder);
    const int before = MediaProbe::openCount();
    // Cancelling before the call returns empty durations and opens no header.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(sources.minuteLengths(&cancel).durations.empty());
    EXPECT_EQ(MediaProbe::openCount(), before);
    cancel = false;
    // Once cancel is cleared, all three minutes are measured and headers are opened.
    EXPECT_EQ(sources.minuteLengths(&cancel).durations.size(), 3u);
    EXPECT_GT(MediaProbe::openCount(), before);
}

} // namespace camera_sources_test
