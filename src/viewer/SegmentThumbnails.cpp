#include "viewer/SegmentThumbnails.h"

#include "model/UuidText.h"
#include "platform/FrameGrabber.h"
#include "platform/GuardedCall.h"

#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <limits>

namespace
{
const QSize kMaximumSize(400, 400);

// Blocking: the picture at the file time, else any frame near 1, 3, 5 or 0 s of that file.
std::optional<QImage> makePicture(const QString &path, const MediaTime &fileTime)
{
    std::unique_ptr<FrameGrabber> grabber = FrameGrabber::open(path);
    if (!grabber)
        return std::nullopt;
    // The exact frame: a tolerant grab lands on a keyframe up to seconds away, which can be
    // footage the edit removed or another segment's.
    if (auto frame = grabber->copyImage(fileTime, FrameGrabber::withTolerance(kMaximumSize, 0.0)))
        return frame->image;
    for (double at : {1.0, 3.0, 5.0, 0.0}) {
        if (auto frame =
                grabber->copyImage(MediaTime::fromSeconds(at, 600), FrameGrabber::anyFrame(kMaximumSize)))
            return frame->image;
    }
    return std::nullopt;
}
} // namespace

QString SegmentThumbnails::key(const EditSegment &segment)
{
    return uuidtext::format(segment.id) + QLatin1Char('-') + segment.cameraLabel;
}

double SegmentThumbnails::pictureTime(const EditSegment &segment)
{
    const double start = segment.startTime.isNumeric() ? segment.startTime.seconds() : 0.0;
    const double limit = segment.endTime && segment.endTime->isNumeric() ? segment.endTime->seconds() - 0.1
                                                                         : std::numeric_limits<double>::max();
    const double t = start + 1.0 < limit ? start + 1.0 : limit;
    return t < 0 ? 0 : t;
}

std::optional<QImage> SegmentThumbnails::cached(const EditSegment &segment) const
{
    const auto it = m_cache.find(key(segment));
    if (it == m_cache.end())
        return std::nullopt;
    return it->second;
}

void SegmentThumbnails::request(const EditSegment &segment, std::shared_ptr<const CompositionLayout> layout)
{
    const QString k = key(segment);
    if (m_cache.count(k) || m_failed.contains(k) || m_inFlight.contains(k))
        return;
    if (!layout)
        return;
    // The composition time of a replay's picture is in its replayed range.
    double seconds = pictureTime(segment);
    const double length = layout->duration().isNumeric() ? layout->duration().seconds() : 0.0;
    if (seconds >= length) // an open segment of a short event, or a shorter camera: its last frame
        seconds = std::max(0.0, length - 0.05);
    const MediaTime at = MediaTime::fromSeconds(seconds, 600);
    const CompositionLayout::Range *range = layout->rangeAt(at);
    if (!range || range->isEmpty())
        return; // nothing to show there; not marked, a later request tries again
    const QString path = range->filePath;
    const MediaTime fileTime = range->fileTimeAt(at);
    m_inFlight.insert(k);
    const uint64_t generation = m_generation;
    guarded::runOn(
        m_pool, this, [path, fileTime] { return makePicture(path, fileTime); },
        [this, k, generation](const std::optional<QImage> &picture) {
            if (generation != m_generation)
                return; // asked for footage that has been reloaded since
            m_inFlight.remove(k);
            if (!picture) {
                m_failed.insert(k);
                return;
            }
            m_cache[k] = *picture;
            emit thumbnailReady(k);
        });
}

void SegmentThumbnails::sourcesReloaded()
{
    ++m_generation;
    m_cache.clear();
    m_failed.clear();
    m_inFlight.clear();
}
