#pragma once

#include "platform/TsanHandOver.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// One job started on a thread pool whose result the starting thread takes later (the next
// frame's sources decoded while this frame is encoded, the second file of a dissolve decoded
// beside the first).
//
// The wait never depends on a free pool thread: a job no pool thread has begun by the time it is
// waited for runs on the waiting thread instead, so a job of the pool that starts and waits for
// another cannot hold the pool up. The result comes back through a lock and an atomic of our
// own, which ThreadSanitizer sees (a QFuture's hand-over is ordered by Qt's own locks, invisible
// to it in a build of Qt without the sanitizer).
//
// One owner thread: it starts, waits and takes. Destroying (or assigning over) a task that still
// runs waits for it, so the job may use what the owner's frame holds.
template <typename T> class PoolTask
{
  public:
    PoolTask() = default;
    PoolTask(QThreadPool &pool, std::function<T()> work) : m_state(std::make_shared<State>())
    {
        m_state->work = std::move(work);
        pool.start(handover::carry([state = m_state] { state->runUnlessTaken(); }));
    }
    PoolTask(PoolTask &&other) noexcept = default;
    PoolTask &operator=(PoolTask &&other) noexcept
    {
        if (this != &other) {
            wait();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    PoolTask(const PoolTask &) = delete;
    PoolTask &operator=(const PoolTask &) = delete;
    ~PoolTask() { wait(); }

    // Whether a job was started and its result not taken yet.
    bool isValid() const { return m_state != nullptr; }

    // Whether the job has run to its end (or none was started); it neither waits nor runs it.
    bool isFinished() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }

    // Waits until the job has run (running it here when no pool thread has begun it).
    void wait()
    {
        if (m_state)
            m_state->finish();
    }

    // The job's result, after waiting for it; the task is empty afterwards.
    T take()
    {
        wait();
        std::shared_ptr<State> state = std::move(m_state);
        return std::move(*state->result);
    }

  private:
    struct State {
        std::function<T()> work;
        std::atomic<bool> begun{false}; // by a pool thread or the waiting thread, once
        std::mutex mutex;               // guards done
        std::condition_variable ended;
        bool done = false;
        std::optional<T> result; // written by whoever runs the job, before done

        void runUnlessTaken()
        {
            if (begun.exchange(true))
                return;
            result.emplace(work());
            work = nullptr; // what it holds goes on the thread that ran it, before the waiter returns
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            ended.notify_all();
        }

        void finish()
        {
            runUnlessTaken();
            std::unique_lock lock(mutex);
            ended.wait(lock, [this] { return done; });
        }
    };

    std::shared_ptr<State> m_state;
};
