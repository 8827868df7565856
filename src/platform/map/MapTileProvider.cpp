/*
 * Supplies map tile images without blocking the caller. tile() answers from an in-memory cache
 * keyed by look and tile; otherwise it queues a background job on a two-thread pool. load() tries
 * the disk cache, then the MBTiles file, then the HTTP client, and each path ends in settle().
 * settle() derives the wanted looks from the standard image, stores them, marks the tile ready or
 * failed, wakes waitFor() and calls every subscribed listener. Per-tile status lives in m_states
 * under m_mutex, and failed tiles are retried after retryAfterFailureMs. Jobs reach the provider
 * through weak pointers, so a job whose provider is gone does nothing.
 */
#include "platform/map/MapTileProvider.h"
#include "platform/TsanHandOver.h"

#include "platform/DetachedThread.h"
#include "platform/map/MBTilesReader.h"
#include "platform/map/MapDiskCache.h"
#include "platform/map/MapHttpClient.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// Set while a thread runs the provider's own work. A job holds the provider only for its run;
// when it happens to hold the last reference, the provider, which waits for its pool and its
// network thread, must not be destroyed on one of them.
thread_local bool t_inProviderWork = false;

// RAII flag, set for the length of each pool job and network callback; the deleter in create()
// reads it.
struct ProviderWork {
    ProviderWork() { t_inProviderWork = true; }
    ~ProviderWork() { t_inProviderWork = false; }
};
} // namespace

std::shared_ptr<MapTileProvider> MapTileProvider::create(Options options)
{
    // If the last reference drops inside one of the provider's jobs, the destructor's
    // waitForDone() would wait on the very job running it. Deletion therefore moves to a separate
    // thread.
    std::shared_ptr<MapTileProvider> provider(
        new MapTileProvider(std::move(options)), [](MapTileProvider *p) {
            // On a counted thread: the program's exit wait covers the provider's last steps.
            if (t_inProviderWork)
                detachedthread::start([p] { delete p; }, QStringLiteral("map tiles"));
            else
                delete p;
        });
    // Must run after the shared_ptr exists: openFileSoon() uses weak_from_this(), which is empty
    // inside the constructor.
    provider->openFileSoon();
    return provider;
}

MapTileProvider::MapTileProvider(Options options)
    : m_options(std::move(options)), m_images(m_options.memoryBytes)
{
    // Two workers at most; idle threads end after 5 s.
    m_pool.setMaxThreadCount(2);
    m_pool.setExpiryTimeout(5000);
    // m_http exists only for an online source with the online switch on. Its absence is what
    // load() treats as offline. maxConnections is clamped to 1..2 (8 gives 2, 0 gives 1), and
    // answers are limited to the same size as a file tile.
    if (m_options.source.kind == MapTileSource::Kind::online && m_options.online) {
        MapHttpClient::Options http;
        http.userAgent = m_options.userAgent;
        http.maxConnections = std::clamp(m_options.maxConnections, 1, 2);
        http.maxBodyBytes = MBTilesReader::kMaxTileBytes;
        http.stallTimeoutMs = m_options.stallTimeoutMs;
        m_http = std::make_unique<MapHttpClient>(http);
    }
}

void MapTileProvider::openFileSoon()
{
    // The file's credit and zoom range are read off the calling thread, before the first tile.
    if (m_options.source.kind != MapTileSource::Kind::mbtiles)
        return;
    // A weak pointer, so the job does nothing if the provider is gone before it runs.
    std::weak_ptr<MapTileProvider> weak = weak_from_this();
    m_pool.start(handover::carry([weak] {
        const ProviderWork work;
        if (auto self = weak.lock())
            self->openFile();
    }));
}

MapTileProvider::~MapTileProvider()
{
    // Queued jobs are dropped and running ones are waited for before the HTTP client goes, because
    // a running load() may still call fetch(), which uses m_http.
    m_pool.clear();
    m_pool.waitForDone();
    m_http.reset();
}

int64_t MapTileProvider::now() const
{
    // All freshness and retry-interval comparisons use this clock.
    return m_options.clockMs ? m_options.clockMs() : QDateTime::currentMSecsSinceEpoch();
}

