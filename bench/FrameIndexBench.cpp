// Frame-timestamp index of a 10-minute six-camera event (36 fps, 60 s minute files) against
// ffprobe -show_packets on the same 60 files, plus the header-only camera duration scan.
//
// The event is generated once and cached in the system temp folder, keyed by its parameters.
// The frame size only changes how many bytes the packets carry, not how many there are; it is
// 320x240 by default to keep the cache small, VP_BENCH_INDEX_SIZE=WxH and
// VP_BENCH_INDEX_BITRATE=BPS pick others (1280x960 at 9000000 is camera-like).

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "platform/AppPools.h"
#include "platform/MediaProbe.h"
#include "platform/media/FrameTimestampIndex.h"
#include "sample/SampleFootage.h"
#include "viewer/FrameSampleIndex.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent/QtConcurrentMap>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{

using Clock = std::chrono::steady_clock;

// Each benchmark stores its average seconds per iteration here after its loop, and main reads them
// for the ratios. A value left at 0 makes main skip the ratio line that needs it.
double gIndexSeconds = 0;
double gParallelSeconds = 0;
double gFfprobeSeconds = 0;
double gPacketsSeconds = 0;
size_t gEntries = 0;

// The cache folder name encodes size and bit rate, e.g.
// vantorel-index-bench-10min-6cam-36fps-320x240-0bps. The "complete" marker is written only after
// writeEvent returns, so a generation that was cut short lacks it and is deleted and rebuilt. On
// failure this returns an empty string and writeEvent fills error.
QString cachedEvent(const QSize &size, int64_t bitRate, QString *error)
{
    const QString root = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("vantorel-index-bench-10min-6cam-36fps-%1x%2-%3bps")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(bitRate));
    const QString done = QDir(root).filePath(QStringLiteral("complete"));
    const QString event = QDir(root).filePath(QStringLiteral("2024-03-01_10-00-00"));
    if (QFileInfo::exists(done))
        return event;
    QDir(root).removeRecursively();
    std::fprintf(stderr, "Generating %s (once)...\n", qPrintable(event));
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    spec.minutes = 10;
    spec.secondsPerMinute = 60;
    spec.fps = 36;
    spec.size = size;
    spec.bitRate = bitRate;
    const QString written = sample::writeEvent(root, spec, error);
    if (written.isEmpty())
        return {};
    QFile marker(done);
    // The open result is not checked. If the marker cannot be made, the next run generates the
    // event again.
    marker.open(QIODevice::WriteOnly);
    return written;
}

void buildIndexes(benchmark::State &state, const CameraSources *sources, const MinuteDurations *durations)
{
    const auto start = Clock::now();
    // Builds the labels one after another. The clock spans the whole loop, so the average includes
    // loop overhead.
    for (auto _ : state) {
        size_t entries = 0;
        for (const QString &label : CameraLabels::all())
            entries += FrameSampleIndex::buildFrameSampleIndex(label, *sources, *durations).size();
        gEntries = entries;
    }
    gIndexSeconds = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
    state.counters["frames"] = double(gEntries);
}

// The reference path: every packet of every file read, as for files with composition offsets.
void buildFromEveryPacket(benchmark::State &state, const CameraSources *sources,
                          const MinuteDurations *durations)
{
    // The layouts are built before the clock starts, so only FrameTimestampIndex::build reading
    // packets is timed.
    std::vector<std::shared_ptr<const CompositionLayout>> layouts;
    for (const QString &label : CameraLabels::all())
        layouts.push_back(CameraSources::makePlayerItem(sources->paddedSequences.at(label), *durations));
    const auto start = Clock::now();
    for (auto _ : state) {
        for (const auto &layout : layouts)
            benchmark::DoNotOptimize(
                FrameTimestampIndex::build(*layout, nullptr, FrameTimestampIndex::Source::packets).size());
    }
    gPacketsSeconds =
        std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
}

