/*
 * Makes the map pictures of an export from the telemetry samples that carry a usable position.
 * prepare() keeps the samples whose source time falls within the stretch the range shows, and
 * keeps their positions as the route. Each step takes the kept sample nearest to the source time
 * its output time maps to. run() walks the steps one refresh interval apart. Before drawing a step
 * it may wait for that step's tiles and for its address from a RouteAddressLookup, then draws
 * through the snapshotter or renderSnapshot. entryAt() and stepPositions() use the same
 * preparation and the same choice of sample, so they agree with run()'s steps.
 */
#include "viewer/export/ExportMapPhase.h"

#include "platform/map/MapRenderer.h"
#include "platform/map/RouteAddressLookup.h"
#include "viewer/export/ExportSettings.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

int ExportMapPhase::panelPixels(int frameWidth)
{
    // Scales in proportion to 220 at 1920 and truncates, so a 1280-wide frame gives int(146.67) =
    // 146. The result never falls below 1, so even a very narrow frame still gets a picture.
    return std::max(1, int(220.0 * frameWidth / 1920.0));
}

bool ExportMapPhase::hasUsablePosition(const TelemetrySample &sample)
{
    const GeoCoordinate c{sample.latitude, sample.longitude};
    // A valid coordinate at exactly (0, 0) is still refused.
    return c.isValid() && !(c.latitude == 0 && c.longitude == 0);
}

MapCamera ExportMapPhase::snapshotCamera(const GeoCoordinate &centre, double heading)
{
    // A heading that is not finite, such as NaN, is drawn as 0.
    return MapCamera{centre, 500, std::isfinite(heading) ? heading : 0.0};
}

std::vector<TileKey> ExportMapPhase::snapshotTiles(const GeoCoordinate &centre, double heading, int pixelSize,
                                                   const MapTileProvider &tiles)
{
    // An empty list here means run() and entryAt() have no tiles to wait for.
    if (!tiles.drawsTiles() || pixelSize < 1)
        return {};
    // Framed as a 220-point square and scaled by pixelSize / 220, the same way renderSnapshot
    // frames it, so the tiles waited for are the ones it draws.
    const MapProjection projection(snapshotCamera(centre, heading), QSizeF(220, 220));
    return MapRenderer::tilesFor(projection, pixelSize / 220.0, tiles.maxZoom());
}

QImage ExportMapPhase::renderSnapshot(const GeoCoordinate &centre, double heading,
                                      std::span<const GeoCoordinate> route, int pixelSize,
                                      const std::shared_ptr<MapTileProvider> &tiles, QString *credit)
{
    // Cleared first, so every early return leaves the credit empty.
    if (credit)
        credit->clear();
    if (pixelSize < 1 || pixelSize > 16384)
        return {};
    // Framed in points as the panel is laid out, drawn at the export's pixels: a larger frame
    // shows the same ground in more detail rather than a stretched picture.
    const QSize points(220, 220);
    const double scale = pixelSize / 220.0;
    const MapCamera camera = snapshotCamera(centre, heading);
    MapRenderer::Style style;
    style.tiles = tiles;
    style.look = MapLook::muted;
    bool drewTiles = false;
    // drewTiles decides whether the credit names the street map or stays empty over the grid.
    const QImage ground = MapRenderer::snapshot(camera, points, scale, style, &drewTiles);
    if (ground.isNull())
        return {};
    if (credit)
        *credit = MapRenderer::credit(style, drewTiles);
    // The painter's own scale maps the points onto the pixels: a device pixel ratio would do so
    // only from 1 up, and a frame narrower than 1920 has fewer pixels than points.
    QImage picture(ground.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts transparent, so wherever the ground is drawn at 85 % opacity the frame below shows
    // partly through.
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.scale(scale, scale);
        painter.setOpacity(0.85);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(points)), ground);
        // Opacity is reset so the route, which carries its own 0.85 alpha, and the marker are not
        // faded a second time.
        painter.setOpacity(1.0);
        const MapProjection projection(camera, QSizeF(points));
        MapRenderer::Route line;
        line.colour = QColor::fromRgbF(0.3f, 0.6f, 1.0f, 0.85f);
        MapRenderer::drawRoute(painter, projection, route, line);
        MapRenderer::Marker marker;
        marker.position = centre;
        MapRenderer::drawMarker(painter, projection, marker);
    }
    return picture;
}

