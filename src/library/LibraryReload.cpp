#include "library/LibraryReload.h"

#include "library/BookmarkVisit.h"
#include "library/EventIdentity.h"
#include "library/EventKey.h"
#include "library/LibraryBookmarks.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryEventList.h"
#include "library/LibraryListFilters.h"
#include "library/LibraryMarks.h"
#include "library/LibraryRecordBuilder.h"
#include "library/RecordedPaths.h"
#include "model/ClipCustomNameStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PerEventDictionary.h"
#include "model/PlateTrackStore.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace
{

QString nameOf(const QString &path)
{
    return paths::lastComponent(eventKey(path));
}

// Keys of a per-event dictionary whose entry counts as user data.
QSet<QString> keysOf(UserDefaults &defaults, const char *key, PerEventDictionary::Kind kind,
                     bool nonEmptyStringsOnly = false)
{
    QSet<QString> keys;
    const Json dictionary = PerEventDictionary(defaults, QString::fromLatin1(key), kind).read();
    for (const auto &[name, value] : dictionary.items()) {
        if (nonEmptyStringsOnly && (!value.is_string() || value.get_ref<const std::string &>().empty()))
            continue;
        keys.insert(QString::fromStdString(name));
    }
    return keys;
}

} // namespace

// One reload, from the bookmarks read at its start to the lists it publishes. It lives while
// its scans are on their way; superseded, it drops what it found.
struct LibraryReload::Run : std::enable_shared_from_this<LibraryReload::Run> {
    using Mark = LibraryMarks::Mark;
    using Timestamps = LibraryMarks::Timestamps;

    LibraryReload &reload;
    std::weak_ptr<bool> alive;
    uint64_t generation = 0;

    std::vector<std::pair<QString, QByteArray>> bookmarks;
    size_t next = 0;

    QHash<QString, ClipModel> existing;
    std::map<QString, QList<ClipFolder>> previousByVolume;
    QSet<QString> excluded;
    QSet<QString> excludedNames;
    QList<ClipFolder> found;
    QStringList keysToRemove;
    std::vector<std::pair<QString, QByteArray>> bookmarksToAdd;
    QStringList accessed;
    QSet<QString> offlineVolumes;
    QSet<QString> keptOffline;
    QHash<QString, QStringList> pathsByName; // standardized mark paths by folder name, each once
    QList<ClipFolder> unique;                // the folders this reload publishes
    std::vector<LibraryBookmarks::ResolvedFolder> resolved; // the library folders whose bookmarks resolved
    uint64_t bookmarksRevision = 0;                         // of the stored bookmarks `resolved` stands for

    explicit Run(LibraryReload &r) : reload(r), alive(r.m_alive), generation(r.m_generation) {}

    bool superseded() const { return alive.expired() || generation != reload.m_generation; }
    bool relinking() const { return reload.m_parts.library.autoRelinkMovedEvents(); }
    const VolumeLayout &volumes() const { return reload.m_parts.volumes.layout; }
    const Parts &parts() const { return reload.m_parts; }

    void start();
    void processBookmarks();
    void visited(const QString &key, const BookmarkVisit &visit);
    void scanned(const QString &folder, bool moved, const QStringList &list);
    void unusable(const QString &key, const std::optional<QString> &mountPath, bool inMountTable,
                  bool nameCheck, FolderBookmark::Status status);
    void finish();
    void publish(QList<ClipModel> built);
    void drop();

    QSet<QString> foundPaths() const
    {
        QSet<QString> set;
        for (const ClipFolder &folder : found)
            set.insert(eventKey(folder.url));
        return set;
    }
    bool isExcluded(const QString &standardized, bool nameCheck) const
    {
        return excluded.contains(standardized) || (nameCheck && excludedNames.contains(nameOf(standardized)));
    }
};

LibraryReload::LibraryReload(Parts parts, ScanExecutor scans, QObject *parent)
    : QObject(parent), m_parts(parts), m_records(parts.defaults, parts.sidecar, parts.volumes.layout),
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

