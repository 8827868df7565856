#include "viewer/MiniMapRouteLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void MiniMapRouteLayer::setRoute(std::vector<GeoCoordinate> route)
{
    m_route = std::move(route);
    m_layer.reset();
}

double MiniMapRouteLayer::layerSide(QSizeF viewSize)
{
    return 2 * std::hypot(viewSize.width(), viewSize.height());
}

bool MiniMapRouteLayer::covers(const Layer &layer, const MapProjection &view, const MapRenderer::Route &style,
                               double scale) const
{
    if (layer.scale != scale || layer.style.colour != style.colour || layer.style.width != style.width ||
        layer.style.roundJoins != style.roundJoins || !(layer.mercatorPerPixel > 0))
        return false;
    const double ratio = view.mercatorPerPixel() / layer.mercatorPerPixel;
    if (!(ratio >= 1 / kMaxZoomRatio && ratio <= kMaxZoomRatio))
        return false;
    // The view, turned any way, must lie inside the picture: its half diagonal (in layer pixels)
    // around the view's centre.
    const QSizeF size = view.size();
    const double reach = std::hypot(size.width(), size.height()) / 2 * ratio;
    const QPointF centre = MapProjection::toMercator(view.camera().centre);
    const QPointF offset = (centre - layer.centreMercator) / layer.mercatorPerPixel;
    const double half = layer.side / 2;
    return std::abs(offset.x()) + reach <= half && std::abs(offset.y()) + reach <= half;
}

void MiniMapRouteLayer::render(const MapProjection &view, const MapRenderer::Route &style, double scale)
{
    ++m_renders;
    Layer layer;
    layer.side = layerSide(view.size());
    layer.scale = scale;
    layer.style = style;
    // North up, centred on the camera, at the view's ground scale: a camera whose distance is
    // to the view's as the layer's side is to the view's smaller side.
    const double viewSide = std::max(1.0, std::min(view.size().width(), view.size().height()));
    const MapCamera camera{view.camera().centre, view.camera().distance * layer.side / viewSide, 0};
    const MapProjection projection(camera, QSizeF(layer.side, layer.side));
    layer.centreMercator = MapProjection::toMercator(projection.camera().centre);
    layer.mercatorPerPixel = projection.mercatorPerPixel();
    const int pixels = int(std::ceil(layer.side * scale));
    layer.image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    layer.image.setDevicePixelRatio(scale);
    layer.image.fill(Qt::transparent);
    {
        QPainter painter(&layer.image);
        MapRenderer::drawRoute(painter, projection, m_route, style);
    }
    m_layer = std::move(layer);
}

void MiniMapRouteLayer::draw(QPainter &painter, const MapProjection &view, const MapRenderer::Route &style,
                             double scale)
{
    if (m_route.size() < 2 || !std::isfinite(scale) || scale <= 0)
        return;
    if (!m_layer || !covers(*m_layer, view, style, scale))
        render(view, style, scale);
    const Layer &layer = *m_layer;
    // Layer pixels -> mercator metres -> view pixels: shift to the view's centre, scale to its
    // ground, turn by its heading (the projection's own order, so both agree to rounding).
    const QPointF centre = MapProjection::toMercator(view.camera().centre);
    const QPointF shift = layer.centreMercator - centre;
    const double perPixel = view.mercatorPerPixel();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(view.size().width() / 2, view.size().height() / 2);
    painter.rotate(view.rotation());
    painter.translate(shift.x() / perPixel, -shift.y() / perPixel);
    const double zoom = layer.mercatorPerPixel / perPixel;
    painter.scale(zoom, zoom);
    painter.translate(-layer.side / 2, -layer.side / 2);
    painter.drawImage(QPointF(0, 0), layer.image);
    painter.restore();
}