ExportMapPhase::Prepared ExportMapPhase::prepare() const
{
    Prepared prepared;
    // Positions of the source stretch the range shows.
    const double srcFrom = sourceSecondsAt ? sourceSecondsAt(0) : rangeStartSeconds;
    const double srcTo =
        sourceSecondsAt ? sourceSecondsAt(rangeEndSeconds - rangeStartSeconds) : rangeEndSeconds;
    const double lo = std::min(srcFrom, srcTo);
    const double hi = std::max(srcFrom, srcTo);
    for (const TelemetrySample &s : telemetry) {
        const double t = s.time.seconds();
        if (t >= lo && t <= hi && hasUsablePosition(s))
            prepared.gps.push_back(&s);
    }
    prepared.route.reserve(prepared.gps.size());
    for (const TelemetrySample *s : prepared.gps)
        prepared.route.push_back(GeoCoordinate{s->latitude, s->longitude});
    return prepared;
}

const TelemetrySample *ExportMapPhase::sampleFor(const Prepared &prepared, double outputTime) const
{
    // The caller must make sure gps is not empty, as entryAt, stepPositions and run all do.
    // Because the samples are in time order and the test is a strict <, the earlier of two equally
    // near samples wins: for a target of 10.5 with samples at 10 and 11, the one at 10 is kept.
    const double target = sourceSecondsAt ? sourceSecondsAt(outputTime) : rangeStartSeconds + outputTime;
    const TelemetrySample *best = prepared.gps.front();
    double bestDistance = std::abs(best->time.seconds() - target);
    for (const TelemetrySample *s : prepared.gps) {
        const double d = std::abs(s->time.seconds() - target);
        if (d < bestDistance) {
            best = s;
            bestDistance = d;
        }
    }
    return best;
}

MapEntry ExportMapPhase::entryFor(const Prepared &prepared, const TelemetrySample &sample,
                                  double outputTime) const
{
    const GeoCoordinate position{sample.latitude, sample.longitude};
    MapEntry entry;
    entry.outputTime = outputTime;
    entry.coord = {sample.latitude, sample.longitude};
    QString credit;
    entry.image = snapshotter
                      ? snapshotter(position, sample.heading, prepared.route, pixelSize)
                      : renderSnapshot(position, sample.heading, prepared.route, pixelSize, tiles, &credit);
    // With a snapshotter, the attribution is the provider's, or the credit left empty when there
    // is no provider. Without one, it is renderSnapshot's credit. A null image gets no
    // attribution.
    if (!entry.image.isNull())
        entry.attribution = snapshotter && tiles ? tiles->attribution() : credit;
    return entry;
}

std::optional<MapEntry> ExportMapPhase::entryAt(double outputTime, bool waitForTiles) const
{
    const Prepared prepared = prepare();
    if (prepared.gps.empty())
        return std::nullopt;
    const TelemetrySample &sample = *sampleFor(prepared, outputTime);
    if (waitForTiles && tiles)
        tiles->waitFor(snapshotTiles({sample.latitude, sample.longitude}, sample.heading, pixelSize, *tiles),
                       MapLook::muted, tileTimeoutMs, cancel);
    return entryFor(prepared, sample, outputTime);
}

std::vector<GeoCoordinate> ExportMapPhase::stepPositions() const
{
    std::vector<GeoCoordinate> positions;
    const Prepared prepared = prepare();
    if (prepared.gps.empty())
        return positions;
    // Uses the same interval and step count as run(), so position j lines up with run()'s address
    // request for step j.
    const double interval = ExportSettings::sanitisedRefreshInterval(refreshInterval);
    const int steps = stepCount();
    positions.reserve(size_t(steps));
    for (int j = 0; j < steps; ++j) {
        const TelemetrySample *best = sampleFor(prepared, j * interval);
        positions.push_back({best->latitude, best->longitude});
    }
    return positions;
}

