// The library reload: resolves the library folders, scans the reachable ones in the
// background, keeps the events of detached drives listed, drops excluded events, keeps (in a
// normal reload) only registered events, adds placeholders for registered events that vanished,
// shows every event once and publishes the lists.

#include "library/EventFolderScan.h"
#include "library/EventIdentity.h"
#include "library/EventKey.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryListFilters.h"
#include "library/LibraryViewModel.h"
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
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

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

// What a worker finds of one stored bookmark: where it leads, whether that folder is there, and
// the events below it. Everything here touches the disk or the mount table, so none of it runs
// on the GUI thread.
struct BookmarkVisit {
    FolderBookmark::Status status = FolderBookmark::Status::invalid;
    QString folder;                    // resolved: where the folder is now
    bool accessed = false;             // the folder's access was opened (and is handed to the reload)
    bool usable = false;               // resolved, opened, and a folder
    QString standardized;              // its key, when usable
    std::optional<QByteArray> renewed; // a fresh bookmark, when it moved or its bookmark is stale
    bool stale = false;
    // Unusable: the mount its path names, and whether the mount table has it.
    std::optional<QString> mountPath;
    bool mounted = false;
    QStringList events; // the event folders found below it, when usable
};

BookmarkVisit visitBookmark(const QString &key, const QByteArray &bytes,
                            const FolderBookmark::Volumes &volumes, const QSet<QString> &excluded)
{
    BookmarkVisit visit;
    const FolderBookmark::Resolution resolution = FolderBookmark::resolve(bytes, volumes);
    visit.status = resolution.status;
    QString componentsPath = key;
    if (resolution.status == FolderBookmark::Status::resolved) {
        visit.folder = resolution.path;
        componentsPath = visit.folder;
        visit.accessed = FolderAccess::start(visit.folder);
        if (visit.accessed && QFileInfo(visit.folder).isDir()) {
            visit.usable = true;
            visit.standardized = eventKey(visit.folder);
            visit.stale = resolution.isStale;
            if (visit.standardized != key || visit.stale)
                if (const auto renewed = FolderBookmark::create(visit.folder, volumes))
                    visit.renewed = renewed->toBytes();
            visit.events = findEventFolders(visit.folder, excluded);
            return visit;
        }
        if (visit.accessed)
            FolderAccess::stop(visit.folder);
        visit.accessed = false;
    }
    visit.mountPath = volumes.layout.volumeMountPath(componentsPath);
    visit.mounted = visit.mountPath && volumes.layout.isMountPoint(*visit.mountPath);
    return visit;
}

// A visit on its way back to the reload. The folder access it opened belongs to the reload once
// the hand-back takes it; a hand-back that never runs (the model went meanwhile, so the result
// is dropped) gives the access back when the last copy of the visit goes.
struct PendingVisit {
    BookmarkVisit visit;
    bool handedOver = false;
    PendingVisit() = default;
    PendingVisit(const PendingVisit &) = delete;
    PendingVisit &operator=(const PendingVisit &) = delete;
    ~PendingVisit()
    {
        if (visit.accessed && !handedOver)
            FolderAccess::stop(visit.folder);
    }
};

} // namespace

struct LibraryViewModel::Reload : std::enable_shared_from_this<LibraryViewModel::Reload> {
    LibraryViewModel &model;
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
    std::vector<ResolvedFolder> resolved;    // the library folders whose bookmarks resolved
    uint64_t bookmarksRevision = 0;          // of the stored bookmarks `resolved` stands for

    Reload(LibraryViewModel &m) : model(m), alive(m.m_alive), generation(m.m_reloadGeneration) {}

    bool superseded() const { return alive.expired() || generation != model.m_reloadGeneration; }
    bool relinking() const { return model.m_autoRelinkMovedEvents; }
    const VolumeLayout &volumes() const { return model.m_volumes.layout; }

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

void LibraryViewModel::reloadLibrary(std::function<void()> done)
{
    ++m_reloadGeneration;
    startRun(m_reloadRun);
    if (done)
        m_reloadWaiters.push_back(std::move(done));
    auto reload = std::make_shared<Reload>(*this);
    reload->start();
}

void LibraryViewModel::finishReloadWaiters()
{
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_reloadWaiters);
    emit reloadFinished();
    for (const auto &waiter : waiters)
        waiter();
}

std::map<QString, QList<ClipFolder>> LibraryViewModel::foldersByVolume() const
{
    std::map<QString, QList<ClipFolder>> byVolume;
    for (const ClipFolder &folder : m_clipFolders)
        if (const auto mountPath = m_volumes.layout.volumeMountPath(folder.url))
            byVolume[*mountPath].append(folder);
    return byVolume;
}

