#pragma once

// Geocoders that answer after reverseGeocode() has returned, as the interface allows: on the
// next turn of the calling thread's event loop, or from a thread of their own. The n-th request
// (from 1) is answered "Street n" in "Town".

#include "platform/map/ReverseGeocoder.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class LateGeocoder : public ReverseGeocoder
{
  public:
    enum class Way { nextEventLoopTurn, otherThread };
    explicit LateGeocoder(Way way) : m_way(way) {}
    ~LateGeocoder() override
    {
        std::lock_guard lock(m_mutex);
        for (std::thread &t : m_threads)
            t.join();
    }

    void reverseGeocode(const GeoCoordinate &, Completion completion) override
    {
        const int n = ++calls;
        Answer answer;
        answer.placemarks.push_back({QStringLiteral("Street %1").arg(n), QStringLiteral("Town")});
        if (m_way == Way::nextEventLoopTurn) {
            QTimer::singleShot(0, [completion, answer]() { completion(answer); });
            return;
        }
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back([completion, answer]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            completion(answer);
        });
    }

    std::atomic<int> calls{0};

  private:
    Way m_way;
    std::mutex m_mutex; // guards m_threads
    std::vector<std::thread> m_threads;
};
