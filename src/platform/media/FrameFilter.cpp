/*
 * Holds the current grading as a shared immutable snapshot behind a mutex. setLUT() builds a new
 * snapshot, swaps it in, bumps the generation counter and emits changed(). Readers copy the shared
 * pointer under the lock and grade outside it.
 */
#include "platform/media/FrameFilter.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <utility>

FrameFilter::FrameFilter(QObject *parent)
    : QObject(parent), m_snapshot(std::make_shared<const GradingSnapshot>())
{
}

void FrameFilter::setLUT(std::shared_ptr<const ColorCube> cube, double intensity)
{
    auto next = std::make_shared<GradingSnapshot>();
    // NaN and infinities become 0, which isActive() treats as off; 1.7 becomes 1.0 and -0.2
    // becomes 0.0.
    next->intensity = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.0;
    next->cube = std::move(cube);
    std::shared_ptr<const GradingSnapshot> previous;
    {
        QMutexLocker lock(&m_mutex);
        // The old snapshot moves into previous, so a last reference to it and its cube is released
        // after the lock is dropped, not while holding it.
        previous = std::exchange(m_snapshot, std::move(next));
    }
    // The count rises only after the swap, so a reader that sees the new generation then reads the
    // new snapshot.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    emit changed();
}

void FrameFilter::clear()
{
    setLUT(nullptr, 1.0);
}

FrameFilter::State FrameFilter::state() const
{
    return *snapshot();
}

std::shared_ptr<const GradingSnapshot> FrameFilter::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_snapshot;
}

bool FrameFilter::apply(QImage &frame, QThreadPool *pool) const
{
    return snapshot()->apply(frame, pool);
}
