#pragma once

#include "platform/map/MapCamera.h"

#include <QPointF>
#include <QSizeF>

// Web-Mercator projection of one camera onto a view of `size` (device-independent pixels, y down,
// origin top-left): the camera's centre lands in the middle of the view, its heading points up,
// and the view's smaller side spans groundSpan(distance) metres of ground at the centre's latitude.
//
// Plain value; every member is pure and thread-safe. A camera whose values are not finite is
// taken as centre (0, 0), distance 1000 m and heading 0, so the projection is always usable.
class MapProjection
{
  public:
    MapProjection(const MapCamera &camera, QSizeF size);

    // Spherical Web-Mercator metres (EPSG:3857, x east, y north); latitude clamped to ±85.0511°.
    static QPointF toMercator(const GeoCoordinate &coordinate);
    static GeoCoordinate fromMercator(QPointF metres);

    // Metres of ground that the smaller side of the view shows from `distance` metres: a lens of
    // about 44° across, like a phone camera held straight down.
    static double groundSpan(double distance) { return distance * 0.8; }

    QPointF point(const GeoCoordinate &coordinate) const;
    GeoCoordinate coordinate(QPointF point) const;

    const MapCamera &camera() const { return m_camera; }
    QSizeF size() const { return m_size; }
    // Ground metres per view pixel at the centre.
    double metresPerPixel() const { return m_groundPerPixel; }
    // Mercator metres per view pixel (ground metres ÷ cos latitude).
    double mercatorPerPixel() const { return m_mercatorPerPixel; }
    // Degrees the map is turned on screen: minus the heading.
    double rotation() const { return -m_camera.heading; }

  private:
    MapCamera m_camera;
    QSizeF m_size;
    QPointF m_centreMercator;
    double m_groundPerPixel = 1;
    double m_mercatorPerPixel = 1;
    double m_cos = 1;
    double m_sin = 0;
};