QString MapTileProvider::attribution() const
{
    // The MBTiles credit stays empty until openFile() has read the file's metadata.
    switch (m_options.source.kind) {
    case MapTileSource::Kind::none:
        return {};
    case MapTileSource::Kind::mbtiles: {
        std::lock_guard lock(m_mutex);
        return m_fileAttribution;
    }
    case MapTileSource::Kind::online:
        break;
    }
    return MapTileSource::openStreetMapAttribution();
}

QString MapTileProvider::imageKey(const TileKey &key, MapLook look)
{
    // The look number prefixes the tile's text, so a tile's standard and derived images are
    // separate memory entries.
    return QString::number(int(look)) + QLatin1Char('/') + key.text();
}

QString MapTileProvider::cacheKey(const TileKey &key) const
{
    // Prefixed with the source's cache name, so sources sharing one cache folder do not collide.
    return m_options.source.cacheName() + QLatin1Char('/') + key.text();
}

int MapTileProvider::networkRequests() const
{
    return m_http ? m_http->requestsStarted() : 0;
}

int64_t MapTileProvider::largestAnswerHeld() const
{
    return m_http ? m_http->largestAnswerHeld() : 0;
}

int MapTileProvider::subscribe(std::function<void()> arrived)
{
    std::lock_guard lock(m_mutex);
    // Ids only increase and are never reused, so unsubscribing a stale id erases nothing.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(arrived));
    return id;
}

void MapTileProvider::unsubscribe(int id)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
}

