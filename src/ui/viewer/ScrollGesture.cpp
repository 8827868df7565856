/*
 * Drives a ScrollAccumulator from real wheel events, applying its timer requests to one
 * single-shot QTimer and running the ended callback whenever a gesture finishes.
 */
#include "ui/viewer/ScrollGesture.h"

#include <QWheelEvent>

ScrollGesture::ScrollGesture(std::function<void()> ended) : m_ended(std::move(ended))
{
    m_endTimer.setSingleShot(true);
    m_endTimer.setInterval(ScrollAccumulator::kEndDelayMs);
    QObject::connect(&m_endTimer, &QTimer::timeout, [this] { end(); });
}

ScrollGesture::Step ScrollGesture::feed(const QWheelEvent &event)
{
    const ScrollAccumulator::Result r = m_accumulator.feed(ScrollAccumulator::fromWheel(event));
    if (r.cancelEndTimer)
        m_endTimer.stop();
    if (r.armEndTimer)
        m_endTimer.start();
    if (r.endNow)
        end();
    return {r.swallow, r.stepDistance};
}

void ScrollGesture::end()
{
    // The remainder is cleared before the callback runs, so the callback sees a fresh accumulator.
    m_accumulator.endTimerFired();
    if (m_ended)
        m_ended();
}
