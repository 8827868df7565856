// Telemetry decoding throughput against two yardsticks on the same front-camera file: reading
// the file from the page cache with plain read() calls (the floor for any decoder that sees
// every byte), and ffprobe listing every packet (a public tool walking the same container).
//
// The 60-second 1280x960 36 fps file is generated once and cached in the system temp folder,
// keyed by its parameters, together with a synthetic file of the same frames at real-world
// frame sizes. Ratios are printed after the runs.

#include "platform/AppPools.h"
#include "platform/MediaProbe.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kWidth = 1280;
constexpr int kHeight = 960;
constexpr int kFps = 36;
constexpr int kSeconds = 60;
constexpr uint32_t kSeed = 1;

using Clock = std::chrono::steady_clock;

// Frame size of the synthetic file: about what the cars' front camera writes per frame.
constexpr int kSyntheticFrameBytes = 16 * 1024;

// Mean seconds per iteration of each benchmark, for the ratios.
double gLoadSeconds = 0;
double gLoadColdSeconds = 0;
double gReadSeconds = 0;
double gFfprobeSeconds = 0;
double gLargeLoadSeconds = 0;
double gLargeReadSeconds = 0;

QByteArray bigEndian32(uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// The cached file "2024-03-01_10-15-00-front.mp4" in a temp folder named after its parameters,
// written once by `write` under a name the loader ignores and then renamed, so an interrupted run
// leaves no half-written file in the cache.
template <typename Write> QString cachedFile(const QString &folderName, QString *error, Write write)
{
    const QString folder = QDir(QDir::tempPath()).filePath(folderName);
    const QString file = QDir(folder).filePath(QStringLiteral("2024-03-01_10-15-00-front.mp4"));
    if (QFileInfo(file).isFile())
        return file;
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot create %1").arg(folder);
        return {};
    }
    const QString partial = QDir(folder).filePath(QStringLiteral(".partial.mp4"));
    std::fprintf(stderr, "Generating %s (once)...\n", qPrintable(file));
    if (!write(partial, error))
        return {};
    if (!QFile::rename(partial, file)) {
        *error = QStringLiteral("Cannot rename %1").arg(partial);
        return {};
    }
    return file;
}

// The generated footage compresses to a few hundred bytes per frame, far below real camera
// files, so a second file of the same frame count carries slices of real-world size: ftyp and
// one mdat of length-prefixed units (telemetry SEI, then a slice of incompressible bytes).
QString cachedLargeFile(QString *error)
{
    const QString name = QStringLiteral("vantorel-telemetry-bench-synthetic-%1B-%2frames-seed%3")
                             .arg(kSyntheticFrameBytes)
                             .arg(kFps * kSeconds)
                             .arg(kSeed);
    return cachedFile(name, error, [](const QString &partial, QString *error) {
        QByteArray mdat;
        uint32_t noise = kSeed;
        int index = 0;
        for (const sample::TelemetryFrame &frame : sample::simulateDrive(kFps * kSeconds, kFps, kSeed)) {
            const QByteArray sei = sample::buildSeiNal(sample::encodeTelemetryMessage(frame));
            mdat += bigEndian32(uint32_t(sei.size())) + sei;
            QByteArray slice(kSyntheticFrameBytes, Qt::Uninitialized);
            slice[0] = char(index++ % 36 == 0 ? 0x65 : 0x41);
            for (qsizetype i = 1; i < slice.size(); ++i) {
                noise = noise * 1664525u + 1013904223u;
                slice[i] = char(noise >> 24);
            }
            mdat += bigEndian32(uint32_t(slice.size())) + slice;
        }
        const QByteArray ftyp = bigEndian32(16) + QByteArray("ftypisom") + bigEndian32(0);
        QFile out(partial);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(ftyp + bigEndian32(uint32_t(8 + mdat.size())) + "mdat") < 0 ||
            out.write(mdat) != mdat.size()) {
            *error = QStringLiteral("Cannot write %1").arg(partial);
            return false;
        }
        return true;
    });
}

