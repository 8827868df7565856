/*
 * Builds the map panels burnt into reel clips. For a clip that burns a map, clipMapSteps() keeps
 * the samples with a position and splits the clip's output duration into refresh steps; each step
 * gets a 220 by 220 map centred on the sample nearest the source time it shows, with the clip's
 * route and a position dot. Every path uses clipMapSteps(), so the route points handed to the
 * address lookup line up with panel step indices. Panels are made all at once, lazily through a
 * box's painter, or appended into existing boxes clip by clip until cancelled.
 */
#include "highlights/ReelMapPanels.h"

#include "platform/map/MapProjection.h"
#include "platform/map/MapRenderer.h"
#include "platform/map/MapServices.h"
#include "platform/map/ReverseGeocoder.h"
#include "platform/map/RouteAddressLookup.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace reelmappanels
{

namespace
{
constexpr QSize kPanelSize(220, 220);

// Waits for the answer (the geocoder may give it later, on this thread's event loop or from
// another thread); a lookup that times out leaves the address as it was. Null geocoder: none.
std::optional<QString> reelPanelAddress(ReverseGeocoder *geocoder, const TelemetrySample &sample,
                                        const std::atomic<bool> *cancelled)
{
    if (!geocoder)
        return std::nullopt;
    const auto answer = reverseGeocodeAndWait(*geocoder, {sample.latitude, sample.longitude}, cancelled);
    if (!answer)
        return std::nullopt;
    return reverseGeocodeAddressText(*answer);
}
} // namespace

std::vector<TelemetrySample> usableSamples(const CompilationClip &clip,
                                           const std::vector<TelemetrySample> &telemetry)
{
    std::vector<TelemetrySample> usable;
    for (const TelemetrySample &sample : telemetry) {
        const double t = sample.time.seconds();
        // Keeps samples inside the clip's in and out points, ends included; latitude and longitude
        // both zero counts as no position. Order is kept.
        if (t >= clip.inSeconds && t <= clip.outSeconds && (sample.latitude != 0 || sample.longitude != 0))
            usable.push_back(sample);
    }
    return usable;
}

int stepCount(double outputDuration, double interval)
{
    // A zero, negative, NaN or infinite interval, or a non-finite duration, gives one step, so
    // nothing divides by zero or counts without end.
    if (!(interval > 0) || !std::isfinite(interval) || !std::isfinite(outputDuration))
        return 1;
    // Example: 10 s of output refreshed every 3 s gives ceil(3.33) = 4 steps; a zero or negative
    // duration still gives 1, and the cap keeps the int cast in range.
    const double steps = std::ceil(outputDuration / interval);
    return steps < 1 ? 1 : static_cast<int>(std::min(steps, 1e6));
}

const TelemetrySample &sampleForStep(const std::vector<TelemetrySample> &usable, double targetSeconds)
{
    // Needs a non-empty list, as usable[0] is read first. Of equally near samples the first wins,
    // since only a strictly smaller distance replaces it.
    size_t best = 0;
    double bestDistance = std::abs(usable[0].time.seconds() - targetSeconds);
    for (size_t i = 1; i < usable.size(); ++i) {
        const double distance = std::abs(usable[i].time.seconds() - targetSeconds);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return usable[best];
}

namespace
{
// One clip's map steps: its samples with a position, and for each refresh step the time in the
// panel list and the sample nearest to the source time the step shows.
struct ClipMapSteps {
    std::vector<TelemetrySample> usable;
    int count = 0;
    double inSeconds = 0;
    double speed = 1;
    double interval = 0;

    // Step times are output seconds; the source time shown is scaled by the clip's speed from its
    // in point. Example: in point 100, speed 2, interval 3: step 2 sits at 6 s and shows the
    // sample nearest 112 s.
    double seconds(int step) const { return step * interval; }
    const TelemetrySample &sample(int step) const
    {
        return sampleForStep(usable, inSeconds + speed * seconds(step));
    }
};

// Clip `clip`'s steps; none when it burns no map or has no sample with a position.
std::optional<ClipMapSteps> clipMapSteps(const Inputs &inputs, size_t clip)
{
    const CompilationClip &c = inputs.clips[clip];
    if (!c.burnMap)
        return std::nullopt;
    ClipMapSteps steps;
    steps.usable = usableSamples(c, inputs.telemetry[clip]);
    if (steps.usable.empty())
        return std::nullopt;
    steps.count = stepCount(inputs.outputDurations[clip], inputs.refreshInterval);
    steps.inSeconds = c.inSeconds;
    steps.speed = inputs.averageSpeeds[clip];
    steps.interval = inputs.refreshInterval;
    return steps;
}
} // namespace

QImage drawMapPanelImage(const TelemetrySample &sample, const std::vector<TelemetrySample> &route,
                         PanelTiles *tiles, QString *credit)
{
    // Cleared first so a failed snapshot leaves no stale credit.
    if (credit)
        credit->clear();
    const MapCamera camera{{sample.latitude, sample.longitude}, 500, sample.heading};
    MapRenderer::Style style;
    if (tiles && tiles->tiles && tiles->tiles->drawsTiles()) {
        style.tiles = tiles->tiles;
        style.look = MapLook::muted;
        // Waits for the tiles this exact view needs; a failed wait turns waiting off, so later
        // panels sharing this PanelTiles no longer wait.
        if (tiles->waiting) {
            const auto keys = MapRenderer::tilesFor(MapProjection(camera, QSizeF(kPanelSize)), 1.0,
                                                    tiles->tiles->maxZoom());
            if (!tiles->tiles->waitFor(keys, MapLook::muted, tiles->timeoutMs, tiles->cancel))
                tiles->waiting = false;
        }
    }
    bool drewTiles = false;
    const QImage snapshot = MapRenderer::snapshot(camera, kPanelSize, 1.0, style, &drewTiles);
    // A failed snapshot gives a null panel.
    if (snapshot.isNull())
        return {};
    if (credit)
        *credit = MapRenderer::credit(style, drewTiles);
    QImage panel(kPanelSize, QImage::Format_ARGB32_Premultiplied);
    panel.fill(Qt::transparent);
    QPainter painter(&panel);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.85);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(kPanelSize)), snapshot);
    painter.setOpacity(1.0);
    // The route and dot use the same camera and size as the snapshot, so they line up with the map
    // centred on the sample.
    const MapProjection projection(camera, QSizeF(kPanelSize));
    // The clip's whole usable route is drawn, not only the part up to this step; fewer than two
    // points draw no line.
    if (route.size() >= 2) {
        QPainterPath path(projection.point({route[0].latitude, route[0].longitude}));
        for (size_t i = 1; i < route.size(); ++i)
            path.lineTo(projection.point({route[i].latitude, route[i].longitude}));
        QPen pen(QColor::fromRgbF(0.3f, 0.6f, 1.0f, 0.85f), 3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    const QPointF dot = projection.point({sample.latitude, sample.longitude});
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.2f, 0.5f, 1.0f, 1.0f));
    painter.drawEllipse(dot, 7, 7);
    painter.setBrush(Qt::white);
    painter.drawEllipse(dot, 3, 3);
    return panel;
}

