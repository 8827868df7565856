#pragma once

#include "platform/map/MapCamera.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>

class MapTileProvider;
class MiniMapRouteLayer;
class QPainter;

// Draws the viewer's mini-map: a 180 × 210 map laid out top-aligned in a 180 × 180 frame (its
// lowest 30 points unseen), clipped to a rounded rectangle of radius 8 and faded out by a radial
// mask from the view's centre (opaque to 45 % of 117 points, clear at 117). Route in sRGB
// (0.3, 0.6, 1.0), 3 wide; marker a 14-point disc in (0.2, 0.5, 1.0) with a 6-point white core.
// With a tile source the street map lies under the route in its dark look, and, when any of its
// tiles is in the picture, the source's credit sits at the foot of the frame, over the fade.
// Pure and thread-safe.
class MiniMapPainter
{
  public:
    static constexpr int kSide = 180;
    static constexpr int kMapHeight = 210;

    // `camera` none: the automatic view (the whole route, or the whole world without one).
    static QImage render(const std::optional<MapCamera> &camera, std::span<const GeoCoordinate> route,
                         const std::optional<GeoCoordinate> &marker, double scale = 1.0,
                         const std::shared_ptr<MapTileProvider> &tiles = {});
    // The same picture with the route taken from a cached layer (its own route): what the viewer
    // draws for every frame of a moving camera. Not thread-safe for the layer.
    static QImage render(const std::optional<MapCamera> &camera, MiniMapRouteLayer &routeLayer,
                         const std::optional<GeoCoordinate> &marker, double scale = 1.0,
                         const std::shared_ptr<MapTileProvider> &tiles = {});

    // The same picture in two steps, so that the costly one can run off the GUI thread: the map
    // (background, street tiles and the layer's route, 180 × 210, no marker) with the camera it
    // shows, then the marker and the frame over it (cheap). framed(map(...), marker) is render().
    struct Map {
        QImage image; // null: nothing drawable
        MapCamera camera;
        bool drewTiles = false; // some of the street map is in it
        QString attribution;    // the credit of the street map it shows; empty over the grid alone
    };
    static Map map(const std::optional<MapCamera> &camera, MiniMapRouteLayer &routeLayer, double scale = 1.0,
                   const std::shared_ptr<MapTileProvider> &tiles = {});
    static QImage framed(const Map &map, const std::optional<GeoCoordinate> &marker, double scale);

    // The street and city lines as drawn in a box `width` wide: plain text (markup stays literal),
    // line breaks and other control characters turned into blanks, each line elided at its end to
    // fit. Absent or blank parts give no line.
    static QStringList addressLines(const std::optional<QString> &street, const std::optional<QString> &city,
                                    double width);
    // Draws those lines into `box` (street in white, city in grey), never outside it.
    // The font of the address's first line (the street) and of the others.
    static QFont addressFont(int line);
    static void paintAddress(QPainter &painter, const QRectF &box, const std::optional<QString> &street,
                             const std::optional<QString> &city);

    // The camera that shows the whole route (none without a usable route).
    static std::optional<MapCamera> fitting(std::span<const GeoCoordinate> route);
};
