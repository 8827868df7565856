// A camera file with padding after its movie header against the same file without it.
//
// Footage (generated in a temporary folder): one front camera file, 1280x960 at 36 fps, 3 s with
// telemetry, and a copy with a million empty "free" boxes (8 MB) right after its movie header. For
// each file, page cache warm:
//   - probe: MediaProbe::probe with its cache cleared (the library, the viewer's sources);
//   - thumbnail: FrameGrabber::open and one picture at 1.5 s (the library's thumbnails);
//   - seek: MediaReader opened and its first frame at 2 s decoded (a player's seek opens the file);
//   - telemetry: TelemetryLoader::readSeiPayloads over the file.
// Padding costs what its bytes cost to skip once: the padded file stays within a few times the
// plain one's time, and the probe within milliseconds (the padding is 8 MB of boxes; read one by
// one by the demuxer, with a look at the file's size for each, they cost seconds per opening).
// Measured (8 cores shared, tests build): probe 0.20 ms plain, 4.3 ms padded (1,057 ms before the
// padding was left unread); thumbnail 11 ms, 27 ms (2,173 ms before); seek 13 ms, 24 ms (1,877 ms
// before); telemetry 0.2 ms both.

#include "platform/AppPools.h"
#include "platform/FrameGrabber.h"
#include "platform/MediaProbe.h"
#include "platform/PositionalFile.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace
{

QString gFiles[2];                                      // plain, padded
std::map<std::pair<std::string, int>, double> gSeconds; // mean seconds per run, for the summary

template <typename Work> void measure(benchmark::State &state, const char *name, Work work)
{
    const QString &path = gFiles[state.range(0)];
    int64_t runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!work(path))
            state.SkipWithError("the work failed");
        ++runs;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gSeconds[{name, int(state.range(0))}] = runs ? seconds / double(runs) : 0;
    state.SetLabel(state.range(0) ? "padded" : "plain");
}

void probe(benchmark::State &state)
{
    measure(state, "probe", [](const QString &path) {
        MediaProbe::clearCache();
        return MediaProbe::probe(path).opened;
    });
}

void thumbnail(benchmark::State &state)
{
    measure(state, "thumbnail", [](const QString &path) {
        MediaProbe::clearCache();
        auto grabber = FrameGrabber::open(path);
        FrameGrabber::Options options;
        options.maximumSize = QSize(320, 240);
        return grabber && grabber->copyImage(MediaTime(3, 2), options).has_value();
    });
}

void seek(benchmark::State &state)
{
    measure(state, "seek", [](const QString &path) {
        auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
        return reader && reader->setTimeRange(MediaTime(2, 1), MediaTime(3, 1)) && reader->nextVideoFrame();
    });
}

void telemetry(benchmark::State &state)
{
    measure(state, "telemetry", [](const QString &path) {
        PositionalFile file;
        if (!file.open(path))
            return false;
        const auto payloads = TelemetryLoader::readSeiPayloads(file);
        return payloads && !payloads->empty();
    });
}

bool writeFiles(const QString &folder)
{
    sample::FileSpec spec;
    spec.size = QSize(1280, 960);
    spec.fps = 36;
    spec.frames = 108;
    for (const sample::TelemetryFrame &frame : sample::simulateDrive(spec.frames, spec.fps, 7))
        spec.telemetry.push_back(frame);
    gFiles[0] = folder + QStringLiteral("/plain.mp4");
    gFiles[1] = folder + QStringLiteral("/padded.mp4");
    if (!sample::writeCameraFile(gFiles[0], spec))
        return false;
    QFile in(gFiles[0]);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    // The movie header's end: the generated files hold ftyp, then mdat and moov in either order.
    qsizetype at = 0, movieEnd = -1;
    while (at + 8 <= bytes.size()) {
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData()) + at;
        const uint32_t size = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        if (size < 8)
            return false;
        if (bytes.mid(at + 4, 4) == "moov")
            movieEnd = at + size;
        at += size;
    }
    if (movieEnd != bytes.size())
        return false; // padding before the media data would move its chunks; not needed here
    const QByteArray box("\0\0\0\x08"
                         "free",
                         8);
    bytes += box.repeated(1'000'000);
    QFile out(gFiles[1]);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

BENCHMARK(probe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(seek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(telemetry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    QTemporaryDir dir;
    if (!dir.isValid() || !writeFiles(dir.path())) {
        std::fprintf(stderr, "Cannot generate the bench footage\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char *name : {"probe", "thumbnail", "seek", "telemetry"}) {
        const double plain = gSeconds[{name, 0}], padded = gSeconds[{name, 1}];
        if (plain > 0 && padded > 0)
            std::printf("%-9s plain %8.2f ms, padded %8.2f ms: %.1fx\n", name, plain * 1e3, padded * 1e3,
                        padded / plain);
    }
    return 0;
}
