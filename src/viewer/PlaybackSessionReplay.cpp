// The two clocks of their own: a replay plays its camera on a 33 ms clock while the other
// cameras wait at its anchor, then every camera settles back to the anchor and playback resumes;
// a normal segment faster than 100x is shown by seeking the active camera on a 40 ms clock.
#include "viewer/PlaybackSession.h"

#include "viewer/CameraRig.h"
#include "viewer/IAudioLanes.h"
#include "viewer/PlaybackRules.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace PlaybackRules;

namespace
{
// Period of the replay clock in seconds; each tick of it runs replayTick.
constexpr double kReplayClockInterval = 0.033;
constexpr double kFastScrubInterval = 0.040;
// Seconds after which enterReplay begins the replay, or finishReplay restarts the cameras, even
// when a seek has not reported back. The later of the two arrivals finds the clock running or the
// settling over and does nothing.
constexpr double kReplayFallback = 1.5;
// Seconds of seek tolerance for cameras that are not on screen. finishReplay also leaves a camera
// where it stands when it is closer than this to the anchor.
constexpr double kParkTolerance = 0.5;

// Linear search by id. It returns -1 once the segment has left the edit, and callers then fall
// back to the playhead or do nothing.
int indexOfSegment(const EditState &edit, const QUuid &id)
{
    for (size_t i = 0; i < edit.segments.size(); ++i)
        if (edit.segments[i].id == id)
            return int(i);
    return -1;
}

// Source seconds the replay covers. A segment without an end, or one that ends before it starts,
// counts as zero; the timeline length is this divided by the speed, e.g. 4 s at speed 2 plays for
// 2 s.
double replayLength(const EditSegment &segment)
{
    const double start = EditState::secondsOf(segment.startTime);
    const double end = segment.endTime ? EditState::secondsOf(*segment.endTime) : 0.0;
    return std::max(0.0, end - start);
}
} // namespace

void PlaybackSession::enterReplay(const EditSegment &segment, double timelineStart, double offset)
{
    // Remembered so that the replay's clock starts only for a session that was already playing,
    // and so that finishReplay knows whether to resume.
    m_wasPlayingBeforeReplay = m_isPlaying;
    m_pendingGapSeekTarget.reset();
    m_gapJumpInFlight = false; // the replay parks every camera itself
    m_rig.pauseAll();
    if (m_host.splitMirrorPlayer())
        m_host.splitMirrorPlayer()->pause();
    m_host.setActiveCameraLabel(segment.cameraLabel);
    m_activeReplaySeg = segment;
    m_replayTimelineStart = timelineStart;
    // The replay's own camera is left out here and seeked just below to its replayed frame.
    parkPlayersAtReplayAnchor(segment);
    ICameraPlayer *player = m_rig.player(segment.cameraLabel);
    if (!segment.replaySourceStart || !player) {
        beginReplayPlayback(segment, offset);
        return;
    }
    const Staleness::Token players = m_players.current();
    // Offset is timeline seconds, scaled by the speed (floored at 0.01) into source seconds:
    // replaySourceStart 10 s, offset 1.5 s, speed 2 gives 13 s.
    const MediaTime target = EditState::fromSeconds(EditState::secondsOf(*segment.replaySourceStart) +
                                                    offset * std::max(0.01, double(segment.speed)));
    player->seek(target, [this, players, segment, offset](bool) {
        if (players.isCurrent())
            beginReplayPlayback(segment, offset);
    });
    // A seek that never completes must not hold the replay forever.
    m_scheduler.schedule(kReplayFallback, [this, players, segment, offset] {
        if (players.isCurrent())
            beginReplayPlayback(segment, offset);
    });
}

void PlaybackSession::beginReplayPlayback(const EditSegment &segment, double offset)
{
    // Drops a call for a replay that was left or replaced, and the second of the seek completion
    // and the fallback once the clock is running.
    if (!m_activeReplaySeg || m_activeReplaySeg->id != segment.id || m_replayTimer.isRunning())
        return;
    // A replay entered while stopped keeps its camera parked on the first frame and starts no
    // clock.
    if (m_isPlaying && m_wasPlayingBeforeReplay) {
        // Backdates the wall start so that replayTick's first elapsed value equals offset: offset
        // 1 s at an effective rate of 2 puts the start 0.5 s in the past.
        m_replayWallStart = m_scheduler.nowSeconds() - offset / effectiveRate(m_rate);
        startReplayClock(segment);
    }
}