std::map<QString, QList<ClipFolder>> LibraryReload::foldersByVolume() const
{
    std::map<QString, QList<ClipFolder>> byVolume;
    for (const ClipFolder &folder : m_parts.list.clipFolders())
        if (const auto mountPath = m_parts.volumes.layout.volumeMountPath(folder.url))
            byVolume[*mountPath].append(folder);
    return byVolume;
}

void LibraryReload::Run::start()
{
    const auto stored =
        librarydefaults::dataEntries(parts().defaults, QString::fromLatin1(LibraryBookmarks::bookmarksKey));
    if (!stored) {
        parts().library.setLoaded();
        reload.finishWaiters();
        return;
    }
    bookmarks = *stored;
    reload.releaseHeld();
    for (const ClipModel &clip : parts().list.clips())
        existing.insert(clip.cacheKey, clip);
    previousByVolume = reload.foldersByVolume();
    excluded = parts().library.excludedPaths();
    // A dated name names one recording wherever it lies; an undated one (a folder the user
    // named) only the folder at its own place.
    for (const QString &path : std::as_const(excluded))
        if (!lacksDatePrefix(path))
            excludedNames.insert(nameOf(path));
    processBookmarks();
}

void LibraryReload::Run::processBookmarks()
{
    if (next >= bookmarks.size()) {
        finish();
        return;
    }
    const auto [key, bytes] = bookmarks[next++];
    auto pending = std::make_shared<PendingVisit>();
    auto self = shared_from_this();
    reload.scan(
        [pending, key = key, bytes = bytes, volumes = parts().volumes, excluded = excluded,
         pool = &parts().pool] {
            pending->visit = BookmarkVisit::visit(key, bytes, volumes, excluded, *pool);
            return QStringList();
        },
        [self, pending, key = key](QStringList) {
            const BookmarkVisit &visit = pending->visit;
            if (visit.accessed)
                self->accessed.append(visit.folder);
            pending->handedOver = true;
            if (self->superseded()) {
                self->drop();
                return;
            }
            self->visited(key, visit);
            self->processBookmarks();
        });
}

void LibraryReload::Run::visited(const QString &key, const BookmarkVisit &visit)
{
    if (visit.status == FolderBookmark::Status::resolved)
        resolved.push_back({visit.folder, paths::standardized(visit.folder)});
    if (!visit.usable) {
        const bool resolved = visit.status == FolderBookmark::Status::resolved;
        unusable(key, visit.mountPath, visit.mounted, !resolved, visit.status);
        return;
    }
    const QString &folder = visit.folder;
    bool moved = false;
    if (visit.standardized != key) {
        // The folder is elsewhere now: records keyed by its old path follow it.
        parts().library.migrateEventKeys(key, folder);
        keysToRemove.append(key);
        if (visit.renewed)
            bookmarksToAdd.emplace_back(visit.standardized, *visit.renewed);
        moved = true;
    } else if (visit.stale && visit.renewed) {
        auto stored = parts().bookmarks.stored();
        auto it = std::find_if(stored.begin(), stored.end(), [&](const auto &e) { return e.first == key; });
        if (it != stored.end())
            it->second = *visit.renewed;
        else
            stored.emplace_back(key, *visit.renewed);
        parts().bookmarks.write(stored);
    }
    scanned(folder, moved, visit.events);
}

void LibraryReload::Run::scanned(const QString &folder, bool moved, const QStringList &list)
{

    if (list.isEmpty())
        return;
    parts().bookmarks.recordVolumeEventFolders(folder, list);
    QSet<QString> known = foundPaths();
    for (const QString &path : list) {
        const QString s = eventKey(path);
        if (known.contains(s) || isExcluded(s, true))
            continue;
        found.append(ClipFolder::make(path, false, moved));
        known.insert(s);
    }
}

