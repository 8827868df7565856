#pragma once

#include "platform/PoolTask.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Makes the items first, first + 1, … last − 1 one after the other on a pool thread, ahead of the
// thread that takes them, and hands them over in that order: the next frames of an export are
// decoded while the current one is encoded, a stall of the decoder (a new file opened, a seek)
// hidden behind the frames already made.
//
// The items made and not yet taken are bounded by their weight (the pictures each holds): the
// maker starts another only while those waiting weigh less than `weightLimit`, so at most one
// item more than the limit allows is alive besides the one being taken. An item of weight 0 or
// less counts 1.
//
// The maker holds one of the pool's threads from start to end, and take() waits for it: give it a
// pool with a thread to spare for it (a pool of the owner's own).
//
// One owner thread: it takes, and it destroys the prefetch. stop() (and the destructor, which
// stops and waits for the maker) lets the item being made finish and starts no other; the
// `produce` function is never called after the destructor returns. A stopped prefetch (or one
// whose `produce` asked to stop) hands over what it has and then nothing.
template <typename T> class InOrderPrefetch
{
  public:
    InOrderPrefetch(QThreadPool &pool, int first, int last, int weightLimit, std::function<T(int)> produce,
                    std::function<int(const T &)> weightOf)
        : m_state(std::make_shared<State>())
    {
        m_state->next = first;
        m_state->last = last;
        m_state->weightLimit = std::max(1, weightLimit);
        m_maker = PoolTask<bool>(
            pool, [state = m_state, produce = std::move(produce), weightOf = std::move(weightOf)] {
                state->make(produce, weightOf);
                return true;
            });
    }
    ~InOrderPrefetch()
    {
        stop();
        m_maker.wait();
    }
    InOrderPrefetch(const InOrderPrefetch &) = delete;
    InOrderPrefetch &operator=(const InOrderPrefetch &) = delete;

    // The next item in order, waiting until it is made; none once the range is done or the
    // prefetch was stopped and what it made is taken.
    std::optional<T> take()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return !m_state->ready.empty() || m_state->finished; });
        if (m_state->ready.empty())
            return std::nullopt;
        auto [item, weight] = std::move(m_state->ready.front());
        m_state->ready.pop_front();
        m_state->readyWeight -= weight;
        m_state->changed.notify_all();
        return std::move(item);
    }

    // The maker starts no further item; one it is making is finished and can still be taken.
    void stop()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
        m_state->changed.notify_all();
    }

    // Items made so far (tests check that a stop ends the making).
    int made() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->made;
    }

  private:
    struct State {
        std::mutex mutex; // guards every field below
        std::condition_variable changed;
        std::deque<std::pair<T, int>> ready; // made, with their weights, in order
        int readyWeight = 0;
        int weightLimit = 1;
        int next = 0;
        int last = 0;
        int made = 0;
        bool stopped = false;
        bool finished = false; // the maker has ended

        void make(const std::function<T(int)> &produce, const std::function<int(const T &)> &weightOf)
        {
            std::unique_lock lock(mutex);
            while (!stopped && next < last) {
                changed.wait(lock, [this] { return stopped || readyWeight < weightLimit; });
                if (stopped)
                    break;
                const int index = next++;
                lock.unlock();
                T item = produce(index);
                const int weight = std::max(1, weightOf ? weightOf(item) : 1);
                lock.lock();
                ready.emplace_back(std::move(item), weight);
                readyWeight += weight;
                ++made;
                changed.notify_all();
            }
            finished = true;
            changed.notify_all();
        }
    };
    std::shared_ptr<State> m_state;
    PoolTask<bool> m_maker; // last: destroyed (waited for) first
};
