#pragma once

// MBTiles files made at test time, and a guard that points the program's map sources at a test
// source for one test and back to none afterwards.

#include "platform/map/MapServices.h"
#include "platform/map/MapTiles.h"
#include "support/MapTestServer.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <utility>
#include <vector>

namespace mapfixture
{
// Writes the XYZ tiles under their TMS rows, with `metadata` (name, value) rows besides the
// attribution; false when the file cannot be made.
inline bool writeMBTiles(const QString &path, const std::vector<std::pair<TileKey, QImage>> &tiles,
                         const char *attribution = nullptr,
                         const std::vector<std::pair<QString, QString>> &metadata = {})
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(
        db,
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);",
        nullptr, nullptr, nullptr);
    if (attribution) {
        sqlite3_stmt *meta = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO metadata VALUES ('attribution', ?1)", -1, &meta, nullptr);
        sqlite3_bind_text(meta, 1, attribution, -1, SQLITE_TRANSIENT);
        sqlite3_step(meta);
        sqlite3_finalize(meta);
    }
    for (const auto &[name, value] : metadata) {
        sqlite3_stmt *meta = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO metadata VALUES (?1, ?2)", -1, &meta, nullptr);
        const QByteArray n = name.toUtf8(), v = value.toUtf8();
        sqlite3_bind_text(meta, 1, n.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(meta, 2, v.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(meta);
        sqlite3_finalize(meta);
    }
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    for (const auto &[key, image] : tiles) {
        const QByteArray png = MapTestServer::png(image);
        sqlite3_reset(insert);
        sqlite3_bind_int(insert, 1, key.z);
        sqlite3_bind_int(insert, 2, key.x);
        sqlite3_bind_int(insert, 3, maptiles::tmsRow(key));
        sqlite3_bind_blob(insert, 4, png.constData(), int(png.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return true;
}

// The test tiles (MapTestServer::tileImage) of zooms `from`..`to` around a position, `reach`
// tiles each way.
inline std::vector<std::pair<TileKey, QImage>> tilesAround(const GeoCoordinate &at, int from, int to,
                                                           int reach = 2)
{
    std::vector<std::pair<TileKey, QImage>> out;
    for (int z = from; z <= to; ++z) {
        const TileKey centre = maptiles::placement(at, z).key;
        for (int x = centre.x - reach; x <= centre.x + reach; ++x)
            for (int y = centre.y - reach; y <= centre.y + reach; ++y)
                if (TileKey{z, x, y}.isValid())
                    out.push_back({{z, x, y}, MapTestServer::tileImage(z, x, y)});
    }
    return out;
}

// Points MapServices::shared() at `config` for the guard's life (no addresses unless given).
class SharedMapServices
{
  public:
    explicit SharedMapServices(const MapServices::Config &config) { MapServices::shared().configure(config); }
    ~SharedMapServices() { MapServices::shared().configure({}); }
    SharedMapServices(const SharedMapServices &) = delete;
    SharedMapServices &operator=(const SharedMapServices &) = delete;
};
} // namespace mapfixture
