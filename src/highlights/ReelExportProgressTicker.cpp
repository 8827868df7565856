/*
 * Reports elapsed time on the injected clock as a fraction of an estimate through the write
 * callback: start() stamps the start time and writes at once, the timer then calls tick() until
 * stop() clears the running flag.
 */
#include "highlights/ReelExportProgressTicker.h"

#include <algorithm>

ReelExportProgressTicker::ReelExportProgressTicker(std::function<void(double)> write, Clock clock,
                                                   QObject *parent)
    : QObject(parent), m_write(std::move(write)),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &ReelExportProgressTicker::tick);
}

double ReelExportProgressTicker::estimateFor(double durationSeconds)
{
    // A 10 s composition gets 15 s; anything under about 0.67 s, including zero or negative, gets
    // the 1.0 floor.
    const double estimate = 1.5 * durationSeconds;
    return estimate > 1.0 ? estimate : 1.0;
}

double ReelExportProgressTicker::fraction(double elapsedSeconds, double estimateSeconds)
{
    // The negated comparison sends NaN as well as zero and negative estimates to 1.0.
    if (!(estimateSeconds > 0))
        estimateSeconds = 1.0;
    const double r = std::max(0.0, elapsedSeconds) / estimateSeconds;
    return r > 0.95 ? 0.95 : r;
}

void ReelExportProgressTicker::start(double estimateSeconds)
{
    m_estimate = estimateSeconds;
    m_start = m_clock();
    m_running = true;
    tick();
    m_timer.start();
}

void ReelExportProgressTicker::stop()
{
    m_running = false;
    m_timer.stop();
}

void ReelExportProgressTicker::tick()
{
    if (!m_running)
        return;
    const double elapsed = std::chrono::duration<double>(m_clock() - m_start).count();
    m_write(fraction(elapsed, m_estimate));
}
