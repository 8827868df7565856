#include "library/LibraryReload.h"

#include "library/EventKey.h"
#include "library/LibraryEventList.h"
#include "library/LibraryReloadRun.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Paths.h"

#include <algorithm>

LibraryReload::LibraryReload(Parts parts, ScanExecutor scans, QObject *parent)
    : QObject(parent), m_parts(parts),
      m_records(parts.defaults, parts.sidecar, parts.volumes.layout, parts.pool),
      m_scanExecutor(std::move(scans))
{
    if (!m_scanExecutor) {
        // Scans go to the program's pool at a raised queue priority (the user waits for the
        // list), never to Qt's global pool; the result comes back through the event loop, and
        // never once this object is gone.
        m_scanExecutor = [this](ScanWork work, ScanDone done) {
            guarded::runOn(m_parts.pool, this, std::move(work), std::move(done), 1);
        };
    }
}

LibraryReload::~LibraryReload()
{
    *m_alive = false;
    for (const StopFlag &run : {m_run, m_closing})
        stopRun(run);
    releaseHeld();
}

void LibraryReload::reload(std::function<void()> done)
{
    ++m_generation;
    m_reloading = true;
    startRun(m_run);
    if (done)
        m_waiters.push_back(std::move(done));
    auto run = std::make_shared<Run>(*this);
    run->start();
}

void LibraryReload::finishWaiters()
{
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_waiters);
    m_reloading = false;
    emit finished();
    for (const auto &waiter : waiters)
        waiter();
}

void LibraryReload::releaseHeld()
{
    for (const QString &url : std::as_const(m_held))
        FolderAccess::stop(url);
    m_held.clear();
}

void LibraryReload::holdAccess(const QString &folder)
{
    const bool held = std::any_of(m_held.cbegin(), m_held.cend(),
                                  [&](const QString &url) { return paths::standardized(url) == folder; });
    if (!held && FolderAccess::start(folder))
        m_held.append(folder);
}

void LibraryReload::rebuildClips(std::function<void()> done)
{
    const uint64_t ticket = ++m_rebuildGeneration;
    const uint64_t reload = m_generation;
    const QList<ClipFolder> folders = m_parts.list.clipFolders();
    QSet<QString> listed;
    for (const ClipModel &clip : m_parts.list.clips())
        listed.insert(clip.cacheKey);
    QList<ClipFolder> toBuild;
    for (const ClipFolder &folder : folders)
        if (!listed.contains(eventKey(folder.url)))
            toBuild.append(folder);
    ++m_rebuildsRunning;
    // Each record reads its folder (the listing, "event.json", a camera file, the sidecar): on a
    // slow drive a few milliseconds each, so never on the GUI thread, however few they are.
    auto built = std::make_shared<LibraryRecordBuilder::Records>();
    m_scanExecutor(
        [built, toBuild, build = m_records.work(), stop = m_closing] {
            *built = build(toBuild, *stop).value_or(LibraryRecordBuilder::Records());
            return QStringList();
        },
        [this, ticket, reload, folders, built, done = std::move(done)](QStringList) {
            --m_rebuildsRunning;
            m_records.adopt(built->sidecars);
            // A newer rebuild or reload publishes what is current; this one only answers.
            if (ticket == m_rebuildGeneration && reload == m_generation)
                publishRebuilt(folders, built->clips);
            if (done)
                done();
        });
}

void LibraryReload::publishRebuilt(const QList<ClipFolder> &folders, const QList<ClipModel> &built)
{
    QHash<QString, ClipModel> byKey;
    for (const ClipModel &clip : m_parts.list.clips())
        byKey.insert(clip.cacheKey, clip);
    for (const ClipModel &clip : built)
        byKey.insert(clip.cacheKey, clip);
    QList<ClipModel> clips;
    QSet<QString> seen;
    for (const ClipFolder &folder : folders) {
        const QString key = eventKey(folder.url);
        const auto it = byKey.constFind(key);
        if (seen.contains(key) || it == byKey.constEnd())
            continue;
        seen.insert(key);
        clips.append(*it);
    }
    m_parts.list.publishClips(std::move(clips));
}
