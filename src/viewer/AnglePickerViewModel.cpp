/*
 * Plays one camera for the angle picker and keeps a frame-time index around its playhead. load
 * reads the layout, length and picture aspect on the pool; adopt takes them on the main thread,
 * but only for the newest load, and then creates the player, seeks it once it is ready and
 * observes its time. Every time change goes through setCurrentTime, which asks requestSampleIndex
 * for an index around that time. Only one build runs at a time, and each finished build asks again
 * for the newest time. Single frame steps use the index when it has a neighbour and otherwise use
 * frame-rate arithmetic.
 */
#include "viewer/AnglePickerViewModel.h"

#include "viewer/PlaybackRules.h"

#include "model/CameraLabels.h"
#include "platform/GuardedCall.h"
#include "platform/MediaProbe.h"

#include <algorithm>
#include <cmath>

// The result of the pool part of a load, handed to adopt; aspect stays empty when no entry with a
// URL probes to a positive size.
struct AnglePickerViewModel::Loaded {
    std::shared_ptr<const CompositionLayout> layout;
    MediaTime duration;
    std::optional<double> aspect;
};

AnglePickerViewModel::AnglePickerViewModel(const CameraSources &sources,
                                           const MinuteDurations &minuteDurations,
                                           const QString &initialLabel, const MediaTime &initialTime,
                                           float frameRate, CameraPlayerFactory playerFactory,
                                           CameraRig::FrameIndexBuilder indexBuilder, QThreadPool &pool,
                                           QObject *parent)
    : QObject(parent), m_sources(sources), m_minuteDurations(minuteDurations), m_frameRate(frameRate),
      m_playerFactory(std::move(playerFactory)), m_indexBuilder(std::move(indexBuilder)), m_pool(pool),
      m_selectedLabel(initialLabel)
{
    // The first load starts here, so the initial camera may still have no player when construction
    // ends; m_selectedLabel is already set because adopt passes it to the factory.
    load(initialLabel, initialTime);
}

AnglePickerViewModel::~AnglePickerViewModel()
{
    // Detaches the observer while m_player still exists, before the members are destroyed.
    removeTimeObserver();
}

QStringList AnglePickerViewModel::availableLabels() const
{
    QStringList out;
    // Output follows the order of CameraLabels::all, not the map's, and skips labels whose
    // sequence list is absent or empty.
    for (const QString &label : CameraLabels::all()) {
        const auto it = m_sources.sequences.find(label);
        if (it != m_sources.sequences.end() && !it->second.isEmpty())
            out.append(label);
    }
    return out;
}

void AnglePickerViewModel::load(const QString &label, const MediaTime &startTime)
{
    // Only the observer and status connection are torn down here; the old player stays in m_player
    // until adopt replaces it.
    removeTimeObserver();
    QObject::disconnect(m_statusConnection);
    m_videoAspect.reset();
    const auto it = m_sources.paddedSequences.find(label);
    // Copied because the pool lambda captures it by value; an unknown label gives an empty list.
    const std::vector<CameraSources::PaddedEntry> padded =
        it == m_sources.paddedSequences.end() ? std::vector<CameraSources::PaddedEntry>{} : it->second;
    // With no entry carrying a URL nothing is loaded, and every field except the aspect keeps its
    // value.
    if (std::none_of(padded.begin(), padded.end(), [](const auto &e) { return e.url.has_value(); }))
        return;
    // Each load takes a new generation, and its completion adopts only if no later load has
    // started; picking B and then C drops B's result even if it arrives after C's.
    const uint64_t generation = ++m_loadGeneration;
    guarded::runOn(
        m_pool, this,
        [padded, label, sources = m_sources, durations = m_minuteDurations] {
            Loaded loaded;
            loaded.layout = CameraSources::makeAnglePickerItem(padded, durations);
            loaded.duration = sources.composedDuration(label, durations);
            for (const auto &entry : padded) {
                if (!entry.url)
                    continue;
                // Entries are probed in order, and the first one that opens with a positive size
                // gives the aspect; later entries are not probed.
                const MediaInfo info = MediaProbe::probe(*entry.url);
                if (!info.opened || info.naturalSize.width() <= 0 || info.naturalSize.height() <= 0)
                    continue;
                const double w = info.naturalSize.width(), h = info.naturalSize.height();
                // A 90 or 270 degree rotation swaps the axes: 1920×1080 rotated 90 gives 1080/1920
                // = 0.5625 instead of about 1.78.
                loaded.aspect = (info.rotationDegrees % 180 != 0) ? h / w : w / h;
                break;
            }
            return loaded;
        },
        [this, generation, startTime](const Loaded &loaded) {
            if (generation == m_loadGeneration)
                adopt(loaded, startTime);
        });
}

