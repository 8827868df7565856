#pragma once

#include "viewer/media/PresentationGroup.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The one clock every camera player of an event runs on, so players started together stay
// together: a player's time is its anchor time plus rate x (clock now - anchor instant).
//
// nowNs() is monotonic and safe on any thread. startInstant() and startGate() belong to the GUI
// thread: they group the calls made in one turn of its event loop, so the players the engine
// starts (or seeks while playing) in one pass share one instant. Subclass VirtualClock runs on
// time the tests advance.
class MasterClock : public QObject
{
    Q_OBJECT

  public:
    // A rendezvous of the players seeked in one pass while playing: each joins it, and arrives
    // once it holds its new frame; when the pass is over and all have arrived (or after
    // timeoutNs, so a stuck camera never holds up the others) every joined player is released
    // with the same instant. Thread-safe; the release callbacks run on the arriving thread (or
    // the GUI thread on a timeout) and must only record the instant.
    // What nowNs() reads, shared with the players' threads, which may still finish a step after
    // the clock object is gone. Thread-safe.
    class TimeSource
    {
      public:
        virtual ~TimeSource() = default;
        virtual int64_t nowNs() const = 0;
    };

    class StartGate
    {
      public:
        using Release = std::function<void(int64_t instantNs)>;
        // Returns the ticket to pass to arrive().
        int join(Release release);
        void arrive(int ticket);
        // Drops a player that will never arrive (its seek was replaced); not released.
        void leave(int ticket);

      private:
        friend class MasterClock;
        void close();
        void forceOpen();
        void maybeOpen(std::unique_lock<std::mutex> &lock);

        std::shared_ptr<const TimeSource> m_time;
        std::mutex m_mutex; // guards everything below
        struct Member {
            Release release;
            bool arrived = false;
            bool gone = false;
        };
        std::vector<Member> m_members;
        bool m_closed = false;
        bool m_open = false;
    };

    explicit MasterClock(QObject *parent = nullptr);
    ~MasterClock() override;

    // Monotonic nanoseconds. Any thread.
    int64_t nowNs() const { return m_time->nowNs(); }
    // The same time, for threads that may outlive this object.
    const std::shared_ptr<const TimeSource> &timeSource() const { return m_time; }

    // GUI thread. The instant shared by every start requested in this turn of the event loop.
    int64_t startInstant();
    // GUI thread. The gate shared by every seek issued in this turn of the event loop.
    std::shared_ptr<StartGate> startGate();

    // The players of this clock, kept showing the same instant while they play. Any thread.
    const std::shared_ptr<PresentationGroup> &presentationGroup() const { return m_presentation; }

    // How long a gate waits for its slowest member.
    static constexpr int64_t kGateTimeoutNs = 400'000'000;

  protected:
    MasterClock(std::shared_ptr<const TimeSource> time, QObject *parent);

  private:
    const std::shared_ptr<const TimeSource> m_time;
    bool m_instantValid = false;
    int64_t m_instant = 0;
    std::shared_ptr<StartGate> m_gate;
    const std::shared_ptr<PresentationGroup> m_presentation = std::make_shared<PresentationGroup>();
};
