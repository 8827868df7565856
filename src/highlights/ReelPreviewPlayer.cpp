/*
 * Drives the reel preview: the playhead is an anchor (seconds plus a clock instant) that play,
 * pause, seek and tick move, and each move asks for the frame under it through want. pump starts
 * at most one compose job on the single-thread worker, passing the Engine, the frame's time, the
 * render size and the current generation. frameArrived presents the image only while that
 * generation still holds, then pumps again so the newest wanted frame follows. Seeks and sink
 * resizes bump the generation and reset m_requested, so the same frame index is composed anew.
 */
#include "highlights/ReelPreviewPlayer.h"

#include "highlights/CompilationVideoCompositor.h"
#include "highlights/ReelExporter.h"
#include "highlights/ReelFrameSource.h"
#include "platform/GuardedCall.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QThreadPool>

#include <algorithm>
#include <cassert>
#include <cmath>

// What the worker needs to compose frames. Only the worker touches it, one job at a time (the
// pool has one thread), so it needs no lock; the GUI thread only hands it on.
struct ReelPreviewPlayer::Engine {
    FrameFetcher fetch;
    InstructionList instructions;
    std::unique_ptr<CompilationVideoCompositor> compositor;

    // The compositor is rebuilt only when the asked size differs from its own, so steady playback
    // reuses one and a resize costs one new compositor.
    QImage compose(double t, QSize size)
    {
        if (!compositor || compositor->renderSize() != size)
            compositor = std::make_unique<CompilationVideoCompositor>(size);
        CompilationVideoCompositor::Request request;
        request.time = t;
        request.instruction = ReelExporter::instructionAt(instructions, t);
        if (fetch)
            request.sourceFrames = fetch(request.instruction.get(), t, size);
        // The pool's picture goes back to it when the copy handed out here is dropped.
        return compositor->render(request).copy();
    }
};

ReelPreviewPlayer::ReelPreviewPlayer(ReelBuildResult reel, VideoSink &sink, Dependencies dependencies,
                                     QObject *parent)
    : QObject(parent), m_reel(std::move(reel)), m_sink(sink), m_clock(dependencies.clock),
      m_engine(std::make_shared<Engine>()), m_worker(std::make_unique<QThreadPool>())
{
    if (!m_clock) {
        m_ownClock = std::make_unique<MasterClock>();
        m_clock = m_ownClock.get();
    }
    m_worker->setMaxThreadCount(1);
    m_frameCount = ReelExporter::frameCount(m_reel.duration(), m_reel.frameTimescale);
    m_engine->instructions = m_reel.instructions;
    m_engine->fetch = std::move(dependencies.fetchFrames);
    if (!m_engine->fetch && m_reel.composition) {
        assert(dependencies.pool && "a player that decodes the camera files is handed a pool");
        auto source = std::make_shared<ReelFrameSource>(m_reel.composition, *dependencies.pool);
        m_engine->fetch = [source](const CompilationCompositionInstruction *instruction, double t,
                                   QSize size) { return source->frames(instruction, t, size); };
    }
    m_timer.setTimerType(Qt::PreciseTimer);
    // Timer period in whole milliseconds: at 30 fps 1000 / 30 gives 33 ms, and a timescale of 0 or
    // less counts as 1 (1000 ms). The tick only reads the clock, so a late timer shows the right
    // frame and does not shift the playhead.
    m_timer.setInterval(std::max(1, 1000 / std::max(1, m_reel.frameTimescale)));
    connect(&m_timer, &QTimer::timeout, this, &ReelPreviewPlayer::tick);
    // Queued, so the new request runs from the event loop after the sink's signal has returned
    // rather than within it.
    connect(&m_sink, &VideoSink::targetChanged, this, &ReelPreviewPlayer::targetChanged,
            Qt::QueuedConnection);
    // The first picture, so the preview never opens on an empty frame.
    if (m_frameCount > 0)
        want(0);
}

ReelPreviewPlayer::~ReelPreviewPlayer()
{
    // The map job is cancelled first; clear() drops compose jobs not yet started and waitForDone()
    // blocks until the running one ends, before the worker pool is destroyed.
    if (m_reel.mapRenderTask)
        m_reel.mapRenderTask->cancel();
    m_worker->clear();
    m_worker->waitForDone();
}

double ReelPreviewPlayer::currentTime() const
{
    if (!m_playing)
        return m_anchorSeconds;
    // A clock reading before the anchor counts as no time elapsed; the sum is kept within
    // 0…duration.
    const double elapsed = double(m_clock->nowNs() - m_anchorNs) / 1e9;
    return std::clamp(m_anchorSeconds + std::max(0.0, elapsed), 0.0, duration());
}

void ReelPreviewPlayer::play()
{
    if (m_playing || m_frameCount == 0)
        return;
    // Playing from the end restarts at 0; seek also bumps the generation and asks for frame 0.
    if (m_anchorSeconds >= duration())
        seek(0);
    m_anchorNs = m_clock->nowNs();
    m_playing = true;
    m_timer.start();
    emit playingChanged(true);
}

