/*
 * Simulates a camera player on a virtual clock. Its time comes from an anchor (a source time and
 * the clock instant it held) advanced by the rate. onClockAdvanced runs on the clock's advanced
 * signal and after each seek and preroll; it lands due seeks and prerolls, stops playback at the
 * end and fires observers. A seek issued while playing joins the clock's start gate and holds its
 * target until reanchor releases it. Completions and observer calls are posted through
 * guarded::post, and every transport call is recorded in m_calls.
 */
#include "viewer/media/FakeCameraPlayer.h"

#include "model/CompositionLayout.h"
#include "platform/GuardedCall.h"
#include "viewer/media/VideoSink.h"
#include "viewer/media/VirtualClock.h"

#include <cmath>

namespace
{

// True only for a valid tolerance that is positive infinity or a numeric time above zero; invalid,
// zero and negative tolerances count as exact.
bool isPositiveTolerance(const MediaTime &t)
{
    return t.isValid() && (t.isPositiveInfinity() || (t.isNumeric() && t > MediaTime::zero()));
}

} // namespace

FakeCameraPlayer::FakeCameraPlayer(VirtualClock *clock, Options options, QObject *parent)
    : FakeCameraPlayer(clock, nullptr, std::move(options), parent)
{
}

FakeCameraPlayer::FakeCameraPlayer(VirtualClock *clock, std::shared_ptr<const CompositionLayout> layout,
                                   Options options, QObject *parent)
    : ICameraPlayer(parent), m_clock(clock), m_layout(std::move(layout)), m_options(std::move(options)),
      m_identity(makeItemIdentity()), m_sink(new VideoSink(this))
{
    if (m_clock)
        connect(m_clock, &VirtualClock::advanced, this, &FakeCameraPlayer::onClockAdvanced);
    if (m_options.finalStatus != ItemStatus::unknown) {
        // Posted, so the status and its statusChanged signal come only after construction has
        // returned.
        guarded::post(this, [this] { setStatus(m_options.finalStatus, m_options.errorText); });
    }
}

CameraPlayerFactory FakeCameraPlayer::factory(VirtualClock &clock)
{
    return [&clock](const QString &, std::shared_ptr<const CompositionLayout> layout) {
        // Each player takes its camera's layout, so its length follows the composition; the label
        // is unused and the clock is captured by reference.
        return std::unique_ptr<ICameraPlayer>(std::make_unique<FakeCameraPlayer>(&clock, layout, Options{}));
    };
}

FakeCameraPlayer::~FakeCameraPlayer()
{
    // A seek still pending on its start gate gives up its ticket there.
    if (m_seek && m_seek->gate)
        m_seek->gate->leave(m_seek->ticket);
}

MediaTime FakeCameraPlayer::duration() const
{
    if (m_status != ItemStatus::readyToPlay)
        return MediaTime::indefinite();
    return m_layout ? m_layout->duration() : m_options.duration;
}

MediaTime FakeCameraPlayer::clamp(const MediaTime &t) const
{
    const MediaTime end = m_layout ? m_layout->duration() : m_options.duration;
    // Non-numeric or negative times go to zero; a time past a numeric end goes to the end, e.g. 75
    // s on a 60 s item gives 60 s.
    if (!t.isNumeric() || t < MediaTime::zero())
        return MediaTime::zero();
    return end.isNumeric() && t > end ? end : t;
}

MediaTime FakeCameraPlayer::clockTime(int64_t nowNs) const
{
    // Paused, or held at a seek target: time stays at the anchor.
    if (m_rate == 0 || m_held)
        return m_anchorTime;
    // Elapsed virtual seconds times the rate, added to the anchor: anchor 10 s, 2 s elapsed at
    // rate -1.5 gives 7 s.
    const double elapsed = double(nowNs - m_anchorNs) / 1e9;
    return clamp(m_anchorTime + MediaTime::fromSeconds(elapsed * m_rate, 600000));
}

MediaTime FakeCameraPlayer::currentTime() const
{
    if (m_seek)
        return m_seek->target;
    // Without a clock, time is read at instant 0.
    return clockTime(m_clock ? m_clock->nowNs() : 0);
}

ICameraPlayer::TimeControlStatus FakeCameraPlayer::timeControlStatus() const
{
    if (m_rate == 0)
        return TimeControlStatus::paused;
    // A nonzero rate waits while a seek is pending or held; only then does it count as playing.
    return m_seek || m_held ? TimeControlStatus::waitingToPlayAtSpecifiedRate : TimeControlStatus::playing;
}

