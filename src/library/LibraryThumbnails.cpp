// Thumbnails and hover strobe frames of the event rows.

#include "library/LibraryThumbnails.h"

#include "library/EventThumbnail.h"
#include "library/LibraryFolderAccess.h"
#include "library/StrobeFrames.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/LatestFirstQueue.h"
#include "platform/Paths.h"

#include <atomic>
#include <utility>

namespace
{

// Folder access opened for one request. Closed by the hand-back on the GUI thread, or, when the
// hand-back never comes (the model went away), by whoever lets go of it last.
class AccessHold
{
  public:
    explicit AccessHold(QStringList urls) : m_urls(std::move(urls)) {}
    ~AccessHold() { stop(); }
    void stop()
    {
        if (m_stopped.exchange(true))
            return;
        for (const QString &url : std::as_const(m_urls))
            FolderAccess::stop(url);
    }

  private:
    QStringList m_urls;
    std::atomic<bool> m_stopped{false};
};

// What an entry costs in the caches: its pixels, plus a little for the key and the record, so
// that empty strobe results are bounded too.
constexpr qint64 entryCharge = 1024;

qint64 imageCost(const QImage &image)
{
    return qint64(image.sizeInBytes()) + entryCharge;
}

qint64 framesCost(const QList<QImage> &frames)
{
    qint64 cost = entryCharge;
    for (const QImage &frame : frames)
        cost += frame.sizeInBytes();
    return cost;
}

} // namespace

LibraryThumbnails::LibraryThumbnails(LibraryFolderAccess &access, QThreadPool &pool, QObject *parent)
    : QObject(parent), m_access(access), m_pool(pool)
{
}

LibraryThumbnails::~LibraryThumbnails() = default;

void LibraryThumbnails::setImageWork(ImageWork work)
{
    m_imageWork = std::move(work);
    m_thumbnailQueue.reset();
    m_strobeQueue.reset();
    // New bounds start from empty caches; a sampled event dropped here is sampled again.
    for (const QString &key : m_strobeCache.keys())
        m_strobeTasks.remove(key);
    m_thumbnailCache = CostLruCache<QImage>(m_imageWork.thumbnailCacheBytes);
    m_strobeCache = CostLruCache<QList<QImage>>(m_imageWork.strobeCacheBytes);
}

std::function<void(std::function<void()>)> LibraryThumbnails::queueLauncher() const
{
    return m_imageWork.launcher ? m_imageWork.launcher : LatestFirstQueue::onPool(m_pool);
}

LatestFirstQueue &LibraryThumbnails::thumbnailQueue()
{
    if (!m_thumbnailQueue)
        m_thumbnailQueue = std::make_shared<LatestFirstQueue>(
            queueLauncher(), m_imageWork.maxThumbnailsInFlight, m_imageWork.maxPending);
    return *m_thumbnailQueue;
}

LatestFirstQueue &LibraryThumbnails::strobeQueue()
{
    if (!m_strobeQueue)
        m_strobeQueue = std::make_shared<LatestFirstQueue>(queueLauncher(), m_imageWork.maxStrobesInFlight,
                                                           m_imageWork.maxPending);
    return *m_strobeQueue;
}

std::optional<QImage> LibraryThumbnails::generateThumbnail(const ClipModel &clip, const LogLine &log)
{
    std::optional<EventThumbnail> thumbnail = EventThumbnail::generate(clip, log);
    if (!thumbnail)
        return std::nullopt;
    return std::move(thumbnail->image);
}

std::optional<QImage> LibraryThumbnails::requestThumbnail(const ClipModel &clip)
{
    if (clip.isOffline)
        return std::nullopt;
    const QString key = clip.cacheKey;
    if (const QImage *cached = m_thumbnailCache.find(key))
        return *cached;
    if (const auto it = m_pendingThumbnails.constFind(key); it != m_pendingThumbnails.constEnd())
        return *it;
    if (m_thumbnailTasks.contains(key)) {
        // Asked for again while it waits: the row is on screen now, so it goes first.
        thumbnailQueue().promote(key);
        return std::nullopt;
    }

    m_thumbnailTasks.insert(key);
    const uint64_t ticket = ++m_imageTicket;
    m_thumbnailTickets.insert(key, ticket);
    auto access = std::make_shared<AccessHold>(m_access.startScopedAccess(key));
    auto render = m_imageWork.thumbnail ? m_imageWork.thumbnail : [log = m_thumbnailLog](const ClipModel &c) {
        return generateThumbnail(c, log);
    };

    const std::function<void(std::optional<QImage>)> handBack = guarded::bind<std::optional<QImage>>(
        this,
        std::function<void(std::optional<QImage>)>([this, key, ticket, access](std::optional<QImage> image) {
            access->stop();
            thumbnailHandBack(key, ticket, std::move(image));
        }));
    thumbnailQueue().submit(
        key, [clip, render, handBack] { handBack(render(clip)); },
        // Dropped unstarted (too many waiting): forgotten, so the next request starts afresh.
        [this, key, ticket, access] {
            access->stop();
            thumbnailHandBack(key, ticket, std::nullopt);
        });
    return std::nullopt;
}

