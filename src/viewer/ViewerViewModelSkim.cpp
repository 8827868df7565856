// Hover skim: while stopped, the cameras show the frame under the pointer on the edit timeline.
// One skim seek runs at a time; hover times that arrive meanwhile are merged into the latest,
// which is seeked next, so a fast pointer never queues up a backlog of seeks.
#include "viewer/ViewerViewModel.h"

void ViewerViewModel::skim(std::optional<MediaTime> timeline)
{
    if (m_isPlaying)
        return;
    if (timeline) {
        m_pendingSkimTime = *timeline;
        m_pendingSkimFlush = false;
    } else {
        // The hover ended: back to the playhead, exactly.
        m_pendingSkimTime = m_currentTime;
        m_pendingSkimFlush = true;
    }
    if (!m_skimSeekInFlight)
        pumpSkimSeek();
}

void ViewerViewModel::pumpSkimSeek()
{
    if (!m_pendingSkimTime) {
        m_skimSeekInFlight = false;
        return;
    }
    const MediaTime time = *m_pendingSkimTime;
    m_pendingSkimTime.reset();
    const bool flush = m_pendingSkimFlush;
    m_pendingSkimFlush = false;
    m_skimSeekInFlight = true;
    // A reload replaces the players and forgets the skim: syncPlayers drops the completion.
    syncPlayers(time, !flush, std::nullopt, [this] { skimSeekDidFinish(); });
}

void ViewerViewModel::skimSeekDidFinish()
{
    m_skimSeekInFlight = false;
    if (m_pendingPlaybackStart && m_isPlaying && !m_activeReplaySeg && m_rig->master()) {
        const PendingPlaybackStart start = *m_pendingPlaybackStart;
        m_pendingPlaybackStart.reset();
        startPlayersInSync(start.src, start.rate);
    }
    pumpSkimSeek();
}