void PlaybackSession::startReplayClock(const EditSegment &segment)
{
    m_replayTimer.stop();
    if (ICameraPlayer *p = m_rig.player(segment.cameraLabel)) {
        // A replay may show footage the edit removed elsewhere.
        p->setPresentationLimits(-std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::infinity());
        p->setRate(float(double(segment.speed) * effectiveRate(m_rate)));
    }
    // Timeline seconds the replay lasts; e.g. 6 s of source at speed 0.5 lasts 12 s.
    const double duration = replayLength(segment) / std::max(double(segment.speed), 0.01);
    m_replayTimer.start(kReplayClockInterval, [this, segment, duration] { replayTick(segment, duration); });
}

void PlaybackSession::replayTick(const EditSegment &segment, double duration)
{
    if (!m_activeReplaySeg || m_activeReplaySeg->id != segment.id)
        return;
    // Elapsed timeline seconds, recomputed from the whole wall span at the current rate each tick,
    // so a rate change rescales the time already played as well.
    const double elapsed = (m_scheduler.nowSeconds() - m_replayWallStart) * effectiveRate(m_rate);
    if (duration <= elapsed) {
        finishReplay();
        return;
    }
    // The playhead runs from the replay's timeline start; the telemetry follows the replayed
    // source at elapsed times speed.
    setCurrentTime(EditState::fromSeconds(m_replayTimelineStart + elapsed));
    if (segment.replaySourceStart)
        m_host.updateTelemetry(EditState::fromSeconds(EditState::secondsOf(*segment.replaySourceStart) +
                                                      elapsed * double(segment.speed)));
    // The audio lanes are brought to the replay's playhead on every tick.
    m_lanes.syncVoicePlayers();
    m_lanes.syncSFXPlayers();
    m_lanes.syncMusicPlayer();
    m_lanes.resyncMusicIfDrifted();
}

void PlaybackSession::finishReplay()
{
    m_replayTimer.stop();
    // Copied because m_activeReplaySeg is reset below while the segment is still needed.
    const std::optional<EditSegment> replay = m_activeReplaySeg;
    if (replay) {
        if (ICameraPlayer *p = m_rig.player(replay->cameraLabel))
            p->pause();
        // Lands the playhead exactly on the replay's timeline end rather than on the last tick's
        // value.
        setCurrentTime(EditState::fromSeconds(m_replayTimelineStart +
                                              replayLength(*replay) / std::max(double(replay->speed), 0.01)));
        // Replays that follow each other play one after the other.
        const int i = indexOfSegment(m_edit, replay->id);
        // Only the segment directly after this one in the list is checked; a chain continues one
        // replay at a time, each starting at offset 0.
        if (i >= 0 && size_t(i + 1) < m_edit.segments.size() &&
            m_edit.segments[size_t(i + 1)].replaySourceStart) {
            m_activeReplaySeg.reset();
            enterReplay(m_edit.segments[size_t(i + 1)], m_edit.positionOf(size_t(i + 1)), 0);
            return;
        }
    }
    const int j = replay ? indexOfSegment(m_edit, replay->id) : -1;
    // The replay's anchor when the segment is still in the edit, else the source time of the
    // playhead.
    const MediaTime src =
        j >= 0 ? EditState::fromSeconds(replayAnchorTime(m_edit, j)) : m_edit.sourceTime(m_currentTime);
    const double s = EditState::secondsOf(src);
    const int resumeIndex = firstSegmentHolding(m_edit, s, true);
    m_host.setActiveCameraLabel(resumeIndex >= 0 ? m_edit.segments[size_t(resumeIndex)].cameraLabel
                                                 : plainCameraLabel());
    // Resumes when either the session was playing before the replay or it is playing now.
    const bool resume = m_wasPlayingBeforeReplay || m_isPlaying;
    // The restart multiplies by the rate in force then: a rate change while settling waits too.
    const float v = resumeIndex >= 0 ? speedAtSource(m_edit, s) : 1.0f;
    m_activeReplaySeg.reset();
    // The master's last report is seeded 1 ms past the anchor, and the exit time is stamped.
    m_lastMasterTime = EditState::fromSeconds(s + 0.001);
    m_justExitedReplayAt = m_scheduler.nowSeconds();
    m_wasPlayingBeforeReplay = resume;
    const MediaTime tolerance = MediaTime::fromSeconds(kParkTolerance, 600);
    // Stopped: every camera is parked on the anchor, the replay's camera exactly and the others
    // within 0.5 s, and nothing restarts.
    if (!resume) {
        for (const QString &l : m_rig.labels()) {
            if (replay && l == replay->cameraLabel)
                m_rig.player(l)->seek(src);
            else
                m_rig.player(l)->seek(src, tolerance, tolerance);
        }
        return;
    }
    m_isSettlingAfterReplay = true;
    // A newer settling makes this one's fallback and completions do nothing.
    const Staleness::Token settle = m_settles.next();
    m_scheduler.schedule(kReplayFallback, [this, settle, v] {
        if (settle.isCurrent() && m_isSettlingAfterReplay)
            restartAfterReplay(v);
    });
    if (!m_isPlaying)
        setIsPlaying(true);
    ICameraPlayer *master = m_rig.master();
    // Starts at 1 so that completions arriving while the loop still issues seeks cannot reach
    // zero; leave(true) at the end drops that hold. When no seek is needed, that call restarts the
    // cameras at once.
    auto remaining = std::make_shared<int>(1); // held until every seek is issued
    auto leave = [this, remaining, settle, v](bool) {
        if (--*remaining == 0 && settle.isCurrent())
            restartAfterReplay(v);
    };
    for (const QString &l : m_rig.labels()) {
        ICameraPlayer *p = m_rig.player(l);
        if (p == master)
            continue;
        // Only cameras 0.5 s or more away from the anchor are seeked; nearer ones restart from
        // where they stand.
        if (std::abs(EditState::secondsOf(p->currentTime()) - s) >= kParkTolerance) {
            ++*remaining;
            p->seek(src, tolerance, tolerance, leave);
        }
    }
    // The master is seeked exactly, and only when its timeline time differs from the playhead by 9
    // ms or more.
    if (master && std::abs(EditState::secondsOf(m_edit.timelineTime(master->currentTime())) -
                           EditState::secondsOf(m_currentTime)) >= 0.009) {
        ++*remaining;
        master->seek(src, leave);
    }
    leave(true);
}

