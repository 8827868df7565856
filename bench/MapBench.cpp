// Street maps: the mini-map's repaint while playing over tiles already here, and the map phase
// of a 10-minute export (1200 snapshots) on the grid, from a warm tile cache, and from a cold
// cache against a local tile server that takes 50 ms per tile.
//
//   build/bench/MapBench --benchmark_filter=MiniMap
//   build/bench/MapBench --benchmark_filter=ExportMapPhase

#include "../tests/support/MapTestServer.h"
#include "DrawingBenchMain.h"

#include "platform/map/MapDiskCache.h"
#include "platform/map/MapRenderer.h"
#include "platform/map/MapTileProvider.h"
#include "sample/StreetTiles.h"
#include "viewer/MiniMapPainter.h"
#include "viewer/MiniMapRouteLayer.h"
#include "viewer/export/ExportMapPhase.h"

#include <QTemporaryDir>

#include <cmath>

namespace
{
// Where the drive and its route start; every sample is a small step on from here.
const GeoCoordinate kStart{37.7749, -122.4194};

// Ten minutes at 10 samples a second, about 50 km/h, turning now and then.
std::vector<TelemetrySample> tenMinuteDrive()
{
    std::vector<TelemetrySample> samples;
    double lat = kStart.latitude, lon = kStart.longitude, heading = 20;
    // 6,000 samples at ten a second make the ten minutes, each 0.1 s after the last.
    for (int i = 0; i < 6000; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i / 10.0);
        // The heading is in degrees, with 0 moving north and 90 east, per the cos and sin below.
        // It drifts by up to 0.4 degrees a sample, and sin(i/300) changes sign about every 942
        // samples, so the car bends one way for about 94 s, then the other.
        heading += std::sin(i / 300.0) * 0.4;
        // 1.4 m every tenth of a second is 14 m/s, about 50 km/h, which matches speedKMH.
        const double metres = 1.4;
        // About 111,320 m make a degree of latitude; a degree of longitude shrinks with the cosine
        // of the latitude, hence the extra divisor on the east step.
        lat += metres * std::cos(heading * M_PI / 180) / 111320;
        lon += metres * std::sin(heading * M_PI / 180) / (111320 * std::cos(lat * M_PI / 180));
        s.latitude = lat;
        s.longitude = lon;
        s.heading = heading;
        s.speedKMH = 50;
        samples.push_back(s);
    }
    return samples;
}

// delayMs is how long the local server takes per tile: 0 for the mini-map and warm-cache runs, 50
// for the cold export.
MapTestServer::Handler streetServer(int delayMs)
{
    return MapTestServer::weekLongTiles(sample::streetTile, delayMs);
}

std::shared_ptr<MapTileProvider> onlineTiles(const MapTestServer &server, const QString &cache)
{
    return server.onlineProvider(cache, "Vantorel-Pro/bench");
}

// A snapshot every 0.5 s up to 600 s gives the 1200 snapshots, each 220 pixels. No tile provider
// is set here, so BM_ExportMapPhaseGrid runs it without tiles.
ExportMapPhase tenMinutePhase(const std::vector<TelemetrySample> &drive)
{
    ExportMapPhase phase;
    phase.telemetry = drive;
    phase.rangeEndSeconds = 600;
    phase.refreshInterval = 0.5;
    phase.pixelSize = 220;
    return phase;
}

// One frame of the mini-map while playing: the camera follows the car a little further on.
void miniMapFrames(benchmark::State &state, bool withTiles)
{
    const std::vector<TelemetrySample> drive = tenMinuteDrive();
    MiniMapRouteLayer layer;
    std::vector<GeoCoordinate> route;
    for (const auto &s : drive)
        route.push_back({s.latitude, s.longitude});
    layer.setRoute(route);
    MapTestServer server(streetServer(0));
    QTemporaryDir cache;
    std::shared_ptr<MapTileProvider> tiles;
    if (withTiles) {
        tiles = onlineTiles(server, cache.path());
        // Everything the played stretch needs is here before timing (the cache is warm).
        for (size_t i = 0; i < 600; i += 5) {
            // Every fifth of the first 600 samples (the first minute) is requested and waited for,
            // up to 10 s each, with the camera the timed frames build below.
            const MapCamera camera{{drive[i].latitude, drive[i].longitude}, 750, drive[i].heading};
            const auto keys = MapRenderer::tilesFor(MapProjection(camera, QSizeF(180, 210)), 2.0, 19);
            tiles->waitFor(keys, MapLook::dark, 10000, nullptr);
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        // i % 600 keeps the frames on the first minute, the stretch whose tiles were fetched
        // before timing.
        const TelemetrySample &s = drive[i % 600];
        const MapCamera camera{{s.latitude, s.longitude}, 750, s.heading};
        QImage image =
            MiniMapPainter::render(camera, layer, GeoCoordinate{s.latitude, s.longitude}, 2.0, tiles);
        // Touching the pixels keeps the optimiser from dropping the render.
        benchmark::DoNotOptimize(image.constBits());
        ++i;
    }
}

void BM_MiniMapPlayingGrid(benchmark::State &state)
{
    miniMapFrames(state, false);
}
BENCHMARK(BM_MiniMapPlayingGrid)->Unit(benchmark::kMillisecond);

void BM_MiniMapPlayingWithTiles(benchmark::State &state)
{
    miniMapFrames(state, true);
}
BENCHMARK(BM_MiniMapPlayingWithTiles)->Unit(benchmark::kMillisecond);

void BM_ExportMapPhaseGrid(benchmark::State &state)
{
    const auto drive = tenMinuteDrive();
    for (auto _ : state) {
        const auto entries = tenMinutePhase(drive).run();
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_ExportMapPhaseGrid)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportMapPhaseWarmCache(benchmark::State &state)
{
    const auto drive = tenMinuteDrive();
    MapTestServer server(streetServer(0));
    QTemporaryDir cache;
    {
        ExportMapPhase warmUp = tenMinutePhase(drive);
        warmUp.tiles = onlineTiles(server, cache.path());
        warmUp.run();
    }
    // The warm-up's requests; any request during the timed runs is a tile the disk cache did not
    // give back, and shows up as requestsWhileTimed.
    const int fetched = server.requests();
    for (auto _ : state) {
        ExportMapPhase phase = tenMinutePhase(drive);
        phase.tiles = onlineTiles(server, cache.path()); // a new run: from the disk cache
        const auto entries = phase.run();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["tiles"] = fetched;
    state.counters["requestsWhileTimed"] = server.requests() - fetched;
}
BENCHMARK(BM_ExportMapPhaseWarmCache)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportMapPhaseColdCache50ms(benchmark::State &state)
{
    const auto drive = tenMinuteDrive();
    MapTestServer server(streetServer(50));
    for (auto _ : state) {
        // A new temporary folder each run leaves the cache empty, so every tile is a server fetch
        // paying the 50 ms delay.
        QTemporaryDir cache;
        ExportMapPhase phase = tenMinutePhase(drive);
        phase.tiles = onlineTiles(server, cache.path());
        const auto entries = phase.run();
        benchmark::DoNotOptimize(entries.data());
    }
    // requests totals over all iterations; with Iterations(1) that is one run's fetches.
    state.counters["requests"] = server.requests();
}
BENCHMARK(BM_ExportMapPhaseColdCache50ms)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return drawingBenchmarkMain(argc, argv);
}
