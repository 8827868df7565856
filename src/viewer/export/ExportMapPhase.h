#pragma once

#include "platform/map/GeoCoordinate.h"
#include "platform/map/ReverseGeocoder.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/overlay/MapEntry.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <span>
#include <vector>

// The map snapshots of an event export: one 220×220 picture per refresh interval of the
// output, centred on the car at the source time that the encode loop shows at that output
// time, turned to its heading, with the route and a marker, and the last address found.
struct ExportMapPhase {
    // Draws one snapshot; null when none can be made (the entry then has no image).
    using Snapshotter = std::function<QImage(const GeoCoordinate &centre, double heading,
                                             std::span<const GeoCoordinate> route)>;

    std::vector<TelemetrySample> telemetry; // time order
    double rangeStartSeconds = 0;           // edit-timeline In point (or 0)
    double rangeEndSeconds = 0;
    double refreshInterval = 0.5; // not finite or not positive reads as 0.5
    // Source time shown at an output time (the encode loop's mapping); identity when unset.
    std::function<double(double outputSeconds)> sourceSecondsAt;
    Snapshotter snapshotter; // the offline map renderer when unset
    // No addresses when null. Its answer is waited for (see reverseGeocodeAndWait), on the
    // calling thread, whose event loop runs meanwhile; a geocoder that lets one lookup time out
    // is not asked again in this run.
    ReverseGeocoder *geocoder = nullptr;
    int geocoderTimeoutMs = 5000;
    std::function<void(QString)> status;
    // Read before every step and while an address is awaited: once set, run() returns at once
    // with the entries made so far (the export is being abandoned).
    const std::atomic<bool> *cancel = nullptr;

    std::vector<MapEntry> run() const;

    static QImage renderSnapshot(const GeoCoordinate &centre, double heading,
                                 std::span<const GeoCoordinate> route);
};