void PlaybackSession::restartAfterReplay(float speed)
{
    m_isSettlingAfterReplay = false;
    // Does nothing when a new replay began or playback stopped during the settling; the settling
    // flag is cleared either way.
    if (m_activeReplaySeg || !m_isPlaying)
        return;
    setPlayersRate(m_rate * speed);
    m_lanes.syncAudioPlayers();
    m_justExitedReplayAt = m_scheduler.nowSeconds();
    if (ICameraPlayer *master = m_rig.master())
        syncActiveCamera(master->currentTime());
}

void PlaybackSession::followReplayAfterEdit()
{
    if (!m_activeReplaySeg)
        return;
    const int index = indexOfSegment(m_edit, m_activeReplaySeg->id);
    // The same segment, unchanged and at the same timeline position, needs nothing.
    if (index >= 0 && m_edit.segments[size_t(index)] == *m_activeReplaySeg &&
        m_edit.positionOf(size_t(index)) == m_replayTimelineStart)
        return;
    // The replay under the playhead was deleted, changed or moved: the playhead shows what lies
    // there now (a replay again when it is still in one), playing or parked as before.
    seek(m_currentTime);
}

void PlaybackSession::exitReplay()
{
    m_replayTimer.stop();
    if (m_activeReplaySeg)
        if (ICameraPlayer *p = m_rig.player(m_activeReplaySeg->cameraLabel))
            p->pause();
    m_activeReplaySeg.reset();
    ICameraPlayer *master = m_rig.master();
    // Seeds the last master time from the master's position. The other cameras are neither seeked
    // nor restarted here.
    m_lastMasterTime = master ? std::optional<MediaTime>(master->currentTime()) : std::nullopt;
    m_host.setActiveCameraLabel(plainCameraLabel());
}

QString PlaybackSession::plainCameraLabel() const
{
    for (const EditSegment &segment : m_edit.segments)
        if (!segment.replaySourceStart)
            return segment.cameraLabel;
    // With no plain segment and no cameras, the result is an empty label.
    if (m_rig.labels().isEmpty())
        return QString();
    QStringList sorted = m_rig.labels();
    sorted.sort();
    return sorted.front();
}