void LibraryThumbnails::thumbnailHandBack(const QString &key, uint64_t ticket, std::optional<QImage> image)
{
    // A request whose event was forgotten meanwhile (its key left the task set, or a newer
    // request took it over) is stale: the folder may now hold another event.
    const auto it = m_thumbnailTickets.constFind(key);
    if (it == m_thumbnailTickets.constEnd() || *it != ticket)
        return;
    m_thumbnailTickets.erase(it);
    if (!m_thumbnailTasks.contains(key))
        return;
    m_thumbnailTasks.remove(key);
    if (!image)
        return; // nothing recorded: the next request tries again
    m_pendingThumbnails.insert(key, std::move(*image));
    if (m_thumbnailFlushScheduled)
        return;
    m_thumbnailFlushScheduled = true;
    // Two hops: the flush task is queued, then yields once, so hand-backs queued behind it
    // join the same batch.
    guarded::post(this, [this] { guarded::post(this, [this] { flushPendingThumbnails(); }); });
}

void LibraryThumbnails::flushPendingThumbnails()
{
    m_thumbnailFlushScheduled = false;
    if (m_pendingThumbnails.isEmpty())
        return;
    // Evicted thumbnails are simply made again when their rows are painted.
    for (auto it = m_pendingThumbnails.cbegin(); it != m_pendingThumbnails.cend(); ++it)
        m_thumbnailCache.insert(it.key(), it.value(), imageCost(it.value()));
    m_pendingThumbnails.clear();
    emit thumbnailCacheChanged();
}

std::optional<QList<QImage>> LibraryThumbnails::requestStrobeFrames(const ClipModel &clip)
{
    if (clip.isOffline)
        return std::nullopt;
    const QString key = paths::standardized(clip.folderURL);
    if (const QList<QImage> *cached = m_strobeCache.find(key)) {
        if (cached->isEmpty())
            return std::nullopt; // sampled and nothing came of it: not sampled again
        return *cached;
    }
    if (m_strobeTasks.contains(key)) {
        strobeQueue().promote(key);
        return std::nullopt;
    }

    m_strobeTasks.insert(key);
    const uint64_t ticket = ++m_imageTicket;
    m_strobeTickets.insert(key, ticket);
    auto access = std::make_shared<AccessHold>(m_access.startScopedAccess(key));
    auto sample = m_imageWork.strobe ? m_imageWork.strobe : [](const ClipModel &c, int count, double window) {
        return sampleStrobeFrames(c, count, window);
    };
    using Frames = std::optional<QList<QImage>>;
    const std::function<void(Frames)> handBack =
        guarded::bind<Frames>(this, std::function<void(Frames)>([this, key, ticket, access](Frames frames) {
                                  access->stop();
                                  strobeHandBack(key, ticket, std::move(frames));
                              }));
    strobeQueue().submit(
        key, [clip, sample, handBack] { handBack(sample(clip, strobeFrameCount, strobeWindowSeconds)); },
        [this, key, ticket, access] {
            access->stop();
            strobeHandBack(key, ticket, std::nullopt);
        });
    return std::nullopt;
}

void LibraryThumbnails::strobeHandBack(const QString &key, uint64_t ticket,
                                       std::optional<QList<QImage>> frames)
{
    const auto it = m_strobeTickets.constFind(key);
    if (it == m_strobeTickets.constEnd() || *it != ticket)
        return;
    m_strobeTickets.erase(it);
    if (!m_strobeTasks.contains(key))
        return;
    if (!frames) {
        // Never sampled (dropped while waiting): a later hover asks again.
        m_strobeTasks.remove(key);
        return;
    }
    // The key stays in the task set while its entry is cached: sampled once. An evicted entry
    // leaves the task set too, so the next hover samples the event again.
    const qint64 cost = framesCost(*frames);
    for (const QString &evicted : m_strobeCache.insert(key, std::move(*frames), cost))
        m_strobeTasks.remove(evicted);
    emit strobeCacheChanged();
}

void LibraryThumbnails::forgetEventImages(const QString &key)
{
    const bool hadThumbnail = m_thumbnailCache.remove(key);
    m_pendingThumbnails.remove(key);
    m_thumbnailTasks.remove(key);
    m_thumbnailTickets.remove(key);
    const bool hadStrobe = m_strobeCache.remove(key);
    m_strobeTasks.remove(key);
    m_strobeTickets.remove(key);
    if (hadThumbnail)
        emit thumbnailCacheChanged();
    if (hadStrobe)
        emit strobeCacheChanged();
}