// As the viewer asks for them: one build per camera, all at once on the pool.
void buildIndexesInParallel(benchmark::State &state, const CameraSources *sources,
                            const MinuteDurations *durations)
{
    const QStringList labels = CameraLabels::all();
    const auto start = Clock::now();
    for (auto _ : state) {
        // One build per label, mapped onto QtConcurrent's default pool; the call blocks until
        // every build has returned.
        const QList<size_t> sizes = QtConcurrent::blockingMapped(labels, [&](const QString &label) {
            return FrameSampleIndex::buildFrameSampleIndex(label, *sources, *durations).size();
        });
        benchmark::DoNotOptimize(sizes.data());
    }
    gParallelSeconds =
        std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
}

void ffprobePackets(benchmark::State &state, const QStringList *files)
{
    const auto start = Clock::now();
    for (auto _ : state) {
        for (const QString &file : *files) {
            QProcess probe;
            // Output is discarded, so the timing covers ffprobe's own reading and process start.
            probe.setStandardOutputFile(QProcess::nullDevice());
            probe.setStandardErrorFile(QProcess::nullDevice());
            probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("quiet"),
                                                    QStringLiteral("-show_packets"), file});
            // waitForFinished(-1) has no timeout. A failure returns before gFfprobeSeconds is set,
            // which leaves it 0.
            if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit ||
                probe.exitCode() != 0) {
                state.SkipWithError("ffprobe failed");
                return;
            }
        }
    }
    gFfprobeSeconds =
        std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
}

void cameraDurations(benchmark::State &state, const CameraSources *sources)
{
    for (auto _ : state) {
        // The probe cache is cleared inside each iteration, so every scan reads the headers cold
        // and the clear counts in the time.
        MediaProbe::clearCache();
        benchmark::DoNotOptimize(FrameSampleIndex::longestCameraDuration(*sources));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);

    QSize size(320, 240);
    // "1280x960" splits into 1280 and 960. Text without exactly two parts keeps 320x240, and a
    // part that is not a number gives 0.
    if (const char *text = std::getenv("VP_BENCH_INDEX_SIZE")) {
        const QStringList parts = QString::fromLatin1(text).split(QLatin1Char('x'));
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    // The bit rate is 0 when unset. It goes to writeEvent and into the cache folder name.
    const int64_t bitRate =
        std::getenv("VP_BENCH_INDEX_BITRATE") ? std::atoll(std::getenv("VP_BENCH_INDEX_BITRATE")) : 0;
    QString error;
    const QString event = cachedEvent(size, bitRate, &error);
    if (event.isEmpty()) {
        std::fprintf(stderr, "Cannot prepare the footage: %s\n", qPrintable(error));
        return 1;
    }
    // sources, durations and files outlive RunSpecifiedBenchmarks, so the pointers handed to
    // RegisterBenchmark stay valid.
    const CameraSources sources = CameraSources::resolve(event);
    const MinuteDurations durations = sources.minuteDurations();
    QStringList files;
    qint64 bytes = 0;
    for (const auto &[label, list] : sources.sequences) {
        files += list;
        for (const QString &f : list)
            bytes += QFileInfo(f).size();
    }

    benchmark::RegisterBenchmark("FrameIndex/sixCameras/oneAfterAnother", buildIndexes, &sources, &durations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("FrameIndex/sixCameras/parallel", buildIndexesInParallel, &sources,
                                 &durations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("FrameIndex/sixCameras/everyPacket", buildFromEveryPacket, &sources,
                                 &durations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    // Runs only once, since it starts one ffprobe process per file.
    benchmark::RegisterBenchmark("ffprobe/show_packets/60files", ffprobePackets, &files)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("longestCameraDuration/coldProbeCache", cameraDurations, &sources)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d files, %.0f MB, %zu frames indexed (%dx%d)\n", int(files.size()), double(bytes) / 1e6,
                gEntries, size.width(), size.height());
    // For example, ffprobe taking 30 s against a 1.5 s index build prints 20.0x.
    if (gIndexSeconds > 0 && gFfprobeSeconds > 0)
        std::printf(
            "ffprobe -show_packets / index build: %.1fx the time (one after another), %.1fx (parallel)\n",
            gFfprobeSeconds / gIndexSeconds, gFfprobeSeconds / gParallelSeconds);
    if (gPacketsSeconds > 0 && gFfprobeSeconds > 0)
        std::printf("ffprobe -show_packets / reading every packet ourselves: %.1fx the time\n",
                    gFfprobeSeconds / gPacketsSeconds);
    return 0;
}
