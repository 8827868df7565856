#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

// The clock the application's delays run on: a monotonic "now" and one-shot calls after a delay,
// delivered on the GUI thread's event loop. The real one rides on QTimer; tests use
// ManualScheduler, whose time moves only when the test advances it.
//
// Main thread only. A cancelled or already-run call id is ignored by cancel().
class Scheduler
{
  public:
    using Task = std::function<void()>;
    virtual ~Scheduler() = default;

    virtual double nowSeconds() const = 0;
    virtual uint64_t schedule(double delaySeconds, Task task) = 0;
    virtual void cancel(uint64_t id) = 0;

    // The process's scheduler on the GUI thread's event loop.
    static Scheduler &qt();
};

// Virtual time for tests: advance() runs every call that falls due, in due-time order (equal
// times in scheduling order), including calls scheduled by the calls it runs.
class ManualScheduler : public Scheduler
{
  public:
    double nowSeconds() const override { return m_now; }
    uint64_t schedule(double delaySeconds, Task task) override;
    void cancel(uint64_t id) override;

    void advance(double seconds);
    size_t pending() const { return m_tasks.size(); }

  private:
    struct Entry {
        double due;
        Task task;
    };
    double m_now = 0;
    uint64_t m_next = 1;
    std::map<uint64_t, Entry> m_tasks;
};

// Runs the newest of a burst of triggers once the burst has been quiet for the delay.
// flush() runs a pending call at once; cancel() drops it. The destructor cancels.
class Debouncer
{
  public:
    Debouncer(Scheduler &scheduler, double delaySeconds) : m_scheduler(scheduler), m_delay(delaySeconds)
    {
    }
    ~Debouncer() { cancel(); }
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void trigger(std::function<void()> action);
    void flush();
    void cancel();
    bool isPending() const { return m_id != 0; }

  private:
    Scheduler &m_scheduler;
    double m_delay;
    uint64_t m_id = 0;
    std::function<void()> m_action;
};
