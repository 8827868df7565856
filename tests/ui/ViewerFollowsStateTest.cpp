// What the real viewer window shows follows its state at once, with no step or play to wake it:
// the telemetry and the map's heading when an event opens, the replay's camera after "Add to
// Sequence", and the mini-map around the LUT panel.
#include "model/LUTData.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/AnglePickerSheet.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/AnglePickerViewModel.h"
#include "viewer/MiniMapModel.h"
#include "viewer/ViewerViewModel.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

namespace viewer_follows_state_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

// A morning event; without telemetry when asked.
struct Fixture : viewer_window_test::GeneratedEvent {
    explicit Fixture(bool telemetry = true) : GeneratedEvent(QTime(9, 0, 0), 1, 3, telemetry) {}
};

using viewer_window_test::showReady;

} // namespace

// Opened and left alone: the speed bar, the G-meter and the Z-bounce show the sample under the
// playhead, and the map turns to the car's heading.
TEST(ViewerFollowsState, AnOpenedEventShowsItsTelemetryAndHeadingWithoutAStep)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    pumpFor(100);
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_FALSE(vm.telemetryTrack().empty());
    ASSERT_FALSE(vm.isPlaying());
    const ViewerOverlayView &overlay = *view.overlayView();
    ASSERT_TRUE(overlay.state().sample) << "the sample under the playhead";
    const ViewerOverlayLayout layout = overlay.currentLayout();
    EXPECT_TRUE(layout.speedBar && layout.gMeter && layout.zBounce);
    // The map is turned the way the car heads.
    const TelemetrySample first = *overlay.state().sample;
    ASSERT_TRUE(std::isfinite(first.heading));
    ASSERT_GT(std::abs(first.heading), 1.0) << "a drive that heads north shows nothing";
    MiniMapModel &map = view.miniMap().model();
    ASSERT_TRUE(waitUntil([&] { return map.mapPosition().has_value(); }, 60000));
    EXPECT_NEAR(map.mapPosition()->camera.heading, first.heading, 1e-6);
}

// "Add to Sequence" from the angle picker puts a replay of another camera under the playhead:
// the main view shows that camera at once.
TEST(ViewerFollowsState, AddToSequenceShowsTheReplayCameraAtOnce)
{
    Fixture fx(false);
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current());
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    vm.switchCamera("Front");
    vm.seek(MediaTime::fromSeconds(1.0, 600));
    pumpFor(100);
    view.controlBar()->button(ViewerControlBar::Command::anglePicker)->click();
    AnglePickerSheet *sheet = window.anglePickerSheet();
    ASSERT_TRUE(sheet);
    AnglePickerViewModel &picker = sheet->model();
    ASSERT_TRUE(waitUntil([&] { return picker.duration().isNumeric() && picker.duration().seconds() > 2; }));
    picker.select("Rear");
    ASSERT_EQ(picker.selectedLabel(), "Rear");
    sheet->addButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(vm.activeCameraLabel(), "Rear");
    EXPECT_EQ(view.mainVideoView()->sink(), vm.cameraRig().player("Rear")->videoSink());
    EXPECT_EQ(view.overlayView()->state().cameraLabel, "Rear");
}

// The mini-map stays while the LUT panel is open without a LUT, and comes back the moment the
// panel closes after a LUT was loaded.
TEST(ViewerFollowsState, TheMiniMapFollowsTheLUTPanel)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    const ViewerOverlayView &overlay = *view.overlayView();
    auto mapShown = [&] { return overlay.currentLayout().map.has_value() && !overlay.state().map.isNull(); };
    ASSERT_TRUE(waitUntil(mapShown, 60000));
    view.controlBar()->button(ViewerControlBar::Command::lut)->click();
    ASSERT_TRUE(view.showLUTPanel);
    QApplication::processEvents();
    EXPECT_TRUE(mapShown()) << "open panel, no LUT yet";
    QByteArray cube = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i)
        cube += QByteArray::number(i & 1) + " " + QByteArray::number((i >> 1) & 1) + " " +
                QByteArray::number((i >> 2) & 1) + "\n";
    LUTParseResult parsed = LUTData::parseCubeBytes(cube, fx.dir.filePath("Warm.cube"));
    ASSERT_TRUE(parsed);
    vm.lutState().setLutSlots({parsed.takeLut(), std::nullopt, std::nullopt});
    vm.lutState().setActiveLUTIndex(0);
    QApplication::processEvents();
    view.controlBar()->button(ViewerControlBar::Command::lut)->click();
    ASSERT_FALSE(view.showLUTPanel);
    QApplication::processEvents();
    EXPECT_TRUE(mapShown()) << "panel closed with a LUT loaded";
}

} // namespace viewer_follows_state_test
