#pragma once

#include "platform/map/GeoCoordinate.h"

#include <QPointF>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <vector>

// One raster tile of the web-mercator XYZ scheme: zoom z, column x from the west, row y from the
// north (a TMS file counts rows from the south, see tmsRow).
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;

    friend bool operator==(const TileKey &, const TileKey &) = default;
    bool isValid() const { return z >= 0 && z <= 30 && x >= 0 && y >= 0 && x < (1 << z) && y < (1 << z); }
    QString text() const; // "z/x/y"
};

size_t qHash(const TileKey &key, size_t seed = 0);

// Tile numbering and placement. Pure and thread-safe.
namespace maptiles
{
constexpr int kTileSize = 256; // pixels a side at the tile's own zoom
constexpr int kMaxZoom = 19;

// Pixel of a coordinate on the whole world at zoom z (256 · 2^z pixels a side, x east, y south).
QPointF worldPixel(const GeoCoordinate &coordinate, int z);
// The tile that holds a coordinate at zoom z, and the coordinate's pixel inside it [0, 256).
struct Placement {
    TileKey key;
    QPointF pixel;
};
Placement placement(const GeoCoordinate &coordinate, int z);
// Mercator metres (MapProjection::toMercator) of a tile's north-west corner, and a tile's side.
QPointF tileOrigin(const TileKey &key);
double tileSpan(int z);
// The zoom whose pixels come nearest to `mercatorMetresPerPixel` (one device pixel), within
// [0, maxZoom].
int zoomFor(double mercatorMetresPerPixel, int maxZoom = kMaxZoom);
// The row the MBTiles (TMS) scheme stores a tile under.
int tmsRow(const TileKey &key);

// A source that lacks a zoom is drawn from its nearest one: coarser levels are cut and blown up
// (at most kMaxCoarserLevels up), finer ones shrunk and laid side by side (at most
// kMaxFinerLevels down: 4^levels pictures make one tile).
constexpr int kMaxCoarserLevels = 8;
constexpr int kMaxFinerLevels = 2;
// The zooms to draw a tile of zoom `wanted` from, best first: `wanted` itself, then the others
// of `available` (bit z set: the source has zoom z) by distance, a coarser one before a finer
// one as far away. Empty when none is near enough.
std::vector<int> sourceZooms(int wanted, uint32_t available);
} // namespace maptiles

// Where the map's pictures come from: nothing (the grid), a tile server's URL template, or a
// local MBTiles file. A plain value.
struct MapTileSource {
    enum class Kind { none, online, mbtiles };
    Kind kind = Kind::none;
    QString location; // the URL template or the file's path

    friend bool operator==(const MapTileSource &, const MapTileSource &) = default;

    static QString openStreetMapTemplate(); // the default online source
    static QString openStreetMapAttribution();

    // "none" or empty: none; an http(s) URL: online; anything else: a path to an MBTiles file.
    static MapTileSource parse(const QString &text);
    // An http or https URL with {z}, {x} and {y} (and optionally {s}) and nothing else in braces.
    static bool isUsableTemplate(const QString &urlTemplate);
    // The tile's address: the template with the numbers put in ({s} one of a, b, c by tile);
    // an empty URL for an unusable template or an invalid key.
    QUrl tileUrl(const TileKey &key) const;
    // A short name for the source's folder in the disk cache (a hash of the template).
    QString cacheName() const;
};
