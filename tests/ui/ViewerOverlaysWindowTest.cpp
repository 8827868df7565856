// The overlays and controls of the real viewer window over generated 4:3 footage: where the
// overlays land at the window sizes users meet, what they show (the Autopilot element, a flashing
// turn signal while paused), the tools whose panels are missing, and what a playing window
// costs: no SVG parsed again, the mini-map's route not drawn again as the camera follows.
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Symbols.h"
#include "platform/map/MapRenderer.h"
#include "sample/SampleFootage.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "telemetry/TelemetryHUDPanel.h"
#include "ui/viewer/LUTPanelView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MiniMapModel.h"
#include "viewer/ViewerViewModel.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace viewer_overlays_window_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

// An evening event of `minutes` minutes.
struct OverlayFixture : viewer_window_test::GeneratedEvent {
    explicit OverlayFixture(int minutes = 1) : GeneratedEvent(QTime(21, 0, 0), minutes) {}
};

using viewer_window_test::showReady;

// How many points of the telemetry bar's place (every second row and column) the overlay
// draws on: its bar shows once its symbols are there.
int barPixels(ViewerOverlayView &overlay)
{
    QImage shot(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    overlay.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRect bar = overlay.currentLayout().telemetryBar->toAlignedRect() & shot.rect();
    int drawn = 0;
    for (int y = bar.top(); y <= bar.bottom(); y += 2)
        for (int x = bar.left(); x <= bar.right(); x += 2)
            drawn += qAlpha(shot.pixel(x, y)) > 0;
    return drawn;
}

} // namespace

TEST(ViewerOverlaysWindow, OverlaysStayInsideTheCameraAreaOfA43Picture)
{
    OverlayFixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    for (const QSize size : {QSize(1280, 800), QSize(960, 640), QSize(900, 600)}) {
        ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr,
                            /*readOnly=*/true);
        ASSERT_TRUE(showReady(window, size)) << size.width();
        ViewerView &view = *window.view();
        view.refresh();
        pumpFor(50);
        ViewerOverlayView &overlay = *view.overlayView();
        const QString where = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // In the camera row's coordinates: the row, the 16:9 view and the 4:3 picture in it.
        const QRectF area(QPointF(0, 0), QSizeF(overlay.parentWidget()->size()));
        const QRectF frame = ViewerOverlayLayout::pictureFrame(area.size());
        const double inset =
            ViewerOverlayLayout::pillarboxInset(frame.size(), view.viewModel().cachedVideoSize());
        const QRectF picture = frame.adjusted(inset, 0, -inset, 0);
        const QPointF origin = overlay.pos();
        const ViewerOverlayLayout layout = overlay.currentLayout();
        auto inArea = [&](const QRectF &r) { return r.translated(origin); };
        auto acrossEdge = [&](const QRectF &r) {
            const QRectF over = r.intersected(picture);
            return over.width() > 0.5 && over.height() > 0.5 &&
                   !picture.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r);
        };

        // The gauges reach 30 units below the bar's strip; they end inside the picture.
        ASSERT_TRUE(layout.telemetryBar) << where.toStdString();
        const QRectF strip = inArea(*layout.telemetryBar);
        EXPECT_LE(strip.bottom() + 30 * strip.width() / 1920, picture.bottom() + 0.5) << where.toStdString();
        // The date over the picture, whole.
        ASSERT_TRUE(layout.timestamp) << where.toStdString();
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(14);
        font.setBold(true);
        const QString text = overlay.state().timestampText;
        const QRectF date(*layout.timestamp + origin,
                          QSizeF(QFontMetricsF(font).horizontalAdvance(text), QFontMetricsF(font).height()));
        EXPECT_TRUE(picture.contains(date)) << where.toStdString() << " " << text.toStdString();
        // The map and the camera pill in the row, neither across the picture's edge.
        ASSERT_TRUE(layout.map && layout.cameraLabel) << where.toStdString();
        for (const QRectF &r : {inArea(*layout.map), inArea(*layout.cameraLabel)}) {
            EXPECT_TRUE(area.contains(r)) << where.toStdString();
            EXPECT_FALSE(acrossEdge(r)) << where.toStdString();
        }
    }
}

