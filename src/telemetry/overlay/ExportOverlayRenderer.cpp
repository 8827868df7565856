/*
 * Turns one output time into the burned-in overlays of a frame. The output time is shifted by the
 * range start, mapped through the edit segments to a source time, and the nearest telemetry entry
 * within a second drives the bar, meters, energy bar and HUD. The map panel is picked by output
 * time, the timestamp by source time, and the badge is drawn last, so later elements paint over
 * earlier ones. The private formatter and map cache persist across frames, and the caller's
 * SmoothedG carries the easing from frame to frame, so frames must come in presentation order.
 */
#include "telemetry/overlay/ExportOverlayRenderer.h"

#include "platform/map/RouteAddressLookup.h"

#include "model/DisplayLocale.h"
#include "model/TimestampFormatter.h"
#include "telemetry/overlay/ExportOverlayElements.h"
#include "telemetry/overlay/NearestLookup.h"
#include "telemetry/overlay/OverlayText.h"

#include <QPainter>

#include <cmath>

std::optional<QString> ExportOverlayInputs::mapAddress(const MapEntry::Choice &choice) const
{
    // With a lookup set, the entry's own address is ignored and route 0's step at the entry's list
    // index is asked for instead, which is why a Choice carries its index.
    return mapAddresses ? mapAddresses->addressAt(0, choice.index) : choice.address;
}

ExportOverlayInputs ExportOverlayInputs::fromConfiguration(const ExportConfiguration &config)
{
    ExportOverlayInputs in;
    // Without an in-point, output time zero is edit time zero.
    in.rangeStart = config.inPoint.value_or(MediaTime::zero());
    in.speedUnit = config.speedUnit;
    in.burnTelemetryBar = config.burnTelemetryBar;
    in.burnHUD = config.burnHUD;
    in.burnGMeter = config.burnGMeter;
    in.burnZBounce = config.burnZBounce;
    in.burnEnergyBar = config.burnEnergyBar;
    in.mapFadeEdges = config.mapFadeEdges;
    in.burnTimestamp = config.burnTimestamp;
    in.timestampFormat = config.timestampFormat;
    in.burnPromoBadge = config.burnPromoBadge;
    return in;
}

struct ExportOverlayRenderer::Private {
    OverlaySymbols symbols;
    QString localeName;
    std::unique_ptr<TimestampFormatter> formatter; // made on first use, kept for the export
    QByteArray timeZoneId;
    MapPanelCache mapCache;
};

ExportOverlayRenderer::ExportOverlayRenderer(ExportOverlayInputs inputs, OverlaySymbols symbols,
                                             const QString &localeName, const QByteArray &timeZoneId)
    : inputs_(std::move(inputs)), d(std::make_unique<Private>())
{
    d->symbols = std::move(symbols);
    // Empty names fall back to the current display locale and time zone, so the formatter built
    // later always gets a concrete pair.
    d->localeName = localeName.isEmpty() ? displaylocale::currentName() : localeName;
    d->timeZoneId = timeZoneId.isEmpty() ? displaylocale::currentTimeZoneId() : timeZoneId;
}

ExportOverlayRenderer::~ExportOverlayRenderer() = default;

const TelemetryEntry *ExportOverlayRenderer::sampleFor(const std::vector<TelemetryEntry> &entries,
                                                       double sourceSeconds)
{
    // nearestIndex picks the earliest of equally near entries; an empty list gives no index and so
    // a null sample.
    const auto index =
        nearestIndex(entries, sourceSeconds, [](const TelemetryEntry &e) { return e.sourceTime; });
    if (!index)
        return nullptr;
    const TelemetryEntry &entry = entries[*index];
    // NaN distances fail the comparison and give no sample.
    return std::abs(entry.sourceTime - sourceSeconds) < 1.0 ? &entry : nullptr;
}

