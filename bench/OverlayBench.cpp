// Drawing cost of the burned-in overlays, one frame at a time on one core (QPainter draws on
// the calling thread): every export overlay on a 1920×1080 frame (the goal is below 4 ms a
// frame), the same with the heads-up display in place of the bar, the reel's burn-in stage on a
// 3840×2160 frame, and one map snapshot over a 10-minute route. Frames are drawn over again on
// every iteration; the content does not change the cost. Run pinned to one core, e.g.
//     taskset -c 3 ./build/bench/OverlayBench

#include "DrawingBenchMain.h"
#include "highlights/ReelBurnInStage.h"
#include "platform/drawing/Symbols.h"
#include "platform/map/MapRenderer.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/ExportMapPhase.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// Builds seconds * hz samples whose values swing on slow sines, so the bar, meters and blinker
// change state over the drive. For example, speed runs from 20 to 100 km/h, the brake is on while
// sin(t/5) < -0.6, and the left blinker is on for the first 3 s of every 20.
std::vector<TelemetrySample> drive(int seconds, int hz)
{
    std::vector<TelemetrySample> samples;
    for (int i = 0; i < seconds * hz; ++i) {
        TelemetrySample s;
        const double t = double(i) / hz;
        s.time = MediaTime::fromSeconds(t);
        s.speedKMH = 60 + 40 * std::sin(t / 7);
        s.steeringAngle = float(30 * std::sin(t / 3));
        s.acceleratorPosition = float(20 + 20 * std::sin(t / 5));
        s.brakeApplied = std::sin(t / 5) < -0.6;
        s.blinkerLeft = std::fmod(t, 20) < 3;
        s.gearState = TelemetrySample::GearState::drive;
        s.autopilotState = TelemetrySample::AutopilotState::autosteer;
        s.accelX = float(std::sin(t));
        s.accelY = float(std::cos(t / 2));
        s.accelZ = float(0.3 * std::sin(t * 3));
        // Position creeps 1e-5 degrees a second in both axes, a short straight route.
        s.latitude = 47.37 + t * 1e-5;
        s.longitude = 8.54 + t * 1e-5;
        samples.push_back(s);
    }
    return samples;
}

// One map of a fixed place, size pixels square, reused for every map entry below.
QImage mapPicture(int size)
{
    MapRenderer::Scene scene;
    scene.camera = {{47.37, 8.54}, 600, 0};
    scene.marker = MapRenderer::Marker{{47.37, 8.54}};
    return MapRenderer::render(scene, QSize(size, size));
}

ExportOverlayInputs exportInputs(bool hud)
{
    ExportOverlayInputs in;
    EditSegment seg;
    seg.id = QUuid::createUuid();
    seg.startTime = MediaTime::zero();
    seg.cameraLabel = QStringLiteral("Front");
    in.segments = {seg};
    in.sourceDuration = MediaTime::fromSeconds(600);
    // 600 s at 36 Hz is 21,600 samples, the same drive the reel and map-snapshot benchmarks use.
    in.telemetryEntries = TelemetryEntry::fromSamples(drive(600, 36));
    in.hasAutopilotTier = true;
    in.burnTelemetryBar = in.burnGMeter = in.burnZBounce = in.burnEnergyBar = true;
    in.burnHUD = hud;
    in.burnTimestamp = true;
    in.eventStart = 1714566645;
    in.burnPromoBadge = true;
    in.badgeImage = Symbols::namedImage(u"logo_app");
    // 1200 entries, one every 0.5 s over the 600 s source, with addresses cycling through 40
    // numbers.
    for (int k = 0; k < 1200; ++k) {
        MapEntry e;
        e.outputTime = k * 0.5;
        // Only the first entry renders a map; the rest copy its QImage, which Qt shares
        // implicitly, so building the inputs costs a single render.
        e.image = k == 0 ? mapPicture(220) : in.mapEntries.front().image;
        e.address = QStringLiteral("Bahnhofstrasse %1\nZürich").arg(k % 40);
        in.mapEntries.push_back(e);
    }
    return in;
}

