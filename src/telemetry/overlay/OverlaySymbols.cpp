/*
 * Caches tinted symbol images and named application images in two hash maps, each filled on the
 * first request and answered from the map afterwards. The default constructor plugs in the
 * platform Symbols drawing, while the second constructor takes any renderer and loader. Each
 * non-null image is converted to premultiplied ARGB32 before it is stored. A null result is stored
 * as well, so a missing name is asked for only once.
 */
#include "telemetry/overlay/OverlaySymbols.h"

#include "platform/drawing/Symbols.h"

#include <cmath>

OverlaySymbols::OverlaySymbols()
    : OverlaySymbols(
          [](const QString &name, int pixelHeight, QFont::Weight weight, const QColor &tint) {
              // Only two Symbols weights are used: DemiBold and heavier map to bold, and anything
              // lighter, Medium included, maps to regular.
              return Symbols::tinted(
                  name, pixelHeight,
                  weight >= QFont::DemiBold ? Symbols::Weight::bold : Symbols::Weight::regular, tint);
          },
          [](const QString &name) { return Symbols::namedImage(name); })
{
}

OverlaySymbols::OverlaySymbols(SymbolRenderer renderer, ImageLoader loader)
    : renderer_(std::move(renderer)), loader_(std::move(loader))
{
}

QImage OverlaySymbols::symbol(const QString &name, double pixelHeight, QFont::Weight weight,
                              const QColor &tint)
{
    // Written as a negated comparison so that NaN is rejected too; heights under 1 and NaN return
    // null before anything is cached.
    if (!(pixelHeight >= 1) || !renderer_)
        return {};
    // Rendered at the whole pixel height above the drawn one and scaled down when drawn.
    const int height = static_cast<int>(std::ceil(std::min(pixelHeight, 4096.0)));
    // The height is clamped at 4096 and rounded up, so 23.2 and 23.9 both become 24 and share one
    // key. The tint enters as its 64-bit RGBA in hex, so colours that differ only in alpha get
    // separate entries.
    const QString key = name + QLatin1Char('/') + QString::number(height) + QLatin1Char('/') +
                        QString::number(int(weight)) + QLatin1Char('/') +
                        QString::number(quint64(tint.rgba64()), 16);
    const auto found = symbols_.constFind(key);
    if (found != symbols_.constEnd())
        return *found;
    QImage rendered = renderer_(name, height, weight, tint);
    if (!rendered.isNull() && rendered.format() != QImage::Format_ARGB32_Premultiplied)
        rendered = rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    symbols_.insert(key, rendered);
    return rendered;
}

QImage OverlaySymbols::image(const QString &name)
{
    const auto found = images_.constFind(name);
    if (found != images_.constEnd())
        return *found;
    QImage loaded = loader_ ? loader_(name) : QImage();
    if (!loaded.isNull() && loaded.format() != QImage::Format_ARGB32_Premultiplied)
        loaded = loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    images_.insert(name, loaded);
    return loaded;
}
