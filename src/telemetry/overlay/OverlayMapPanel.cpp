/*
 * Draws the map panel and its address. mapPanelPicture renders the snapshot, or a dark grey square
 * when there is none, into a rounded square that can fade toward its edges; drawMapPanel adds the
 * attribution and keeps the result in the MapPanelCache until the picture, size, radius, fade or
 * attribution changes. The address lines then go below the panel, each over a soft shadow made by
 * drawing the glyphs offscreen and box-blurring them three times. Shadows are cached too, keyed by
 * text, font and blur.
 */
#include "telemetry/overlay/ExportOverlayElements.h"

#include "platform/map/MapRenderer.h"
#include "telemetry/overlay/OverlayColours.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

using namespace overlaycolours;

namespace
{

// Text from outside (an address) drawn as one plain line: control characters would draw as
// boxes or move the pen, so they become spaces.
QString plainLine(QString line)
{
    // By reference, so the replacements land in the copy that is returned.
    for (QChar &ch : line)
        if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator ||
            ch == QChar::ParagraphSeparator)
            ch = QLatin1Char(' ');
    return line;
}

// A soft black shadow under a line of text: the glyphs' coverage blurred with a separable box
// filter run three times, which approximates a Gaussian of the given blur.
QImage shadowOf(const QImage &coverage, double blur)
{
    const int w = coverage.width(), h = coverage.height();
    // Example: blur 3 gives lround(1.5) = 2, a window of 5; any blur under 1 still gets radius 1.
    const int radius = std::max(1, int(std::lround(blur / 2)));
    const int window = 2 * radius + 1;
    // Only the alpha channel is blurred; `line` holds one row or column and is sized for the
    // longer of the two.
    std::vector<int> a(size_t(w) * h), line(std::max(w, h));
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = qAlpha(row[x]);
    }
    // `count` lines of `length` samples each, the lines `stride` apart and their samples `step`
    // apart. The running sum covers k − radius to k + radius, and samples beyond either end count
    // as zero.
    auto boxPass = [&](int count, int length, int stride, int step) {
        for (int i = 0; i < count; ++i) {
            int *base = a.data() + size_t(i) * stride;
            for (int k = 0; k < length; ++k)
                line[k] = base[size_t(k) * step];
            int sum = 0;
            for (int k = 0; k <= std::min(radius, length - 1); ++k)
                sum += line[k];
            for (int k = 0; k < length; ++k) {
                // Always divided by the full window, so ink near an edge fades instead of being
                // averaged over fewer samples; the result stays within 0 to 255.
                base[size_t(k) * step] = sum / window;
                if (k + radius + 1 < length)
                    sum += line[k + radius + 1];
                if (k - radius >= 0)
                    sum -= line[k - radius];
            }
        }
    };
    // Three row-then-column passes make the box filter approach a Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(h, w, w, 1); // rows
        boxPass(w, h, 1, w); // columns
    }
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = qRgba(0, 0, 0, a[size_t(y) * w + x]);
    }
    return shadow;
}

struct LineShadow {
    QImage image;
    double pad = 0;
};

LineShadow lineShadow(const OverlayCanvas &c, const QString &text, const QFont &font, double blur,
                      MapPanelCache *cache)
{
    const YUpPainter::TextMetrics m = c.up.measure(font, text);
    // Room for the blur to spread: blur 3 gives ceil(6) + 2 = 8 pixels on each side.
    const int pad = int(std::ceil(blur * 2)) + 2;
    const QString key = text + QLatin1Char('|') + font.key() + QLatin1Char('|') + QString::number(blur);
    if (cache) {
        const auto found = cache->shadows.constFind(key);
        if (found != cache->shadows.constEnd())
            return {*found, double(pad)};
    }
    const int w = int(std::ceil(m.width)) + 2 * pad, h = int(std::ceil(m.ascent + m.descent)) + 2 * pad;
    // Sizes outside 1 to 16383 give no shadow, and the line is then drawn without one.
    if (!(w > 0 && h > 0 && w < 16384 && h < 16384))
        return {};
    QImage coverage(w, h, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter cp(&coverage);
        cp.setFont(font);
        cp.setPen(Qt::black);
        // The baseline sits pad + ascent down, so the top of the text lies pad below the top of
        // the image.
        cp.drawText(QPointF(pad, pad + m.ascent), text);
    }
    QImage shadow = shadowOf(coverage, blur);
    if (cache) {
        // Past 64 entries the whole cache is emptied rather than one entry evicted.
        if (cache->shadows.size() > 64)
            cache->shadows.clear();
        cache->shadows.insert(key, shadow);
    }
    return {shadow, double(pad)};
}

