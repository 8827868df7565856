#pragma once

#include <QImage>
#include <QString>

// Street-map-like raster tiles for map fixtures: a light ground with blocks of buildings, a
// park now and then, white streets with grey edges every 150 m and wider yellow main roads every
// 750 m, all laid out on the ground (web-mercator metres), so neighbouring tiles and zoom levels
// join up. Named main roads carry their names. Deterministic; thread-safe.
namespace sample
{
QImage streetTile(int z, int x, int y);

// Writes an MBTiles file (SQLite, PNG tiles in TMS rows, with metadata) of street tiles covering
// `radiusMetres` around (latitude, longitude) at zooms zoomFrom..zoomTo. Returns the number of
// tiles written, or -1 with `error` set.
int writeStreetMBTiles(const QString &path, double latitude, double longitude, double radiusMetres,
                       int zoomFrom, int zoomTo, QString *error = nullptr);
} // namespace sample
