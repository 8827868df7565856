#pragma once

#include "model/DisplayLocale.h"
#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetrySymbols.h"

#include <QString>
#include <QTimeZone>

#include <optional>

class QPainter;

// Everything one burned-in telemetry overlay of a reel frame is drawn from.
struct CompilationOverlayInputs {
    double width = 1920;  // W: render width in pixels
    double height = 1080; // H
    TelemetrySample sample;
    TelemetrySymbols symbols;
    bool burnTelemetryBar = false;
    bool burnGMeter = false;
    bool burnHUD = false;
    bool burnEnergyBar = false;
    bool burnZBounce = false;
    bool burnTimestamp = false;
    bool hasAutopilotTier = false;
    bool isReplay = false;
    bool blinkerPhase = true;
    SpeedUnit speedUnit;
    double eventStartUnixTime = 0; // seconds since 1970; ≤ 0: no timestamp
    double timestampSeconds = 0;   // the frame's source time
    // Locale for the speed unit's "auto" and time zone of the timestamp; the user's by default.
    QString localeName = displaylocale::currentName();
    std::optional<QTimeZone> timeZone;
};

// Draws the burned-in telemetry of one reel frame: bar, G-meter, Z-bounce meter, energy bar,
// heads-up panel and timestamp, each when its switch is on, in that order.
//
// `painter` draws on a transparent W × H picture (one unit a pixel, origin top-left); the layout is
// laid out bottom-up with lengths in u = W / 1920. Stateless and thread-safe (one painter per
// thread); cannot fail. Values that are not finite draw "–" or nothing.
void drawCompilationTelemetryOverlay(QPainter &painter, const CompilationOverlayInputs &inputs);
// How far (in u) the bar and its gauges stand above their base places: the bar spans 76u…132u
// from the bottom edge, the G-meter and Z-bounce boxes 20u…188u, as in the event export.
inline constexpr double kCompilationGaugeLift = 50;

// The frame's timestamp text, as the viewer and the event export write a frame's date
// (frameDateText) in the locale localeName ("en_US"), in `zone` (local time when absent), or
// empty when the date cannot be formed.
QString compilationTimestampText(double eventStartUnixTime, double timestampSeconds,
                                 const std::optional<QTimeZone> &zone,
                                 const QString &localeName = displaylocale::currentName());

// Layout values of the bar (u = W / 1920): width 722.6u, or 924.1u with an Autopilot state, centred.
struct CompilationBarLayout {
    double u = 1;
    double barWidth = 0;
    double x0 = 0;
    bool hasAutopilotSlots = false;
    static CompilationBarLayout make(double width, const TelemetrySample &sample);
};