std::shared_ptr<RouteAddressLookup> exportAddressLookup(const Inputs &inputs,
                                                        std::shared_ptr<ReverseGeocoder> geocoder,
                                                        std::shared_ptr<const std::atomic<bool>> cancelled,
                                                        int timeoutMs, double waitShare)
{
    if (!geocoder)
        return nullptr;
    RouteAddressLookup::Options options;
    // One route per clip, empty for clips without steps, so route i and point k match addressAt(i,
    // k) in the panel loops.
    options.routes.resize(inputs.clips.size());
    for (size_t i = 0; i < inputs.clips.size(); ++i) {
        const std::optional<ClipMapSteps> steps = clipMapSteps(inputs, i);
        if (!steps)
            continue;
        options.routes[i].reserve(size_t(steps->count));
        for (int k = 0; k < steps->count; ++k) {
            const TelemetrySample &sample = steps->sample(k);
            options.routes[i].push_back({sample.latitude, sample.longitude});
        }
    }
    options.geocoder = std::move(geocoder);
    options.timeoutMs = timeoutMs;
    options.cancel = std::move(cancelled);
    options.waitShare = waitShare;
    return std::make_shared<RouteAddressLookup>(std::move(options));
}

std::vector<std::vector<CompilationMapEntry>> collectCompilationMapEntries(const Inputs &inputs,
                                                                           ReverseGeocoder *geocoder,
                                                                           const std::atomic<bool> *cancelled)
{
    std::vector<std::vector<CompilationMapEntry>> all(inputs.clips.size());
    // A passed geocoder is wrapped with an empty owner, so it is not deleted here and the caller
    // must keep it alive through the call; otherwise the program's geocoder is owned here. The
    // cancel flag is wrapped the same way.
    std::shared_ptr<ReverseGeocoder> lookups =
        geocoder ? std::shared_ptr<ReverseGeocoder>(std::shared_ptr<void>(), geocoder)
                 : std::shared_ptr<ReverseGeocoder>(MapServices::shared().geocoder());
    const std::shared_ptr<RouteAddressLookup> addresses =
        exportAddressLookup(inputs, std::move(lookups),
                            std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), cancelled));
    // One PanelTiles serves every panel of the call, so after one failed tile wait no later panel
    // waits.
    PanelTiles tiles{MapServices::shared().tiles(), 10000, cancelled};
    for (size_t i = 0; i < inputs.clips.size(); ++i) {
        const std::optional<ClipMapSteps> steps = clipMapSteps(inputs, i);
        if (!steps)
            continue;
        for (int k = 0; k < steps->count; ++k) {
            // After cancellation every step still gets an entry, drawn without tiles.
            const bool stop = cancelled && cancelled->load();
            const std::optional<QString> address =
                addresses ? addresses->addressAt(i, size_t(k)) : std::nullopt;
            QString credit;
            QImage panel =
                drawMapPanelImage(steps->sample(k), steps->usable, stop ? nullptr : &tiles, &credit);
            all[i].push_back({steps->seconds(k), std::move(panel), address, credit});
        }
    }
    return all;
}

