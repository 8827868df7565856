/*
 * Draws the mini-map picture: a route-fitting or given camera, a tile snapshot with the route
 * stroked over it, then a marker and the rounded, faded frame. map and framed split the work so
 * the costly snapshot and route can be drawn apart from the per-frame marker, and the two render
 * overloads chain the same steps. The address text is drawn separately: cleaned to one plain line
 * per part, elided to the box width and stacked.
 */
#include "viewer/MiniMapPainter.h"

#include "platform/drawing/Fonts.h"
#include "platform/map/MapRenderer.h"
#include "viewer/MiniMapRouteLayer.h"

#include <QFontMetricsF>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

std::optional<MapCamera> MiniMapPainter::fitting(std::span<const GeoCoordinate> route)
{
    bool any = false;
    QPointF lo, hi;
    // Invalid coordinates are skipped. The first valid one seeds both corners of the Mercator
    // bounding box.
    for (const GeoCoordinate &c : route) {
        if (!c.isValid())
            continue;
        const QPointF m = MapProjection::toMercator(c);
        if (!any) {
            lo = hi = m;
            any = true;
        }
        lo = QPointF(std::min(lo.x(), m.x()), std::min(lo.y(), m.y()));
        hi = QPointF(std::max(hi.x(), m.x()), std::max(hi.y(), m.y()));
    }
    if (!any)
        return std::nullopt;
    const GeoCoordinate centre = MapProjection::fromMercator((lo + hi) / 2);
    // The span is the larger side of the box, at least 1, with a 30 % margin. It becomes ground
    // length through the cosine of the centre's latitude: a 1000-unit span at 60° gives 1300 × 0.5
    // = 650.
    const double spanMercator = std::max({hi.x() - lo.x(), hi.y() - lo.y(), 1.0}) * 1.3;
    const double ground = spanMercator * std::cos(centre.latitude * M_PI / 180);
    // The distance is that ground span over MapProjection::groundSpan(1.0), never below 300.
    return MapCamera{centre, std::max(300.0, ground / MapProjection::groundSpan(1.0)), 0};
}

namespace
{

MapRenderer::Route miniMapRouteStyle()
{
    MapRenderer::Route style;
    style.roundJoins = false;
    return style;
}

MapRenderer::Style miniMapStyle(const std::shared_ptr<MapTileProvider> &tiles)
{
    MapRenderer::Style style;
    style.tiles = tiles;
    style.look = MapLook::dark;
    return style;
}

// The 180 × 180 frame of a drawn 180 × 210 map: top-aligned, clipped round, faded out.
QImage miniMapFrame(const QImage &map, double scale, const QString &attribution)
{
    // The output is sized in device pixels; the pixel ratio lets all drawing below use 180-point
    // coordinates.
    QImage out(QSize(int(std::lround(MiniMapPainter::kSide * scale)),
                     int(std::lround(MiniMapPainter::kSide * scale))),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, MiniMapPainter::kSide, MiniMapPainter::kSide), 8, 8);
        painter.setClipPath(clip);
        painter.drawImage(QPointF(0, 0), map); // top-aligned: the lowest 30 points fall outside
    }
    MapRenderer::applyFade(out,
                           {QPointF(MiniMapPainter::kSide / 2.0, MiniMapPainter::kSide / 2.0), 117, 0.45});
    // The credit is drawn after the fade, so it is not faded out.
    if (!attribution.isEmpty()) {
        QPainter painter(&out);
        MapRenderer::drawAttribution(painter, QRectF(0, 0, MiniMapPainter::kSide, MiniMapPainter::kSide - 3),
                                     attribution, true, 8);
    }
    return out;
}

} // namespace

QImage MiniMapPainter::render(const std::optional<MapCamera> &camera, std::span<const GeoCoordinate> route,
                              const std::optional<GeoCoordinate> &marker, double scale,
                              const std::shared_ptr<MapTileProvider> &tiles)
{
    Map out;
    // Without a camera and without a valid route, the whole world is shown from 2e7 around (0, 0).
    out.camera = camera ? *camera : fitting(route).value_or(MapCamera{{0, 0}, 2.0e7, 0});
    const MapRenderer::Style style = miniMapStyle(tiles);
    bool drewTiles = false;
    out.image = MapRenderer::snapshot(out.camera, QSize(kSide, kMapHeight), scale, style, &drewTiles);
    // A failed snapshot gives an empty image, which callers treat as nothing drawable.
    if (out.image.isNull())
        return {};
    out.drewTiles = drewTiles;
    out.attribution = MapRenderer::credit(style, drewTiles);
    {
        // The scope ends the painter before framed copies the image.
        QPainter painter(&out.image);
        MapRenderer::drawRoute(painter, MapProjection(out.camera, QSizeF(kSide, kMapHeight)), route,
                               miniMapRouteStyle());
    }
    return framed(out, marker, scale);
}

