#pragma once

#include "viewer/media/MasterClock.h"

#include <atomic>

// A master clock on virtual time: it stands still until advance() moves it. For tests of the
// engine and of the players' contract.
class VirtualClock : public MasterClock
{
    Q_OBJECT

  public:
    explicit VirtualClock(QObject *parent = nullptr) : VirtualClock(std::make_shared<Time>(), parent) {}

    // Moves the time on (negative amounts are ignored) and emits advanced().
    void advance(int64_t ns)
    {
        if (ns <= 0)
            return;
        m_time->now += ns;
        emit advanced();
    }
    void advanceMs(double ms) { advance(int64_t(ms * 1e6)); }

  signals:
    void advanced();

  private:
    struct Time : TimeSource {
        std::atomic<int64_t> now{1'000'000'000};
        int64_t nowNs() const override { return now.load(); }
    };
    VirtualClock(std::shared_ptr<Time> time, QObject *parent)
        : MasterClock(time, parent), m_time(std::move(time))
    {
    }
    const std::shared_ptr<Time> m_time;
};