void drawShadowedLine(const OverlayCanvas &c, double x, double baseline, const QString &text,
                      const QFont &font, const QColor &colour, double blur, MapPanelCache *cache)
{
    const LineShadow shadow = lineShadow(c, text, font, blur, cache);
    if (!shadow.image.isNull()) {
        const double ascent = c.up.measure(font, QString()).ascent;
        // The shadow falls one pixel down (offset (0, −1) in y-up terms).
        c.p.drawImage(QPointF(x - shadow.pad, c.up.y(baseline) - ascent - shadow.pad + 1), shadow.image);
    }
    c.text(x, baseline, text, font, colour);
}

} // namespace

QImage mapPanelPicture(double m, double cornerRadius, const QImage &picture, bool fadeEdges)
{
    // The size is truncated to whole pixels, e.g. 220.7 to 220, while the clip and picture still
    // use m; NaN, sizes below 1 and huge sizes give a null image.
    const int n = std::isfinite(m) && m >= 1 && m < 16384 ? int(m) : 0;
    if (n < 1)
        return {};
    QImage panel(n, n, QImage::Format_ARGB32_Premultiplied);
    panel.fill(Qt::transparent);
    QPainter p(&panel);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, m, m), cornerRadius, cornerRadius);
    p.setClipPath(clip);
    // The snapshot is stretched to the square whatever its aspect.
    if (!picture.isNull())
        p.drawImage(QRectF(0, 0, m, m), picture);
    else
        p.fillRect(QRectF(0, 0, m, m), grey(0.08));
    if (fadeEdges) {
        // Full opacity within 0.45 of the radius, fading to nothing at 0.65 m and beyond.
        QRadialGradient gradient(QPointF(m / 2, m / 2), 0.65 * m);
        gradient.setColorAt(0.45, QColor(255, 255, 255, 255));
        gradient.setColorAt(1.0, QColor(255, 255, 255, 0));
        gradient.setSpread(QGradient::PadSpread);
        // DestinationIn scales the panel's pixels by the gradient's alpha alone, so the gradient's
        // white colour plays no part.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(0, 0, m, m), gradient);
    }
    return panel;
}

void drawMapPanel(const OverlayCanvas &c, const QRectF &panel, double cornerRadius, const QImage &picture,
                  bool fadeEdges, const std::optional<QString> &address, MapPanelCache *cache,
                  const QString &attribution)
{
    const double s = c.s, m = panel.width();
    QImage rendered;
    // The picture is matched by cacheKey and the size by exact equality, so any change of frame
    // scale rebuilds the panel.
    if (cache && cache->valid && cache->pictureKey == picture.cacheKey() && cache->size == m &&
        cache->radius == cornerRadius && cache->fade == fadeEdges && cache->attribution == attribution) {
        rendered = cache->panel;
    } else {
        rendered = mapPanelPicture(m, cornerRadius, picture, fadeEdges);
        if (!attribution.isEmpty() && !rendered.isNull()) {
            QPainter painter(&rendered);
            // The square is in logical units, the image's pixel size divided by its device pixel
            // ratio.
            const QRectF square(QPointF(0, 0), QSizeF(rendered.size()) / rendered.devicePixelRatio());
            // Above the rounded corners' reach, centred: visible with the fade too.
            MapRenderer::drawAttribution(painter, square.adjusted(0, 0, 0, -std::max(2.0, 0.07 * m)),
                                         attribution, true, std::max(6.0, 9 * s));
        }
        if (cache) {
            cache->attribution = attribution;
            cache->pictureKey = picture.cacheKey();
            cache->size = m;
            cache->radius = cornerRadius;
            cache->fade = fadeEdges;
            cache->panel = rendered;
            cache->valid = true;
        }
    }
    c.drawImage(panel, rendered);
    if (!address)
        return;
    const QStringList lines = address->split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QFont font = c.font(20 * s, i == 0 ? QFont::DemiBold : QFont::Normal);
        // Lines step 1.3 × 20 s down from the panel's bottom with 4 s more. Example: s 1 and panel
        // bottom 844 give baselines 814, 788 and so on.
        const double baseline = panel.y() - 1.3 * 20 * s * (i + 1) - 4 * s;
        const YUpPainter::TextMetrics metrics = c.up.measure(font, QString());
        // Lines that would leave the frame at the bottom are not drawn.
        if (baseline - metrics.descent < 0)
            break;
        // Control characters become spaces before the line is elided to the panel's width; a line
        // elided to nothing is skipped, and the next line keeps its own slot.
        const QString text = c.up.elided(font, plainLine(lines[i]), m);
        if (text.isEmpty())
            continue;
        // Centred under the panel by the elided text's width.
        const double x = panel.x() + (m - c.width(font, text)) / 2;
        drawShadowedLine(c, x, baseline, text, font, i == 0 ? QColor(Qt::white) : grey(1.0, 0.85), 3 * s,
                         cache);
    }
}
