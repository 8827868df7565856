#pragma once

#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/overlay/ExportOverlayLayout.h"
#include "telemetry/overlay/MapEntry.h"
#include "telemetry/overlay/OverlayCanvas.h"
#include "telemetry/overlay/OverlaySymbols.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

#include <optional>

struct SmoothedG;

// The elements of an event export's overlay, each drawn onto the shared canvas. Used by
// ExportOverlayRenderer (and the reel's burn-in stage for the map panel and replay pill).

// Prepared once per frame that has a sample and shared by the telemetry bar and the heads-up
// display.
struct ExportFrameResources {
    QFont baseFont;
    QString autopilotLabel;
    bool autopilotEngaged = false;
    bool leftLit = false;
    bool rightLit = false;
    QColor acceleratorTint;
    QColor brakeTint;
    QColor brakeTextColour;
    QImage speedometer;
    QImage steeringWheel;
    QImage accelerator;
    QImage brake;

    static ExportFrameResources prepare(const OverlayCanvas &canvas, OverlaySymbols &symbols,
                                        const TelemetrySample &sample, double outputSeconds);
};

void drawExportTelemetryBar(const OverlayCanvas &c, const ExportOverlayLayout &layout,
                            const TelemetrySample &sample, const ExportFrameResources &r,
                            OverlaySymbols &symbols, SpeedUnit unit, const QString &localeName);
void drawExportGMeter(const OverlayCanvas &c, const ExportOverlayLayout &layout,
                      const TelemetrySample &sample, const SmoothedG &g);
void drawExportZBounce(const OverlayCanvas &c, const ExportOverlayLayout &layout, const SmoothedG &g,
                       OverlaySymbols &symbols);
void drawExportEnergyBar(const OverlayCanvas &c, const ExportOverlayLayout &layout, const SmoothedG &g);
void drawExportHeadsUpDisplay(const OverlayCanvas &c, const ExportOverlayLayout &layout,
                              const TelemetrySample &sample, const ExportFrameResources &r,
                              OverlaySymbols &symbols, SpeedUnit unit, bool hasAutopilotTier,
                              const QString &localeName);

// What the map panel made for earlier frames: the clipped and faded picture and the blurred
// shadows of the address lines. Panels change only every refresh interval, so frames in between
// reuse them; the pixels are the same as drawing anew. Bounded; not thread-safe (one per drawer).
struct MapPanelCache {
    qint64 pictureKey = 0;
    double size = 0;
    double radius = 0;
    bool fade = false;
    bool valid = false;
    QString attribution;
    QImage panel;
    QHash<QString, QImage> shadows;
};

// The square map picture with its rounded corners and optional radial fade, at the y-up
// rectangle `panel` (size m), and the address lines centred under it. A null picture shows a
// dark grey square. Address lines are plain text elided to the panel's width; lines that would
// fall below the frame are left out. The map source's `attribution`, when given, is drawn at the
// foot of the square after the fade, so it shows on every panel. `cache` may be null.
void drawMapPanel(const OverlayCanvas &c, const QRectF &panel, double cornerRadius, const QImage &picture,
                  bool fadeEdges, const std::optional<QString> &address, MapPanelCache *cache = nullptr,
                  const QString &attribution = {});
// The map picture alone, m × m pixels (m truncated), clipped and faded; null for m < 1.
QImage mapPanelPicture(double m, double cornerRadius, const QImage &picture, bool fadeEdges);

// The pulsing "↩ REPLAY" pill at the bottom left, at alpha `alpha`.
void drawReplayPill(const OverlayCanvas &c, double alpha);
// The timestamp line with its black outline at the top: at 20 s from the left, or centred.
void drawTimestampText(const OverlayCanvas &c, const QString &text, bool replay, bool centred);
// The badge picture in the bottom-right corner, 100 s high, at alpha 0.85.
void drawBadge(const OverlayCanvas &c, const ExportOverlayLayout &layout, const QImage &badge);
