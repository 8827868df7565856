/*
 * Holds one camera player per camera label that has a composition, taken in CameraLabels::all()
 * order, and names the master among them. build() replaces the players, and the bulk calls fan out
 * to each one. applyMediaInfo and resetMediaInfo keep the measured frame rates and picture sizes.
 * requestFrameSampleIndex runs index builds on the borrowed pool, tracking running builds in
 * m_building and the newest moment asked for in m_wanted. A generation counter, bumped by
 * resetMediaInfo, makes results for replaced footage drop when they come back.
 */
#include "viewer/CameraRig.h"

#include "model/CameraLabels.h"
#include "platform/GuardedCall.h"

CameraRig::CameraRig(CameraPlayerFactory factory, QThreadPool &pool, QObject *parent)
    : QObject(parent), m_factory(std::move(factory)), m_pool(pool)
{
}

CameraRig::~CameraRig() = default;

void CameraRig::build(const std::map<QString, std::shared_ptr<const CompositionLayout>> &compositions)
{
    // The old players are paused before clear() releases them.
    pauseAll();
    m_players.clear();
    m_masterLabel.clear();
    for (const QString &label : CameraLabels::all()) {
        const auto it = compositions.find(label);
        // A label gets no player when it has no composition, its composition is null, or there is
        // no factory; a factory that returns null is skipped the same way.
        if (it == compositions.end() || !it->second || !m_factory)
            continue;
        std::unique_ptr<ICameraPlayer> player = m_factory(label, it->second);
        if (!player)
            continue;
        // The connection uses the rig as context, so it ends when either the player or the rig is
        // destroyed.
        connect(player.get(), &ICameraPlayer::statusChanged, this,
                [this, label] { emit playerStatusChanged(label); });
        m_players[label] = std::move(player);
    }
    // Front is master when it has a player; otherwise the first label in the fixed order is. The
    // master label is empty only when no player was built.
    if (m_players.count(QStringLiteral("Front")))
        m_masterLabel = QStringLiteral("Front");
    else if (!m_players.empty())
        m_masterLabel = labels().first();
}

QStringList CameraRig::labels() const
{
    QStringList out;
    // The fixed label order is used rather than the map's alphabetical order.
    for (const QString &label : CameraLabels::all()) {
        if (m_players.count(label))
            out.append(label);
    }
    return out;
}

ICameraPlayer *CameraRig::player(const QString &label) const
{
    const auto it = m_players.find(label);
    return it == m_players.end() ? nullptr : it->second.get();
}

ICameraPlayer *CameraRig::master() const
{
    return player(m_masterLabel);
}

QString CameraRig::labelOf(const ICameraPlayer *p) const
{
    // This is a linear scan, because the map is keyed by label, not by player.
    for (const auto &[label, player] : m_players) {
        if (player.get() == p)
            return label;
    }
    return QStringLiteral("Unknown");
}

void CameraRig::pauseAll()
{
    for (auto &[label, player] : m_players)
        player->pause();
}

void CameraRig::setRateAll(float rate)
{
    for (auto &[label, player] : m_players)
        player->setRate(rate);
}

void CameraRig::seekAll(const std::function<MediaTime(const QString &)> &targetFor)
{
    for (auto &[label, player] : m_players)
        player->seek(targetFor(label));
}

MediaTime CameraRig::longestItemDuration() const
{
    // The item's own time, not a rounded one; among equal lengths the first camera's.
    MediaTime longest(0, 600);
    for (const QString &label : labels()) {
        // This is never null, since labels() lists only labels the rig holds.
        const MediaTime d = player(label)->duration();
        if (d.isNumeric() && d.seconds() > 0 && d.seconds() > longest.seconds())
            longest = d;
    }
    return longest;
}

std::optional<double> CameraRig::itemDurationSeconds(const QString &label) const
{
    const ICameraPlayer *p = player(label);
    // A length counts only once an item is loaded and its duration is numeric.
    if (!p || !p->hasItem() || !p->duration().isNumeric())
        return std::nullopt;
    return p->duration().seconds();
}

QSizeF CameraRig::videoSize(const QString &label) const
{
    const auto own = m_videoSizes.find(label);
    return own != m_videoSizes.end() ? own->second : m_videoSize;
}

