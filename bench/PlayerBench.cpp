// Six camera players on a 60-second event of six 1280x960 36 fps cameras at a camera-like
// 9 Mb/s, frames scaled to 640x480 sinks: frames presented and dropped per camera at 1x, 2x,
// 4x and 8x over 10 s each, the worst spread between the cameras (in frames, sampled every
// 50 ms), the latency of exact seeks of all six, CPU seconds and peak memory; then
// `ffmpeg -threads 1 -i F -f null -` on the six files, and the ratio of our CPU per decoded
// frame to ffmpeg's (ours includes scaling to the sink).
//
// The event is generated once and cached in the system temp folder, keyed by its parameters.
// VP_BENCH_PLAYER_SECONDS changes the 10 s of each rate.

#include "PlayerBenchEvent.h"
#include "PlayerBenchPlayers.h"
#include "platform/AppPools.h"

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "sample/SampleFootage.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace
{

constexpr double kFps = 36;

struct RateResult {
    std::map<QString, std::pair<uint64_t, uint64_t>> perCamera; // presented, dropped
    double spread = 0;
    double cpu = 0;
    double pictureCpu = 0; // part of cpu spent scaling to the sinks
};

QString gEvent;
double gSeconds = 10;
std::map<int, RateResult> gRates;
std::vector<double> gSeekMs;
double gOurCpuPerFrame = 0;
double gOurDecodeCpuPerFrame = 0;
double gFfmpegCpu = 0;
double gFfmpegFrames = 0;
double gPeakMB = 0;

void playAtRate(benchmark::State &state, int rate)
{
    for (auto _ : state) {
        const PlayFigures played = playFromStart(gEvent, rate, gSeconds, kFps);
        RateResult r;
        r.cpu = played.cpu;
        r.pictureCpu = played.pictureCpu;
        r.spread = played.spread;
        r.perCamera = played.perCamera;
        state.SetIterationTime(played.seconds);
        state.counters["presented"] = double(played.presented);
        state.counters["dropped"] = double(played.dropped);
        state.counters["spreadFrames"] = played.spread;
        state.counters["cpuSeconds"] = r.cpu;
        if (rate == 1 && played.presented > 0) {
            gOurCpuPerFrame = r.cpu / double(played.presented + played.dropped);
            gOurDecodeCpuPerFrame = (r.cpu - r.pictureCpu) / double(played.presented + played.dropped);
        }
        gRates[rate] = r;
    }
    gPeakMB = std::max(gPeakMB, peakRssMB());
}

void exactSeeks(benchmark::State &state)
{
    Players players(gEvent);
    players.seekAll(MediaTime::zero());
    QRandomGenerator random(11);
    for (auto _ : state) {
        const MediaTime t = MediaTime::fromSeconds(random.generateDouble() * 59.9, 600);
        QElapsedTimer timer;
        timer.start();
        players.seekAll(t);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        gSeekMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    gPeakMB = std::max(gPeakMB, peakRssMB());
}

void ffmpegDecode(benchmark::State &state)
{
    Players players(gEvent); // only for the file list
    const QStringList files = players.files;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        // All six at once: the CPU time is the same, the wait shorter.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QString &file : files) {
            auto ffmpeg = std::make_unique<QProcess>();
            ffmpeg->start(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), file,
                           QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
            processes.push_back(std::move(ffmpeg));
        }
        for (auto &p : processes)
            p->waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        gFfmpegCpu = processCpuSeconds(RUSAGE_CHILDREN) - cpu0;
        gFfmpegFrames = double(files.size()) * 60 * kFps;
        state.counters["cpuSeconds"] = gFfmpegCpu;
    }
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1)];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    if (const char *s = std::getenv("VP_BENCH_PLAYER_SECONDS"))
        gSeconds = std::max(1.0, std::atof(s));
    QString error;
    gEvent = cachedEvent(&error);
    if (gEvent.isEmpty()) {
        std::fprintf(stderr, "Cannot generate the event: %s\n", qPrintable(error));
        return 1;
    }
    for (int rate : {1, 2, 4, 8})
        benchmark::RegisterBenchmark(("play/" + std::to_string(rate) + "x").c_str(), playAtRate, rate)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("exactSeekAllSix", exactSeeks)
        ->Iterations(40)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ffmpegThreads1/sixFiles", ffmpegDecode)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nrate  camera          presented dropped\n");
    double worstSpread = 0;
    for (const auto &[rate, r] : gRates) {
        for (const auto &[label, counts] : r.perCamera)
            std::printf("%2dx   %-15s %9llu %7llu\n", rate, qPrintable(label),
                        (unsigned long long)counts.first, (unsigned long long)counts.second);
        std::printf("%2dx   spread %.2f frames, CPU %.1f s (of which scaling to the sinks %.1f s)\n", rate,
                    r.spread, r.cpu, r.pictureCpu);
        worstSpread = std::max(worstSpread, r.spread);
    }
    std::printf("worst spread: %.2f frames\n", worstSpread);
    std::printf("exact seek of all six: p50 %.1f ms, p95 %.1f ms\n", percentile(gSeekMs, 0.5),
                percentile(gSeekMs, 0.95));
    std::printf("peak memory: %.0f MB\n", gPeakMB);
    if (gFfmpegFrames > 0 && gOurCpuPerFrame > 0) {
        const double ffPerFrame = gFfmpegCpu / gFfmpegFrames;
        std::printf("ffmpeg -threads 1: %.1f CPU s for %.0f frames (%.2f ms/frame); ours at 1x %.2f ms/frame "
                    "(decode + scale to 640x480): ratio %.2f\n",
                    gFfmpegCpu, gFfmpegFrames, ffPerFrame * 1000, gOurCpuPerFrame * 1000,
                    gOurCpuPerFrame / ffPerFrame);
        std::printf("decode alone (without the scaling): %.2f ms/frame, ratio %.2f\n",
                    gOurDecodeCpuPerFrame * 1000, gOurDecodeCpuPerFrame / ffPerFrame);
    }
    benchmark::Shutdown();
    return 0;
}
