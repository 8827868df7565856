#pragma once

// moc cannot parse the JSON library's C++20 headers; it needs none of the record's types.
#ifndef Q_MOC_RUN
#include "model/ClipModel.h"
#endif
#include "library/EventMediaFiles.h"
#include "platform/CostLruCache.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class LatestFirstQueue;
class LibraryFolderAccess;
class QThreadPool;

// The thumbnails and hover strobe frames of the event rows, and the two caches that hold them.
//
// Rows ask for their pictures while they paint; the work runs on low-priority decoding threads,
// a few events at a time, the newest request first (a row asked for again while it waits moves
// to the front). Each request carries a ticket: a result whose event was forgotten meanwhile
// (moved, say) is dropped, as is everything once this object is gone. Folder access opened for
// a request is always closed again, also when its result is dropped.
//
// Threads: a GUI-thread object; results come back to its thread.
class LibraryThumbnails : public QObject
{
    Q_OBJECT

  public:
    static constexpr int strobeFrameCount = 34;
    static constexpr double strobeWindowSeconds = 120.0;
    // Memory bounds of the two caches, in bytes of pixels (plus a small charge per entry).
    // Thumbnails are at most 640x400 RGB32, about 1 MB: 256 MB keeps some 250 rows, far more
    // than a screen shows, so only rows scrolled well away are made again. A hover preview is
    // 34 such frames, about 29-35 MB: 160 MB keeps the last four or five events hovered.
    static constexpr qint64 defaultThumbnailCacheBytes = qint64(256) << 20;
    static constexpr qint64 defaultStrobeCacheBytes = qint64(160) << 20;

    // What makes the pictures and where the work runs; tests stand in fakes and a launcher
    // that holds the jobs until told. Set before the first request.
    struct ImageWork {
        std::function<std::optional<QImage>(const ClipModel &)> thumbnail;   // empty: generateThumbnail
        std::function<QList<QImage>(const ClipModel &, int, double)> strobe; // empty: sampleStrobeFrames
        std::function<void(std::function<void()>)> launcher;                 // empty: the pool given
        int maxThumbnailsInFlight = 3;
        int maxStrobesInFlight = 1;
        int maxPending = 256;
        qint64 thumbnailCacheBytes = defaultThumbnailCacheBytes;
        qint64 strobeCacheBytes = defaultStrobeCacheBytes;
    };

    // Requests open their folder access through `access`; the pictures are made on `pool` (the
    // program's low-priority pool) unless the image work has a launcher.
    LibraryThumbnails(LibraryFolderAccess &access, QThreadPool &pool, QObject *parent = nullptr);
    ~LibraryThumbnails() override;

    void setImageWork(ImageWork work);

    // The event's thumbnail when published or waiting to be (a use: it is evicted last);
    // otherwise starts making it (once per event at a time) and returns nothing. Offline
    // events get nothing and start nothing.
    std::optional<QImage> requestThumbnail(const ClipModel &clip);
    // Blocking; any thread (see EventThumbnail::generate).
    static std::optional<QImage> generateThumbnail(const ClipModel &clip, const LogLine &log = printLogLine);
    // Publishes the finished thumbnails in one change of thumbnailCache(). Hand-backs schedule
    // it themselves, one scheduling per batch, after yielding once to the event loop.
    void flushPendingThumbnails();
    // The event's strobe frames when sampled and not empty; otherwise starts sampling them
    // (once per event while its entry, empty or not, stays in the cache) and returns nothing.
    std::optional<QList<QImage>> requestStrobeFrames(const ClipModel &clip);
    // Forgets the pictures of an event key, finished and in flight (the event moved away):
    // results still on their way are dropped.
    void forgetEventImages(const QString &key);

    // Bounded by memory, least recently used out first; an evicted picture is made again when
    // its row asks for it. Reading these does not count as a use.
    const CostLruCache<QImage> &thumbnailCache() const { return m_thumbnailCache; }
    const CostLruCache<QList<QImage>> &strobeCache() const { return m_strobeCache; }
    const QHash<QString, QImage> &pendingThumbnails() const { return m_pendingThumbnails; }
    const QSet<QString> &thumbnailTasks() const { return m_thumbnailTasks; }
    bool thumbnailFlushScheduled() const { return m_thumbnailFlushScheduled; }
    const QSet<QString> &strobeTasks() const { return m_strobeTasks; }

  signals:
    void thumbnailCacheChanged();
    void strobeCacheChanged();

  private:
    // The image work's launcher, or the pool given when it has none.
    std::function<void(std::function<void()>)> queueLauncher() const;
    LatestFirstQueue &thumbnailQueue();
    LatestFirstQueue &strobeQueue();
    void thumbnailHandBack(const QString &key, uint64_t ticket, std::optional<QImage> image);
    void strobeHandBack(const QString &key, uint64_t ticket, std::optional<QList<QImage>> frames);

    LibraryFolderAccess &m_access;
    QThreadPool &m_pool;
    ImageWork m_imageWork;
    // The log of generateThumbnail when it is the work: a thumbnail that failed is made again
    // each time its row is painted, and says why once.
    LogLine m_thumbnailLog = eachLineOnce(printLogLine);
    std::shared_ptr<LatestFirstQueue> m_thumbnailQueue;
    std::shared_ptr<LatestFirstQueue> m_strobeQueue;
    CostLruCache<QImage> m_thumbnailCache{defaultThumbnailCacheBytes};
    QSet<QString> m_thumbnailTasks;
    QHash<QString, QImage> m_pendingThumbnails;
    bool m_thumbnailFlushScheduled = false;
    CostLruCache<QList<QImage>> m_strobeCache{defaultStrobeCacheBytes};
    QSet<QString> m_strobeTasks;
    uint64_t m_imageTicket = 0;                  // raised by every request that starts work
    QHash<QString, uint64_t> m_thumbnailTickets; // event key -> ticket of the work in flight
    QHash<QString, uint64_t> m_strobeTickets;
};
