// The reel compositor at 1920×1440 (the render size of the cars' 1280×960 cameras): milliseconds
// per composed frame for a pass-through, with a 33-point LUT, with two plates and every overlay,
// and a cross dissolve with all of them. Sources arrive at 1280×960 as the decoder hands them
// over when not converted at the render size, and at 1920×1440 when they are.

#include "DrawingBenchMain.h"
#include "highlights/CompilationVideoCompositor.h"
#include "platform/drawing/Symbols.h"
#include "platform/imaging/ColorCube.h"
#include "platform/map/MapRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Used both as the compositor's output size and, when the second benchmark argument is 1, as the
// size of the source frames.
const QSize kRender(1920, 1440);

// Returns seconds × hz samples spaced 1/hz s apart, with every channel following a slow sine;
// drive(600, 36) gives 21,600 samples and moves latitude and longitude by 1e-5 degrees per second.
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
        s.gearState = TelemetrySample::GearState::drive;
        s.autopilotState = TelemetrySample::AutopilotState::autosteer;
        s.accelX = float(std::sin(t));
        s.accelY = float(std::cos(t / 2));
        s.latitude = 47.37 + t * 1e-5;
        s.longitude = 8.54 + t * 1e-5;
        samples.push_back(s);
    }
    return samples;
}

QImage noise(QSize size, int seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The seed shifts the xorshift32 start state, so frames 1 and 2 differ.
    uint32_t x = 2463534242u + uint32_t(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int i = 0; i < size.width(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Alpha is forced to 0xff and only the colour bits are random, which keeps each pixel
            // valid for the premultiplied format.
            line[i] = 0xff000000u | (x & 0x00ffffffu);
        }
    }
    return image;
}

// The values go through state.range(0) as integers and are cast back in the benchmark, so this
// order must match the ArgsProduct list.
enum Case { passthrough, lut, everything, dissolve, platesOnly, overlaysOnly };

// Each case builds on the one before it and returns early: passthrough sets only timing and mode,
// lut adds the cube, and the rest add plates and burn-in. platesOnly stops before any burn-in, and
// overlaysOnly clears the plates.
std::shared_ptr<CompilationCompositionInstruction> makeInstruction(Case c)
{
    using Mode = CompilationCompositionInstruction::Mode;
    auto in = std::make_shared<CompilationCompositionInstruction>();
    in->start = MediaTime::zero();
    in->end = MediaTime::fromSeconds(600, 600);
    // Tracks 1 and 2 are the keys given to request.sourceFrames.
    in->mode = c == dissolve ? Mode::makeCrossDissolve(1, 2) : Mode::makePassthrough(1);
    in->fadeOriginSeconds = 0;
    in->fadeTotalDuration = 600;
    if (c == passthrough)
        return in;
    std::vector<float> rgba;
    // Blue is the outer loop and red the inner one, so red varies fastest. The 33³ = 35,937
    // entries bend red by a 0.9 power, keep green linear and take the square root of blue.
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r)
                rgba.insert(rgba.end(), {std::pow(r / 32.f, 0.9f), g / 32.f, std::sqrt(b / 32.f), 1});
    in->cube = ColorCube::fromRGBA(33, rgba.data(), 33 * 33 * 33);
    // The byte array holds 35,937 × 16 = 574,992 bytes, which is four 4-byte floats per entry.
    in->lut = LUTData{QStringLiteral("bench"), QByteArray(33 * 33 * 33 * 16, 1), 33, {}};
    in->lutIntensity = 0.8f;
    if (c == lut)
        return in;
    for (double x : {0.2, 0.6}) {
        PlateTrack plate;
        plate.shape = x < 0.5 ? BlurShape::rectangle : BlurShape::ellipse;
        // Each plate slides 0.1 to the right between its keyframes at 0 s and 600 s.
        plate.keyframes = {PlateKeyframe{QRectF(x, 0.4, 0.12, 0.06), MediaTime::zero()},
                           PlateKeyframe{QRectF(x + 0.1, 0.4, 0.12, 0.06), MediaTime::fromSeconds(600)}};
        in->plates.push_back(plate);
    }
    if (c == overlaysOnly)
        in->plates.clear();
    ReelBurnInSettings &b = in->burnIn;
    if (c == platesOnly) {
        in->outgoingPlates = in->plates;
        return in;
    }
    b.burnTelemetryBar = b.burnGMeter = b.burnEnergyBar = b.burnZBounce = b.burnTimestamp = b.burnHUD = true;
    // 600 s at 36 Hz matches the 1/36 s step of the timing loop.
    b.telemetry = std::make_shared<std::vector<TelemetrySample>>(drive(600, 36));
    b.telemetrySymbols = TelemetrySymbols::render(28, 2.0);
    b.hasAutopilotTier = true;
    b.eventStartUnixTime = 1714566645;
    b.timestampMap.spans = {{0, 600, 0, 1, false}};
    b.timestampMap.totalDuration = 600;
    const QImage panel = MapRenderer::snapshot(MapCamera{{47.37, 8.54}, 500, 0}, QSize(220, 220), 2.0);
    std::vector<CompilationMapEntry> panels;
    // 1,200 entries half a second apart cover 0–599.5 s, and all of them share one snapshot.
    for (int k = 0; k < 1200; ++k)
        panels.push_back({k * 0.5, panel, QStringLiteral("Quay Street\nAuckland")});
    b.mapBox = std::make_shared<CompilationMapEntriesBox>(std::move(panels));
    b.burnLogo = true;
    b.logoImage = Symbols::namedImage(u"logo_app", 2.0);
    // The dissolve's outgoing side gets the same LUT and plate work as the incoming side.
    in->outgoingCube = in->cube;
    in->outgoingPlates = in->plates;
    return in;
}

void BM_ReelCompositor1440p(benchmark::State &state)
{
    const Case c = Case(state.range(0));
    const QSize source = state.range(1) ? kRender : QSize(1280, 960);
    CompilationVideoCompositor compositor(kRender);
    CompilationVideoCompositor::Request request;
    request.instruction = makeInstruction(c);
    request.sourceFrames = {{1, noise(source, 1)}, {2, noise(source, 2)}};
    double t = 100;
    for (auto _ : state) {
        request.time = t;
        benchmark::DoNotOptimize(compositor.render(request));
        // Time advances one 36 Hz frame per iteration and wraps back to 100 after passing 590.
        t = t > 590 ? 100 : t + 1.0 / 36;
    }
    // One item per composed frame, so the items/s figure equals frames per second.
    state.SetItemsProcessed(state.iterations());
}
// 6 cases × 2 source sizes give 12 runs; UseRealTime reports wall-clock time rather than the main
// thread's CPU time.
BENCHMARK(BM_ReelCompositor1440p)
    ->ArgsProduct({{passthrough, lut, everything, dissolve, platesOnly, overlaysOnly}, {1, 0}})
    ->ArgNames({"case", "sourceAtRenderSize"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    return drawingBenchmarkMain(argc, argv);
}
