// The transport: play, pause, rate, seek and step; the playhead; the rate and the limits given
// to every camera; the master's time observer; the LUT taken off the cameras at speed.
#include "viewer/PlaybackSession.h"

#include "platform/media/FrameFilter.h"
#include "viewer/CameraRig.h"
#include "viewer/IAudioLanes.h"
#include "viewer/MusicStartState.h"
#include "viewer/PlaybackRules.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace PlaybackRules;

PlaybackSession::PlaybackSession(Parts parts, QObject *parent)
    : QObject(parent), m_edit(parts.edit), m_duration(parts.duration), m_rig(parts.rig), m_lanes(parts.lanes),
      m_scheduler(parts.scheduler), m_defaults(parts.defaults), m_host(parts.host),
      m_replayTimer(m_scheduler), m_fastScrubTimer(m_scheduler)
{
}

PlaybackSession::~PlaybackSession()
{
    removeTimeObserver();
}

void PlaybackSession::setCurrentTime(const MediaTime &t)
{
    m_currentTime = t;
    emit currentTimeChanged();
}

void PlaybackSession::setIsPlaying(bool playing)
{
    m_isPlaying = playing;
    emit isPlayingChanged();
    if (playing) {
        m_lanes.startVUMeterTimer();
        m_lanes.syncAudioPlayers();
    } else {
        m_lanes.stopVUMeter();
        m_lanes.pauseAllAudio();
    }
}

void PlaybackSession::applyPresentationLimits(double sourceSeconds)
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
    for (const QString &label : m_rig.labels())
        m_rig.player(label)->setPresentationLimits(low, high);
    if (m_host.splitMirrorPlayer())
        m_host.splitMirrorPlayer()->setPresentationLimits(low, high);
}

void PlaybackSession::setPlayersRate(float rate)
{
    if (rate != 0)
        applyPresentationLimits(EditState::secondsOf(m_edit.sourceTime(m_currentTime)));
    m_rig.setRateAll(rate);
    // The mirror shows the active camera ungraded beside it; at another rate it would drift.
    if (m_host.splitMirrorPlayer())
        m_host.splitMirrorPlayer()->setRate(rate);
}

void PlaybackSession::seekOthersThen(const ICameraPlayer *master, const MediaTime &time,
                                     std::function<void()> then)
{
    std::vector<ICameraPlayer *> others;
    for (const QString &label : m_rig.labels())
        if (m_rig.player(label) != master)
            others.push_back(m_rig.player(label));
    if (ICameraPlayer *mirror = m_host.splitMirrorPlayer())
        others.push_back(mirror);
    if (others.empty()) {
        then();
        return;
    }
    auto remaining = std::make_shared<int>(int(others.size()));
    for (ICameraPlayer *p : others)
        p->seek(time, [remaining, then](bool) {
            if (--*remaining == 0)
                then();
        });
}

void PlaybackSession::forgetPlayers()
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
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false;
    m_earlyGapJumpArmed = false;
    m_lastMasterTime.reset();
    // The stored filters belong to the old items; the new players get the shared one.
    m_savedFilters.clear();
    m_lutBypassedForSpeed = false;
}

void PlaybackSession::standStillAt(const MediaTime &start)
{
    setCurrentTime(start);
    setIsPlaying(false);
    m_rate = 1.0f;
    emit rateChanged();
    m_needsFirstPlayPreroll = true;
}

void PlaybackSession::addTimeObserver()
{
    removeTimeObserver();
    ICameraPlayer *master = m_rig.master();
    if (!master)
        return;
    m_observedPlayer = master;
    m_timeObserverToken = master->addPeriodicTimeObserver(
        MediaTime::fromSeconds(kObserverInterval, 600),
        [this, master](const MediaTime &time) { playbackTick(time, master); });
}

void PlaybackSession::removeTimeObserver()
{
    if (m_observedPlayer && m_timeObserverToken)
        m_observedPlayer->removeTimeObserver(*m_timeObserverToken);
    m_timeObserverToken.reset();
    m_observedPlayer = nullptr;
}

// --- Transport -------------------------------------------------------------------------------

