// The transport and the playback tick: play, pause, seek and step; the master's periodic report
// that applies the edit while the cameras play (gap jumps, ends, rate changes); the LUT bypass
// at speed; the synchronised start and the seek of all players.
#include "viewer/ViewerViewModel.h"

#include "platform/media/FrameFilter.h"
#include "viewer/PlaybackRules.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

using namespace PlaybackRules;

namespace
{
constexpr double kObserverInterval = 0.05;
constexpr double kTickThrottle = 0.016;
constexpr double kMusicHoldAfterReplay = 0.5;
} // namespace

void ViewerViewModel::applyPresentationLimits(double sourceSeconds)
{
    // The cameras never show the footage past the next removed range in either direction, even
    // when the jump over it comes late (a busy GUI thread); the jump moves them on. A time no
    // normal segment shows (a report from inside the range being jumped) keeps the limits.
    if (firstSegmentHolding(m_edit, sourceSeconds, true) < 0)
        return;
    const auto ahead = upcomingGap(m_edit, sourceSeconds, 1.0f, 1);
    const auto behind = upcomingGap(m_edit, sourceSeconds, -1.0f, 1);
    // The footage trimmed off after the edit's last segment (or before its first) is removed
    // too; the stop at either end comes with a report, up to one report late.
    const EditLimits edges = editEdgesAround(m_edit, sourceSeconds);
    const double high = ahead ? ahead->boundary : edges.high;
    const double low = behind ? behind->boundary : edges.low;
    for (const QString &label : m_rig->labels())
        m_rig->player(label)->setPresentationLimits(low, high);
    if (m_splitMirror)
        m_splitMirror->setPresentationLimits(low, high);
}

void ViewerViewModel::setPlayersRate(float rate)
{
    if (rate != 0)
        applyPresentationLimits(EditState::secondsOf(sourceTime(m_currentTime)));
    m_rig->setRateAll(rate);
    // The mirror shows the active camera ungraded beside it; at another rate it would drift.
    if (m_splitMirror)
        m_splitMirror->setRate(rate);
}

void ViewerViewModel::resetPlaybackForReload()
{
    removeTimeObserver();
    m_replayTimer.stop();
    m_fastScrubTimer.stop();
    m_fastScrubSeeking = false;
    m_activeReplaySeg.reset();
    m_isSettlingAfterReplay = false;
    m_players.voidAll();
    m_moves.voidAll();
    m_starts.voidAll();
    m_jumps.voidAll();
    m_settles.voidAll();
    // The old players drop their pending completions; a skim or a held-back start is over.
    m_skimSeekInFlight = false;
    m_pendingSkimTime.reset();
    m_pendingSkimFlush = false;
    m_pendingPlaybackStart.reset();
    // The mirror plays the old footage.
    tearDownSplitMirror();
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false;
    m_earlyGapJumpArmed = false;
    m_lastMasterTime.reset();
    // The stored filters belong to the old items; the new players get the shared one.
    m_savedFilters.clear();
    m_lutBypassedForSpeed = false;
    m_thumbnails.sourcesReloaded();
}

void ViewerViewModel::requestThumbnail(const EditSegment &segment)
{
    std::shared_ptr<const CompositionLayout> layout;
    if (ICameraPlayer *p = m_rig->player(segment.cameraLabel))
        layout = p->layout();
    if (!layout) {
        const auto it = m_sources.compositions.find(segment.cameraLabel);
        if (it != m_sources.compositions.end())
            layout = it->second;
    }
    m_thumbnails.request(segment, layout);
}

void ViewerViewModel::addTimeObserver()
{
    removeTimeObserver();
    ICameraPlayer *master = m_rig->master();
    if (!master)
        return;
    m_observedPlayer = master;
    m_timeObserverToken = master->addPeriodicTimeObserver(
        MediaTime::fromSeconds(kObserverInterval, 600),
        [this, master](const MediaTime &time) { playbackTick(time, master); });
}

void ViewerViewModel::removeTimeObserver()
{
    if (m_observedPlayer && m_timeObserverToken)
        m_observedPlayer->removeTimeObserver(*m_timeObserverToken);
    m_timeObserverToken.reset();
    m_observedPlayer = nullptr;
}

// --- Transport -------------------------------------------------------------------------------

