#include "viewer/media/CameraPlayer.h"

#include "platform/DetachedThread.h"
#include "platform/GuardedCall.h"
#include "platform/ThreadPriority.h"
#include "platform/media/CompositionLayout.h"
#include "platform/media/FrameFilter.h"
#include "viewer/media/CameraPlayerCore.h"
#include "viewer/media/VideoSink.h"

#include <QTimer>

#include <cmath>
#include <limits>

using camera_player::Core;

namespace camera_player
{

void Core::stop()
{
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    wake.notify_all();
    queue.wakeAll();
}

MediaTime Core::clampLocked(const MediaTime &t) const
{
    if (!t.isNumeric() || t < MediaTime::zero())
        return MediaTime::zero();
    const MediaTime end = layout->duration();
    return t > end ? end : t;
}

MediaTime Core::clockTimeLocked(int64_t nowNs) const
{
    if (rate == 0 || held)
        return anchorTime;
    const double elapsed = double(nowNs - anchorNs) / 1e9;
    return clampLocked(anchorTime + MediaTime::fromSeconds(elapsed * double(rate), 600000));
}

double Core::clockSecondsLocked(int64_t nowNs) const
{
    if (rate == 0 || held)
        return anchorTime.seconds();
    const double t = anchorTime.seconds() + double(nowNs - anchorNs) / 1e9 * double(rate);
    return std::clamp(t, 0.0, durationSeconds);
}

} // namespace camera_player

namespace
{

double toleranceSeconds(const MediaTime &t)
{
    if (t.isPositiveInfinity())
        return std::numeric_limits<double>::infinity();
    if (!t.isNumeric() || t < MediaTime::zero())
        return 0;
    return t.seconds();
}

} // namespace

CameraPlayer::CameraPlayer(MasterClock *clock, std::shared_ptr<const CompositionLayout> layout,
                           QObject *parent)
    : ICameraPlayer(parent), m_clock(clock),
      m_layout(layout ? std::move(layout) : CompositionLayout::Builder().build()),
      m_identity(makeItemIdentity()), m_sink(new VideoSink(this)), m_core(std::make_shared<Core>())
{
    m_core->layout = m_layout;
    m_core->time = m_clock->timeSource();
    m_core->sink = m_sink->feed();
    m_core->presentationGroup = m_clock->presentationGroup();
    m_core->presentation = PresentationGroup::join(m_core->presentationGroup);
    m_core->durationSeconds = m_layout->duration().seconds();
    m_core->position.generation = 1;
    m_core->demuxRepositioned = true;
    m_core->decodeRepositioned = true;
    // The threads call these, through a way back made here on this object's thread.
    const guarded::Route back(this);
    m_core->onLanded = [this, back](uint64_t generation, MediaTime landed) {
        back.post([this, generation, landed] { onLanded(generation, landed); });
    };
    m_core->onPrimed = [this, back] { back.post([this] { onPrimed(); }); };
    m_core->onEnd = [this, back] { back.post([this] { onEnd(); }); };
    m_core->onStatus = [this, back](bool ok, QString error) {
        back.post([this, ok, error] { onStatus(ok, error); });
    };
    connect(m_sink, &VideoSink::targetChanged, this, [this] {
        {
            std::lock_guard lock(m_core->mutex);
            m_core->rerender = true;
        }
        m_core->wake.notify_all();
    });
    // Nobody joins the threads: they share the core and end on their own once told to quit.
    // A program that ends with a player still open stops them too.
    auto stop = [weak = std::weak_ptr<Core>(m_core)] {
        if (auto core = weak.lock())
            core->stop();
    };
    // A little below the GUI thread (and its decoder's own threads, made from it, too): six
    // cameras decoding on a machine of two cores would otherwise stretch each turn of the GUI
    // thread several times over. Above the program's background jobs. Started after the paints
    // already asked for: the window being built (that makes the players) first shows before six
    // first pictures are decoded beside it.
    guarded::postAfterPaints(this, [core = m_core, stop] {
        detachedthread::start(
            [core] {
                threadpriority::lowerCurrentThread(kNiceness);
                camera_player::runDemux(core);
            },
            QStringLiteral("vp-demux"), stop);
        detachedthread::start(
            [core] {
                threadpriority::lowerCurrentThread(kNiceness);
                camera_player::runDecode(core);
            },
            QStringLiteral("vp-decode"), stop);
    });
}

