// The synchronised start of the cameras and the hover skim. Every start brings all players to
// one source frame (seeking them exactly when the master is away from it, prerolling them after
// a jump or a fast pause) and then gives them one rate in one pass; on the first start inside the
// music lane the picture waits for the music's start latency so the two meet. While stopped, the
// cameras show the frame under the pointer: one skim seek runs at a time, hover times arriving
// meanwhile are merged into the latest, so a fast pointer never queues up a backlog of seeks.
#include "viewer/PlaybackSession.h"

#include "platform/UserDefaults.h"
#include "viewer/CameraRig.h"
#include "viewer/IAudioLanes.h"
#include "viewer/MusicStartState.h"
#include "viewer/PlaybackRules.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace PlaybackRules;

namespace
{
const QString kMusicStartLatencyKey = QStringLiteral("musicStartLatencySeconds");
} // namespace

void PlaybackSession::startPlayersInSync(const MediaTime &source, float rate)
{
    ICameraPlayer *master = m_rig.master();
    // A start has no token in the players; a pause or a newer start makes this one's later steps
    // do nothing (a seek does not: the start still has to begin the players it moved). A start
    // voids a jump over a removed range still under way: it brings every camera to `source`.
    const Staleness::Token token = m_starts.next();
    m_jumps.voidAll();
    const int fps = framesPerSecond(m_rig.cachedFrameRate());
    const bool firstPlay = m_needsFirstPlayPreroll;
    m_needsFirstPlayPreroll = false;
    const double tolerance = firstPlay ? 0.5 : 2.0 / fps;
    const double drift =
        master ? std::abs(EditState::secondsOf(master->currentTime()) - EditState::secondsOf(source))
               : std::numeric_limits<double>::infinity();
    const bool closeEnough = std::abs(m_rateAtLastPause) <= 1.0f && drift < tolerance;
    if (closeEnough && !firstPlay) {
        beginPlayback(rate);
        return;
    }
    if (closeEnough) {
        prerollThenBegin(rate, token);
        return;
    }
    if (!master)
        return;
    master->seek(source, [this, token, source, rate, master, firstPlay](bool) {
        if (!token.isCurrent())
            return;
        const bool needPreroll = std::abs(m_rateAtLastPause) > 1.0f || firstPlay;
        seekOthersThen(master, source, [this, token, rate, needPreroll] {
            if (!token.isCurrent() || !m_isPlaying || m_activeReplaySeg)
                return;
            if (needPreroll)
                prerollThenBegin(rate, token);
            else
                beginPlayback(rate);
        });
    });
}

void PlaybackSession::prerollThenBegin(float rate, Staleness::Token token)
{
    auto begin = [this, token, rate] {
        if (token.isCurrent() && m_isPlaying && !m_activeReplaySeg)
            beginPlayback(rate);
    };
    std::vector<ICameraPlayer *> all;
    for (const QString &label : m_rig.labels())
        all.push_back(m_rig.player(label));
    if (m_host.splitMirrorPlayer())
        all.push_back(m_host.splitMirrorPlayer());
    if (all.empty()) {
        begin();
        return;
    }
    auto remaining = std::make_shared<int>(int(all.size()));
    for (ICameraPlayer *p : all) {
        p->preroll(rate, [remaining, begin](bool) {
            if (--*remaining == 0)
                begin();
        });
    }
}

void PlaybackSession::beginPlayback(float rate)
{
    const Staleness::Token token = m_starts.current();
    MusicStartState *music = m_lanes.musicStartState();
    if (!music) {
        // Lanes without a shared start state may still ask the picture to wait.
        const double hold = m_lanes.pictureDelaySeconds(EditState::secondsOf(m_currentTime));
        if (hold <= 0) {
            startPictureNow(rate);
            return;
        }
        m_scheduler.schedule(hold, [this, token, rate] {
            if (token.isCurrent() && m_isPlaying && !m_activeReplaySeg)
                startPictureNow(rate);
        });
        return;
    }
    const bool underPlayhead = m_host.musicLaneUnderPlayhead();
    if (music->musicStartedInPlace) {
        music->musicStartedInPlace = false;
        music->musicStartPrimed = true;
        startPictureNow(rate);
        return;
    }
    if (music->musicStartPrimed) {
        startPictureNow(rate);
        return;
    }
    const double latency = music->pictureLatency(m_defaults.doubleForKey(kMusicStartLatencyKey));
    if (latency > 0.005 && underPlayhead) {
        music->musicStartPrimed = true;
        music->videoStartDeadline = m_scheduler.nowSeconds() + latency;
        music->videoStartDelay = latency;
        if (m_lanes.hasMusicPlayer() && !m_lanes.isMusicPlaying())
            m_lanes.syncAudioPlayers();
        m_scheduler.schedule(latency, [this, token, rate, music] {
            if (!token.isCurrent() || !m_isPlaying || m_activeReplaySeg)
                return;
            music->videoStartDeadline = 0;
            startPictureNow(rate);
        });
        return;
    }
    music->musicStartPrimed = underPlayhead;
    startPictureNow(rate);
}

void PlaybackSession::startPictureNow(float rate)
{
    setPlayersRate(rate);
    // Lanes that held their start for the picture begin with it.
    m_lanes.pictureStarted();
}

// --- Hover skim ------------------------------------------------------------------------------

void PlaybackSession::skim(std::optional<MediaTime> timeline)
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

void PlaybackSession::pumpSkimSeek()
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

void PlaybackSession::skimSeekDidFinish()
{
    m_skimSeekInFlight = false;
    if (m_pendingPlaybackStart && m_isPlaying && !m_activeReplaySeg && m_rig.master()) {
        const PendingPlaybackStart start = *m_pendingPlaybackStart;
        m_pendingPlaybackStart.reset();
        startPlayersInSync(start.src, start.rate);
    }
    pumpSkimSeek();
}