void PlaybackSession::play()
{
    const double t = EditState::secondsOf(m_currentTime);
    if (m_activeReplaySeg) {
        const double elapsed = std::max(0.0, t - m_replayTimelineStart);
        m_replayWallStart = m_scheduler.nowSeconds() - elapsed / effectiveRate(m_rate);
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
    const MediaTime src = m_edit.sourceTime(m_currentTime);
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
    if (!m_rig.master()) {
        setPlayersRate(r);
        return;
    }
    startPlayersInSync(src, r);
}

void PlaybackSession::pause(bool updatingTime)
{
    m_moves.voidAll();
    m_starts.voidAll();
    m_jumps.voidAll();
    m_pendingGapSeekTarget.reset();
    // A jump over a removed range still under way has moved only some cameras across the cut.
    const bool jumping = std::exchange(m_gapJumpInFlight, false);
    if (m_activeReplaySeg) {
        m_replayTimer.stop();
        if (ICameraPlayer *p = m_rig.player(m_activeReplaySeg->cameraLabel))
            p->pause();
        setIsPlaying(false);
        return;
    }
    if (m_fastScrubTimer.isRunning()) {
        stopFastScrub();
        setIsPlaying(false);
        const MediaTime src = m_edit.sourceTime(m_currentTime);
        m_rig.seekAll([src](const QString &) { return src; });
        return;
    }
    m_rateAtLastPause = m_rate;
    if (updatingTime && m_rig.master())
        setCurrentTime(m_edit.timelineTime(m_rig.master()->currentTime()));
    m_rig.pauseAll();
    if (m_host.splitMirrorPlayer())
        m_host.splitMirrorPlayer()->pause();
    m_pendingPlaybackStart.reset();
    setIsPlaying(false);
    updateLUTBypass(1.0f);
    if (m_rate == 1.0f && !jumping)
        return;
    const MediaTime src = m_edit.sourceTime(m_currentTime);
    m_rig.seekAll([src](const QString &) { return src; });
    if (m_host.splitMirrorPlayer())
        m_host.splitMirrorPlayer()->seek(src);
}

void PlaybackSession::setRate(float rate)
{
    const float previous = m_rate;
    m_rate = rate;
    emit rateChanged();
    if (!m_isPlaying)
        return;
    if (m_activeReplaySeg) {
        // The replay's camera takes the new pace at once; the clock is re-based so the replay
        // goes on from where it stands (its clock and its camera stay together).
        if (!m_replayTimer.isRunning())
            return;
        const double now = m_scheduler.nowSeconds();
        const double elapsed = (now - m_replayWallStart) * PlaybackRules::effectiveRate(previous);
        m_replayWallStart = now - elapsed / PlaybackRules::effectiveRate(rate);
        if (ICameraPlayer *p = m_rig.player(m_activeReplaySeg->cameraLabel))
            p->setRate(float(double(m_activeReplaySeg->speed) * PlaybackRules::effectiveRate(rate)));
        return;
    }
    // The fast-scrub clock reads the rate on its next fire; cameras standing still for a jump or
    // the settling after a replay take the rate when they start again.
    if (m_fastScrubTimer.isRunning() || m_gapJumpInFlight || m_isSettlingAfterReplay)
        return;
    const int index = m_edit.segmentIndexAtSource(EditState::secondsOf(m_edit.sourceTime(m_currentTime)));
    const float speed = index >= 0 ? m_edit.segments[size_t(index)].speed : 1.0f;
    setPlayersRate(rate * (std::isfinite(speed) ? speed : 1.0f));
}

void PlaybackSession::seek(const MediaTime &timeline)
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
    const MediaTime source = m_edit.sourceTime(target);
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
                const double at = EditState::secondsOf(m_edit.sourceTime(m_currentTime));
                const float wanted = m_rate * speedAtSource(m_edit, at);
                bool differs = false;
                for (const QString &label : m_rig.labels())
                    differs = differs || std::abs(m_rig.player(label)->rate() - wanted) > 0.01f;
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
        m_host.updateTelemetry(source);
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
        m_host.setActiveCameraLabel(segment.cameraLabel);
        if (ICameraPlayer *master = m_rig.master()) {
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

void PlaybackSession::step(int frames)
{
    m_pendingGapSeekTarget.reset();
    if (m_replayTimer.isRunning())
        exitReplay();
    if (m_fastScrubTimer.isRunning())
        stopFastScrub();
    m_rig.requestFrameSampleIndex(m_host.activeCameraLabel(), m_edit.sourceTime(m_currentTime));
    const int fps = framesPerSecond(m_rig.cachedFrameRate());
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
                                              m_rig.frameSampleIndex(), m_host.activeCameraLabel())) {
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
            m_host.setActiveCameraLabel(segment.cameraLabel);
            if (ICameraPlayer *master = m_rig.master()) {
                if (std::abs(EditState::secondsOf(master->currentTime()) - replayAnchorTime(m_edit, replay)) >
                    0.5)
                    parkPlayersAtReplayAnchor(segment);
            }
        }
    } else if (m_activeReplaySeg) {
        m_activeReplaySeg.reset();
        const int holding = m_edit.segmentIndex(target);
        if (holding >= 0 && size_t(holding) < m_edit.segments.size())
            m_host.setActiveCameraLabel(m_edit.segments[size_t(holding)].cameraLabel);
    }
    syncPlayers(target, false, exactSource, {});
    setCurrentTime(target);
    if (m_activeReplaySeg && m_activeReplaySeg->replaySourceStart) {
        const double offset =
            std::max(0.0, t - m_replayTimelineStart) * std::max(0.01, double(m_activeReplaySeg->speed));
        m_host.updateTelemetry(
            EditState::fromSeconds(EditState::secondsOf(*m_activeReplaySeg->replaySourceStart) + offset));
    } else {
        m_host.updateTelemetry(exactSource.value_or(m_edit.sourceTime(target)));
    }
}

void PlaybackSession::syncActiveCamera(const MediaTime &source)
{
    const QString camera = m_edit.activeCameraAtSource(EditState::secondsOf(source));
    if (!camera.isEmpty())
        m_host.setActiveCameraLabel(camera);
}

// --- LUT at speed ----------------------------------------------------------------------------

void PlaybackSession::updateLUTBypass(float speed)
{
    const bool bypass = speed > kLUTBypassSpeedThreshold;
    if (bypass == m_lutBypassedForSpeed)
        return;
    m_lutBypassedForSpeed = bypass;
    if (bypass) {
        m_savedFilters.clear();
        for (const QString &label : m_rig.labels()) {
            ICameraPlayer *p = m_rig.player(label);
            if (auto filter = p->filter()) {
                m_savedFilters[p->itemIdentity()] = filter;
                p->setFilter(nullptr);
            }
        }
        return;
    }
    for (const QString &label : m_rig.labels()) {
        ICameraPlayer *p = m_rig.player(label);
        const auto it = m_savedFilters.find(p->itemIdentity());
        if (it != m_savedFilters.end())
            p->setFilter(it->second);
    }
    m_savedFilters.clear();
}

void PlaybackSession::grade(ICameraPlayer *player, const std::shared_ptr<const FrameFilter> &filter)
{
    if (m_lutBypassedForSpeed)
        m_savedFilters[player->itemIdentity()] = filter;
    else if (player->filter() != filter)
        player->setFilter(filter);
}
