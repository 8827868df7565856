/*
 * Loads each clip's thumbnail and strobe frame series on a shared thread pool, and keeps the
 * results on the GUI thread under keys that let stale loads be told apart. setClips sets each
 * clip's wanted thumbnail key and starts a load when the key changes. thumbnailLoaded stores a
 * result only while its key is still wanted, and thumbnail returns an image only when the stored
 * key equals the wanted one. requestStrobe numbers each strobe load with a growing request
 * counter. strobeLoaded keeps only the newest request's frames and evicts the clips used longest
 * ago once the byte budget is passed. A shared cancel flag, set by the destructor, makes queued
 * and running loads return empty, while ReelStrobeCycle is a small counter that steps through a
 * frame list and reports when it wraps.
 */
#include "ui/highlights/ReelClipFrameCache.h"

#include "highlights/ReelClipFrames.h"
#include "platform/GuardedCall.h"

#include <QSet>
#include <QThreadPool>

namespace
{
// What the strobe frames are read from: a clip whose folder, camera, range or segments changed
// shows other frames.
QString strobeSourceKey(const CompilationClip &clip)
{
    // The folder, camera and range are joined with separators, and each time is printed with 17
    // significant digits so that any change in the doubles changes the key. For example, folder
    // "f", camera "A", in 1.5 and out 4.25 give "f\nA\n1.5 4.25".
    QString key = clip.eventFolderPath + QLatin1Char('\n') + clip.cameraLabel + QLatin1Char('\n') +
                  QString::number(clip.inSeconds, 'g', 17) + QLatin1Char(' ') +
                  QString::number(clip.outSeconds, 'g', 17);
    // Each segment adds a line with its start, its end (or "-" when it has no end) and its camera,
    // so a change in any segment changes the key.
    if (clip.cameraSegments)
        for (const ClipCameraSegment &s : *clip.cameraSegments)
            key +=
                QLatin1Char('\n') + QString::number(s.sourceStartSeconds, 'g', 17) + QLatin1Char(' ') +
                (s.sourceEndSeconds ? QString::number(*s.sourceEndSeconds, 'g', 17) : QStringLiteral("-")) +
                QLatin1Char(' ') + s.cameraLabel;
    return key;
}
} // namespace

ReelClipFrameCache::ReelClipFrameCache(QThreadPool &pool, ThumbnailLoader thumbnails, StrobeLoader strobes,
                                       EventRoots eventRoots, QObject *parent)
    : QObject(parent), m_loadThumbnail(std::move(thumbnails)), m_loadStrobe(std::move(strobes)), m_pool(&pool)
{
    // Wraps the optional roots callback so that an empty one yields an empty list. It is copied
    // into each default loader and is called on the worker that runs the load.
    const auto roots = [eventRoots] { return eventRoots ? eventRoots() : QStringList(); };
    // Default loaders are built only when the caller passed none, so a caller can supply its own.
    if (!m_loadThumbnail)
        m_loadThumbnail = [roots](const CompilationClip &clip, const std::atomic<bool> *cancel) {
            return reelclipframes::loadThumbnail(clip, roots(), cancel);
        };
    if (!m_loadStrobe)
        m_loadStrobe = [roots](const CompilationClip &clip, const std::atomic<bool> *cancel) {
            return reelclipframes::loadStrobeFrames(clip, roots(), cancel);
        };
}

ReelClipFrameCache::~ReelClipFrameCache()
{
    // Queued loads see the flag and end at once; a running one stops at its next check and its
    // result, bound to this object, is dropped. Nothing here waits for them.
    m_cancel->store(true);
}

// The first pass handles the listed clips. A clip whose key is unchanged keeps its stored image
// and any load under way. A changed key drops the image and starts a new load. The second pass
// forgets every clip that is no longer listed, including its strobe state.
void ReelClipFrameCache::setClips(const std::vector<CompilationClip> &clips)
{
    QSet<QUuid> present;
    for (const CompilationClip &clip : clips) {
        present.insert(clip.id);
        const QString key = reelclipframes::taskKey(clip, reelclipframes::thumbnailTarget(clip));
        if (m_wanted.value(clip.id) == key)
            continue;
        m_wanted.insert(clip.id, key);
        // thumbnailChanged is emitted only when an image was actually removed, so the view
        // repaints the placeholder.
        if (m_images.remove(clip.id) > 0)
            emit thumbnailChanged(clip.id);
        m_storedKey.remove(clip.id);
        startThumbnail(clip, key);
    }
    // erase returns the next iterator, so entries can be removed while walking the hash.
    for (auto it = m_wanted.begin(); it != m_wanted.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        m_images.remove(it.key());
        m_storedKey.remove(it.key());
        dropStrobe(it.key());
        // With the request entry gone, value() returns 0 for this clip. Requests start at 1, so a
        // late strobeLoaded call, say for request 3, finds 0 and is dropped.
        m_strobeRequest.remove(it.key());
        m_strobeKey.remove(it.key());
        m_strobeRunning.remove(it.key());
        it = m_wanted.erase(it);
    }
}

void ReelClipFrameCache::startThumbnail(const CompilationClip &clip, const QString &key)
{
    // Only counts started loads, for thumbnailLoadsStarted.
    ++m_thumbnailLoads;
    // The cache cancels its loads only as it goes, when nothing is handed back anyway.
    guarded::runOn(
        *m_pool, this,
        [clip, cancel = m_cancel, load = m_loadThumbnail] {
            // The flag is checked before loading, and its pointer is handed to the loader so it
            // can stop partway. Capturing the shared_ptr keeps the flag alive after the cache is
            // gone.
            return cancel->load() ? std::nullopt : load(clip, cancel.get());
        },
        [this, id = clip.id, key](const std::optional<QImage> &image) { thumbnailLoaded(id, key, image); });
}