TEST(ViewerOverlaysWindow, AutopilotElementAndTurnSignalWhilePaused)
{
    OverlayFixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    // Whatever Qt's own default locale abbreviates, the date keeps its full year.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    // The drive engages Autopilot: the bar carries its element, as the export's does.
    ASSERT_TRUE(vm.hasAutopilotTier());
    EXPECT_TRUE(view.overlayView()->state().hasAutopilotTier);
    // The date in the locale's own date-and-time format, with the year in full.
    const QString date = view.overlayView()->state().timestampText;
    EXPECT_TRUE(date.contains(QStringLiteral("2024"))) << date.toStdString();

    // Paused on a sample whose turn signal is on, once the gauges have settled, the arrow
    // still flashes.
    const auto &samples = vm.telemetryTrack().samples();
    const auto blinking = std::find_if(samples.begin(), samples.end(), [](const TelemetrySample &s) {
        return s.blinkerLeft || s.blinkerRight;
    });
    ASSERT_NE(blinking, samples.end());
    vm.seek(vm.timelineTime(blinking->time));
    ASSERT_FALSE(vm.isPlaying());
    ASSERT_TRUE(waitUntil([&] {
        return vm.currentTelemetry() &&
               (vm.currentTelemetry()->blinkerLeft || vm.currentTelemetry()->blinkerRight);
    }));
    // The gauges settle within about 3 s (their smoothing has nothing more to move); from then
    // on only the turn signal changes the picture.
    pumpFor(4500);
    int flips = 0;
    bool last = view.overlayView()->state().blinkerPhase;
    waitUntil(
        [&] {
            const bool now = view.overlayView()->state().blinkerPhase;
            flips += now != last;
            last = now;
            return flips >= 2;
        },
        60000);
    EXPECT_GE(flips, 2);
}

TEST(ViewerOverlaysWindow, ToolsWithoutTheirPanelsAreDisabledAndNeverPause)
{
    OverlayFixture fx(2); // two minutes: the trash rule alone would enable its button
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    using C = ViewerControlBar::Command;
    // A read-only window moves no files: its trash has no dialog. The plate tools and the LUT
    // panel belong to every viewer.
    QToolButton *trash = view.controlBar()->button(C::trash);
    EXPECT_FALSE(trash->isEnabled());
    EXPECT_TRUE(trash->toolTip().endsWith(QStringLiteral("not available yet")))
        << trash->toolTip().toStdString();
    for (const C c : {C::lut, C::plates}) {
        QToolButton *b = view.controlBar()->button(c);
        EXPECT_TRUE(b->isEnabled()) << int(c);
        EXPECT_FALSE(b->toolTip().contains(QStringLiteral("not available"))) << b->toolTip().toStdString();
    }
    // Even asked directly, the trash command does nothing: playback goes on. The LUT panel
    // opens without stopping it.
    vm.play();
    ASSERT_TRUE(waitUntil([&] { return vm.isPlaying(); }));
    view.runCommand(C::trash);
    view.runCommand(C::lut);
    pumpFor(50);
    EXPECT_TRUE(vm.isPlaying());
    EXPECT_FALSE(view.showTrashClipsDialog);
    EXPECT_TRUE(view.showLUTPanel);
    EXPECT_TRUE(view.lutPanel());
    view.setShowLUTPanel(false);
    vm.pause(true);

    // Once the window has the trash dialog, its button works as the bar's rules say.
    window.trashClipsSheetFactory = [](ViewerWindow &) -> QDialog * { return nullptr; };
    view.refresh();
    EXPECT_TRUE(view.controlBar()->button(C::trash)->isEnabled());
    EXPECT_TRUE(
        view.controlBar()->button(C::trash)->toolTip().startsWith(QStringLiteral("Trash unused clips")));
}