void FakeCameraPlayer::setRate(float rate)
{
    const int64_t now = m_clock ? m_clock->nowNs() : 0;
    // Recorded before the check below, so the raw rate is kept even when it is not finite.
    m_calls.push_back({Call::Kind::setRate, rate, {}, {}, {}, now});
    if (!std::isfinite(rate))
        rate = 0;
    cancelPendingPrerolls();
    // A pending or held seek keeps its own anchor, set when it lands or its gate opens.
    if (!m_seek && !m_held) {
        // As the real player: the position at the pass's shared instant.
        const int64_t instant = m_clock ? m_clock->startInstant() : 0;
        // The position under the old rate becomes the new anchor, so the rate change never makes
        // time jump.
        m_anchorTime = clockTime(instant);
        m_anchorNs = instant;
    }
    const bool changed = rate != m_rate;
    m_rate = rate;
    // Cleared so that playback after an end is checked for the end again.
    m_atEnd = false;
    if (changed)
        emit rateChanged();
    // Observers fire as a jump even when the rate is unchanged.
    notifyObservers(true);
}

void FakeCameraPlayer::seek(const MediaTime &time, const MediaTime &toleranceBefore,
                            const MediaTime &toleranceAfter, Completion completion)
{
    const int64_t now = m_clock ? m_clock->nowNs() : 0;
    m_calls.push_back({Call::Kind::seek, 0, time, toleranceBefore, toleranceAfter, now});
    if (m_seek) {
        // A superseded seek leaves its gate unless it already arrived, then completes with false.
        if (m_seek->gate && !m_seek->arrived)
            m_seek->gate->leave(m_seek->ticket);
        complete(std::move(m_seek->completion), false);
        m_seek.reset();
    }
    cancelPendingPrerolls();
    MediaTime target = clamp(time);
    // A tolerant seek lands on the frame at or before the time when the tolerance allows it,
    // the way a decoder stops at the first frame inside the window.
    if (isPositiveTolerance(toleranceBefore)) {
        const double fps =
            std::isfinite(m_options.frameRate) && m_options.frameRate > 0 ? m_options.frameRate : 36;
        // Floors onto the frame grid: 1.05 s at 36 fps gives floor(37.8) = 37, so 37/36 ≈ 1.0278
        // s, used when toleranceBefore is at least about 0.022 s.
        const MediaTime frame = MediaTime::fromSeconds(std::floor(target.seconds() * fps) / fps, 600000);
        if (toleranceBefore.isPositiveInfinity() || target - frame <= toleranceBefore)
            target = frame;
    }
    auto pending = std::make_unique<PendingSeek>();
    pending->target = target;
    pending->completion = std::move(completion);
    // Lands once the virtual clock reaches this time; zero latency lands on the posted call below.
    pending->dueNs = now + m_options.seekLatencyNs;
    if (m_rate != 0 && m_clock) {
        pending->gate = m_clock->startGate();
        // The gate's release callback may outlive the player; the QPointer makes it a no-op then.
        QPointer<FakeCameraPlayer> self(this);
        pending->ticket = pending->gate->join([self](int64_t instant) {
            // Released on the GUI thread (the fake arrives there).
            if (self)
                self->reanchor(instant);
        });
    }
    m_seek = std::move(pending);
    m_atEnd = false;
    // Posted so even a zero-latency seek completes after seek() has returned.
    guarded::post(this, [this] { onClockAdvanced(); });
}

void FakeCameraPlayer::reanchor(int64_t instantNs)
{
    // Only a held player is released: time resumes from the seek target at the gate's instant, not
    // at the instant the seek landed.
    if (!m_held)
        return;
    m_held = false;
    m_anchorNs = instantNs;
    notifyObservers(true);
}

void FakeCameraPlayer::preroll(float rate, Completion completion)
{
    const int64_t now = m_clock ? m_clock->nowNs() : 0;
    m_calls.push_back({Call::Kind::preroll, rate, {}, {}, {}, now});
    m_prerolls.push_back({std::move(completion), now + m_options.prerollLatencyNs});
    guarded::post(this, [this] { onClockAdvanced(); });
}

void FakeCameraPlayer::cancelPendingPrerolls()
{
    if (m_prerolls.empty())
        return;
    m_calls.push_back({Call::Kind::cancelPendingPrerolls, 0, {}, {}, {}, m_clock ? m_clock->nowNs() : 0});
    auto prerolls = std::move(m_prerolls);
    // Leaves the list empty whatever state the move left it in.
    m_prerolls.clear();
    for (auto &p : prerolls)
        complete(std::move(p.completion), false);
}