void ReelClipFrameCache::thumbnailLoaded(const QUuid &clipID, const QString &key,
                                         const std::optional<QImage> &image)
{
    // A result whose key is no longer the clip's wanted key belongs to a superseded range or
    // camera and is dropped.
    if (m_wanted.value(clipID) != key)
        return;
    // A nullopt result is stored as well. The clip then counts as loaded but unreadable: thumbnail
    // returns none, and no new load starts until the key changes.
    m_images.insert(clipID, image);
    m_storedKey.insert(clipID, key);
    emit thumbnailChanged(clipID);
}

std::optional<QImage> ReelClipFrameCache::thumbnail(const QUuid &clipID) const
{
    const auto it = m_images.constFind(clipID);
    if (it == m_images.constEnd() || m_storedKey.value(clipID) != m_wanted.value(clipID))
        return std::nullopt;
    return *it;
}

// When the source key is unchanged, a stored series is marked as used most recently, and the call
// returns if a load is running or frames are stored. With the same key but no frames and no load,
// as after an empty result or an eviction, the frames are read again. A new or changed key drops
// the old frames first.
void ReelClipFrameCache::requestStrobe(const CompilationClip &clip)
{
    const QString key = strobeSourceKey(clip);
    const auto known = m_strobeKey.constFind(clip.id);
    if (known != m_strobeKey.constEnd() && *known == key) {
        if (!m_strobes.value(clip.id).empty())
            touchStrobe(clip.id);
        if (m_strobeRunning.contains(clip.id) || !m_strobes.value(clip.id).empty())
            return;
    } else {
        dropStrobe(clip.id); // frames of the clip's former source
    }
    // Pre-increment makes the first request 1, so the 0 that value() returns for unknown clips
    // never matches a real request.
    const uint64_t request = ++m_nextRequest;
    m_strobeRequest.insert(clip.id, request);
    m_strobeKey.insert(clip.id, key);
    m_strobeRunning.insert(clip.id);
    ++m_strobeLoads;
    guarded::runOn(
        *m_pool, this,
        [clip, cancel = m_cancel, load = m_loadStrobe] {
            // A cancelled load gives an empty vector, which is treated like a source with nothing
            // read.
            return cancel->load() ? std::vector<QImage>() : load(clip, cancel.get());
        },
        [this, id = clip.id, request](const std::vector<QImage> &frames) {
            strobeLoaded(id, request, frames);
        });
}

void ReelClipFrameCache::strobeLoaded(const QUuid &clipID, uint64_t request,
                                      const std::vector<QImage> &frames)
{
    // A superseded request is ignored. The clip stays marked as running because its newer request
    // has not ended.
    if (m_strobeRequest.value(clipID) != request)
        return;
    m_strobeRunning.remove(clipID);
    // Any frames still stored for this clip are removed first, so their bytes are not counted
    // twice.
    dropStrobe(clipID);
    // Empty results are not stored. The next requestStrobe for the same source finds no frames and
    // no running load, and reads again.
    if (!frames.empty()) {
        qint64 bytes = 0;
        for (const QImage &frame : frames)
            bytes += frame.sizeInBytes();
        m_strobes.insert(clipID, frames);
        m_strobeBytes += bytes;
        // The back of m_strobeOrder is the clip used most recently, and the front is evicted
        // first.
        m_strobeOrder.push_back(clipID);
        // The clips hovered longest ago give way; the one just loaded stays.
        while (m_strobeBytes > kStrobeBytes && m_strobeOrder.size() > 1)
            dropStrobe(m_strobeOrder.front());
    }
    // The signal is emitted for an empty result too, so the view learns that the load ended.
    emit strobeChanged(clipID);
}

std::vector<QImage> ReelClipFrameCache::strobeFrames(const QUuid &clipID) const
{
    // value() gives an empty vector for clips with no stored frames.
    return m_strobes.value(clipID);
}

// The same images' sizes are subtracted as were added in strobeLoaded, so m_strobeBytes stays the
// sum of what is stored. Clips without frames are left unchanged.
void ReelClipFrameCache::dropStrobe(const QUuid &clipID)
{
    const auto it = m_strobes.find(clipID);
    if (it == m_strobes.end())
        return;
    for (const QImage &frame : *it)
        m_strobeBytes -= frame.sizeInBytes();
    m_strobes.erase(it);
    // std::erase removes every occurrence of the id from the order.
    std::erase(m_strobeOrder, clipID);
}

// The clip is moved to the back of the order, so eviction reaches it last.
void ReelClipFrameCache::touchStrobe(const QUuid &clipID)
{
    std::erase(m_strobeOrder, clipID);
    m_strobeOrder.push_back(clipID);
}

// When both the count and the identity are unchanged, the index is left as is, so repeated calls
// between ticks do not restart the cycle. A negative count is clamped to 0.
void ReelStrobeCycle::setFrames(int count, uint64_t listIdentity)
{
    if (count == m_count && listIdentity == m_identity)
        return;
    m_count = std::max(0, count);
    m_identity = listIdentity;
    m_index = 0;
}

// With no frames the index stays at 0 and the call returns false. With a count of 3, the index
// goes 1, 2, 0, and the third tick returns true.
bool ReelStrobeCycle::advance()
{
    if (m_count <= 0)
        return false;
    m_index = (m_index + 1) % m_count;
    return m_index == 0;
}