// The format is checked from the content and the size from the header before any pixels are read.
// Only PNG and JPEG up to 1024 pixels a side are decoded, so an oversized image is never
// allocated. Every result is premultiplied ARGB32.
QImage MapTileProvider::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 1024 || size.height() > 1024 || size.isEmpty())
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage MapTileProvider::applyLook(const QImage &tile, MapLook look)
{
    if (look == MapLook::standard || tile.isNull())
        return tile;
    // Unpremultiplied, so the colour channels hold true values while alpha passes through
    // unchanged.
    QImage out = tile.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            // Luma l. Dark look: white (255,255,255) gives li = 20 and becomes (20,20,26); black
            // gives li = 218.9 and becomes (218,218,224). Muted look: white becomes (158,158,158).
            const double l = 0.299 * r + 0.587 * g + 0.114 * b;
            double nr, ng, nb;
            if (look == MapLook::dark) {
                // Lightness turned over with the hue kept and most colour taken out: a light
                // ground becomes a dark one, the grey casings of the roads light lines.
                const double li = 20 + (255 - l) * 0.78;
                nr = li + (r - l) * 0.35;
                ng = li + (g - l) * 0.35;
                nb = li + (b - l) * 0.35 + 6;
            } else {
                // Darkened and desaturated; the contrast between ground and roads stays.
                const double base = l * 0.62;
                nr = base + (r - l) * 0.62 * 0.35;
                ng = base + (g - l) * 0.62 * 0.35;
                nb = base + (b - l) * 0.62 * 0.35;
            }
            // Values are truncated to int and then clamped, because the chroma terms can push a
            // channel outside 0..255.
            line[x] = qRgba(std::clamp(int(nr), 0, 255), std::clamp(int(ng), 0, 255),
                            std::clamp(int(nb), 0, 255), qAlpha(p));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether waitFor() may stop waiting for this tile. A failed tile counts. A ready tile counts only
// while this look's image is still in memory. A loading tile does not count.
bool MapTileProvider::settledLocked(const TileKey &key, MapLook look)
{
    const auto it = m_states.constFind(key);
    if (it == m_states.constEnd())
        return false;
    if (it->status == Status::failed)
        return true;
    return it->status == Status::ready && m_images.contains(imageKey(key, look));
}

void MapTileProvider::startLoad(const TileKey &key)
{
    // Marking it loading first means repeated tile() calls do not queue duplicate loads.
    m_states[key] = TileState{Status::loading, 0};
    std::weak_ptr<MapTileProvider> weak = weak_from_this();
    m_pool.start(handover::carry([weak, key] {
        const ProviderWork work;
        if (auto self = weak.lock())
            self->load(key);
    }));
}

QImage MapTileProvider::tile(const TileKey &key, MapLook look)
{
    if (!drawsTiles() || !key.isValid())
        return {};
    std::lock_guard lock(m_mutex);
    // Records the look so that settle() also derives it for tiles loaded later.
    m_looksWanted |= 1u << int(look);
    if (const QImage *found = m_images.find(imageKey(key, look)))
        return *found;
    const auto it = m_states.constFind(key);
    if (it == m_states.constEnd()) {
        startLoad(key);
        return {};
    }
    switch (it->status) {
    case Status::loading:
        return {};
    case Status::failed:
        // A failed tile is retried only once the interval has passed. For example, with
        // retryAfterFailureMs 30000 and a failure at 1000, a request at 20000 only returns empty,
        // while one at 31000 queues a reload.
        if (now() - it->failedAtMs >= m_options.retryAfterFailureMs)
            startLoad(key);
        return {};
    case Status::ready:
        break;
    }
    // Here in another look, or pushed out of memory since: made again in the background.
    const QImage standard = m_images.value(imageKey(key, MapLook::standard));
    if (standard.isNull()) {
        startLoad(key);
        return {};
    }
    // Marked loading so further calls do not queue a second derivation.
    m_states[key].status = Status::loading;
    std::weak_ptr<MapTileProvider> weak = weak_from_this();
    m_pool.start(handover::carry([weak, key, standard] {
        const ProviderWork work;
        if (auto self = weak.lock())
            self->settle(key, standard);
    }));
    return {};
}

void MapTileProvider::request(std::span<const TileKey> keys, MapLook look)
{
    // The images are ignored; this only starts the loads that are needed.
    for (const TileKey &key : keys)
        (void)tile(key, look);
}

bool MapTileProvider::waitFor(std::span<const TileKey> keys, MapLook look, int timeoutMs,
                              const std::atomic<bool> *cancel)
{
    // A provider that draws no tiles has nothing to wait for. Invalid keys are skipped, and a
    // negative timeout counts as 0, giving a single check.
    if (!drawsTiles())
        return true;
    request(keys, look);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    std::unique_lock lock(m_mutex);
    for (;;) {
        bool all = true;
        for (const TileKey &key : keys)
            if (key.isValid() && !settledLocked(key, look)) {
                all = false;
                break;
            }
        if (all)
            return true;
        if ((cancel && cancel->load()) || std::chrono::steady_clock::now() >= deadline)
            return false;
        // Waking every 10 ms means the cancel flag and the deadline are noticed even when no tile
        // settles.
        m_settled.wait_for(lock, std::chrono::milliseconds(10));
    }
}

MBTilesReader *MapTileProvider::openFile()
{
    // The reader has its own mutex and is opened once. A failed open is not tried again, so every
    // later load of the file fails.
    std::lock_guard lock(m_readerMutex);
    if (!m_readerOpened) {
        m_readerOpened = true;
        m_reader = MBTilesReader::open(m_options.source.location);
        if (m_reader) {
            if (auto text = m_reader->metadata(QStringLiteral("attribution"))) {
                // Files often carry HTML links here; only their text is drawn.
                static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
                // For example, "&copy; <a href='…'>OpenStreetMap</a>" becomes "© OpenStreetMap".
                // The result is capped at 120 characters.
                QString plain = QString(*text).remove(tags).simplified();
                plain.replace(QLatin1String("&copy;"), QStringLiteral("©"));
                plain.replace(QLatin1String("&amp;"), QStringLiteral("&"));
                std::lock_guard stateLock(m_mutex);
                m_fileAttribution = plain.left(120);
            }
            // A missing, non-numeric or negative value gives no zoom, so the defaults 0 and
            // kMaxZoom apply. Larger values are clamped to kMaxZoom. Each zoom in the range that
            // the file really has sets its bit in m_fileZooms.
            auto zoomNamed = [this](const char *name) -> std::optional<int> {
                bool ok = false;
                const int z = m_reader->metadata(QString::fromLatin1(name)).value_or(QString()).toInt(&ok);
                return ok && z >= 0 ? std::optional<int>(std::min(z, maptiles::kMaxZoom)) : std::nullopt;
            };
            const int minZoom = zoomNamed("minzoom").value_or(0);
            const int maxZoom = zoomNamed("maxzoom").value_or(maptiles::kMaxZoom);
            for (int z = minZoom; z <= maxZoom; ++z)
                if (m_reader->hasZoom(z))
                    m_fileZooms |= 1u << z;
        }
    }
    return m_reader.get();
}

QImage MapTileProvider::fileTile(MBTilesReader &reader, const TileKey &key) const
{
    auto read = [&reader](const TileKey &k) {
        const std::optional<QByteArray> bytes = reader.tile(k);
        return bytes ? decode(*bytes) : QImage();
    };
    // Zooms are tried in the order sourceZooms() gives, until one yields an image.
    for (const int z : maptiles::sourceZooms(key.z, m_fileZooms)) {
        const int levels = key.z - z;
        if (levels == 0) {
            if (QImage image = read(key); !image.isNull())
                return image;
            continue;
        }
        // n = 2^|levels|. Coarser example: key z=5, x=13, y=6 read from z=3 gives levels 2, n 4
        // and coarse tile (3, 3, 1). The part is column 13&3 = 1 and row 6&3 = 2; for a 256-pixel
        // tile that is the rect (64, 128, 64, 64), scaled up to 256.
        const int n = 1 << std::abs(levels);
        if (levels > 0) {
            // A coarser tile: the part of it this tile covers, blown up.
            const QImage coarse = read({z, key.x >> levels, key.y >> levels});
            if (coarse.isNull())
                continue;
            const double w = double(coarse.width()) / n, h = double(coarse.height()) / n;
            const QRectF part((key.x & (n - 1)) * w, (key.y & (n - 1)) * h, w, h);
            QImage out(coarse.size(), QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            QPainter painter(&out);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(QPointF(0, 0), QSizeF(out.size())), coarse, part);
            return out;
        }
        // Finer tiles: the n × n that cover this one, shrunk side by side.
        QImage out;
        // Each finer tile fills 1/n of each side. Missing ones leave transparent gaps; the output
        // takes the size of the first one found, and if none is found the next zoom is tried.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const QImage fine = read({z, (key.x << -levels) + i, (key.y << -levels) + j});
                if (fine.isNull())
                    continue;
                if (out.isNull()) {
                    out = QImage(fine.size(), QImage::Format_ARGB32_Premultiplied);
                    out.fill(Qt::transparent);
                }
                const double w = double(out.width()) / n, h = double(out.height()) / n;
                QPainter painter(&out);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(QRectF(i * w, j * h, w, h), fine);
            }
        if (!out.isNull())
            return out;
    }
    return {};
}

