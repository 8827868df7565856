/*
 * Tests the tile provider against a local test server and the disk cache it shares between runs.
 * Each run builds a provider through startRun, with an injectable clock and a cache folder that
 * outlives the provider, so a second run shows what the first one stored. waitFor is how each test
 * lets loading settle before it checks tile(), the server's request counts or what sits on disk.
 * The MapDiskCache and freshUntilMs tests at the end check the storage and lifetime rules that the
 * provider tests depend on.
 */
#include "platform/map/MapTileProvider.h"
#include "platform/DetachedThread.h"
#include "platform/map/MBTilesReader.h"
#include "platform/map/MapDiskCache.h"
#include "platform/map/MapHttpClient.h"
#include "platform/map/MapRenderer.h"
#include "support/MapTestServer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace map_tile_provider_test
{

namespace
{
constexpr int64_t kDay = 24LL * 3600 * 1000;

// Serves the test tiles with `cacheControl`, an ETag per tile, and 304 to a matching
// If-None-Match.
MapTestServer::Handler tiles(QByteArray cacheControl = "max-age=86400", int delayMs = 0)
{
    // The handler is copied into the server, so the header value and delay are captured by value.
    // A request that matches no tile path gets a 404 with no body.
    return [cacheControl, delayMs](const MapTestServer::Request &request) {
        MapTestServer::Reply reply;
        reply.delayMs = delayMs;
        int z, x, y;
        if (!MapTestServer::tileNumbers(request.path, z, x, y)) {
            reply.status = 404;
            return reply;
        }
        // The ETag is built from the tile's own numbers, so each tile validates only against
        // itself; the refresh test below expects exactly this form for tile 15/5241/12665.
        const QByteArray etag =
            "\"t" + QByteArray::number(z) + "-" + QByteArray::number(x) + "-" + QByteArray::number(y) + "\"";
        reply.headers = {{"Cache-Control", cacheControl}, {"ETag", etag}, {"Content-Type", "image/png"}};
        // A conditional request that carries this tile's ETag gets a bare 304, which lets a test
        // tell a revalidation from a full download.
        if (request.headers.value("if-none-match") == etag) {
            reply.status = 304;
            return reply;
        }
        reply.body = MapTestServer::png(MapTestServer::tileImage(z, x, y));
        return reply;
    };
}

// Keeps the clock alive beside the provider, so a test can move the time the provider sees after
// it has started.
struct TileRun {
    std::shared_ptr<MapTileProvider> provider;
    std::shared_ptr<std::atomic<int64_t>> clock;
};

// One run of the program against the server: a provider on the shared cache folder. A server
// silent for `stallMs` fails the tile.
TileRun startRun(const MapTestServer &server, const QString &cacheRoot, int64_t nowMs = 1'800'000'000'000LL,
                 int stallMs = 15000)
{
    // The clock is shared with the lambda in options.clockMs, so a store to it changes what the
    // running provider reads on its next call.
    auto clock = std::make_shared<std::atomic<int64_t>>(nowMs);
    MapTileProvider::Options options;
    options.source = {MapTileSource::Kind::online, server.tileTemplate()};
    options.online = true;
    // Each run opens its own MapDiskCache on the same folder, the way a new process would.
    options.cache = std::make_shared<MapDiskCache>(cacheRoot);
    options.userAgent = MapHttpClient::userAgent(QStringLiteral("9.9"));
    options.clockMs = [clock] { return clock->load(); };
    options.stallTimeoutMs = stallMs;
    // The clock is returned too, even though these tests only set it at creation.
    return {MapTileProvider::create(options), clock};
}

// Gives n×n keys covering columns x0 to x0+n-1 and rows y0 to y0+n-1; block(14, 2620, 6330, 5)
// gives the 25 tiles that the burst test counts.
std::vector<TileKey> block(int z, int x0, int y0, int n)
{
    std::vector<TileKey> keys;
    for (int x = x0; x < x0 + n; ++x)
        for (int y = y0; y < y0 + n; ++y)
            keys.push_back({z, x, y});
    return keys;
}

const MapCamera kCamera{{37.7749, -122.4194}, 500, 30};
} // namespace

// Shows that when the worker's own callback drops the last reference to the provider, the provider
// is destroyed on a thread that detachedthread's exit wait counts.
TEST(MapTileProviderTest, AProviderLastHeldByItsOwnWorkGoesWithinTheExitWait)
{
    // Threads left over from earlier tests would inflate detachedthread::running(), so the test
    // first waits for them all to end.
    ASSERT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)))
        << "a thread of an earlier test still runs";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // What the provider owns goes as its last step; it records whether the program's exit wait
    // still counted a thread then.
    std::atomic<bool> gone{false};
    std::atomic<int> runningWhenGone{-1};
    // The deleter runs when the last copy of this pointer dies. The only copy left after
    // owned.reset() is the one captured in clockMs, so it fires as the provider's options are
    // destroyed.
    std::shared_ptr<int> owned(new int(0), [&](int *p) {
        delete p;
        runningWhenGone = detachedthread::running();
        gone = true;
    });
    MapTileProvider::Options options;
    options.source = {MapTileSource::Kind::mbtiles, dir.filePath(QStringLiteral("missing.mbtiles"))};
    options.clockMs = [owned] { return int64_t(0); };
    // Drops the test's own copy now, so the provider holds the only reference to the deleter.
    owned.reset();
    auto provider = MapTileProvider::create(std::move(options));
    // The tile's load fails (no file) and tells its listener on the worker, which holds the
    // provider for that call while the last outside owner lets go.
    std::mutex mutex;
    std::condition_variable changed;
    bool told = false, letGo = false;
    // The first call parks the worker thread inside the listener until the test has let go of the
    // provider. Later calls return at once, so a second notification cannot block.
    provider->subscribe([&] {
        std::unique_lock lock(mutex);
        if (told)
            return;
        told = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return letGo; });
    });
    (void)provider->tile({3, 1, 1}, MapLook::standard);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return told; }));
    }
    // Now the worker is the only owner, and releasing letGo makes it the thread on which the
    // provider dies.
    provider.reset();
    {
        std::lock_guard lock(mutex);
        letGo = true;
    }
    changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Destruction happens asynchronously on the worker, so the test polls with a deadline instead
    // of checking once.
    while (!gone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(gone.load());
    EXPECT_GE(runningWhenGone.load(), 1) << "the provider went on a thread the exit wait does not count";
    EXPECT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)));
}

