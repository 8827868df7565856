/*
 * Implements the scheduler twice: QtScheduler as single-shot QTimers, and ManualScheduler as a map
 * of due times that advance() walks. Debouncer builds on either one. Both number calls from a
 * counter starting at 1, so 0 is free to mean no pending call, as Debouncer uses it.
 */
#include "platform/Scheduler.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <memory>

namespace
{

class QtScheduler : public Scheduler
{
  public:
    QtScheduler() { m_clock.start(); }

    double nowSeconds() const override { return double(m_clock.nsecsElapsed()) / 1e9; }

    uint64_t schedule(double delaySeconds, Task task) override
    {
        const uint64_t id = m_next++;
        auto *timer = new QTimer(&m_owner);
        timer->setSingleShot(true);
        // The entry is erased before the task runs. A task that cancels its own id then finds
        // nothing, and one that schedules again gets a fresh timer.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, task = std::move(task)] {
            m_timers.erase(id);
            timer->deleteLater();
            task();
        });
        m_timers[id] = timer;
        // Negative delays become 0. A delay of 0.0016 seconds rounds to 2 ms, and 0.0004 seconds
        // rounds to 0 ms.
        timer->start(int(std::lround(std::max(0.0, delaySeconds) * 1000)));
        return id;
    }

    void cancel(uint64_t id) override
    {
        const auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }

  private:
    QElapsedTimer m_clock;
    QObject m_owner;
    uint64_t m_next = 1;
    std::map<uint64_t, QTimer *> m_timers;
};

} // namespace

Scheduler &Scheduler::qt()
{
    static QtScheduler *scheduler = new QtScheduler; // lives until the process ends
    return *scheduler;
}

uint64_t ManualScheduler::schedule(double delaySeconds, Task task)
{
    const uint64_t id = m_next++;
    m_tasks[id] = Entry{m_now + std::max(0.0, delaySeconds), std::move(task)};
    return id;
}

void ManualScheduler::cancel(uint64_t id)
{
    m_tasks.erase(id);
}

void ManualScheduler::advance(double seconds)
{
    const double target = m_now + seconds;
    for (;;) {
        auto due = m_tasks.end();
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
            // Picks the earliest call due by target. Among equal times the lowest id wins, since
            // only a strictly earlier time replaces the pick. The 1e-12 slack absorbs rounding in
            // summed delays. The search restarts after each run, so calls scheduled by a task are
            // found too.
            if (it->second.due <= target + 1e-12 &&
                (due == m_tasks.end() || it->second.due < due->second.due))
                due = it;
        }
        if (due == m_tasks.end())
            break;
        m_now = std::max(m_now, due->second.due);
        Task task = std::move(due->second.task);
        m_tasks.erase(due);
        task();
    }
    m_now = target;
}

void Debouncer::trigger(std::function<void()> action)
{
    cancel();
    m_action = std::move(action);
    m_id = m_scheduler.schedule(m_delay, [this] {
        m_id = 0;
        // The action is moved out before it runs, so a trigger made from inside it installs a new
        // action instead of being cleared.
        std::function<void()> run = std::move(m_action);
        m_action = nullptr;
        if (run)
            run();
    });
}

void Debouncer::flush()
{
    if (!m_id)
        return;
    m_scheduler.cancel(m_id);
    m_id = 0;
    std::function<void()> run = std::move(m_action);
    m_action = nullptr;
    if (run)
        run();
}

void Debouncer::cancel()
{
    if (m_id)
        m_scheduler.cancel(m_id);
    m_id = 0;
    m_action = nullptr;
}