void LibraryReload::Run::unusable(const QString &key, const std::optional<QString> &mountPath,
                                  bool inMountTable, bool nameCheck, FolderBookmark::Status status)
{
    if (!mountPath) {
        keysToRemove.append(key);
        return;
    }
    // A drive counts as present only when the mount table has it and the bookmark did not say
    // its own drive is missing (another drive may be mounted under the same name).
    const bool mounted = inMountTable && status != FolderBookmark::Status::volumeNotMounted;
    if (mounted) {
        keysToRemove.append(key);
        return;
    }
    offlineVolumes.insert(*mountPath);
    if (parts().library.hideExternalWhenDetached())
        return;
    QSet<QString> known = foundPaths();
    const auto previous = previousByVolume.find(*mountPath);
    if (previous != previousByVolume.end()) {
        for (const ClipFolder &folder : previous->second) {
            const QString s = eventKey(folder.url);
            if (known.contains(s) || isExcluded(s, nameCheck))
                continue;
            found.append(folder);
            keptOffline.insert(s);
            known.insert(s);
        }
        return;
    }
    const auto cache = librarydefaults::pathLists(
                           parts().defaults, QString::fromLatin1(LibraryBookmarks::externalEventCacheKey))
                           .value_or(librarydefaults::PathLists());
    for (const auto &[folderKey, list] : cache) {
        if (volumes().volumeMountPath(folderKey) != mountPath)
            continue;
        for (const QString &path : list) {
            const QString s = eventKey(path);
            if (known.contains(s) || isExcluded(s, nameCheck))
                continue;
            found.append(ClipFolder::make(path, false, false));
            keptOffline.insert(s);
            known.insert(s);
        }
    }
}

void LibraryReload::Run::drop()
{
    // Work of a reload that a newer one superseded is never published; only its folder
    // accesses are given back.
    for (const QString &url : std::as_const(accessed))
        FolderAccess::stop(url);
    accessed.clear();
}

