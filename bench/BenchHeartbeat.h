#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The stall a user feels: a 16 ms timer on the GUI thread, and how late each of its ticks comes.
// A handler that keeps the event loop busy for 120 ms shows as a tick about 104 ms late, however
// its own time was measured. Run the work between reset() and the readings with the event loop
// turning (inputs paced at 16 ms, as a user's are), never inside one long call.
class BenchHeartbeat : public QObject
{
  public:
    static constexpr int kPeriodMs = 16;

    BenchHeartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
        reset();
    }

    // Starts a new phase: the readings below cover what happens from here on.
    void reset()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_over16 = 0;
        m_over50 = 0;
    }
    // The longest lateness of a tick in this phase, in milliseconds (includes the tick still due).
    double worstStallMs() const
    {
        const double pending = double(m_clock.nsecsElapsed()) / 1e6 - m_last - kPeriodMs;
        return std::max(m_worst, pending);
    }
    int stallsOver16Ms() const { return m_over16; }
    int stallsOver50Ms() const { return m_over50; }

  private:
    void tick()
    {
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        const double late = now - m_last - kPeriodMs;
        m_last = now;
        m_worst = std::max(m_worst, late);
        m_over16 += late > 16 ? 1 : 0;
        m_over50 += late > 50 ? 1 : 0;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0; // ms since reset of the last tick
    double m_worst = 0;
    int m_over16 = 0;
    int m_over50 = 0;
};