void MapTileProvider::load(const TileKey &key)
{
    // 1. The disk cache: fresh, or any age while offline.
    std::optional<MapDiskCache::Item> stored;
    if (m_options.cache)
        stored = m_options.cache->get(cacheKey(key));
    if (stored) {
        const QImage image = decode(stored->body);
        const bool fresh = now() < stored->expiresMs;
        // Fresh entries settle at once, and so do stale ones when offline. A stale entry with a
        // client is drawn now and then revalidated with haveStale set, so a failed revalidation
        // keeps it. A body that does not decode falls through to the file or the server.
        if (!image.isNull() && (fresh || !m_http)) {
            settle(key, image);
            return;
        }
        if (!image.isNull()) {
            // Drawn at once; asked for again with its validators.
            settle(key, image);
            fetch(key, stored->etag, stored->lastModified, true);
            return;
        }
    }
    // 2. The MBTiles file.
    if (m_options.source.kind == MapTileSource::Kind::mbtiles) {
        MBTilesReader *reader = openFile();
        // No reader, or no usable zoom, settles the tile as failed.
        settle(key, reader ? fileTile(*reader, key) : QImage());
        return;
    }
    // 3. The tile server.
    if (m_http) {
        fetch(key, std::nullopt, std::nullopt, false);
        return;
    }
    // No cache hit, no file and no client: the tile fails and is retried after the retry interval.
    settle(key, {});
}

