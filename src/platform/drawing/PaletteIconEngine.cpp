/*
 * Draws an icon file so it stays visible on dark palettes. On a light palette it hands back the
 * QIcon's own pixmap. On a dark one it renders the normal-mode pixmap and repaints its dark grey
 * pixels in a palette text colour, keeping each pixel's alpha, then stores the result in
 * QPixmapCache under a key that names everything it depends on. paint() and pixmap() both go
 * through scaledPixmap(); the size queries pass straight to the wrapped QIcon.
 */
#include "platform/drawing/PaletteIconEngine.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>

namespace
{
// Channels of a grey ink lie this close together; a coloured part's lie further apart.
constexpr int kGreyChroma = 40;

// qGray gives a weighted luminance from 0 to 255.
int brightness(const QColor &c)
{
    return qGray(c.rgb());
}

// `image`'s grey ink (darker than middle grey) drawn in `ink`, each pixel keeping its coverage.
QImage recoloured(QImage image, const QColor &ink)
{
    // Non-premultiplied ARGB32 so the channels compared below are the true colour, and the alpha
    // can be written back unchanged.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int high = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int low = std::min({qRed(p), qGreen(p), qBlue(p)});
            // Recoloured only when visible, nearly grey and darker than middle grey. Examples:
            // (30,30,35) spans 5 and peaks at 35, so it takes the ink. (200,20,20) spans 180 and
            // keeps its red. (200,200,200) peaks at 200, not below 128, so it stays.
            if (qAlpha(p) > 0 && high - low < kGreyChroma && high < 128)
                line[x] = qRgba(ink.red(), ink.green(), ink.blue(), qAlpha(p));
        }
    }
    return image;
}
} // namespace

PaletteIconEngine::PaletteIconEngine(const QString &file) : m_file(file), m_icon(file) {}

bool PaletteIconEngine::isDark(const QPalette &palette)
{
    // The palette is dark when its text is brighter than its window.
    return brightness(palette.color(QPalette::WindowText)) > brightness(palette.color(QPalette::Window));
}

void PaletteIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    // Renders at the target device's pixel ratio, or at 1 when the painter has no device.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = scaledPixmap(rect.size(), mode, state, scale);
    if (pm.isNull())
        return;
    // deviceIndependentSize divides by the pixel ratio, so the centring is done in the rect's
    // logical coordinates. A pixmap larger than the rect overhangs equally on each side.
    const QSizeF shown = pm.deviceIndependentSize();
    painter->drawPixmap(QPointF(rect.x() + (rect.width() - shown.width()) / 2,
                                rect.y() + (rect.height() - shown.height()) / 2),
                        pm);
}

QPixmap PaletteIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap PaletteIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    const QPalette palette = QGuiApplication::palette();
    // On a light palette the QIcon's own Disabled greying is kept.
    if (!isDark(palette))
        return m_icon.pixmap(size, scale, mode, state);
    // The disabled look comes from the palette's disabled text colour, not from greying.
    const QPixmap pm = m_icon.pixmap(size, scale, mode == QIcon::Disabled ? QIcon::Normal : mode, state);
    if (pm.isNull())
        return pm;
    // Selected icons take the highlighted-text colour. Every other mode takes the window-text
    // colour, from the Disabled group only when the mode is Disabled.
    const QColor ink =
        palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Normal,
                      mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
    // mode*2+state is distinct for each pair because state is 0 or 1; Disabled (1) with Off (1)
    // gives 3. The ink is part of the key, so a palette change makes new entries instead of
    // reusing old pictures.
    const QString cacheKey = QStringLiteral("vp-palette-icon|%1|%2x%3|%4|%5|%6")
                                 .arg(m_file)
                                 .arg(pm.width())
                                 .arg(pm.height())
                                 .arg(int(mode) * 2 + int(state))
                                 .arg(ink.name(QColor::HexArgb))
                                 .arg(pm.devicePixelRatio());
    QPixmap made;
    if (QPixmapCache::find(cacheKey, &made))
        return made;
    made = QPixmap::fromImage(recoloured(pm.toImage(), ink));
    // Carries the source's pixel ratio over so the recoloured pixmap keeps the same logical size.
    made.setDevicePixelRatio(pm.devicePixelRatio());
    QPixmapCache::insert(cacheKey, made);
    return made;
}

QSize PaletteIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return m_icon.actualSize(size, mode, state);
}

QList<QSize> PaletteIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return m_icon.availableSizes(mode, state);
}

QIconEngine *PaletteIconEngine::clone() const
{
    // The copy reloads the icon from the stored path.
    return new PaletteIconEngine(m_file);
}

QString PaletteIconEngine::key() const
{
    return QStringLiteral("PaletteIconEngine");
}

bool PaletteIconEngine::isNull()
{
    // Null when the file gave the QIcon no picture.
    return m_icon.isNull();
}