void ExportOverlayRenderer::drawExportOverlays(QImage &frame, double outputSeconds, SmoothedG &smoothing)
{
    // Only 32-bit images are painted; any other frame returns untouched and the smoothing is not
    // advanced.
    if (frame.isNull() || frame.depth() != 32)
        return;
    QPainter painter(&frame);
    if (!painter.isActive())
        return;
    drawExportOverlays(painter, frame.width(), frame.height(), outputSeconds, smoothing);
}

void ExportOverlayRenderer::drawExportOverlays(QPainter &painter, double W, double H, double outputSeconds,
                                               SmoothedG &smoothing)
{
    // The negated comparisons also turn away NaN sizes, which a plain `<= 0` test would let
    // through.
    if (!(W > 0) || !(H > 0))
        return;
    const ExportOverlayInputs &in = inputs_;
    OverlayCanvas canvas(painter, W, H);
    const ExportOverlayLayout layout(W, H, in.hasAutopilotTier);
    // Example: a range start of 5 s and an output time of 2 s give edit time 7 s, which the
    // segments then map to source time.
    const double t = in.rangeStart.seconds() + outputSeconds;
    const double source = EditSegment::sourceSeconds(t, in.segments, in.sourceDuration);

    if (const TelemetryEntry *entry = sampleFor(in.telemetryEntries, source)) {
        const TelemetrySample &sample = entry->sample;
        const ExportFrameResources resources =
            ExportFrameResources::prepare(canvas, d->symbols, sample, outputSeconds);
        // With the HUD on, the bar is left out even when switched on.
        if (in.burnTelemetryBar && !in.burnHUD)
            drawExportTelemetryBar(canvas, layout, sample, resources, d->symbols, in.speedUnit,
                                   d->localeName);
        // Updated before the meters read it and only on frames with a sample, so a frame without
        // telemetry keeps the last eased values.
        smoothing.update(sample);
        if (in.burnGMeter)
            drawExportGMeter(canvas, layout, sample, smoothing);
        if (in.burnZBounce)
            drawExportZBounce(canvas, layout, smoothing, d->symbols);
        if (in.burnEnergyBar)
            drawExportEnergyBar(canvas, layout, smoothing);
        if (in.burnHUD)
            drawExportHeadsUpDisplay(canvas, layout, sample, resources, d->symbols, in.speedUnit,
                                     in.hasAutopilotTier, d->localeName);
    }

    // Map entries are laid out on output time, and with no distance limit the nearest snapshot
    // stays on screen between entries.
    if (const auto map = nearestMapEntry(in.mapEntries, outputSeconds))
        drawMapPanel(canvas, layout.mapPanel(), 10 * canvas.s, map->image, in.mapFadeEdges,
                     in.mapAddress(*map), &d->mapCache, map->attribution);

    if (in.burnTimestamp && in.eventStart) {
        const bool replay = EditSegment::isReplay(t, in.segments, in.sourceDuration);
        // Built once, on the first frame that draws a timestamp; the us format forces "en_US" as
        // the locale while the date pattern still comes from the display locale.
        if (!d->formatter) {
            const QString locale =
                in.timestampFormat == TimestampFormat::us ? QStringLiteral("en_US") : d->localeName;
            d->formatter = std::make_unique<TimestampFormatter>(in.timestampFormat.dateFormat(d->localeName),
                                                                locale, d->timeZoneId);
        }
        // Event start plus the source offset gives this frame's wall-clock time; a non-finite
        // result draws empty text while the replay pill still shows.
        const double when = *in.eventStart + source;
        const QString text = std::isfinite(when) ? d->formatter->format(when) : QString();
        drawTimestampText(canvas, text, replay, in.burnHUD);
        if (replay)
            drawReplayPill(canvas, overlaytext::replayPulseAlpha(t));
    }

    // Drawn after every other element, so the badge lies on top.
    if (in.burnPromoBadge)
        drawBadge(canvas, layout, in.badgeImage);
}
