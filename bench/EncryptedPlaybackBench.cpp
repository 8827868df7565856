// Six encrypted cameras played against the same six cameras plain, pair by pair in one run: the
// player benchmark's event (60 s of six 1280x960 36 fps cameras at a camera-like 9 Mb/s, frames
// scaled to 640x480 sinks) and its encrypted twin (every camera file encrypted as the cars do
// since software 2026.20, its key in a key store of the benchmark's own), each played at 1x from
// the start for the same wall time, in alternating order. Prints the processor time (every thread
// of the process) per frame shown of each side, median and spread (min-max), and the ratio pair by
// pair. Goal: the encrypted cameras cost at most 1.05x the processor time per frame of the plain
// ones.
//
//   EncryptedPlaybackBench [--pairs N] [--seconds S]
//
// Both events are generated once and cached in the system temp folder. Defaults: 7 pairs of
// 10 s plays, after one warm-up pair.

#include "BenchSpread.h"
#include "EncryptedTwin.h"
#include "PlayerBenchEvent.h"
#include "PlayerBenchPlayers.h"
#include "platform/AppPools.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr double kFps = 36;

// Processor seconds per frame shown.
double cpuPerFrame(const PlayFigures &played)
{
    return played.presented ? played.cpu / double(played.presented) : 0;
}

void printPlay(const char *side, int pair, const PlayFigures &played)
{
    std::printf("pair %d %-9s: %5llu shown, %4llu dropped, %.2f s processor time, %.3f ms a frame\n", pair,
                side, (unsigned long long)played.presented, (unsigned long long)played.dropped, played.cpu,
                cpuPerFrame(played) * 1e3);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    int pairs = 7;
    double seconds = 10;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--pairs"))
            pairs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(1.0, args[i + 1].toDouble());
    }
    QString plain, encrypted;
    if (!encryptedtwin::eventAndTwin(cachedEvent, plain, encrypted))
        return 1;

    // One warm-up pair: both sides' files in the page cache, the decoders' libraries loaded.
    playFromStart(plain, 1, 2, kFps);
    playFromStart(encrypted, 1, 2, kFps);
    PairedFigures perFrame;
    PairedFigures dropped;
    for (int pair = 1; pair <= pairs; ++pair) {
        PlayFigures p, e;
        if (pair % 2) {
            p = playFromStart(plain, 1, seconds, kFps);
            e = playFromStart(encrypted, 1, seconds, kFps);
        } else {
            e = playFromStart(encrypted, 1, seconds, kFps);
            p = playFromStart(plain, 1, seconds, kFps);
        }
        printPlay("plain", pair, p);
        printPlay("encrypted", pair, e);
        perFrame.add(cpuPerFrame(p), cpuPerFrame(e));
        dropped.plain.push_back(double(p.dropped));
        dropped.encrypted.push_back(double(e.dropped));
    }
    std::printf("\n%d pairs of %.0f s at 1x, six cameras 1280x960 36 fps to 640x480 sinks\n", pairs, seconds);
    BenchSpread::of(dropped.plain).print("frames dropped, plain", 1, "");
    BenchSpread::of(dropped.encrypted).print("frames dropped, encrypted", 1, "");
    perFrame.print("processor time per frame shown", 1e3, "ms", 1.05);
    return 0;
}
