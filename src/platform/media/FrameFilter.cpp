#include "platform/media/FrameFilter.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

FrameFilter::FrameFilter(QObject *parent) : QObject(parent) {}

void FrameFilter::setLUT(std::shared_ptr<const ColorCube> cube, double intensity)
{
    State next;
    next.intensity = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.0;
    next.cube = std::move(cube);
    {
        QMutexLocker lock(&m_mutex);
        m_state = std::move(next);
    }
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    emit changed();
}

void FrameFilter::clear()
{
    setLUT(nullptr, 1.0);
}

FrameFilter::State FrameFilter::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

bool FrameFilter::apply(QImage &frame, QThreadPool *pool) const
{
    const State snapshot = state();
    if (!snapshot.isActive() || frame.isNull())
        return false;
    snapshot.cube->apply(frame, snapshot.intensity, pool);
    return true;
}
