#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Keeps the cameras of one clock showing the same instant when decoding cannot keep up with it.
//
// Each playing camera offers its next frames (their pictures made, the next due first) and shows
// its due frame only when every other playing camera either shows a frame of that instant
// already or offers one; the camera that shows puts up the others' offered frames of that
// instant in the same step, so the pictures change together and no look at them finds one
// camera a step behind the others. A camera busy decoding when its next frame falls due has
// offered that frame already, so the others put it up on time: an instant goes up when the
// first camera gets to it, not the last. A
// camera that falls behind therefore holds the others back rather than drifting apart from them;
// frames the clock has passed are dropped (each camera drops what is late against the clock), so
// the cameras skip together while the clock keeps wall-clock pace. A member that has neither
// moved nor got on with its decoding for kStallNs while the others kept waiting for it (a camera
// stuck on a file) stops counting until it moves again, so it never freezes the others; a camera
// that is only slow (a busy machine) keeps counting and holds the others back. Whether a member
// plays footage near the clock (and counts at all) is judged when it moves; once the others
// have waited for it, the clock leaving its footage behind while it gets no turn makes it late,
// not elsewhere: it keeps counting until it moves again or the stall rule lets it go.
//
// Frames are intervals of composition seconds [t, end) (a black gap is one long interval); a
// frame belongs to instant T when T lies inside it or less than half of a frame from it.
//
// Thread-safe: members call from their decode threads, and join and leave from any thread. The
// group calls out under its lock only where one instant's pictures must change in one step: the
// `present` of tryShow and of the offers it puts up, and whileStill's `look`. Those must only put
// up or read pictures and never call into the group. Offers taken back are destroyed after the
// lock is released.
class PresentationGroup
{
  public:
    static constexpr double kNearSeconds = 3;
    static constexpr int64_t kStallNs = 2'000'000'000;
    // How many times the others must have found a member holding them back, beyond kStallNs,
    // before it stops counting.
    static constexpr int kStallLooks = 500;

    class Member
    {
      public:
        ~Member();
        Member(const Member &) = delete;
        Member &operator=(const Member &) = delete;

        // The member plays at rate and counts for the others; nowNs is the clock's present.
        void publish(float rate, int64_t nowNs);
        // The member plays at rate but has yet to land on its position at target (a seek, or a
        // turn of direction, that the machine has not decoded yet): it counts for the others,
        // with nothing of that position up, so they hold their pictures until it has its frame
        // rather than playing on without it. Its offer is taken back.
        void landing(float rate, double target, int64_t nowNs);
        // The member is paused, seeking, stopped or at the end of its footage: it holds nobody
        // back. Its offer is taken back.
        void withdraw();
        // The member's player is gone: it holds nobody back from now on, whatever its thread
        // still does while it winds down.
        void retire();
        // The member put up [t, end) itself (a landed seek, a paused frame).
        void shown(double t, double end);
        // The member got on with its work (took a packet, decoded a frame): it is not stuck.
        void progressed(int64_t nowNs);
        // The member decodes footage whose first picture to show is at t (backwards, a group's
        // newest frame): near the clock, it counts for the others while nothing of it is up yet,
        // however far from the clock its last picture was (a jump over several groups).
        void working(double t);

        // Offers the frame [t, end) and how to put it on screen (present runs under the group's
        // lock, on the thread of the member that shows it). A member offers its frames in the
        // order of play; an offer of a frame already offered replaces how to put it up, and one
        // that comes before the last offer in that order takes back the offers from it on.
        void offer(double t, double end, std::function<void()> present, int64_t nowNs);
        // Takes back the offer of the frame at t; false when another member showed it already (it
        // is on screen, and shownByOther tells it).
        bool retract(double t);
        // Takes back every offer that no other member has shown yet; those shown stay to be
        // told by shownByOther.
        void retractUnshown();
        // Whether another member showed an offer of this member's since; the earliest such offer
        // is gone then, with the offers before it, never shown, and *t is its time.
        bool shownByOther(double *t);

        enum class Show {
            shown,        // this frame and the others' offers of its instant are up
            shownByOther, // another member put this member's offer up a moment ago
            wait,         // another camera has nothing of this instant yet
        };
        // Shows this member's frame [t, end) with present, and the others' offers of that instant,
        // when every other counted member has a frame of it (shown or offered). Every present
        // runs under the group's lock, so that no look finds half of the instant up. frameSeconds:
        // the length of one frame; clockSeconds: the clock's position now.
        Show tryShow(double t, double end, double frameSeconds, double clockSeconds, int64_t nowNs,
                     const std::function<void()> &present);

