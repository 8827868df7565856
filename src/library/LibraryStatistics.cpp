// Event lengths, sizes, the "event.json" cache and the check for vanished event folders.

#include "library/LibraryStatistics.h"

#include "library/LibraryEventList.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{

// The folder's direct entries without hidden ones; empty when it cannot be listed.
QFileInfoList listFolder(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    return dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

// The bytes of the regular files directly in the folder. Links are not followed: a link could
// point anywhere, and its target is not part of the event.
std::optional<int64_t> measureSize(const QFileInfoList &entries)
{
    int64_t total = 0;
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            continue;
        total += entry.size();
    }
    return total > 0 ? std::optional<int64_t>(total) : std::nullopt;
}

} // namespace

LibraryStatistics::LibraryStatistics(LibraryEventList &list, LibraryRowCaches &caches, BackgroundExecutor run)
    : m_list(list), m_caches(caches), m_run(std::move(run))
{
}

LibraryStatistics::~LibraryStatistics()
{
    for (const StopFlag &run : {m_durationRun, m_sizeRun, m_missingCheckRun})
        stopRun(run);
}

template <typename Cache, typename Measure>
void LibraryStatistics::scheduleStatRefresh(const Cache &cache, uint64_t &generation, StopFlag &run,
                                            Measure measure)
{
    struct Listed {
        QString folder;
        bool keepOld; // offline or detached: not measured
    };
    std::vector<Listed> listed;
    listed.reserve(m_list.clips().size());
    for (const ClipModel &clip : m_list.clips())
        listed.push_back({clip.folderURL, clip.isOffline || m_list.isOnDetachedVolume(clip.cacheKey)});
    const Cache old = cache;
    const uint64_t ticket = ++generation;
    uint64_t *current = &generation; // a field of this model; the step runs only while it lives

    const StopFlag stop = startRun(run);
    m_run([this, listed = std::move(listed), old, measure, ticket, current, stop]() -> BackgroundStep {
        Cache result;
        for (const Listed &event : listed) {
            if (stop->load())
                return [] {}; // superseded, or the model is gone
            const QString key = paths::standardized(event.folder);
            std::optional<typename Cache::mapped_type> value;
            if (!event.keepOld) {
                const FolderAccess::Guard access(event.folder);
                value = measure(listFolder(event.folder));
            }
            if (value)
                result.insert(key, *value);
            else if (const auto previous = old.constFind(key); previous != old.constEnd())
                result.insert(key, *previous);
        }
        return [this, result = std::move(result), ticket, current]() mutable {
            if (*current != ticket)
                return; // a newer refresh of this cache began; its result will be stored
            m_caches.store(std::move(result));
        };
    });
}