CameraPlayerFactory CameraPlayer::factory(MasterClock &clock)
{
    return [&clock](const QString &, std::shared_ptr<const CompositionLayout> layout) {
        return std::unique_ptr<ICameraPlayer>(std::make_unique<CameraPlayer>(&clock, layout));
    };
}

CameraPlayer::~CameraPlayer()
{
    // Returns at once: the threads finish the step they are in (a decode, a file read) and end
    // on their own, touching only the core they share. Their calls back to this object are
    // dropped by the guard of their way back.
    std::shared_ptr<MasterClock::StartGate> gate;
    int ticket = -1;
    {
        std::lock_guard lock(m_core->mutex);
        gate = std::move(m_core->gate);
        ticket = m_core->gateTicket;
        m_core->decodeHook = nullptr;
        m_core->pictureHook = nullptr;
    }
    if (gate)
        gate->leave(ticket);
    // Whatever the decoder still publishes while it winds down holds no other camera back.
    m_core->presentation->retire();
    m_core->stop();
}

MediaTime CameraPlayer::duration() const
{
    return m_status == ItemStatus::readyToPlay ? m_layout->duration() : MediaTime::indefinite();
}

MediaTime CameraPlayer::currentTime() const
{
    std::lock_guard lock(m_core->mutex);
    if (m_core->position.generation != m_core->landedGeneration)
        return m_core->position.target;
    return m_core->clockTimeLocked(m_clock->nowNs());
}

float CameraPlayer::rate() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->rate;
}

ICameraPlayer::TimeControlStatus CameraPlayer::timeControlStatus() const
{
    std::lock_guard lock(m_core->mutex);
    if (m_core->rate == 0)
        return TimeControlStatus::paused;
    if (m_core->held || m_core->position.generation != m_core->landedGeneration)
        return TimeControlStatus::waitingToPlayAtSpecifiedRate;
    return TimeControlStatus::playing;
}

void CameraPlayer::setRate(float rate)
{
    if (!std::isfinite(rate))
        rate = 0;
    failPrerolls();
    bool changed = false;
    MediaTime now;
    {
        std::lock_guard lock(m_core->mutex);
        const int64_t instant = m_clock->startInstant();
        // The position at the pass's shared instant, not at this call: a pass the machine
        // interrupts between two cameras would otherwise put the later ones ahead by the old
        // rate times the interruption.
        if (!m_core->held && m_core->position.generation == m_core->landedGeneration)
            m_core->anchorTime = m_core->clockTimeLocked(instant);
        m_core->anchorNs = instant;
        changed = m_core->rate != rate;
        m_core->rate = rate;
        // Counted by the other cameras from this instant on, not from whenever this one's decoder
        // next gets to run: the others do not start without it. One still landing (the machine
        // has yet to decode its frame) holds them back until it has it.
        if (rate != 0 && !m_core->held && (rate > 0) == (m_core->position.direction > 0)) {
            if (m_core->position.generation == m_core->landedGeneration)
                m_core->presentation->publish(rate, m_clock->nowNs());
            else
                m_core->presentation->landing(rate, m_core->position.targetSeconds, m_clock->nowNs());
        }
        if (rate != 0)
            m_core->endReported = false;
        now = m_core->position.generation != m_core->landedGeneration ? m_core->position.target
                                                                      : m_core->anchorTime;
    }
    m_core->wake.notify_all();
    const int direction = rate < 0 ? -1 : rate > 0 ? 1 : m_direction;
    // A change of direction starts again at the exact frame of the current time.
    if (direction != m_direction) {
        m_direction = direction;
        reposition(now, 0, 0, direction);
        if (m_seekGeneration)
            m_seekGeneration = m_core->position.generation;
    }
    if (changed)
        emit rateChanged();
    notifyJump();
}

