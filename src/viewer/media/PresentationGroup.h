#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// Keeps the cameras of one clock showing the same instant when decoding cannot keep up with it.
//
// Each playing player publishes the instant it shows next (its horizon) in the direction it
// plays; a frame is shown only when no other playing member's horizon lies before it. A camera
// that falls behind therefore holds the others back rather than drifting apart from them, and
// the frames all of them miss are dropped together while the clock keeps wall-clock pace.
// A member whose horizon has not moved for kStallNs (a camera stuck on a file) stops counting
// until it moves again, so it never freezes the others.
//
// Thread-safe: members publish from their decode threads, and join and leave from any thread.
class PresentationGroup
{
  public:
    static constexpr double kNearSeconds = 3;
    static constexpr int64_t kStallNs = 2'000'000'000;

    class Member
    {
      public:
        ~Member();
        Member(const Member &) = delete;
        Member &operator=(const Member &) = delete;

        // The member plays at rate and shows horizon (seconds) next; nowNs is the clock's
        // present instant.
        void publish(float rate, double horizon, int64_t nowNs);
        // The member is paused, seeking or stopped: it holds nobody back.
        void withdraw();
        // The member's player is gone: it holds nobody back from now on, whatever its thread
        // still publishes while it winds down.
        void retire();
        // How far a frame of this member may go: the nearest horizon of the other members that
        // play at the same rate and show footage within kNearSeconds x rate of clockSeconds
        // (infinite in the direction of play when there are none). A camera replaying other
        // footage, or at another speed, is not held back and holds nobody back.
        double limit(float rate, double clockSeconds, int64_t nowNs) const;

      private:
        friend class PresentationGroup;
        explicit Member(std::shared_ptr<PresentationGroup> group) : m_group(std::move(group)) {}
        std::shared_ptr<PresentationGroup> m_group;
        // Guarded by the group's mutex.
        bool m_active = false;
        bool m_retired = false;
        float m_rate = 0;
        double m_horizon = 0;
        int64_t m_movedNs = 0;
    };

    // Cameras that fall behind skip ahead together: a member that gives up on the frames before
    // target (seconds, forwards) asks every member to skip them too, so all of them pick up
    // again at the same key frame. Each request has a number; skipRequest() returns the newest
    // one after seen, or 0 when there is none.
    uint64_t requestSkip(double target);
    uint64_t skipRequest(uint64_t seen, double *target) const;
    uint64_t lastSkipRequest() const;

    // A new member, withdrawn until it publishes.
    static std::shared_ptr<Member> join(const std::shared_ptr<PresentationGroup> &group);

  private:
    mutable std::mutex m_mutex; // guards m_members and every member's fields
    std::vector<Member *> m_members;
    uint64_t m_skipNumber = 0;
    double m_skipTarget = 0;
};