void ViewerViewModel::play()
{
    const double t = EditState::secondsOf(m_currentTime);
    if (m_activeReplaySeg) {
        const double elapsed = std::max(0.0, t - m_replayTimelineStart);
        m_replayWallStart = m_env.scheduler.nowSeconds() - elapsed / effectiveRate(m_rate);
        m_wasPlayingBeforeReplay = true;
        startReplayClock(*m_activeReplaySeg);
        setIsPlaying(true);
        return;
    }
    const int replay = replayAtTimeline(m_edit, t);
    if (replay >= 0) {
        setIsPlaying(true);
        const double start = m_edit.positionOf(size_t(replay));
        enterReplay(m_edit.segments[size_t(replay)], start, std::max(0.0, t - start));
        return;
    }
    const MediaTime src = sourceTime(m_currentTime);
    const int index = firstSegmentHolding(m_edit, EditState::secondsOf(src), false);
    const float speed = index >= 0 && std::isfinite(m_edit.segments[size_t(index)].speed)
                            ? m_edit.segments[size_t(index)].speed
                            : 1.0f;
    const float r = m_rate * speed;
    m_lastMasterTime = EditState::fromSeconds(EditState::secondsOf(src) + 0.001);
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false; // this start brings every camera to src
    if (MusicStartState *music = m_lanes.musicStartState())
        music->lastVideoStartRate = r;
    m_pendingPlaybackStart.reset();
    setIsPlaying(true);
    if (index >= 0 && speed > kFastScrubSpeedThreshold && !m_edit.segments[size_t(index)].replaySourceStart) {
        startFastScrub();
        return;
    }
    updateLUTBypass(index >= 0 ? speed : 1.0f);
    if (m_skimSeekInFlight || m_pendingSkimTime) {
        // The players are on their way to a hovered frame; the start follows once they are there.
        // A hover time still queued is dropped: playing, the players belong to the playhead.
        m_pendingPlaybackStart = PendingPlaybackStart{src, r};
        m_pendingSkimTime.reset();
        m_pendingSkimFlush = false;
        return;
    }
    if (!m_rig->master()) {
        setPlayersRate(r);
        return;
    }
    startPlayersInSync(src, r);
}

void ViewerViewModel::pause(bool updatingTime)
{
    m_moves.voidAll();
    m_starts.voidAll();
    m_jumps.voidAll();
    m_pendingGapSeekTarget.reset();
    // A jump over a removed range still under way has moved only some cameras across the cut.
    const bool jumping = std::exchange(m_gapJumpInFlight, false);
    if (m_activeReplaySeg) {
        m_replayTimer.stop();
        if (ICameraPlayer *p = m_rig->player(m_activeReplaySeg->cameraLabel))
            p->pause();
        setIsPlaying(false);
        return;
    }
    if (m_fastScrubTimer.isRunning()) {
        stopFastScrub();
        setIsPlaying(false);
        const MediaTime src = sourceTime(m_currentTime);
        m_rig->seekAll([src](const QString &) { return src; });
        return;
    }
    m_rateAtLastPause = m_rate;
    if (updatingTime && m_rig->master())
        setCurrentTime(timelineTime(m_rig->master()->currentTime()));
    m_rig->pauseAll();
    if (m_splitMirror)
        m_splitMirror->pause();
    m_pendingPlaybackStart.reset();
    setIsPlaying(false);
    updateLUTBypass(1.0f);
    if (m_rate == 1.0f && !jumping)
        return;
    const MediaTime src = sourceTime(m_currentTime);
    m_rig->seekAll([src](const QString &) { return src; });
    if (m_splitMirror)
        m_splitMirror->seek(src);
}