std::vector<MapEntry> ExportMapPhase::run() const
{
    std::vector<MapEntry> entries;
    auto stopped = [this]() { return cancel && cancel->load(std::memory_order_relaxed); };
    const Prepared prepared = prepare();
    if (prepared.gps.empty())
        return entries;
    const double interval = ExportSettings::sanitisedRefreshInterval(refreshInterval);
    const int steps = stepCount();
    if (status)
        status(QStringLiteral("Rendering map snapshots…"));
    std::unique_ptr<RouteAddressLookup> addresses;
    if (geocoder) {
        RouteAddressLookup::Options lookup;
        lookup.routes = {stepPositions()};
        // Aliasing shared_ptrs with no owner only point at the geocoder and at cancel. Nothing is
        // freed through them, which is why the geocoder must outlive run(). A null cancel gives a
        // null pointer.
        lookup.geocoder = std::shared_ptr<ReverseGeocoder>(std::shared_ptr<void>(), geocoder);
        lookup.timeoutMs = geocoderTimeoutMs;
        lookup.cancel = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), cancel);
        addresses = std::make_unique<RouteAddressLookup>(std::move(lookup));
    }
    // A provider that draws no tiles is never waited for.
    bool waitForTiles = tiles && tiles->drawsTiles();
    for (int j = 0; j < steps; ++j) {
        // The count is shown even when the export was abandoned meanwhile (the lookups run
        // beside the steps and may end it first).
        if (j % 10 == 0 && status)
            status(QStringLiteral("Rendering map %1 of %2…").arg(j + 1).arg(steps));
        if (stopped())
            return entries;
        const double outputTime = j * interval;
        const TelemetrySample *best = sampleFor(prepared, outputTime);
        const GeoCoordinate position{best->latitude, best->longitude};
        std::optional<QString> address;
        if (addresses) {
            // Blocks until this step's address, route 0 and step j, is ready. Cancel is checked
            // again afterwards because the wait may have ended early.
            address = addresses->addressAt(0, size_t(j));
            if (stopped())
                return entries;
        }
        if (waitForTiles) {
            const std::vector<TileKey> keys = snapshotTiles(position, best->heading, pixelSize, *tiles);
            // Waits for at most tileTimeoutMs. The stopped() check below separates a cancel from a
            // plain timeout.
            if (!tiles->waitFor(keys, MapLook::muted, tileTimeoutMs, cancel))
                waitForTiles = false; // a server this slow is not waited for again in this run
            if (stopped())
                return entries;
        }
        MapEntry entry = entryFor(prepared, *best, outputTime);
        entry.address = address;
        entries.push_back(std::move(entry));
        // Reported after each step has been appended, so done equals entries.size().
        if (progress)
            progress(j + 1, steps);
    }
    return entries;
}

int ExportMapPhase::stepCount() const
{
    const double interval = ExportSettings::sanitisedRefreshInterval(refreshInterval);
    // A reversed or empty range has length 0, which gives ceil(0) = 0 steps; the clamp below
    // raises that to one step at output time 0.
    const double length = std::max(0.0, rangeEndSeconds - rangeStartSeconds);
    // A stored interval can be any positive number: the steps stay bounded (a day at 0.5 s).
    constexpr double kMostSteps = 200000;
    // The 1e-9 keeps rounding noise just above a whole number from adding a step: 10 s at 0.5
    // gives 20 steps, not 21. A 10.2 s range gives 20.4, rounded up to 21 steps at 0, 0.5 … 10.
    const double steps = std::ceil(length / interval - 1e-9);
    // An infinite quotient, from a tiny interval over a long range, becomes the cap. The result
    // always lies between 1 and 200 000.
    return int(std::clamp(std::isfinite(steps) ? steps : kMostSteps, 1.0, kMostSteps));
}
