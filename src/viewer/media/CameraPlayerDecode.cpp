#include "viewer/media/CameraPlayerDecoder.h"

namespace camera_player
{

void Decoder::run()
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
        if (rerender) {
            // Frames offered ahead were made for the old size or grading.
            retractOffers();
            for (Decoded &f : m_frames)
                f.picture = QImage();
            if (m_shown) {
                m_shown->picture = QImage();
                show(*m_shown, false);
            }
        }
        if (!m_landed)
            awaitLanding();
        bool worked = m_landed ? presentDue() : land();
        if (wantsDecode() && !m_inputEnded && decodeStep()) {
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
            if (m_core->quit || m_core->decodeRepositioned || m_core->rerender || m_core->primeRequested ||
                m_core->demuxSerial != demuxSerial)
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

void Decoder::resetForPosition()
{
    // Still started (a seek while playing, or a start that came before this thread took up the
    // position), it goes on counting for the others, now as landing at its new position: were
    // it withdrawn until its next look, the others would play on without it meanwhile, and the
    // frames they passed would be dropped when it caught up with them.
    awaitLandingLocked();
    m_frames.clear();
    m_candidate.reset();
    m_block.reset();
    m_lead.reset();
    m_landed = false;
    m_refilling = true;
    m_inputEnded = false;
    m_skippingGroup = false;
    m_groupAt = -std::numeric_limits<double>::infinity();
    m_previousGroupAt = -std::numeric_limits<double>::infinity();
    m_giveUpGroupAt = std::numeric_limits<double>::quiet_NaN();
    m_givenUpFrom = m_givenUpTo = std::numeric_limits<double>::quiet_NaN();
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
    m_refitThreads = true;
}

double Decoder::clockSeconds(float *rate, bool *held)
{
    std::lock_guard lock(m_core->mutex);
    *rate = m_core->rate;
    *held = m_core->held;
    return m_core->clockSecondsLocked(m_core->nowNs());
}

int Decoder::waitMicros()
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
    // Until the next frame falls due: everything else that gives it work (a frame of its queue
    // put up by another camera, the demuxer's next item for an empty queue, a seek, a rate)
    // either waits for that moment or wakes it.
    const double until = rate > 0 ? m_frames.front().t - c : c - m_frames.front().end;
    const double micros = until / std::abs(rate) * 1e6;
    return int(std::clamp(micros, 200.0, 50000.0));
}

size_t Decoder::burstFrames()
{
    if (!m_landed || m_pos.direction < 0)
        return 0;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->rate <= 0 || m_core->held)
            return 0;
    }
    return playback_pacing::runFrames(runFrameBytes(), kBurstBytes, kBurstFrames);
}

size_t Decoder::runFrameBytes() const
{
    if (!m_codec || m_codec->width <= 0 || m_codec->height <= 0)
        return 0;
    const QSize source(m_codec->width, m_codec->height);
    const QSize kept = keptSize(source);
    auto planes = [](const QSize &s) { return size_t(s.width()) * size_t(s.height()) * 3 / 2; };
    if (kept == source)
        return planes(source);
    return size_t(kept.width()) * size_t(kept.height()) * 4 + planes(kept);
}

bool Decoder::wantsDecode()
{
    const size_t burst = burstFrames();
    const size_t limit = m_pos.direction > 0 ? kQueuedFrames + burst : queueLimit();
    return playback_pacing::decodeNow(m_frames.size(), limit, burst, &m_refilling);
}

size_t Decoder::queueLimit()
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

bool Decoder::land()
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

void Decoder::finishLanding(Decoded frame, const MediaTime &at)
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

bool Decoder::presentDue()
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
            fellBehind();
            m_core->presentationGroup->gaveUp(m_core->nowNs());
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
        // Whichever camera shows this instant first puts this frame up with its own.
        offerAhead(1, fenced);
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
        shownFront(rate, c);
    }
    // The next frames too, so they go up on time while this camera is busy decoding: another
    // camera puts them up with its own.
    if (!paused && !m_frames.empty())
        worked = offerAhead(kOfferedAhead, fenced) || worked;
    m_core->dropped += m_drops.settle(c);
    if (!paused && m_frames.empty() && m_inputEnded)
        reportEndIfReached(rate, c);
    return worked;
}

std::function<void()> Decoder::presenter(const Decoded &f)
{
    // Counted as it goes up, whichever camera's thread puts it there. The player retires its
    // member, under the group's lock, before its core goes: no offer of it runs after that.
    return [sink = m_core->sink, core = m_core.get(), picture = f.picture, time = f.time, serial = f.serial] {
        sink->present(picture, time, serial);
        ++core->presented;
    };
}

