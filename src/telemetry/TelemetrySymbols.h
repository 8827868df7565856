#pragma once

#include <QImage>

// The pictures that burned-in telemetry draws, rendered once per build and only read afterwards.
//
// Each field is a bitmap or a null image when that picture could not be made (the drawing then
// leaves its place empty). QImage is implicitly shared and never written after render(), so
// copies share the bitmaps and may be read on any thread at once.
struct TelemetrySymbols {
    QImage speedometer;        // "speedometer", white, s
    QImage steeringWheel;      // "steeringwheel", white, 2s
    QImage pedalAccelWhite;    // "pedal.accelerator", white, s
    QImage pedalAccelGreen;    // "pedal.accelerator", system green, s
    QImage pedalBrakeDim;      // "pedal.brake", white at 0.3, s
    QImage pedalBrakeRed;      // "pedal.brake", system red, s, bold
    QImage autopilotDim;       // "steeringwheel.and.hands", white at 0.3, s
    QImage autopilotBlue;      // "steeringwheel.and.hands", sRGB (0.2, 0.5, 1), s, bold
    QImage hudSteeringWheel;   // "steeringwheel", white at 0.85, s × 60/28
    QImage hudPedalAccelWhite; // "pedal.accelerator", white at 0.35, s × 34/28
    QImage hudPedalAccelGreen; // "pedal.accelerator", system green, s × 34/28
    QImage hudPedalBrakeDim;   // "pedal.brake", white at 0.3, s × 34/28
    QImage hudPedalBrakeRed;   // "pedal.brake", system red, s × 34/28, bold
    QImage carSilhouette;      // the "CarSilhouette" picture at its own size, untinted

    // Renders every picture at base point size `pointSize` (the builders pass 28), `scale` device
    // pixels per point (2 keeps them sharp when a 3840-wide frame draws them at twice the size).
    // Never fails as a whole: a picture that cannot be made stays null. Needs a QGuiApplication;
    // runs on any thread. The glyphs come from the shared cache of tinted symbols (Symbols::
    // cachedTinted), so a size met before costs no SVG parse.
    static TelemetrySymbols render(double pointSize, double scale = 2.0);

    // The "CarSilhouette" picture, or a null image when it is missing.
    static QImage loadCarSilhouetteImage(double scale = 2.0);
};
