// Grading cost of the players' frame filter on one camera frame (1280x960, ARGB32
// premultiplied, opaque): a 33-point cube (the common .cube size) at full intensity and at half
// intensity (the dissolve stage added), on one core and in row bands over every core. Prints
// milliseconds per frame and what six cameras at 36 fps would need.

#include "platform/AppPools.h"
#include "platform/imaging/ColorCube.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;
std::map<std::string, double> gMsPerFrame;

std::shared_ptr<const ColorCube> lookCube()
{
    constexpr int n = 33;
    std::vector<float> rgba;
    rgba.reserve(size_t(n) * n * n * 4);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float fr = float(r) / (n - 1), fg = float(g) / (n - 1), fb = float(b) / (n - 1);
                // A warm, contrasty look: an S-curve per channel and a little cross-talk.
                auto s = [](float v) { return v * v * (3 - 2 * v); };
                rgba.insert(rgba.end(), {std::min(1.0f, s(fr) * 1.05f + 0.03f * fg), s(fg) * 0.98f,
                                         std::max(0.0f, s(fb) * 0.9f - 0.02f * fr), 1.0f});
            }
    return ColorCube::fromRGBA(n, rgba.data(), size_t(n) * n * n);
}

QImage cameraFrame()
{
    QImage image(1280, 960, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x / 5 + noise) & 255, (y / 4 + noise) & 255, ((x + y) / 9 + noise) & 255);
        }
    }
    return image;
}

void grade(benchmark::State &state, const std::string &name, double intensity, int threads)
{
    static const auto cube = lookCube();
    static const QImage source = cameraFrame();
    // A name ending in "view" grades the frame at a grid cell's size, as the players do after
    // scaling for the view.
    QImage frame = name.ends_with("view") ? source.scaled(640, 480) : source;
    frame.detach();
    const auto start = Clock::now();
    for (auto _ : state) {
        cube->apply(frame, intensity, nullptr, threads);
        benchmark::DoNotOptimize(frame.constBits());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    gMsPerFrame[name] = seconds * 1000.0 / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    const int cores = QThread::idealThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(cores);

    benchmark::RegisterBenchmark("FrameFilter/33cube/full/oneCore", grade, "full/one", 1.0, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FrameFilter/33cube/full/allCores", grade, "full/all", 1.0, cores)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FrameFilter/33cube/half/oneCore", grade, "half/one", 0.5, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FrameFilter/33cube/half/allCores", grade, "half/all", 0.5, cores)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FrameFilter/33cube/full/oneCore/640x480", grade, "full/one/640x480view",
                                 1.0, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n1280x960 frame unless named, 33-point cube, %d cores (wall time per frame):\n", cores);
    for (const auto &[name, ms] : gMsPerFrame) {
        if (name.find("/one") != std::string::npos)
            std::printf("  %-10s %6.2f ms/frame; six cameras at 36 fps would keep %.1f cores busy\n",
                        name.c_str(), ms, ms * 6 * 36 / 1000.0);
        else
            std::printf("  %-10s %6.2f ms/frame in row bands over the pool\n", name.c_str(), ms);
    }
    return 0;
}
