#pragma once

#include "platform/map/MapTiles.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class MapDiskCache;
class MapTileProvider;
class NominatimService;
class ReverseGeocoder;

// The program's map sources: the tile source every map draws from and the address service,
// both behind the one switch for online services. Until configured there is neither (the grid,
// no addresses): only the program's start (from the settings) and tools given a source turn
// them on, so nothing else ever reaches the network. The disk caches live under the XDG cache
// folder and are shared by the viewer, the exports and the reels (and other processes).
//
// Thread-safe; changed() is emitted on the thread that called configure().
class MapServices : public QObject
{
    Q_OBJECT

  public:
    struct Config {
        MapTileSource tiles;
        QString geocoderUrl; // empty: no addresses
        bool online = false; // the tile server and the address service may be asked

        friend bool operator==(const Config &, const Config &) = default;
    };

    MapServices();
    ~MapServices() override;

    // The program's one instance.
    static MapServices &shared();

    void configure(const Config &config);
    Config config() const;
    // Folders of the disk caches ("" before configure: the XDG ones); tests point them elsewhere.
    void setCacheRoot(const QString &root, int64_t tileBytes = 0);

    // The tile source; never null (a source of none draws the grid).
    std::shared_ptr<MapTileProvider> tiles() const;
    // A new handle on the address service; null when there is none.
    std::unique_ptr<ReverseGeocoder> geocoder() const;

  signals:
    void changed();

  private:
    mutable std::mutex m_mutex; // guards everything below
    Config m_config;
    QString m_cacheRoot;
    int64_t m_tileBytes = 0;
    std::shared_ptr<MapDiskCache> m_tileCache;
    std::shared_ptr<MapDiskCache> m_addressCache;
    std::shared_ptr<MapTileProvider> m_tiles;
    std::shared_ptr<NominatimService> m_addresses;
};
