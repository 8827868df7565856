#pragma once

#include "platform/map/MapCamera.h"

#include <QImage>

#include <optional>
#include <span>

// Draws the viewer's mini-map: a 180 × 210 map laid out top-aligned in a 180 × 180 frame (its
// lowest 30 points unseen), clipped to a rounded rectangle of radius 8 and faded out by a radial
// mask from the view's centre (opaque to 45 % of 117 points, clear at 117). Route in sRGB
// (0.3, 0.6, 1.0), 3 wide; marker a 14-point disc in (0.2, 0.5, 1.0) with a 6-point white core.
// Pure and thread-safe.
class MiniMapPainter
{
  public:
    static constexpr int kSide = 180;
    static constexpr int kMapHeight = 210;

    // `camera` none: the automatic view (the whole route, or the whole world without one).
    static QImage render(const std::optional<MapCamera> &camera, std::span<const GeoCoordinate> route,
                         const std::optional<GeoCoordinate> &marker, double scale = 1.0);

    // The camera that shows the whole route (none without a usable route).
    static std::optional<MapCamera> fitting(std::span<const GeoCoordinate> route);
};
