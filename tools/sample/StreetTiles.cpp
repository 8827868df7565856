/*
 * Renders made-up street-map tiles and stores them in an MBTiles SQLite file. streetTile turns a
 * web-mercator tile (z, x, y) into mercator metres and draws a fixed road grid every 150 m, with
 * every fifth road major, plus blocks of buildings or parks and road names picked by hashing grid
 * indices. Because of that, a tile always draws the same and neighbouring tiles join.
 * writeStreetMBTiles finds, for each zoom, the tiles covering a radius around a point, renders
 * each one as PNG and inserts it with its row flipped. All inserts run inside one transaction, and
 * it returns how many rows went in.
 */
#include "sample/StreetTiles.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QPainter>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sample
{
namespace
{
constexpr double kStreetEarth = 6378137.0;
// The world's width in mercator metres, about 40,075 km.
constexpr double kStreetWorld = 2 * M_PI * kStreetEarth;
constexpr double kMinorStep = 150; // mercator metres
constexpr int kMajorEvery = 5;

// Hashes two grid indices to 32 bits, so a block's contents or a road's name depend only on its
// position.
uint32_t mix(int64_t a, int64_t b)
{
    uint64_t h = uint64_t(a) * 0x9E3779B97F4A7C15ull ^ (uint64_t(b) + 0x632BE59BD9B4E019ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return uint32_t(h);
}

// Indexed by mix(j, 7) % 10, so the list must keep ten entries.
const char *kNames[] = {"Harbour Road", "Elm Street",  "Station Avenue", "Mill Lane",   "Park Road",
                        "King Street",  "Bridge Road", "Church Street",  "High Street", "Orchard Way"};
} // namespace

QImage streetTile(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xf2, 0xef, 0xe9));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // At z = 16 a tile spans about 611.5 m, so one pixel is about 2.39 m and a 150 m block is
    // about 63 px.
    const double span = kStreetWorld / std::ldexp(1.0, z);
    const double left = -kStreetWorld / 2 + x * span;
    // Mercator y grows northward while pixel y grows downward from the tile's north edge.
    const double top = kStreetWorld / 2 - y * span;
    const double perPixel = span / 256;
    auto px = [&](double mx) { return (mx - left) / perPixel; };
    auto py = [&](double my) { return (top - my) / perPixel; };
    // Widened by one index on each side so roads and blocks crossing the tile edges are still
    // drawn.
    const int64_t i0 = int64_t(std::floor(left / kMinorStep)) - 1;
    const int64_t i1 = int64_t(std::ceil((left + span) / kMinorStep)) + 1;
    const int64_t j0 = int64_t(std::floor((top - span) / kMinorStep)) - 1;
    const int64_t j1 = int64_t(std::ceil(top / kMinorStep)) + 1;
    const double step = kMinorStep / perPixel;
    // At z = 9 a tile holds about 522 grid steps and is drawn; at z = 8 it holds about 1044 and
    // gets only the wash.
    if (i1 - i0 > 600 || j1 - j0 > 600) {
        // Far out: the ground and the main roads' colour as a faint wash.
        painter.fillRect(image.rect(), QColor(0xe8, 0xe0, 0xd8));
        return image;
    }
    // Blocks: buildings or a park.
    if (step > 12) {
        for (int64_t i = i0; i < i1; ++i)
            for (int64_t j = j0; j < j1; ++j) {
                // A block's top edge is its north line, (j + 1) × 150 m.
                const QRectF block(px(i * kMinorStep), py((j + 1) * kMinorStep), step, step);
                const uint32_t h = mix(i, j);
                // About one block in nine becomes a park.
                if (h % 9 == 0) {
                    painter.fillRect(block, QColor(0xc8, 0xe6, 0xb4));
                    continue;
                }
                const QRectF inner = block.adjusted(step * 0.14, step * 0.14, -step * 0.14, -step * 0.14);
                // Two to four buildings, whose vertical offsets and heights come from different
                // bit ranges of the same hash.
                const int n = 2 + int(h % 3);
                for (int k = 0; k < n; ++k) {
                    const double w = inner.width() / n;
                    painter.fillRect(QRectF(inner.left() + k * w + w * 0.08, inner.top() + (h >> (k + 3)) % 5,
                                            w * 0.84, inner.height() * (0.55 + ((h >> (k * 2)) % 4) * 0.1)),
                                     QColor(0xd9, 0xd0, 0xc9));
                }
            }
    }
    auto road = [&](bool major, bool vertical, double at) {
        // Road widths scale by 2^(z − 16) within [0.25, 2], so a major road is 11 px at z = 16 and
        // 2.75 px at z = 14.
        const double zoomFactor = std::clamp(std::ldexp(1.0, z - 16), 0.25, 2.0);
        const double width = (major ? 11 : 6) * zoomFactor;
        QPen casing(major ? QColor(0xc7, 0x9b, 0x6a) : QColor(0xbb, 0xbb, 0xbb), width + 2 * zoomFactor + 1);
        QPen fill(major ? QColor(0xfc, 0xd6, 0xa4) : QColor(Qt::white), width);
        // The wider casing is stroked first and the fill over it, leaving a coloured edge on each
        // side.
        for (const QPen &pen : {casing, fill}) {
            painter.setPen(pen);
            // Lines overrun the tile by 10 px so no line end shows at the edges.
            if (vertical)
                painter.drawLine(QPointF(at, -10), QPointF(at, 266));
            else
                painter.drawLine(QPointF(-10, at), QPointF(266, at));
        }
    };
    // Minor roads go first so major roads paint over them at crossings; minor roads are skipped
    // below 6 px per block (z = 12 and out).
    for (int pass = 0; pass < 2; ++pass) {
        const bool major = pass == 1;
        if (!major && step < 6)
            continue;
        for (int64_t i = i0; i <= i1; ++i)
            if ((i % kMajorEvery == 0) == major)
                road(major, true, px(i * kMinorStep));
        for (int64_t j = j0; j <= j1; ++j)
            if ((j % kMajorEvery == 0) == major)
                road(major, false, py(j * kMinorStep));
    }
    // Names along the main roads that run east-west.
    if (step > 20) {
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(0x44, 0x44, 0x44));
        for (int64_t j = j0; j <= j1; ++j) {
            if (j % kMajorEvery != 0)
                continue;
            const char *name = kNames[mix(j, 7) % 10];
            // Steps by 3 columns (5 / 2 + 1 in integers), so each name repeats along its road.
            for (int64_t i = i0; i <= i1; i += kMajorEvery / 2 + 1)
                painter.drawText(QPointF(px(i * kMinorStep + kMinorStep * 0.3), py(j * kMinorStep) + 4),
                                 QString::fromLatin1(name));
        }
    }
    return image;
}

