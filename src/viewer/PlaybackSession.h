#pragma once

#ifndef Q_MOC_RUN
#include "platform/MediaTime.h"
#include "viewer/EditState.h"
#endif

#include "platform/RepeatingTimer.h"
#include "viewer/Staleness.h"
#include "viewer/media/ICameraPlayer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CameraRig;
class FrameFilter;
class IAudioLanes;
class UserDefaults;
class Scheduler;

// Plays one event's edit on its cameras: the transport (play, pause, rate, seek, step), the
// playhead and the master camera's periodic report that applies the edit while the cameras
// play (jumps over removed ranges, the stops at both ends, each segment's speed, the LUT taken
// off the cameras at speed); replays, which play one camera on a clock of their own while the
// others wait at the replay's anchor; the fast scrub of segments faster than 100x; the hover
// skim; the synchronised start of every camera on one frame.
//
// It owns the transport state and the deferred steps of all of these: each step holds a token
// of the events that void it (a reload of the players, a pause, a seek, a newer start or jump)
// and does nothing once one happened. It borrows the edit, the duration, the cameras, the audio
// lanes, the clock and the settings from the model that owns it, and asks the model (Host) for
// what belongs to the model's other parts: the camera shown large, the telemetry, the mirror.
//
// GUI thread only: the players' completions and the clock's calls arrive there.
class PlaybackSession : public QObject
{
    Q_OBJECT

  public:
    class Host
    {
      public:
        virtual QString activeCameraLabel() const = 0;
        // `announceSame`: the change is told even when the camera stays the same (a jump's cut).
        virtual void setActiveCameraLabel(const QString &label, bool announceSame = false) = 0;
        // Shows the telemetry sample of a source time.
        virtual void updateTelemetry(const MediaTime &source) = 0;
        // While plates are marked every frame must be the exact one the keyframes are stamped on.
        virtual bool markingPlates() const = 0;
        // Whether the music lane has begun at the playhead.
        virtual bool musicLaneUnderPlayhead() const = 0;
        // The split comparison's mirror, driven with the cameras; null without one.
        virtual ICameraPlayer *splitMirrorPlayer() const = 0;

      protected:
        ~Host() = default;
    };
    // Borrowed; every part outlives the session.
    struct Parts {
        const EditState &edit;
        const MediaTime &duration; // the edit's
        CameraRig &rig;
        IAudioLanes &lanes;
        Scheduler &scheduler;
        UserDefaults &defaults;
        Host &host;
    };
    // A start that play() held back behind a running skim seek; it begins when the seek is done.
    struct PendingPlaybackStart {
        MediaTime src;
        float rate = 1.0f;
    };
    static constexpr double kObserverInterval = 0.05;

    explicit PlaybackSession(Parts parts, QObject *parent = nullptr);
    ~PlaybackSession() override;

    // --- Transport ---
    bool isPlaying() const { return m_isPlaying; }
    MediaTime currentTime() const { return m_currentTime; }
    float rate() const { return m_rate; }
    void play();
    // Stops playback; with updatingTime the playhead is taken from the master player. Paused
    // during a jump over a removed range, every camera is brought to the jump's far side.
    void pause(bool updatingTime = true);
    // Stores the rate; while playing, sets it times the playhead segment's speed on every player
    // (in a playing replay, on the replay's camera, the replay going on from where it stands).
    // Cameras standing still for a jump over a removed range or after a replay take it when they
    // start again.
    void setRate(float rate);
    // Clamps into 0...duration, moves every player to the matching source time and the playhead.
    // Playing, cameras that stood still (a replay, the fast scrub, a jump) start again once they
    // hold the new frame, unless the target is a replay or a fast segment of its own.
    void seek(const MediaTime &timeline);
    // Moves the playhead by n frames (negative: backwards) on the frame grid; a single step goes
    // to the next or previous frame the edit shows (the camera's real frame when its index is
    // built): within the segment under the playhead, or onto the neighbouring segment's first or
    // last frame, replays included.
    void step(int frames);
    // Publishes the playhead without moving the players (an edit that keeps the picture).
    void setCurrentTime(const MediaTime &t);
    float rateAtLastPause() const { return m_rateAtLastPause; }
    bool needsFirstPlayPreroll() const { return m_needsFirstPlayPreroll; }
    // Raised by frame-by-frame gestures (the scroll jog): the next start tolerates half a second
    // and prerolls the cameras.
    void setNeedsFirstPlayPreroll(bool needed) { m_needsFirstPlayPreroll = needed; }

