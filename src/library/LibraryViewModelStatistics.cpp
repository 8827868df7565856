// Event lengths, sizes, the "event.json" cache and the check for vanished event folders.

#include "library/LibraryViewModel.h"

#include "library/EventLength.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Paths.h"
#include "platform/TsanHandOver.h"
#include "platform/WorkerPool.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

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

void LibraryViewModel::runInBackground(std::function<BackgroundStep()> work)
{
    if (m_statisticsExecutor) {
        m_statisticsExecutor(std::move(work));
        return;
    }
    // The step runs on the GUI thread only while this model lives; it is dropped otherwise.
    auto deliver =
        guarded::bind<BackgroundStep>(this, std::function<void(BackgroundStep)>([](BackgroundStep step) {
                                          if (step)
                                              step();
                                      }));
    WorkerPool::shared().start(
        handover::carry([work = std::move(work), deliver = std::move(deliver)] { deliver(work()); }));
}

LibraryViewModel::StopFlag LibraryViewModel::startRun(StopFlag &slot)
{
    if (slot)
        slot->store(true);
    slot = std::make_shared<std::atomic<bool>>(false);
    return slot;
}

template <typename Cache, typename Measure>
void LibraryViewModel::scheduleStatRefresh(const Cache &cache, uint64_t &generation, StopFlag &run,
                                           Measure measure)
{
    struct Listed {
        QString folder;
        bool keepOld; // offline or detached: not measured
    };
    std::vector<Listed> listed;
    listed.reserve(m_clips.size());
    for (const ClipModel &clip : std::as_const(m_clips))
        listed.push_back({clip.folderURL, clip.isOffline || isOnDetachedVolume(clip.cacheKey)});
    const Cache old = cache;
    const uint64_t ticket = ++generation;
    uint64_t *current = &generation; // a field of this model; the step runs only while it lives

    const StopFlag stop = startRun(run);
    runInBackground(
        [this, listed = std::move(listed), old, measure, ticket, current, stop]() -> BackgroundStep {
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
                storeRowCache(std::move(result));
            };
        });
}

void LibraryViewModel::refreshEventDurations()
{
    struct Listed {
        QString folder;
        QString key;
        bool keepOld; // offline or detached: not measured
    };
    std::vector<Listed> listed;
    listed.reserve(m_clips.size());
    QSet<QString> keys;
    for (const ClipModel &clip : std::as_const(m_clips)) {
        const QString key = paths::standardized(clip.folderURL);
        listed.push_back({clip.folderURL, key, clip.isOffline || isOnDetachedVolume(clip.cacheKey)});
        keys.insert(key);
    }
    for (auto it = m_measuredLengths.begin(); it != m_measuredLengths.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_measuredLengths.erase(it);
    const DurationCache old = m_eventDurationCacheStorage;
    const QHash<QString, eventlength::Measured> measured = m_measuredLengths;
    const uint64_t ticket = ++m_durationRefreshGeneration;
    const StopFlag stop = startRun(m_durationRun);
    runInBackground([this, listed = std::move(listed), old, measured, ticket, stop]() -> BackgroundStep {
        DurationCache result;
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
                storeRowCache(std::move(result));
                measureEventLengths(std::move(unmeasured), ticket, stop);
            };
    });
}

void LibraryViewModel::measureEventLengths(std::vector<UnmeasuredLength> queue, uint64_t ticket,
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
    runInBackground(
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
                DurationCache cache = m_eventDurationCacheStorage;
                for (const auto &[event, seconds] : read)
                    cache.insert(event.key, seconds);
                storeRowCache(std::move(cache));
                measureEventLengths(std::move(queue), ticket, stop);
            };
        });
}

void LibraryViewModel::refreshEventSizes()
{
    scheduleStatRefresh(m_eventSizeCacheStorage, m_sizeRefreshGeneration, m_sizeRun, measureSize);
}

std::optional<double> LibraryViewModel::eventDuration(const ClipModel &clip) const
{
    const auto found = m_eventDurationCacheStorage.constFind(clip.cacheKey);
    return found == m_eventDurationCacheStorage.constEnd() ? std::nullopt : std::optional<double>(*found);
}

std::optional<int64_t> LibraryViewModel::eventSize(const ClipModel &clip) const
{
    const auto found = m_eventSizeCacheStorage.constFind(clip.cacheKey);
    return found == m_eventSizeCacheStorage.constEnd() ? std::nullopt : std::optional<int64_t>(*found);
}

std::optional<EventMetadata> LibraryViewModel::eventMetadata(const ClipModel &clip) const
{
    if (clip.eventMetadata)
        return clip.eventMetadata;
    const auto found = m_eventMetadataCacheStorage.constFind(clip.cacheKey);
    return found == m_eventMetadataCacheStorage.constEnd() ? std::nullopt
                                                           : std::optional<EventMetadata>(*found);
}

void LibraryViewModel::refreshEventMetadataCache()
{
    // Entries are never dropped here: an event read while online keeps its place and reason
    // after it goes offline and its record is rebuilt without them.
    MetadataCache cache = m_eventMetadataCacheStorage;
    for (const ClipModel &clip : std::as_const(m_clips))
        if (clip.eventMetadata)
            cache.insert(paths::standardized(clip.folderURL), *clip.eventMetadata);
    storeRowCache(std::move(cache));
}

void LibraryViewModel::refreshMissingEventFolders()
{
    struct Candidate {
        QString folder;
        QString key;
    };
    std::vector<Candidate> candidates;
    for (const ClipModel &clip : std::as_const(m_clips))
        if (!clip.isOffline && !isOnDetachedVolume(clip.cacheKey))
            candidates.push_back({clip.folderURL, paths::standardized(clip.folderURL)});
    if (candidates.empty())
        return;
    const uint64_t ticket = ++m_missingCheckGeneration;
    const uint64_t reload = m_reloadGeneration;

    const StopFlag stop = startRun(m_missingCheckRun);
    runInBackground([this, candidates = std::move(candidates), ticket, reload, stop]() -> BackgroundStep {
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
            if (ticket != m_missingCheckGeneration || reload != m_reloadGeneration)
                return;
            markFoldersMissing(missing);
        };
    });
}

void LibraryViewModel::markFoldersMissing(const QSet<QString> &keys)
{
    QList<ClipFolder> folders = m_clipFolders;
    bool foldersChanged = false;
    for (ClipFolder &folder : folders) {
        if (keys.contains(paths::standardized(folder.url))) {
            folder = ClipFolder::make(folder.url, true, true);
            foldersChanged = true;
        }
    }
    if (foldersChanged)
        setClipFolders(std::move(folders));
    for (qsizetype i = 0; i < m_clips.size(); ++i) {
        const QString folder = m_clips.at(i).folderURL;
        if (keys.contains(paths::standardized(folder)))
            replaceClip(i, buildClip(folder, true, true));
    }
}
