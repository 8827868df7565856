// A RecentClips folder of loose minutes opened in the viewer model over the FFmpeg players: the
// picture shows while no telemetry is decoded yet, the minutes near the playhead are decoded
// first and the overlay at a far playhead fills in from them, and once every minute is in the
// model holds the loader's whole list. The telemetry's worker is held back by the test: each
// job runs when the test says.

#include "EditFixtures.h"
#include "PlayerTestSupport.h"

#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/HeldJobs.h"
#include "telemetry/TelemetryLoader.h"
#include "viewer/TelemetryFeed.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/export/ViewerExport.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>

namespace viewer_telemetry_arrival_test
{

namespace
{

class ViewerTelemetryArrival : public ::testing::Test
{
  protected:
    void SetUp() override { open(dir.path(), 5, 2); }

    void open(const QString &outDir, int minutes, double secondsPerMinute)
    {
        sample::RecentClipsSpec spec;
        spec.minutes = minutes;
        spec.secondsPerMinute = secondsPerMinute;
        spec.samplesPerMinute = int(36 * secondsPerMinute); // 36 per second, as the cars write them
        folder = sample::writeRecentClips(outDir, spec);
        ASSERT_FALSE(folder.isEmpty());
        ViewerSources::ReadExtras extras;
        extras.deferTelemetry = true;
        sources = ViewerSources::read(folder, AppPools::current().general(), extras);
        ASSERT_TRUE(sources.telemetryDeferred);
        ASSERT_TRUE(sources.telemetry.empty());
        ViewerViewModel::Environment env{
            defaults, sidecar, scheduler, AppPools::current(), CameraPlayer::factory(clock), nullptr, {}};
        env.telemetryRunner = held.runner();
        model = std::make_unique<ViewerViewModel>(sources, env);
    }

    bool masterShowsPictureAt(double seconds)
    {
        const VideoSink::Frame frame = model->cameraRig().master()->videoSink()->latest();
        return !frame.image.isNull() && frame.sourceTime.isNumeric() &&
               std::abs(frame.sourceTime.seconds() - seconds) < 0.5;
    }

