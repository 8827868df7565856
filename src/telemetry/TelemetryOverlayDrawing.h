#pragma once

#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetrySymbols.h"

#include <QSizeF>

#include <optional>

class QPainter;

// The twelve inputs of the viewer's telemetry bar, built by the viewer window from its state.
struct TelemetryOverlayNSView {
    std::optional<TelemetrySample> sample;
    bool blinkerPhase = true;
    double smoothGForceX = 0; // G dot right (+) / left, in ring radii
    double smoothGForceY = 0; // G dot up (+) / down
    double smoothZForce = 0;  // car up (+) / down, in full travels
    bool showBar = true;
    bool showGMeter = true;
    bool showZBounce = true;
    SpeedUnit speedUnit = SpeedUnit::auto_;
    bool hasFSD = false; // carried for the host; nothing drawn depends on it
    bool hasAutopilotTier = false;
    bool showNoData = false;
};

// Draws the viewer's telemetry bar with its G-meter and bounce meter: the painter of the bar's
// host view. The view is laid out bottom-up (y = 0 at the bottom edge of `bounds`), lengths in
// u = bounds width ÷ 1920; the gauges reach from y = −30u, below the view. The gauges' labels
// and the no-data text keep the overlays' legibility floor (telemetrydrawing::kMinimumTextSize)
// when 10u (18u) would be smaller; the bar's own labels are kept at least that large by the
// viewer's layout.
//
// Keeps the tinted icons between draws (rendered again only when u passes a step of a ladder of
// sizes, or the device pixel ratio changes), so one object per host view. GUI thread only, like
// the view.
class TelemetryOverlayDrawing
{
  public:
    struct Layout {
        double u = 1;
        double barWidth = 0; // T: 722.6u, or 924.1u with the Autopilot element
        double x0 = 0;
        double gaugeSide = 0; // G = 168u
        double gMeterX = 0;   // left edge of the G-meter
        double zBounceX = 0;  // left edge of the bounce meter
        double gaugeY = 0;    // bottom of both gauges (−30u)
    };
    static Layout layout(double width, bool hasAutopilotTier);

    // Clamped G dot offset in ring radii, or nothing when a value is not finite.
    static std::optional<QPointF> gDot(double smoothGForceX, double smoothGForceY);

    void drawOverlay(QPainter &painter, QSizeF bounds, const TelemetryOverlayNSView &inputs);

    // The u the icons are rendered at for a drawing at u: the next step up of a ladder of device
    // pixel sizes four steps per doubling apart (u itself when it is not positive and finite).
    static double iconRenderU(double u, double devicePixelRatio);

  private:
    const TelemetrySymbols &icons(double u, double devicePixelRatio);

    TelemetrySymbols m_icons;
    double m_iconsU = -1;
    double m_iconsScale = -1;
};