void LibraryReload::Run::finish()
{
    UserDefaults &defaults = parts().defaults;
    LibraryMarks &marksStore = parts().marks;
    const QString cacheKey = QString::fromLatin1(LibraryBookmarks::externalEventCacheKey);

    // Bookmark write-back, on the dictionary as it is now (a stale bookmark renewed above
    // must not be overwritten by the copy read at the start).
    if (!keysToRemove.isEmpty() || !bookmarksToAdd.empty()) {
        auto stored = parts().bookmarks.stored();
        stored.erase(std::remove_if(stored.begin(), stored.end(),
                                    [&](const auto &e) { return keysToRemove.contains(e.first); }),
                     stored.end());
        // Named members, not a structured binding: a lambda may not capture one before C++20,
        // and the fuzz build's compiler still refuses it.
        for (const auto &added : bookmarksToAdd) {
            const auto &path = added.first;
            auto it =
                std::find_if(stored.begin(), stored.end(), [&](const auto &e) { return e.first == path; });
            if (it != stored.end())
                it->second = added.second;
            else
                stored.emplace_back(path, added.second);
        }
        parts().bookmarks.write(stored);
        const bool removedOnVolume = std::any_of(keysToRemove.begin(), keysToRemove.end(),
                                                 [&](const QString &k) { return volumes().isOnVolume(k); });
        if (removedOnVolume || !bookmarksToAdd.empty()) {
            if (auto cache = librarydefaults::pathLists(defaults, cacheKey)) {
                const auto gone = [&](const QString &k) {
                    return keysToRemove.contains(k) ||
                           std::any_of(bookmarksToAdd.begin(), bookmarksToAdd.end(),
                                       [&](const auto &added) { return added.first == k; });
                };
                cache->erase(std::remove_if(cache->begin(), cache->end(),
                                            [&](const auto &e) { return gone(e.first); }),
                             cache->end());
                librarydefaults::setPathLists(defaults, cacheKey, *cache);
            }
        }
    }

    // Marks: the register of the library's events. A mark of an undated folder name is kept
    // while that folder is an event the scans found (an event whose folder the user renamed) or
    // lies on a detached drive; other undated marks name no event and go.
    Timestamps marks = marksStore.load(Mark::imported);
    const QSet<QString> scannedPaths = foundPaths();
    QStringList undated = LibraryMarks::undatedMarkKeys(marks);
    undated.removeIf([&](const QString &k) {
        if (scannedPaths.contains(k))
            return true;
        const auto mountPath = volumes().volumeMountPath(k);
        return mountPath && offlineVolumes.contains(*mountPath);
    });
    if (!undated.isEmpty()) {
        for (const QString &k : undated)
            marks.erase(k);
        Timestamps stored = marksStore.load(Mark::imported);
        for (const QString &k : undated)
            stored.erase(k);
        marksStore.store(Mark::imported, stored);
    }

    const bool normal = !relinking();
    // Each mark's name is worked out once: a library holds thousands of marks.
    QHash<QString, QString> nameOfMark;
    QHash<QString, std::vector<std::pair<QString, double>>> byName;
    for (const auto &[k, t] : marks) {
        const QString name = nameOf(k);
        nameOfMark.insert(k, name);
        byName[name].emplace_back(k, t);
    }
    QSet<QString> duplicateNames;
    QHash<QString, QString> outvotedBy; // a mark dropped for its name -> the mark kept for it
    if (normal) {
        for (auto it = byName.begin(); it != byName.end(); ++it) {
            auto &group = it.value();
            // Folders of one undated name are different events told apart by place.
            if (group.size() < 2 || lacksDatePrefix(it.key()))
                continue;
            duplicateNames.insert(it.key());
            std::stable_sort(group.begin(), group.end(),
                             [](const auto &a, const auto &b) { return a.second < b.second; });
            for (size_t i = 1; i < group.size(); ++i) {
                marks.erase(group[i].first);
                outvotedBy.insert(eventKey(group[i].first), eventKey(group.front().first));
            }
            group.resize(1);
        }
    }

    QHash<QString, QString> bestPathByName;
    for (auto it = byName.begin(); it != byName.end(); ++it) {
        auto &group = it.value();
        QStringList &recorded = pathsByName[it.key()];
        for (const auto &mark : group) {
            const QString key = eventKey(mark.first);
            if (!recorded.contains(key))
                recorded.append(key);
        }
        if (group.size() > 1)
            std::stable_sort(group.begin(), group.end(), [&](const auto &a, const auto &b) {
                return externalFirstByValue(a, b, volumes());
            });
        bestPathByName.insert(it.key(), group.front().first);
    }

    QSet<QString> unmatchedNames;
    if (normal) {
        QList<ClipFolder> kept;
        QList<ClipFolder> outvoted; // registered copies of a recording registered earlier elsewhere
        for (const ClipFolder &folder : std::as_const(found)) {
            if (matchesRecordedPath(folder, pathsByName, unmatchedNames, volumes()))
                kept.append(folder);
            else if (outvotedBy.contains(eventKey(folder.url)))
                outvoted.append(folder);
        }
        found = kept;
        // Each one the user sees go is named, with the folder listed in its place: the one kept
        // under its name, or the missing event of the earlier registration.
        QList<LeftOutEvent> leftOut;
        for (const ClipFolder &folder : std::as_const(outvoted)) {
            const QString key = eventKey(folder.url);
            const QString name = nameOf(key);
            const auto listed = std::find_if(found.cbegin(), found.cend(),
                                             [&](const ClipFolder &f) { return nameOf(f.url) == name; });
            if (listed != found.cend())
                leftOut.append({key, eventKey(listed->url), listed->isOffline});
            else
                leftOut.append({key, outvotedBy.value(key), true});
        }

        QSet<QString> onlinePaths;
        for (const ClipFolder &folder : std::as_const(found))
            if (!folder.isOffline)
                onlinePaths.insert(eventKey(folder.url));
        if (auto cache = librarydefaults::pathLists(defaults, cacheKey)) {
            bool changed = false;
            for (auto &[folderKey, list] : *cache) {
                QStringList kept = pathsPresent(list, onlinePaths);
                if (kept.size() != list.size()) {
                    list = std::move(kept);
                    changed = true;
                }
            }
            if (changed)
                librarydefaults::setPathLists(defaults, cacheKey, *cache);
        }

        if (!duplicateNames.isEmpty()) {
            Timestamps stored = marksStore.load(Mark::imported);
            bool removed = false;
            for (ClipFolder &folder : found) {
                const QString name = nameOf(folder.url);
                if (folder.isOffline || folder.isMoved || !duplicateNames.contains(name))
                    continue;
                const QString own = eventKey(folder.url);
                // At the place it was registered it did not move, however many copies were
                // registered elsewhere; found through the drive's own folder under another
                // mount, it did.
                if (!pathsByName.value(name).contains(own))
                    folder.isMoved = true;
                for (auto it = stored.begin(); it != stored.end();) {
                    if (nameOf(it->first) == name && it->first != own) {
                        it = stored.erase(it);
                        removed = true;
                    } else {
                        ++it;
                    }
                }
            }
            // A copy left out is told once: its registration goes with it (the folder and what
            // it holds stay as they are).
            for (const LeftOutEvent &event : std::as_const(leftOut))
                removed = stored.erase(event.folder) > 0 || removed;
            if (removed)
                marksStore.store(Mark::imported, stored);
        }
        parts().library.addLeftOutEvents(leftOut);
    }

    // Placeholders for registered events that are gone.
    using Kind = PerEventDictionary::Kind;
    QSet<QString> withUserData = keysOf(defaults, ClipCustomNameStore::defaultsKey, Kind::String);
    withUserData.unite(keysOf(defaults, EventTagStore::defaultsKey, Kind::StringArray));
    withUserData.unite(keysOf(defaults, EventNotesStore::defaultsKey, Kind::String, true));
    withUserData.unite(keysOf(defaults, EditSegmentStore::defaultsKey, Kind::Data));
    withUserData.unite(keysOf(defaults, InOutPointStore::defaultsKey, Kind::Data));
    withUserData.unite(keysOf(defaults, PlateTrackStore::defaultsKey, Kind::Data));
    withUserData.unite(keysOf(defaults, LUTEventStore::defaultsKey, Kind::Data));
    // What the events' sidecars hold lives there only; the records read this session count too.
    withUserData.unite(parts().sidecar.foldersWithUserData());
    const QSet<QString> foundSet = foundPaths();
    QSet<QString> foundNames;
    for (const QString &p : foundSet)
        foundNames.insert(nameOf(p));
    for (const auto &[k, t] : marks) {
        Q_UNUSED(t);
        const QString name = nameOfMark.value(k);
        if (foundSet.contains(k) || excluded.contains(k) || excludedNames.contains(name) ||
            foundNames.contains(name))
            continue;
        if (const auto mountPath = volumes().volumeMountPath(k);
            mountPath && offlineVolumes.contains(*mountPath))
            continue;
        if (const auto best = bestPathByName.constFind(name); best != bestPathByName.constEnd() && *best != k)
            continue;
        if (normal && !withUserData.contains(k) && !unmatchedNames.contains(name))
            continue;
        found.append(ClipFolder::make(k, true, true));
    }

    bookmarksRevision = parts().bookmarks.revision();

    // Keep the accesses of this reload; give back those of the one before.
    reload.releaseHeld();
    reload.m_held = accessed;
    accessed.clear();

    // The records read every event folder (names, "event.json", volumes): for thousands of
    // events they are built on the pool, with the choice of one folder per event, so the GUI
    // thread never stalls for it. Custom names come from the stores, which live on the GUI
    // thread.
    // The events' sidecars are read there too (a disk access each): the GUI thread takes the
    // records into the store's cache, and the lists built from them read memory.
    auto result = std::make_shared<std::pair<QList<ClipFolder>, LibraryRecordBuilder::Records>>();
    auto self = shared_from_this();
    reload.scan(
        [result, folders = found, build = reload.m_records.work(), detached = offlineVolumes,
         layout = volumes(), stop = reload.m_run] {
            result->first = deduplicateByIdentity(folders, detached, layout);
            // Stopped only when a newer reload began or the library went: the hand-back drops it.
            result->second = build(result->first, *stop).value_or(LibraryRecordBuilder::Records());
            return QStringList();
        },
        [self, result](QStringList) {
            if (self->superseded()) {
                self->drop();
                return;
            }
            self->reload.m_records.adopt(result->second.sidecars);
            self->unique = std::move(result->first);
            self->publish(std::move(result->second.clips));
        });
}