QImage MiniMapPainter::render(const std::optional<MapCamera> &camera, MiniMapRouteLayer &routeLayer,
                              const std::optional<GeoCoordinate> &marker, double scale,
                              const std::shared_ptr<MapTileProvider> &tiles)
{
    return framed(map(camera, routeLayer, scale, tiles), marker, scale);
}

MiniMapPainter::Map MiniMapPainter::map(const std::optional<MapCamera> &camera, MiniMapRouteLayer &routeLayer,
                                        double scale, const std::shared_ptr<MapTileProvider> &tiles)
{
    Map out;
    out.camera = camera ? *camera : fitting(routeLayer.route()).value_or(MapCamera{{0, 0}, 2.0e7, 0});
    // The background of MapRenderer::render, then the cached route.
    const MapRenderer::Style style = miniMapStyle(tiles);
    bool drewTiles = false;
    out.image = MapRenderer::snapshot(out.camera, QSize(kSide, kMapHeight), scale, style, &drewTiles);
    // A null image is returned inside the Map, and framed turns it into an empty QImage.
    if (out.image.isNull())
        return out;
    out.drewTiles = drewTiles;
    out.attribution = MapRenderer::credit(style, drewTiles);
    QPainter painter(&out.image);
    const MapProjection projection(out.camera, QSizeF(kSide, kMapHeight));
    routeLayer.draw(painter, projection, miniMapRouteStyle(), scale);
    return out;
}

QImage MiniMapPainter::framed(const Map &map, const std::optional<GeoCoordinate> &marker, double scale)
{
    if (map.image.isNull())
        return {};
    // Because of the copy, one Map can be framed again with a different marker each frame.
    QImage image = map.image; // the map stays as drawn: the marker goes on a copy
    if (marker) {
        QPainter painter(&image);
        MapRenderer::drawMarker(painter, MapProjection(map.camera, QSizeF(kSide, kMapHeight)),
                                MapRenderer::Marker{*marker});
    }
    return miniMapFrame(image, scale, map.attribution);
}

QFont MiniMapPainter::addressFont(int line)
{
    return line == 0 ? Fonts::system(11, QFont::DemiBold) : Fonts::system(10);
}

namespace
{

QString plainLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                c == QChar::ParagraphSeparator)
                   ? QChar(u' ')
                   : c;
    // simplified() collapses runs of whitespace and trims both ends: "Main\nStreet  " becomes
    // "Main Street".
    return out.simplified();
}
} // namespace

QStringList MiniMapPainter::addressLines(const std::optional<QString> &street,
                                         const std::optional<QString> &city, double width)
{
    QStringList lines;
    int index = 0;
    for (const auto &part : {street, city}) {
        // The index counts parts even when the street is absent, so the city always gets the city
        // font.
        const int line = index++;
        if (!part)
            continue;
        const QString plain = plainLine(*part);
        // A zero, negative or NaN width gives no line.
        if (plain.isEmpty() || !(width > 0))
            continue;
        lines << QFontMetricsF(addressFont(line)).elidedText(plain, Qt::ElideRight, width);
    }
    return lines;
}

void MiniMapPainter::paintAddress(QPainter &painter, const QRectF &box, const std::optional<QString> &street,
                                  const std::optional<QString> &city)
{
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    double y = box.top();
    int line = 0;
    for (const auto &part : {street, city}) {
        const int index = line++;
        if (!part)
            continue;
        // Only one part is passed each time, so the single line returned is this part's text,
        // elided with its own font.
        const QStringList lines =
            addressLines(index == 0 ? part : std::nullopt, index == 1 ? part : std::nullopt, box.width());
        if (lines.isEmpty())
            continue;
        const QFont font = addressFont(index);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(index == 0 ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.6f));
        // A point-anchored drawText never reads markup.
        painter.drawText(QPointF(box.left(), y + metrics.ascent()), lines.front());
        // y advances only for drawn lines, so without a street the city moves up to the top of the
        // box.
        y += metrics.height();
    }
    painter.restore();
}
