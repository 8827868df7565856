/*
 * Draws the map into painters and images. render() and snapshot() make a transparent image of the
 * scaled size. drawBackground fills the background colour, then draws either the street-map tiles
 * alone, when every tile the view needs is ready, or a ground grid with whatever tiles are ready
 * laid over it. render() then adds the route, the marker, the scale bar and the credit, and fades
 * the image last. All of these drawing steps go through one MapProjection, so every layer puts a
 * coordinate at the same spot.
 */
#include "platform/map/MapRenderer.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{

// Refuses empty sizes, a scale that is not finite or not positive, and any image wider or taller
// than 16384 device pixels. Example: 1000 px at scale 2.0 gives 2000 device pixels, which passes.
bool usableSize(QSize size, double scale)
{
    return !size.isEmpty() && std::isfinite(scale) && scale > 0 && size.width() * scale <= 16384 &&
           size.height() * scale <= 16384;
}

QImage newImage(QSize size, double scale)
{
    // Device pixels are rounded to the nearest whole pixel: 101 px at scale 1.5 makes 151.5, which
    // becomes 152.
    QImage image(QSize(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// Qt applies a paint device's pixel ratio only from 1 up: on an image whose ratio is below 1 a
// painter draws one device pixel per pixel, so the picture lands too large, past the image's
// right and bottom edges. Such a painter takes the ratio as a scale of its own, so that its
// coordinates are the image's device-independent pixels whatever the ratio.
void paintInImagePixels(QPainter &painter, const QImage &image)
{
    // Example: with a ratio of 0.5, the painter is scaled by 0.5, so a 100-pixel line covers 50
    // device pixels, the image's own size for it.
    const double ratio = image.devicePixelRatio();
    if (ratio > 0 && ratio < 1)
        painter.scale(ratio, ratio);
}

// Device pixels per pixel of the painter's coordinates (the device's ratio and the painter's own
// scale): the resolution the street map's tiles are chosen for.
double deviceScale(const QPainter &painter)
{
    // hypot(m11, m12) is the scale even when the painter is turned. Example: scale 2 turned by 30°
    // gives m11 ≈ 1.732 and m12 = 1, and hypot gives 2.
    const QTransform &t = painter.deviceTransform();
    const double s = std::hypot(t.m11(), t.m12());
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

// Atomic because drawBackground may run on any thread at once.
std::atomic<quint64> guiThreadBackgrounds{0};

} // namespace

quint64 MapRenderer::guiThreadBackgroundCount()
{
    return guiThreadBackgrounds.load();
}

// Picks 1, 2, 5 or 10 times a power of ten, at least two thirds of a sixth of the span. Example: a
// span of 800 gives target 133.3 and decade 100, and 100 ≥ 88.9, so 100 m. A span of 3000 gives
// target 500, needs at least 333, so 500 m.
double MapRenderer::gridSpacing(double groundSpan)
{
    if (!std::isfinite(groundSpan) || groundSpan <= 0)
        return 100;
    const double target = groundSpan / 6;
    const double decade = std::pow(10.0, std::floor(std::log10(target)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * decade >= target / 1.5)
            return step * decade;
    return 10 * decade;
}

bool MapRenderer::drawBackground(QPainter &painter, const MapProjection &projection, const Style &style)
{
    // Only calls made on the application's main thread are counted; with no application object,
    // nothing is counted.
    if (QCoreApplication *app = QCoreApplication::instance();
        app && QThread::currentThread() == app->thread())
        ++guiThreadBackgrounds;
    const QSizeF size = projection.size();
    painter.fillRect(QRectF(QPointF(0, 0), size), style.background);
    if (style.tiles && style.tiles->drawsTiles()) {
        // The street map hides the grid wherever its tiles are here: with all of them, the grid
        // is not drawn at all.
        bool all = true;
        // The tiles are chosen for the painter's device scale, just as drawTiles will choose them;
        // the first missing one means the grid must be drawn.
        for (const TileKey &key : tilesFor(projection, deviceScale(painter), style.tiles->maxZoom()))
            if (style.tiles->tile(key, style.look).isNull()) {
                all = false;
                break;
            }
        // Reports true only when at least one tile was actually drawn.
        if (all)
            return drawTiles(painter, projection, style) > 0;
    }

    // Lines of constant mercator x and y, one grid step apart on the ground at the centre, so the
    // grid stays put on the ground as the camera moves and turns.
    const double spacing = gridSpacing(projection.metresPerPixel() * std::min(size.width(), size.height()));
    // Turns the ground spacing into mercator metres. Example: at 60° latitude, 100 m of ground is
    // 200 mercator metres.
    const double stepMercator = spacing * projection.mercatorPerPixel() / projection.metresPerPixel();
    const QPointF centre = MapProjection::toMercator(projection.camera().centre);
    // The reach is half the view's diagonal in mercator metres, so the lines reach every corner
    // whatever the turn.
    const double reach = std::hypot(size.width(), size.height()) / 2 * projection.mercatorPerPixel();
    // Line indexes relative to the base line. Example: a reach of 500 with a step of 100 gives −5
    // to 5, eleven lines each way.
    const long long first = (long long)std::floor((-reach) / stepMercator);
    const long long last = (long long)std::ceil(reach / stepMercator);
    if (last - first > 400)
        return false; // cannot happen with the spacing rule; guards the loop against odd inputs

    auto toView = [&](double mx, double my) {
        // Goes through a geographic coordinate because point() takes one; this undoes toMercator
        // apart from the latitude clamp.
        return projection.point(MapProjection::fromMercator({mx, my}));
    };
    // Snapping the base to a multiple of the step puts the lines at fixed mercator positions, so
    // they stay on the same ground as the centre moves.
    const double baseX = std::floor(centre.x() / stepMercator) * stepMercator;
    const double baseY = std::floor(centre.y() / stepMercator) * stepMercator;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Minor lines are drawn in the first pass and major lines in the second, so the major lines
    // lie on top where they cross.
    for (int pass = 0; pass < 2; ++pass) {
        const bool major = pass == 1;
        QPen pen(major ? style.gridMajor : style.gridMinor, major ? 1.2 : 1.0);
        pen.setCosmetic(false);
        painter.setPen(pen);
        for (long long i = first; i <= last; ++i) {
            const double mx = baseX + double(i) * stepMercator;
            const double my = baseY + double(i) * stepMercator;
            // Every fifth line, counted from mercator zero, is major. llround absorbs the floating
            // error of mx / stepMercator, and a negative multiple of 5 still leaves 0.
            const bool isMajorX = (long long)std::llround(mx / stepMercator) % 5 == 0;
            const bool isMajorY = (long long)std::llround(my / stepMercator) % 5 == 0;
            if (isMajorX == major)
                painter.drawLine(toView(mx, centre.y() - reach), toView(mx, centre.y() + reach));
            if (isMajorY == major)
                painter.drawLine(toView(centre.x() - reach, my), toView(centre.x() + reach, my));
        }
    }
    painter.restore();
    // The ready tiles go over the grid, which stays visible only where a tile is missing.
    return drawTiles(painter, projection, style) > 0;
}

QString MapRenderer::credit(const Style &style, bool drewTiles)
{
    // The tile source's credit is shown only when its tiles were actually drawn.
    return drewTiles && style.tiles ? style.tiles->attribution() : QString();
}

std::vector<TileKey> MapRenderer::tilesFor(const MapProjection &projection, double scale, int maxZoom)
{
    std::vector<TileKey> keys;
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    // The zoom is picked from mercator metres per device pixel. A scale of 2 halves that value,
    // which leads to a finer zoom on sharp screens.
    const int z = maptiles::zoomFor(projection.mercatorPerPixel() / scale, maxZoom);
    const QSizeF size = projection.size();
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    // All four corners are projected because a turned view's bounding box in mercator comes from
    // all of them, not from two.
    for (const QPointF corner : {QPointF(0, 0), QPointF(size.width(), 0), QPointF(0, size.height()),
                                 QPointF(size.width(), size.height())}) {
        const QPointF m = MapProjection::toMercator(projection.coordinate(corner));
        minX = std::min(minX, m.x());
        maxX = std::max(maxX, m.x());
        minY = std::min(minY, m.y());
        maxY = std::max(maxY, m.y());
    }
    const double span = maptiles::tileSpan(z);
    // Shifting by half the zoom-0 span makes x indexes count from the west edge and y indexes from
    // the north edge; y is flipped because mercator y grows north while rows grow down.
    const double half = maptiles::tileSpan(0) / 2;
    const int last = (1 << z) - 1;
    // Clamped to 0 … 2^z − 1, so a view beyond the map's edge asks only for tiles that exist.
    const int x0 = std::clamp(int(std::floor((minX + half) / span)), 0, last);
    const int x1 = std::clamp(int(std::floor((maxX + half) / span)), 0, last);
    const int y0 = std::clamp(int(std::floor((half - maxY) / span)), 0, last);
    const int y1 = std::clamp(int(std::floor((half - minY) / span)), 0, last);
    // Row by row from the top, at most 100 keys. The cap is checked only in the inner loop, so
    // later rows add nothing once it is reached.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1 && keys.size() < 100; ++x)
            keys.push_back({z, x, y});
    return keys;
}

int MapRenderer::drawTiles(QPainter &painter, const MapProjection &projection, const Style &style)
{
    if (!style.tiles || !style.tiles->drawsTiles())
        return 0;
    int drawn = 0;
    const std::vector<TileKey> keys = tilesFor(projection, deviceScale(painter), style.tiles->maxZoom());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Each tile's placement is composed with this base transform, so the painter's own scale (such
    // as that of paintInImagePixels) still applies.
    const QTransform base = painter.worldTransform();
    for (const TileKey &key : keys) {
        const QImage image = style.tiles->tile(key, style.look);
        if (image.isNull())
            continue;
        // The projection is linear in mercator metres: three corners place the whole tile.
        const QPointF origin = maptiles::tileOrigin(key);
        const double span = maptiles::tileSpan(key.z);
        const QPointF p0 = projection.point(MapProjection::fromMercator(origin));
        const QPointF p1 = projection.point(MapProjection::fromMercator(origin + QPointF(span, 0)));
        const QPointF p2 = projection.point(MapProjection::fromMercator(origin - QPointF(0, span)));
        const double w = image.width(), h = image.height();
        // Maps image pixel (0, 0) to p0, (w, 0) to p1 and (0, h) to p2. The tile's origin is its
        // top-left corner, and its rows run south, hence origin minus span in y.
        const QTransform place((p1.x() - p0.x()) / w, (p1.y() - p0.y()) / w, (p2.x() - p0.x()) / h,
                               (p2.y() - p0.y()) / h, p0.x(), p0.y());
        painter.setWorldTransform(place * base);
        // Half a pixel more on each side closes the seams between turned tiles.
        painter.drawImage(QRectF(-0.5, -0.5, w + 1, h + 1), image);
        ++drawn;
    }
    painter.setWorldTransform(base);
    painter.restore();
    return drawn;
}

void MapRenderer::drawAttribution(QPainter &painter, const QRectF &area, const QString &text, bool centred,
                                  double fontPixels)
{
    if (text.isEmpty() || area.isEmpty())
        return;
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(std::max(1, int(std::lround(fontPixels))));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // The padding grows with the font: 12 px gives 4.2 px.
    const double pad = fontPixels * 0.35;
    // The strip is no wider than the area; text that does not fit is elided below.
    const double width = std::min(area.width(), metrics.horizontalAdvance(text) + 2 * pad);
    const double height = metrics.height() + pad * 0.5;
    // The strip sits on the bottom edge, either centred or flush right.
    const double left = centred ? area.center().x() - width / 2 : area.right() - width;
    const QRectF strip(left, area.bottom() - height, width, height);
    // Translucent black behind near-white text keeps the credit legible over any tile.
    painter.fillRect(strip, QColor(0, 0, 0, 130));
    painter.setPen(QColor(255, 255, 255, 220));
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width - 2 * pad);
    painter.drawText(strip.adjusted(pad, 0, -pad, 0), Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

void MapRenderer::drawRoute(QPainter &painter, const MapProjection &projection,
                            std::span<const GeoCoordinate> route, const Route &style)
{
    // A long drive runs far outside a small panel and holds many points per pixel. Stroking all of
    // it costs far more than the panel, so only the pieces near the view are drawn, and points
    // closer than 1.5 pixels to the last kept one are dropped (invisible under a line 3 wide).
    const double margin = style.width * 2 + 2;
    const QRectF view = QRectF(QPointF(0, 0), projection.size()).adjusted(-margin, -margin, margin, margin);
    std::vector<std::vector<QPointF>> runs;
    std::vector<QPointF> run;
    std::optional<QPointF> previous;
    size_t usable = 0;
    // A run of a single point is dropped, since it draws no line.
    auto flush = [&] {
        if (run.size() >= 2)
            runs.push_back(std::move(run));
        run.clear();
    };
    for (const GeoCoordinate &coordinate : route) {
        if (!coordinate.isValid())
            continue;
        ++usable;
        const QPointF point = projection.point(coordinate);
        if (previous) {
            const QRectF segment = QRectF(*previous, point).normalized();
            // Tests the segment's bounding box, which errs towards drawing. A segment crossing the
            // view with both ends outside is kept.
            const bool near = segment.intersects(view) || view.contains(point);
            if (near) {
                // A run starts at the point before, so the line enters from outside the view
                // instead of starting at its edge.
                if (run.empty())
                    run.push_back(*previous);
                const QPointF d = point - run.back();
                // 2.25 is 1.5 squared. The distance is measured to the last kept point, so a run
                // of tiny steps still adds a point once they add up to 1.5 px.
                if (d.x() * d.x() + d.y() * d.y() >= 2.25)
                    run.push_back(point);
            } else {
                // A far segment ends the run, so the next near piece starts a new polyline instead
                // of being joined across the gap.
                flush();
            }
        }
        // Updated for dropped points too, so the next segment test starts at the true previous
        // point.
        previous = point;
    }
    flush();
    // A route with fewer than two valid points draws nothing.
    if (usable < 2 || runs.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(style.colour, style.width);
    pen.setCapStyle(style.roundJoins ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(style.roundJoins ? Qt::RoundJoin : Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const auto &points : runs)
        painter.drawPolyline(points.data(), int(points.size()));
    painter.restore();
}

void MapRenderer::drawMarker(QPainter &painter, const MapProjection &projection, const Marker &marker)
{
    if (!marker.position.isValid())
        return;
    const QPointF at = projection.point(marker.position);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    if (marker.heading && std::isfinite(*marker.heading)) {
        // The wedge turns with the map: its direction on screen is heading minus camera heading.
        painter.save();
        painter.translate(at);
        // rotate() turns clockwise on a y-down screen, and the wedge points up. Example: a vehicle
        // heading 90 under a camera heading 30 points 60° clockwise from up.
        painter.rotate(*marker.heading + projection.rotation());
        const double r = marker.diameter / 2;
        QPainterPath wedge;
        // The tip lies 1.9 radii out; the base lies inside the disc at 0.55 r, so the disc drawn
        // afterwards covers it.
        wedge.moveTo(0, -r * 1.9);
        wedge.lineTo(r * 0.75, -r * 0.55);
        wedge.lineTo(-r * 0.75, -r * 0.55);
        wedge.closeSubpath();
        QColor wedgeColour = marker.colour;
        // The wedge keeps 80% of the marker's alpha.
        wedgeColour.setAlphaF(wedgeColour.alphaF() * 0.8);
        painter.setBrush(wedgeColour);
        painter.drawPath(wedge);
        painter.restore();
    }
    // The disc is drawn over the wedge's base, then the white centre over the disc.
    painter.setBrush(marker.colour);
    painter.drawEllipse(at, marker.diameter / 2, marker.diameter / 2);
    painter.setBrush(Qt::white);
    painter.drawEllipse(at, marker.innerDiameter / 2, marker.innerDiameter / 2);
    painter.restore();
}

double MapRenderer::scaleBarMetres(double metresPerPixel, double width)
{
    if (!std::isfinite(metresPerPixel) || metresPerPixel <= 0 || !(width > 0))
        return 0;
    // A quarter of the width, rounded down to 1, 2 or 5 times a power of ten. Example: 2.667 m per
    // pixel on 400 px gives target 266.7, so 200 m, drawn 75 px long.
    const double target = metresPerPixel * width / 4;
    const double decade = std::pow(10.0, std::floor(std::log10(target)));
    double best = decade;
    for (double step : {1.0, 2.0, 5.0})
        if (step * decade <= target)
            best = step * decade;
    return best;
}

void MapRenderer::drawScaleBar(QPainter &painter, const MapProjection &projection)
{
    const double metres = scaleBarMetres(projection.metresPerPixel(), projection.size().width());
    if (metres <= 0)
        return;
    const double length = metres / projection.metresPerPixel();
    const QPointF origin(8, projection.size().height() - 8);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(255, 255, 255, 190), 2);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(origin, origin + QPointF(length, 0));
    painter.drawLine(origin, origin + QPointF(0, -4));
    painter.drawLine(origin + QPointF(length, 0), origin + QPointF(length, -4));
    // Example: 2000 reads "2 km" and 500 reads "500 m".
    const QString label = metres >= 1000 ? QString::number(metres / 1000) + QStringLiteral(" km")
                                         : QString::number(metres) + QStringLiteral(" m");
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.drawText(origin + QPointF(0, -7), label);
    painter.restore();
}

void MapRenderer::applyFade(QImage &image, const Fade &fade)
{
    if (image.isNull() || !std::isfinite(fade.radius) || fade.radius <= 0)
        return;
    // The device-independent size matches the coordinates of a painter set up by
    // paintInImagePixels.
    const QSizeF size = image.deviceIndependentSize();
    const QPointF centre = fade.centre.value_or(QPointF(size.width() / 2, size.height() / 2));
    QRadialGradient gradient(centre, fade.radius);
    // A value that is not finite counts as 0, and any value is clamped into 0 … 1.
    const double opaque =
        std::clamp(std::isfinite(fade.opaqueFraction) ? fade.opaqueFraction : 0.0, 0.0, 1.0);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(opaque, Qt::white);
    gradient.setColorAt(1, Qt::transparent);
    QPainter painter(&image);
    paintInImagePixels(painter, image);
    // DestinationIn keeps each pixel scaled by the gradient's alpha: untouched inside the opaque
    // fraction, fading to transparent at the radius and beyond.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
}

QImage MapRenderer::snapshot(const MapCamera &camera, QSize size, double scale, const Style &style,
                             bool *drewTiles)
{
    // Cleared first, so every early return leaves false.
    if (drewTiles)
        *drewTiles = false;
    if (!usableSize(size, scale))
        return {};
    QImage image = newImage(size, scale);
    QPainter painter(&image);
    paintInImagePixels(painter, image);
    // The projection works in device-independent pixels; the image's pixel ratio, or
    // paintInImagePixels, maps them to device pixels.
    const bool drew = drawBackground(painter, MapProjection(camera, QSizeF(size)), style);
    if (drewTiles)
        *drewTiles = drew;
    return image;
}

QImage MapRenderer::snapshot(const MapCamera &camera, QSize size, double scale)
{
    return snapshot(camera, size, scale, Style());
}

QImage MapRenderer::render(const Scene &scene, QSize size, double scale)
{
    if (!usableSize(size, scale))
        return {};
    QImage image = newImage(size, scale);
    const MapProjection projection(scene.camera, QSizeF(size));
    {
        QPainter painter(&image);
        paintInImagePixels(painter, image);
        const bool drewTiles = drawBackground(painter, projection, scene.style);
        // The route goes over the background, the marker over the route, and the scale bar and
        // credit over everything.
        drawRoute(painter, projection, scene.route, scene.routeStyle);
        if (scene.marker)
            drawMarker(painter, projection, *scene.marker);
        if (scene.scaleBar)
            drawScaleBar(painter, projection);
        if (scene.attribution)
            drawAttribution(painter, QRectF(QPointF(0, 0), QSizeF(size)), credit(scene.style, drewTiles));
    }
    if (scene.fade)
        applyFade(image, *scene.fade);
    return image;
}