void Decoder::shownFront(float rate, double c)
{
    Decoded f = std::move(m_frames.front());
    m_frames.pop_front();
    const double lag = rate > 0 ? c - f.t : f.t - c;
    m_shown = std::move(f);
    adaptToLag(lag, rate, c);
}

bool Decoder::takeShownByOther(float rate, double c)
{
    bool any = false;
    double t = 0;
    while (m_core->presentation->shownByOther(&t)) {
        const auto it = std::find_if(m_frames.begin(), m_frames.end(),
                                     [&](const Decoded &f) { return std::abs(f.t - t) <= 1e-9; });
        if (it == m_frames.end())
            continue;
        // The frames before it never went up: the others went on without them.
        for (auto n = it - m_frames.begin(); n > 0; --n) {
            if (!m_frames.front().black())
                m_drops.giveUp(m_frames.front().t);
            m_frames.pop_front();
        }
        shownFront(rate, c);
        any = true;
    }
    return any;
}

bool Decoder::offered(const Decoded &f) const
{
    if (std::isnan(m_offered))
        return false;
    return m_pos.direction < 0 ? f.t >= m_offered - 1e-9 : f.t <= m_offered + 1e-9;
}

bool Decoder::offerAhead(size_t count, const std::function<bool(const Decoded &)> &fenced)
{
    bool worked = false;
    const int64_t now = m_core->nowNs();
    for (size_t i = 0; i < std::min(count, m_frames.size()); ++i) {
        Decoded &f = m_frames[i];
        if (fenced(f))
            break;
        if (offered(f))
            continue;
        if (f.picture.isNull()) {
            prepare(f);
            worked = true;
        }
        m_offered = f.t;
        // Numbered as it is offered, after whatever this camera put up before: the sink keeps
        // the newest, whichever camera's thread puts the frames up.
        f.serial = ++m_serial;
        m_core->presentation->offer(f.t, f.end, presenter(f), now);
    }
    return worked;
}

bool Decoder::retractOffer()
{
    if (m_frames.empty() || !offered(m_frames.front()))
        return true;
    return m_core->presentation->retract(m_frames.front().t);
}

void Decoder::retractOffers()
{
    if (std::isnan(m_offered))
        return;
    m_core->presentation->retractUnshown();
    m_offered = std::numeric_limits<double>::quiet_NaN();
    // What another camera put up before the offers went is on screen.
    float rate = 0;
    bool held = false;
    const double c = clockSeconds(&rate, &held);
    takeShownByOther(rate, c);
}

void Decoder::awaitLanding()
{
    std::lock_guard lock(m_core->mutex);
    awaitLandingLocked();
}

void Decoder::awaitLandingLocked()
{
    const float rate = m_core->rate;
    const bool started = rate != 0 && !m_core->held && m_core->position.generation == m_pos.generation &&
                         (rate > 0) == (m_pos.direction > 0);
    if (started)
        m_core->presentation->landing(rate, m_pos.targetSeconds, m_core->nowNs());
    else
        withdrawFromGroup();
    m_offered = std::numeric_limits<double>::quiet_NaN();
}

void Decoder::withdrawFromGroup()
{
    m_core->presentation->withdraw();
    m_offered = std::numeric_limits<double>::quiet_NaN();
}

void Decoder::adaptToLag(double lag, float rate, double)
{
    if (!m_codec || m_pos.direction < 0)
        return;
    if (lag > playback_pacing::kCatchUpWallSeconds / 2 * std::abs(rate))
        fellBehind();
    const double frame = FrameRate::frameDuration(m_frameRate).seconds();
    const bool late = lag > 2 * frame;
    m_codec->skip_loop_filter = late || std::abs(rate) >= 2 ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

void Decoder::giveUpQueued(double from, double to)
{
    auto inside = [&](const Decoded &f) { return !f.black() && f.t >= from - 1e-6 && f.t < to - 1e-6; };
    // Those another camera put up already are on screen, not given up.
    retractOffers();
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (inside(*it)) {
            m_drops.giveUp(it->t);
            it = m_frames.erase(it);
        } else {
            ++it;
        }
    }
}

void Decoder::followGroupSkip(double c, float rate)
{
    double groupAt = 0, from = 0;
    const uint64_t number = m_core->presentationGroup->skipRequest(m_seenSkip, &groupAt, &from);
    if (number == 0)
        return;
    m_seenSkip = number;
    const double shown = m_shown ? m_shown->t : -std::numeric_limits<double>::infinity();
    // Only a request about the footage ahead of this camera, not one from before a seek.
    if (!m_codec || std::max(groupAt, from) <= shown || groupAt > c + 5 * std::max(1.0f, std::abs(rate)))
        return;
    giveUpGroup(groupAt, std::max(from, shown + 1e-6));
}

