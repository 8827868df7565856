#include "library/LibraryReloadRun.h"

#include "library/EventIdentity.h"
#include "library/EventKey.h"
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
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace
{

// Keys of a per-event dictionary whose entry counts as user data.
QSet<QString> reloadKeysOf(UserDefaults &defaults, const char *key, PerEventDictionary::Kind kind,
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

// The events whose user data (names, tags, notes, edits, points, plates, looks) the stores or the
// sidecars read this session hold.
QSet<QString> reloadEventsWithUserData(UserDefaults &defaults, EventSidecarStore &sidecar)
{
    using Kind = PerEventDictionary::Kind;
    QSet<QString> keys = reloadKeysOf(defaults, ClipCustomNameStore::defaultsKey, Kind::String);
    keys.unite(reloadKeysOf(defaults, EventTagStore::defaultsKey, Kind::StringArray));
    keys.unite(reloadKeysOf(defaults, EventNotesStore::defaultsKey, Kind::String, true));
    keys.unite(reloadKeysOf(defaults, EditSegmentStore::defaultsKey, Kind::Data));
    keys.unite(reloadKeysOf(defaults, InOutPointStore::defaultsKey, Kind::Data));
    keys.unite(reloadKeysOf(defaults, PlateTrackStore::defaultsKey, Kind::Data));
    keys.unite(reloadKeysOf(defaults, LUTEventStore::defaultsKey, Kind::Data));
    // What the events' sidecars hold lives there only.
    keys.unite(sidecar.foldersWithUserData());
    return keys;
}

QString externalEventCacheKey()
{
    return QString::fromLatin1(LibraryBookmarks::externalEventCacheKey);
}

} // namespace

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
    for (const ClipFolder &folder : parts().list.clipFolders())
        if (const auto mountPath = volumes().volumeMountPath(folder.url))
            previousByVolume[*mountPath].append(folder);
    excluded = parts().library.excludedPaths();
    // A dated name names one recording wherever it lies; an undated one (a folder the user
    // named) only the folder at its own place.
    for (const QString &path : std::as_const(excluded))
        if (!lacksDatePrefix(path))
            excludedNames.insert(ReloadRegister::nameOf(path));
    visitNext();
}

void LibraryReload::Run::visitNext()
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
            self->visitNext();
        });
}