        // How far this member may drop frames to catch up: the furthest instant another counted
        // member has reached (offered or shows; with offers false, shows) in the direction of
        // play; infinite in that direction when no other member counts. A camera ahead of the
        // others holds its frame until they catch up instead of running further ahead of them.
        double limit(float rate, double clockSeconds, int64_t nowNs, bool offers = true) const;

      private:
        friend class PresentationGroup;
        explicit Member(std::shared_ptr<PresentationGroup> group) : m_group(std::move(group)) {}
        void moveLocked(int64_t nowNs);
        // Counts for the others at rate from nowNs on; the group's lock is held.
        void playLocked(float rate, int64_t nowNs);
        // Whether this member counts for another that plays at rate, at clockSeconds.
        bool countsLocked(float rate, double clockSeconds, int64_t nowNs) const;

        std::shared_ptr<PresentationGroup> m_group;
        // Guarded by the group's mutex.
        bool m_active = false;
        bool m_retired = false;
        float m_rate = 0;
        int64_t m_movedNs = 0;
        int64_t m_progressNs = 0;
        int m_idleLooks = 0;    // the others' waits for this member since it last moved
        bool m_awaited = false; // the others have waited for it since it last moved
        bool m_hasShown = false;
        double m_shownT = 0, m_shownEnd = 0;
        struct Offer {
            double t, end;
            std::function<void()> present;
            bool shown = false; // by another member
        };
        std::deque<Offer> m_offers; // in the order of play
        using Offers = std::deque<Offer>;
        // Moves the offers in [from, end of m_offers) that match `gone` into `out` (destroyed by
        // the caller once the lock is released: an offer's present may hold the last reference
        // to a sink).
        template <typename Gone> void takeOutLocked(Offers::iterator from, Gone gone, Offers &out);
        // The first offer not shown yet, or null.
        const Offer *nextOfferLocked() const;
        // The next frame this member shows when it is offered and of the instant t (frames within
        // `within` of t belong to it); else null.
        Offer *offerOfLocked(double t, double within);
        bool m_hasWorking = false;
        double m_workingT = 0;
    };

    // Cameras that fall behind skip ahead together: a member that gives up the group of pictures
    // whose key frame is at target (seconds, forwards) asks every member to give it up too, so
    // all of them pick up again at the same key frame. Each request has a number; skipRequest()
    // returns the newest one after seen, or 0 when there is none.
    // A request may name where the giving up starts (from, inside the group that starts at
    // target's key frame): the frames before it were shown and stay so.
    uint64_t requestSkip(double target, double from = std::numeric_limits<double>::quiet_NaN());
    uint64_t skipRequest(uint64_t seen, double *target, double *from = nullptr) const;
    uint64_t lastSkipRequest() const;

    // Each group of pictures is played or given up by all members alike: the first member to
    // come to the group whose key frame is at keyT decides with `proposal`, and the members that
    // come to it after (within kDecisionNs, in the same pass) take that decision instead of their
    // own. A pass is one run of the clock at one rate: `pass` is where that run puts the clock at
    // wall time zero (seconds), the same for every member of it; a seek or a new rate starts
    // another, which decides anew. Returns the decision to follow.
    static constexpr int64_t kDecisionNs = 3'000'000'000;
    bool decideGroup(double keyT, bool proposal, int64_t nowNs, float rate, double pass);
    // The pass of a clock at clockSeconds at nowNs, playing at rate.
    static double passOf(double clockSeconds, float rate, int64_t nowNs);

    // A member gave up a group at nowNs (forwards or backwards, for lateness or on a decision).
    void gaveUp(int64_t nowNs);
    // How long (wall seconds) the pictures may trail the clock before the next group is given up:
    // shorter while groups have been given up lately (playback_pacing::catchUpWallSeconds).
    double catchUpWallSeconds(int64_t nowNs) const;

    // Runs look while no member is putting up the pictures of an instant: what it reads of the
    // members' sinks is one instant's pictures, not half of a step. look must not call back
    // into the group.
    void whileStill(const std::function<void()> &look) const;

    // A new member, withdrawn until it publishes.
    static std::shared_ptr<Member> join(const std::shared_ptr<PresentationGroup> &group);

    // How far instant t lies from the frame [from, end): 0 inside it.
    static double distance(double t, double from, double end);

  private:
    mutable std::mutex m_mutex; // guards m_members and every member's fields
    std::vector<Member *> m_members;
    uint64_t m_skipNumber = 0;
    double m_skipTarget = 0;
    double m_skipFrom = 0;
    struct Decision {
        double keyT;
        bool play;
        int64_t atNs;
        float rate;
        double pass;
    };
    std::vector<Decision> m_decisions; // the newest few, guarded by m_mutex
    std::optional<int64_t> m_gaveUpNs; // the last group given up, guarded by m_mutex
};
