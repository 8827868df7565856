#include "viewer/export/ExportOverlayLayers.h"

#include "model/DisplayLocale.h"
#include "model/TimestampFormatter.h"
#include "telemetry/overlay/OverlayText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Rows per band of a layer's drawn area: each band composites only its drawn columns.
constexpr int kBandRows = 32;

template <typename T> void put(QByteArray &key, const T &value)
{
    key.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// What the telemetry elements show of a sample: every field but its identity and time, so
// consecutive samples that draw the same (a parked car) share one drawing.
void putSample(QByteArray &key, const TelemetrySample &s)
{
    put(key, s.speedKMH);
    put(key, s.latitude);
    put(key, s.longitude);
    put(key, s.steeringAngle);
    put(key, s.acceleratorPosition);
    put(key, s.heading);
    put(key, s.accelX);
    put(key, s.accelY);
    put(key, s.accelZ);
    put(key, char(s.brakeApplied));
    put(key, char(s.blinkerLeft));
    put(key, char(s.blinkerRight));
    put(key, s.gearState ? int(*s.gearState) : -1);
    put(key, s.autopilotState ? int(*s.autopilotState) : -1);
}

// Where a layer has pixels: one span of columns per band of rows (empty when the band is clear).
std::vector<QRect> drawnSpans(const QImage &layer)
{
    std::vector<QRect> spans;
    const int W = layer.width();
    for (int top = 0; top < layer.height(); top += kBandRows) {
        const int bottom = std::min(layer.height(), top + kBandRows);
        int left = W;
        int right = -1;
        for (int y = top; y < bottom; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(layer.constScanLine(y));
            int x = 0;
            while (x < left && line[x] == 0)
                ++x;
            if (x == W)
                continue;
            left = std::min(left, x);
            int r = W - 1;
            while (r > right && line[r] == 0)
                --r;
            right = std::max(right, r);
        }
        if (right >= left)
            spans.emplace_back(QPoint(left, top), QPoint(right, bottom - 1));
    }
    return spans;
}
} // namespace

struct ExportOverlayLayers::Layer {
    bool enabled = false;
    std::unique_ptr<ExportOverlayRenderer> renderer;
    QImage image;
    std::vector<QRect> spans;
    QByteArray key;     // the inputs of the last frame seen
    bool seen = false;  // `key` holds a frame's inputs
    bool valid = false; // `image` holds the drawing of `key`
};

ExportOverlayLayers::ExportOverlayLayers(const ExportOverlayInputs &inputs, QSize frameSize,
                                         std::optional<Placement> placement)
    : m_inputs(inputs), m_size(frameSize), m_placement(std::move(placement)),
      m_telemetry(std::make_unique<Layer>()), m_rest(std::make_unique<Layer>())
{
    // The telemetry layer: the elements that need a sample. Without samples nothing of them
    // is ever drawn.
    ExportOverlayInputs telemetry = inputs;
    telemetry.mapEntries.clear();
    telemetry.burnTimestamp = false;
    telemetry.burnPromoBadge = false;
    m_telemetry->enabled = drawsTelemetry(inputs);
    if (m_telemetry->enabled)
        m_telemetry->renderer = std::make_unique<ExportOverlayRenderer>(std::move(telemetry));

    // The rest: map, timestamp (its place follows burnHUD, so the switch stays) and badge.
    // Without samples the telemetry elements never draw here.
    ExportOverlayInputs rest = inputs;
    rest.telemetryEntries.clear();
    m_rest->enabled = drawsRest(inputs);
    if (m_rest->enabled)
        m_rest->renderer = std::make_unique<ExportOverlayRenderer>(std::move(rest));
    if (inputs.burnTimestamp && inputs.eventStart) {
        const QString localeName = displaylocale::currentName();
        const QString locale =
            inputs.timestampFormat == TimestampFormat::us ? QStringLiteral("en_US") : localeName;
        m_formatter = std::make_unique<TimestampFormatter>(inputs.timestampFormat.dateFormat(localeName),
                                                           locale, displaylocale::currentTimeZoneId());
    }
}

ExportOverlayLayers::~ExportOverlayLayers() = default;

bool ExportOverlayLayers::drawsTelemetry(const ExportOverlayInputs &in)
{
    return !in.telemetryEntries.empty() &&
           (in.burnTelemetryBar || in.burnHUD || in.burnGMeter || in.burnZBounce || in.burnEnergyBar);
}

bool ExportOverlayLayers::drawsRest(const ExportOverlayInputs &in)
{
    return !in.mapEntries.empty() || (in.burnTimestamp && in.eventStart) || in.burnPromoBadge;
}

