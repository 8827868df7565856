/*
 * Burns a reel frame's overlays into it. These are the telemetry overlay from the event sample
 * nearest the frame's event time, a replay badge, a map panel and a logo, with sizes scaled from a
 * 1920-pixel-wide reference. The QImage overload opens a painter on a 32-bit picture and hands off
 * to the QPainter overload. That overload works out clip time from plateCompStart and asks the
 * timestamp map whether the frame is a replay and which source second to print. drawsNothing
 * repeats the same guards so that callers can skip painting, so the two must change together.
 */
#include "highlights/ReelBurnInStage.h"

#include "highlights/CompilationTelemetryOverlay.h"
#include "telemetry/TelemetryLookup.h"
#include "telemetry/overlay/ExportOverlayElements.h"
#include "telemetry/overlay/NearestLookup.h"
#include "telemetry/overlay/OverlayText.h"

#include <QPainter>

#include <cmath>

const TelemetrySample *ReelBurnInStage::sampleFor(const std::vector<TelemetrySample> &samples,
                                                  double eventSeconds)
{
    return telemetrylookup::nearestSample(samples, eventSeconds, 2.0);
}

std::optional<CompilationMapEntry>
ReelBurnInStage::mapEntryFor(const std::vector<CompilationMapEntry> &entries, double clipTime)
{
    // A single entry is returned for any clipTime, NaN included, before any nearest search.
    if (entries.size() == 1)
        return entries.front();
    const auto index =
        nearestIndex(entries, clipTime, [](const CompilationMapEntry &e) { return e.clipTime; });
    // When nearestIndex yields no index, the frame gets no map panel.
    if (!index)
        return std::nullopt;
    return entries[*index];
}

bool ReelBurnInSettings::drawsNothing() const
{
    // Mirrors the conditions under which apply() draws each element.
    const bool telemetry =
        (burnTelemetryBar || burnGMeter || burnHUD || burnEnergyBar || burnZBounce || burnTimestamp) &&
        this->telemetry && !this->telemetry->empty() && telemetrySymbols;
    const bool logo = burnLogo && !logoImage.isNull() && logoImage.height() > 0;
    // A map box counts as drawing even if it would find no entry for a frame, so a clip with a map
    // always goes through the painter.
    return !telemetry && !burnTimestamp && !mapBox && !logo;
}

void ReelBurnInStage::apply(QImage &picture, double t, const ReelBurnInSettings &settings)
{
    // Pictures of any other depth are left unchanged, as is one the painter cannot open.
    if (picture.isNull() || picture.depth() != 32)
        return;
    QPainter painter(&picture);
    if (!painter.isActive())
        return;
    apply(painter, picture.width(), picture.height(), t, settings);
}

void ReelBurnInStage::apply(QPainter &painter, double W, double H, double t,
                            const ReelBurnInSettings &settings)
{
    // Negated comparisons also reject NaN sizes.
    if (!(W > 0) || !(H > 0))
        return;
    // u scales pixel sizes to the frame width. At 1280 wide, u is about 0.667, so the 220-unit map
    // panel is about 147 px.
    const double u = W / 1920.0;
    // clipTime counts from the clip's start in the reel and drives the timestamp map and the map
    // panel. Telemetry instead uses event time, below.
    const double clipTime = t - settings.plateCompStart;
    const CompilationTimestampMap::Result mapped = settings.timestampMap.lookup(clipTime);

    // Telemetry overlay.
    const bool anyTelemetrySwitch = settings.burnTelemetryBar || settings.burnGMeter || settings.burnHUD ||
                                    settings.burnEnergyBar || settings.burnZBounce || settings.burnTimestamp;
    if (anyTelemetrySwitch && settings.telemetry && !settings.telemetry->empty() &&
        settings.telemetrySymbols) {
        // Example: t 12, speedFactor 0.5 and offset 30 give event second 36.
        const double eventSeconds = t * settings.speedFactor + settings.sourceTimeOffset;
        if (const TelemetrySample *sample = sampleFor(*settings.telemetry, eventSeconds)) {
            CompilationOverlayInputs in;
            in.width = W;
            in.height = H;
            in.sample = *sample;
            in.symbols = *settings.telemetrySymbols;
            in.burnTelemetryBar = settings.burnTelemetryBar;
            in.burnGMeter = settings.burnGMeter;
            in.burnHUD = settings.burnHUD;
            in.burnEnergyBar = settings.burnEnergyBar;
            in.burnZBounce = settings.burnZBounce;
            in.burnTimestamp = settings.burnTimestamp;
            in.hasAutopilotTier = settings.hasAutopilotTier;
            in.isReplay = mapped.isReplay;
            in.blinkerPhase = overlaytext::reelBlinkPhase(eventSeconds);
            in.speedUnit = settings.speedUnit;
            in.eventStartUnixTime = settings.eventStartUnixTime;
            in.timestampSeconds = mapped.sourceSeconds;
            in.localeName = settings.localeName;
            in.timeZone = settings.timeZone;
            // save and restore keep the overlay's pen, brush and transform from leaking into the
            // badge, map and logo drawn after it.
            painter.save();
            drawCompilationTelemetryOverlay(painter, in);
            painter.restore();
        }
    }

    OverlayCanvas canvas(painter, W, H);

    // Replay badge: independent of the telemetry, only with the timestamp switched on.
    if (mapped.isReplay && settings.burnTimestamp)
        drawReplayPill(canvas, overlaytext::replayPulseAlpha(t));

    // Map panel.
    if (settings.mapBox) {
        if (const auto entry = settings.mapBox->entryFor(clipTime)) {
            const double S = 220 * u;
            // The square panel sits 16 units in from the bottom-right corner.
            const QRectF panel(W - S - 16 * u, H - S - 16 * u, S, S);
            std::optional<QString> address = entry->address;
            // An entry without its own address falls back to the clip-wide address from the box.
            if (!address)
                address = settings.mapBox->clipAddress();
            // The compositor draws on one thread; its panels repeat from frame to frame.
            thread_local MapPanelCache cache;
            drawMapPanel(canvas, panel, 10 * u, entry->image, settings.mapFadeEdges, address, &cache,
                         entry->attribution);
        }
    }

    // Logo: its margins stay 10 pixels whatever the frame size.
    if (settings.burnLogo && !settings.logoImage.isNull() && settings.logoImage.height() > 0) {
        // The logo is 5.5% of the frame height, and its width follows its aspect. A 1080-high
        // frame gives about 59 px, so a 2:1 logo is about 119 px wide.
        const double h = 0.055 * H;
        const double w = h * settings.logoImage.width() / settings.logoImage.height();
        canvas.drawImage(QRectF(W - w - 10, 10, w, h), settings.logoImage);
    }
}
