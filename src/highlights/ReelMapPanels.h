#pragma once

#include "highlights/CompilationClip.h"
#include "highlights/CompilationMapEntriesBox.h"
#include "telemetry/TelemetrySample.h"

#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

class MapTileProvider;
class ReverseGeocoder;
class RouteAddressLookup;

// The map panels of a reel's clips: per refresh step of a clip a 220 × 220 map turned to the
// car's heading, 500 m up, with the clip's route and a dot at the car, and the address.
// Drawn by MapRenderer on the program's street map (MapServices, muted look; the grid without
// one); addresses from the given ReverseGeocoder, else the program's (none without one).
//
// Pure functions plus two jobs; everything may run on a worker thread.
namespace reelmappanels
{
// Samples within [In, Out] (both included) that have a position (latitude or longitude not 0).
std::vector<TelemetrySample> usableSamples(const CompilationClip &clip,
                                           const std::vector<TelemetrySample> &telemetry);
// ceil(output duration / interval), at least 1.
int stepCount(double outputDuration, double interval);
// The sample nearest to In + speed × step time (earlier on a tie).
const TelemetrySample &sampleForStep(const std::vector<TelemetrySample> &usable, double targetSeconds);
// The street map's tiles for the panels of one job: before each panel the job waits up to
// `timeoutMs` for the panel's tiles (a tile still missing is the grid); once a wait ran out,
// later panels take what has arrived. `cancel` ends a wait.
struct PanelTiles {
    std::shared_ptr<MapTileProvider> tiles;
    int timeoutMs = 10000;
    const std::atomic<bool> *cancel = nullptr;
    bool waiting = true;
};
// The panel: map at 0.85 opacity, the route (two positions or more), the dot. `credit`, when
// given, receives the credit of the street map it shows (empty over the grid alone).
QImage drawMapPanelImage(const TelemetrySample &sample, const std::vector<TelemetrySample> &route,
                         PanelTiles *tiles = nullptr, QString *credit = nullptr);

struct Inputs {
    std::vector<CompilationClip> clips;
    std::vector<std::vector<TelemetrySample>> telemetry;
    std::vector<double> outputDurations;
    std::vector<double> averageSpeeds;
    double refreshInterval = 0.5;
};

// Addresses: each lookup is waited for (see reverseGeocodeAndWait), so the geocoder may answer
// later; nothing of a call outlives it.

// The addresses of an export's panels: one RouteAddressLookup for the whole run, a route per
// clip (empty for clips without the map or positions) of the car's position at each step, so
// a street is asked for only where it may have changed, and once a lookup timed out no clip
// asks again. Null without a geocoder. `waitShare`: see RouteAddressLookup::Options.
std::shared_ptr<RouteAddressLookup> exportAddressLookup(const Inputs &inputs,
                                                        std::shared_ptr<ReverseGeocoder> geocoder,
                                                        std::shared_ptr<const std::atomic<bool>> cancelled,
                                                        int timeoutMs = 5000, double waitShare = 0);

// The export way: every clip's complete list (empty for clips without the map or positions),
// with the addresses of exportAddressLookup.
// `cancelled` ends the waits for tiles and addresses; the remaining panels are then drawn
// without waiting.
std::vector<std::vector<CompilationMapEntry>>
collectCompilationMapEntries(const Inputs &inputs, ReverseGeocoder *geocoder = nullptr,
                             const std::atomic<bool> *cancelled = nullptr);

// The export way, drawn per step: clip `clip`'s box (null when its map is off or it has no
// usable sample) whose panel for a step is drawn when the compositor first asks for it, with the
// step's address from `addresses` (exportAddressLookup of the same inputs, shared by every box
// of the run; none: no address), so the panels and addresses of an export taken in order are
// those of collectCompilationMapEntries while at most CompilationMapEntriesBox::kKeptPanels are
// held at once. `addresses` and `cancelled` (may be null) are kept by the box.
std::shared_ptr<CompilationMapEntriesBox> exportMapBox(const Inputs &inputs, size_t clip,
                                                       std::shared_ptr<const RouteAddressLookup> addresses,
                                                       std::shared_ptr<const std::atomic<bool>> cancelled);

// The preview way: appends each clip's panels to its box in step order (a reader sees a growing
// prefix) and sets the box's address once; stops at the next step once `cancelled` is set.
void renderCompilationMapEntries(const std::vector<std::shared_ptr<CompilationMapEntriesBox>> &boxes,
                                 const Inputs &inputs, const std::atomic<bool> &cancelled,
                                 ReverseGeocoder *geocoder = nullptr);
} // namespace reelmappanels
