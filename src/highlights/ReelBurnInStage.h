#pragma once

#include "highlights/CompilationMapEntriesBox.h"
#include "highlights/CompilationTimestampMap.h"
#include "model/DisplayLocale.h"
#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetrySymbols.h"

#include <QImage>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

// What the burn-in stage of the reel compositor reads of one composition instruction: the
// clip's switches, telemetry, time mapping, map panels and logo. Immutable once built; shared
// read-only by the compositing thread (the map box is the only shared mutable part, behind its
// own lock).
struct ReelBurnInSettings {
    bool burnTelemetryBar = false;
    bool burnGMeter = false;
    bool burnHUD = false;
    bool burnEnergyBar = false;
    bool burnZBounce = false;
    bool burnTimestamp = false;
    std::shared_ptr<const std::vector<TelemetrySample>> telemetry; // the event's samples in time order
    std::optional<TelemetrySymbols> telemetrySymbols;
    bool hasAutopilotTier = false;
    SpeedUnit speedUnit;
    double eventStartUnixTime = 0;
    CompilationTimestampMap timestampMap;
    double plateCompStart = 0; // reel second at which the clip starts
    double speedFactor = 1;    // event time = t × speedFactor + sourceTimeOffset
    double sourceTimeOffset = 0;
    std::shared_ptr<CompilationMapEntriesBox> mapBox; // null: the clip has no map
    bool mapFadeEdges = true;
    bool burnLogo = false;
    QImage logoImage;
    QString localeName = displaylocale::currentName();
    std::optional<QTimeZone> timeZone; // of the timestamp; local time when absent

    // Whether the burn-in stage leaves every frame as it is (no overlay, badge, map or logo
    // switched on), so a frame that needs nothing else can go out as its source picture.
    bool drawsNothing() const;
};

// Burns a reel frame's overlays into its picture, in order: the telemetry overlay, the pulsing
// "↩ REPLAY" badge, the map panel with its address and the logo. Each element is drawn with
// source-over straight onto the picture, which gives the same pixels as drawing it on a
// transparent layer first and laying that over.
//
// Stateless; thread-safe for distinct pictures. Never fails: an element that cannot be drawn
// is left out.
class ReelBurnInStage
{
  public:
    // `picture`: the frame (32-bit, ARGB32_Premultiplied is fastest) of W × H; `t`: the frame's
    // composition time in seconds.
    static void apply(QImage &picture, double t, const ReelBurnInSettings &settings);
    static void apply(QPainter &painter, double W, double H, double t, const ReelBurnInSettings &settings);

    // The sample for event time `eventSeconds`: the nearest (earlier on a tie) when less than
    // 2.0 s away.
    static const TelemetrySample *sampleFor(const std::vector<TelemetrySample> &samples, double eventSeconds);
    // The map panel for clip time `clipTime`: the only entry whatever its time, else the nearest
    // (earlier on a tie); nothing without entries.
    static std::optional<CompilationMapEntry> mapEntryFor(const std::vector<CompilationMapEntry> &entries,
                                                          double clipTime);
};