void AnglePickerViewModel::adopt(const Loaded &loaded, const MediaTime &startTime)
{
    // An empty layout, a missing factory or a factory returning null leaves the current player and
    // state untouched.
    if (!loaded.layout || loaded.layout->isEmpty() || !m_playerFactory)
        return;
    std::unique_ptr<ICameraPlayer> player = m_playerFactory(m_selectedLabel, loaded.layout);
    if (!player)
        return;
    m_player = std::move(player);
    m_videoAspect = loaded.aspect;
    m_layout = loaded.layout;
    // The index belonged to the previous layout. Clearing m_sampleIndexBuilding lets a build for
    // the new layout start even while an old one runs; the old one is then dropped by its layout
    // check.
    m_sampleIndex.reset();
    m_sampleWindow = FrameSampleWindow();
    m_sampleIndexBuilding = false;
    requestSampleIndex(startTime);
    m_duration = loaded.duration;
    ICameraPlayer *p = m_player.get();
    // The raw pointer lets a status change from a replaced player be ignored. A zero start time
    // never seeks and keeps the connection; otherwise the first ready status seeks and
    // disconnects, so the seek happens once.
    auto onStatus = [this, p, startTime] {
        if (p != m_player.get() || p->status() != ICameraPlayer::ItemStatus::readyToPlay ||
            startTime.isZero())
            return;
        QObject::disconnect(m_statusConnection);
        p->seek(startTime);
        guarded::post(this, [this, startTime] { setCurrentTime(startTime); });
    };
    m_statusConnection = connect(p, &ICameraPlayer::statusChanged, this, onStatus);
    // Called once directly, because the player may already be readyToPlay, and then no
    // statusChanged would follow.
    onStatus();
    // Ticks every 20/600 s, which is 1/30 s; each tick is posted to this object instead of writing
    // members inside the callback.
    m_timeObserverToken = p->addPeriodicTimeObserver(MediaTime(20, 600), [this](const MediaTime &time) {
        guarded::post(this, [this, time] { setCurrentTime(time); });
    });
    emit changed();
}

void AnglePickerViewModel::setCurrentTime(const MediaTime &time)
{
    m_currentTime = time;
    // Each observer tick reaches requestSampleIndex, which mostly returns early while the kept
    // window still serves the time.
    requestSampleIndex(time);
    emit changed();
}

void AnglePickerViewModel::requestSampleIndex(const MediaTime &near)
{
    // Recorded before the early returns, so a build under way can follow up with the newest time
    // when it finishes.
    m_sampleIndexWanted = near;
    if (!m_indexBuilder || !m_layout || m_sampleIndexBuilding)
        return;
    // A kept index is rebuilt only when the window reports that this time needs it moved.
    if (m_sampleIndex && !m_sampleWindow.shouldMoveFor(*m_layout, near))
        return;
    m_sampleIndexBuilding = true;
    const FrameSampleWindow window = FrameSampleWindow::around(*m_layout, near);
    const QString label = m_selectedLabel;
    const std::shared_ptr<const CompositionLayout> layout = m_layout;
    guarded::runOn(
        m_pool, this,
        [label, window, builder = m_indexBuilder, sources = m_sources, durations = m_minuteDurations] {
            return builder(label, sources, durations, window);
        },
        [this, label, layout, window](std::vector<MediaTime> times) {
            // A stale result leaves m_sampleIndexBuilding as it is; adopt has already cleared it
            // for the new layout.
            if (m_selectedLabel != label || m_layout != layout)
                return; // built for a camera no longer shown
            m_sampleIndexBuilding = false;
            // Only times inside the built window are kept, so the index never claims frames
            // outside sampleWindow.
            std::erase_if(times, [&](const MediaTime &t) { return !window.covers(t.seconds()); });
            if (times.empty()) {
                m_sampleIndex.reset();
                m_sampleWindow = FrameSampleWindow();
                return; // not kept, so a later request builds again
            }
            m_sampleIndex = std::move(times);
            m_sampleWindow = window;
            // The playhead moved on while this one was built.
            requestSampleIndex(m_sampleIndexWanted);
        });
}

void AnglePickerViewModel::removeTimeObserver()
{
    // The token is cleared even without a player, so a later call cannot remove it twice.
    if (m_player && m_timeObserverToken)
        m_player->removeTimeObserver(*m_timeObserverToken);
    m_timeObserverToken.reset();
}

void AnglePickerViewModel::select(const QString &label)
{
    if (label == m_selectedLabel)
        return;
    // Taken before anything changes, so the new camera loads at the same composition time.
    const MediaTime at = m_currentTime;
    if (m_player)
        m_player->pause();
    m_isPlaying = false;
    m_selectedLabel = label;
    // In and Out are cleared because they were marked on the previous camera's composition.
    m_inPoint.reset();
    m_outPoint.reset();
    emit changed();
    load(label, at);
}

void AnglePickerViewModel::togglePlay()
{
    if (m_isPlaying) {
        if (m_player)
            m_player->pause();
        m_isPlaying = false;
    } else {
        if (m_player)
            m_player->setRate(m_speed);
        m_isPlaying = true;
    }
    emit changed();
}