    QTemporaryDir dir;
    QString folder;
    ViewerSources sources;
    UserDefaults defaults{dir.filePath("defaults.json")};
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    MasterClock clock;
    HeldJobs held;
    std::unique_ptr<ViewerViewModel> model;
};

TEST_F(ViewerTelemetryArrival, PictureFirstThenTheMinutesNearThePlayheadThenTheRest)
{
    // The picture shows although no file's telemetry was decoded.
    ASSERT_TRUE(player_test::waitUntil([&] { return masterShowsPictureAt(0); }));
    EXPECT_FALSE(model->hasTelemetry());
    EXPECT_FALSE(model->currentTelemetry().has_value());
    EXPECT_FALSE(model->isTelemetryComplete());

    // The playhead goes to the last minute; the files are placed, and the first file decoded is
    // the one under the playhead, so the overlay there fills in while the rest are missing.
    const double far = 4 * 2.0 + 1.0;
    model->seek(MediaTime::fromSeconds(far, 600));
    EXPECT_FALSE(model->currentTelemetry().has_value());
    held.runOne(); // the placement
    held.runOne(); // the nearest file
    ASSERT_TRUE(model->currentTelemetry().has_value());
    EXPECT_NEAR(model->currentTelemetry()->time.seconds(), far, 0.05);
    EXPECT_FALSE(model->isTelemetryComplete());
    EXPECT_EQ(model->telemetryTrack().heldFiles(), 1u);
    EXPECT_TRUE(model->telemetryTrack().holds(4));
    EXPECT_FALSE(model->telemetryRoute().empty());
    // The next files taken are the ones nearest to the playhead.
    held.runOne();
    EXPECT_TRUE(model->telemetryTrack().holds(3));

    // Back at the start, whose minute is not in yet: no sample there until it arrives.
    model->seek(MediaTime::fromSeconds(0.5, 600));
    while (!model->telemetryTrack().holds(0))
        held.runOne();
    ASSERT_TRUE(model->currentTelemetry().has_value());
    EXPECT_NEAR(model->currentTelemetry()->time.seconds(), 0.5, 0.05);

    while (!held.jobs.empty())
        held.runOne();
    ASSERT_TRUE(model->isTelemetryComplete());
    const std::vector<TelemetrySample> whole =
        TelemetryLoader::loadTelemetry(folder, sources.minuteDurations);
    std::vector<TelemetrySample> shown = model->telemetryTrack().samples();
    ASSERT_EQ(shown.size(), whole.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        TelemetrySample a = shown[i];
        TelemetrySample b = whole[i];
        a.id = b.id = QUuid();
        ASSERT_EQ(a, b) << i;
    }
}

// An export reads the telemetry of its own range: the samples of the files that span it (a
// second either side), as the whole telemetry has them, whether the viewer's is still arriving,
// complete, or held only near the playhead; a telemetry still arriving is looked through for its
// Autopilot.
TEST_F(ViewerTelemetryArrival, AnExportReadsTheTelemetryOfItsRange)
{
    const std::vector<TelemetrySample> whole = TelemetryLoader::loadTelemetry(folder, sources.minuteDurations);
    ASSERT_FALSE(whole.empty());
    const auto withoutIds = [](std::vector<TelemetrySample> samples) {
        for (TelemetrySample &s : samples)
            s.id = QUuid();
        return samples;
    };
    // Five files of 2 s: 3.2 s to 4.5 s is spanned, with a second either side, by the second
    // and third files (2 s to 6 s).
    struct Case {
        double from, to, filesFrom, filesTo;
    };
    const Case cases[] = {{3.2, 4.5, 2, 6}, {0, 100, 0, 100}, {9.5, 9.9, 8, 100}};
    const bool anyAutopilot = std::any_of(whole.begin(), whole.end(), [](const TelemetrySample &s) {
        return s.autopilotState && *s.autopilotState != TelemetrySample::AutopilotState::none;
    });
    const auto check = [&](const EventExportInputs &in, const char *what) {
        for (const Case &c : cases) {
            std::vector<TelemetrySample> expected;
            std::copy_if(whole.begin(), whole.end(), std::back_inserter(expected), [&](const TelemetrySample &s) {
                return s.time.seconds() >= c.filesFrom && s.time.seconds() < c.filesTo;
            });
            const ExportTelemetry read = exportTelemetry(in, c.from, c.to);
            EXPECT_EQ(withoutIds(read.samples), withoutIds(expected)) << what << " " << c.from;
            EXPECT_EQ(read.anyAutopilot, anyAutopilot) << what;
        }
    };
    held.runOne(); // the placement
    held.runOne(); // one file
    ASSERT_TRUE(model->hasTelemetry());
    ASSERT_FALSE(model->isTelemetryComplete());
    const EventExportInputs arriving = exportInputs(*model);
    EXPECT_TRUE(arriving.telemetryStillArriving);
    check(arriving, "arriving");

    held.runAll();
    const EventExportInputs complete = exportInputs(*model);
    EXPECT_FALSE(complete.telemetryStillArriving);
    check(complete, "complete");

    // A long event's track holds only the files near the playhead.
    EventExportInputs evicted = complete;
    evicted.telemetry = TelemetryTrack(complete.telemetry.files(), TelemetryTrack::Limits{80});
    const TelemetryTrack::PartLoader load = evicted.telemetry.fileLoader();
    for (size_t f = 0; f < evicted.telemetry.fileCount(); ++f) {
        evicted.telemetry.setPart(f, load(f));
        evicted.telemetry.evictFar(9.0);
    }
    ASSERT_FALSE(evicted.telemetry.holds(0));
    check(evicted, "evicted");
}

// The source seconds an export's range shows: over the segments it crosses, each mapped at its
// speed.
TEST(ExportSourceSpan, CoversTheSegmentsTheRangeCrosses)
{
    const auto segment = [](double from, double to, float speed) {
        return EditSegment{QUuid::createUuid(), MediaTime::fromSeconds(from, 600), MediaTime::fromSeconds(to, 600),
                           QStringLiteral("Front"), speed, std::nullopt};
    };
    // The timeline: 0-10 s shows 10-20 s, 10-15 s shows 40-50 s at twice the speed.
    const std::vector<EditSegment> segments = {segment(10, 20, 1), segment(40, 50, 2)};
    const MediaTime duration = MediaTime::fromSeconds(60, 600);
    struct Case {
        double from, to, lo, hi;
    };
    for (const Case c : {Case{5, 12, 15, 44}, Case{1, 3, 11, 13}, Case{11, 14, 42, 48}}) {
        const auto [lo, hi] = exportSourceSpan(segments, duration, c.from, c.to);
        EXPECT_NEAR(lo, c.lo, 1e-3) << c.from;
        EXPECT_NEAR(hi, c.hi, 1e-3) << c.from;
    }
}

// A long folder tells of its arrivals a few dozen times, not once a file: the file under the
// playhead at once, then every few files, and the last one; the track holds every file.
TEST_F(ViewerTelemetryArrival, ALongFolderTellsOfItsArrivalsAFewDozenTimes)
{
    model.reset();
    held.jobs.clear();
    constexpr int kMinutes = 100;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("long")));
    open(dir.filePath("long"), kMinutes, 0.5);
    int told = 0;
    QObject::connect(model.get(), &ViewerViewModel::telemetryChanged, [&told] { ++told; });
    const double far = 60 * 0.5 + 0.25;
    model->seek(MediaTime::fromSeconds(far, 600));
    held.runOne(); // the placement
    told = 0;
    held.runOne(); // the file under the playhead
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(model->currentTelemetry().has_value());
    EXPECT_NEAR(model->currentTelemetry()->time.seconds(), far, 0.05);
    held.runAll();
    ASSERT_TRUE(model->isTelemetryComplete());
    EXPECT_EQ(model->telemetryTrack().heldFiles(), size_t(kMinutes));
    const int most = 1 + int(TelemetryFeed::kArrivalsPerFill) + 2;
    EXPECT_LE(told, most);
    EXPECT_GE(told, int(TelemetryFeed::kArrivalsPerFill) / 2);
    // The last arrival was told: the route holds the whole drive.
    EXPECT_NEAR(model->telemetryRoute().back().time.seconds(), kMinutes * 0.5, 0.1);
}

