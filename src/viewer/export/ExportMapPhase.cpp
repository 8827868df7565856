#include "viewer/export/ExportMapPhase.h"

#include "platform/map/MapRenderer.h"
#include "viewer/export/ExportSettings.h"

#include <cmath>

QImage ExportMapPhase::renderSnapshot(const GeoCoordinate &centre, double heading,
                                      std::span<const GeoCoordinate> route)
{
    MapRenderer::Scene scene;
    scene.camera = MapCamera{centre, 500, heading};
    scene.route = route;
    scene.marker = MapRenderer::Marker{centre};
    return MapRenderer::render(scene, QSize(220, 220));
}

std::vector<MapEntry> ExportMapPhase::run() const
{
    std::vector<MapEntry> entries;
    auto stopped = [this]() { return cancel && cancel->load(std::memory_order_relaxed); };
    // Positions of the source stretch the range shows; samples at exactly 0,0 have no fix.
    std::vector<const TelemetrySample *> gps;
    const double srcFrom = sourceSecondsAt ? sourceSecondsAt(0) : rangeStartSeconds;
    const double srcTo =
        sourceSecondsAt ? sourceSecondsAt(rangeEndSeconds - rangeStartSeconds) : rangeEndSeconds;
    const double lo = std::min(srcFrom, srcTo);
    const double hi = std::max(srcFrom, srcTo);
    for (const TelemetrySample &s : telemetry) {
        const double t = s.time.seconds();
        if (t >= lo && t <= hi && !(s.latitude == 0 && s.longitude == 0))
            gps.push_back(&s);
    }
    if (gps.empty())
        return entries;
    const double interval = ExportSettings::sanitisedRefreshInterval(refreshInterval);
    const double length = std::max(0.0, rangeEndSeconds - rangeStartSeconds);
    const int steps = std::max(1, int(std::ceil(length / interval - 1e-9)));
    std::vector<GeoCoordinate> route;
    route.reserve(gps.size());
    for (const TelemetrySample *s : gps)
        route.push_back(GeoCoordinate{s->latitude, s->longitude});
    if (status)
        status(QStringLiteral("Rendering map snapshots…"));
    std::optional<QString> lastAddress;
    ReverseGeocoder *lookups = geocoder;
    for (int j = 0; j < steps; ++j) {
        if (stopped())
            return entries;
        if (j % 10 == 0 && status)
            status(QStringLiteral("Rendering map %1 of %2…").arg(j + 1).arg(steps));
        const double outputTime = j * interval;
        const double target = sourceSecondsAt ? sourceSecondsAt(outputTime) : rangeStartSeconds + outputTime;
        const TelemetrySample *best = gps.front();
        double bestDistance = std::abs(best->time.seconds() - target);
        for (const TelemetrySample *s : gps) {
            const double d = std::abs(s->time.seconds() - target);
            if (d < bestDistance) {
                best = s;
                bestDistance = d;
            }
        }
        const GeoCoordinate position{best->latitude, best->longitude};
        if (j % 3 == 0 && lookups) {
            const auto answer = reverseGeocodeAndWait(*lookups, position, cancel, geocoderTimeoutMs);
            if (stopped())
                return entries;
            if (!answer)
                lookups = nullptr; // timed out: the geocoder is not waited for again
            else if (auto text = reverseGeocodeAddressText(*answer))
                lastAddress = text;
        }
        MapEntry entry;
        entry.outputTime = outputTime;
        entry.coord = {best->latitude, best->longitude};
        entry.image = snapshotter ? snapshotter(position, best->heading, route)
                                  : renderSnapshot(position, best->heading, route);
        entry.address = lastAddress;
        entries.push_back(std::move(entry));
    }
    return entries;
}
