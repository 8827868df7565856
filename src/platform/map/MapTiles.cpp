/*
 * Places geographic coordinates on the web-mercator tile grid and converts tiles back to mercator
 * metres, picks a zoom for a scale, and lists the nearby zooms a tile can be drawn from. It also
 * classifies a source text, checks and fills URL templates, and names a source's disk-cache
 * folder. Every function here is pure: worldPixel feeds placement, tileSpan feeds tileOrigin, and
 * zoomFor measures against the same world width.
 */
#include "platform/map/MapTiles.h"

#include "platform/map/MapProjection.h"

#include <QCryptographicHash>
#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double kTileEarthRadius = 6378137.0;
// The equator's length on the sphere, about 40 075 017 m. Tile 0/0/0 spans all of it, and each
// further zoom halves it.
constexpr double kWorldMetres = 2 * std::numbers::pi * kTileEarthRadius; // mercator metres across
} // namespace

QString TileKey::text() const
{
    return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
}

size_t qHash(const TileKey &key, size_t seed)
{
    return qHashMulti(seed, key.z, key.x, key.y);
}

namespace maptiles
{

QPointF worldPixel(const GeoCoordinate &coordinate, int z)
{
    const QPointF m = MapProjection::toMercator(coordinate);
    // At z = 1 the side is 512 pixels, so mercator x = 0 lands on pixel 256. Y is flipped so that
    // the north is row 0.
    const double side = double(kTileSize) * std::ldexp(1.0, z);
    return {(m.x() / kWorldMetres + 0.5) * side, (0.5 - m.y() / kWorldMetres) * side};
}

Placement placement(const GeoCoordinate &coordinate, int z)
{
    const QPointF p = worldPixel(coordinate, z);
    // The clamp keeps points on the east or south edge, or past mercator's latitude limit, inside
    // the grid. At z = 1 a pixel of 512 floors to column 2, which clamps to 1.
    const int last = (1 << z) - 1;
    const int x = std::clamp(int(std::floor(p.x() / kTileSize)), 0, last);
    const int y = std::clamp(int(std::floor(p.y() / kTileSize)), 0, last);
    return {TileKey{z, x, y}, QPointF(p.x() - x * kTileSize, p.y() - y * kTileSize)};
}

double tileSpan(int z)
{
    return kWorldMetres / std::ldexp(1.0, z);
}

QPointF tileOrigin(const TileKey &key)
{
    const double span = tileSpan(key.z);
    // Columns run east from −W/2. Rows run south from +W/2, because y counts from the north.
    return {-kWorldMetres / 2 + key.x * span, kWorldMetres / 2 - key.y * span};
}

int zoomFor(double mercatorMetresPerPixel, int maxZoom)
{
    // A NaN, infinite, zero or negative scale gives zoom 0.
    if (!std::isfinite(mercatorMetresPerPixel) || mercatorMetresPerPixel <= 0)
        return 0;
    // At 152.87 m per pixel (W / (256·1024)) z is 10.0, and floor(10.6) gives 10. Any z from 9.4
    // up to 10.4 also gives 10. maxZoom is clamped into [0, kMaxZoom] first, so a wild argument
    // cannot widen the range.
    const double z = std::log2(kWorldMetres / (kTileSize * mercatorMetresPerPixel));
    // Nearest level, leaning to the sharper one: a tile shrunk a little reads better than one
    // blown up.
    return std::clamp(int(std::floor(z + 0.6)), 0, std::clamp(maxZoom, 0, kMaxZoom));
}

int tmsRow(const TileKey &key)
{
    // At z = 2, row 0 from the north is TMS row 3.
    return (1 << key.z) - 1 - key.y;
}

std::vector<int> sourceZooms(int wanted, uint32_t available)
{
    std::vector<int> out;
    // The range check keeps the shift within the 32 bits of uint32_t.
    auto has = [available](int z) { return z >= 0 && z < 32 && (available >> z) & 1u; };
    if (has(wanted))
        out.push_back(wanted);
    // With wanted = 12 and bits 9 and 13 set, distance 1 finds 13 and distance 3 finds 9, giving
    // [13, 9]. Finer zooms more than 2 away are never listed.
    for (int d = 1; d <= std::max(kMaxCoarserLevels, kMaxFinerLevels); ++d) {
        if (d <= kMaxCoarserLevels && has(wanted - d))
            out.push_back(wanted - d);
        if (d <= kMaxFinerLevels && has(wanted + d))
            out.push_back(wanted + d);
    }
    return out;
}

} // namespace maptiles

QString MapTileSource::openStreetMapTemplate()
{
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

QString MapTileSource::openStreetMapAttribution()
{
    return QStringLiteral("© OpenStreetMap contributors");
}

MapTileSource MapTileSource::parse(const QString &text)
{
    const QString t = text.trimmed();
    // Gives Kind::none with an empty location.
    if (t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return {};
    // Any other text, including other schemes, is taken as a file path.
    if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {Kind::online, t};
    return {Kind::mbtiles, t};
}

bool MapTileSource::isUsableTemplate(const QString &urlTemplate)
{
    if (!urlTemplate.contains(QLatin1String("{z}")) || !urlTemplate.contains(QLatin1String("{x}")) ||
        !urlTemplate.contains(QLatin1String("{y}")))
        return false;
    QString rest = urlTemplate;
    // The placeholders become "0" so the rest can be parsed as a URL. A brace still left means an
    // unknown placeholder.
    for (const char *name : {"{z}", "{x}", "{y}", "{s}"})
        rest.replace(QLatin1String(name), QLatin1String("0"));
    if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
        return false;
    const QUrl url(rest, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QUrl MapTileSource::tileUrl(const TileKey &key) const
{
    // The template is checked on every call, so an unusable location yields an empty URL and never
    // a half-filled one.
    if (kind != Kind::online || !key.isValid() || !isUsableTemplate(location))
        return {};
    QString text = location;
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    // x = 5, y = 7 gives 12 % 3 = 0, so 'a'. The same tile always gets the same letter.
    text.replace(QLatin1String("{s}"), QString(QChar(u'a' + (key.x + key.y) % 3)));
    return QUrl(text, QUrl::StrictMode);
}

QString MapTileSource::cacheName() const
{
    // The kind prefix keeps an online template and a file path with the same text apart. 16 hex
    // digits keep 64 bits of the SHA-1.
    const QByteArray id = (kind == Kind::online ? QByteArrayLiteral("online:") : QByteArrayLiteral("file:")) +
                          location.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16));
}