void LibraryReload::Run::publish(QList<ClipModel> built)
{
    LibraryEventList &list = parts().list;
    LibraryMarks &marksStore = parts().marks;
    parts().library.setDetachedVolumePaths(offlineVolumes);
    // What the folder accesses and the tag refresh of the new list ask for, resolved just now off
    // the GUI thread, rather than again on it.
    parts().bookmarks.adoptResolved(std::move(resolved), bookmarksRevision);
    list.setClipFolders(unique);
    list.publishClips(std::move(built));

    // Events of a detached drive keep the record they had while it was mounted.
    if (!keptOffline.isEmpty()) {
        for (qsizetype i = 0; i < list.clips().size(); ++i) {
            const QString key = eventKey(list.clips()[i].folderURL);
            if (keptOffline.contains(key) && existing.contains(key))
                list.replaceClip(i, existing.value(key));
        }
    }

    if (relinking()) {
        Timestamps stored = marksStore.load(Mark::imported);
        QSet<QString> onlinePaths;
        for (const ClipModel &clip : onlineEvents(list.clips()))
            onlinePaths.insert(eventKey(clip.folderURL));
        bool movedAny = false;
        for (qsizetype i = 0; i < list.clips().size(); ++i) {
            const ClipModel clip = list.clips()[i];
            if (clip.isOffline)
                continue;
            const QString path = eventKey(clip.folderURL);
            const QString name = nameOf(path);
            if (stored.count(path) || !pathsByName.contains(name))
                continue;
            QStringList candidates = pathsNotIn(pathsByName.value(name), onlinePaths);
            if (candidates.isEmpty())
                continue;
            std::sort(candidates.begin(), candidates.end());
            QString old = candidates.front();
            for (const QString &c : std::as_const(candidates))
                if (newerMarkFirst(c, old, stored))
                    old = c;
            parts().library.migrateEventKeys(old, clip.folderURL);
            if (const auto it = stored.find(old); it != stored.end()) {
                const double time = it->second;
                stored.erase(it);
                stored[path] = time;
                movedAny = true;
            }
            list.replaceClip(i, list.buildOnlineClip(clip.folderURL));
        }
        if (movedAny)
            marksStore.store(Mark::imported, stored);
    }

    // Events that entered without a mark: in a normal reload only those whose name no mark
    // carries (a relinking reload registers everything it found).
    const Timestamps current = marksStore.load(Mark::imported);
    QHash<QString, double> record;
    QSet<QString> markedNames;
    record.reserve(static_cast<qsizetype>(current.size()));
    for (const auto &[k, t] : current) {
        record.insert(k, t);
        markedNames.insert(nameOf(k));
    }
    QList<ClipModel> unmarked = eventsNotInRecord(list.clips(), record);
    if (!relinking())
        unmarked = eventsWithoutFolderName(unmarked, markedNames);
    if (!unmarked.isEmpty())
        list.markFreshlyImported(unmarked);

    parts().library.setLoaded();
    reload.finishWaiters();
    // Every listed event is checked against its files again, once whoever waited for the reload
    // has its list: a changed minute is found anew.
    parts().library.indexMoments(true);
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
            if (ticket == m_rebuildGeneration && reload == m_generation) {
                QHash<QString, ClipModel> byKey;
                for (const ClipModel &clip : m_parts.list.clips())
                    byKey.insert(clip.cacheKey, clip);
                for (const ClipModel &clip : std::as_const(built->clips))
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
            if (done)
                done();
        });
}
