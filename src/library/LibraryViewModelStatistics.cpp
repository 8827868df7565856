// Event lengths, sizes, the "event.json" cache and the check for vanished event folders.

#include "library/LibraryViewModel.h"

#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Paths.h"
#include "platform/TsanHandOver.h"
#include "platform/WorkerPool.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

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

// One full minute per distinct minute key ("yyyy-MM-dd_HH-mm") among the camera files, so all
// cameras of a minute count once; judged by names alone, no media file is opened.
std::optional<double> measureDuration(const QFileInfoList &entries)
{
    QSet<QString> minutes;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            continue;
        const QString extension = name.mid(dot + 1).toLower();
        if (extension != u"mp4" && extension != u"mov")
            continue;
        const QString base = name.left(dot);
        if (base.size() >= 16)
            minutes.insert(base.left(16));
    }
    if (minutes.isEmpty())
        return std::nullopt;
    return double(minutes.size()) * 60.0;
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
    scheduleStatRefresh(m_eventDurationCacheStorage, m_durationRefreshGeneration, m_durationRun,
                        measureDuration);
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
