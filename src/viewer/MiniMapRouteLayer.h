#pragma once

#include "platform/map/MapRenderer.h"

#include <QImage>
#include <QPointF>

#include <optional>
#include <span>
#include <vector>

// The route of the viewer's mini-map drawn once into a north-up picture around the camera, and
// laid under each frame of the moving map by a transform (the camera's shift, turn and a small
// zoom). A drive holds tens of thousands of positions; projecting and stroking all of them for
// every frame of a camera that follows the car would cost the GUI thread far more than the small
// panel is worth. The picture is drawn again only when the camera leaves the ground it covers or
// zooms out of a band around its scale, or the route or the pixel scale changes.
//
// Not thread-safe: one owner (the GUI thread's mini-map).
class MiniMapRouteLayer
{
  public:
    // Replaces the route (positions in order; unusable ones are skipped when drawn).
    void setRoute(std::vector<GeoCoordinate> route);
    std::span<const GeoCoordinate> route() const { return m_route; }

    // Draws the route for `view` (a projection of the map's view pixels) with `style` at `scale`
    // device pixels per pixel, on a painter whose coordinates are the view's pixels.
    void draw(QPainter &painter, const MapProjection &view, const MapRenderer::Route &style, double scale);

    // How many times the route picture has been drawn since the layer was made.
    int renderCount() const { return m_renders; }

    // The layer's side in view pixels for a view of `viewSize`: room for the view turned any way
    // plus as much again on every side.
    static double layerSide(QSizeF viewSize);
    // The band of zoom, the layer's scale over the view's, within which the picture is reused.
    static constexpr double kMaxZoomRatio = 1.25;

  private:
    struct Layer {
        QImage image;
        QPointF centreMercator;
        double mercatorPerPixel = 0;
        double side = 0;
        double scale = 0;
        MapRenderer::Route style;
    };
    bool covers(const Layer &layer, const MapProjection &view, const MapRenderer::Route &style,
                double scale) const;
    void render(const MapProjection &view, const MapRenderer::Route &style, double scale);

    std::vector<GeoCoordinate> m_route;
    std::optional<Layer> m_layer;
    int m_renders = 0;
};
