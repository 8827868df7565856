/*
 * Produces the bitmaps the telemetry overlays draw: render fills one TelemetrySymbols by asking
 * the shared tinted-symbol cache for each glyph at a size derived from the base point size, and
 * takes the untinted car silhouette from a small cache of its own keyed by device scale.
 */
#include "telemetry/TelemetrySymbols.h"

#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"

#include <QMutex>

#include <map>

QImage TelemetrySymbols::loadCarSilhouetteImage(double scale)
{
    // Drawn at its own size whatever the overlay's: one picture per scale, read once.
    static QMutex mutex;
    // Keyed by the exact scale value and holding at most eight scales; a scale met after that is
    // read again on every call without being stored. A null image for a missing picture is stored
    // like any other.
    static std::map<double, QImage> byScale;
    // The lock is held across the read as well, so calls run one after another and never read the
    // same picture at once.
    QMutexLocker lock(&mutex);
    const auto found = byScale.find(scale);
    if (found != byScale.end())
        return found->second;
    const QImage image = Symbols::namedImage(u"CarSilhouette", scale);
    if (byScale.size() < 8)
        byScale.emplace(scale, image);
    return image;
}

TelemetrySymbols TelemetrySymbols::render(double s, double scale)
{
    using W = Symbols::Weight;
    const QColor white = Qt::white;
    auto whiteAt = [](double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); };
    const QColor green = systemcolors::green();
    const QColor red = systemcolors::red();
    const QColor blue = QColor::fromRgbF(0.2f, 0.5f, 1.0f, 1.0f);
    // Heads-up sizes follow the base: with s = 28, as the builders pass, the wheel is 60 points
    // and the pedals 34; with s = 14 they are 30 and 17.
    const double hudWheel = s * (60.0 / 28.0);
    const double hudPedal = s * (34.0 / 28.0);
    auto make = [&](const char16_t *name, double size, W weight, const QColor &tint) {
        return Symbols::cachedTinted(QStringView(name), size, weight, tint, scale);
    };

    TelemetrySymbols out;
    out.carSilhouette = loadCarSilhouetteImage(scale);
    out.speedometer = make(u"speedometer", s, W::regular, white);
    out.steeringWheel = make(u"steeringwheel", 2 * s, W::regular, white);
    out.pedalAccelWhite = make(u"pedal.accelerator", s, W::regular, white);
    out.pedalAccelGreen = make(u"pedal.accelerator", s, W::regular, green);
    out.pedalBrakeDim = make(u"pedal.brake", s, W::regular, whiteAt(0.3));
    out.pedalBrakeRed = make(u"pedal.brake", s, W::bold, red);
    out.autopilotDim = make(u"steeringwheel.and.hands", s, W::regular, whiteAt(0.3));
    out.autopilotBlue = make(u"steeringwheel.and.hands", s, W::bold, blue);
    out.hudSteeringWheel = make(u"steeringwheel", hudWheel, W::regular, whiteAt(0.85));
    out.hudPedalAccelWhite = make(u"pedal.accelerator", hudPedal, W::regular, whiteAt(0.35));
    out.hudPedalAccelGreen = make(u"pedal.accelerator", hudPedal, W::regular, green);
    out.hudPedalBrakeDim = make(u"pedal.brake", hudPedal, W::regular, whiteAt(0.3));
    out.hudPedalBrakeRed = make(u"pedal.brake", hudPedal, W::bold, red);
    return out;
}
