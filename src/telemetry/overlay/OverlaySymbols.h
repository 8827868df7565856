#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>

// The symbol pictures of the burned-in overlays, tinted as the overlays ask, made once per
// distinct (name, height, weight, tint) and kept: the result of one request never changes, so
// frames need not redraw the artwork. A name the artwork lacks gives a null image and the
// overlay leaves that place empty.
//
// Not thread-safe: each renderer (one per export or compositor thread) owns its own.
class OverlaySymbols
{
  public:
    // Renders the symbol `name` (as "pedal.brake") `pixelHeight` pixels high, its width by the
    // artwork's aspect, filled with `tint` wherever the artwork has ink.
    using SymbolRenderer =
        std::function<QImage(const QString &name, int pixelHeight, QFont::Weight weight, const QColor &tint)>;
    // Loads a named picture of the application (as "CarSilhouette").
    using ImageLoader = std::function<QImage(const QString &name)>;

    // The project's own artwork.
    OverlaySymbols();
    OverlaySymbols(SymbolRenderer renderer, ImageLoader loader);

    // Null when the name is unknown or the height is not positive.
    QImage symbol(const QString &name, double pixelHeight, QFont::Weight weight, const QColor &tint);
    QImage image(const QString &name);

  private:
    SymbolRenderer renderer_;
    ImageLoader loader_;
    QHash<QString, QImage> symbols_;
    QHash<QString, QImage> images_;
};