void PlaybackSession::parkPlayersAtReplayAnchor(const EditSegment &segment)
{
    const int index = indexOfSegment(m_edit, segment.id);
    // A segment no longer in the edit parks nothing.
    if (index < 0)
        return;
    const double a = replayAnchorTime(m_edit, index);
    const MediaTime anchor = EditState::fromSeconds(a);
    const int holding = firstSegmentHolding(m_edit, a, true);
    const QString shown = holding >= 0 ? m_edit.segments[size_t(holding)].cameraLabel : QString();
    const MediaTime tolerance = MediaTime::fromSeconds(kParkTolerance, 600);
    for (const QString &label : m_rig.labels()) {
        if (label == segment.cameraLabel)
            continue;
        ICameraPlayer *p = m_rig.player(label);
        // The master and the camera the edit shows at the anchor get an exact seek, because they
        // are the ones that resume or are seen; the rest may land within 0.5 s.
        if (p == m_rig.master() || label == shown)
            p->seek(anchor);
        else
            p->seek(anchor, tolerance, tolerance);
    }
}

// --- Fast scrub --------------------------------------------------------------------------------

void PlaybackSession::startFastScrub()
{
    m_fastScrubTimer.stop();
    // The fast scrub moves the picture by seeking, so a gap jump under way no longer counts and
    // every camera is held at rate 0.
    m_gapJumpInFlight = false;
    setPlayersRate(0);
    m_fastScrubTimelineStart = EditState::secondsOf(m_currentTime);
    m_fastScrubWallStart = m_scheduler.nowSeconds();
    m_fastScrubSeeking = false;
    m_fastScrubTimer.start(kFastScrubInterval, [this] { fastScrubStep(); });
}

void PlaybackSession::stopFastScrub()
{
    m_fastScrubTimer.stop();
    m_fastScrubSeeking = false;
}

void PlaybackSession::fastScrubStep()
{
    if (!m_isPlaying || !m_fastScrubTimer.isRunning() || m_activeReplaySeg)
        return;
    // The playhead is extrapolated from the start at the plain rate: starting at 10 s, 2 s of wall
    // time at rate 150 reaches 310 s.
    double tl = m_fastScrubTimelineStart + (m_scheduler.nowSeconds() - m_fastScrubWallStart) * double(m_rate);
    const double d = EditState::secondsOf(m_duration);
    // The end is reached only with a known duration. At either end the playhead is clamped, the
    // rate is kept as the last pause's rate, reset to 1, and playback stops.
    const bool atEnd = m_rate > 0 && d > 0 && tl >= d;
    const bool atStart = m_rate < 0 && tl <= 0;
    if (atEnd || atStart) {
        setCurrentTime(atEnd ? m_duration : MediaTime::zero());
        stopFastScrub();
        m_rateAtLastPause = m_rate;
        m_rate = 1.0f;
        emit rateChanged();
        setPlayersRate(0);
        setIsPlaying(false);
        return;
    }
    tl = std::max(tl, 0.0);
    const MediaTime target = EditState::fromSeconds(tl);
    const MediaTime source = m_edit.sourceTime(target);
    const double s = EditState::secondsOf(source);
    const int holding = firstSegmentHolding(m_edit, s, false);
    // Once the playhead reaches a segment at or below the threshold, a replay, or no segment,
    // play() takes over normal playback from there.
    if (holding < 0 || m_edit.segments[size_t(holding)].speed <= kFastScrubSpeedThreshold ||
        m_edit.segments[size_t(holding)].replaySourceStart) {
        setCurrentTime(target);
        stopFastScrub();
        play();
        return;
    }
    setCurrentTime(target);
    syncActiveCamera(source);
    m_host.updateTelemetry(source);
    // One seek at a time: ticks meanwhile move the playhead, the shown camera and the telemetry,
    // but not the picture.
    if (m_fastScrubSeeking)
        return;
    ICameraPlayer *p = m_rig.player(m_host.activeCameraLabel());
    if (!p && !m_rig.labels().isEmpty())
        p = m_rig.player(m_rig.labels().front());
    if (!p)
        return;
    m_fastScrubSeeking = true;
    // Seeks within 80 ms after the target. After a reload the flag stays set until startFastScrub
    // or stopFastScrub clears it.
    p->seek(source, MediaTime::zero(), MediaTime::fromSeconds(0.08, 600),
            [this, players = m_players.current()](bool) {
                if (players.isCurrent())
                    m_fastScrubSeeking = false;
            });
}