void CameraPlayer::seek(const MediaTime &time, const MediaTime &toleranceBefore,
                        const MediaTime &toleranceAfter, Completion completion)
{
    if (m_seekGeneration)
        completeSeek(false);
    failPrerolls();
    MediaTime target = time.isNumeric() && time > MediaTime::zero() ? time : MediaTime::zero();
    if (target > m_layout->duration())
        target = m_layout->duration();
    reposition(target, toleranceSeconds(toleranceBefore), toleranceSeconds(toleranceAfter), m_direction);
    std::lock_guard lock(m_core->mutex);
    m_seekGeneration = m_core->position.generation;
    m_seekCompletion = std::move(completion);
}

void CameraPlayer::reposition(const MediaTime &target, double toleranceBefore, double toleranceAfter,
                              int direction)
{
    std::shared_ptr<MasterClock::StartGate> oldGate;
    int oldTicket = -1;
    uint64_t generation = 0;
    bool playing = false;
    {
        std::lock_guard lock(m_core->mutex);
        generation = m_core->position.generation + 1;
        m_core->position = {generation, target, target.seconds(), toleranceBefore, toleranceAfter, direction};
        m_core->demuxRepositioned = true;
        m_core->decodeRepositioned = true;
        m_core->anchorTime = target;
        m_core->anchorNs = m_clock->nowNs();
        m_core->endReported = false;
        playing = m_core->rate != 0;
        m_core->held = playing;
        oldGate = std::move(m_core->gate);
        oldTicket = m_core->gateTicket;
        m_core->gate.reset();
    }
    if (oldGate)
        oldGate->leave(oldTicket);
    m_core->queue.wakeAll();
    m_core->wake.notify_all();
    if (!playing)
        return;
    // Players seeked in this pass continue together once every one holds its frame.
    auto gate = m_clock->startGate();
    std::weak_ptr<Core> weak = m_core;
    const int ticket = gate->join([weak, generation](int64_t instant) {
        auto core = weak.lock();
        if (!core)
            return;
        {
            std::lock_guard lock(core->mutex);
            if (core->position.generation != generation)
                return;
            core->held = false;
            core->anchorNs = instant;
            // Counted by the other cameras from the instant they all start, as a start without a
            // seek is: a camera whose decoder has yet to run would otherwise be left out while
            // the others play on.
            if (core->rate != 0 && (core->rate > 0) == (core->position.direction > 0)) {
                if (core->landedGeneration == generation)
                    core->presentation->publish(core->rate, instant);
                else // released by the gate's timeout before its frame is decoded
                    core->presentation->landing(core->rate, core->position.targetSeconds, instant);
            }
        }
        core->wake.notify_all();
    });
    bool alreadyLanded = false;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->position.generation != generation) {
            alreadyLanded = false;
        } else if (m_core->landedGeneration == generation) {
            alreadyLanded = true;
        } else {
            m_core->gate = gate;
            m_core->gateTicket = ticket;
        }
    }
    if (alreadyLanded)
        gate->arrive(ticket);
}

void CameraPlayer::preroll(float rate, Completion completion)
{
    if (std::isfinite(rate) && rate != 0) {
        const int direction = rate < 0 ? -1 : 1;
        if (direction != m_direction) {
            m_direction = direction;
            reposition(currentTime(), 0, 0, direction);
            if (m_seekGeneration)
                m_seekGeneration = m_core->position.generation;
        }
    }
    m_prerolls.push_back(std::move(completion));
    {
        std::lock_guard lock(m_core->mutex);
        m_core->primeRequested = true;
    }
    m_core->wake.notify_all();
}

void CameraPlayer::cancelPendingPrerolls()
{
    failPrerolls();
}

void CameraPlayer::failPrerolls()
{
    if (m_prerolls.empty())
        return;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->primeRequested = false;
    }
    auto prerolls = std::move(m_prerolls);
    m_prerolls.clear();
    for (auto &c : prerolls)
        if (c)
            guarded::post(this, [c = std::move(c)] { c(false); });
}

void CameraPlayer::onPrimed()
{
    auto prerolls = std::move(m_prerolls);
    m_prerolls.clear();
    for (auto &c : prerolls)
        if (c)
            c(true);
}

void CameraPlayer::onLanded(uint64_t generation, const MediaTime &)
{
    if (generation == m_seekGeneration)
        completeSeek(true);
    notifyJump();
}

