#pragma once

#include "platform/map/MapTiles.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// Reads raster tiles from an MBTiles file (an SQLite database whose `tiles` table stores PNG or
// JPEG pictures by zoom, column and TMS row). Opened read-only; the file is outside input, so a
// damaged or hostile one gives no tiles and never more than kMaxTileBytes for one.
//
// Thread-safe (one connection behind a mutex). Disk work: call it from workers.
class MBTilesReader
{
  public:
    static constexpr int kMaxTileBytes = 4 * 1024 * 1024;

    // Null when the file is missing, not a regular file, or no MBTiles database.
    static std::unique_ptr<MBTilesReader> open(const QString &path);
    ~MBTilesReader();

    // The stored bytes of a tile (XYZ numbering; the row is turned to TMS here); none when the
    // file holds no such tile or it is larger than kMaxTileBytes.
    std::optional<QByteArray> tile(const TileKey &key);
    // The metadata table's value for `name` (none when absent), at most 4 KiB.
    std::optional<QString> metadata(const QString &name);
    // Whether the file holds any tile of zoom `z` (one indexed look-up).
    bool hasZoom(int z);

  private:
    MBTilesReader() = default;
    std::mutex m_mutex; // guards the connection and the statement
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_tile = nullptr;
};
