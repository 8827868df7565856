/*
 * Holds the program's tile provider and address service, and rebuilds both when configure()
 * receives a new configuration. setCacheRoot() drops the disk caches, so the next configure()
 * creates them under the new folder. configure() creates the caches if needed, builds a fresh
 * MapTileProvider (given the tile cache only for online sources) and, when a geocoder URL is set,
 * a fresh Nominatim service that shares the address cache. Every member is read and swapped under
 * one mutex. Because tiles() hands out a shared pointer, a caller keeps its provider even after
 * configure() replaces it.
 */
#include "platform/map/MapServices.h"

#include "platform/map/MapDiskCache.h"
#include "platform/map/MapHttpClient.h"
#include "platform/map/MapTileProvider.h"
#include "platform/map/NominatimGeocoder.h"

#include <QCoreApplication>

namespace
{
// Default options. This is the provider m_tiles holds until the first configure(), so tiles() is
// never null.
std::shared_ptr<MapTileProvider> noTiles()
{
    return MapTileProvider::create({});
}
} // namespace

MapServices::MapServices() : m_tiles(noTiles()) {}

MapServices::~MapServices() = default;

MapServices &MapServices::shared()
{
    // Never deleted, so no exit-time destruction order applies to the instance.
    static MapServices *instance = new MapServices; // lives to the end of the process
    return *instance;
}

void MapServices::setCacheRoot(const QString &root, int64_t tileBytes)
{
    std::lock_guard lock(m_mutex);
    m_cacheRoot = root;
    m_tileBytes = tileBytes;
    // The next configure() rebuilds both caches under the new root. Providers already made keep
    // the cache pointers they were given.
    m_tileCache.reset();
    m_addressCache.reset();
}

void MapServices::configure(const Config &config)
{
    std::shared_ptr<MapTileProvider> oldTiles;
    std::shared_ptr<NominatimService> oldAddresses;
    {
        std::lock_guard lock(m_mutex);
        // Skips the rebuild only when the held provider's drawsTiles() also matches the wanted
        // kind. So an unchanged Config still builds a provider when the placeholder from noTiles()
        // is held but the config asks for tiles.
        if (config == m_config && m_tiles->drawsTiles() == (config.tiles.kind != MapTileSource::Kind::none))
            return;
        m_config = config;
        // Made once after construction or setCacheRoot(). A tileBytes of 0 or less falls back to
        // the default limit; the address cache is capped at 32 MiB.
        if (!m_tileCache) {
            const QString root = m_cacheRoot.isEmpty()
                                     ? MapDiskCache::defaultRoot(QStringLiteral("map-tiles"))
                                     : m_cacheRoot + QStringLiteral("/map-tiles");
            m_tileCache = std::make_shared<MapDiskCache>(
                root, m_tileBytes > 0 ? m_tileBytes : MapDiskCache::kDefaultMaxBytes);
            const QString addresses = m_cacheRoot.isEmpty()
                                          ? MapDiskCache::defaultRoot(QStringLiteral("addresses"))
                                          : m_cacheRoot + QStringLiteral("/addresses");
            m_addressCache = std::make_shared<MapDiskCache>(addresses, 32LL * 1024 * 1024);
        }
        const QByteArray agent = MapHttpClient::userAgent(QCoreApplication::applicationVersion());
        MapTileProvider::Options tiles;
        tiles.source = config.tiles;
        tiles.online = config.online;
        // Only an online source reads and writes the disk cache; an MBTiles file or a source of
        // none gets no cache.
        tiles.cache = config.tiles.kind == MapTileSource::Kind::online ? m_tileCache : nullptr;
        tiles.userAgent = agent;
        // exchange() keeps the old provider alive in oldTiles until the function returns.
        oldTiles = std::exchange(m_tiles, MapTileProvider::create(tiles));
        // With an empty geocoderUrl, m_addresses stays null after this move, so geocoder() returns
        // null.
        oldAddresses = std::move(m_addresses);
        if (!config.geocoderUrl.isEmpty()) {
            NominatimGeocoder::Options addresses;
            addresses.baseUrl = config.geocoderUrl;
            addresses.userAgent = agent;
            addresses.online = config.online;
            addresses.cache = m_addressCache;
            m_addresses = NominatimGeocoder(addresses).service();
        }
    }
    // Emitted after the lock is released, so slots that call tiles() or config() can take the
    // mutex again.
    emit changed();
    // The old sources end here, outside the lock (they wait for their threads).
}

MapServices::Config MapServices::config() const
{
    std::lock_guard lock(m_mutex);
    return m_config;
}

std::shared_ptr<MapTileProvider> MapServices::tiles() const
{
    std::lock_guard lock(m_mutex);
    return m_tiles;
}

std::unique_ptr<ReverseGeocoder> MapServices::geocoder() const
{
    std::lock_guard lock(m_mutex);
    if (!m_addresses)
        return nullptr;
    // Each call builds a new geocoder object over the one shared service.
    return std::make_unique<NominatimGeocoder>(m_addresses);
}