void CameraPlayer::completeSeek(bool finished)
{
    auto completion = std::move(m_seekCompletion);
    m_seekCompletion = {};
    m_seekGeneration = 0;
    if (completion)
        guarded::post(this, [completion = std::move(completion), finished] { completion(finished); });
}

void CameraPlayer::onEnd()
{
    emit rateChanged();
    emit reachedEnd();
    notifyJump();
}

void CameraPlayer::onStatus(bool ok, const QString &error)
{
    const ItemStatus status = ok ? ItemStatus::readyToPlay : ItemStatus::failed;
    m_error =
        ok ? QString() : (error.isEmpty() ? QStringLiteral("The camera's files cannot be read.") : error);
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

ICameraPlayer::ObserverToken CameraPlayer::addPeriodicTimeObserver(const MediaTime &interval,
                                                                   TimeObserver observer)
{
    const ObserverToken token = m_nextToken++;
    auto *timer = new QTimer(this);
    const double seconds = interval.isNumeric() && interval > MediaTime::zero() ? interval.seconds() : 0.05;
    timer->setInterval(std::max(1, int(std::lround(seconds * 1000))));
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, token] {
        auto it = m_observers.find(token);
        if (it != m_observers.end() && rate() != 0)
            it->second.fn(currentTime());
    });
    timer->start();
    m_observers[token] = Observer{timer, std::move(observer)};
    return token;
}

void CameraPlayer::removeTimeObserver(ObserverToken token)
{
    auto it = m_observers.find(token);
    if (it == m_observers.end())
        return;
    it->second.timer->deleteLater();
    m_observers.erase(it);
}

void CameraPlayer::notifyJump()
{
    for (const auto &[token, observer] : m_observers) {
        const ObserverToken tk = token;
        guarded::post(this, [this, tk] {
            auto it = m_observers.find(tk);
            if (it != m_observers.end())
                it->second.fn(currentTime());
        });
    }
}

void CameraPlayer::setPresentationLimits(double lowSeconds, double highSeconds)
{
    m_core->presentLow = std::isnan(lowSeconds) ? -std::numeric_limits<double>::infinity() : lowSeconds;
    m_core->presentHigh = std::isnan(highSeconds) ? std::numeric_limits<double>::infinity() : highSeconds;
}

void CameraPlayer::setFilter(std::shared_ptr<const FrameFilter> filter)
{
    if (m_filter)
        disconnect(m_filter.get(), nullptr, this, nullptr);
    m_filter = filter;
    if (m_filter) {
        // A change of the grading shows on the paused frame too (set on another thread, the
        // change is queued to this one, where the object stays).
        connect(m_filter.get(), &FrameFilter::changed, this, [this] { publishGrading(); });
    }
    publishGrading();
}

void CameraPlayer::publishGrading()
{
    // The decoder gets the grading as plain data; the object itself is held only here.
    std::shared_ptr<const GradingSnapshot> grading = m_filter ? m_filter->snapshot() : nullptr;
    {
        std::lock_guard lock(m_core->mutex);
        std::swap(m_core->grading, grading);
        m_core->rerender = true;
    }
    m_core->wake.notify_all();
}

uint64_t CameraPlayer::presentedFrames() const
{
    return m_core->presented.load();
}

double CameraPlayer::pictureCpuSeconds() const
{
    return double(m_core->pictureNs.load()) / 1e9;
}

uint64_t CameraPlayer::pictureBuffersMade() const
{
    return m_core->pictureBuffers.load();
}

uint64_t CameraPlayer::droppedFrames() const
{
    return m_core->dropped.load();
}

uint64_t CameraPlayer::decodedPackets() const
{
    return m_core->decoded.load();
}

uint64_t CameraPlayer::threadWakeups() const
{
    return m_core->wakeups.load();
}

void CameraPlayer::setDecodeHook(std::function<void()> hook)
{
    std::lock_guard lock(m_core->mutex);
    m_core->hasDecodeHook = bool(hook);
    m_core->decodeHook = std::move(hook);
}

void CameraPlayer::setPictureHook(std::function<void()> hook)
{
    std::lock_guard lock(m_core->mutex);
    m_core->hasPictureHook = bool(hook);
    m_core->pictureHook = std::move(hook);
}
