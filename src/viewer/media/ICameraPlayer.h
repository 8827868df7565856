#pragma once

// moc cannot parse the C++20 headers MediaTime uses; it needs none of its members.
#ifndef Q_MOC_RUN
#include "platform/MediaTime.h"
#endif

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CompositionLayout;
class FrameFilter;
class MasterClock;
class VideoSink;

// One camera's player: plays the composition of one camera's minute files on the shared master
// clock, shows its frames through its video sink, and answers the engine's transport calls.
//
// Threading: every member is called on the GUI thread (the thread the player lives on). Every
// completion and observer callback runs later on that same thread, never inside the call that
// caused it. Two implementations: CameraPlayer (FFmpeg) and FakeCameraPlayer (virtual time).
//
// Time: source time of the composition, from zero to duration(). Rates are the engine's
// 32-bit floats: 0 paused, > 0 forward, < 0 backwards. The player clamps at both ends: when
// playback reaches the end (forward) or zero (backwards) it stops there (rate 0) and emits
// reachedEnd() once.
class ICameraPlayer : public QObject
{
    Q_OBJECT

  public:
    // The readiness of the player's item.
    enum class ItemStatus { unknown, readyToPlay, failed };
    // Whether the player is advancing its time.
    enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };

    // Runs exactly once on the GUI thread, after the call that started the work has returned.
    // finished is false when the work was interrupted: a seek by a later seek, a preroll by a
    // seek, a rate change or cancelPendingPrerolls(). A player destroyed first drops its
    // pending callbacks.
    using Completion = std::function<void(bool finished)>;
    using TimeObserver = std::function<void(const MediaTime &time)>;
    using ObserverToken = int;

    explicit ICameraPlayer(QObject *parent = nullptr) : QObject(parent) {}
    ~ICameraPlayer() override = default;

    // A fresh item identity (never 0, never repeated in the process). Any thread.
    static uint64_t makeItemIdentity();

    // Item ---------------------------------------------------------------------------------
    // An identity of the current item, unique in the process and stable for the player's
    // life; 0 means the player has no item.
    virtual uint64_t itemIdentity() const = 0;
    virtual bool hasItem() const { return itemIdentity() != 0; }
    // The composition the player plays (null when it has no item).
    virtual std::shared_ptr<const CompositionLayout> layout() const = 0;
    virtual ItemStatus status() const = 0;
    // The failure's English text when status() is failed; empty otherwise.
    virtual QString errorText() const = 0;
    // The item's length; an indefinite time until the status is readyToPlay (check
    // isNumeric() before using it).
    virtual MediaTime duration() const = 0;

    // Transport ----------------------------------------------------------------------------
    // The playhead: the target of a pending seek when one is pending; otherwise the clock's
    // position, clamped to [0, duration].
    virtual MediaTime currentTime() const = 0;
    virtual float rate() const = 0;
    virtual TimeControlStatus timeControlStatus() const = 0;
    // Sets the rate. All players whose rate is set in one pass on the GUI thread (one turn of
    // the event loop) start on the same master-clock instant. A non-finite rate counts as 0.
    // Cancels pending prerolls (their completions get false).
    virtual void setRate(float rate) = 0;
    virtual void pause() { setRate(0.0f); }
    virtual void play() { setRate(1.0f); }
    // Moves the playhead to time (clamped to [0, duration]). The frame shown is one whose time
    // lies in [time - toleranceBefore, time + toleranceAfter]; with zero tolerances it is the
    // frame whose display interval holds time. Invalid or negative tolerances count as zero,
    // positive infinity as "any frame". A seek interrupted by a later one completes with
    // false. Players seeked in one pass while playing continue together from the same
    // master-clock instant once all of them hold their frame.
    virtual void seek(const MediaTime &time, const MediaTime &toleranceBefore,
                      const MediaTime &toleranceAfter, Completion completion = {}) = 0;
    // Exact seek (zero tolerances).
    void seek(const MediaTime &time, Completion completion = {})
    {
        seek(time, MediaTime::zero(), MediaTime::zero(), std::move(completion));
    }
    // Fills the pipeline for playing at rate from the current time; completes (true) once the
    // first frames are decoded, false when cancelled by setRate or a seek.
    virtual void preroll(float rate, Completion completion) = 0;
    virtual void cancelPendingPrerolls() = 0;

    // Observation --------------------------------------------------------------------------
    // Calls observer with currentTime() every interval (a positive numeric time) while the
    // player advances, and once whenever the time jumps (seek completed, rate changed).
    // Returns a token for removeTimeObserver(); tokens are never reused by one player.
    virtual ObserverToken addPeriodicTimeObserver(const MediaTime &interval, TimeObserver observer) = 0;
    // Removes an observer; unknown tokens are ignored. No call of it runs afterwards.
    virtual void removeTimeObserver(ObserverToken token) = 0;

    // Picture ------------------------------------------------------------------------------
    // The sink that receives this player's frames; owned by the player, lives as long as it.
    virtual VideoSink *videoSink() const = 0;
    // The grading applied to every frame shown; null for none. Settable at any time; a paused
    // player shows its current frame again with the new filter.
    virtual void setFilter(std::shared_ptr<const FrameFilter> filter) = 0;
    virtual std::shared_ptr<const FrameFilter> filter() const = 0;
    // Frames whose time lies outside [low, high) seconds are not shown as the player advances,
    // nor when a pause makes the picture catch up with the clock: the picture holds the last
    // frame inside until a seek moves the player (the clock and the time observers go on). A
    // seek's own frame is always shown. ±infinity: no limit (the default). For edits whose
    // removed footage must never reach the screen, whatever the GUI thread's timer latency.
    virtual void setPresentationLimits(double /*lowSeconds*/, double /*highSeconds*/) {}

  signals:
    void statusChanged();
    // Playback reached the end (forward) or the start (backwards) and stopped there.
    void reachedEnd();
    void rateChanged();
};

// Builds the player of one camera. The engine is given one, so tests hand in fakes.
using CameraPlayerFactory = std::function<std::unique_ptr<ICameraPlayer>(
    const QString &cameraLabel, std::shared_ptr<const CompositionLayout> layout)>;
