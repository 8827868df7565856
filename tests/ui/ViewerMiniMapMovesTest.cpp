// The mini-map in the real viewer window takes the user's hands: the pointer events over it
// reach it through the overlays drawn on the picture. A drag pans the map and leaves the car
// behind while the playhead moves; the wheel zooms it without stepping the picture; the
// re-centre button brings the map back onto the car, which it then follows again.
#include "platform/AppPools.h"
#include "platform/map/MapProjection.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/viewer/MiniMapControl.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MiniMapModel.h"
#include "viewer/MiniMapPainter.h"
#include "viewer/ViewerViewModel.h"

#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace viewer_mini_map_moves_test
{

namespace
{
using window_test::pumpFor;
using window_test::waitUntil;

const QSizeF kView(MiniMapPainter::kSide, MiniMapPainter::kMapHeight);

// Ground distance in metres between two nearby positions.
double metresApart(const GeoCoordinate &a, const GeoCoordinate &b)
{
    const double dLat = (a.latitude - b.latitude) * 111320.0;
    const double dLon = (a.longitude - b.longitude) * 111320.0 * std::cos(a.latitude * M_PI / 180);
    return std::hypot(dLat, dLon);
}

// A wheel turn at a window point, to the widget the window system would give it (the topmost
// one there that takes the mouse), passed on to its parents while ignored.
void wheelAt(QWidget &window, QPoint at, int units)
{
    QWidget *target = window.childAt(at);
    ASSERT_TRUE(target);
    QWheelEvent event(target->mapFrom(&window, QPointF(at)), window.mapToGlobal(QPointF(at)), QPoint(),
                      QPoint(0, units), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Moves the playhead to the sample of the drive farthest from `from`; returns its position.
GeoCoordinate seekFarFrom(ViewerViewModel &vm, const GeoCoordinate &from)
{
    const TelemetrySample *far = nullptr;
    const std::vector<TelemetrySample> samples = vm.telemetryTrack().samples();
    for (const TelemetrySample &s : samples)
        if (!far ||
            metresApart({s.latitude, s.longitude}, from) > metresApart({far->latitude, far->longitude}, from))
            far = &s;
    EXPECT_TRUE(far);
    if (!far)
        return from;
    const TelemetrySample target = *far;
    vm.seek(target.time);
    EXPECT_TRUE(waitUntil([&] {
        const auto now = vm.currentTelemetry();
        return now && now->id == target.id;
    }));
    return {target.latitude, target.longitude};
}

} // namespace

TEST(ViewerMiniMapMovesTest, DragPansWheelZoomsAndTheButtonFollowsTheCarAgain)
{
    viewer_window_test::GeneratedEvent fx(QTime(9, 30, 0), 1, 6);
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ViewerMiniMap &map = view.miniMap();
    MiniMapControl &control = *view.miniMapControl();
    auto camera = [&] { return *map.shownCamera(); };

    // The map follows the car once the first zoom to it is over: the zoom goes to the first
    // sample the car shows, when the telemetry arrives or when the playhead moves.
    ASSERT_TRUE(waitUntil([&] { return vm.isTelemetryComplete() && vm.currentTelemetry(); }));
    const auto start = vm.currentTelemetry();
    const GeoCoordinate zoomedTo = seekFarFrom(vm, {start->latitude, start->longitude});
    ASSERT_TRUE(waitUntil([&] { return map.model().mapInitialized(); }));
    ASSERT_TRUE(waitUntil([&] { return !map.isAnimating() && control.isVisible(); }));
    const GeoCoordinate first = seekFarFrom(vm, zoomedTo);
    ASSERT_TRUE(waitUntil([&] { return !map.isAnimating(); }));
    ASSERT_LT(metresApart(camera().centre, first), 0.5);
    ASSERT_TRUE(map.model().isFollowing());
    EXPECT_FALSE(control.recentreButton()->isVisible());
    const double scale = view.overlayView()->currentLayout().mapScale;
    const QPoint middle = control.mapTo(&window, control.rect().center());

    // A drag through the window: the ground under the pointer goes with it.
    const MapCamera before = camera();
    const GeoCoordinate grabbed =
        MapProjection(before, kView).coordinate(QPointF(control.rect().center()) / scale);
    const QPoint moved(40, 30);
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, middle);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(window.windowHandle(), middle + moved * i / 4);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, middle + moved);
    pumpFor(50);
    const MapCamera panned = camera();
    EXPECT_GT(metresApart(panned.centre, before.centre), 20);
    const QPointF landed = MapProjection(panned, kView).point(grabbed) * scale;
    EXPECT_NEAR(landed.x(), control.rect().center().x() + moved.x(), 2.5);
    EXPECT_NEAR(landed.y(), control.rect().center().y() + moved.y(), 2.5);
    EXPECT_FALSE(map.model().isFollowing());
    ASSERT_TRUE(waitUntil([&] { return control.recentreButton()->isVisible(); }));

    // Panned, the map stays where the user put it while the car drives on.
    const GeoCoordinate second = seekFarFrom(vm, first);
    ASSERT_GT(metresApart(first, second), 10) << "the generated drive hardly moves";
    pumpFor(200);
    EXPECT_EQ(camera().centre, panned.centre);

    // The wheel over the map zooms it, one notch by the control's step, and leaves the playhead.
    const MediaTime playhead = vm.currentTime();
    wheelAt(window, middle, 120);
    pumpFor(50);
    EXPECT_NEAR(camera().distance, panned.distance / MiniMapControl::kZoomPerNotch, 1e-6);
    EXPECT_EQ(vm.currentTime(), playhead);
    wheelAt(window, middle, -240);
    pumpFor(50);
    EXPECT_NEAR(camera().distance, panned.distance * MiniMapControl::kZoomPerNotch, 1e-6);

    // The re-centre button, pressed through the window, brings the map back onto the car from
    // the usual distance, and the map follows the car again.
    QToolButton *recentre = control.recentreButton();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      recentre->mapTo(&window, recentre->rect().center()));
    EXPECT_TRUE(map.model().isFollowing());
    ASSERT_TRUE(waitUntil([&] { return !map.isAnimating(); }));
    EXPECT_LT(metresApart(camera().centre, second), 0.5);
    EXPECT_DOUBLE_EQ(camera().distance, MiniMapModel::kFollowDistance);
    ASSERT_TRUE(waitUntil([&] { return !control.recentreButton()->isVisible(); }));
    const GeoCoordinate third = seekFarFrom(vm, second);
    ASSERT_GT(metresApart(second, third), 10);
    EXPECT_TRUE(waitUntil([&] { return !map.isAnimating() && metresApart(camera().centre, third) < 0.5; }));
}

} // namespace viewer_mini_map_moves_test
