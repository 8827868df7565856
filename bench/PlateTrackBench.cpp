// Plate tracks as long as a sidecar can hold (100 000 - 200 000 keyframes, about 20 MB): cleaning
// them of near-duplicates when they are loaded, and looking up the rectangle of a frame, as the
// export does for every frame. Both must stay near linear in the keyframes (a quadratic clean-up
// or a sort per lookup takes many seconds at these sizes).

#include "model/PlateTrack.h"

#include <benchmark/benchmark.h>

namespace
{

PlateTrack longTrack(int64_t keyframes, double spacing)
{
    PlateTrack track;
    track.id = QUuid::createUuid();
    track.cameraLabel = QStringLiteral("Front");
    track.segmentID = QUuid::createUuid();
    track.keyframes.reserve(size_t(keyframes));
    for (int64_t i = 0; i < keyframes; ++i)
        track.keyframes.push_back(
            PlateKeyframe{QRectF(0.1, 0.1, 0.2, 0.1), MediaTime::fromSeconds(double(i) * spacing, 600)});
    return track;
}

// Keyframes 30 ms apart: none is a duplicate, so every one is kept and compared.
void Deduplicate(benchmark::State &state)
{
    const PlateTrack track = longTrack(state.range(0), 0.03);
    for (auto _ : state) {
        const PlateTrack clean = track.deduplicatingKeyframes();
        if (clean.keyframes.size() != track.keyframes.size())
            state.SkipWithError("wrong result");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The rectangle of one frame's time, looked up as the export does for each frame.
void Lookup(benchmark::State &state)
{
    const PlateTrack track = longTrack(state.range(0), 0.03);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(track.rect(MediaTime::fromSeconds(t, 600)));
        t += 1.0 / 36;
    }
}

} // namespace

BENCHMARK(Deduplicate)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(Lookup)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