void MapTileProvider::fetch(const TileKey &key, const std::optional<QByteArray> &etag,
                            const std::optional<QByteArray> &lastModified, bool haveStale)
{
    MapHttpClient::Request request;
    request.url = m_options.source.tileUrl(key);
    // An empty URL asks nothing. The tile fails unless a stale copy has already been settled.
    if (request.url.isEmpty()) {
        if (!haveStale)
            settle(key, {});
        return;
    }
    request.ifNoneMatch = etag.value_or(QByteArray());
    request.ifModifiedSince = lastModified.value_or(QByteArray());
    std::weak_ptr<MapTileProvider> weak = weak_from_this();
    // This callback runs on the network thread and only hands the response over to the pool.
    m_http->get(request, [weak, key, haveStale](MapHttpClient::Response response) {
        const ProviderWork work;
        auto self = weak.lock();
        if (!self)
            return;
        // Decoding and the disk belong on the pool, not the network thread.
        self->m_pool.start(handover::carry([weak, key, haveStale, response = std::move(response)] {
            const ProviderWork work;
            auto self = weak.lock();
            if (!self)
                return;
            const int64_t t = self->now();
            // Expiry comes from the response headers, with kMinimumLifetimeMs as the shortest
            // lifetime.
            const int64_t until = MapHttpClient::freshUntilMs(t, response.cacheControl, response.expires,
                                                              response.date, kMinimumLifetimeMs);
            // A 304 confirms the stale image already settled, so only the disk entry's expiry is
            // renewed; there is no settle and no listener call.
            if (!response.failed && response.status == 304 && haveStale) {
                self->m_serverUnreachable = false;
                if (self->m_options.cache)
                    self->m_options.cache->refresh(self->cacheKey(key), t, until);
                return;
            }
            const QImage image =
                (!response.failed && response.status == 200) ? decode(response.body) : QImage();
            // Known before the tile settles: its listeners redraw and ask.
            self->m_serverUnreachable = image.isNull();
            if (image.isNull()) {
                if (!haveStale)
                    self->settle(key, {});
                return; // a stale tile already drawn stays
            }
            // The received bytes are stored as they came, not re-encoded.
            if (self->m_options.cache) {
                MapDiskCache::Item item;
                item.body = response.body;
                item.fetchedMs = t;
                item.expiresMs = until;
                item.etag = response.etag;
                item.lastModified = response.lastModified;
                self->m_options.cache->put(self->cacheKey(key), item);
            }
            self->settle(key, image);
        }));
    });
}

void MapTileProvider::settle(const TileKey &key, const QImage &standard)
{
    // The wanted looks are read under the lock, but derived outside it, because applyLook() works
    // pixel by pixel.
    unsigned wanted;
    {
        std::lock_guard lock(m_mutex);
        wanted = m_looksWanted;
    }
    // The standard image is always made. Dark and muted are made only if tile() has asked for that
    // look before; a look first asked for later is derived in tile().
    std::vector<std::pair<QString, QImage>> made;
    if (!standard.isNull())
        for (MapLook look : {MapLook::standard, MapLook::dark, MapLook::muted})
            if (look == MapLook::standard || (wanted & (1u << int(look))))
                made.emplace_back(imageKey(key, look), applyLook(standard, look));
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(m_mutex);
        if (standard.isNull()) {
            // The failure time is recorded for the retry interval. Ready images are stored with
            // their byte size as their cost in m_images.
            m_states[key] = TileState{Status::failed, now()};
        } else {
            m_states[key] = TileState{Status::ready, 0};
            for (auto &[k, image] : made)
                m_images.insert(k, image, qint64(image.sizeInBytes()));
        }
        for (const auto &[id, listener] : m_listeners)
            listeners.push_back(listener);
    }
    // Listeners run after the lock is released, so a listener that calls tile(), which takes
    // m_mutex, does not run while it is held.
    m_settled.notify_all();
    for (const auto &listener : listeners)
        listener();
}
