// The export sheet of a viewer whose telemetry arrives after the sheet opened: the switches that
// draw from the telemetry (the overlays, the map) become available as it arrives, and go again
// when the viewer reads a folder that has none. The telemetry's worker is held back by the test.
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/HeldJobs.h"
#include "support/WindowWait.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/ViewerView.h"
#include "viewer/ViewerSources.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace export_sheet_telemetry_arrival_test
{

namespace
{

const QStringList kTelemetrySwitches{"All Telemetry", "Telemetry Bar", "G-Meter",    "Z-Bounce",
                                     "Energy Bar",    "HUD",           "Map overlay"};

// Which of the telemetry switches the sheet lets the user press.
QStringList enabledSwitches(const ExportDialogView &sheet)
{
    QStringList enabled;
    for (const QString &title : kTelemetrySwitches)
        if (sheet.switchNamed(title)->isEnabled())
            enabled << title;
    return enabled;
}

} // namespace

TEST(ExportSheetTelemetryArrival, TheTelemetrySwitchesFollowTheTelemetryAsItComesAndGoes)
{
    QTemporaryDir dir;
    sample::RecentClipsSpec spec;
    spec.minutes = 3;
    spec.secondsPerMinute = 2;
    spec.samplesPerMinute = 72;
    const QString folder = sample::writeRecentClips(dir.filePath("day"), spec);
    ASSERT_FALSE(folder.isEmpty());
    sample::EventSpec plain;
    plain.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    plain.minutes = 1;
    plain.secondsPerMinute = 2;
    plain.cameras = {"front"};
    plain.telemetry = false;
    const QString withoutTelemetry = sample::writeEvent(dir.filePath("plain"), plain);
    ASSERT_FALSE(withoutTelemetry.isEmpty());

    ViewerSources::ReadExtras extras;
    extras.deferTelemetry = true;
    const ViewerSources sources = ViewerSources::read(folder, AppPools::current().general(), extras);
    ASSERT_TRUE(sources.telemetryDeferred);
    UserDefaults defaults(dir.filePath("defaults.json"));
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    MasterClock clock;
    HeldJobs held;
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), CameraPlayer::factory(clock), nullptr, {}};
    env.telemetryRunner = held.runner();
    ViewerView view(std::make_unique<ViewerViewModel>(sources, env), defaults);
    view.resize(1000, 700);
    view.show();
    ViewerViewModel &model = view.viewModel();
    auto *host = new ViewerExportHost(view, defaults, {});

    view.runCommand(ViewerControlBar::Command::exportEvent);
    ASSERT_NE(host->dialog(), nullptr);
    ExportDialogView &sheet = *host->dialog();
    ASSERT_FALSE(model.hasTelemetry());
    EXPECT_EQ(enabledSwitches(sheet), QStringList());

    // The minutes arrive while the sheet is open: the switches can be pressed, and do their job.
    held.runAll();
    ASSERT_TRUE(model.isTelemetryComplete());
    ASSERT_TRUE(model.hasTelemetry());
    EXPECT_EQ(enabledSwitches(sheet), kTelemetrySwitches);
    QCheckBox *bar = sheet.switchNamed("Telemetry Bar");
    const bool wasOn = bar->isChecked();
    QTest::mouseClick(bar, Qt::LeftButton);
    EXPECT_EQ(bar->isChecked(), !wasOn);
    EXPECT_EQ(sheet.state().burnTelemetryBar, !wasOn);
    QCheckBox *map = sheet.switchNamed("Map overlay");
    const bool mapWasOn = map->isChecked();
    QTest::mouseClick(map, Qt::LeftButton);
    EXPECT_EQ(sheet.state().burnMap, !mapWasOn);
    EXPECT_EQ(sheet.isRowShown("Refresh:"), !mapWasOn);

    // The viewer reads a folder without telemetry (as after a rename): the switches go.
    model.openFolder(withoutTelemetry, MediaTime::zero(), false);
    ASSERT_TRUE(window_test::waitUntil(
        [&] { return model.folderURL() == withoutTelemetry && !model.hasTelemetry(); }));
    held.runAll();
    ASSERT_EQ(host->dialog(), &sheet);
    EXPECT_EQ(enabledSwitches(sheet), QStringList());
}

} // namespace export_sheet_telemetry_arrival_test