// Both runs use a 220×220 view over kCamera. The first run is scoped so that its provider is gone
// before the second run starts.
TEST(MapTileProviderTest, ASecondRunDrawsFromTheDiskCacheWithoutAskingTheServer)
{
    MapTestServer server(tiles());
    QTemporaryDir cache;
    const auto keys = MapRenderer::tilesFor(MapProjection(kCamera, QSizeF(220, 220)), 1.0, 19);
    ASSERT_GE(keys.size(), 2u);
    {
        TileRun first = startRun(server, cache.path());
        EXPECT_TRUE(first.provider->waitFor(keys, MapLook::muted, 60000, nullptr));
        for (const TileKey &key : keys)
            EXPECT_FALSE(first.provider->tile(key, MapLook::muted).isNull()) << key.text().toStdString();
    }
    // Exactly one request per tile, with no retries and no duplicates.
    EXPECT_EQ(server.requests(), int(keys.size()));
    for (const auto &request : server.seen())
        EXPECT_TRUE(request.headers.value("user-agent").startsWith("Vantorel-Pro/9.9 "))
            << request.headers.value("user-agent").toStdString();

    TileRun second = startRun(server, cache.path());
    EXPECT_TRUE(second.provider->waitFor(keys, MapLook::muted, 60000, nullptr));
    EXPECT_EQ(server.requests(), int(keys.size()));
    // Every tile of the second run came from disk, so its provider sent nothing to the network.
    EXPECT_EQ(second.provider->networkRequests(), 0);
    MapRenderer::Style style;
    style.tiles = second.provider;
    const QImage picture = MapRenderer::snapshot(kCamera, QSize(220, 220), 1.0, style);
    // A pixel near the top of the snapshot differs from the plain background colour, so the tiles
    // loaded from cache were actually drawn.
    EXPECT_NE(picture.pixelColor(110, 30).rgb(), MapRenderer::Style().background.rgb());
}