void ViewerViewModel::seek(const MediaTime &timeline)
{
    m_moves.voidAll();
    m_jumps.voidAll();
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false;
    if (m_activeReplaySeg)
        exitReplay();
    if (m_fastScrubTimer.isRunning())
        stopFastScrub();
    const double d = EditState::secondsOf(m_duration);
    double t = EditState::secondsOf(timeline);
    if (d > 0 && t > d)
        t = d;
    t = std::max(t, 0.0);
    const MediaTime target = EditState::fromSeconds(t);
    const MediaTime source = sourceTime(target);
    // Playing, the audio stops with the jump and starts again with the picture (only the newest
    // jump's start, and none after a pause). Cameras that stood still for a replay,
    // the fast scrub or a jump over a removed range start again once they hold the new frame,
    // unless the target hands playback to a replay or the fast scrub of its own.
    std::function<void()> audioRestart;
    if (m_isPlaying) {
        audioRestart = [this, move = m_moves.current()] {
            if (!move.isCurrent() || !m_isPlaying)
                return;
            if (!m_activeReplaySeg && !m_fastScrubTimer.isRunning() && !m_isSettlingAfterReplay) {
                const double at = EditState::secondsOf(sourceTime(m_currentTime));
                const float wanted = m_rate * speedAtSource(m_edit, at);
                bool differs = false;
                for (const QString &label : m_rig->labels())
                    differs = differs || std::abs(m_rig->player(label)->rate() - wanted) > 0.01f;
                if (differs)
                    setPlayersRate(wanted);
            }
            m_lanes.pictureStarted();
        };
    }
    const bool audioWaits = bool(audioRestart);
    syncPlayers(target, false, std::nullopt, std::move(audioRestart));
    setCurrentTime(target);
    if (audioWaits)
        m_lanes.pictureSeeked();
    const int replay = replayAtTimeline(m_edit, t);
    // In a replay the sync already showed the replayed moment's telemetry.
    if (replay < 0)
        updateTelemetry(source);
    if (!m_isPlaying)
        m_lanes.seekMusicPlayer();
    if (replay >= 0) {
        const EditSegment &segment = m_edit.segments[size_t(replay)];
        const double start = m_edit.positionOf(size_t(replay));
        if (m_isPlaying) {
            enterReplay(segment, start, std::max(0.0, t - start));
            return;
        }
        m_activeReplaySeg = segment;
        m_replayTimelineStart = start;
        setActiveCameraLabel(segment.cameraLabel);
        if (ICameraPlayer *master = m_rig->master()) {
            if (std::abs(EditState::secondsOf(master->currentTime()) - replayAnchorTime(m_edit, replay)) >
                0.5)
                parkPlayersAtReplayAnchor(segment);
        }
        return;
    }
    if (m_isPlaying) {
        m_lastMasterTime = EditState::fromSeconds(EditState::secondsOf(source) + 0.001);
        const int index = firstSegmentHolding(m_edit, EditState::secondsOf(source), false);
        if (index >= 0 && m_edit.segments[size_t(index)].speed > kFastScrubSpeedThreshold &&
            !m_edit.segments[size_t(index)].replaySourceStart)
            startFastScrub();
    }
}

void ViewerViewModel::step(int frames)
{
    m_pendingGapSeekTarget.reset();
    if (m_replayTimer.isRunning())
        exitReplay();
    if (m_fastScrubTimer.isRunning())
        stopFastScrub();
    requestFrameSampleIndex(m_activeCameraLabel);
    const int fps = framesPerSecond(cachedFrameRate());
    const int64_t cur = std::llround(EditState::secondsOf(m_currentTime) * fps);
    const int64_t end = std::llround(EditState::secondsOf(m_duration) * fps);
    if (frames == 0 || (frames < 0 && cur < 1) || (frames > 0 && end <= cur))
        return;
    MediaTime target = MediaTime(std::max<int64_t>(0, std::min(cur + frames, end)), int32_t(fps));
    std::optional<MediaTime> exactSource;
    if (std::abs(frames) == 1) {
        // The next or previous frame shown by the edit: within the segment under the playhead,
        // else the neighbouring segment's first or last frame.
        if (const auto landing = oneFrameStep(m_edit, m_currentTime, frames > 0, fps,
                                              m_rig->frameSampleIndex(), m_activeCameraLabel)) {
            target = landing->timeline;
            exactSource = landing->source;
        }
    }
    const double t = EditState::secondsOf(target);
    const int replay = replayAtTimeline(m_edit, t);
    if (replay >= 0) {
        const EditSegment &segment = m_edit.segments[size_t(replay)];
        if (!m_activeReplaySeg || m_activeReplaySeg->id != segment.id) {
            m_activeReplaySeg = segment;
            m_replayTimelineStart = m_edit.positionOf(size_t(replay));
            setActiveCameraLabel(segment.cameraLabel);
            if (ICameraPlayer *master = m_rig->master()) {
                if (std::abs(EditState::secondsOf(master->currentTime()) - replayAnchorTime(m_edit, replay)) >
                    0.5)
                    parkPlayersAtReplayAnchor(segment);
            }
        }
    } else if (m_activeReplaySeg) {
        m_activeReplaySeg.reset();
        const int holding = m_edit.segmentIndex(target);
        if (holding >= 0 && size_t(holding) < m_edit.segments.size())
            setActiveCameraLabel(m_edit.segments[size_t(holding)].cameraLabel);
    }
    syncPlayers(target, false, exactSource, {});
    setCurrentTime(target);
    if (m_activeReplaySeg && m_activeReplaySeg->replaySourceStart) {
        const double offset =
            std::max(0.0, t - m_replayTimelineStart) * std::max(0.01, double(m_activeReplaySeg->speed));
        updateTelemetry(
            EditState::fromSeconds(EditState::secondsOf(*m_activeReplaySeg->replaySourceStart) + offset));
    } else {
        updateTelemetry(exactSource.value_or(sourceTime(target)));
    }
}

