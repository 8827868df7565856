#pragma once

#include "platform/map/MapProjection.h"
#include "platform/map/MapTileProvider.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <optional>
#include <span>
#include <vector>

// Draws maps: a dark background with a coarse grid fixed to the ground (so the panel is never
// empty and moves with the car), over it the street map's tiles of a MapTileProvider where they
// have arrived, the route as a polyline, the car's position marker with an optional heading
// wedge, and an optional radial fade to transparent at the edges. Draws the program's map views,
// map snapshots and the reel's map panels. Drawing never waits: a tile not here yet shows the
// grid (its load starts).
//
// Stateless; every function is thread-safe and may run on worker threads.
class MapRenderer
{
  public:
    MapRenderer() = delete;

    struct Style {
        QColor background{0x1b, 0x1e, 0x24};
        QColor gridMinor{255, 255, 255, 16};
        QColor gridMajor{255, 255, 255, 34};
        // The street map over the grid; none (or a source of none): the grid alone.
        std::shared_ptr<MapTileProvider> tiles;
        MapLook look = MapLook::standard;
    };

    struct Route {
        QColor colour{77, 153, 255}; // sRGB (0.3, 0.6, 1.0)
        double width = 3;
        bool roundJoins = true;
    };

    struct Marker {
        GeoCoordinate position;
        QColor colour{51, 128, 255}; // sRGB (0.2, 0.5, 1.0)
        double diameter = 14;
        double innerDiameter = 6;
        // When set, a small wedge points along this heading (degrees clockwise from north).
        std::optional<double> heading{};
    };

    struct Fade {
        // Centre defaults to the middle of the image; radius in device-independent pixels.
        std::optional<QPointF> centre;
        double radius = 0;
        // Fully opaque up to this fraction of the radius, then fading to clear at the radius.
        double opaqueFraction = 0.45;
    };

    struct Scene {
        MapCamera camera;
        std::span<const GeoCoordinate> route; // drawn when it has 2 or more usable positions
        Route routeStyle;
        std::optional<Marker> marker;
        std::optional<Fade> fade;
        Style style;
        bool scaleBar = false;    // a ground-distance bar in the lower-left corner
        bool attribution = false; // the tile source's credit in the lower-right corner
    };

    // The background and the grid only: what a snapshot of a map shows before anything is drawn
    // over it. `size` in device-independent pixels, `scale` device pixels per pixel (below 1 as
    // well: a small picture of the same view). A null image when the size is empty or absurd
    // (over 16384 pixels a side).
    // `drewTiles`, when given, tells whether any tile of the street map is in the picture.
    static QImage snapshot(const MapCamera &camera, QSize size, double scale, const Style &style,
                           bool *drewTiles = nullptr);
    static QImage snapshot(const MapCamera &camera, QSize size, double scale = 1.0);

    // The whole picture: snapshot, route, marker and fade (and the credit of what it shows).
    static QImage render(const Scene &scene, QSize size, double scale = 1.0);

    // Drawing steps on any painter whose coordinates are the projection's view pixels.
    // Returns whether any street tile was drawn.
    static bool drawBackground(QPainter &painter, const MapProjection &projection, const Style &style);
    // How many backgrounds have been drawn on the application's GUI thread so far (the costly
    // step: views that move often draw theirs on a worker).
    static quint64 guiThreadBackgroundCount();
    static void drawRoute(QPainter &painter, const MapProjection &projection,
                          std::span<const GeoCoordinate> route, const Route &style);
    static void drawMarker(QPainter &painter, const MapProjection &projection, const Marker &marker);
    // A bar of a round ground distance (about a quarter of the view's width) with its label
    // ("50 m", "2 km") in the lower-left corner.
    static void drawScaleBar(QPainter &painter, const MapProjection &projection);
    // The distance such a bar shows, in metres, for `metresPerPixel` and a view `width` wide.
    static double scaleBarMetres(double metresPerPixel, double width);

    // The tiles of `style` that cover the view (those here; the others start loading), of the
    // zoom that suits the pixels the painter draws (its device's pixel ratio and its own scale).
    // Returns how many were drawn.
    static int drawTiles(QPainter &painter, const MapProjection &projection, const Style &style);
    // The credit a picture drawn with `style` carries: its tile source's when it shows any of
    // the source's tiles (`drewTiles`), none for the grid alone.
    static QString credit(const Style &style, bool drewTiles);
    // The tiles a view needs at the painter's device pixel ratio `scale` (at most 100).
    static std::vector<TileKey> tilesFor(const MapProjection &projection, double scale, int maxZoom);
    // The source's credit ("© OpenStreetMap contributors"), small, on a dark strip, in the
    // lower-right corner of `area` (centred when `centred`). Nothing for an empty text.
    static void drawAttribution(QPainter &painter, const QRectF &area, const QString &text,
                                bool centred = false, double fontPixels = 8);

    // Multiplies the image's alpha by the radial fade (destination-in).
    static void applyFade(QImage &image, const Fade &fade);

    // Grid spacing in ground metres for a view of `groundSpan` metres: a 1-2-5 step giving about
    // four to ten lines across.
    static double gridSpacing(double groundSpan);
};
