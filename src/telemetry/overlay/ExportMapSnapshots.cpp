/*
 * Builds the map snapshots for an export. Times are laid out at a fixed interval over the output,
 * and each one is mapped through the edit to a source time. For each source time the code finds
 * the nearest telemetry entry with a usable position within 10 s and renders a square map around
 * it with the thinned route and a heading marker. makeEntries thins the route once and passes it
 * to every makeEntry call; the reverse geocoder, when given, is waited on for each entry's
 * address.
 */
#include "telemetry/overlay/ExportMapSnapshots.h"

#include "platform/map/MapRenderer.h"
#include "platform/map/ReverseGeocoder.h"
#include "telemetry/TelemetryLookup.h"
#include "telemetry/overlay/NearestLookup.h"

#include <QStringList>

#include <cmath>

namespace exportmap
{

double refreshInterval(double configured)
{
    return telemetrylookup::usableMapRefreshInterval(configured);
}

std::vector<double> snapshotTimes(double outputDuration, double interval)
{
    std::vector<double> times;
    interval = refreshInterval(interval);
    // The negated comparison also rejects NaN; isfinite rejects infinity.
    if (!(outputDuration > 0) || !std::isfinite(outputDuration))
        return times;
    for (long k = 0; k < 200000; ++k) {
        // Each time is computed as interval × k instead of a running sum, so rounding does not
        // build up; e.g. 1.2 s at 0.5 s gives 0, 0.5 and 1.0.
        const double t = interval * double(k);
        if (t >= outputDuration)
            break;
        times.push_back(t);
    }
    return times;
}

bool hasUsablePosition(const TelemetrySample &sample)
{
    const GeoCoordinate c{sample.latitude, sample.longitude};
    return c.isValid() && !(c.latitude == 0 && c.longitude == 0);
}

namespace
{

// The entry nearest to `index` (searching both ways) with a usable position within `window`
// seconds of `seconds`.
const TelemetryEntry *positioned(const std::vector<TelemetryEntry> &entries, size_t index, double seconds,
                                 double window)
{
    // The search widens step by step, checking index − step before index + step, so the earlier
    // entry wins a tie; step 0 checks index twice.
    for (size_t step = 0; step < entries.size(); ++step) {
        bool inWindow = false;
        for (const long i : {long(index) - long(step), long(index) + long(step)}) {
            if (i < 0 || size_t(i) >= entries.size())
                continue;
            const TelemetryEntry &e = entries[size_t(i)];
            if (std::abs(e.sourceTime - seconds) > window)
                continue;
            inWindow = true;
            if (hasUsablePosition(e.sample))
                return &e;
        }
        // The search stops at the first step past 0 where neither candidate lies within the
        // window, so entries further out are never checked.
        if (!inWindow && step > 0)
            return nullptr;
    }
    return nullptr;
}

std::optional<QString> addressOf(ReverseGeocoder *geocoder, const GeoCoordinate &position)
{
    if (!geocoder)
        return std::nullopt;
    // Waited for on this thread: a later answer fills a slot of its own, never this frame.
    const auto answer = reverseGeocodeAndWait(*geocoder, position);
    return answer ? reverseGeocodeAddressText(*answer) : std::nullopt;
}

} // namespace

std::vector<GeoCoordinate> routeOf(const std::vector<TelemetryEntry> &entries)
{
    // Thinned to a few thousand points: more do not show at panel size.
    std::vector<GeoCoordinate> route;
    size_t usable = 0;
    for (const TelemetryEntry &e : entries)
        usable += hasUsablePosition(e.sample);
    // E.g. 10 000 usable positions give stride 2 and 5 000 points; below 8 000 usable positions,
    // all of them are kept.
    const size_t stride = std::max<size_t>(1, usable / 4000);
    size_t seen = 0;
    for (const TelemetryEntry &e : entries)
        if (hasUsablePosition(e.sample) && seen++ % stride == 0)
            route.push_back({e.sample.latitude, e.sample.longitude});
    return route;
}

std::optional<MapEntry> makeEntry(const ExportOverlayInputs &inputs, std::span<const GeoCoordinate> route,
                                  double outputTime, int pixelSize, ReverseGeocoder *geocoder)
{
    const std::vector<TelemetryEntry> &entries = inputs.telemetryEntries;
    if (entries.empty() || pixelSize < 1)
        return std::nullopt;
    // The output time is offset by the range start and mapped through the edit segments to a
    // source time.
    const double source = EditSegment::sourceSeconds(inputs.rangeStart.seconds() + outputTime,
                                                     inputs.segments, inputs.sourceDuration);
    const auto index = nearestIndex(entries, source, [](const TelemetryEntry &e) { return e.sourceTime; });
    // Without a nearest index, or without a usable position within 10 s, there is no entry.
    const TelemetryEntry *e = index ? positioned(entries, *index, source, 10.0) : nullptr;
    if (!e)
        return std::nullopt;
    const GeoCoordinate here{e->sample.latitude, e->sample.longitude};
    MapEntry entry;
    entry.outputTime = outputTime;
    entry.coord = {here.latitude, here.longitude};
    MapRenderer::Scene scene;
    scene.camera = MapCamera{here, 500, 0};
    scene.route = route;
    MapRenderer::Marker marker{here};
    // A non-finite heading leaves the marker without one.
    if (std::isfinite(e->sample.heading))
        marker.heading = e->sample.heading;
    scene.marker = marker;
    entry.image = MapRenderer::render(scene, QSize(pixelSize, pixelSize));
    entry.address = addressOf(geocoder, here);
    return entry;
}

std::vector<MapEntry> makeEntries(const ExportOverlayInputs &inputs, double outputDuration, double interval,
                                  int pixelSize, ReverseGeocoder *geocoder)
{
    std::vector<MapEntry> result;
    if (inputs.telemetryEntries.empty() || pixelSize < 1)
        return result;
    const std::vector<GeoCoordinate> route = routeOf(inputs.telemetryEntries);
    for (const double t : snapshotTimes(outputDuration, interval))
        if (auto entry = makeEntry(inputs, route, t, pixelSize, geocoder))
            result.push_back(std::move(*entry));
    return result;
}

} // namespace exportmap
