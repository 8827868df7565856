#pragma once

#include "highlights/CompilationBuild.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MasterClock;
class QThreadPool;
class VideoSink;

// Plays a built reel into a video sink: the reel editor's preview. The playhead runs on a
// clock (injectable; tests use a VirtualClock), and the frame under it is drawn through the
// same compositor as the export, at the size the sink's view asked for (capped at the reel's
// render size), so the burned-in overlays look as they will in the file.
//
// Frames are fetched and composed on one worker thread of the player's own (so a file's
// decoder keeps reading forward); at most one frame is in flight and the newest wanted frame
// wins, so a slow machine shows fewer frames, never late ones. Every seek and every change of
// the sink's size starts a new generation; a frame that comes back from an older one is
// dropped, so a frame from before a seek never shows after it.
//
// GUI thread only (the worker hands its frames back through a guarded::Route made here). The player owns the
// build result given to it and cancels the preview's map job when it goes. Destroying the
// player waits for the frame being composed, if any.
class ReelPreviewPlayer : public QObject
{
    Q_OBJECT

  public:
    // The source frames of one compositor request (see ReelFrameSource::frames); called on the
    // worker thread. Tracks without a frame are left out.
    using FrameFetcher = std::function<std::map<int32_t, QImage>(
        const CompilationCompositionInstruction *instruction, double reelTime, QSize renderSize)>;
    struct Dependencies {
        MasterClock *clock = nullptr; // null: a monotonic clock of the player's own
        FrameFetcher fetchFrames;     // empty: decode the reel's camera files
        // Where the second track of a dissolve decodes when the player decodes the camera files
        // (fetchFrames empty; required then); it outlives the player.
        QThreadPool *pool = nullptr;
    };

    ReelPreviewPlayer(ReelBuildResult reel, VideoSink &sink, Dependencies dependencies,
                      QObject *parent = nullptr);
    ~ReelPreviewPlayer() override;

    double duration() const { return m_reel.duration(); }
    int frameCount() const { return m_frameCount; }
    // The playhead, in reel seconds (0 to duration).
    double currentTime() const;
    bool isPlaying() const { return m_playing; }
    // Frame index of the picture the sink holds from this player; -1 before the first.
    int shownFrame() const { return m_shownFrame; }
    uint64_t generation() const { return m_generation; }
    // Frames composed but dropped because a seek or a resize came first.
    int staleFramesDropped() const { return m_dropped; }
    // No frame in flight and none waiting to be asked for.
    bool isIdle() const { return !m_inFlight && !m_wanted; }

    // Starts from the playhead (from the start when it stands at the end). Nothing for a reel
    // without frames.
    void play();
    void pause();
    void togglePlayPause();
    // Moves the playhead (clamped to 0…duration) and shows the frame there, playing or not.
    void seek(double seconds);
    // Moves the playhead by the clock and asks for the frame under it; at the end the player
    // pauses there and emits ended(). A timer calls it while playing; tests call it directly.
    void tick();

    // The frame index at reel time t: floor(t × rate), within 0…count − 1 (0 when empty).
    static int frameIndexAt(double t, int timescale, int frameCount);
    // The size frames are composed at for a view target: the reel size fitted into it, never
    // larger than the reel size; the reel size when the target is empty.
    static QSize previewRenderSize(QSize reelSize, QSize target);

  signals:
    void timeChanged(double seconds);
    void playingChanged(bool playing);
    // A frame reached the sink (reel seconds of that frame).
    void frameShown(double seconds);
    // Playback reached the end of the reel.
    void ended();

  private:
    struct Engine;
    void setPlayhead(double seconds);
    void want(int frame);
    void pump();
    void frameArrived(uint64_t generation, int frame, const QImage &image);
    void targetChanged();

    ReelBuildResult m_reel;
    VideoSink &m_sink;
    MasterClock *m_clock = nullptr;
    std::unique_ptr<MasterClock> m_ownClock;
    std::shared_ptr<Engine> m_engine; // used by the worker only, one job at a time
    std::unique_ptr<QThreadPool> m_worker;
    QTimer m_timer;
    int m_frameCount = 0;

    bool m_playing = false;
    double m_anchorSeconds = 0; // playhead when last anchored
    int64_t m_anchorNs = 0;     // clock instant of that anchor (playing)
    uint64_t m_generation = 1;
    std::optional<int> m_wanted; // newest frame asked for and not yet started
    bool m_inFlight = false;
    int m_requested = -1; // frame of the newest job started in this generation
    int m_shownFrame = -1;
    uint64_t m_serial = 0;
    int m_dropped = 0;
};