    // --- Players ---
    // Forgets every step under way for the players about to be replaced (call before the rig
    // rebuilds them), and the observer of the old master.
    void forgetPlayers();
    // Stopped at `start` at rate 1, the next start prerolling: footage newly loaded.
    void standStillAt(const MediaTime &start);
    // The master's periodic report (every kObserverInterval) drives playbackTick while playing.
    void addTimeObserver();
    void removeTimeObserver();
    // Brings every player (and the split mirror) to the source time of a timeline time, or to
    // exactSource; completion runs on the GUI thread once all seeks finished, unless the
    // players are replaced first.
    void syncPlayers(const MediaTime &timeline, bool frameTolerant, std::optional<MediaTime> exactSource,
                     std::function<void()> completion);
    // Seeks every player (a camera whose replay covers the time into the replayed range) and
    // sets the playhead to the timeline time of the source time.
    void seekAllPlayers(const MediaTime &source);
    // Shows the camera the edit shows at a source time.
    void syncActiveCamera(const MediaTime &source);

    // --- The playback tick ---
    // One report of the master's source time: publishes the playhead, jumps removed ranges,
    // enters replays and the fast scrub, stops at both ends, re-applies the segment's rate.
    void playbackTick(const MediaTime &source, ICameraPlayer *player);
    std::optional<MediaTime> pendingGapSeekTarget() const { return m_pendingGapSeekTarget; }
    std::optional<MediaTime> lastMasterTime() const { return m_lastMasterTime; }
    // Wall-clock milliseconds from each gap jump to the restart of the cameras.
    const std::vector<double> &gapJumpLatenciesMs() const { return m_gapJumpLatenciesMs; }

    // --- The LUT at speed ---
    // Removes the LUT grading from the cameras above 8x and gives the same filters back at or
    // below it.
    void updateLUTBypass(float speed);
    bool lutBypassedForSpeed() const { return m_lutBypassedForSpeed; }
    // Gives a camera the grading, or while the bypass runs keeps it for the bypass's end.
    void grade(ICameraPlayer *player, const std::shared_ptr<const FrameFilter> &filter);

    // --- Replays and the fast scrub ---
    std::optional<EditSegment> activeReplaySegment() const { return m_activeReplaySeg; }
    bool isSettlingAfterReplay() const { return m_isSettlingAfterReplay; }
    bool isFastScrubbing() const { return m_fastScrubTimer.isRunning(); }
    void enterReplay(const EditSegment &segment, double timelineStart, double offset);
    void exitReplay();
    // After the segments changed: a replay the playhead is in that was deleted, changed or moved
    // is left and the playhead's picture set right again.
    void followReplayAfterEdit();
    void startFastScrub();
    void stopFastScrub();

    // --- Hover skim ---
    // While stopped, shows the frames under the hovered timeline time in every camera (within a
    // frame), or with nullopt (the hover ended) brings them back to the playhead exactly. One
    // seek at a time; hover times arriving meanwhile are merged into the latest. The playhead
    // does not move.
    void skim(std::optional<MediaTime> timeline);
    bool skimSeekInFlight() const { return m_skimSeekInFlight; }
    std::optional<MediaTime> pendingSkimTime() const { return m_pendingSkimTime; }
    std::optional<PendingPlaybackStart> pendingPlaybackStart() const { return m_pendingPlaybackStart; }

  signals:
    void isPlayingChanged();
    void currentTimeChanged();
    void rateChanged();