void LibraryReload::Run::visited(const QString &key, const BookmarkVisit &visit)
{
    if (visit.status == FolderBookmark::Status::resolved)
        resolved.push_back({visit.folder, paths::standardized(visit.folder)});
    if (!visit.usable) {
        const bool resolved = visit.status == FolderBookmark::Status::resolved;
        listDetached(key, visit.mountPath, visit.mounted, !resolved, visit.status);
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
    listFound(folder, moved, visit.events);
}

void LibraryReload::Run::listFound(const QString &folder, bool moved, const QStringList &events)
{
    if (events.isEmpty())
        return;
    parts().bookmarks.recordVolumeEventFolders(folder, events);
    QSet<QString> known = foundPaths();
    for (const QString &path : events) {
        const QString s = eventKey(path);
        if (known.contains(s) || isExcluded(s, true))
            continue;
        found.append(ClipFolder::make(path, false, moved));
        known.insert(s);
    }
}

void LibraryReload::Run::listDetached(const QString &key, const std::optional<QString> &mountPath,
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
    const auto cache = librarydefaults::pathLists(parts().defaults, externalEventCacheKey())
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

void LibraryReload::Run::finish()
{
    writeBackBookmarks();
    // A relinking reload registers every event it finds and moves the records of moved ones.
    const bool relinking = parts().library.autoRelinkMovedEvents();
    registered.emplace(parts().marks, volumes(), relinking);
    registered->read(foundPaths(), [this](const QString &key) { return onDetachedDrive(key); });
    if (!relinking)
        keepRegisteredOnly();
    addPlaceholders();
    holdAccesses();
    buildRecords();
}

void LibraryReload::Run::writeBackBookmarks()
{
    if (keysToRemove.isEmpty() && bookmarksToAdd.empty())
        return;
    // On the dictionary as it is now: a stale bookmark renewed by a visit must not be
    // overwritten by the copy read at the start.
    auto stored = parts().bookmarks.stored();
    stored.erase(std::remove_if(stored.begin(), stored.end(),
                                [&](const auto &e) { return keysToRemove.contains(e.first); }),
                 stored.end());
    // Named members, not a structured binding: a lambda may not capture one before C++20, and
    // the fuzz build's compiler still refuses it.
    for (const auto &added : bookmarksToAdd) {
        const auto &path = added.first;
        auto it = std::find_if(stored.begin(), stored.end(), [&](const auto &e) { return e.first == path; });
        if (it != stored.end())
            it->second = added.second;
        else
            stored.emplace_back(path, added.second);
    }
    parts().bookmarks.write(stored);
    // The drive folders forgotten or moved take their cached event lists with them.
    const bool removedOnVolume = std::any_of(keysToRemove.begin(), keysToRemove.end(),
                                             [&](const QString &k) { return volumes().isOnVolume(k); });
    if (!removedOnVolume && bookmarksToAdd.empty())
        return;
    auto cache = librarydefaults::pathLists(parts().defaults, externalEventCacheKey());
    if (!cache)
        return;
    const auto gone = [&](const QString &k) {
        return keysToRemove.contains(k) || std::any_of(bookmarksToAdd.begin(), bookmarksToAdd.end(),
                                                       [&](const auto &added) { return added.first == k; });
    };
    cache->erase(std::remove_if(cache->begin(), cache->end(), [&](const auto &e) { return gone(e.first); }),
                 cache->end());
    librarydefaults::setPathLists(parts().defaults, externalEventCacheKey(), *cache);
}

void LibraryReload::Run::keepRegisteredOnly()
{
    const QList<LeftOutEvent> leftOut = registered->keepRegistered(found);
    pruneExternalEventCache();
    registered->settleDuplicates(found, leftOut);
    parts().library.addLeftOutEvents(leftOut);
}

void LibraryReload::Run::pruneExternalEventCache()
{
    // The cached event lists of the drives hold only the events listed from a mounted drive.
    QSet<QString> onlinePaths;
    for (const ClipFolder &folder : std::as_const(found))
        if (!folder.isOffline)
            onlinePaths.insert(eventKey(folder.url));
    auto cache = librarydefaults::pathLists(parts().defaults, externalEventCacheKey());
    if (!cache)
        return;
    bool changed = false;
    for (auto &[folderKey, list] : *cache) {
        QStringList kept = pathsPresent(list, onlinePaths);
        if (kept.size() != list.size()) {
            list = std::move(kept);
            changed = true;
        }
    }
    if (changed)
        librarydefaults::setPathLists(parts().defaults, externalEventCacheKey(), *cache);
}

void LibraryReload::Run::addPlaceholders()
{
    const QSet<QString> withUserData = reloadEventsWithUserData(parts().defaults, parts().sidecar);
    const QStringList missing = registered->missingEvents(found, withUserData, [this](const QString &key) {
        return !isExcluded(key, true) && !onDetachedDrive(key);
    });
    for (const QString &key : missing)
        found.append(ClipFolder::make(key, true, true));
}

void LibraryReload::Run::holdAccesses()
{
    bookmarksRevision = parts().bookmarks.revision();
    // Keep the accesses of this reload; give back those of the one before.
    reload.releaseHeld();
    reload.m_held = accessed;
    accessed.clear();
}

void LibraryReload::Run::buildRecords()
{
    // The records read every event folder (names, "event.json", volumes, the sidecars): for
    // thousands of events they are built off the GUI thread, with the choice of one folder per
    // event. The GUI thread takes the sidecars read into the store's cache, and the lists built
    // from the records read memory.
    auto result = std::make_shared<std::pair<QList<ClipFolder>, LibraryRecordBuilder::Records>>();
    auto self = shared_from_this();
    reload.scan(
        [result, folders = found, build = reload.m_records.work(), detached = offlineVolumes,
         layout = volumes(), registeredPaths = registered->registeredPaths(), stop = reload.m_run] {
            result->first = deduplicateByIdentity(folders, detached, layout, registeredPaths);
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
    parts().library.setDetachedVolumePaths(offlineVolumes);
    // What the folder accesses and the tag refresh of the new list ask for, resolved just now off
    // the GUI thread, rather than again on it.
    parts().bookmarks.adoptResolved(std::move(resolved), bookmarksRevision);
    list.setClipFolders(unique);
    list.publishClips(std::move(built));
    keepDetachedRecords();
    registered->relinkMovedEvents(
        list, [this](const QString &from, const QString &to) { parts().library.migrateEventKeys(from, to); });
    registered->registerNewEvents(list);

    parts().library.setLoaded();
    reload.finishWaiters();
    // Every listed event is checked against its files again, once whoever waited for the reload
    // has its list: a changed minute is found anew.
    parts().library.indexMoments(true);
}

void LibraryReload::Run::keepDetachedRecords()
{
    // Events of a detached drive keep the record they had while it was mounted.
    if (keptOffline.isEmpty())
        return;
    LibraryEventList &list = parts().list;
    for (qsizetype i = 0; i < list.clips().size(); ++i) {
        const QString key = eventKey(list.clips()[i].folderURL);
        if (keptOffline.contains(key) && existing.contains(key))
            list.replaceClip(i, existing.value(key));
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

QSet<QString> LibraryReload::Run::foundPaths() const
{
    QSet<QString> set;
    for (const ClipFolder &folder : found)
        set.insert(eventKey(folder.url));
    return set;
}

bool LibraryReload::Run::isExcluded(const QString &standardized, bool nameCheck) const
{
    return excluded.contains(standardized) ||
           (nameCheck && excludedNames.contains(ReloadRegister::nameOf(standardized)));
}

bool LibraryReload::Run::onDetachedDrive(const QString &key) const
{
    const auto mountPath = volumes().volumeMountPath(key);
    return mountPath && offlineVolumes.contains(*mountPath);
}