TEST(TelemetryFeedArrivals, WhichArrivalsAreTold)
{
    struct Case {
        size_t held, files;
        bool underPlayhead, told;
    };
    const size_t n = TelemetryFeed::kArrivalsPerFill;
    const Case cases[] = {
        {1, 5, false, true},                                      // a short event: every file
        {3, 5, false, true},           {1, 10 * n, false, false}, // a long one: every tenth file
        {9, 10 * n, false, false},     {10, 10 * n, false, true},
        {7, 10 * n, true, true},       // the file under the playhead
        {10 * n, 10 * n, false, true}, // the last file
        {0, 0, false, true},           // nothing to decode
    };
    for (const Case &c : cases)
        EXPECT_EQ(TelemetryFeed::tellsArrival(c.held, c.files, c.underPlayhead), c.told)
            << c.held << " of " << c.files << (c.underPlayhead ? " under the playhead" : "");
}

// A reload of the footage starts the telemetry again; what the earlier feed still hands back is
// dropped with it.
TEST_F(ViewerTelemetryArrival, AReloadDropsTheEarlierFeed)
{
    held.runOne(); // the placement
    const size_t pending = held.jobs.size();
    ASSERT_GT(pending, 0u);
    model->loadSources(sources);
    // The earlier feed's jobs run into nothing.
    for (size_t i = 0; i < pending; ++i)
        held.runOne();
    EXPECT_FALSE(model->hasTelemetry());
    while (!held.jobs.empty())
        held.runOne();
    EXPECT_TRUE(model->isTelemetryComplete());
    EXPECT_TRUE(model->hasTelemetry());
}

} // namespace

} // namespace viewer_telemetry_arrival_test
