#pragma once

#include "platform/Scheduler.h"

#include <functional>
#include <memory>

// A repeating timer on a scheduler: the first fire at once (on the next turn of the
// scheduler), then every interval. stop() and the destructor cancel it; a fire that stops the
// timer is not followed by another.
class RepeatingTimer
{
  public:
    explicit RepeatingTimer(Scheduler &scheduler) : m_scheduler(scheduler) {}
    ~RepeatingTimer() { stop(); }
    RepeatingTimer(const RepeatingTimer &) = delete;
    RepeatingTimer &operator=(const RepeatingTimer &) = delete;

    void start(double intervalSeconds, std::function<void()> fire)
    {
        stop();
        m_interval = intervalSeconds;
        m_fire = std::move(fire);
        m_running = true;
        arm(0);
    }
    void stop()
    {
        if (m_id)
            m_scheduler.cancel(m_id);
        m_id = 0;
        m_running = false;
    }
    bool isRunning() const { return m_running; }

  private:
    void arm(double delay)
    {
        m_id = m_scheduler.schedule(delay, [this] {
            m_id = 0;
            const auto fire = m_fire; // the call may restart the timer with another action
            fire();
            if (m_running && m_id == 0)
                arm(m_interval);
        });
    }

    Scheduler &m_scheduler;
    double m_interval = 0;
    std::function<void()> m_fire;
    uint64_t m_id = 0;
    bool m_running = false;
};
