// The playback tick: the master's periodic report that applies the edit while the cameras
// play. It publishes the playhead, jumps over removed ranges (early, when the boundary falls
// between two reports), enters replays and the fast scrub, stops at both ends and re-applies
// each segment's speed.
#include "viewer/PlaybackSession.h"

#include "viewer/CameraRig.h"
#include "viewer/IAudioLanes.h"
#include "viewer/PlaybackRules.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace PlaybackRules;

namespace
{
constexpr double kTickThrottle = 0.016;
constexpr double kMusicHoldAfterReplay = 0.5;
} // namespace

void PlaybackSession::playbackTick(const MediaTime &source, ICameraPlayer *player)
{
    if (!m_isPlaying || m_activeReplaySeg || m_isSettlingAfterReplay || m_fastScrubTimer.isRunning())
        return;
    const double now = m_scheduler.nowSeconds();
    const double t = EditState::secondsOf(source);
    const int fps = framesPerSecond(m_rig.cachedFrameRate());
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
    setCurrentTime(m_edit.timelineTime(source));
    m_host.updateTelemetry(source);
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

void PlaybackSession::scheduleEarlyGapJump(double t, float playRate, int fps)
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
    m_scheduler.schedule(delay, [this, players, move, jump, boundary, forward] {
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

void PlaybackSession::runGapJump(const MediaTime &next, const MediaTime &timeline, const QString &camera)
{
    m_pendingGapSeekTarget = next;
    const double n = EditState::secondsOf(next);
    m_lastMasterTime = EditState::fromSeconds(n + (m_rate < 0 ? -0.001 : 0.001));
    setCurrentTime(timeline);
    m_host.setActiveCameraLabel(camera, /*announceSame=*/true);
    m_host.updateTelemetry(next);
    setPlayersRate(0);
    m_gapJumpStartedAt = m_scheduler.nowSeconds();
    ICameraPlayer *master = m_rig.master();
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
        seekOthersThen(master, next, [this, current, next] {
            if (!current())
                return;
            m_gapJumpInFlight = false;
            m_gapJumpLatenciesMs.push_back((m_scheduler.nowSeconds() - m_gapJumpStartedAt) * 1000.0);
            // The rate as it is now: a rate change during the jump waited for the cameras.
            const double n = EditState::secondsOf(next);
            setPlayersRate(m_rate * speedAtSource(m_edit, n));
        });
    });
}

void PlaybackSession::stopAtStart()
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
    const MediaTime s = m_edit.sourceTime(MediaTime::zero());
    m_rig.seekAll([s](const QString &) { return s; });
}

void PlaybackSession::stopAtEnd()
{
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false;
    setCurrentTime(m_duration);
    m_rateAtLastPause = m_rate;
    m_rate = 1.0f;
    emit rateChanged();
    setPlayersRate(0);
    // The playhead stops once the last frame is due, the cameras' clocks a little behind it
    // (the previous frame still up when they lag): the cameras go to the end, so the picture
    // shows the last frame where the playhead stands.
    syncPlayers(m_duration, false, std::nullopt, {});
    setIsPlaying(false);
}
