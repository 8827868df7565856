/*
 * Reads wheel events into Event records (fromWheel) and folds their deltas into whole 3-point
 * steps (feed), keeping the leftover between calls and telling the caller which timer actions to
 * take.
 */
#include "ui/viewer/ScrollAccumulator.h"

#include <QWheelEvent>

#include <cmath>

ScrollAccumulator::Result ScrollAccumulator::feed(const Event &e)
{
    Result r;
    // A new gesture starts from zero and stops any pending end, so a leftover from an earlier
    // scroll cannot add a step.
    if (e.phase == Phase::mayBegin || e.phase == Phase::began) {
        r.cancelEndTimer = true;
        m_accumulator = 0;
        r.swallow = true;
        return r;
    }
    // Lifted fingers may be followed by momentum, so the end is only timed, not run.
    if (e.phase == Phase::ended) {
        r.armEndTimer = true;
        r.swallow = true;
        return r;
    }
    if (e.momentum == Phase::ended || e.momentum == Phase::cancelled) {
        r.cancelEndTimer = true;
        m_accumulator = 0;
        r.endNow = true;
        r.swallow = true;
        return r;
    }
    if (e.momentum == Phase::began)
        r.cancelEndTimer = true;

    // Trackpads use horizontal pixels as given; wheel lines are scaled by 9, so one notch (angle
    // 120, one line) gives 9 points and a stepDistance of 9, three frames.
    const double delta = e.precise ? e.deltaX : (e.inverted ? -e.deltaY : e.deltaY) * 9.0;
    if (!std::isfinite(delta) || std::fabs(delta) <= 0.001)
        return r;
    // A wheel without phases never says when it stops: each event re-arms the end.
    if (e.phase == Phase::none && e.momentum == Phase::none)
        r.armEndTimer = true;
    m_accumulator += delta;
    // trunc rounds toward zero, so backward scrolling is symmetric: 7.5 steps 6 and keeps 1.5, and
    // -7.5 steps -6 and keeps -1.5.
    const double steps = std::trunc(m_accumulator / kFrameThreshold);
    r.swallow = true;
    if (steps == 0)
        return r;
    const double consumed = steps * kFrameThreshold;
    m_accumulator -= consumed;
    r.stepDistance = consumed;
    return r;
}

ScrollAccumulator::Event ScrollAccumulator::fromWheel(const QWheelEvent &event)
{
    Event e;
    // Momentum after the fingers lift has no phase of its own: it only carries the scroll on.
    const bool momentum = event.phase() == Qt::ScrollMomentum;
    switch (event.phase()) {
    case Qt::ScrollBegin:
        e.phase = Phase::began;
        break;
    case Qt::ScrollUpdate:
        e.phase = Phase::changed;
        break;
    case Qt::ScrollEnd:
        e.phase = Phase::ended;
        break;
    default:
        e.phase = Phase::none;
        break;
    }
    e.momentum = momentum ? Phase::changed : Phase::none;
    e.precise = !event.pixelDelta().isNull();
    e.deltaX = event.pixelDelta().x();
    e.deltaY = event.angleDelta().y() / 120.0;
    e.inverted = event.inverted();
    return e;
}