// --- Playback tick -----------------------------------------------------------------------------

void ViewerViewModel::playbackTick(const MediaTime &source, ICameraPlayer *player)
{
    if (!m_isPlaying || m_activeReplaySeg || m_isSettlingAfterReplay || m_fastScrubTimer.isRunning())
        return;
    const double now = m_env.scheduler.nowSeconds();
    const double t = EditState::secondsOf(source);
    const int fps = framesPerSecond(cachedFrameRate());
    const std::optional<double> previous =
        m_lastMasterTime ? std::optional<double>(EditState::secondsOf(*m_lastMasterTime)) : std::nullopt;
    const auto crossing = m_rate >= 0 ? replaySegmentCrossed(m_edit, previous, t) : std::nullopt;
    std::optional<MediaTime> pending = m_pendingGapSeekTarget;
    const auto jump = gapJumpTarget(m_edit, t, m_rate, fps, pending);
    if (!jump && !crossing && now - m_lastObserverWallTime < kTickThrottle)
        return;
    m_lastObserverWallTime = now;
    const double hold = now - m_justExitedReplayAt;

    if (crossing) {
        m_lastMasterTime = source;
        enterReplay(m_edit.segments[size_t(crossing->index)], crossing->timelineStart, 0);
        return;
    }
    m_pendingGapSeekTarget = pending; // a report that reached the last target cleared it
    if (jump) {
        runGapJump(jump->nextSource, jump->timelineTime, jump->cameraLabel);
        return;
    }

    m_lastMasterTime = source;
    setCurrentTime(timelineTime(source));
    updateTelemetry(source);
    syncActiveCamera(source);
    m_lanes.syncVoicePlayers();
    m_lanes.syncSFXPlayers();
    if (hold >= kMusicHoldAfterReplay) {
        m_lanes.syncMusicPlayer();
        m_lanes.resyncMusicIfDrifted();
    }
    const int holding = firstSegmentHolding(m_edit, t, false);
    if (holding >= 0 && m_edit.segments[size_t(holding)].speed > kFastScrubSpeedThreshold &&
        !m_edit.segments[size_t(holding)].replaySourceStart) {
        startFastScrub();
        return;
    }
    const float speed = speedAtSource(m_edit, t);
    updateLUTBypass(speed);
    // Stopped cameras (a jump under way) keep their limits until the restart sets new ones: a
    // camera still waiting for its seek may yet catch up with frames past the old edge.
    if (player && player->rate() != 0)
        applyPresentationLimits(t);
    const double current = EditState::secondsOf(m_currentTime);
    if (m_rate < 0 && current < 0.1) {
        stopAtStart();
        return;
    }
    const double d = EditState::secondsOf(m_duration);
    if (m_rate > 0 && d > 0 && current >= d - 1.0 / fps) {
        stopAtEnd();
        return;
    }
    if (m_isPlaying && player && player->rate() != 0 && firstSegmentHolding(m_edit, t, true) >= 0) {
        const float target = m_rate * speed;
        if (std::abs(player->rate() - target) > 0.01f)
            setPlayersRate(target);
    }
    scheduleEarlyGapJump(t, m_rate * speed, fps);
}

void ViewerViewModel::scheduleEarlyGapJump(double t, float playRate, int fps)
{
    // Reports come every 0.05 s, so the first removed frame would be on screen before a report
    // found it in the gap. When the boundary comes before the next reports, the jump is made half
    // a frame ahead of it.
    if (m_earlyGapJumpArmed || m_pendingGapSeekTarget)
        return;
    const auto gap = upcomingGap(m_edit, t, playRate, fps);
    if (!gap)
        return;
    const double rate = std::abs(double(playRate));
    const double distance = std::abs(gap->boundary - t);
    if (distance / rate > 2.5 * kObserverInterval)
        return;
    const double delay = std::max(0.0, (distance - 0.5 / fps) / rate);
    m_earlyGapJumpArmed = true;
    const Staleness::Token players = m_players.current();
    const Staleness::Token move = m_moves.current();
    const GapJump jump = gap->jump;
    const double boundary = gap->boundary;
    const bool forward = playRate > 0;
    m_env.scheduler.schedule(delay, [this, players, move, jump, boundary, forward] {
        if (!players.isCurrent())
            return;
        m_earlyGapJumpArmed = false;
        if (!move.isCurrent() || !m_isPlaying || m_activeReplaySeg || m_isSettlingAfterReplay ||
            m_fastScrubTimer.isRunning() || m_pendingGapSeekTarget)
            return;
        // A replay inserted at this cut plays before the edit moves on, as it would had a report
        // crossed the boundary: the crossing is tested before the jump.
        const std::optional<double> previous =
            m_lastMasterTime ? std::optional<double>(EditState::secondsOf(*m_lastMasterTime)) : std::nullopt;
        if (forward) {
            if (const auto crossing = replaySegmentCrossed(m_edit, previous, boundary)) {
                m_lastMasterTime = EditState::fromSeconds(boundary);
                enterReplay(m_edit.segments[size_t(crossing->index)], crossing->timelineStart, 0);
                return;
            }
        }
        runGapJump(jump.nextSource, jump.timelineTime, jump.cameraLabel);
    });
}

