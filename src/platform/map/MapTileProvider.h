#pragma once

#include "platform/CostLruCache.h"
#include "platform/map/MapTiles.h"

#include <QHash>
#include <QImage>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>

class MapDiskCache;
class MapHttpClient;
class MBTilesReader;

// How tiles are coloured: as served, dark (the viewer's mini-map: lightness turned over, roads
// light on a dark ground) or muted (exports and reels: darkened and desaturated).
enum class MapLook { standard, dark, muted };

// The pictures of one tile source, for every map the program draws. A tile asked for and not
// yet here is loaded in the background — from the memory cache, the disk cache, the MBTiles
// file or the tile server, in that order — and subscribers hear when it arrives; meanwhile the
// caller draws the grid. Online tiles go to the disk cache with the lifetime their HTTP headers
// give (never under 7 days) and are asked for again, conditionally, only after it; offline, a
// stored tile is drawn however old. A tile that failed (no answer, an error, not a picture) is
// not asked for again for a while. An MBTiles file that lacks a tile's zoom gives the tile cut
// from its nearest zoom (maptiles::sourceZooms), within the zooms its metadata names, so every
// map of the program draws the same streets whatever zoom its size asks for.
//
// Thread-safe. tile() never waits and may run in a paint; waitFor() blocks and is for workers
// (exports, reel builds). Destroying the provider drops what is still loading.
class MapTileProvider : public std::enable_shared_from_this<MapTileProvider>
{
  public:
    static constexpr int64_t kMinimumLifetimeMs = 7LL * 24 * 3600 * 1000;

    struct Options {
        MapTileSource source;
        bool online = false;                   // may the tile server be asked
        std::shared_ptr<MapDiskCache> cache{}; // none: nothing kept between runs
        QByteArray userAgent{};
        int maxConnections = 2;
        int64_t memoryBytes = 96LL * 1024 * 1024;
        int retryAfterFailureMs = 30000;
        int stallTimeoutMs = 15000;
        std::function<int64_t()> clockMs{}; // wall clock in ms since the epoch when unset
    };

    static std::shared_ptr<MapTileProvider> create(Options options);
    ~MapTileProvider();

    const MapTileSource &source() const { return m_options.source; }
    bool online() const { return m_options.online; }
    // Whether tiles are drawn at all (a source other than none).
    bool drawsTiles() const { return m_options.source.kind != MapTileSource::Kind::none; }
    // The source's credit, for a picture that shows its tiles: the tile server's, or what an
    // MBTiles file's metadata names (empty without; known once the file's first tile was read).
    // A picture of the grid alone credits nobody (MapRenderer::credit).
    QString attribution() const;
    // The highest zoom a map asks for. A file's own range is met tile by tile (a zoom it lacks
    // is cut from its nearest one), so the zoom a map asks for never depends on whether the
    // file has been opened yet: a wait for tiles and the picture drawn after it agree.
    int maxZoom() const { return maptiles::kMaxZoom; }

    // The tile in `look`, or a null image when it is not here yet (its load starts now unless
    // already under way or failed lately). Never waits.
    QImage tile(const TileKey &key, MapLook look);
    // Starts loading the tiles without taking them.
    void request(std::span<const TileKey> keys, MapLook look);
    // Waits until every tile has arrived in `look` or failed: true; false when `cancel` turned
    // true or `timeoutMs` passed first. Never on the GUI thread.
    bool waitFor(std::span<const TileKey> keys, MapLook look, int timeoutMs, const std::atomic<bool> *cancel);

    // `arrived` runs on a worker after each tile arrives (wrap it with guarded::bind). Returns an
    // id for unsubscribe().
    int subscribe(std::function<void()> arrived);
    void unsubscribe(int id);

    // Requests sent to the tile server so far.
    int networkRequests() const;
    // The tile server's last answer gave no tile (no connection, no whole answer, an error
    // status); the next tile it gives clears it.
    bool serverUnreachable() const { return m_serverUnreachable.load(); }
    // True the first time only: the program tells that the street map is unavailable once per
    // source, however many maps show the grid meanwhile.
    bool firstOutageNotice() { return !m_outageTold.exchange(true); }
    // The most bytes of one tile server answer held in memory at once so far.
    int64_t largestAnswerHeld() const;

    // The colour transform of a look (pure).
    static QImage applyLook(const QImage &tile, MapLook look);
    // A server's or file's bytes as a tile picture; null for anything but a PNG or JPEG of at
    // most 1024 pixels a side.
    static QImage decode(const QByteArray &bytes);

  private:
    explicit MapTileProvider(Options options);
    enum class Status { loading, ready, failed };
    struct TileState {
        Status status = Status::loading;
        int64_t failedAtMs = 0;
    };

    void openFileSoon();
    MBTilesReader *openFile(); // the MBTiles file, opened on first use (null when unusable)
    // The tile as the file gives it, or made from the file's nearest zoom; null when none.
    QImage fileTile(MBTilesReader &reader, const TileKey &key) const;
    void startLoad(const TileKey &key); // m_mutex held
    void load(const TileKey &key);      // on the pool
    void fetch(const TileKey &key, const std::optional<QByteArray> &etag,
               const std::optional<QByteArray> &lastModified, bool haveStale);
    void settle(const TileKey &key, const QImage &standard); // null: failed
    bool settledLocked(const TileKey &key, MapLook look);
    QString cacheKey(const TileKey &key) const;
    int64_t now() const;
    static QString imageKey(const TileKey &key, MapLook look);

    const Options m_options;
    QThreadPool m_pool;
    std::unique_ptr<MapHttpClient> m_http; // online sources only

    std::mutex m_readerMutex; // guards the three fields below (set once, by openFile)
    bool m_readerOpened = false;
    std::unique_ptr<MBTilesReader> m_reader;
    uint32_t m_fileZooms = 0;  // bit z: the file holds zoom z within its metadata's range
    QString m_fileAttribution; // guarded by m_mutex
    std::atomic<bool> m_serverUnreachable{false};
    std::atomic<bool> m_outageTold{false};

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_settled;
    QHash<TileKey, TileState> m_states;
    CostLruCache<QImage> m_images; // imageKey -> picture in one look
    unsigned m_looksWanted = 1u << int(MapLook::standard);
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
};
