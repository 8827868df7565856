/*
 * Tests how the viewer model responds to its sources: the Autopilot flags and the telemetry
 * lookup, the error a failing player prints, reopening a folder renamed under it, and resuming on
 * a folder without footage. Most tests use the ViewerTestBed fakes with virtual time. The rename
 * test writes real sample footage and pumps events in real time while advancing the scheduler.
 */
#include "ViewerTestBed.h"

#include "model/EditSegmentStore.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace viewer_sources_change_test
{

using namespace fx;

using ViewerSourcesChange = ViewerTestBed;

namespace
{
// Only the time and the Autopilot state are set; every other field keeps its default.
TelemetrySample telemetryAt(double at, TelemetrySample::AutopilotState state)
{
    TelemetrySample s;
    s.time = t(at);
    s.autopilotState = state;
    return s;
}
} // namespace

TEST_F(ViewerSourcesChange, AutopilotFlagsAreReadOncePerModel)
{
    ViewerSources first = sources();
    first.telemetry = {telemetryAt(0, TelemetrySample::AutopilotState::selfDriving)};
    auto model = open(first);
    EXPECT_TRUE(model->hasFSD());
    EXPECT_TRUE(model->hasAutopilotTier());
    ViewerSources second = sources();
    second.telemetry = {telemetryAt(0, TelemetrySample::AutopilotState::none)};
    // The new telemetry has no Autopilot, yet the flags are not read again.
    model->loadSources(second);
    EXPECT_TRUE(model->hasFSD()); // the first answer stays
}

TEST_F(ViewerSourcesChange, TelemetryNearestWithinASecond)
{
    ViewerSources s = sources();
    s.telemetry = {telemetryAt(5, TelemetrySample::AutopilotState::none),
                   telemetryAt(6, TelemetrySample::AutopilotState::tacc)};
    auto model = open(s);
    // Samples sit at 5 s and 6 s. At 2 s there is none and a gap is reported. From 5.4 s and 5.6 s
    // the nearer sample is taken, and 6.9 s is still within a second of 6. At 7.1 s there is no
    // sample, yet no gap is reported.
    struct Case {
        double at;
        std::optional<double> sampleAt;
        bool gap;
    } cases[] = {{2, std::nullopt, true},
                 {5.4, 5, false},
                 {5.6, 6, false},
                 {6.9, 6, false},
                 {7.1, std::nullopt, false}};
    for (const Case &c : cases) {
        model->seek(t(c.at));
        EXPECT_EQ(model->telemetryGap(), c.gap) << c.at;
        ASSERT_EQ(model->currentTelemetry().has_value(), c.sampleAt.has_value()) << c.at;
        if (c.sampleAt) {
            EXPECT_EQ(model->currentTelemetry()->time, t(*c.sampleAt));
        }
    }
}

TEST_F(ViewerSourcesChange, PlayerItemErrorIsPrintedWithItsLabel)
{
    ViewerViewModel::Environment env = environment();
    // Replaces the default factory so every player ends in the failed status with this error text,
    // while still recording it by label.
    env.playerFactory = [this](const QString &label, std::shared_ptr<const CompositionLayout> layout) {
        FakeCameraPlayer::Options options;
        options.finalStatus = ICameraPlayer::ItemStatus::failed;
        options.errorText = QStringLiteral("cannot decode");
        auto p = std::make_unique<FakeCameraPlayer>(&clock, layout, options);
        players[label] = p.get();
        return std::unique_ptr<ICameraPlayer>(std::move(p));
    };
    // Capture spans construction and settling, so the line printed when the failure arrives is
    // caught.
    testing::internal::CaptureStdout();
    ViewerViewModel model(sources({"Rear"}), env);
    settle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Viewer] Player item error [Rear]: cannot decode\n"), std::string::npos) << out;
}

TEST_F(ViewerSourcesChange, RenamedFolderReloadsAtTheSameMomentAndResumes)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 2), QTime(8, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    // Two minutes of 2 s each at 10 fps, without telemetry, read as real sources.
    const QString event = sample::writeEvent(root.filePath("RecentClips"), spec);
    ASSERT_FALSE(event.isEmpty());
    auto model = open(ViewerSources::read(event, AppPools::current().general()));
    model->seek(t(1));
    model->splitAtPlayhead(); // pending, not yet saved
    const QString renamed = event + QStringLiteral("-renamed");
    ASSERT_TRUE(QDir().rename(event, renamed));
    // Reopens at 1.5 s with the flag that makes playback resume once loading ends, which the loop
    // below waits for.
    model->openFolder(renamed, t(1.5), true);
    QElapsedTimer timer;
    timer.start();
    // Each turn delivers queued calls and advances virtual time by 0.1 s so scheduled work fires.
    // The short sleep gives the players' own threads time to run. It gives up after 60 s of real
    // time.
    while (timer.elapsed() < 60000 && !model->isPlaying()) {
        QCoreApplication::processEvents();
        scheduler.advance(0.1);
        QThread::msleep(1);
    }
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(model->folderURL(), renamed);
    EXPECT_EQ(model->currentTime(), t(1.5));
    // The split made before the rename was saved under the new name.
    EventSidecarStore reread;
    // The renamed folder's stored segments are the two made by the split.
    EXPECT_EQ(EditSegmentStore(defaults, reread).load(renamed)->size(), 2u);
}

TEST_F(ViewerSourcesChange, ResumeStartsAfterFiftyPollsWhenPlayersNeverGetReady)
{
    auto model = open();
    // An empty folder, so the reload finds no cameras.
    const QString other = root.filePath("SavedClips/2024-05-03_10-00-00");
    ASSERT_TRUE(QDir().mkpath(other));
    model->openFolder(other, t(0), true);
    QElapsedTimer timer;
    timer.start();
    // Waits until the model has either left this folder or emptied its camera rig.
    while (timer.elapsed() < 60000 && model->folderURL() == other &&
           model->cameraRig().labels().size() != 0) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(model->cameraRig().labels().isEmpty()); // reloaded: a folder without footage
    // Playback has not resumed 4.85 s of virtual time after the reload, but has by 5.15 s.
    wait(4.85);
    EXPECT_FALSE(model->isPlaying());
    wait(0.3);
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(model->pendingRestoreCount(), 0); // an initial time of zero arms no restore
}

} // namespace viewer_sources_change_test
