#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

// A queue of background jobs that runs at most `maxInFlight` of them at once and starts the
// newest waiting job first, so the rows a list shows now are decoded before the ones scrolled
// past. At most `maxPending` jobs wait; past that the oldest waiting one is dropped and its
// `dropped` callback runs, so its owner can forget the request and ask again later.
//
// A job delivers its own result (through a guarded::Route or guarded::bind made by the caller, typically).
// Destroying the queue drops the waiting jobs without calling their callbacks; running jobs finish on their
// own.
//
// Thread-safe. `dropped` callbacks run on the thread that called submit() or clear(), after
// the queue's lock is released.
class LatestFirstQueue
{
  public:
    using Job = std::function<void()>;
    // Runs `run` on another thread (onPool's, typically); tests pass one that keeps the jobs
    // until told.
    using Launcher = std::function<void(Job run)>;

    LatestFirstQueue(Launcher launcher, int maxInFlight, int maxPending = 256);
    ~LatestFirstQueue();
    LatestFirstQueue(const LatestFirstQueue &) = delete;
    LatestFirstQueue &operator=(const LatestFirstQueue &) = delete;

    // Queues a job under a key (keys need not be unique; promote() finds the newest).
    void submit(const QString &key, Job job, Job dropped = {});
    // Moves the waiting job of `key` to the front (it runs next); false when none waits.
    bool promote(const QString &key);
    // Drops every waiting job, calling their `dropped` callbacks.
    void clear();

    int pendingCount() const;
    int inFlightCount() const;
    int droppedCount() const; // dropped for overflow since creation

    // Runs each job on `pool` (the program's low-priority pool), on a thread lowered to nice 10.
    // `pool` outlives the queue's jobs.
    static Launcher onPool(QThreadPool &pool);

  private:
    struct State;
    std::shared_ptr<State> m_state;
};