ICameraPlayer::ObserverToken FakeCameraPlayer::addPeriodicTimeObserver(const MediaTime &interval,
                                                                       TimeObserver observer)
{
    const int64_t now = m_clock ? m_clock->nowNs() : 0;
    m_calls.push_back({Call::Kind::addObserver, 0, interval, {}, {}, now});
    // Tokens start at 1 and only grow, so none repeats.
    const ObserverToken token = m_nextToken++;
    // lastFiredNs starts now, so the first periodic call comes one interval later.
    m_observers[token] = Observer{interval, std::move(observer), now};
    return token;
}

void FakeCameraPlayer::removeTimeObserver(ObserverToken token)
{
    m_calls.push_back({Call::Kind::removeObserver, 0, {}, {}, {}, m_clock ? m_clock->nowNs() : 0});
    m_observers.erase(token);
}

void FakeCameraPlayer::setFilter(std::shared_ptr<const FrameFilter> filter)
{
    m_calls.push_back({Call::Kind::setFilter, 0, {}, {}, {}, m_clock ? m_clock->nowNs() : 0});
    m_filter = std::move(filter);
}

void FakeCameraPlayer::setStatus(ItemStatus status, const QString &errorText)
{
    // The text is stored even when the status is unchanged; only a change emits.
    m_options.errorText = errorText;
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void FakeCameraPlayer::complete(Completion c, bool finished)
{
    if (!c)
        return;
    guarded::post(this, [c = std::move(c), finished] { c(finished); });
}

void FakeCameraPlayer::presentFrame(const MediaTime &t)
{
    // A small black picture; only its time and the increasing serial vary.
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::black);
    m_sink->present(image, t, ++m_serial);
}

void FakeCameraPlayer::notifyObservers(bool jump)
{
    const int64_t now = m_clock ? m_clock->nowNs() : 0;
    for (auto &[token, o] : m_observers) {
        const int64_t intervalNs = int64_t(o.interval.seconds() * 1e9);
        // Due needs a nonzero rate, a positive interval and a full interval since the last call: a
        // 0.5 s observer fired at 1.0 s is due again at 1.5 s.
        const bool due = m_rate != 0 && intervalNs > 0 && now - o.lastFiredNs >= intervalNs;
        if (!jump && !due)
            continue;
        // A jump also restarts the observer's interval.
        o.lastFiredNs = now;
        const ObserverToken tk = token;
        // Looked up by token when it runs, so an observer removed meanwhile is skipped, and it
        // reads the time then.
        guarded::post(this, [this, tk] {
            auto it = m_observers.find(tk);
            if (it != m_observers.end())
                it->second.fn(currentTime());
        });
    }
}

void FakeCameraPlayer::onClockAdvanced()
{
    const int64_t now = m_clock ? m_clock->nowNs() : 0;
    if (m_seek && now >= m_seek->dueNs) {
        auto seek = std::move(m_seek);
        m_anchorTime = seek->target;
        m_anchorNs = now;
        // A gated seek holds time at its target until reanchor; an ungated one runs on from now.
        m_held = bool(seek->gate);
        presentFrame(seek->target);
        complete(std::move(seek->completion), true);
        if (seek->gate) {
            seek->arrived = true;
            seek->gate->arrive(seek->ticket);
        }
        notifyObservers(true);
    }
    // Due prerolls complete; the rest stay for later advances.
    for (auto it = m_prerolls.begin(); it != m_prerolls.end();) {
        if (now >= it->dueNs) {
            complete(std::move(it->completion), true);
            it = m_prerolls.erase(it);
        } else {
            ++it;
        }
    }
    // The end is checked only while advancing freely; m_atEnd stops a second stop at the same end.
    if (m_rate != 0 && !m_seek && !m_held && !m_atEnd) {
        const MediaTime t = clockTime(now);
        const MediaTime end = m_layout ? m_layout->duration() : m_options.duration;
        // clockTime already clamps, so a forward time past the end reads as the end: 61 s on a 60
        // s item gives 60 s, which hits.
        const bool hitEnd = (m_rate > 0 && t >= end) || (m_rate < 0 && t <= MediaTime::zero());
        if (hitEnd) {
            m_anchorTime = t;
            m_anchorNs = now;
            m_rate = 0;
            m_atEnd = true;
            emit rateChanged();
            guarded::post(this, [this] { emit reachedEnd(); });
            notifyObservers(true);
            // Returns so the observers are not called a second time below.
            return;
        }
    }
    // Otherwise only observers whose interval is due fire.
    notifyObservers(false);
}