QString cachedFrontFile(QString *error)
{
    const QString name = QStringLiteral("vantorel-telemetry-bench-%1x%2-%3fps-%4s-seed%5")
                             .arg(kWidth)
                             .arg(kHeight)
                             .arg(kFps)
                             .arg(kSeconds)
                             .arg(kSeed);
    return cachedFile(name, error, [](const QString &partial, QString *error) {
        sample::FileSpec spec;
        spec.size = QSize(kWidth, kHeight);
        spec.fps = kFps;
        spec.frames = kFps * kSeconds;
        spec.seed = kSeed;
        spec.label = QStringLiteral("front");
        for (const sample::TelemetryFrame &frame : sample::simulateDrive(spec.frames, kFps, kSeed))
            spec.telemetry.emplace_back(frame);
        return sample::writeCameraFile(partial, spec, error);
    });
}

int64_t readWholeFile(const QString &path, std::vector<char> &buffer)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

// warmProbe: the file's duration and frame rate are already in the MediaProbe cache, as when the
// viewer computed the minute durations just before; otherwise every load probes the file anew.
void loadTelemetry(benchmark::State &state, const QString &file, int64_t size, bool warmProbe,
                   double *seconds)
{
    const QString folder = QFileInfo(file).path();
    size_t samples = 0;
    MediaProbe::probe(file);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!warmProbe)
            MediaProbe::clearCache();
        const auto result = TelemetryLoader::loadTelemetry(folder, {});
        samples = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["samples"] = double(samples);
}

void readFile(benchmark::State &state, const QString &file, int64_t size, double *seconds)
{
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    for (auto _ : state) {
        const int64_t n = readWholeFile(file, buffer);
        if (n != size)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void ffprobePackets(benchmark::State &state, const QString &file, int64_t size)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QProcess probe;
        probe.setStandardOutputFile(QProcess::nullDevice());
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-show_packets"), file});
        if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0) {
            state.SkipWithError("ffprobe failed");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    if (state.iterations() > 0)
        gFfprobeSeconds = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    // The synthetic file has no movie header; FFmpeg would say so on every probe.
    av_log_set_level(AV_LOG_FATAL);

    QString error;
    const QString file = cachedFrontFile(&error);
    if (file.isEmpty()) {
        std::fprintf(stderr, "Cannot prepare the footage: %s\n", qPrintable(error));
        return 1;
    }
    const QString largeFile = cachedLargeFile(&error);
    if (largeFile.isEmpty()) {
        std::fprintf(stderr, "Cannot prepare the synthetic file: %s\n", qPrintable(error));
        return 1;
    }
    const int64_t size = QFileInfo(file).size();
    const int64_t largeSize = QFileInfo(largeFile).size();
    std::vector<char> buffer(1 << 20);
    readWholeFile(file, buffer); // into the page cache
    readWholeFile(largeFile, buffer);
    std::printf("Generated: %s (%.1f MB, %d frames)\n", qPrintable(file), double(size) / 1e6,
                kFps * kSeconds);
    std::printf("Synthetic: %s (%.1f MB, %d frames)\n", qPrintable(largeFile), double(largeSize) / 1e6,
                kFps * kSeconds);

    benchmark::RegisterBenchmark("TelemetryLoader/loadTelemetry", loadTelemetry, file, size, true,
                                 &gLoadSeconds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TelemetryLoader/loadTelemetry/coldProbe", loadTelemetry, file, size, false,
                                 &gLoadColdSeconds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PageCache/read", readFile, file, size, &gReadSeconds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TelemetryLoader/loadTelemetry/synthetic", loadTelemetry, largeFile,
                                 largeSize, false, &gLargeLoadSeconds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PageCache/read/synthetic", readFile, largeFile, largeSize,
                                 &gLargeReadSeconds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ffprobe/show_packets", ffprobePackets, file, size)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (gLoadSeconds > 0 && gReadSeconds > 0)
        std::printf("telemetry decoding / reading the file: %.2fx the time (goal: at most 2x)\n",
                    gLoadSeconds / gReadSeconds);
    if (gLoadColdSeconds > 0 && gReadSeconds > 0)
        std::printf("telemetry decoding with a cold probe cache / reading the file: %.2fx the time\n",
                    gLoadColdSeconds / gReadSeconds);
    if (gLargeLoadSeconds > 0 && gLargeReadSeconds > 0)
        std::printf("synthetic file: telemetry decoding / reading the file: %.2fx the time\n",
                    gLargeLoadSeconds / gLargeReadSeconds);
    if (gLoadSeconds > 0 && gFfprobeSeconds > 0)
        std::printf("ffprobe -show_packets / telemetry decoding: %.1fx the time (goal: above 1x)\n",
                    gFfprobeSeconds / gLoadSeconds);
    return 0;
}