TEST(MapTileProviderTest, StoredTilesAreAskedForAgainOnlyWhenTheirHeadersAllowAndNeverWithinSevenDays)
{
    struct Case {
        QByteArray cacheControl;
        int64_t laterDays;
        bool asksAgain;
    };
    // Worked lifetimes: max-age=60 is raised to the seven-day floor, so the tile is asked for
    // again on day 8 but not on day 1. 2592000 s is 30 days, so it is asked for on day 31 but not
    // on day 8. no-cache still gets the floor, so day 6 asks nothing.
    const Case cases[] = {
        {"max-age=60", 1, false}, // a short lifetime is stretched to 7 days
        {"max-age=60", 8, true},
        {"public, max-age=2592000", 8, false}, // 30 days
        {"public, max-age=2592000", 31, true},
        {"no-cache", 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cacheControl.toStdString() + " after " + std::to_string(c.laterDays) + " days");
        MapTestServer server(tiles(c.cacheControl));
        QTemporaryDir cache;
        const std::vector<TileKey> keys{{15, 5241, 12665}};
        const int64_t t0 = 1'800'000'000'000LL;
        {
            TileRun first = startRun(server, cache.path(), t0);
            ASSERT_TRUE(first.provider->waitFor(keys, MapLook::standard, 60000, nullptr));
        }
        ASSERT_EQ(server.requests(), 1);
        // The later run's clock starts laterDays after the first run's, and its cache folder holds
        // what the first run stored.
        TileRun later = startRun(server, cache.path(), t0 + c.laterDays * kDay);
        ASSERT_TRUE(later.provider->waitFor(keys, MapLook::standard, 60000, nullptr));
        // Even a stale tile is served straight from disk; any revalidation happens in the
        // background.
        EXPECT_FALSE(later.provider->tile(keys[0], MapLook::standard).isNull());
        if (!c.asksAgain) {
            EXPECT_EQ(server.requests(), 1);
            continue;
        }
        // Asked once more, with the stored validator; the server's 304 keeps the stored tile
        // and sets its next date, so a run soon after asks nothing.
        QElapsedTimer wait;
        wait.start();
        // waitFor has already returned with the stored tile, so the background request is awaited
        // by polling the server's count.
        while (server.requests() < 2 && wait.elapsed() < 60000)
            QThread::msleep(5);
        ASSERT_EQ(server.requests(), 2);
        EXPECT_EQ(server.seen().back().headers.value("if-none-match"), "\"t15-5241-12665\"");
        // The disk key is the source's cacheName followed by "/z/x/y".
        const QString stored = MapTileSource{MapTileSource::Kind::online, server.tileTemplate()}.cacheName() +
                               QStringLiteral("/15/5241/12665");
        const int64_t laterNow = t0 + c.laterDays * kDay;
        wait.restart();
        // Reads through a fresh MapDiskCache on the folder. It counts as refreshed once the 304
        // has pushed the stored expiry to at least seven days past the later run's now.
        auto refreshed = [&] {
            const auto item = MapDiskCache(cache.path()).get(stored);
            return item && item->expiresMs >= laterNow + 7 * kDay;
        };
        while (!refreshed() && wait.elapsed() < 60000)
            QThread::msleep(10);
        EXPECT_TRUE(refreshed());
        // A run one day after the refresh falls inside the new lifetime, so the server count stays
        // at 2.
        TileRun after = startRun(server, cache.path(), t0 + (c.laterDays + 1) * kDay);
        ASSERT_TRUE(after.provider->waitFor(keys, MapLook::standard, 60000, nullptr));
        EXPECT_EQ(server.requests(), 2);
    }
}

TEST(MapTileProviderTest, ABurstUsesAtMostTwoConnections)
{
    // Each reply is held back 40 ms, so requests overlap unless the client limits how many run at
    // once.
    MapTestServer server(tiles("max-age=86400", 40));
    QTemporaryDir cache;
    TileRun run = startRun(server, cache.path());
    const auto keys = block(14, 2620, 6330, 5);
    EXPECT_TRUE(run.provider->waitFor(keys, MapLook::dark, 60000, nullptr));
    EXPECT_EQ(server.requests(), 25);
    EXPECT_LE(server.maxInFlight(), 2);
    EXPECT_LE(server.maxConnections(), 2);
    // Checks that the server's in-flight measure was actually taken, so the upper bounds above are
    // not passing vacuously.
    EXPECT_GE(server.maxInFlight(), 1);
}

