#include "viewer/media/PresentationGroup.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<PresentationGroup::Member>
PresentationGroup::join(const std::shared_ptr<PresentationGroup> &group)
{
    std::shared_ptr<Member> member(new Member(group));
    std::lock_guard lock(group->m_mutex);
    group->m_members.push_back(member.get());
    return member;
}

PresentationGroup::Member::~Member()
{
    std::lock_guard lock(m_group->m_mutex);
    auto &members = m_group->m_members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
}

void PresentationGroup::Member::publish(float rate, double horizon, int64_t nowNs)
{
    std::lock_guard lock(m_group->m_mutex);
    if (m_retired)
        return;
    if (!m_active || m_rate != rate || horizon != m_horizon)
        m_movedNs = nowNs;
    m_active = true;
    m_rate = rate;
    m_horizon = horizon;
}

void PresentationGroup::Member::withdraw()
{
    std::lock_guard lock(m_group->m_mutex);
    m_active = false;
}

void PresentationGroup::Member::retire()
{
    std::lock_guard lock(m_group->m_mutex);
    m_active = false;
    m_retired = true;
}

double PresentationGroup::Member::limit(float rate, double clockSeconds, int64_t nowNs) const
{
    const double inf = std::numeric_limits<double>::infinity();
    const bool forward = rate > 0;
    const double near = kNearSeconds * std::max(1.0, double(std::abs(rate)));
    double result = forward ? inf : -inf;
    std::lock_guard lock(m_group->m_mutex);
    for (const Member *other : m_group->m_members) {
        if (other == this || !other->m_active || other->m_rate != rate || nowNs - other->m_movedNs > kStallNs)
            continue;
        // Footage the clock is not near: a replay, or a camera not yet back from a seek.
        if (std::isfinite(other->m_horizon) && std::abs(other->m_horizon - clockSeconds) > near)
            continue;
        result = forward ? std::min(result, other->m_horizon) : std::max(result, other->m_horizon);
    }
    return result;
}

uint64_t PresentationGroup::requestSkip(double target)
{
    std::lock_guard lock(m_mutex);
    m_skipTarget = target;
    return ++m_skipNumber;
}

uint64_t PresentationGroup::skipRequest(uint64_t seen, double *target) const
{
    std::lock_guard lock(m_mutex);
    if (m_skipNumber <= seen)
        return 0;
    *target = m_skipTarget;
    return m_skipNumber;
}

uint64_t PresentationGroup::lastSkipRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_skipNumber;
}
