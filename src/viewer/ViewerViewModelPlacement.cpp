#include "viewer/ViewerViewModel.h"

#include "platform/AppPools.h"
#include "platform/GuardedCall.h"

namespace
{

// Whether two readings of an event place every camera's files alike.
bool placedAlike(const ViewerSources &a, const ViewerSources &b)
{
    if (a.minuteDurations != b.minuteDurations || a.compositions.size() != b.compositions.size())
        return false;
    for (const auto &[label, layout] : a.compositions) {
        const auto other = b.compositions.find(label);
        if (other == b.compositions.end() || other->second->ranges() != layout->ranges())
            return false;
    }
    return true;
}

} // namespace

void ViewerViewModel::settlePlacement()
{
    if (m_placementCancel)
        m_placementCancel->store(true);
    m_placementCancel.reset();
    const Staleness::Token placement = m_placements.next();
    if (!m_sources.provisionalPlacement)
        return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_placementCancel = cancel;
    guarded::runOn(
        m_env.pools.general(), this,
        [sources = m_sources, pool = &m_env.pools.general(), cancel] {
            return ViewerSources::settle(sources, *pool, cancel.get());
        },
        [this, placement](const ViewerSources &settled) {
            if (placement.isCurrent() && !settled.provisionalPlacement)
                takeSettledPlacement(settled);
        });
}

void ViewerViewModel::takeSettledPlacement(const ViewerSources &settled)
{
    m_placementCancel.reset();
    // Minutes that all last as long as the first ones: the players, the telemetry and the
    // indexes already follow the measured placement.
    if (placedAlike(settled, m_sources)) {
        m_sources = settled;
        emit telemetryChanged(); // it now stands on measured minutes
        return;
    }
    // The playhead keeps its place on the timeline; the players, the telemetry and the frame
    // indexes start again on the measured placement, as after a reload of the footage.
    const MediaTime at = currentTime();
    const bool wasPlaying = isPlaying();
    if (wasPlaying)
        pause();
    m_rig->resetMediaInfo();
    // The same files: the telemetry is placed again from what its placement read of them.
    takeSources(settled, m_telemetry.track().files());
    setSourceDuration(settled.longestCameraDuration);
    m_edits->recomputeDuration();
    m_minuteBoundaryTLTimes = m_minuteBoundarySourceTimes;
    updateMinuteBoundaryTLTimes();
    m_pendingRestoreTime = at;
    m_pendingRestoreCount = int(m_rig->labels().size());
    m_playback->seekAllPlayers(sourceTime(at));
    m_playback->standStillAt(at);
    updateTelemetry(sourceTime(at));
    observePlayers();
    emit telemetryChanged();
    if (wasPlaying)
        pollResume(m_opens.current(), 0);
}