TEST(MapTileProviderTest, ServersThatMisbehaveNeverBlockAndLeaveTheGrid)
{
    struct Case {
        const char *name;
        MapTestServer::Reply reply;
    };
    MapTestServer::Reply slow;
    slow.delayMs = 2500;
    slow.body = MapTestServer::png(MapTestServer::tileImage(1, 1, 1));
    MapTestServer::Reply error;
    error.status = 500;
    error.body = "oops";
    MapTestServer::Reply garbage;
    garbage.body = QByteArray("<html>not a picture</html>").repeated(40);
    MapTestServer::Reply huge;
    // Streams 50 MiB of bytes, more than a tile is allowed to be.
    huge.endlessBytes = 50LL * 1024 * 1024;
    MapTestServer::Reply hugeDeclared;
    hugeDeclared.body = QByteArray(5 * 1024 * 1024, '\x89');
    MapTestServer::Reply loop;
    loop.status = 302;
    // The redirect points back to the very tile being requested, {1, 0, 0}, so following it loops.
    loop.headers = {{"Location", "/tiles/1/0/0.png"}};
    MapTestServer::Reply bomb; // a PNG that claims to be enormous
    {
        QImage wide(1, 1, QImage::Format_RGB32);
        wide.fill(Qt::red);
        // A valid PNG whose width of 4000 is far larger than a tile.
        bomb.body = MapTestServer::png(wide.scaled(4000, 1));
    }
    const Case cases[] = {{"slow", slow},        {"error", error},       {"garbage", garbage},
                          {"50 MB", huge},       {"5 MB", hugeDeclared}, {"redirect loop", loop},
                          {"huge picture", bomb}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MapTestServer server([reply = c.reply](const MapTestServer::Request &) { return reply; });
        QTemporaryDir cache;
        TileRun run = startRun(server, cache.path());
        const std::vector<TileKey> keys{{1, 0, 0}};
        // Drawing never waits, whatever the server does: the server holds its answer until the
        // first picture is drawn, so a drawing that waited for it would never end.
        server.hold();
        MapRenderer::Style style;
        style.tiles = run.provider;
        const MapCamera camera{{40, -100}, 2e7, 0};
        // The reference picture is drawn with no tile source, so it is just the grid.
        const QImage grid = MapRenderer::snapshot(camera, QSize(64, 64), 1.0, MapRenderer::Style());
        const QImage first = MapRenderer::snapshot(camera, QSize(64, 64), 1.0, style);
        // The first snapshot with the provider must equal the bare grid: nothing has arrived while
        // the server is held.
        EXPECT_EQ(first, grid);
        server.release();
        // waitFor returns true once the tile has settled, whether it loaded or failed. The 120 s
        // limit leaves room for the slow and oversized cases.
        EXPECT_TRUE(run.provider->waitFor(keys, MapLook::standard, 120000, nullptr));
        if (std::string(c.name) == "slow")
            continue; // it did arrive in the end
        // For each failing case the tile stays empty and the map keeps drawing the grid.
        EXPECT_TRUE(run.provider->tile(keys[0], MapLook::standard).isNull());
        EXPECT_EQ(MapRenderer::snapshot(camera, QSize(64, 64), 1.0, style), grid);
    }
}

TEST(MapTileProviderTest, AnAnswerThatNeverEndsOrIsCutShortFailsWithinTheCapAndIsNotKept)
{
    // A JPEG cut short still decodes to a picture (its lower part grey), so only the transfer
    // itself can tell that the tile was never served.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        MapTestServer::tileImage(2, 1, 1).save(&buffer, "JPEG", 90);
    }
    // Two thirds of the JPEG still decodes to a non-null image, which is why only the transfer
    // itself can reveal the cut.
    ASSERT_FALSE(MapTileProvider::decode(jpeg.left(jpeg.size() * 2 / 3)).isNull());
    struct Case {
        const char *name;
        MapTestServer::Reply reply;
    };
    MapTestServer::Reply endless;
    endless.chunkedForever = true;
    endless.headers = {{"Cache-Control", "max-age=604800"}, {"Content-Type", "image/png"}};
    MapTestServer::Reply cut;
    cut.headers = {{"Cache-Control", "max-age=604800"}, {"Content-Type", "image/jpeg"}};
    cut.body = jpeg;
    // The server closes after two thirds of the body, although the JPEG is complete in its reply.
    cut.cutAfterBytes = jpeg.size() * 2 / 3;
    const Case cases[] = {{"chunked without end", endless}, {"cut short", cut}};
    const TileKey key{2, 1, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MapTestServer server([reply = c.reply](const MapTestServer::Request &) { return reply; });
        QTemporaryDir cache;
        {
            TileRun run = startRun(server, cache.path());
            // {&key, 1} passes a one-element range that points at key.
            EXPECT_TRUE(run.provider->waitFor({&key, 1}, MapLook::standard, 60000, nullptr));
            EXPECT_TRUE(run.provider->tile(key, MapLook::standard).isNull());
            // The buffer the client held for one answer stays within the tile size limit plus 256
            // KiB of slack.
            EXPECT_LE(run.provider->largestAnswerHeld(), MBTilesReader::kMaxTileBytes + 256 * 1024);
        }
        // What the client let in stays near its cap: the answer's limit, what Qt may hold
        // besides, and what the kernel's socket buffers took before the client stopped reading.
        EXPECT_LT(server.bodyBytesSent(), MBTilesReader::kMaxTileBytes + 24LL * 1024 * 1024);
        MapDiskCache disk(cache.path());
        const MapTileSource source{MapTileSource::Kind::online, server.tileTemplate()};
        // A failed answer leaves nothing on disk, neither the item nor any stored bytes.
        EXPECT_FALSE(disk.get(source.cacheName() + QLatin1Char('/') + key.text()).has_value());
        EXPECT_EQ(disk.totalBytes(), 0);
    }
}

