#pragma once

#include <QRectF>

// Where every burned-in element of an event export sits on a frame of W × H pixels. Rectangles
// are in the overlay's own system: origin at the bottom-left corner, y upward, x/y the
// rectangle's bottom-left corner. Every length is a multiple of the scale s = W / 1920, so a
// 1920-wide frame draws at the design size; the energy bar's track follows H.
//
// Pure value computed from the frame size and whether the telemetry bar carries the Autopilot
// cell; no drawing.
struct ExportOverlayLayout {
    double W = 0;
    double H = 0;
    double s = 0;
    bool autopilotCell = false;

    ExportOverlayLayout(double width, double height, bool hasAutopilotTier);

    // Telemetry bar: 56 s high, 76 s above the bottom edge, centred horizontally.
    double barWidth() const { return (autopilotCell ? 924.1 : 722.6) * s; }
    QRectF bar() const;
    // Left edges of the bar's cells, relative to the bar's left edge (already scaled).
    struct BarCells {
        double leftArrowCentre, brake, brakeText, steering, steeringText, speed, speedText, accelerator,
            acceleratorText, gear, autopilot, autopilotText, rightArrowCentre;
        double dividers[7];
        int dividerCount;
    };
    BarCells barCells() const;

    QRectF gMeter() const;         // 168 s square, 32 s right of the bar, bottom at 20 s
    QRectF zBounce() const;        // 168 s square, 32 s left of the bar, bottom at 20 s
    QRectF energyTrack() const;    // x 12 s, 12 s wide, 0.4 H high, centred on H / 2
    QRectF headsUpDisplay() const; // 220 s × 290 s, 20 s from the left and top edges
    QRectF mapPanel() const;       // 220 s square, 16 s from the right and top edges
    // The badge for a picture of the given pixel size: 100 s high, 10 s from right and bottom.
    QRectF badge(double pixelWidth, double pixelHeight) const;
};