void CameraRig::applyMediaInfo(const std::map<QString, float> &frameRates, const QSizeF &videoSize,
                               const std::map<QString, QSizeF> &videoSizes)
{
    m_frameRates.clear();
    for (const auto &[label, rate] : frameRates) {
        // Non-positive and NaN rates are dropped, so frameRate() falls back to the cached rate for
        // that camera.
        if (rate > 0)
            m_frameRates[label] = rate;
    }
    // An invalid overall size keeps the previous one instead of clearing it.
    if (videoSize.width() > 0 && videoSize.height() > 0)
        m_videoSize = videoSize;
    m_videoSizes.clear();
    for (const auto &[label, size] : videoSizes)
        if (size.width() > 0 && size.height() > 0)
            m_videoSizes[label] = size;
    // The step rate is Front's when measured, else the smallest: Left 30 and Back 25 give 25. With
    // no rates at all, the previous cached rate stays.
    const auto front = m_frameRates.find(QStringLiteral("Front"));
    if (front != m_frameRates.end()) {
        m_cachedFrameRate = front->second;
    } else if (!m_frameRates.empty()) {
        float smallest = m_frameRates.begin()->second;
        for (const auto &[label, rate] : m_frameRates)
            smallest = std::min(smallest, rate);
        m_cachedFrameRate = smallest;
    }
    emit mediaInfoChanged();
}

float CameraRig::frameRate(const QString &camera) const
{
    const auto it = m_frameRates.find(camera);
    return it == m_frameRates.end() ? m_cachedFrameRate : it->second;
}

void CameraRig::resetMediaInfo()
{
    m_frameRates.clear();
    m_cachedFrameRate = 24.0f;
    m_videoSizes.clear();
    m_index.clear();
    m_building.clear();
    m_wanted.clear();
    // The bump makes builds in flight drop their results. m_building is cleared above so new
    // requests can start at once.
    ++m_indexGeneration;
}

void CameraRig::setIndexInputs(const CameraSources &sources, const MinuteDurations &durations)
{
    // Each input is copied once into a shared immutable object; builds already running keep the
    // old objects alive through their captured pointers.
    m_sources = std::make_shared<const CameraSources>(sources);
    m_durations = std::make_shared<const MinuteDurations>(durations);
}

void CameraRig::requestFrameSampleIndex(const QString &label, const MediaTime &near)
{
    const ICameraPlayer *p = player(label);
    // There is no build without a loaded item, a layout to place the window in, and a builder.
    if (!p || !p->hasItem() || !p->layout() || !m_indexBuilder)
        return;
    // The moment is recorded even when no build starts, so the follow-up after a running build
    // targets the newest one.
    m_wanted[label] = near;
    const auto kept = m_index.find(label);
    if (m_building.count(label) || (kept != m_index.end() && !kept->second.shouldMoveFor(*p->layout(), near)))
        return;
    m_building.insert(label);
    const uint64_t generation = m_indexGeneration;
    const FrameSampleWindow window = FrameSampleWindow::around(*p->layout(), near);
    guarded::runOn(
        m_pool, this,
        [label, window, builder = m_indexBuilder, sources = m_sources, durations = m_durations] {
            return builder(label, *sources, *durations, window);
        },
        [this, label, generation, window](std::vector<MediaTime> times) {
            if (generation != m_indexGeneration)
                return; // built for footage that has since been replaced
            // On a stale result m_building is left alone: resetMediaInfo already cleared it, and
            // any entry now there belongs to a newer build.
            m_building.erase(label);
            // An empty index is not kept, so a later request builds again.
            if (times.empty())
                return;
            FrameSampleWindow built = window;
            // The builder may return times outside the window; they are dropped here.
            std::erase_if(times, [&](const MediaTime &t) { return !built.covers(t.seconds()); });
            built.times = std::move(times);
            // The index is stored before the signal, so slots see it.
            m_index[label] = std::move(built);
            emit frameIndexReady(label);
            // The playhead moved on while this one was built.
            requestFrameSampleIndex(label, m_wanted[label]);
        });
}
