#pragma once

#include "viewer/media/ICameraPlayer.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;
namespace camera_player
{
struct Core;
}

// The FFmpeg camera player: plays one camera's composition on the shared master clock.
//
// Two threads per player: a demuxer reading the ranges' files (bounded packet queue; backwards
// it reads one GOP at a time, newest first) and a decoder that lands seeks (with FFmpeg frame
// threads), shows each frame when the clock reaches it (a frame it is late for goes up as the
// decoding catches up; a group of pictures the clock has left far behind is given up whole, by
// every camera of the clock: see playback_pacing), shrinks it to the size the sink's view asks for
// (PlaneShrinker) and converts it in libswscale, and hands it to the sink. Playing a rate one
// thread decodes with room to spare it decodes with one, as a plain decode does; faster, or once
// behind, with frame threads. Every rate backwards, as forwards, decodes every frame: each group
// once from its key frame, shown newest first from the frames it kept. A player started before it has decoded the
// frame of its position holds the other players of its clock at theirs until it has (see
// PresentationGroup), so a busy machine starts them late together, never apart. Empty ranges and
// files that cannot be read show black while the clock runs. At most a fixed number of decoded
// frames is held, whatever the rate (backwards, up to 128 MiB of them). The object itself lives on
// the GUI thread; see ICameraPlayer for the contract.
//
// Destroying a player returns at once: its threads are told to quit and end on their own, on
// what they share with it (see detachedthread, which the program waits for as it exits).
class CameraPlayer : public ICameraPlayer
{
    Q_OBJECT

  public:
    // How much nicer than the thread that makes the player its threads run (Linux).
    static constexpr int kNiceness = 3;

    // The clock must outlive the player.
    CameraPlayer(MasterClock *clock, std::shared_ptr<const CompositionLayout> layout,
                 QObject *parent = nullptr);
    ~CameraPlayer() override;
    // Makes a decoding player per camera on `clock` (which must outlive the players).
    static CameraPlayerFactory factory(MasterClock &clock);

    uint64_t itemIdentity() const override { return m_identity; }
    std::shared_ptr<const CompositionLayout> layout() const override { return m_layout; }
    ItemStatus status() const override { return m_status; }
    QString errorText() const override { return m_error; }
    MediaTime duration() const override;
    MediaTime currentTime() const override;
    float rate() const override;
    TimeControlStatus timeControlStatus() const override;
    void setRate(float rate) override;
    using ICameraPlayer::seek;
    void seek(const MediaTime &time, const MediaTime &toleranceBefore, const MediaTime &toleranceAfter,
              Completion completion = {}) override;
    void preroll(float rate, Completion completion) override;
    void cancelPendingPrerolls() override;
    ObserverToken addPeriodicTimeObserver(const MediaTime &interval, TimeObserver observer) override;
    void removeTimeObserver(ObserverToken token) override;
    VideoSink *videoSink() const override { return m_sink; }
    void setFilter(std::shared_ptr<const FrameFilter> filter) override;
    std::shared_ptr<const FrameFilter> filter() const override { return m_filter; }
    void setPresentationLimits(double lowSeconds, double highSeconds) override;

    // Frames shown and frames dropped (late or skipped) since the player was made. Any thread.
    uint64_t presentedFrames() const;
    uint64_t droppedFrames() const;
    // Packets handed to the decoder since the player was made: backwards a group may be decoded
    // more than once for the frames it shows, so this is what playing cost. Any thread.
    uint64_t decodedPackets() const;
    // CPU seconds spent turning shown frames into pictures (scaling, grading). Any thread.
    double pictureCpuSeconds() const;
    // Picture buffers made since the player was made: the pictures are drawn from a pool, so
    // this stays put during steady playback (and grows only when the view's size changes or
    // every pooled buffer is still held elsewhere). Any thread.
    uint64_t pictureBuffersMade() const;
    // How often the player's threads woke from a wait. Paused with nothing to do they sleep.
    uint64_t threadWakeups() const;
    // Runs on the decode thread before each packet is decoded (forwards): a probe that holds or
    // slows one camera's decoder. Any thread.
    void setDecodeHook(std::function<void()> hook);
    // Runs on the decode thread while a frame's picture is made, once its grading is taken: a
    // probe that holds a decoder mid-frame. Any thread.
    void setPictureHook(std::function<void()> hook);

  private:
    void reposition(const MediaTime &target, double toleranceBefore, double toleranceAfter, int direction);
    void onLanded(uint64_t generation, const MediaTime &landed);
    void onPrimed();
    void onEnd();
    void publishGrading(); // hands m_filter's current state to the decoder
    void onStatus(bool ok, const QString &error);
    void notifyJump();
    void completeSeek(bool finished);
    void failPrerolls();

    MasterClock *m_clock;
    std::shared_ptr<const CompositionLayout> m_layout;
    uint64_t m_identity;
    VideoSink *m_sink;
    std::shared_ptr<camera_player::Core> m_core;

    ItemStatus m_status = ItemStatus::unknown;
    QString m_error;
    std::shared_ptr<const FrameFilter> m_filter;

    // GUI-thread bookkeeping of the pending seek and prerolls.
    uint64_t m_seekGeneration = 0; // generation of the caller's pending seek, 0 for none
    Completion m_seekCompletion;
    std::vector<Completion> m_prerolls;
    int m_direction = 1;

    struct Observer {
        QTimer *timer;
        TimeObserver fn;
    };
    std::map<ObserverToken, Observer> m_observers;
    ObserverToken m_nextToken = 1;
};
