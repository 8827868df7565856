#include "viewer/media/PresentationGroup.h"

#include "viewer/media/PlaybackPacing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

std::shared_ptr<PresentationGroup::Member>
PresentationGroup::join(const std::shared_ptr<PresentationGroup> &group)
{
    std::shared_ptr<Member> member(new Member(group));
    std::lock_guard lock(group->m_mutex);
    group->m_members.push_back(member.get());
    return member;
}

double PresentationGroup::distance(double t, double from, double end)
{
    // The end belongs to the next frame: an instant exactly there is (just) outside.
    return std::max({0.0, from - t, t - end + 1e-6});
}

PresentationGroup::Member::~Member()
{
    std::lock_guard lock(m_group->m_mutex);
    auto &members = m_group->m_members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
}

template <typename Gone>
void PresentationGroup::Member::takeOutLocked(Offers::iterator from, Gone gone, Offers &out)
{
    const auto kept = std::stable_partition(from, m_offers.end(), [&](const Offer &o) { return !gone(o); });
    std::move(kept, m_offers.end(), std::back_inserter(out));
    m_offers.erase(kept, m_offers.end());
}

void PresentationGroup::Member::playLocked(float rate, int64_t nowNs)
{
    if (!m_active || m_rate != rate)
        moveLocked(nowNs);
    m_active = true;
    m_rate = rate;
}

void PresentationGroup::Member::publish(float rate, int64_t nowNs)
{
    std::lock_guard lock(m_group->m_mutex);
    if (!m_retired)
        playLocked(rate, nowNs);
}

void PresentationGroup::Member::landing(float rate, double target, int64_t nowNs)
{
    Offers gone;
    std::lock_guard lock(m_group->m_mutex);
    if (m_retired)
        return;
    playLocked(rate, nowNs);
    m_awaited = false;
    // What its sink still shows belongs to the position it left: the others wait for its
    // frame of this one.
    m_hasShown = false;
    gone.swap(m_offers);
    m_hasWorking = true;
    m_workingT = target;
}

void PresentationGroup::Member::withdraw()
{
    Offers gone;
    std::lock_guard lock(m_group->m_mutex);
    m_active = false;
    m_awaited = false;
    m_hasWorking = false;
    gone.swap(m_offers);
}

void PresentationGroup::Member::retire()
{
    Offers gone;
    std::lock_guard lock(m_group->m_mutex);
    m_active = false;
    m_retired = true;
    gone.swap(m_offers);
}

void PresentationGroup::Member::shown(double t, double end)
{
    std::lock_guard lock(m_group->m_mutex);
    m_hasShown = true;
    m_shownT = t;
    m_shownEnd = end;
}

void PresentationGroup::Member::offer(double t, double end, std::function<void()> present, int64_t nowNs)
{
    Offers gone; // with `present` (then the closure it replaced): destroyed after the lock is released
    std::lock_guard lock(m_group->m_mutex);
    if (m_retired)
        return;
    const bool backwards = m_rate < 0;
    auto before = [&](double a, double b) { return backwards ? a > b + 1e-9 : a < b - 1e-9; };
    for (auto it = m_offers.begin(); it != m_offers.end(); ++it) {
        if (std::abs(it->t - t) <= 1e-9) {
            if (!it->shown) {
                it->end = end;
                std::swap(it->present, present);
            }
            return;
        }
        if (before(t, it->t)) {
            // The frames from here on are not what this member will show next any more.
            takeOutLocked(
                it, [](const Offer &o) { return !o.shown; }, gone);
            break;
        }
    }
    moveLocked(nowNs);
    m_offers.push_back({t, end, std::move(present), false});
}

bool PresentationGroup::Member::retract(double t)
{
    std::function<void()> gone;
    std::lock_guard lock(m_group->m_mutex);
    for (auto it = m_offers.begin(); it != m_offers.end(); ++it) {
        if (std::abs(it->t - t) <= 1e-9) {
            // One another member put up already stays, for shownByOther to tell.
            if (it->shown)
                return false;
            gone = std::move(it->present);
            m_offers.erase(it);
            return true;
        }
    }
    return true;
}

void PresentationGroup::Member::retractUnshown()
{
    Offers gone;
    std::lock_guard lock(m_group->m_mutex);
    takeOutLocked(
        m_offers.begin(), [](const Offer &o) { return !o.shown; }, gone);
}