void LibraryStatistics::refreshEventDurations()
{
    struct Listed {
        QString folder;
        QString key;
        bool keepOld; // offline or detached: not measured
    };
    std::vector<Listed> listed;
    listed.reserve(m_list.clips().size());
    QSet<QString> keys;
    for (const ClipModel &clip : m_list.clips()) {
        const QString key = paths::standardized(clip.folderURL);
        listed.push_back({clip.folderURL, key, clip.isOffline || m_list.isOnDetachedVolume(clip.cacheKey)});
        keys.insert(key);
    }
    for (auto it = m_measuredLengths.begin(); it != m_measuredLengths.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_measuredLengths.erase(it);
    const LibraryRowCaches::DurationCache old = m_caches.durations();
    const QHash<QString, eventlength::Measured> measured = m_measuredLengths;
    const uint64_t ticket = ++m_durationRefreshGeneration;
    const StopFlag stop = startRun(m_durationRun);
    m_run([this, listed = std::move(listed), old, measured, ticket, stop]() -> BackgroundStep {
        LibraryRowCaches::DurationCache result;
        std::vector<UnmeasuredLength> unmeasured;
        for (const Listed &event : listed) {
            if (stop->load())
                return [] {}; // superseded, or the model is gone
            std::optional<double> value;
            if (!event.keepOld) {
                const FolderAccess::Guard access(event.folder);
                const QFileInfoList entries = listFolder(event.folder);
                value = eventlength::estimate(entries);
                if (value) {
                    QByteArray signature = eventlength::filesSignature(entries);
                    const auto known = measured.constFind(event.key);
                    if (known != measured.constEnd() && known->signature == signature)
                        value = known->seconds;
                    else
                        unmeasured.push_back({event.key, event.folder, std::move(signature)});
                }
            }
            if (value)
                result.insert(event.key, *value);
            else if (const auto previous = old.constFind(event.key); previous != old.constEnd())
                result.insert(event.key, *previous);
        }
        return
            [this, result = std::move(result), unmeasured = std::move(unmeasured), ticket, stop]() mutable {
                if (m_durationRefreshGeneration != ticket)
                    return; // a newer refresh of this cache began; its result will be stored
                m_caches.store(std::move(result));
                measureEventLengths(std::move(unmeasured), ticket, stop);
            };
    });
}

void LibraryStatistics::measureEventLengths(std::vector<UnmeasuredLength> queue, uint64_t ticket,
                                            StopFlag stop)
{
    // A few events per job: their rows change as they are read, and other work of the pool
    // runs between the jobs.
    constexpr size_t kEventsPerJob = 8;
    if (queue.empty())
        return;
    const auto split = queue.begin() + qsizetype(std::min(queue.size(), kEventsPerJob));
    std::vector<UnmeasuredLength> batch(std::make_move_iterator(queue.begin()),
                                        std::make_move_iterator(split));
    queue.erase(queue.begin(), split);
    m_run(
        [this, batch = std::move(batch), queue = std::move(queue), ticket, stop]() mutable -> BackgroundStep {
            std::vector<std::pair<UnmeasuredLength, double>> read;
            for (UnmeasuredLength &event : batch) {
                if (stop->load())
                    break; // superseded, or the model is gone
                const FolderAccess::Guard access(event.folder);
                // An event none of whose files can be read keeps its estimate, and is read again at
                // the next refresh (its files may open then: keys that arrived, a copy that ended).
                if (const auto seconds = eventlength::measure(event.folder, stop.get()))
                    read.emplace_back(std::move(event), *seconds);
            }
            return [this, read = std::move(read), queue = std::move(queue), ticket, stop]() mutable {
                // Kept even when a newer refresh began: while the files stay the same, it need not
                // read them again.
                for (const auto &[event, seconds] : read)
                    m_measuredLengths.insert(event.key, {event.signature, seconds});
                if (m_durationRefreshGeneration != ticket)
                    return; // the newer refresh stores its own lengths
                LibraryRowCaches::DurationCache cache = m_caches.durations();
                for (const auto &[event, seconds] : read)
                    cache.insert(event.key, seconds);
                m_caches.store(std::move(cache));
                measureEventLengths(std::move(queue), ticket, stop);
            };
        });
}

void LibraryStatistics::refreshEventSizes()
{
    scheduleStatRefresh(m_caches.sizes(), m_sizeRefreshGeneration, m_sizeRun, measureSize);
}

std::optional<double> LibraryStatistics::eventDuration(const ClipModel &clip) const
{
    const auto found = m_caches.durations().constFind(clip.cacheKey);
    return found == m_caches.durations().constEnd() ? std::nullopt : std::optional<double>(*found);
}

std::optional<int64_t> LibraryStatistics::eventSize(const ClipModel &clip) const
{
    const auto found = m_caches.sizes().constFind(clip.cacheKey);
    return found == m_caches.sizes().constEnd() ? std::nullopt : std::optional<int64_t>(*found);
}

std::optional<EventMetadata> LibraryStatistics::eventMetadata(const ClipModel &clip) const
{
    if (clip.eventMetadata)
        return clip.eventMetadata;
    const auto found = m_caches.metadata().constFind(clip.cacheKey);
    return found == m_caches.metadata().constEnd() ? std::nullopt : std::optional<EventMetadata>(*found);
}

void LibraryStatistics::refreshEventMetadataCache()
{
    // Entries are never dropped here: an event read while online keeps its place and reason
    // after it goes offline and its record is rebuilt without them.
    LibraryRowCaches::MetadataCache cache = m_caches.metadata();
    for (const ClipModel &clip : m_list.clips())
        if (clip.eventMetadata)
            cache.insert(paths::standardized(clip.folderURL), *clip.eventMetadata);
    m_caches.store(std::move(cache));
}

void LibraryStatistics::refreshMissingEventFolders()
{
    struct Candidate {
        QString folder;
        QString key;
    };
    std::vector<Candidate> candidates;
    for (const ClipModel &clip : m_list.clips())
        if (!clip.isOffline && !m_list.isOnDetachedVolume(clip.cacheKey))
            candidates.push_back({clip.folderURL, paths::standardized(clip.folderURL)});
    if (candidates.empty())
        return;
    const uint64_t ticket = ++m_missingCheckGeneration;
    const uint64_t reload = m_list.reloadGeneration();

    const StopFlag stop = startRun(m_missingCheckRun);
    m_run([this, candidates = std::move(candidates), ticket, reload, stop]() -> BackgroundStep {
        QSet<QString> missing;
        for (const Candidate &candidate : candidates) {
            if (stop->load())
                return [] {}; // superseded, or the model is gone
            const FolderAccess::Guard access(candidate.folder);
            if (!QFileInfo::exists(candidate.folder))
                missing.insert(candidate.key);
        }
        if (missing.isEmpty())
            return [] {}; // nothing to publish
        return [this, missing = std::move(missing), ticket, reload] {
            // The list checked is gone once a newer check or a reload began.
            if (ticket != m_missingCheckGeneration || reload != m_list.reloadGeneration())
                return;
            m_list.markFoldersMissing(missing);
        };
    });
}
