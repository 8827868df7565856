/*
 * Keeps one monotonic time for all camera players and groups the work of one GUI event-loop turn.
 * startInstant() hands out a single cached instant until a posted task clears it at the end of the
 * turn. startGate() hands out one shared gate per turn. The gate closes when the turn ends and is
 * forced open by a timer if a member stalls. Opening releases every member that has not left with
 * one instant, read once.
 */
#include "viewer/media/MasterClock.h"

#include "platform/GuardedCall.h"

#include <QTimer>

#include <chrono>

namespace
{

class SteadyTime : public MasterClock::TimeSource
{
  public:
    int64_t nowNs() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

// With no time source given, the clock runs on std::chrono::steady_clock.
MasterClock::MasterClock(QObject *parent) : MasterClock(std::make_shared<SteadyTime>(), parent) {}

MasterClock::MasterClock(std::shared_ptr<const TimeSource> time, QObject *parent)
    : QObject(parent), m_time(std::move(time))
{
}

MasterClock::~MasterClock() = default;

int64_t MasterClock::startInstant()
{
    // Every caller in the same turn gets the instant cached here, until the posted task marks it
    // stale.
    if (!m_instantValid) {
        m_instant = nowNs();
        m_instantValid = true;
        // The pass ends when control returns to the event loop.
        guarded::post(this, [this] { m_instantValid = false; });
    }
    return m_instant;
}

std::shared_ptr<MasterClock::StartGate> MasterClock::startGate()
{
    if (!m_gate) {
        m_gate = std::make_shared<StartGate>();
        m_gate->m_time = m_time;
        std::weak_ptr<StartGate> weak = m_gate;
        // Runs when the turn ends: it closes the gate and drops the clock's reference, so the next
        // turn gets a new gate. The weak pointer keeps the clock from holding the gate alive.
        guarded::post(this, [this, weak] {
            if (auto gate = weak.lock())
                gate->close();
            m_gate.reset();
        });
        // 400'000'000 ns / 1'000'000 gives a 400 ms timer.
        QTimer::singleShot(int(kGateTimeoutNs / 1'000'000), this, [weak] {
            if (auto gate = weak.lock())
                gate->forceOpen();
        });
    }
    return m_gate;
}

int MasterClock::StartGate::join(Release release)
{
    std::unique_lock lock(m_mutex);
    if (m_open) {
        // Joined after the gate opened: nobody to wait for, the player starts at once.
        m_members.push_back({{}, true, true});
        lock.unlock();
        if (release)
            release(m_time->nowNs());
        return int(m_members.size()) - 1;
    }
    m_members.push_back({std::move(release), false, false});
    return int(m_members.size()) - 1;
}

void MasterClock::StartGate::arrive(int ticket)
{
    std::unique_lock lock(m_mutex);
    // Once the gate is open, late arrivals and leaves change nothing.
    if (ticket < 0 || ticket >= int(m_members.size()) || m_open)
        return;
    m_members[ticket].arrived = true;
    maybeOpen(lock);
}

void MasterClock::StartGate::leave(int ticket)
{
    std::unique_lock lock(m_mutex);
    if (ticket < 0 || ticket >= int(m_members.size()) || m_open)
        return;
    m_members[ticket].gone = true;
    maybeOpen(lock);
}

void MasterClock::StartGate::close()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    maybeOpen(lock);
}

void MasterClock::StartGate::forceOpen()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    for (auto &m : m_members)
        m.arrived = true;
    maybeOpen(lock);
}

void MasterClock::StartGate::maybeOpen(std::unique_lock<std::mutex> &lock)
{
    // The gate needs both the end of the turn and every member arrived or gone. For example, two
    // members with only one arrived keep it shut.
    if (m_open || !m_closed)
        return;
    for (const auto &m : m_members)
        if (!m.arrived && !m.gone)
            return;
    m_open = true;
    const int64_t instant = m_time->nowNs();
    std::vector<Release> releases;
    for (auto &m : m_members)
        if (!m.gone)
            releases.push_back(std::move(m.release));
    // The callbacks run outside the lock, so a callback that calls back into the gate cannot
    // deadlock on the non-recursive mutex.
    lock.unlock();
    for (auto &r : releases)
        if (r)
            r(instant);
}