bool PresentationGroup::Member::shownByOther(double *t)
{
    Offers gone;
    std::lock_guard lock(m_group->m_mutex);
    const auto it = std::find_if(m_offers.begin(), m_offers.end(), [](const Offer &o) { return o.shown; });
    if (it == m_offers.end())
        return false;
    *t = it->t;
    std::move(m_offers.begin(), it + 1, std::back_inserter(gone));
    m_offers.erase(m_offers.begin(), it + 1);
    return true;
}

const PresentationGroup::Member::Offer *PresentationGroup::Member::nextOfferLocked() const
{
    for (const Offer &o : m_offers)
        if (!o.shown)
            return &o;
    return nullptr;
}

PresentationGroup::Member::Offer *PresentationGroup::Member::offerOfLocked(double t, double within)
{
    // Only the next frame it shows: one further on must not go up before the frames ahead of it.
    for (Offer &o : m_offers)
        if (!o.shown)
            return distance(t, o.t, o.end) <= within ? &o : nullptr;
    return nullptr;
}

void PresentationGroup::Member::working(double t)
{
    std::lock_guard lock(m_group->m_mutex);
    m_hasWorking = true;
    m_workingT = t;
}

void PresentationGroup::Member::moveLocked(int64_t nowNs)
{
    m_movedNs = nowNs;
    m_idleLooks = 0;
    m_awaited = false;
}

void PresentationGroup::Member::progressed(int64_t nowNs)
{
    std::lock_guard lock(m_group->m_mutex);
    m_progressNs = std::max(m_progressNs, nowNs);
    m_idleLooks = 0;
}

bool PresentationGroup::Member::countsLocked(float rate, double clockSeconds, int64_t nowNs) const
{
    if (!m_active || m_retired || m_rate != rate)
        return false;
    // Stuck: neither moved nor got on with its decoding for kStallNs, while the others kept
    // looking for it. A machine that ran none of them for a while (or a clock that jumped) is
    // not a stuck member: the looks count the others' turns, not the time.
    if (nowNs - std::max(m_movedNs, m_progressNs) > kStallNs && m_idleLooks >= kStallLooks)
        return false;
    // Waited for since it last moved: a clock that has left its footage behind meanwhile ran
    // while this member got no turn (the others decoding on a busy machine), and the pictures
    // apart would be the price of going on without it. When it moves again its new place is
    // judged as below.
    if (m_awaited)
        return true;
    // Footage the clock is not near: a replay, or a camera not yet back from a seek.
    const double near = kNearSeconds * std::max(1.0, double(std::abs(rate)));
    const Offer *next = nextOfferLocked();
    const bool offerNear = next && std::abs(next->t - clockSeconds) <= near;
    const bool shownNear = m_hasShown && std::abs(m_shownT - clockSeconds) <= near;
    const bool workingNear = m_hasWorking && std::abs(m_workingT - clockSeconds) <= near;
    return offerNear || shownNear || workingNear;
}

double PresentationGroup::Member::limit(float rate, double clockSeconds, int64_t nowNs, bool offers) const
{
    const bool forward = rate > 0;
    const double inf = std::numeric_limits<double>::infinity();
    double result = -inf;
    bool any = false;
    std::lock_guard lock(m_group->m_mutex);
    for (const Member *other : m_group->m_members) {
        if (other == this || !other->countsLocked(rate, clockSeconds, nowNs))
            continue;
        if (!offers && !other->m_hasShown)
            continue;
        const Offer *next = offers ? other->nextOfferLocked() : nullptr;
        const double reached = next ? next->t : other->m_shownT;
        result = any ? (forward ? std::max(result, reached) : std::min(result, reached)) : reached;
        any = true;
    }
    if (!any)
        return forward ? inf : -inf;
    return result;
}

