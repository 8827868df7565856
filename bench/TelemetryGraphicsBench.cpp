// Telemetry graphics costs: the offline map with a 10-minute route (a reel map panel of 220 × 220
// and the viewer's 180 × 180 mini-map), and the reel's heads-up panel and full burned-in overlay
// at 3840 × 2160, each on one core (QPainter's raster engine runs on the calling thread).

#include "DrawingBenchMain.h"
#include "highlights/CompilationHUDPanel.h"
#include "highlights/CompilationTelemetryOverlay.h"
#include "platform/drawing/YUpPainter.h"
#include "platform/map/MapRenderer.h"
#include "viewer/MiniMapPainter.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cmath>
#include <vector>

namespace
{

// Ten minutes of positions at 36 samples a second: a winding drive of about 10 km.
std::vector<GeoCoordinate> tenMinuteRoute()
{
    std::vector<GeoCoordinate> route;
    // 10 × 60 × 36 gives 21,600 samples, one per position pushed below.
    const int n = 10 * 60 * 36;
    double lat = 59.91, lon = 10.75, heading = 0;
    for (int i = 0; i < n; ++i) {
        // The turn per sample follows sin(i / 3000). It bends one way until i passes about 9,425
        // (3000π), then the other way, so the path winds instead of running straight or circling.
        heading += std::sin(i / 3000.0) * 0.002;
        lat += std::cos(heading) * 0.45 / 111320.0;
        // The longitude step is divided by the cosine of the current latitude. Near 59.9° that
        // cosine is about 0.5, so the step in degrees is about twice the latitude step, and
        // east-west moves cover the same ground as north-south ones.
        lon += std::sin(heading) * 0.45 / (111320.0 * std::cos(lat * M_PI / 180));
        route.push_back({lat, lon});
    }
    return route;
}

void mapPanel(benchmark::State &state)
{
    const auto route = tenMinuteRoute();
    MapRenderer::Scene scene;
    scene.route = route;
    // The marker and the camera both sit on the middle sample, index 10,800 of 21,600.
    scene.marker = MapRenderer::Marker{route[route.size() / 2]};
    scene.camera = {route[route.size() / 2], 500, 40};
    for (auto _ : state) {
        QImage image = MapRenderer::render(scene, QSize(220, 220));
        // Passing the pixel pointer to DoNotOptimize keeps the rendered image in use, so its
        // rendering counts in the timing.
        benchmark::DoNotOptimize(image.constBits());
    }
    // Reports the route length beside the timing so results for different route sizes can be told
    // apart.
    state.counters["points"] = double(route.size());
}

void miniMap(benchmark::State &state)
{
    const auto route = tenMinuteRoute();
    const MapCamera camera{route[route.size() / 2], 750, 40};
    for (auto _ : state) {
        QImage image = MiniMapPainter::render(camera, route, route[route.size() / 2]);
        benchmark::DoNotOptimize(image.constBits());
    }
}

CompilationOverlayInputs reelInputs()
{
    CompilationOverlayInputs in;
    in.width = 3840;
    in.height = 2160;
    in.symbols = TelemetrySymbols::render(28);
    in.sample.speedKMH = 104;
    in.sample.steeringAngle = -35;
    in.sample.acceleratorPosition = 27;
    in.sample.blinkerLeft = true;
    in.sample.gearState = TelemetrySample::GearState::drive;
    in.sample.autopilotState = TelemetrySample::AutopilotState::autosteer;
    in.sample.accelX = 1.2f;
    in.sample.accelY = -2.1f;
    in.sample.accelZ = 0.4f;
    in.hasAutopilotTier = true;
    in.speedUnit = SpeedUnit::kmh;
    in.eventStartUnixTime = 1.7e9;
    in.timestampSeconds = 12;
    return in;
}

void reelHudPanel(benchmark::State &state)
{
    const CompilationOverlayInputs in = reelInputs();
    // The frame is filled once, outside the loop, so each iteration paints over the previous one
    // and only the panel drawing is timed.
    QImage frame(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    // The painter and its YUpPainter wrapper, built with the frame height, live for the whole run.
    // Every iteration reuses them without new painter set-up.
    const YUpPainter up(painter, in.height);
    for (auto _ : state) {
        // in.width / 1920 is integer division: 3840 / 1920 passes 2.
        drawCompilationHUDPanel(up, in.width, in.height, in.width / 1920, in.sample, in.symbols, in.speedUnit,
                                in.hasAutopilotTier, true, in.localeName);
    }
}

void reelOverlayAll(benchmark::State &state)
{
    CompilationOverlayInputs in = reelInputs();
    // All six burn flags on, so every overlay part is drawn in each frame.
    in.burnTelemetryBar = in.burnGMeter = in.burnHUD = in.burnEnergyBar = in.burnZBounce = in.burnTimestamp =
        true;
    QImage frame(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A fresh transparent picture per frame, as the burn-in stage draws into.
        frame.fill(Qt::transparent);
        // A painter is begun on the frame in each iteration and ended when it goes out of scope.
        // Painter set-up and the transparent fill count in the time, as they would per burned
        // frame.
        QPainter painter(&frame);
        drawCompilationTelemetryOverlay(painter, in);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // drawingBenchmarkMain receives the registrations as a lambda instead of running them here.
    return drawingBenchmarkMain(argc, argv, [] {
        benchmark::RegisterBenchmark("Map/panel220/route10min", mapPanel)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Map/miniMap180/route10min", miniMap)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Reel/hudPanel/3840x2160", reelHudPanel)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Reel/overlayAll/3840x2160", reelOverlayAll)
            ->Unit(benchmark::kMillisecond);
    });
}