  private:
    // Transport (PlaybackSession.cpp)
    void setIsPlaying(bool playing);
    void setPlayersRate(float rate); // every camera and the split mirror
    // Seeks every camera but the master, and the split mirror, to `time`; `then` runs once all
    // have arrived (at once when there are none).
    void seekOthersThen(const ICameraPlayer *master, const MediaTime &time, std::function<void()> then);
    void applyPresentationLimits(double sourceSeconds);
    // The tick (PlaybackSessionTick.cpp)
    void scheduleEarlyGapJump(double sourceSeconds, float playRate, int fps);
    void runGapJump(const MediaTime &next, const MediaTime &timeline, const QString &camera);
    void stopAtStart();
    void stopAtEnd();
    // Replays and the fast scrub (PlaybackSessionReplay.cpp)
    void parkPlayersAtReplayAnchor(const EditSegment &segment);
    void beginReplayPlayback(const EditSegment &segment, double offset);
    void startReplayClock(const EditSegment &segment);
    void replayTick(const EditSegment &segment, double duration);
    void finishReplay();
    // The camera an edit shows outside replays: its first plain segment's, else the first by name.
    QString plainCameraLabel() const;
    void restartAfterReplay(float speed); // the cameras at the rate then, times speed
    void fastScrubStep();
    // Synchronised start and skim (PlaybackSessionStart.cpp)
    void startPlayersInSync(const MediaTime &source, float rate);
    void prerollThenBegin(float rate, Staleness::Token start);
    void beginPlayback(float rate);
    void startPictureNow(float rate);
    void pumpSkimSeek();
    void skimSeekDidFinish();

    const EditState &m_edit;
    const MediaTime &m_duration;
    CameraRig &m_rig;
    IAudioLanes &m_lanes;
    Scheduler &m_scheduler;
    UserDefaults &m_defaults;
    Host &m_host;

    // What makes deferred steps void; each step holds a token of the kinds that apply to it.
    Staleness m_players; // a reload of the players (and the session's end): every step
    Staleness m_moves;   // a pause, a seek: a seek's audio restart, an early gap jump
    Staleness m_starts;  // a pause, a newer start: a start's steps
    Staleness m_jumps;   // a pause, a seek, a start, a newer jump: a gap jump's restart
    Staleness m_settles; // a newer settling after a replay: the settling's restart

    MediaTime m_currentTime = MediaTime::zero();
    bool m_isPlaying = false;
    float m_rate = 1.0f;
    float m_rateAtLastPause = 1.0f;
    bool m_needsFirstPlayPreroll = true;

    QPointer<ICameraPlayer> m_observedPlayer;
    std::optional<ICameraPlayer::ObserverToken> m_timeObserverToken;
    double m_lastObserverWallTime = -1e9;
    double m_justExitedReplayAt = -1e9;
    std::optional<MediaTime> m_lastMasterTime;

    std::optional<MediaTime> m_pendingGapSeekTarget;
    double m_gapJumpStartedAt = 0;
    bool m_earlyGapJumpArmed = false;
    bool m_gapJumpInFlight = false; // from a jump's start to its cameras' restart
    std::vector<double> m_gapJumpLatenciesMs;

    bool m_lutBypassedForSpeed = false;
    std::map<uint64_t, std::shared_ptr<const FrameFilter>> m_savedFilters; // by player item

    std::optional<EditSegment> m_activeReplaySeg;
    double m_replayTimelineStart = 0;
    double m_replayWallStart = 0;
    bool m_wasPlayingBeforeReplay = false;
    bool m_isSettlingAfterReplay = false;
    RepeatingTimer m_replayTimer;

    double m_fastScrubWallStart = 0;
    double m_fastScrubTimelineStart = 0;
    bool m_fastScrubSeeking = false;
    RepeatingTimer m_fastScrubTimer;

    std::optional<MediaTime> m_pendingSkimTime;
    bool m_pendingSkimFlush = false;
    bool m_skimSeekInFlight = false;
    std::optional<PendingPlaybackStart> m_pendingPlaybackStart;
};