PresentationGroup::Member::Show PresentationGroup::Member::tryShow(double t, double end, double frameSeconds,
                                                                   double clockSeconds, int64_t nowNs,
                                                                   const std::function<void()> &present)
{
    Offers gone;
    std::vector<std::function<void()>> presented; // the others' offers put up, destroyed unlocked
    std::lock_guard lock(m_group->m_mutex);
    for (const Offer &o : m_offers)
        if (o.shown && std::abs(o.t - t) < 1e-9)
            return Show::shownByOther;
    const double within = 0.5 * frameSeconds;
    std::vector<Member *> holdingBack;
    auto ofInstant = [&](double from, double to) { return distance(t, from, to) <= within; };
    for (Member *other : m_group->m_members) {
        if (other == this || !other->countsLocked(m_rate, clockSeconds, nowNs))
            continue;
        const bool offered = other->offerOfLocked(t, within) != nullptr;
        const bool showing = other->m_hasShown && ofInstant(other->m_shownT, other->m_shownEnd);
        if (!offered && !showing)
            holdingBack.push_back(other);
    }
    if (!holdingBack.empty()) {
        for (Member *other : holdingBack) {
            other->m_awaited = true;
            ++other->m_idleLooks;
        }
        return Show::wait;
    }
    // Under the group's lock, so the pictures of one instant change back to back and no other
    // member's step comes between them.
    // Its own offers up to this frame are done with: this one goes up now.
    const bool backwards = m_rate < 0;
    takeOutLocked(
        m_offers.begin(),
        [&](const Offer &o) { return !o.shown && (backwards ? o.t >= t - 1e-9 : o.t <= t + 1e-9); }, gone);
    m_hasShown = true;
    m_shownT = t;
    m_shownEnd = end;
    moveLocked(nowNs);
    // Called out under the lock: one instant's pictures go up in one step.
    if (present)
        present();
    for (Member *other : m_group->m_members) {
        if (other == this || !other->m_active || other->m_rate != m_rate)
            continue;
        Offer *o = other->offerOfLocked(t, within);
        if (!o)
            continue;
        presented.push_back(std::move(o->present));
        o->present = nullptr;
        o->shown = true;
        other->m_hasShown = true;
        other->m_shownT = o->t;
        other->m_shownEnd = o->end;
        other->moveLocked(nowNs);
        // Called out under the lock, as this member's own present.
        if (presented.back())
            presented.back()();
    }
    return Show::shown;
}

void PresentationGroup::whileStill(const std::function<void()> &look) const
{
    std::lock_guard lock(m_mutex);
    look(); // called out under the lock: no member puts up pictures meanwhile
}

uint64_t PresentationGroup::requestSkip(double target, double from)
{
    std::lock_guard lock(m_mutex);
    m_skipTarget = target;
    m_skipFrom = std::isnan(from) ? target : from;
    return ++m_skipNumber;
}

uint64_t PresentationGroup::skipRequest(uint64_t seen, double *target, double *from) const
{
    std::lock_guard lock(m_mutex);
    if (m_skipNumber <= seen)
        return 0;
    *target = m_skipTarget;
    if (from)
        *from = m_skipFrom;
    return m_skipNumber;
}

double PresentationGroup::passOf(double clockSeconds, float rate, int64_t nowNs)
{
    return clockSeconds - double(rate) * (double(nowNs) / 1e9);
}

bool PresentationGroup::decideGroup(double keyT, bool proposal, int64_t nowNs, float rate, double pass)
{
    // Members of one pass started together, within a few milliseconds of wall time.
    const double samePass = 0.05 * std::max(1.0, double(std::abs(rate)));
    std::lock_guard lock(m_mutex);
    for (const Decision &d : m_decisions)
        if (std::abs(d.keyT - keyT) < 1e-6 && nowNs - d.atNs <= kDecisionNs && nowNs >= d.atNs &&
            d.rate == rate && std::abs(d.pass - pass) <= samePass)
            return d.play;
    constexpr size_t kKept = 16;
    if (m_decisions.size() >= kKept)
        m_decisions.erase(m_decisions.begin());
    m_decisions.push_back({keyT, proposal, nowNs, rate, pass});
    if (!proposal)
        m_gaveUpNs = nowNs;
    return proposal;
}

void PresentationGroup::gaveUp(int64_t nowNs)
{
    std::lock_guard lock(m_mutex);
    m_gaveUpNs = nowNs;
}

double PresentationGroup::catchUpWallSeconds(int64_t nowNs) const
{
    std::lock_guard lock(m_mutex);
    return playback_pacing::catchUpWallSeconds(m_gaveUpNs ? double(nowNs - *m_gaveUpNs) / 1e9
                                                          : std::numeric_limits<double>::infinity());
}

uint64_t PresentationGroup::lastSkipRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_skipNumber;
}