void Decoder::giveUpGroup(double groupAt, double from)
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
        // Already past it: what is queued of it, and what of it the decoder still holds as
        // it comes out.
        giveUpQueued(from, m_groupAt);
        m_givenUpFrom = from;
        m_givenUpTo = m_groupAt;
    }
}

void Decoder::reportEndIfReached(float rate, double c)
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

void Decoder::checkPrimed()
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

int64_t Decoder::threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void Decoder::prepare(Decoded &f, bool keepSmall)
{
    if (!f.picture.isNull())
        return;
    const int64_t cpu0 = threadCpuNs();
    // Scaled once, straight into a pooled buffer of the sink's size; graded in place below,
    // and that same buffer goes to the sink and its view's paint.
    QImage image;
    if (f.frame) {
        const bool decoded = f.sourceSize.isEmpty();
        m_sourceSize = decoded ? QSize(f.frame->width, f.frame->height) : f.sourceSize;
        const QSize size = m_core->sink->scaledSize(m_sourceSize);
        FramePtr kept;
        if (keepSmall && decoded && keptSize(m_sourceSize) == size && size != m_sourceSize) {
            kept = m_kept.acquire(size);
            // Full-range footage stays full-range: the same planes, read as such.
            if (kept && f.frame->format == AV_PIX_FMT_YUVJ420P)
                kept->format = AV_PIX_FMT_YUVJ420P;
        }
        bool didKeep = false;
        image = m_scaler.scale(f.frame.get(), size, kept.get(), &didKeep);
        if (didKeep) {
            av_frame_copy_props(kept.get(), f.frame.get());
            f.frame = std::move(kept);
            f.sourceSize = m_sourceSize;
        }
    }
    if (image.isNull())
        image =
            m_scaler.blank(m_core->sink->scaledSize(m_sourceSize.isEmpty() ? QSize(160, 120) : m_sourceSize));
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

void Decoder::show(Decoded &f, bool count)
{
    prepare(f);
    m_core->presentation->shown(f.t, f.end);
    m_core->sink->present(f.picture, f.time, ++m_serial);
    if (count)
        ++m_core->presented;
}

bool Decoder::decodeStep()
{
    // Flushed for a new position: nothing is in the decoder.
    if (std::exchange(m_refitThreads, false))
        fitThreads();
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
        if (followed || (m_landed && !enterReverseGroup(
                                         item.from, item.to - FrameRate::frameDuration(m_frameRate).seconds(),
                                         item.packets.size()))) {
            m_drops.giveUp(item.from, item.packets.size());
            // On its way down to the next group: it still counts for the others, who wait
            // for it there rather than going on without it.
            if (m_landed)
                m_core->presentation->working(item.from);
            break;
        }
        m_reverseGroupAt = item.from;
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

void Decoder::startRange(const DemuxItem &item)
{
    m_lead.reset();
    m_rangeIndex = item.rangeIndex;
    m_timing = item.timing;
    m_frameRate = item.frameRate;
    if (m_codec && item.parameters == m_parameters) {
        avcodec_flush_buffers(m_codec.get());
        return;
    }
    // What a frame costs is measured anew for pictures of another size.
    if (!m_parameters || !item.parameters || m_parameters->width != item.parameters->width ||
        m_parameters->height != item.parameters->height)
        m_frameCpuSeconds = 0;
    m_parameters = item.parameters;
    openCodec(wantedThreads());
}

void Decoder::openCodec(int threads)
{
    m_codec.reset();
    m_threads = 0;
    const AVCodec *codec = m_parameters ? avcodec_find_decoder(m_parameters->codec_id) : nullptr;
    if (!codec)
        return;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), m_parameters.get()) < 0)
        return;
    ctx->thread_count = threads;
    ctx->thread_type = threads > 1 ? FF_THREAD_FRAME | FF_THREAD_SLICE : 0;
    m_framePool.attach(ctx.get());
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return;
    m_codec = std::move(ctx);
    m_threads = threads;
    m_mayRelapse = m_behind && threads == 1;
}

int Decoder::wantedThreads()
{
    float rate = 0;
    bool held = false;
    clockSeconds(&rate, &held);
    const bool playing = m_landed && !held && rate != 0 && (rate > 0) == (m_pos.direction > 0);
    if (m_behind && rate != m_behindRate) {
        m_behind = false;
        m_relapses = 0;
        m_mayRelapse = false;
    }
    const bool behind = m_behind && double(m_core->nowNs() - m_behindNs) / 1e9 <
                                        playback_pacing::behindHoldWallSeconds(m_relapses);
    return playback_pacing::decoderThreads(playing, rate, m_frameRate, frameCpuSeconds(), behind);
}

void Decoder::fitThreads()
{
    if (!m_parameters)
        return;
    const int threads = wantedThreads();
    if (m_codec && threads == m_threads)
        return;
    openCodec(threads);
}

