/*
 * Finds the event's moments and keeps the ones the user's moment settings let through. lookUp
 * reads the cache on the pool, keyed by a fingerprint of the folder. On a miss the fingerprint
 * waits in m_missing until telemetryComplete hands over a track; findInTrack then computes the
 * moments on the pool and writes them to the cache. m_generation, raised by each lookUp, lets
 * results for an older folder be dropped. take keeps the full list and refilter narrows it,
 * signalling only when what is shown changes.
 */
#include "viewer/ViewerMoments.h"

#include "library/MomentIndex.h"
#include "library/MomentSettings.h"
#include "platform/GuardedCall.h"
#include "platform/UserDefaults.h"
#include "telemetry/EventMoments.h"

#include <QThreadPool>

ViewerMoments::ViewerMoments(const QString &eventFolder, UserDefaults &defaults, QThreadPool &pool,
                             QString cacheFolder, QObject *parent)
    : QObject(parent), m_folder(eventFolder), m_defaults(defaults), m_pool(pool),
      m_cacheFolder(cacheFolder.isEmpty() ? momentcache::defaultFolder() : std::move(cacheFolder))
{
    // Only changes to moment settings refilter; the full list is not searched again.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (momentsettings::isMomentKey(key))
            refilter();
    });
    lookUp();
}

ViewerMoments::~ViewerMoments() = default;

void ViewerMoments::setEventFolder(const QString &eventFolder)
{
    if (eventFolder == m_folder)
        return;
    m_folder = eventFolder;
    m_track.reset();
    // What the old folder showed stays until the new one's moments are known: they are the
    // same files under another name.
    lookUp();
}

void ViewerMoments::telemetryComplete(const TelemetryTrack &track, const MinuteDurations &minuteDurations)
{
    // Once moments are current, a finished track is not needed and is not kept.
    if (m_current)
        return;
    m_track = track;
    m_trackDurations = minuteDurations;
    findInTrack();
}

void ViewerMoments::lookUp()
{
    // Each lookup gets a new generation; results carrying an older one are ignored.
    const unsigned generation = ++m_generation;
    m_missing.reset();
    m_current = false;
    struct Stored {
        QByteArray print;
        std::optional<std::vector<Moment>> moments;
    };
    guarded::runOn(
        m_pool, this,
        [folder = m_folder, cache = m_cacheFolder] {
            const QByteArray print = momentcache::fingerprint(folder);
            return Stored{print, momentcache::read(cache, folder, print)};
        },
        [this, generation](Stored stored) {
            if (generation != m_generation)
                return;
            if (stored.moments) {
                take(std::move(*stored.moments));
                return;
            }
            m_missing = stored.print;
            findInTrack();
        });
}

void ViewerMoments::findInTrack()
{
    // A search needs both a track and a cache miss, and only one runs at a time.
    if (!m_track || !m_missing || m_finding)
        return;
    m_finding = true;
    guarded::runOn(
        m_pool, this,
        [folder = m_folder, cache = m_cacheFolder, print = *m_missing, track = *m_track,
         durations = m_trackDurations, pool = &m_pool] {
            std::vector<Moment> found =
                eventmoments::find(folder, track, durations, MomentIndex::storedThresholds(), pool);
            // A cache that cannot be written only costs finding them again next time.
            momentcache::write(cache, folder, print, found);
            return found;
        },
        [this, generation = m_generation](std::vector<Moment> found) {
            m_finding = false;
            // A result from an older generation is thrown away, and the search starts again in
            // case the new folder is already missing with a track.
            if (generation != m_generation) {
                findInTrack();
                return;
            }
            m_missing.reset();
            take(std::move(found));
        });
}

void ViewerMoments::take(std::vector<Moment> all)
{
    m_all = std::move(all);
    m_current = true;
    // The track is released once moments are known, so it is not held in memory.
    m_track.reset();
    refilter();
}

void ViewerMoments::refilter()
{
    std::vector<Moment> shown =
        m_all ? momentsettings::load(m_defaults).filter(*m_all) : std::vector<Moment>();
    // An unchanged list emits nothing.
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    emit changed();
}