int writeStreetMBTiles(const QString &path, double latitude, double longitude, double radiusMetres,
                       int zoomFrom, int zoomTo, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return -1;
    };
    // Starts from a fresh file, since the CREATE TABLE statements below expect none of the tables
    // to exist.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    // The handle is closed on this path too, as sqlite3_open_v2 can hand one back even when it
    // fails.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return fail(QStringLiteral("cannot create %1").arg(path));
    }
    // The script ends with BEGIN, so every tile insert joins one transaction that the COMMIT after
    // the loop ends.
    const char *schema =
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
        "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);"
        "INSERT INTO metadata VALUES ('name', 'sample streets'), ('format', 'png'),"
        "('attribution', '<a href=\"#\">&copy; OpenStreetMap contributors</a>');"
        "BEGIN;";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return fail(QStringLiteral("cannot write %1").arg(path));
    }
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    const double mx = kStreetEarth * longitude * M_PI / 180;
    const double my = kStreetEarth * std::log(std::tan(M_PI / 4 + latitude * M_PI / 360));
    // Mercator stretches distances by 1 / cos(latitude), so at 60° a 500 m radius reaches 1000
    // mercator metres.
    const double reach = radiusMetres / std::cos(latitude * M_PI / 180);
    int written = 0;
    for (int z = zoomFrom; z <= zoomTo; ++z) {
        const double span = kStreetWorld / std::ldexp(1.0, z);
        const int last = (1 << z) - 1;
        // Tile columns count from the west edge and rows from the north edge, clamped into the
        // zoom's 0..2^z − 1.
        const int x0 = std::clamp(int(std::floor((mx - reach + kStreetWorld / 2) / span)), 0, last);
        const int x1 = std::clamp(int(std::floor((mx + reach + kStreetWorld / 2) / span)), 0, last);
        const int y0 = std::clamp(int(std::floor((kStreetWorld / 2 - my - reach) / span)), 0, last);
        const int y1 = std::clamp(int(std::floor((kStreetWorld / 2 - my + reach) / span)), 0, last);
        // Zoom levels needing more than 20,000 tiles are left out entirely.
        if (int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > 20000)
            continue;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                streetTile(z, x, y).save(&buffer, "PNG");
                sqlite3_reset(insert);
                sqlite3_bind_int(insert, 1, z);
                sqlite3_bind_int(insert, 2, x);
                // MBTiles counts rows from the south, so row y from the north is stored as last −
                // y.
                sqlite3_bind_int(insert, 3, last - y);
                // SQLITE_TRANSIENT makes SQLite copy the PNG bytes, because the buffer is
                // destroyed at the end of each iteration.
                sqlite3_bind_blob(insert, 4, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                // Only inserts that complete are counted.
                if (sqlite3_step(insert) == SQLITE_DONE)
                    ++written;
            }
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The count may be below the number of tiles visited; −1 comes only from the open or schema
    // failures.
    return written;
}

} // namespace sample