TEST(ViewerOverlaysWindow, PlayingParsesNoSvgAndDrawsTheRouteOnce)
{
    OverlayFixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    // Warm up: a first play and pause make every picture the bar and the overlays show, and
    // start the map's first zoom to the car, which draws the route at a few scales on its way.
    // The zoom starts with the first change of sample, which a loaded machine may take a while to
    // reach.
    vm.play();
    pumpFor(300);
    ASSERT_TRUE(waitUntil([&] { return view.miniMap().model().mapInitialized(); }));
    vm.pause(true);
    ASSERT_TRUE(waitUntil([&] { return !view.miniMap().isAnimating(); }));
    vm.seek(MediaTime::zero());
    pumpFor(300);
    // The sizes next to the bar's are drawn ahead on workers, parsing their symbols: on a loaded
    // machine they may still be at it.
    ASSERT_TRUE(window_test::waitForWorkers());
    const quint64 parsesBefore = Symbols::svgParseCount();
    const int routesBefore = view.miniMap().routeRenderCount();
    vm.play();
    pumpFor(1500);
    vm.pause(true);
    pumpFor(100);
    EXPECT_EQ(Symbols::svgParseCount(), parsesBefore);
    // The camera followed the car the whole time; the route was drawn at most once more.
    EXPECT_LE(view.miniMap().routeRenderCount() - routesBefore, 1);
}

TEST(ViewerOverlaysWindow, SteppingAndPlayingDrawTheMapOffTheGuiThread)
{
    OverlayFixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ViewerOverlayView &overlay = *view.overlayView();
    // The map's first zoom starts with the first change of sample, which a loaded machine may
    // take a while to reach: it is waited for while playing.
    vm.play();
    pumpFor(300);
    ASSERT_TRUE(waitUntil([&] { return view.miniMap().model().mapInitialized(); }));
    vm.pause(true);
    ASSERT_TRUE(waitUntil([&] { return !view.miniMap().isAnimating(); }));
    ASSERT_TRUE(waitUntil([&] { return !overlay.state().map.isNull() && !view.miniMap().mapInFlight(); }));
    const quint64 before = MapRenderer::guiThreadBackgroundCount();
    const qint64 shownBefore = overlay.state().map.cacheKey();
    for (int i = 0; i < 10; ++i) {
        vm.step(1);
        pumpFor(60);
    }
    vm.play();
    pumpFor(500);
    vm.pause(true);
    ASSERT_TRUE(waitUntil([&] { return !view.miniMap().isAnimating() && !view.miniMap().mapInFlight(); }));
    pumpFor(100);
    // The map followed the car, drawn on a worker: the GUI thread drew no map background.
    EXPECT_NE(overlay.state().map.cacheKey(), shownBefore);
    EXPECT_FALSE(overlay.state().map.isNull());
    EXPECT_EQ(MapRenderer::guiThreadBackgroundCount(), before);
}

TEST(ViewerOverlaysWindow, TheWindowPaintsWhileEveryWorkerOfTheProgramIsBusy)
{
    OverlayFixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ASSERT_TRUE(waitUntil(
        [&] { return !view.overlayView()->state().map.isNull() && !view.miniMap().mapInFlight(); }));

    // Every thread of the program's pool taken by a long job (a sidecar of megabytes being
    // decoded, a map being drawn), which only a watchdog ends, long after any paint.
    QThreadPool &pool = AppPools::current().general();
    const int threads = pool.maxThreadCount();
    QSemaphore running, gate, stop;
    std::atomic<bool> releasedByWatchdog{false};
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            running.release();
            gate.acquire();
        });
    running.acquire(threads);
    std::thread watchdog([&] {
        if (!stop.tryAcquire(1, 120000))
            releasedByWatchdog = true;
        gate.release(threads);
    });
    // The whole window painted on the GUI thread: the pictures scaled, the map and the gauges
    // blended (pieces Qt's painter hands to its own pool).
    const QImage shot = window.grab().toImage();
    const bool paintedBeforeRelease = !releasedByWatchdog;
    stop.release();
    watchdog.join();
    pool.waitForDone();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(paintedBeforeRelease) << "the paint waited for the program's workers";
}

