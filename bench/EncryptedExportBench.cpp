// The event export of encrypted cameras against the same export of the plain ones, pair by pair
// in one run: the player benchmark's event (60 s of six 1280x960 36 fps cameras at a camera-like
// 9 Mb/s) and its encrypted twin (every camera file encrypted as the cars do since software
// 2026.20, its key in a key store of the benchmark's own), each exported the same way in
// alternating order:
//   - rendered: the front camera with its telemetry loaded, every overlay, the LUT and two plate
//     tracks (x264, the export's settings);
//   - mosaic: all six cameras in a 1920x1080 grid;
//   - passthrough: the front camera's packets copied (no drawing, so reading is a larger share).
// Prints the wall time (telemetry load included) and the processor time of the process (every
// thread) of each side, median and spread (min-max), and the ratios pair by pair. Goal: the
// encrypted export at most 1.05x the plain one in both.
//
//   EncryptedExportBench [--pairs N] [--seconds S] [--kinds rendered,mosaic,passthrough]
//
// Both events are generated once and cached in the system temp folder. Defaults: 5 pairs of each
// kind over the event's 60 s, after one warm-up pair.

#include "BenchCpu.h"
#include "BenchSpread.h"
#include "EncryptedTwin.h"
#include "ExportBenchRun.h"
#include "PlayerBenchEvent.h"
#include "platform/AppPools.h"

#include "model/ExportConfiguration.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace
{

struct Figures {
    double wall = -1;
    double cpu = 0;
};

Figures measure(const QString &kind, const QString &folder, double seconds, const QString &out)
{
    ExportConfiguration config;
    if (kind == QLatin1String("rendered"))
        config = renderedConfiguration(seconds);
    else if (kind == QLatin1String("mosaic"))
        config.cameras.mode = ExportCameraMode::all;
    const double cpu0 = processCpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    bool ok = false;
    runExport(config, out, folder, seconds, kind == QLatin1String("rendered"), &ok);
    Figures f;
    f.cpu = processCpuSeconds(RUSAGE_SELF) - cpu0;
    f.wall = ok ? wall.nsecsElapsed() / 1e9 : -1;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // the overlays draw text
    AppPools pools;
    int pairs = 5;
    double seconds = 60;
    QStringList kinds = {QStringLiteral("rendered"), QStringLiteral("mosaic"), QStringLiteral("passthrough")};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--pairs"))
            pairs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::clamp(args[i + 1].toDouble(), 1.0, 60.0);
        else if (args[i] == QLatin1String("--kinds"))
            kinds = args[i + 1].split(QLatin1Char(','));
    }
    QString plain, encrypted;
    if (!encryptedtwin::eventAndTwin(cachedEvent, plain, encrypted))
        return 1;
    QTemporaryDir out;
    bool allMet = true;
    for (const QString &kind : kinds) {
        const QString file = out.filePath(kind + QStringLiteral(".mp4"));
        // One warm-up pair: the files in the page cache, the encoder's and fonts' first use.
        measure(kind, plain, std::min(seconds, 5.0), file);
        measure(kind, encrypted, std::min(seconds, 5.0), file);
        PairedFigures wall, cpu;
        for (int pair = 1; pair <= pairs; ++pair) {
            Figures p, e;
            if (pair % 2) {
                p = measure(kind, plain, seconds, file);
                e = measure(kind, encrypted, seconds, file);
            } else {
                e = measure(kind, encrypted, seconds, file);
                p = measure(kind, plain, seconds, file);
            }
            if (p.wall < 0 || e.wall < 0) {
                std::fprintf(stderr, "the %s export failed\n", qPrintable(kind));
                return 1;
            }
            std::printf("%s pair %d: plain %.2f s wall, %.2f s processor; encrypted %.2f s wall, %.2f s "
                        "processor\n",
                        qPrintable(kind), pair, p.wall, p.cpu, e.wall, e.cpu);
            std::fflush(stdout);
            wall.add(p.wall, e.wall);
            cpu.add(p.cpu, e.cpu);
        }
        std::printf("\n%s export of %.0f s, %d pairs\n", qPrintable(kind), seconds, pairs);
        allMet &= wall.print("wall time", 1, "s", 1.05);
        allMet &= cpu.print("processor time", 1, "s", 1.05);
        std::printf("\n");
    }
    std::printf("every goal met: %s\n", allMet ? "yes" : "NO");
    return 0;
}
