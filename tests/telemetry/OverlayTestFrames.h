#pragma once

#include "telemetry/overlay/ExportOverlayRenderer.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>

// Frames and probes shared by the overlay tests: mid-grey frames, y-up pixel reads and symbols
// drawn as solid blocks in their tint (so probes do not depend on the artwork).
namespace overlaytest
{

inline const QColor midGrey(128, 128, 128);

inline QImage greyFrame(int w, int h)
{
    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    frame.fill(midGrey);
    return frame;
}

// The colour at (x, yUp) in the overlay's bottom-left system.
inline QColor at(const QImage &frame, double x, double yUp)
{
    return frame.pixelColor(int(std::floor(x)), frame.height() - 1 - int(std::floor(yUp)));
}

inline bool isGrey(const QColor &c, int tolerance = 2)
{
    return std::abs(c.red() - 128) <= tolerance && std::abs(c.green() - 128) <= tolerance &&
           std::abs(c.blue() - 128) <= tolerance;
}

// Symbols as blocks 3:4 (w:h) in their tint; the car 2:1.
inline OverlaySymbols blockSymbols()
{
    return OverlaySymbols(
        [](const QString &, int height, QFont::Weight, const QColor &tint) {
            QImage img(height * 3 / 4, height, QImage::Format_ARGB32_Premultiplied);
            img.fill(tint);
            return img;
        },
        [](const QString &name) {
            if (name != QLatin1String("CarSilhouette"))
                return QImage();
            QImage car(200, 100, QImage::Format_ARGB32_Premultiplied);
            car.fill(Qt::yellow);
            return car;
        });
}

inline TelemetrySample sampleAt(double seconds)
{
    TelemetrySample s;
    s.time = MediaTime::fromSeconds(seconds);
    s.speedKMH = 100;
    s.gearState = TelemetrySample::GearState::drive;
    return s;
}

} // namespace overlaytest