void AnglePickerViewModel::seekPlayer(const MediaTime &time)
{
    if (m_player)
        m_player->seek(time);
    setCurrentTime(time);
}

void AnglePickerViewModel::seek(const MediaTime &time)
{
    MediaTime t = time;
    // Clamps only when the length is known and positive. With a 60 s length, 75 s becomes 60, −3 s
    // becomes 0 and a non-numeric time becomes 0; the result is on timescale 600.
    if (m_duration.isNumeric() && m_duration.seconds() > 0) {
        const double s =
            std::max(std::min(time.isNumeric() ? time.seconds() : 0.0, m_duration.seconds()), 0.0);
        t = MediaTime::fromSeconds(s, 600);
    }
    seekPlayer(t);
}

void AnglePickerViewModel::setInPoint(const MediaTime &time)
{
    m_inPoint = time;
    // Keeps In strictly before Out: an In at or after Out drops Out, and setOutPoint mirrors this.
    if (m_outPoint && !(time < *m_outPoint))
        m_outPoint.reset();
    emit changed();
}

void AnglePickerViewModel::setOutPoint(const MediaTime &time)
{
    m_outPoint = time;
    if (m_inPoint && !(*m_inPoint < time))
        m_inPoint.reset();
    emit changed();
}

void AnglePickerViewModel::clearInOut()
{
    m_inPoint.reset();
    m_outPoint.reset();
    emit changed();
}

void AnglePickerViewModel::setSpeed(float speed)
{
    m_speed = speed;
    emit changed();
}

bool AnglePickerViewModel::canAddToSequence() const
{
    // A missing In counts as 0 and a missing Out as the length, so In 10 s on a 60 s camera gives
    // 10…60.
    const MediaTime start = m_inPoint.value_or(MediaTime::zero());
    const MediaTime end = m_outPoint.value_or(m_duration);
    return end > start && m_duration.isNumeric() && m_duration.seconds() > 0;
}

std::optional<MediaTime> AnglePickerViewModel::adjacentFrameTime(const std::vector<MediaTime> &index,
                                                                 const MediaTime &playhead,
                                                                 const MediaTime &duration, bool forward)
{
    if (index.empty())
        return std::nullopt;
    const double p = playhead.seconds();
    if (forward) {
        // Forward takes the first time more than 5 ms past the playhead. At 1.000 with frames
        // 1.003 and 1.040 it returns 1.040, and nothing at or past the length. The index must be
        // sorted ascending.
        const auto it = std::upper_bound(index.begin(), index.end(), p + 0.005,
                                         [](double v, const MediaTime &t) { return v < t.seconds(); });
        if (it != index.end() && it->seconds() < duration.seconds())
            return *it;
        return std::nullopt;
    }
    // Backward takes the last time more than 5 ms before the playhead. At 1.040 with frames 1.000
    // and 1.040, lower_bound of 1.035 lands on 1.040, and the previous entry, 1.000, is returned.
    const auto it = std::lower_bound(index.begin(), index.end(), p - 0.005,
                                     [](const MediaTime &t, double v) { return t.seconds() < v; });
    if (it == index.begin())
        return std::nullopt;
    const MediaTime previous = *std::prev(it);
    if (previous.seconds() >= 0)
        return previous;
    return std::nullopt;
}

MediaTime AnglePickerViewModel::steppedTime(const MediaTime &playhead, int frames, float frameRate,
                                            const MediaTime &duration)
{
    // Not yet measured (0): 24; a rate that is no finite number counts as 1 fps.
    const int f = !std::isfinite(frameRate) ? 1
                  : frameRate > 0           ? PlaybackRules::framesPerSecond(frameRate)
                                            : 24;
    // Converts to timescale f and then adds whole frames. At f = 30, playhead 2.5 s and frames −3
    // gives 75/30 − 3/30 = 72/30 = 2.4 s.
    MediaTime result = playhead.convertScale(f) + MediaTime(frames, f);
    if (result.seconds() < 0)
        result = MediaTime(0, f);
    // Past a known positive length the result is pinned to the length, expressed on timescale f.
    if (duration.isNumeric() && duration.seconds() > 0 && result > duration)
        result = MediaTime::fromSeconds(duration.seconds(), f);
    return result;
}

void AnglePickerViewModel::stepFrame(int frames)
{
    // Stepping always pauses first, so the observer cannot move the playhead right after the seek.
    if (m_player)
        m_player->pause();
    m_isPlaying = false;
    // Only ±1 steps use the index. Larger steps, a missing index or no neighbour fall back to
    // arithmetic at m_frameRate.
    if ((frames == 1 || frames == -1) && m_sampleIndex) {
        if (const auto next = adjacentFrameTime(*m_sampleIndex, m_currentTime, m_duration, frames > 0)) {
            seekPlayer(*next);
            return;
        }
    }
    seekPlayer(steppedTime(m_currentTime, frames, m_frameRate, m_duration));
}
