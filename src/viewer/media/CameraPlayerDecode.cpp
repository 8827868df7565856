#include "platform/media/FrameRate.h"
#include "platform/media/GradingSnapshot.h"
#include "platform/media/PlanarFramePool.h"
#include "viewer/media/CameraPlayerCore.h"
#include "viewer/media/FrameScaler.h"
#include "viewer/media/PlaybackPacing.h"
#include "viewer/media/VideoSink.h"

#include <QThread>

extern "C" {
#include <libavutil/frame.h>
}

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace camera_player
{

namespace
{

// Decoded frames waiting to be shown forwards, whatever the rate.
constexpr size_t kQueuedFrames = 6;
// Backwards a group is decoded forwards from its key frame and shown newest first, so what a
// pass over it keeps is what it hands out; a pass that keeps fewer frames than the group has
// leaves the group to be decoded again for the frames below them (passes of 8 cost nearly three
// decodes a frame shown for groups of 36). A player may hold this much of decoded pictures
// backwards (its queue and the pass under way together): each group is decoded once, and the
// group below is decoded while the one above still shows, for the decodes of six cameras to
// run beside the pictures going up rather than between them. A kept frame is scaled at once to
// the size its sink shows (its planes, not yet a picture: the grading and the sink's size may
// still change before it goes up) into buffers of a pool, so a tile of six holds a fraction of
// the decoded size and the decoder's own pool stays at the few pictures it needs. 128 MiB is two
// groups of 36 frames kept at 1280x960; larger pictures keep fewer and decode some groups twice.
constexpr size_t kReverseHoldBytes = size_t(128) << 20;
constexpr size_t kReverseHoldFramesMax = 72;
constexpr size_t kReversePassFrames = 8; // the least a pass keeps
// Backwards, how many packets of a pass are decoded between looks at the clock.
constexpr size_t kReverseCheckPackets = 4;
constexpr int kDecoderThreads = 3;

struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

struct Decoded {
    FramePtr frame; // null for black
    double t = 0;   // composition seconds
    MediaTime time; // the same, exact
    double end = 0; // end of its display interval (estimate for frames)
    double group = -std::numeric_limits<double>::infinity(); // its group's key frame (forwards)
    QImage picture;                                          // scaled and graded for the sink once prepared
    QSize sourceSize; // the decoded picture's size where `frame` was kept smaller; else empty
    bool black() const { return !frame; }
};

class Decoder
{
  public:
    explicit Decoder(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    void run()
    {
        while (true) {
            bool rerender = false;
            uint64_t demuxSerial = 0;
            {
                std::unique_lock lock(m_core->mutex);
                if (m_core->quit)
                    return;
                demuxSerial = m_core->demuxSerial;
                if (m_core->decodeRepositioned) {
                    m_pos = m_core->position;
                    m_core->decodeRepositioned = false;
                    resetForPosition();
                }
                rerender = std::exchange(m_core->rerender, false);
            }
            if (rerender && m_shown) {
                m_shown->picture = QImage();
                show(*m_shown, false);
            }
            if (!m_landed)
                awaitLanding();
            bool worked = m_landed ? presentDue() : land();
            if (m_frames.size() < queueLimit() && !m_inputEnded && decodeStep()) {
                // Slow is not stuck: a camera that gets on with its decoding keeps holding the
                // others back rather than being left behind by them.
                m_core->presentation->progressed(m_core->nowNs());
                worked = true;
            } else {
                m_lastPacketNs = 0; // held by a full queue or the demuxer: not decoding
            }
            checkPrimed();
            if (!worked) {
                const int micros = waitMicros();
                std::unique_lock lock(m_core->mutex);
                if (m_core->quit || m_core->decodeRepositioned || m_core->rerender ||
                    m_core->primeRequested || m_core->demuxSerial != demuxSerial)
                    continue;
                // Paused, nothing is due until something changes (a seek, a rate, a size, the
                // grading, the demuxer's next item, quitting): each of those notifies.
                if (micros < 0)
                    m_core->wake.wait(lock);
                else
                    m_core->wake.wait_for(lock, std::chrono::microseconds(micros));
                ++m_core->wakeups;
            }
        }
    }

  private:
    // Positions ----------------------------------------------------------------------------
    void resetForPosition()
    {
        withdrawFromGroup();
        m_frames.clear();
        m_candidate.reset();
        m_block.reset();
        m_lead.reset();
        m_landed = false;
        m_inputEnded = false;
        m_skippingGroup = false;
        m_groupAt = -std::numeric_limits<double>::infinity();
        m_previousGroupAt = -std::numeric_limits<double>::infinity();
        m_giveUpGroupAt = std::numeric_limits<double>::quiet_NaN();
        m_reverseSkipFrom = std::numeric_limits<double>::quiet_NaN();
        m_reverseGroupAt = std::numeric_limits<double>::quiet_NaN();
        m_gated = false;
        m_packetSeconds = 0;
        m_lastPacketNs = 0;
        m_seenSkip = m_core->presentationGroup->lastSkipRequest();
        m_drops.reset(m_pos.direction);
        if (m_codec) {
            avcodec_flush_buffers(m_codec.get());
            // A still or a new start decodes every frame in full again.
            m_codec->skip_frame = AVDISCARD_DEFAULT;
            m_codec->skip_loop_filter = AVDISCARD_DEFAULT;
        }
    }

    double clockSeconds(float *rate, bool *held)
    {
        std::lock_guard lock(m_core->mutex);
        *rate = m_core->rate;
        *held = m_core->held;
        return m_core->clockSecondsLocked(m_core->nowNs());
    }

    // How long the loop may sleep when it has nothing to do; -1: until woken.
    int waitMicros()
    {
        float rate = 0;
        bool held = false;
        const double c = clockSeconds(&rate, &held);
        if (rate == 0)
            return -1;
        if (m_gated)
            return 1000; // another camera has yet to decode as far
        if (!m_landed || rate == 0 || held || m_frames.empty())
            return m_inputEnded || m_frames.size() >= kQueuedFrames ? 20000 : 2000;
        const double until = rate > 0 ? m_frames.front().t - c : c - m_frames.front().end;
        const double micros = until / std::abs(rate) * 1e6;
        return int(std::clamp(micros, 200.0, 5000.0));
    }

    // How many decoded frames may wait in the queue before the decoder stops for them: backwards
    // while playing, the groups below decoded ahead; landed and paused or waiting to start, a
    // few, leaving the processor to the cameras still landing. Waiting for the others' frames of
    // its instant does not stop it: the cameras wait for each other at nearly every frame, and a
    // group below started only in those moments between is started too late to go up in time.
    size_t queueLimit()
    {
        if (m_pos.direction > 0)
            return kQueuedFrames;
        if (m_landed) {
            std::lock_guard lock(m_core->mutex);
            if (m_core->rate >= 0 || m_core->held)
                return kQueuedFrames;
        }
        return std::max(kQueuedFrames, reverseHold());
    }

    // Backwards, how many decoded pictures of this camera's size the player may hold.
    size_t reverseHold() const
    {
        if (!m_codec || m_codec->width <= 0 || m_codec->height <= 0)
            return kReversePassFrames;
        // A kept picture's planes, their rows padded to 64 bytes as the pool lays them out.
        const QSize kept = keptSize(QSize(m_codec->width, m_codec->height));
        const size_t bytes = size_t((kept.width() + 63) & ~63) * size_t(kept.height()) * 3 / 2;
        if (bytes == 0)
            return kReversePassFrames;
        return std::clamp(kReverseHoldBytes / bytes, kReversePassFrames, kReverseHoldFramesMax);
    }

    // The size a frame decoded at `source` is kept at backwards: its sink's, unless that is no
    // smaller.
    QSize keptSize(const QSize &source) const
    {
        const QSize size = m_core->sink->scaledSize(source);
        if (size.isEmpty() || size.width() >= source.width() || size.height() >= source.height())
            return source;
        return size;
    }

    // Backwards: puts a kept frame's picture into a pooled frame of the size it is kept at, and
    // lets the decoder's own buffer go. A frame that cannot be put there stays as it is.
    void keepSmall(Decoded &d)
    {
        if (!d.frame || !d.sourceSize.isEmpty())
            return;
        const QSize source(d.frame->width, d.frame->height);
        FramePtr kept(m_kept.acquire(keptSize(source)).release());
        if (!kept)
            return;
        // Full-range footage stays full-range: the same planes, read as such.
        if (d.frame->format == AV_PIX_FMT_YUVJ420P)
            kept->format = AV_PIX_FMT_YUVJ420P;
        if (!m_scaler.scaleToPlanar(d.frame.get(), kept.get()))
            return;
        av_frame_copy_props(kept.get(), d.frame.get());
        d.frame = std::move(kept);
        d.sourceSize = source;
    }

    // Lands the pending position on its frame: the one whose interval holds the target, or
    // with tolerances the first one inside the window.
    bool land()
    {
        while (!m_frames.empty()) {
            Decoded &f = m_frames.front();
            if (m_pos.direction < 0) {
                Decoded landed = std::move(f);
                m_frames.pop_front();
                finishLanding(std::move(landed), m_pos.target);
                return true;
            }
            const double target = m_pos.targetSeconds;
            if (f.black()) {
                if (target < f.end - 1e-9) {
                    Decoded landed = std::move(f);
                    m_frames.pop_front();
                    finishLanding(std::move(landed), m_pos.target);
                    return true;
                }
                m_frames.pop_front();
                continue;
            }
            const bool tolerant = m_pos.toleranceBefore > 0 || m_pos.toleranceAfter > 0;
            if (tolerant && f.t >= target - m_pos.toleranceBefore - 1e-9 &&
                f.t <= target + m_pos.toleranceAfter + 1e-9) {
                Decoded landed = std::move(f);
                m_frames.pop_front();
                const MediaTime at = landed.time;
                finishLanding(std::move(landed), at);
                return true;
            }
            if (f.t <= target + 1e-9) {
                m_candidate = std::move(f);
                m_frames.pop_front();
                continue;
            }
            // The first frame after the target: the one before it holds the target.
            if (m_candidate) {
                Decoded landed = std::move(*m_candidate);
                m_candidate.reset();
                finishLanding(std::move(landed), m_pos.target);
            } else {
                Decoded landed = std::move(f);
                m_frames.pop_front();
                finishLanding(std::move(landed), m_pos.target);
            }
            return true;
        }
        if (m_inputEnded) {
            if (m_candidate) {
                Decoded landed = std::move(*m_candidate);
                m_candidate.reset();
                finishLanding(std::move(landed), m_pos.target);
            } else {
                Decoded black;
                black.t = m_pos.targetSeconds;
                black.time = m_pos.target;
                black.end = black.t;
                finishLanding(std::move(black), m_pos.target);
            }
            return true;
        }
        return false;
    }

    void finishLanding(Decoded frame, const MediaTime &at)
    {
        m_landed = true;
        show(frame, true);
        m_shown = std::move(frame);
        std::shared_ptr<MasterClock::StartGate> gate;
        int ticket = -1;
        {
            std::lock_guard lock(m_core->mutex);
            if (m_core->position.generation != m_pos.generation)
                return;
            m_core->landedGeneration = m_pos.generation;
            m_core->anchorTime = m_core->clampLocked(at);
            // Started while the seek was pending: the clock runs from the instant the players
            // were started together, not from whenever this one found its frame.
            if (m_core->rate == 0 || m_core->held)
                m_core->anchorNs = m_core->nowNs();
            m_core->endReported = false;
            gate = std::move(m_core->gate);
            ticket = m_core->gateTicket;
            m_core->gate.reset();
        }
        if (gate)
            gate->arrive(ticket);
        if (m_core->onLanded)
            m_core->onLanded(m_pos.generation, at);
    }

    // Playing ------------------------------------------------------------------------------
    bool presentDue()
    {
        float rate = 0;
        bool held = false;
        const double c = clockSeconds(&rate, &held);
        // Paused: the picture still catches up to the paused time, so every camera stops on
        // the frame of the same instant even when one was running late.
        const bool paused = rate == 0;
        if (held || (!paused && (rate > 0) != (m_pos.direction > 0))) {
            withdrawFromGroup();
            return false;
        }
        const bool forward = paused ? m_pos.direction > 0 : rate > 0;
        bool worked = false;
        const double low = m_core->presentLow;
        const double high = m_core->presentHigh;
        // Playing, a frame goes up only together with the other cameras' frames of its instant,
        // and a camera drops late frames no further than the furthest other camera has got.
        double limit =
            forward ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        int64_t now = 0;
        if (!paused) {
            worked = takeShownByOther(rate, c) || worked;
            if (forward)
                followGroupSkip(c, rate);
            else
                followReverseSkip(c, rate);
            now = m_core->nowNs();
            if (m_frames.empty() && m_inputEnded) {
                // At the end of its footage: it holds nobody back.
                withdrawFromGroup();
            } else {
                m_core->presentation->publish(rate, now);
                // Only what the others show already: one that offers the next frame waits for
                // this camera's frame before it, which goes up (a frame apart is in step)
                // rather than being dropped.
                limit = m_core->presentation->limit(rate, c, now, false);
            }
        } else {
            // Its frame another camera put up just before the pause is on screen already: not
            // shown (and counted) again as the picture catches up to the paused time.
            worked = takeShownByOther(rate, c) || worked;
            // Unless a start came meanwhile: the player has already made this camera count.
            std::lock_guard lock(m_core->mutex);
            if (m_core->rate == 0)
                withdrawFromGroup();
        }
        // Another camera has got as far as f already (a finite limit is some other camera's place).
        auto reachedByOther = [&](const Decoded &f) {
            if (!std::isfinite(limit))
                return false;
            return forward ? f.t <= limit + 1e-6 : f.t >= limit - 1e-6;
        };
        m_gated = false;
        // A frame past the limits in the direction of play is held back, also when a pause comes
        // after the clock passed them and the picture catches up (the engine moves the player on
        // across the removed footage it would show). A seek's own frame is shown by land().
        auto fenced = [&](const Decoded &f) { return forward ? f.t >= high - 1e-6 : f.t < low - 1e-6; };
        const double frame = FrameRate::frameDuration(m_frameRate).seconds();
        while (!m_frames.empty()) {
            // Playing, a frame may go up 0.1 ms early; paused, only the frame holding the time.
            const double early = paused ? 1e-9 : 1e-4;
            auto due = [&](const Decoded &f) { return forward ? f.t <= c + early : c < f.end - early; };
            if (!due(m_frames.front()) || fenced(m_frames.front()))
                break;
            if (m_frames.size() >= 2 && due(m_frames[1]) && !fenced(m_frames[1]) &&
                playback_pacing::dropFront(paused, reachedByOther(m_frames[1]))) {
                if (!retractOffer()) {
                    // Another camera put it up meanwhile: it is on screen, not dropped.
                    takeShownByOther(rate, c);
                    worked = true;
                    continue;
                }
                if (!m_frames.front().black())
                    m_drops.giveUp(m_frames.front().t);
                m_frames.pop_front();
                worked = true;
                continue;
            }
            if (paused) {
                Decoded f = std::move(m_frames.front());
                m_frames.pop_front();
                show(f, true);
                m_shown = std::move(f);
                worked = true;
                continue;
            }
            if (forward && !m_frames.front().black() && std::isfinite(m_frames.front().group) &&
                playback_pacing::abandonGroup(m_frames.front().t, c, rate)) {
                // Starved so long that the group's remaining pictures are far in the past: the
                // rest of it goes, for every camera, and all go on from the next key frame.
                const double group = m_frames.front().group, from = m_frames.front().t;
                m_seenSkip = m_core->presentationGroup->requestSkip(group, from);
                giveUpGroup(group, from);
                worked = true;
                continue;
            }
            if (!forward && !m_frames.front().black() &&
                playback_pacing::abandonGroup(m_frames.front().t, c, rate)) {
                // Backwards the same: what is left of this group goes, for every camera, and
                // the next group down (decoded already, or on its way) is played when it is not
                // too late itself.
                const double group =
                    std::isfinite(m_frames.front().group) ? m_frames.front().group : m_reverseGroupAt;
                requestReverseSkip(group);
                giveUpReverseFrom(group);
                worked = true;
                continue;
            }
            Decoded &f = m_frames.front();
            if (f.picture.isNull()) {
                // Ready to go up the moment the others are: the picture is made before this
                // camera offers the frame.
                prepare(f);
                worked = true;
            }
            if (!(m_offered == f.t)) {
                // Whichever camera shows this instant first puts this frame up with its own.
                m_offered = f.t;
                m_core->presentation->offer(f.t, f.end, presenter(f), m_core->nowNs());
            }
            const auto result =
                m_core->presentation->tryShow(f.t, f.end, frame, c, m_core->nowNs(), presenter(f));
            if (result == PresentationGroup::Member::Show::wait) {
                // A camera that waits for the others falls behind the clock with them: the
                // group skips ahead together when none of them keeps up.
                m_gated = true;
                const double lag = forward ? c - f.t : f.t - c;
                adaptToLag(lag, rate, c);
                break;
            }
            worked = true;
            if (result == PresentationGroup::Member::Show::shownByOther) {
                takeShownByOther(rate, c);
                continue;
            }
            m_offered = std::numeric_limits<double>::quiet_NaN();
            shownFront(rate, c);
        }
        m_core->dropped += m_drops.settle(c);
        if (!paused && m_frames.empty() && m_inputEnded)
            reportEndIfReached(rate, c);
        return worked;
    }

    // Puts the frame on this camera's sink; any camera of the group may call it.
    std::function<void()> presenter(const Decoded &f)
    {
        return [sink = m_core->sink, picture = f.picture, time = f.time, serial = ++m_serial] {
            sink->present(picture, time, serial);
        };
    }

    // The front frame went up (by this camera or another of its group).
    void shownFront(float rate, double c)
    {
        Decoded f = std::move(m_frames.front());
        m_frames.pop_front();
        ++m_core->presented;
        const double lag = rate > 0 ? c - f.t : f.t - c;
        m_shown = std::move(f);
        adaptToLag(lag, rate, c);
    }

    // Another camera showed this one's offered frame with its own: it is on screen.
    bool takeShownByOther(float rate, double c)
    {
        double t = 0;
        if (!m_core->presentation->shownByOther(&t))
            return false;
        m_offered = std::numeric_limits<double>::quiet_NaN();
        if (m_frames.empty() || std::abs(m_frames.front().t - t) > 1e-9)
            return false;
        shownFront(rate, c);
        return true;
    }

    // Takes back the offer of the front frame before it is dropped; false when it is already on
    // screen.
    bool retractOffer()
    {
        if (std::isnan(m_offered))
            return true;
        m_offered = std::numeric_limits<double>::quiet_NaN();
        return m_core->presentation->retract();
    }

    // Not landed yet: started already (with its position's direction, and not waiting at a
    // start gate), the camera holds the others back until it has its frame; else it holds
    // nobody back.
    void awaitLanding()
    {
        float rate = 0;
        bool started = false;
        {
            std::lock_guard lock(m_core->mutex);
            rate = m_core->rate;
            started = rate != 0 && !m_core->held && m_core->position.generation == m_pos.generation &&
                      (rate > 0) == (m_pos.direction > 0);
        }
        if (started)
            m_core->presentation->landing(rate, m_pos.targetSeconds, m_core->nowNs());
        else
            withdrawFromGroup();
        m_offered = std::numeric_limits<double>::quiet_NaN();
    }

    void withdrawFromGroup()
    {
        m_core->presentation->withdraw();
        m_offered = std::numeric_limits<double>::quiet_NaN();
    }

    // When decoding falls behind the clock it catches up on the frames of the group it is in
    // (every frame decoded still goes up); whole groups are given up only at their key frames
    // (see enterGroup). Behind, or fast enough that a softer picture goes unseen: no deblocking.
    void adaptToLag(double lag, float rate, double)
    {
        if (!m_codec || m_pos.direction < 0 || m_core->keyframesOnly)
            return;
        const double frame = FrameRate::frameDuration(m_frameRate).seconds();
        const bool late = lag > 2 * frame;
        m_codec->skip_loop_filter = late || std::abs(rate) >= 2 ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    }

    // Gives up the queued frames of [from, to): the front one only when no other camera has put
    // it up already.
    void giveUpQueued(double from, double to)
    {
        auto inside = [&](const Decoded &f) { return !f.black() && f.t >= from - 1e-6 && f.t < to - 1e-6; };
        if (!m_frames.empty() && inside(m_frames.front()) && !retractOffer()) {
            // Already on screen through another camera.
            m_shown = std::move(m_frames.front());
            m_frames.pop_front();
            ++m_core->presented;
        }
        for (auto it = m_frames.begin(); it != m_frames.end();) {
            if (inside(*it)) {
                m_drops.giveUp(it->t);
                it = m_frames.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Backwards: gives up the group whose key frame is at groupAt and everything above it, queued
    // or still to be handed out; a group below it decoded ahead stays.
    void giveUpReverseFrom(double groupAt)
    {
        if (std::isnan(groupAt))
            groupAt = -std::numeric_limits<double>::infinity();
        giveUpQueued(groupAt - 1e-6, std::numeric_limits<double>::infinity());
        if (m_block && m_block->from >= groupAt - 1e-6)
            giveUpReverseBlock();
    }

    // Backwards: gives up what the current group has yet to hand out.
    void giveUpReverseBlock()
    {
        if (!m_block)
            return;
        const double left = m_block->upper - m_block->from;
        if (m_landed)
            m_core->presentation->working(m_block->from);
        m_drops.giveUp(
            m_block->from,
            uint64_t(std::max(0.0, std::round(left / FrameRate::frameDuration(m_frameRate).seconds()))));
        m_block.reset();
        if (m_codec)
            avcodec_flush_buffers(m_codec.get());
    }

    // Another camera gave up the group of pictures that starts at groupAt: this one gives up the
    // same group, so they go on together from the next key frame instead of holding each other
    // back in turn.
    void followGroupSkip(double c, float rate)
    {
        double groupAt = 0, from = 0;
        const uint64_t number = m_core->presentationGroup->skipRequest(m_seenSkip, &groupAt, &from);
        if (number == 0)
            return;
        m_seenSkip = number;
        const double shown = m_shown ? m_shown->t : -std::numeric_limits<double>::infinity();
        // Only a request about the footage ahead of this camera, not one from before a seek.
        if (!m_codec || m_core->keyframesOnly || std::max(groupAt, from) <= shown ||
            groupAt > c + 5 * std::max(1.0f, std::abs(rate)))
            return;
        giveUpGroup(groupAt, std::max(from, shown + 1e-6));
    }

    // Backwards: the group whose key frame is at groupAt and everything above it is given up by
    // every camera of the clock, so all of them go on from the group below it together, however
    // far each had got with its own decoding.
    void requestReverseSkip(double groupAt)
    {
        if (std::isnan(groupAt))
            return;
        m_seenSkip = m_core->presentationGroup->requestSkip(groupAt);
    }

    // Another camera gave up, backwards, the group whose key frame is at target and what lies
    // above it: this one gives up the same footage.
    void followReverseSkip(double c, float rate)
    {
        double target = 0;
        const uint64_t number = m_core->presentationGroup->skipRequest(m_seenSkip, &target);
        if (number == 0)
            return;
        m_seenSkip = number;
        const double shown = m_shown ? m_shown->t : std::numeric_limits<double>::infinity();
        if (!playback_pacing::followReverseSkip(target, shown, c, rate))
            return;
        m_reverseSkipFrom = std::isnan(m_reverseSkipFrom) ? target : std::min(m_reverseSkipFrom, target);
        giveUpQueued(target - 1e-6, std::numeric_limits<double>::infinity());
        if (m_block && m_block->from >= target - 1e-6)
            giveUpReverseBlock();
    }

    // Gives up the group of pictures whose key frame is at groupAt, from the frame at `from` on.
    void giveUpGroup(double groupAt, double from)
    {
        const double eps = 1e-6;
        if (m_groupAt < groupAt - eps) {
            // Not there yet: the group is given up when its key frame comes.
            m_giveUpGroupAt = groupAt;
        } else if (m_groupAt <= groupAt + eps) {
            // Inside it: what the decoder holds of it comes out and goes with the rest.
            drain();
            giveUpQueued(from, std::numeric_limits<double>::infinity());
            m_skippingGroup = true;
        } else {
            // Already past it: only what is queued of it.
            giveUpQueued(from, m_groupAt);
        }
    }

    void reportEndIfReached(float rate, double c)
    {
        bool report = false;
        {
            std::lock_guard lock(m_core->mutex);
            const bool atEnd = rate > 0 ? c >= m_core->durationSeconds - 1e-9 : c <= 1e-9;
            if (atEnd && !m_core->endReported && m_core->rate == rate) {
                m_core->anchorTime =
                    rate > 0 ? m_core->clampLocked(MediaTime::fromSeconds(m_core->durationSeconds, 600000))
                             : MediaTime::zero();
                if (rate > 0 && m_core->layout)
                    m_core->anchorTime = m_core->layout->duration();
                m_core->anchorNs = m_core->nowNs();
                m_core->rate = 0;
                m_core->endReported = true;
                report = true;
            }
        }
        if (report && m_core->onEnd)
            m_core->onEnd();
    }

    void checkPrimed()
    {
        bool primed = false;
        {
            std::lock_guard lock(m_core->mutex);
            if (m_core->primeRequested && m_landed && m_core->landedGeneration == m_pos.generation &&
                m_core->position.generation == m_pos.generation &&
                (m_frames.size() >= 2 || m_inputEnded || m_frames.size() >= kQueuedFrames)) {
                m_core->primeRequested = false;
                primed = true;
            }
        }
        if (primed && m_core->onPrimed)
            m_core->onPrimed();
    }

    // Picture ------------------------------------------------------------------------------
    static int64_t threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    // Scales and grades the frame's picture for the sink, once.
    void prepare(Decoded &f)
    {
        if (!f.picture.isNull())
            return;
        const int64_t cpu0 = threadCpuNs();
        // Scaled once, straight into a pooled buffer of the sink's size; graded in place below,
        // and that same buffer goes to the sink and its view's paint.
        QImage image;
        if (f.frame) {
            m_sourceSize = f.sourceSize.isEmpty() ? QSize(f.frame->width, f.frame->height) : f.sourceSize;
            image = m_scaler.scale(f.frame.get(), m_core->sink->scaledSize(m_sourceSize));
        }
        if (image.isNull())
            image = m_scaler.blank(
                m_core->sink->scaledSize(m_sourceSize.isEmpty() ? QSize(160, 120) : m_sourceSize));
        std::shared_ptr<const GradingSnapshot> grading;
        std::function<void()> hook;
        {
            std::lock_guard lock(m_core->mutex);
            grading = m_core->grading;
            if (m_core->hasPictureHook)
                hook = m_core->pictureHook;
        }
        if (hook)
            hook();
        if (grading && f.frame)
            grading->apply(image);
        m_core->pictureNs += threadCpuNs() - cpu0;
        m_core->pictureBuffers.store(m_scaler.pool().made(), std::memory_order_relaxed);
        f.picture = std::move(image);
    }

    void show(Decoded &f, bool count)
    {
        prepare(f);
        m_core->presentation->shown(f.t, f.end);
        m_core->sink->present(f.picture, f.time, ++m_serial);
        if (count)
            ++m_core->presented;
    }

    // Decoding -----------------------------------------------------------------------------
    bool decodeStep()
    {
        if (m_block)
            return reverseStep();
        DemuxItem item;
        if (m_stash) {
            item = std::move(*m_stash);
            m_stash.reset();
        } else if (!m_core->queue.tryPop(item)) {
            return false;
        }
        if (item.generation < m_pos.generation)
            return true;
        // The demuxer is already serving a position this thread has not taken up yet: keep the
        // item for it (dropping it would lose the range's decoder set-up or its key frame).
        if (item.generation > m_pos.generation) {
            m_stash = std::move(item);
            return false;
        }
        switch (item.kind) {
        case DemuxItem::Kind::rangeStart:
            drain();
            startRange(item);
            break;
        case DemuxItem::Kind::packet:
            decodePacket(item);
            break;
        case DemuxItem::Kind::gap: {
            drain();
            Decoded black;
            black.t = item.from;
            black.time = MediaTime::fromSeconds(item.from, 600000);
            black.end = item.to;
            m_frames.push_back(std::move(black));
            break;
        }
        case DemuxItem::Kind::block: {
            // Given up by another camera already, or its newest frame too late: the whole group
            // is given up, by every camera.
            const bool followed = m_landed && item.from >= m_reverseSkipFrom - 1e-6;
            if (followed ||
                (m_landed &&
                 !enterReverseGroup(item.from, item.to - FrameRate::frameDuration(m_frameRate).seconds(),
                                    item.packets.size()))) {
                m_drops.giveUp(item.from, item.packets.size());
                // On its way down to the next group: it still counts for the others, who wait
                // for it there rather than going on without it.
                if (m_landed)
                    m_core->presentation->working(item.from);
                break;
            }
            m_reverseGroupAt = item.from;
            // Fast backwards: the key frame of each GOP only.
            if (m_landed && m_core->keyframesOnly && item.packets.size() > 1) {
                m_drops.giveUp(item.from, item.packets.size() - 1);
                item.packets.resize(1);
            }
            if (m_landed)
                m_core->presentation->working(item.to - FrameRate::frameDuration(m_frameRate).seconds());
            m_block = Block{std::move(item.packets), item.from, item.to, item.to, 0, {}};
            if (m_codec)
                avcodec_flush_buffers(m_codec.get());
            break;
        }
        case DemuxItem::Kind::end:
            drain();
            m_inputEnded = true;
            break;
        }
        return true;
    }

    void startRange(const DemuxItem &item)
    {
        m_lead.reset();
        m_rangeIndex = item.rangeIndex;
        m_timing = item.timing;
        m_frameRate = item.frameRate;
        if (m_codec && item.parameters == m_parameters) {
            avcodec_flush_buffers(m_codec.get());
            return;
        }
        m_codec.reset();
        m_parameters = item.parameters;
        const AVCodec *codec = avcodec_find_decoder(item.parameters->codec_id);
        if (!codec)
            return;
        CodecPtr ctx(avcodec_alloc_context3(codec));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), item.parameters.get()) < 0)
            return;
        ctx->thread_count = kDecoderThreads;
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
            return;
        m_codec = std::move(ctx);
    }

    // Whether the group whose first picture (in the direction of play) is at firstT is played:
    // while playing, a group the clock has left too far behind is given up whole.
    bool enterGroup(double firstT)
    {
        float rate = 0;
        bool held = false;
        const double c = clockSeconds(&rate, &held);
        if (held || rate == 0 || (rate > 0) != (m_pos.direction > 0))
            return true;
        return playback_pacing::playGroup(firstT, c, rate);
    }

    // Backwards: whether the group whose newest frame is at newestT is played, given that its
    // first pass decodes `packets` packets before that frame can go up.
    // Every camera of the clock plays or gives up the group alike: the first to come to it
    // decides.
    bool enterReverseGroup(double keyT, double newestT, size_t packets)
    {
        float rate = 0;
        bool held = false;
        const double c = clockSeconds(&rate, &held);
        if (held || rate >= 0 || m_pos.direction > 0)
            return true;
        const bool proposal =
            playback_pacing::playReverseGroup(newestT, c, rate, double(packets) * m_packetSeconds);
        // A group given up is not decoded, so the cost measured in a starved moment would give up
        // every group after it: it is trusted less with each group it gives up.
        if (!proposal)
            m_packetSeconds *= 0.5;
        return m_core->presentationGroup->decideGroup(keyT, proposal, m_core->nowNs());
    }

    void decodePacket(DemuxItem &item)
    {
        if (!m_codec)
            return;
        const bool key = item.packet->flags & AV_PKT_FLAG_KEY;
        if (m_landed && !key && m_core->keyframesOnly) {
            m_drops.giveUp(item.from);
            return;
        }
        if (key) {
            m_previousGroupAt = m_groupAt;
            m_groupAt = item.from;
            m_skippingGroup = false;
            const bool asked = std::abs(item.from - m_giveUpGroupAt) < 1e-6;
            if (asked)
                m_giveUpGroupAt = std::numeric_limits<double>::quiet_NaN();
            if (m_landed && (asked || !enterGroup(item.from))) {
                // The whole group is given up, by every camera of the clock.
                if (!asked)
                    m_seenSkip = m_core->presentationGroup->requestSkip(item.from);
                giveUpGroup(item.from, item.from);
            }
        }
        if (m_skippingGroup) {
            m_drops.giveUp(item.from);
            return;
        }
        runDecodeHook();
        ++m_core->decoded;
        if (avcodec_send_packet(m_codec.get(), item.packet.get()) < 0)
            return;
        receive(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), m_frames);
    }

    void runDecodeHook()
    {
        if (!m_core->hasDecodeHook)
            return;
        std::function<void()> hook;
        {
            std::lock_guard lock(m_core->mutex);
            hook = m_core->decodeHook;
        }
        if (hook)
            hook();
    }

    void drain()
    {
        if (!m_codec)
            return;
        avcodec_send_packet(m_codec.get(), nullptr);
        receive(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), m_frames);
        avcodec_flush_buffers(m_codec.get());
    }

    // Takes every frame the decoder has ready; keeps those inside the range and [from, to).
    // Backwards (keep > 0) the last `keep` of them: *received counts a pass's frames, and from
    // the keepFrom-th on they are kept small at once (those before it leave the ring unshown).
    void receive(double from, double to, std::deque<Decoded> &out, size_t keep = 0,
                 size_t *received = nullptr, size_t keepFrom = 0)
    {
        const auto &range = m_core->layout->ranges()[size_t(std::max(0, m_rangeIndex))];
        const double rangeAt = range.at.seconds();
        const double rangeEnd = range.end().seconds();
        const double frameDur = FrameRate::frameDuration(m_frameRate).seconds();
        while (true) {
            FramePtr frame(av_frame_alloc());
            if (!frame || avcodec_receive_frame(m_codec.get(), frame.get()) < 0)
                return;
            const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                continue;
            const MediaTime time = range.compositionTime(m_timing, pts);
            if (!time.isNumeric())
                continue;
            const double t = time.seconds();
            // A cut inside a frame's interval: the frame before the range's start is what shows
            // at its first instant.
            if (keep == 0 && t < rangeAt - 1e-9 && t >= from) {
                m_lead = Decoded{std::move(frame), rangeAt, range.at, rangeAt};
                continue;
            }
            if (m_lead && t >= rangeAt - 1e-9) {
                if (t > rangeAt + 1e-9) {
                    m_lead->end = std::min(t, m_lead->t + frameDur);
                    out.push_back(std::move(*m_lead));
                }
                m_lead.reset();
            }
            if (t < rangeAt - 1e-9 || t >= rangeEnd - 1e-9 || t < from - 1e-9 || t >= to - 1e-9)
                continue;
            Decoded d;
            d.frame = std::move(frame);
            d.group = t >= m_groupAt - 1e-6 ? m_groupAt : m_previousGroupAt;
            d.t = t;
            d.time = time;
            d.end = std::min(t + frameDur, rangeEnd);
            out.push_back(std::move(d));
            if (keep && out.size() > keep)
                out.pop_front();
            if (keep && (!received || (*received)++ >= keepFrom))
                keepSmall(out.back());
        }
    }

    // Backwards: decodes the block's GOP once per pass, keeping the last frames below the
    // pass's upper bound, then hands them over newest first.
    struct Block {
        std::vector<PacketPtr> packets;
        double from, to, upper;
        size_t next;
        std::deque<Decoded> ring;
        size_t keep = 0;                   // frames the pass under way keeps; 0 between passes
        size_t handed = 0;                 // frames handed out so far
        size_t received = 0, keepFrom = 0; // of the pass under way: see receive()
    };

    bool reverseStep()
    {
        Block &b = *m_block;
        if (!m_codec) {
            Decoded black;
            black.t = b.from;
            black.time = MediaTime::fromSeconds(b.from, 600000);
            black.end = b.to;
            m_frames.push_back(std::move(black));
            m_block.reset();
            return true;
        }
        if (m_landed && b.next % kReverseCheckPackets == 0 && reversePassTooLate(b)) {
            // Starved while a pass decodes, nothing of the group on screen meanwhile: the rest
            // of it goes, for every camera, before the clock leaves the cameras apart.
            const double group = b.from;
            requestReverseSkip(group);
            giveUpReverseFrom(group);
            return true;
        }
        if (b.next == 0 && b.keep == 0) {
            // A new pass: the whole rest of the group when it fits beside the frames still to
            // show, so it is decoded once, ahead of the clock.
            const size_t remaining = b.packets.size() > b.handed ? b.packets.size() - b.handed : 1;
            b.keep = playback_pacing::reversePassFrames(remaining, m_frames.size(), reverseHold(),
                                                        kQueuedFrames, kReversePassFrames);
            if (b.keep == 0)
                return false;
            const size_t below = framesBelow(b);
            b.keepFrom = below > b.keep ? below - b.keep : 0;
            b.received = 0;
        }
        if (b.next < b.packets.size()) {
            const int64_t before = m_core->nowNs();
            runDecodeHook();
            ++m_core->decoded;
            if (avcodec_send_packet(m_codec.get(), b.packets[b.next].get()) >= 0)
                receive(b.from, b.upper, b.ring, b.keep, &b.received, b.keepFrom);
            ++b.next;
            // What a packet costs on this machine now: from the end of the one before, when the
            // thread went straight on to it, so the other cameras' turns and the waits for the
            // processor count as well. Only while playing: landing and waiting to start, every
            // camera decodes at once and the decoders start their threads, which says little of
            // what a group costs once the cameras play.
            const int64_t after = m_core->nowNs();
            float rate = 0;
            bool held = false;
            clockSeconds(&rate, &held);
            if (m_landed && rate < 0 && !held) {
                const double took = double(after - (m_lastPacketNs > 0 ? m_lastPacketNs : before)) / 1e9;
                m_packetSeconds = m_packetSeconds > 0 ? 0.8 * m_packetSeconds + 0.2 * took : took;
                m_lastPacketNs = after;
            } else {
                m_lastPacketNs = 0;
            }
            return true;
        }
        avcodec_send_packet(m_codec.get(), nullptr);
        receive(b.from, b.upper, b.ring, b.keep, &b.received, b.keepFrom);
        avcodec_flush_buffers(m_codec.get());
        // Frames the packets' times did not foretell are made small now.
        for (Decoded &d : b.ring)
            keepSmall(d);
        if (b.ring.empty()) {
            m_block.reset();
            return true;
        }
        const double lowest = b.ring.front().t;
        // A pass that kept fewer frames than it could kept every frame below its bound.
        const bool whole = b.ring.size() < b.keep;
        double end = b.upper;
        for (auto it = b.ring.rbegin(); it != b.ring.rend(); ++it) {
            it->end = std::min(it->end, end);
            it->group = b.from;
            end = it->t;
            m_frames.push_back(std::move(*it));
        }
        b.handed += b.ring.size();
        b.ring.clear();
        b.keep = 0;
        if (whole || lowest <= b.from + 1e-9) {
            m_block.reset();
        } else {
            b.upper = lowest;
            b.next = 0;
        }
        return true;
    }

    // How many frames of the block a pass hands the ring: those its packets' times put in the
    // range and below the pass's bound.
    size_t framesBelow(const Block &b) const
    {
        const auto &range = m_core->layout->ranges()[size_t(std::max(0, m_rangeIndex))];
        const double rangeAt = range.at.seconds(), rangeEnd = range.end().seconds();
        size_t n = 0;
        for (const PacketPtr &p : b.packets) {
            const int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (pts == AV_NOPTS_VALUE)
                continue;
            const MediaTime time = range.compositionTime(m_timing, pts);
            if (!time.isNumeric())
                continue;
            const double t = time.seconds();
            n += t >= std::max(b.from, rangeAt) - 1e-9 && t < std::min(b.upper, rangeEnd) - 1e-9 ? 1 : 0;
        }
        return n;
    }

    // Whether the newest frame the block has yet to hand out is so late that the rest goes.
    bool reversePassTooLate(const Block &b)
    {
        float rate = 0;
        bool held = false;
        const double c = clockSeconds(&rate, &held);
        if (held || rate >= 0 || m_pos.direction > 0)
            return false;
        return playback_pacing::abandonGroup(b.upper - FrameRate::frameDuration(m_frameRate).seconds(), c,
                                             rate);
    }

    std::shared_ptr<Core> m_core;
    Position m_pos;
    bool m_landed = false;
    bool m_inputEnded = false;
    bool m_gated = false;                                        // a due frame waits for another camera
    double m_offered = std::numeric_limits<double>::quiet_NaN(); // the front frame offered to the group
    uint64_t m_seenSkip = 0; // the newest skip request of the group this camera has followed
    std::deque<Decoded> m_frames;
    std::optional<Decoded> m_candidate;
    std::optional<Decoded> m_shown;
    std::optional<Block> m_block;
    std::optional<DemuxItem> m_stash; // an item of a newer position than m_pos
    std::optional<Decoded> m_lead;    // the last frame before the current range's start
    bool m_skippingGroup = false;     // the packets up to the next key frame are given up
    double m_groupAt = -std::numeric_limits<double>::infinity(); // the last key frame sent to the decoder
    double m_previousGroupAt = -std::numeric_limits<double>::infinity(); // the one before it
    double m_giveUpGroupAt = std::numeric_limits<double>::quiet_NaN();   // a group another camera gave up
    // Backwards: groups whose key frame lies at or above this were given up by another camera.
    double m_reverseSkipFrom = std::numeric_limits<double>::quiet_NaN();
    double m_reverseGroupAt =
        std::numeric_limits<double>::quiet_NaN(); // the key frame of the group handed out
    double m_packetSeconds = 0;          // backwards, wall seconds a packet of a pass takes (a running mean)
    int64_t m_lastPacketNs = 0;          // when the last packet of a pass was done; 0 after a wait
    playback_pacing::DropLedger m_drops; // frames given up, counted as the clock passes them

    CodecPtr m_codec;
    ParametersPtr m_parameters;
    CompositionLayout::StreamClock m_timing;
    double m_frameRate = 36;
    int m_rangeIndex = -1;

    FrameScaler m_scaler;
    PlanarFramePool m_kept; // backwards, the pictures of kept frames
    QSize m_sourceSize;
    uint64_t m_serial = 0;
};

} // namespace

void runDecode(std::shared_ptr<Core> core)
{
    Decoder(std::move(core)).run();
}

} // namespace camera_player