void LibraryViewModel::Reload::start()
{
    const auto stored = librarydefaults::dataEntries(model.m_defaults, QString::fromLatin1(bookmarksKey));
    if (!stored) {
        model.setLoaded();
        model.finishReloadWaiters();
        return;
    }
    bookmarks = *stored;
    model.stopScopedAccess(model.m_activeScopedURLs);
    for (const ClipModel &clip : std::as_const(model.m_clips))
        existing.insert(clip.cacheKey, clip);
    previousByVolume = model.foldersByVolume();
    excluded = model.excludedPaths();
    // A dated name names one recording wherever it lies; an undated one (a folder the user
    // named) only the folder at its own place.
    for (const QString &path : std::as_const(excluded))
        if (!lacksDatePrefix(path))
            excludedNames.insert(nameOf(path));
    processBookmarks();
}

void LibraryViewModel::Reload::processBookmarks()
{
    if (next >= bookmarks.size()) {
        finish();
        return;
    }
    const auto [key, bytes] = bookmarks[next++];
    auto pending = std::make_shared<PendingVisit>();
    auto self = shared_from_this();
    model.m_scanExecutor(
        [pending, key = key, bytes = bytes, volumes = model.m_volumes, excluded = excluded] {
            pending->visit = visitBookmark(key, bytes, volumes, excluded);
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

void LibraryViewModel::Reload::visited(const QString &key, const BookmarkVisit &visit)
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
        model.migrateEventKeys(key, folder);
        keysToRemove.append(key);
        if (visit.renewed)
            bookmarksToAdd.emplace_back(visit.standardized, *visit.renewed);
        moved = true;
    } else if (visit.stale && visit.renewed) {
        auto stored = model.storedBookmarks();
        auto it = std::find_if(stored.begin(), stored.end(), [&](const auto &e) { return e.first == key; });
        if (it != stored.end())
            it->second = *visit.renewed;
        else
            stored.emplace_back(key, *visit.renewed);
        model.writeBookmarks(stored);
    }
    scanned(folder, moved, visit.events);
}

void LibraryViewModel::recordVolumeEventFolders(const QString &folder, const QStringList &list)
{
    const QString standardized = eventKey(folder);
    if (!m_volumes.layout.isOnVolume(standardized))
        return;
    const QString cacheKey = QString::fromLatin1(externalEventCacheKey);
    auto cache = librarydefaults::pathLists(m_defaults, cacheKey).value_or(librarydefaults::PathLists());
    QStringList standardizedList;
    for (const QString &path : list)
        standardizedList.append(eventKey(path));
    auto it =
        std::find_if(cache.begin(), cache.end(), [&](const auto &e) { return e.first == standardized; });
    if (it != cache.end())
        it->second = standardizedList;
    else
        cache.emplace_back(standardized, standardizedList);
    librarydefaults::setPathLists(m_defaults, cacheKey, cache);
}

void LibraryViewModel::Reload::scanned(const QString &folder, bool moved, const QStringList &list)
{

    if (list.isEmpty())
        return;
    model.recordVolumeEventFolders(folder, list);
    QSet<QString> known = foundPaths();
    for (const QString &path : list) {
        const QString s = eventKey(path);
        if (known.contains(s) || isExcluded(s, true))
            continue;
        found.append(ClipFolder::make(path, false, moved));
        known.insert(s);
    }
}

void LibraryViewModel::Reload::unusable(const QString &key, const std::optional<QString> &mountPath,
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
    if (model.m_hideExternalWhenDetached)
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
    const auto cache =
        librarydefaults::pathLists(model.m_defaults, QString::fromLatin1(externalEventCacheKey))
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

void LibraryViewModel::Reload::drop()
{
    // Work of a reload that a newer one superseded is never published; only its folder
    // accesses are given back.
    for (const QString &url : std::as_const(accessed))
        FolderAccess::stop(url);
    accessed.clear();
}

void LibraryViewModel::Reload::finish()
{
    UserDefaults &defaults = model.m_defaults;
    const QString cacheKey = QString::fromLatin1(externalEventCacheKey);

    // Bookmark write-back, on the dictionary as it is now (a stale bookmark renewed above
    // must not be overwritten by the copy read at the start).
    if (!keysToRemove.isEmpty() || !bookmarksToAdd.empty()) {
        auto stored = model.storedBookmarks();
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
        model.writeBookmarks(stored);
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
    Timestamps marks = model.m_marks.load(Mark::imported);
    const QSet<QString> scannedPaths = foundPaths();
    QStringList undated = undatedMarkKeys(marks);
    undated.removeIf([&](const QString &k) {
        if (scannedPaths.contains(k))
            return true;
        const auto mountPath = volumes().volumeMountPath(k);
        return mountPath && offlineVolumes.contains(*mountPath);
    });
    if (!undated.isEmpty()) {
        for (const QString &k : undated)
            marks.erase(k);
        Timestamps stored = model.m_marks.load(Mark::imported);
        for (const QString &k : undated)
            stored.erase(k);
        model.m_marks.store(Mark::imported, stored);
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
            Timestamps stored = model.m_marks.load(Mark::imported);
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
                model.m_marks.store(Mark::imported, stored);
        }
        model.addLeftOutEvents(leftOut);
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
    withUserData.unite(model.m_sidecar.foldersWithUserData());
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

    bookmarksRevision = model.m_bookmarksRevision;

    // Keep the accesses of this reload; give back those of the one before.
    model.stopScopedAccess(model.m_activeScopedURLs);
    model.m_activeScopedURLs = accessed;
    accessed.clear();

    // The records read every event folder (names, "event.json", volumes): for thousands of
    // events they are built on the pool, with the choice of one folder per event, so the GUI
    // thread never stalls for it. Custom names come from the stores, which live on the GUI
    // thread.
    // The events' sidecars are read there too (a disk access each): the GUI thread takes the
    // records into the store's cache, and the lists built from them read memory.
    auto readNames = model.customNameReader();
    auto result = std::make_shared<std::pair<QList<ClipFolder>, QList<ClipModel>>>();
    auto records = std::make_shared<SidecarRecords>();
    auto self = shared_from_this();
    model.m_scanExecutor(
        [result, records, folders = found, readNames = std::move(readNames), detached = offlineVolumes,
         layout = volumes(), stop = model.m_reloadRun] {
            result->first = deduplicateByIdentity(folders, detached, layout);
            // Stopped only when a newer reload began or the library went: the hand-back drops it.
            result->second =
                buildRecords(result->first, readNames, *records, layout, *stop).value_or(QList<ClipModel>());
            return QStringList();
        },
        [self, result, records](QStringList) {
            if (self->superseded()) {
                self->drop();
                return;
            }
            self->model.primeSidecars(*records);
            self->unique = std::move(result->first);
            self->publish(std::move(result->second));
        });
}

void LibraryViewModel::Reload::publish(QList<ClipModel> built)
{
    model.setDetachedVolumePaths(offlineVolumes);
    // What the folder accesses and the tag refresh of the new list ask for, resolved just now off
    // the GUI thread, rather than again on it.
    if (bookmarksRevision == model.m_bookmarksRevision)
        model.m_resolvedBookmarkFolders = std::move(resolved);
    model.setClipFolders(unique);
    model.publishClips(std::move(built));

    // Events of a detached drive keep the record they had while it was mounted.
    if (!keptOffline.isEmpty()) {
        for (qsizetype i = 0; i < model.m_clips.size(); ++i) {
            const QString key = eventKey(model.m_clips[i].folderURL);
            if (keptOffline.contains(key) && existing.contains(key))
                model.replaceClip(i, existing.value(key));
        }
    }

    if (relinking()) {
        Timestamps stored = model.m_marks.load(Mark::imported);
        QSet<QString> onlinePaths;
        for (const ClipModel &clip : onlineEvents(model.m_clips))
            onlinePaths.insert(eventKey(clip.folderURL));
        bool movedAny = false;
        for (qsizetype i = 0; i < model.m_clips.size(); ++i) {
            const ClipModel clip = model.m_clips[i];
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
            model.migrateEventKeys(old, clip.folderURL);
            if (const auto it = stored.find(old); it != stored.end()) {
                const double time = it->second;
                stored.erase(it);
                stored[path] = time;
                movedAny = true;
            }
            model.replaceClip(i, model.buildOnlineClip(clip.folderURL));
        }
        if (movedAny)
            model.m_marks.store(Mark::imported, stored);
    }

    // Events that entered without a mark: in a normal reload only those whose name no mark
    // carries (a relinking reload registers everything it found).
    const Timestamps current = model.m_marks.load(Mark::imported);
    QHash<QString, double> record;
    QSet<QString> markedNames;
    record.reserve(static_cast<qsizetype>(current.size()));
    for (const auto &[k, t] : current) {
        record.insert(k, t);
        markedNames.insert(nameOf(k));
    }
    QList<ClipModel> unmarked = eventsNotInRecord(model.m_clips, record);
    if (!relinking())
        unmarked = eventsWithoutFolderName(unmarked, markedNames);
    if (!unmarked.isEmpty()) {
        model.markImported(unmarked);
        for (const ClipModel &clip : std::as_const(unmarked))
            model.insertFreshlyImported(eventKey(clip.folderURL));
    }

    model.setLoaded();
    model.finishReloadWaiters();
    // Every listed event is checked against its files again, once whoever waited for the reload
    // has its list: a changed minute is found anew.
    model.indexMoments(true);
}
