/*
 * Serves tiles and metadata from an MBTiles file. open refuses anything but a regular file, opens
 * it read-only and prepares the tile query once. tile reuses that statement under the mutex, while
 * metadata and hasZoom prepare and finalize their own each call. The destructor finalizes the kept
 * statement before closing the connection.
 */
#include "platform/map/MBTilesReader.h"

#include <QFileInfo>

#include <sqlite3.h>

std::unique_ptr<MBTilesReader> MBTilesReader::open(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    std::unique_ptr<MBTilesReader> reader(new MBTilesReader);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    // On failure the returned null destroys `reader`, whose destructor closes any handle SQLite
    // left in m_db.
    if (sqlite3_open_v2(name.constData(), &reader->m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(reader->m_db, 200);
    // Values only ever arrive through bound parameters.
    const char *sql =
        "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3";
    if (sqlite3_prepare_v2(reader->m_db, sql, -1, &reader->m_tile, nullptr) != SQLITE_OK)
        return nullptr;
    return reader;
}

MBTilesReader::~MBTilesReader()
{
    sqlite3_finalize(m_tile);
    sqlite3_close_v2(m_db);
}

std::optional<QByteArray> MBTilesReader::tile(const TileKey &key)
{
    if (!key.isValid())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // Reset before binding and again after stepping, so no earlier or current read stays open on
    // the statement between calls.
    sqlite3_reset(m_tile);
    sqlite3_bind_int(m_tile, 1, key.z);
    sqlite3_bind_int(m_tile, 2, key.x);
    // Columns keep XYZ numbering; only the row is flipped to TMS.
    sqlite3_bind_int(m_tile, 3, maptiles::tmsRow(key));
    std::optional<QByteArray> out;
    // A missing row, or a NULL, text or number value, gives none.
    if (sqlite3_step(m_tile) == SQLITE_ROW && sqlite3_column_type(m_tile, 0) == SQLITE_BLOB) {
        const int bytes = sqlite3_column_bytes(m_tile, 0);
        // Empty blobs give none, like oversized ones.
        if (bytes > 0 && bytes <= kMaxTileBytes)
            out = QByteArray(static_cast<const char *>(sqlite3_column_blob(m_tile, 0)), bytes);
    }
    sqlite3_reset(m_tile);
    return out;
}

std::optional<QString> MBTilesReader::metadata(const QString &name)
{
    std::lock_guard lock(m_mutex);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM metadata WHERE name = ?1", -1, &statement, nullptr) !=
        SQLITE_OK)
        return std::nullopt;
    const QByteArray utf8 = name.toUtf8();
    // SQLITE_TRANSIENT has SQLite copy the text, so `utf8` need not outlive the bind.
    sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    std::optional<QString> out;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(statement, 0);
        const int bytes = sqlite3_column_bytes(statement, 0);
        // A NULL value has no text and gives none; a value over 4096 bytes gives none rather than
        // a cut string.
        if (text && bytes <= 4096)
            out = QString::fromUtf8(reinterpret_cast<const char *>(text), bytes);
    }
    sqlite3_finalize(statement);
    return out;
}

bool MBTilesReader::hasZoom(int z)
{
    std::lock_guard lock(m_mutex);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM tiles WHERE zoom_level = ?1 LIMIT 1", -1, &statement,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int(statement, 1, z);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
}
