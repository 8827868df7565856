#pragma once

#include "platform/map/GeoCoordinate.h"
#include "platform/map/MapCamera.h"
#include "platform/map/MapTileProvider.h"
#include "platform/map/ReverseGeocoder.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/overlay/MapEntry.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The map snapshots of an event export, and the only way the program makes them (`vp-inspect
// overlay` draws its panel through entryAt()): one square picture per refresh interval of the
// output, sized to the map panel at the export's scale, centred on the car at the source time
// that the encode loop shows at that output time, turned to its heading, with the route and a
// marker, and the last address found. Samples without a usable position (none, not finite, out
// of range) take no part.
//
// Runs on the calling thread (the export's worker); the snapshotter and geocoder are called
// there too.
struct ExportMapPhase {
    // Draws one snapshot of `pixelSize` pixels square; null when none can be made (the entry
    // then has no image).
    using Snapshotter = std::function<QImage(const GeoCoordinate &centre, double heading,
                                             std::span<const GeoCoordinate> route, int pixelSize)>;

    std::vector<TelemetrySample> telemetry; // time order
    double rangeStartSeconds = 0;           // edit-timeline In point (or 0)
    double rangeEndSeconds = 0;
    double refreshInterval = 0.5; // not finite or not positive reads as 0.5
    // Side of the pictures in pixels: the map panel at the export's scale (panelPixels).
    int pixelSize = 220;
    // Source time shown at an output time (the encode loop's mapping); identity when unset.
    std::function<double(double outputSeconds)> sourceSecondsAt;
    Snapshotter snapshotter; // the map renderer when unset
    // The street map under the snapshots (muted); none: the grid. Before each step the phase
    // waits up to tileTimeoutMs for the step's tiles (a tile still missing is the grid); once a
    // wait ran out, later steps take what has arrived without waiting. `cancel` ends a wait.
    std::shared_ptr<MapTileProvider> tiles;
    int tileTimeoutMs = 10000;
    // No addresses when null. The steps' addresses are looked up beside the snapshots by a
    // RouteAddressLookup over stepPositions() (asked only where the street may have changed; a
    // geocoder that lets one lookup time out is not asked again in this run), and each step
    // waits for its own. Must outlive run().
    ReverseGeocoder *geocoder = nullptr;
    int geocoderTimeoutMs = 5000;
    std::function<void(QString)> status;
    // After each step: steps done of stepCount().
    std::function<void(int done, int total)> progress;
    // Read before every step and while an address is awaited: once set, run() returns at once
    // with the entries made so far (the export is being abandoned).
    const std::atomic<bool> *cancel = nullptr;

    // One entry per step of the range (at most 200 000), in order; none without a usable
    // position in the range.
    std::vector<MapEntry> run() const;
    // The steps run() makes over the range (with a usable position in it): one per refresh
    // interval, at least one, at most 200 000.
    int stepCount() const;
    // The car's position at each step of run(), in order (empty without a usable position).
    std::vector<GeoCoordinate> stepPositions() const;
    // The entry a step at `outputTime` gets, without its address; nothing without a usable
    // position in the range. With `waitForTiles`, first waits up to tileTimeoutMs for its tiles.
    std::optional<MapEntry> entryAt(double outputTime, bool waitForTiles = false) const;

    // The map panel's side in pixels on a frame `frameWidth` pixels wide: 220 at 1920.
    static int panelPixels(int frameWidth);
    // Whether a sample's position can be drawn: finite, within range and not the (0, 0) the
    // cars send when they have none.
    static bool hasUsablePosition(const TelemetrySample &sample);
    // The picture of one step: the map seen from 500 m with `heading` at the top, faded to 85 %,
    // the route and the position marker, framed as a 220-point square drawn at `pixelSize`
    // pixels. Null for a size below 1 or above 16384. `credit`, when given, receives the credit
    // of the street map the picture shows (empty over the grid alone).
    static QImage renderSnapshot(const GeoCoordinate &centre, double heading,
                                 std::span<const GeoCoordinate> route, int pixelSize,
                                 const std::shared_ptr<MapTileProvider> &tiles = {},
                                 QString *credit = nullptr);
    // The camera of a step's picture and the tiles it draws at `pixelSize`.
    static MapCamera snapshotCamera(const GeoCoordinate &centre, double heading);
    static std::vector<TileKey> snapshotTiles(const GeoCoordinate &centre, double heading, int pixelSize,
                                              const MapTileProvider &tiles);

  private:
    struct Prepared {
        std::vector<const TelemetrySample *> gps;
        std::vector<GeoCoordinate> route;
    };
    Prepared prepare() const;
    // The usable sample nearest to the source time shown at `outputTime` (the earlier of two).
    const TelemetrySample *sampleFor(const Prepared &prepared, double outputTime) const;
    MapEntry entryFor(const Prepared &prepared, const TelemetrySample &sample, double outputTime) const;
};