void ViewerViewModel::runGapJump(const MediaTime &next, const MediaTime &timeline, const QString &camera)
{
    m_pendingGapSeekTarget = next;
    const double n = EditState::secondsOf(next);
    m_lastMasterTime = EditState::fromSeconds(n + (m_rate < 0 ? -0.001 : 0.001));
    setCurrentTime(timeline);
    m_activeCameraLabel = QString(); // written even when it is the same camera
    setActiveCameraLabel(camera);
    updateTelemetry(next);
    setPlayersRate(0);
    m_gapJumpStartedAt = m_env.scheduler.nowSeconds();
    ICameraPlayer *master = m_rig->master();
    if (!master)
        return;
    // Until the restart the cameras stand on both sides of the cut; a pause meanwhile brings them
    // together (see pause()).
    m_gapJumpInFlight = true;
    // A pause, a seek, a start or a newer jump makes this jump's later steps void: the cameras
    // belong to whatever came after it.
    const Staleness::Token jumpToken = m_jumps.next();
    auto current = [this, jumpToken] { return jumpToken.isCurrent() && m_isPlaying && !m_activeReplaySeg; };
    master->seek(next, [this, current, next, master](bool) {
        if (!current())
            return;
        std::vector<ICameraPlayer *> others;
        for (const QString &label : m_rig->labels())
            if (m_rig->player(label) != master)
                others.push_back(m_rig->player(label));
        if (m_splitMirror)
            others.push_back(m_splitMirror);
        auto restart = [this, current, next] {
            if (!current())
                return;
            m_gapJumpInFlight = false;
            m_gapJumpLatenciesMs.push_back((m_env.scheduler.nowSeconds() - m_gapJumpStartedAt) * 1000.0);
            // The rate as it is now: a rate change during the jump waited for the cameras.
            const double n = EditState::secondsOf(next);
            setPlayersRate(m_rate * speedAtSource(m_edit, n));
        };
        if (others.empty()) {
            restart();
            return;
        }
        auto remaining = std::make_shared<int>(int(others.size()));
        for (ICameraPlayer *p : others) {
            p->seek(next, [remaining, restart](bool) {
                if (--*remaining == 0)
                    restart();
            });
        }
    });
}

void ViewerViewModel::stopAtStart()
{
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false;
    setCurrentTime(MediaTime::zero());
    m_rateAtLastPause = m_rate;
    m_rate = 1.0f;
    emit rateChanged();
    setPlayersRate(0);
    setIsPlaying(false);
    m_needsFirstPlayPreroll = true;
    const MediaTime s = sourceTime(MediaTime::zero());
    m_rig->seekAll([s](const QString &) { return s; });
}

void ViewerViewModel::stopAtEnd()
{
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false;
    setCurrentTime(m_duration);
    m_rateAtLastPause = m_rate;
    m_rate = 1.0f;
    emit rateChanged();
    setPlayersRate(0);
    setIsPlaying(false);
}

// --- LUT at speed ----------------------------------------------------------------------------

void ViewerViewModel::updateLUTBypass(float speed)
{
    const bool bypass = speed > kLUTBypassSpeedThreshold;
    if (bypass == m_lutBypassedForSpeed)
        return;
    m_lutBypassedForSpeed = bypass;
    if (bypass) {
        m_savedFilters.clear();
        for (const QString &label : m_rig->labels()) {
            ICameraPlayer *p = m_rig->player(label);
            if (auto filter = p->filter()) {
                m_savedFilters[p->itemIdentity()] = filter;
                p->setFilter(nullptr);
            }
        }
        return;
    }
    for (const QString &label : m_rig->labels()) {
        ICameraPlayer *p = m_rig->player(label);
        const auto it = m_savedFilters.find(p->itemIdentity());
        if (it != m_savedFilters.end())
            p->setFilter(it->second);
    }
    m_savedFilters.clear();
}