TEST(MapTileProviderTest, AWaitEndsWhenCancelledOrTimedOut)
{
    // The server holds its answer for as long as the test runs: each wait can end only by its
    // own timeout or its cancel flag, never by the tile arriving.
    MapTestServer server(tiles("max-age=86400"));
    server.hold();
    QTemporaryDir cache;
    // The stall timeout is set to the largest int, so the tile cannot fail on a stall and end a
    // wait that way.
    TileRun run = startRun(server, cache.path(), 1'800'000'000'000LL, std::numeric_limits<int>::max());
    const std::vector<TileKey> keys{{3, 1, 1}};
    // A 150 ms timeout with no cancel flag returns false, because the tile never arrives.
    EXPECT_FALSE(run.provider->waitFor(keys, MapLook::standard, 150, nullptr));
    // Cancelled before it began, with a timeout that would outlast the test run.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(run.provider->waitFor(keys, MapLook::standard, std::numeric_limits<int>::max(), &cancel));
    // Cancelled from another thread while it waits.
    cancel = false;
    std::thread canceller([&] {
        // The cancel is delayed until the server has seen the request, waiting up to about 60 s,
        // so the wait is already under way when it is cancelled.
        for (int i = 0; i < 60000 && server.requests() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel = true;
    });
    EXPECT_FALSE(run.provider->waitFor(keys, MapLook::standard, std::numeric_limits<int>::max(), &cancel));
    canceller.join();
    // No wait let the held answer through, so the tile is still empty.
    EXPECT_TRUE(run.provider->tile(keys[0], MapLook::standard).isNull());
}

// A provider with online = false and a clock 400 days on still draws what is stored, asks the
// server for nothing, and leaves tiles it never stored empty.
TEST(MapTileProviderTest, OfflineOnlyStoredTilesDrawWhateverTheirAge)
{
    MapTestServer server(tiles("max-age=60"));
    QTemporaryDir cache;
    const std::vector<TileKey> keys{{12, 655, 1583}, {12, 656, 1583}};
    {
        TileRun first = startRun(server, cache.path());
        // Only keys[0] is fetched and stored; keys[1] is never asked for online.
        ASSERT_TRUE(first.provider->waitFor({keys.data(), 1}, MapLook::standard, 60000, nullptr));
    }
    MapTileProvider::Options options;
    options.source = {MapTileSource::Kind::online, server.tileTemplate()};
    options.online = false;
    options.cache = std::make_shared<MapDiskCache>(cache.path());
    options.clockMs = [] { return 1'800'000'000'000LL + 400 * kDay; };
    auto offline = MapTileProvider::create(options);
    // The offline wait still returns true, because both keys settle, one from disk and one as
    // missing.
    EXPECT_TRUE(offline->waitFor(keys, MapLook::standard, 60000, nullptr));
    EXPECT_FALSE(offline->tile(keys[0], MapLook::standard).isNull());
    EXPECT_TRUE(offline->tile(keys[1], MapLook::standard).isNull());
    EXPECT_EQ(server.requests(), 1);
}

TEST(MapTileProviderTest, TheDiskCacheStaysWithinItsBoundDroppingTheLeastRecentlyUsed)
{
    QTemporaryDir dir;
    // The bound is 3300 bytes. Each item has a 1000-byte body plus its stored header, so three
    // items fit and a fourth forces one out.
    MapDiskCache cache(dir.path(), 3 * 1100);
    auto item = [](char fill) {
        MapDiskCache::Item i;
        i.body = QByteArray(1000, fill);
        i.expiresMs = 5;
        // The ETag holds a newline; the check further down expects it to come back with the
        // newline turned into a space.
        i.etag = "\"e\nvil\"";
        return i;
    };
    ASSERT_TRUE(cache.put(QStringLiteral("s/1/0/0"), item('a')));
    // Each pause of a few milliseconds gives every item a distinct last-use time, so the least
    // recently used item is well defined.
    QThread::msleep(5);
    ASSERT_TRUE(cache.put(QStringLiteral("s/1/0/1"), item('b')));
    QThread::msleep(5);
    ASSERT_TRUE(cache.put(QStringLiteral("s/1/1/0"), item('c')));
    QThread::msleep(5);
    ASSERT_TRUE(cache.get(QStringLiteral("s/1/0/0"))); // used again: now the youngest
    QThread::msleep(5);
    ASSERT_TRUE(cache.put(QStringLiteral("s/1/1/1"), item('d')));
    EXPECT_LE(cache.totalBytes(), 3 * 1100);
    EXPECT_TRUE(cache.get(QStringLiteral("s/1/0/0")));
    // 0/0/0 was read again after 0/0/1 was written, so 0/0/1 is now the oldest and is the one
    // dropped when 1/1/1 arrives.
    EXPECT_FALSE(cache.get(QStringLiteral("s/1/0/1")));
    const auto back = cache.get(QStringLiteral("s/1/1/1"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, QByteArray(1000, 'd'));
    EXPECT_EQ(back->etag, "\"e vil\"");

    // Another process (a new cache on the folder) sees the same items and bound.
    MapDiskCache again(dir.path(), 3 * 1100);
    EXPECT_TRUE(again.get(QStringLiteral("s/1/1/1")));
    EXPECT_LE(again.totalBytes(), 3 * 1100);
    // Keys that climb out of the folder, are absolute, contain a space, contain an empty segment
    // or are empty are all refused by put.
    for (const char *bad : {"../x", "/abs", "a/../../b", "a b", "a//b", ""})
        EXPECT_FALSE(again.put(QString::fromLatin1(bad), item('x'))) << bad;
}

TEST(MapTileProviderTest, AnItemCutShortByACrashReadsAsMissing)
{
    QTemporaryDir dir;
    {
        MapDiskCache cache(dir.path());
        MapDiskCache::Item i;
        i.body = MapTestServer::png(MapTestServer::tileImage(1, 0, 0));
        ASSERT_TRUE(cache.put(QStringLiteral("s/1/0/0"), i));
    }
    // What a write stopped half-way leaves: the temporary file beside the item, never the
    // item itself; and an item whose header is damaged.
    const QString item = dir.filePath(QStringLiteral("s/1/0/0.item"));
    // A copy with an extra suffix stands for a temporary file left beside the item. It must not
    // hide or spoil the item itself.
    QFile::copy(item, item + QStringLiteral(".XyZ12"));
    QFile damaged(dir.filePath(QStringLiteral("s/1/0/1.item")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A file that holds only the start of a header must read as missing, not as an item.
    damaged.write("VPMC1\n12");
    damaged.close();
    MapDiskCache cache(dir.path());
    EXPECT_TRUE(cache.get(QStringLiteral("s/1/0/0")));
    EXPECT_FALSE(cache.get(QStringLiteral("s/1/0/1")));
}

TEST(MapTileProviderTest, LifetimesComeFromTheHeadersWithASevenDayFloor)
{
    const int64_t now = 1'000'000'000'000LL;
    const int64_t week = 7 * kDay;
    // max-age=60 is below the week floor, so the result is now plus 7 days; 1209600 s is 14 days,
    // which is above the floor and is kept as it is.
    EXPECT_EQ(MapHttpClient::freshUntilMs(now, "max-age=60", {}, {}, week), now + week);
    EXPECT_EQ(MapHttpClient::freshUntilMs(now, "public, max-age=1209600", {}, {}, week), now + 14 * kDay);
    // With no Cache-Control, the gap between Expires and Date is used. Here Expires lies 22 days
    // after Date, so the result is now plus 22 days.
    EXPECT_EQ(MapHttpClient::freshUntilMs(now, {}, "Thu, 01 Jan 2015 00:00:00 GMT",
                                          "Wed, 10 Dec 2014 00:00:00 GMT", week),
              now + 22 * kDay);
    // An Expires value that cannot be read falls back to the floor.
    EXPECT_EQ(MapHttpClient::freshUntilMs(now, {}, "garbage", {}, week), now + week);
}

} // namespace map_tile_provider_test
