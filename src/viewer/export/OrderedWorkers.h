#pragma once

#include "platform/ThreadStart.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A stage of parallel workers between one producer and one consumer: items pushed in order are
// worked on by several threads at once and come out in the order they went in.
//
// At most `capacity` items are in flight (queued, being worked on or waiting for an earlier
// one), so memory stays bounded: push() blocks while the stage is full, pop() while the next
// item is not done. stop() abandons everything from any thread: blocked calls return at once,
// items not yet handed out are dropped, and later calls do nothing. The destructor stops and
// joins the workers.
//
// `work` runs on the worker threads; it gets the worker's index (0..workers-1) so each worker
// can keep its own state. One producer thread and one consumer thread.
template <typename In, typename Out> class OrderedWorkers
{
  public:
    using Work = std::function<Out(In &, int worker)>;

    // Throws std::system_error when a worker could not be started (threadstart), after the ones
    // that were have ended.
    OrderedWorkers(int workers, int capacity, Work work)
        : m_capacity(std::max(1, capacity)), m_work(std::move(work))
    {
        try {
            for (int i = 0; i < std::max(1, workers); ++i)
                m_threads.push_back(threadstart::start([this, i] { run(i); }));
        } catch (const std::system_error &) {
            stop();
            for (std::thread &t : m_threads)
                t.join();
            throw;
        }
    }
    ~OrderedWorkers()
    {
        stop();
        for (std::thread &t : m_threads)
            t.join();
    }
    OrderedWorkers(const OrderedWorkers &) = delete;
    OrderedWorkers &operator=(const OrderedWorkers &) = delete;

    // Hands one item to the workers; blocks while `capacity` items are in flight. False once
    // stopped (the item is dropped).
    bool push(In item)
    {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [&] { return m_stopped || m_inFlight < m_capacity; });
        if (m_stopped || m_closed)
            return false;
        m_queue.emplace_back(m_nextIn++, std::move(item));
        ++m_inFlight;
        m_workReady.notify_one();
        return true;
    }

    // No more items: pop() returns nothing once every pushed item has come out.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_done.notify_all();
    }

    // Abandons the stage: wakes every blocked call; nothing more goes in or comes out.
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_queue.clear();
        m_finished.clear();
        m_space.notify_all();
        m_workReady.notify_all();
        m_done.notify_all();
    }

    bool stopped() const
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

    // The next result in push order; blocks until it is done. Nothing once stopped, or once
    // closed and every item has come out.
    std::optional<Out> pop()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] {
            return m_stopped || m_finished.count(m_nextOut) > 0 || (m_closed && m_nextOut == m_nextIn);
        });
        if (m_stopped)
            return std::nullopt;
        auto found = m_finished.find(m_nextOut);
        if (found == m_finished.end())
            return std::nullopt; // closed and drained
        Out out = std::move(found->second);
        m_finished.erase(found);
        ++m_nextOut;
        --m_inFlight;
        m_space.notify_one();
        return out;
    }

  private:
    void run(int worker)
    {
        for (;;) {
            std::pair<uint64_t, In> job;
            {
                std::unique_lock lock(m_mutex);
                m_workReady.wait(lock, [&] { return m_stopped || !m_queue.empty() || m_closed; });
                if (m_stopped || m_queue.empty()) {
                    if (m_stopped || m_closed)
                        return;
                    continue;
                }
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Out out = m_work(job.second, worker);
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                continue; // dropped; the next wait sees the stop and returns
            m_finished.emplace(job.first, std::move(out));
            if (job.first == m_nextOut)
                m_done.notify_all();
        }
    }

    const int m_capacity;
    const Work m_work;
    mutable std::mutex m_mutex;
    std::condition_variable m_space;
    std::condition_variable m_workReady;
    std::condition_variable m_done;
    std::deque<std::pair<uint64_t, In>> m_queue;
    std::map<uint64_t, Out> m_finished;
    uint64_t m_nextIn = 0;
    uint64_t m_nextOut = 0;
    int m_inFlight = 0;
    bool m_closed = false;
    bool m_stopped = false;
    // Threads of their own by design: a stage of an export, for its length.
    std::vector<std::thread> m_threads;
};