std::shared_ptr<CompilationMapEntriesBox> exportMapBox(const Inputs &inputs, size_t clip,
                                                       std::shared_ptr<const RouteAddressLookup> addresses,
                                                       std::shared_ptr<const std::atomic<bool>> cancelled)
{
    if (clip >= inputs.clips.size())
        return nullptr;
    std::optional<ClipMapSteps> found = clipMapSteps(inputs, clip);
    if (!found)
        return nullptr;
    // The painter captures steps, tiles and the cancel pointer, so the box can paint any step
    // after this returns and the raw cancel pointer inside PanelTiles stays valid.
    auto steps = std::make_shared<const ClipMapSteps>(std::move(*found));
    auto tiles =
        std::make_shared<PanelTiles>(PanelTiles{MapServices::shared().tiles(), 10000, cancelled.get()});
    auto painter = [tiles, steps, addresses, clip, cancelled](int step) {
        const bool stop = cancelled && cancelled->load();
        const std::optional<QString> address =
            addresses ? addresses->addressAt(clip, size_t(step)) : std::nullopt;
        QString credit;
        QImage panel =
            drawMapPanelImage(steps->sample(step), steps->usable, stop ? nullptr : tiles.get(), &credit);
        return CompilationMapEntry{steps->seconds(step), std::move(panel), address, credit};
    };
    return std::make_shared<CompilationMapEntriesBox>(steps->count, steps->interval, std::move(painter));
}

void renderCompilationMapEntries(const std::vector<std::shared_ptr<CompilationMapEntriesBox>> &boxes,
                                 const Inputs &inputs, const std::atomic<bool> &cancelled,
                                 ReverseGeocoder *geocoder)
{
    // The program's geocoder, if used, lives only until this returns.
    std::unique_ptr<ReverseGeocoder> programGeocoder;
    if (!geocoder) {
        programGeocoder = MapServices::shared().geocoder();
        geocoder = programGeocoder.get();
    }
    PanelTiles tiles{MapServices::shared().tiles(), 10000, &cancelled};
    for (size_t i = 0; i < inputs.clips.size(); ++i) {
        // Cancellation is checked before each clip and each step; returning then leaves the boxes
        // partly filled.
        if (cancelled.load())
            return;
        if (i >= boxes.size() || !boxes[i])
            continue;
        const std::optional<ClipMapSteps> steps = clipMapSteps(inputs, i);
        if (!steps)
            continue;
        // The clip's address comes from its first usable sample and is set only when found; the
        // step entries carry no address.
        if (auto address = reelPanelAddress(geocoder, steps->usable.front(), &cancelled))
            boxes[i]->setClipAddress(address);
        for (int k = 0; k < steps->count; ++k) {
            if (cancelled.load())
                return;
            QString credit;
            QImage panel = drawMapPanelImage(steps->sample(k), steps->usable, &tiles, &credit);
            boxes[i]->append({steps->seconds(k), std::move(panel), std::nullopt, credit});
        }
    }
}

} // namespace reelmappanels
