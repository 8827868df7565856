#pragma once

#include "platform/map/GeoCoordinate.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "telemetry/overlay/MapEntry.h"

#include <optional>
#include <span>

#include <vector>

class ReverseGeocoder;

// Prepares the map snapshots an event export burns in: one per refresh interval of the output,
// each drawn offline by MapRenderer around the car's position at that moment (the route of the
// whole event, the position marker and its heading), with the address the geocoder knows.
//
// Pure functions of their inputs; safe on any thread (the geocoder's own rules aside).
namespace exportmap
{

// The interval to use: the configured seconds, or 0.5 when not above 0 or not finite.
double refreshInterval(double configured);

// Output times 0, i, 2i, … below `outputDuration` (at least the one at 0 for a positive
// duration; none otherwise), at most 200 000 of them.
std::vector<double> snapshotTimes(double outputDuration, double interval);

// Whether a sample's position can be drawn: finite, within range and not the (0, 0) the cars
// send when they have none.
bool hasUsablePosition(const TelemetrySample &sample);

// The entries for an export of `outputDuration` seconds over the edit and telemetry of `inputs`,
// pictures of `pixelSize` pixels square. A moment with no usable position within 10 s of its
// source time gets no entry (the panel then shows the nearest other one). The geocoder (may be
// null) is asked once per entry; only answers given before it returns are used.
// The whole route of the telemetry's usable positions, thinned to a few thousand points.
std::vector<GeoCoordinate> routeOf(const std::vector<TelemetryEntry> &entries);
// One entry for `outputTime`, or nothing without a usable position near it.
std::optional<MapEntry> makeEntry(const ExportOverlayInputs &inputs, std::span<const GeoCoordinate> route,
                                  double outputTime, int pixelSize, ReverseGeocoder *geocoder = nullptr);

std::vector<MapEntry> makeEntries(const ExportOverlayInputs &inputs, double outputDuration, double interval,
                                  int pixelSize, ReverseGeocoder *geocoder = nullptr);

} // namespace exportmap