void ReelPreviewPlayer::pause()
{
    if (!m_playing)
        return;
    m_anchorSeconds = currentTime();
    m_playing = false;
    m_timer.stop();
    // The last tick asked for the frame under the playhead as it was then; the picture left on
    // screen is the one under it now.
    if (m_frameCount > 0) {
        const int frame = frameIndexAt(m_anchorSeconds, m_reel.frameTimescale, m_frameCount);
        // No new request when this frame is already composing or already queued.
        if (frame != m_requested && frame != m_wanted.value_or(-1))
            want(frame);
    }
    emit playingChanged(false);
    emit timeChanged(m_anchorSeconds);
}

void ReelPreviewPlayer::togglePlayPause()
{
    m_playing ? pause() : play();
}

void ReelPreviewPlayer::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // Whatever is being composed belongs to the old playhead.
    ++m_generation;
    // Reset so the frame at the new playhead is asked for even when it equals the last frame
    // started, whose result will now be dropped.
    m_requested = -1;
    setPlayhead(std::clamp(seconds, 0.0, duration()));
    if (m_frameCount > 0)
        want(frameIndexAt(m_anchorSeconds, m_reel.frameTimescale, m_frameCount));
}

void ReelPreviewPlayer::setPlayhead(double seconds)
{
    m_anchorSeconds = seconds;
    m_anchorNs = m_clock->nowNs();
    emit timeChanged(seconds);
}

void ReelPreviewPlayer::tick()
{
    if (!m_playing)
        return;
    double t = currentTime();
    // The end check uses the clamped time, so the tick that passes the duration still asks for the
    // last frame before stopping.
    const bool atEnd = t >= duration();
    const int frame = frameIndexAt(t, m_reel.frameTimescale, m_frameCount);
    if (frame != m_requested && frame != m_wanted.value_or(-1))
        want(frame);
    if (atEnd) {
        m_anchorSeconds = duration();
        m_playing = false;
        m_timer.stop();
        emit playingChanged(false);
        emit timeChanged(m_anchorSeconds);
        emit ended();
        return;
    }
    emit timeChanged(t);
}

void ReelPreviewPlayer::want(int frame)
{
    m_wanted = frame;
    pump();
}

void ReelPreviewPlayer::pump()
{
    // With a job in flight a want only replaces m_wanted, so in-between frames are skipped and the
    // newest one runs once the job returns.
    if (m_inFlight || !m_wanted)
        return;
    const int frame = *m_wanted;
    m_wanted.reset();
    m_inFlight = true;
    m_requested = frame;
    // Frame 45 at 30 fps is asked for at 1.5 s.
    const double t = double(frame) / m_reel.frameTimescale;
    const QSize size = previewRenderSize(m_reel.renderSize, m_sink.targetSize());
    // Captured now; frameArrived compares it with the generation current when the image comes
    // back.
    const uint64_t generation = m_generation;
    guarded::runOn(
        *m_worker, this, [engine = m_engine, t, size] { return engine->compose(t, size); },
        [this, generation, frame](const QImage &image) { frameArrived(generation, frame, image); });
}

void ReelPreviewPlayer::frameArrived(uint64_t generation, int frame, const QImage &image)
{
    m_inFlight = false;
    // A stale result only counts as dropped; a null image from the current generation is not shown
    // but still frees the slot.
    if (generation != m_generation) {
        ++m_dropped;
    } else if (!image.isNull()) {
        // Frames are shown in the order they were asked for: the serial only grows.
        m_sink.present(image, MediaTime(frame, m_reel.frameTimescale), ++m_serial);
        m_shownFrame = frame;
        emit frameShown(double(frame) / m_reel.frameTimescale);
    }
    // Starts whatever was wanted while this job ran.
    pump();
}

void ReelPreviewPlayer::targetChanged()
{
    // The view changed size: compose the frame under the playhead again at the new size.
    ++m_generation;
    m_requested = -1;
    if (m_frameCount > 0)
        want(frameIndexAt(currentTime(), m_reel.frameTimescale, m_frameCount));
}

int ReelPreviewPlayer::frameIndexAt(double t, int timescale, int frameCount)
{
    if (frameCount <= 0 || timescale <= 0 || !std::isfinite(t))
        return 0;
    // The 1e-6 keeps a product landing just under a boundary, such as 2.9999999 for frame 3, from
    // flooring to the frame before; the clamp maps times past the end to the last frame.
    const double k = std::floor(t * timescale + 1e-6);
    return static_cast<int>(std::clamp(k, 0.0, double(frameCount - 1)));
}

QSize ReelPreviewPlayer::previewRenderSize(QSize reelSize, QSize target)
{
    if (reelSize.isEmpty() || target.isEmpty())
        return reelSize;
    // Fitting never enlarges: a 1920×1244 reel in a 3840×2160 view stays 1920×1244, in a 960×540
    // view it becomes about 833×540.
    const QSize fitted = VideoSink::scaledSize(reelSize, target, VideoSink::AspectMode::fit);
    if (fitted.width() >= reelSize.width() || fitted.height() >= reelSize.height())
        return reelSize;
    return fitted;
}