void ExportOverlayLayers::advance(const ExportOverlayInputs &in, double outputSeconds, SmoothedG &smoothing)
{
    if (in.telemetryEntries.empty())
        return;
    const double t = in.rangeStart.seconds() + outputSeconds;
    const double source = EditSegment::sourceSeconds(t, in.segments, in.sourceDuration);
    if (const TelemetryEntry *entry = ExportOverlayRenderer::sampleFor(in.telemetryEntries, source))
        smoothing.update(entry->sample);
}

void ExportOverlayLayers::draw(QImage &frame, double outputSeconds, const SmoothedG &before)
{
    if (frame.isNull() || frame.size() != m_size || frame.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const ExportOverlayInputs &in = m_inputs;
    const double t = in.rangeStart.seconds() + outputSeconds;
    const double source = EditSegment::sourceSeconds(t, in.segments, in.sourceDuration);

    if (m_telemetry->enabled) {
        QByteArray key;
        if (const TelemetryEntry *entry = ExportOverlayRenderer::sampleFor(in.telemetryEntries, source)) {
            const TelemetrySample &s = entry->sample;
            key.reserve(128);
            putSample(key, s);
            if (in.burnGMeter || in.burnZBounce || in.burnEnergyBar) {
                put(key, before.gx);
                put(key, before.gy);
                put(key, before.z);
            }
            if (s.blinkerLeft || s.blinkerRight)
                put(key, char(overlaytext::exportBlinkPhase(outputSeconds)));
        }
        use(*m_telemetry, key, frame, outputSeconds, before);
    }

    if (m_rest->enabled) {
        QByteArray key;
        if (const auto map = nearestMapEntry(in.mapEntries, outputSeconds)) {
            put(key, map->image.cacheKey());
            const std::optional<QString> address = in.mapAddress(*map);
            key.append(address ? address->toUtf8() : QByteArray("\x01none"));
            key.append('\0');
        }
        if (m_formatter) {
            const bool replay = EditSegment::isReplay(t, in.segments, in.sourceDuration);
            const double when = *in.eventStart + source;
            key.append(std::isfinite(when) ? m_formatter->format(when).toUtf8() : QByteArray());
            key.append('\0');
            put(key, char(replay));
            if (replay)
                put(key, overlaytext::replayPulseAlpha(t));
        }
        use(*m_rest, key, frame, outputSeconds, before);
    }
}

void ExportOverlayLayers::use(Layer &layer, const QByteArray &key, QImage &frame, double outputSeconds,
                              const SmoothedG &before)
{
    if (layer.seen && key == layer.key) {
        // The same inputs as the frame before: from the second such frame on, the drawing is
        // kept in the layer and only composited.
        if (!layer.valid)
            render(layer, outputSeconds, before);
        compose(layer, frame);
        return;
    }
    layer.key = key;
    layer.seen = true;
    layer.valid = false;
    if (m_placement) {
        // A placed element is small: drawn through its layer every time, so a frame's pixels do
        // not depend on which frames this drawer saw before (a layer's edges blend a little
        // differently from a drawing straight onto the frame), and any worker gives them alike.
        render(layer, outputSeconds, before);
        compose(layer, frame);
        return;
    }
    // New inputs: drawn straight onto the frame. Inputs that change every frame (a moving car)
    // so cost no more than drawing without layers.
    ++m_redraws;
    SmoothedG smoothing = before;
    layer.renderer->drawExportOverlays(frame, outputSeconds, smoothing);
}

void ExportOverlayLayers::render(Layer &layer, double outputSeconds, SmoothedG smoothing)
{
    ++m_redraws;
    if (layer.image.isNull()) {
        layer.image =
            QImage(m_placement ? m_placement->clip.size() : m_size, QImage::Format_ARGB32_Premultiplied);
        if (layer.image.isNull())
            return;
        layer.image.fill(Qt::transparent);
    } else {
        // Only what the last drawing lit needs clearing.
        for (const QRect &span : layer.spans)
            for (int y = span.top(); y <= span.bottom(); ++y)
                std::memset(layer.image.scanLine(y) + size_t(span.left()) * 4, 0, size_t(span.width()) * 4);
    }
    if (m_placement) {
        QPainter painter(&layer.image);
        if (painter.isActive()) {
            painter.translate(m_placement->offset - QPointF(m_placement->clip.topLeft()));
            layer.renderer->drawExportOverlays(painter, m_placement->canvas.width(),
                                               m_placement->canvas.height(), outputSeconds, smoothing);
        }
    } else {
        layer.renderer->drawExportOverlays(layer.image, outputSeconds, smoothing);
    }
    layer.spans = drawnSpans(layer.image);
    layer.valid = true;
}

void ExportOverlayLayers::compose(Layer &layer, QImage &frame) const
{
    if (!layer.valid || layer.spans.empty())
        return;
    const QPoint origin = m_placement ? m_placement->clip.topLeft() : QPoint(0, 0);
    QPainter painter(&frame);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRect &span : layer.spans)
        painter.drawImage(origin + span.topLeft(), layer.image, span);
}