void exportFrames(benchmark::State &state, bool hud)
{
    // The renderer is built once outside the timed loop, so preparing the 21,600 telemetry entries
    // and 1200 map entries is not counted in the frame time.
    ExportOverlayRenderer renderer(exportInputs(hud));
    // The frame is never refilled, so each iteration draws over the previous one's overlays.
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(90, 100, 110));
    SmoothedG g;
    double t = 0;
    for (auto _ : state) {
        renderer.drawExportOverlays(frame, t, g);
        // t advances one 30 fps frame at a time and returns to 0 past 590 s, so it stays inside
        // the 600 s of telemetry and map entries.
        t += 1.0 / 30;
        if (t > 590)
            t = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ExportOverlays1080p(benchmark::State &state)
{
    exportFrames(state, false);
}
BENCHMARK(BM_ExportOverlays1080p)->Unit(benchmark::kMillisecond);

void BM_ExportOverlaysWithHUD1080p(benchmark::State &state)
{
    exportFrames(state, true);
}
BENCHMARK(BM_ExportOverlaysWithHUD1080p)->Unit(benchmark::kMillisecond);

void BM_ReelBurnIn2160p(benchmark::State &state)
{
    // Arg 0 burns in the telemetry bar; Arg 1 burns in the heads-up display in its place.
    const bool hud = state.range(0) != 0;
    ReelBurnInSettings settings;
    settings.burnTelemetryBar = !hud;
    settings.burnHUD = hud;
    settings.burnGMeter = settings.burnZBounce = settings.burnEnergyBar = settings.burnTimestamp = true;
    settings.telemetry = std::make_shared<std::vector<TelemetrySample>>(drive(600, 36));
    settings.telemetrySymbols = TelemetrySymbols::render(28, 2.0);
    settings.hasAutopilotTier = true;
    settings.eventStartUnixTime = 1714566645;
    settings.timestampMap.spans = {{0, 300, 0, 1, false}, {300, 300, 100, 1, true}};
    settings.timestampMap.totalDuration = 600;
    std::vector<CompilationMapEntry> panels;
    const QImage picture = mapPicture(440);
    // 1200 panels at 0.5 s intervals share one 440-pixel picture, twice the 220 pixels of the
    // 1080p export.
    for (int k = 0; k < 1200; ++k)
        panels.push_back({k * 0.5, picture, QStringLiteral("Quay Street %1\nAuckland").arg(k % 40)});
    settings.mapBox = std::make_shared<CompilationMapEntriesBox>(std::move(panels));
    settings.burnLogo = true;
    settings.logoImage = Symbols::namedImage(u"logo_app", 2.0);
    // A 4K frame, with four times the pixels of the 1080p overlays above.
    QImage frame(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(90, 100, 110));
    double t = 250;
    for (auto _ : state) {
        ReelBurnInStage::apply(frame, t, settings);
        t += 1.0 / 30;
        if (t > 590)
            t = 250;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReelBurnIn2160p)->Arg(0)->Arg(1)->ArgName("hud")->Unit(benchmark::kMillisecond);

// One map snapshot of the export (220 pixels square) over the route of a 10-minute drive.
void BM_MapSnapshotTenMinuteRoute(benchmark::State &state)
{
    ExportOverlayInputs in = exportInputs(false);
    ExportMapPhase phase;
    // The route is the drive's 21,600 samples, reported as routePoints.
    for (const TelemetryEntry &e : in.telemetryEntries)
        phase.telemetry.push_back(e.sample);
    phase.rangeEndSeconds = 600;
    // The panel size ExportMapPhase gives a 1920-pixel-wide export.
    phase.pixelSize = ExportMapPhase::panelPixels(1920);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(phase.entryAt(t));
        // Half-second steps match the export's snapshot spacing, and t wraps to 0 past 590 s.
        t = t > 590 ? 0 : t + 0.5;
    }
    state.counters["routePoints"] = double(phase.telemetry.size());
}
BENCHMARK(BM_MapSnapshotTenMinuteRoute)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return drawingBenchmarkMain(argc, argv);
}