double Decoder::frameCpuSeconds() const
{
    if (m_frameCpuSeconds > 0 || !m_parameters)
        return m_frameCpuSeconds;
    // About what one thread of this machine's kind takes for an H.264 picture of that size.
    constexpr double kGuessSecondsPerPixel = 1.5e-9;
    return double(m_parameters->width) * double(m_parameters->height) * kGuessSecondsPerPixel;
}

void Decoder::fellBehind()
{
    float rate = 0;
    bool held = false;
    clockSeconds(&rate, &held);
    if (!m_behind || rate != m_behindRate) {
        m_relapses = 0;
        m_mayRelapse = false;
    } else if (m_mayRelapse && m_threads == 1) {
        // Behind again on the one thread it went back to.
        ++m_relapses;
        m_mayRelapse = false;
    }
    m_behind = true;
    m_behindNs = m_core->nowNs();
    m_behindRate = rate;
}

int Decoder::sendPacket(const AVPacket *packet)
{
    // One thread decodes the picture inside the call: its processor time is what a frame costs.
    const bool measure = packet && m_threads == 1;
    const int64_t cpu0 = measure ? threadCpuNs() : 0;
    const int result = avcodec_send_packet(m_codec.get(), packet);
    if (measure && result >= 0) {
        const double took = double(threadCpuNs() - cpu0) / 1e9;
        m_frameCpuSeconds = m_frameCpuSeconds > 0 ? 0.9 * m_frameCpuSeconds + 0.1 * took : took;
    }
    return result;
}

bool Decoder::enterGroup(double firstT)
{
    float rate = 0;
    bool held = false;
    const double c = clockSeconds(&rate, &held);
    if (held || rate == 0 || (rate > 0) != (m_pos.direction > 0))
        return true;
    // Every camera plays or gives up the group alike: the first to come to its key frame decides.
    // Deciding each for itself, cameras a moment apart could differ on a group the clock had
    // left behind by just the catch-up moment, and one that had entered it could miss the others'
    // request to give it up among the requests for the groups after it: it then held them all
    // back until it gave up the group's rest.
    const int64_t now = m_core->nowNs();
    const bool proposal =
        playback_pacing::playGroup(firstT, c, rate, m_core->presentationGroup->catchUpWallSeconds(now));
    return m_core->presentationGroup->decideGroup(firstT, proposal, now, rate,
                                                  PresentationGroup::passOf(c, rate, now));
}

void Decoder::decodePacket(DemuxItem &item)
{
    if (!m_codec)
        return;
    const bool key = item.packet->flags & AV_PKT_FLAG_KEY;
    if (key) {
        // Between two groups: the frames of the one before come out first.
        if (m_landed && wantedThreads() != m_threads) {
            drain();
            fitThreads();
            if (!m_codec)
                return;
        }
        m_previousGroupAt = m_groupAt;
        m_groupAt = item.from;
        m_skippingGroup = false;
        const bool asked = std::abs(item.from - m_giveUpGroupAt) < 1e-6;
        if (asked)
            m_giveUpGroupAt = std::numeric_limits<double>::quiet_NaN();
        if (m_landed && (asked || !enterGroup(item.from))) {
            // The whole group is given up, by every camera of the clock.
            if (!asked) {
                fellBehind();
                m_core->presentationGroup->gaveUp(m_core->nowNs());
                m_seenSkip = m_core->presentationGroup->requestSkip(item.from);
            }
            giveUpGroup(item.from, item.from);
        }
    }
    if (m_skippingGroup) {
        m_drops.giveUp(item.from);
        return;
    }
    runDecodeHook();
    ++m_core->decoded;
    if (sendPacket(item.packet.get()) < 0)
        return;
    const size_t queued = m_frames.size();
    receive(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), m_frames);
    if (m_landed && m_frames.size() > queued && playingForward()) {
        // Playing forwards nearly every frame goes up: its picture is made while the decoded
        // frame is still in the processor's cache, not frames later when it falls due. One
        // further on in a run keeps its planes at the picture's size instead of the decoded
        // frame; one not shown smaller keeps the decoded frame and is made a picture when it is
        // offered.
        for (size_t i = queued; i < m_frames.size(); ++i) {
            Decoded &f = m_frames[i];
            const bool further = i >= kQueuedFrames;
            if (further && f.frame && keptSize(QSize(f.frame->width, f.frame->height)) ==
                                          QSize(f.frame->width, f.frame->height))
                continue;
            prepare(f, further);
        }
    }
}

bool Decoder::playingForward()
{
    float rate = 0;
    bool held = false;
    clockSeconds(&rate, &held);
    return rate > 0 && !held && m_pos.direction > 0;
}

void Decoder::runDecodeHook()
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

void runDecode(std::shared_ptr<Core> core)
{
    Decoder(std::move(core)).run();
}

} // namespace camera_player