TEST(ViewerOverlaysWindow, AControlBarBuiltAfterItsPicturesArePreparedParsesNoSvg)
{
    // What a window starts on a worker as it begins to open.
    ViewerControlBar::prepareIcons();
    const quint64 before = Symbols::svgParseCount();
    ViewerControlBar bar;
    ControlBarModel model;
    for (const bool on : {true, false}) {
        model.playSymbol = on ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        model.lutTinted = on;
        model.inMarked = on;
        model.outMarked = on;
        model.clearShown = on;
        model.rippleShown = on;
        bar.setModel(model, QStringLiteral("0:01"), QStringLiteral("0:10"), on, on, on);
    }
    EXPECT_EQ(Symbols::svgParseCount(), before);
}

TEST(ViewerOverlaysWindow, HeadsUpPanelPaintsFromCachedGlyphs)
{
    TelemetrySample s;
    s.speedKMH = 50;
    s.brakeApplied = true;
    s.steeringAngle = 30;
    TelemetryHUDPanel::Inputs in;
    in.currentTelemetry = s;
    QImage canvas(400, 400, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QPainter p(&canvas);
        TelemetryHUDPanel::paint(p, QPointF(0, 0), in);
    };
    paint();
    const quint64 after = Symbols::svgParseCount();
    for (int i = 0; i < 20; ++i) {
        in.currentTelemetry->steeringAngle = float(i * 10);
        paint();
    }
    EXPECT_EQ(Symbols::svgParseCount(), after);
}

TEST(ViewerOverlaysWindow, TheFirstShowingPreparesItsPiecesWithoutParsingSymbolsOnTheGuiThread)
{
    // At a size no other test uses, so that the bar's symbols are asked for at a step of
    // their ladder of sizes that no earlier window rendered.
    OverlayFixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    const quint64 before = Symbols::guiThreadSvgParseCount();
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1763, 1117)));
    ViewerView &view = *window.view();
    ViewerOverlayView &overlay = *view.overlayView();
    ASSERT_TRUE(waitUntil([&] { return overlay.isPrepared() && overlay.state().sample.has_value(); }));
    ASSERT_TRUE(overlay.currentLayout().telemetryBar.has_value());
    // It draws the bar (at the bottom middle of the picture) once its symbols are rendered,
    // which on a busy machine may be after the telemetry or the preparation: waited for.
    EXPECT_TRUE(waitUntil([&] { return barPixels(overlay) > 100; }));
    pumpFor(100);
    EXPECT_EQ(Symbols::guiThreadSvgParseCount(), before)
        << "the window's symbols were prepared on workers, not parsed as it first painted";
}

TEST(ViewerOverlaysWindow, ABarThatGrowsWaitsForItsSymbolsFromAWorkerInsteadOfParsingThemInThePaint)
{
    OverlayFixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(showReady(window, QSize(1280, 800)));
    ViewerOverlayView &overlay = *window.view()->overlayView();
    ASSERT_TRUE(waitUntil([&] { return overlay.isPrepared() && overlay.state().sample.has_value(); }));
    ASSERT_TRUE(overlay.currentLayout().telemetryBar.has_value());
    const double widthBefore = overlay.currentLayout().telemetryBar->width();
    // Far beyond the steps of the size ladder rendered so far (and at a size no other test uses):
    // the bar's symbols at this size exist nowhere yet, as when telemetry arrives after the
    // first showing or the user enlarges the window.
    const quint64 before = Symbols::guiThreadSvgParseCount();
    window.resize(2311, 1447);
    ASSERT_TRUE(waitUntil([&] { return overlay.currentLayout().telemetryBar->width() > widthBefore * 1.4; }));
    EXPECT_TRUE(waitUntil([&] { return barPixels(overlay) > 100; }));
    EXPECT_EQ(Symbols::guiThreadSvgParseCount(), before) << "the bar's symbols were parsed on the GUI thread";
}

} // namespace viewer_overlays_window_test
