#include "viewer/media/VideoSink.h"

#include <algorithm>
#include <cmath>

VideoSink::VideoSink(QObject *parent) : QObject(parent), m_feed(std::make_shared<Feed>())
{
    m_feed->m_owner = this;
}

VideoSink::~VideoSink()
{
    // A frame being presented on another thread finishes telling this sink first; later ones
    // tell nobody.
    std::lock_guard lock(m_feed->m_ownerMutex);
    m_feed->m_owner = nullptr;
}

VideoSink::Frame VideoSink::latest() const
{
    std::lock_guard lock(m_feed->m_mutex);
    return m_feed->m_frame;
}

bool VideoSink::Feed::present(QImage image, const MediaTime &sourceTime, uint64_t serial)
{
    {
        std::lock_guard lock(m_mutex);
        if (serial < m_frame.serial)
            return false;
        m_frame = Frame{std::move(image), sourceTime, serial};
    }
    ++m_presented;
    std::lock_guard lock(m_ownerMutex);
    if (m_owner)
        emit m_owner->frameChanged();
    return true;
}

void VideoSink::setTargetSize(const QSize &pixels, AspectMode mode)
{
    {
        std::lock_guard lock(m_feed->m_mutex);
        if (m_feed->m_target == pixels && m_feed->m_mode == mode)
            return;
        m_feed->m_target = pixels;
        m_feed->m_mode = mode;
    }
    emit targetChanged();
}

QSize VideoSink::targetSize() const
{
    std::lock_guard lock(m_feed->m_mutex);
    return m_feed->m_target;
}

VideoSink::AspectMode VideoSink::aspectMode() const
{
    std::lock_guard lock(m_feed->m_mutex);
    return m_feed->m_mode;
}

QSize VideoSink::scaledSize(const QSize &sourceSize) const
{
    return m_feed->scaledSize(sourceSize);
}

QSize VideoSink::Feed::scaledSize(const QSize &sourceSize) const
{
    std::lock_guard lock(m_mutex);
    return VideoSink::scaledSize(sourceSize, m_target, m_mode);
}

QSize VideoSink::scaledSize(const QSize &sourceSize, const QSize &target, AspectMode mode)
{
    if (sourceSize.isEmpty())
        return {};
    if (target.isEmpty())
        return sourceSize;
    const double sx = double(target.width()) / sourceSize.width();
    const double sy = double(target.height()) / sourceSize.height();
    const double s = mode == AspectMode::fit ? std::min(sx, sy) : std::max(sx, sy);
    // Even sizes keep the chroma planes of the scaler aligned; never below 2x2. Fitted, the
    // picture stays inside the target, and covering it, it covers it, so the view draws it pixel
    // for pixel rather than scaling it once more (a camera shown at half its size stays exactly
    // half, its fast path).
    const bool fit = mode == AspectMode::fit;
    auto even = [fit](double v) {
        const double halves = v / 2.0;
        return std::max(2, int(fit ? std::floor(halves + 1e-6) : std::ceil(halves - 1e-6)) * 2);
    };
    return {even(sourceSize.width() * s), even(sourceSize.height() * s)};
}
