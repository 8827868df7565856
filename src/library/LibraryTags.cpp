// Tags, notes, Finder colour tags, the tag and note caches and the edit badges of the library.

#include "library/LibraryTags.h"

#include "library/EventKey.h"
#include "library/FinderColorEntries.h"
#include "library/FinderTags.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryEventList.h"
#include "library/LibraryFolderAccess.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PerEventDictionary.h"
#include "model/PlateTrackStore.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FinderTagsAttribute.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Paths.h"
#include "platform/UndoManager.h"

#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{

// The tags of the event's user-defaults entry alone, whatever its sidecar says.
QSet<EventTag> defaultsTags(UserDefaults &defaults, const QString &folder)
{
    const auto raw = PerEventDictionary(defaults, QString::fromLatin1(EventTagStore::defaultsKey),
                                        PerEventDictionary::Kind::StringArray)
                         .stringArrayEntry(folder);
    return raw ? EventTagStore::tagsFromRawValues(*raw) : QSet<EventTag>();
}

void stopAccess(const QStringList &urls)
{
    for (const QString &url : urls)
        FolderAccess::stop(url);
}

bool hasSegmentEdits(const std::vector<EditSegment> &segments)
{
    if (segments.empty())
        return false;
    if (segments.size() > 1)
        return true;
    const EditSegment &only = segments.front();
    const bool plain = only.startTime == MediaTime::zero() && !only.endTime && only.speed == 1.0f;
    return !plain;
}

} // namespace

LibraryTags::LibraryTags(UserDefaults &defaults, EventSidecarStore &sidecar, LibraryEventList &list,
                         LibraryRowCaches &caches, LibraryFolderAccess &access, UndoManager &undo,
                         BackgroundExecutor statistics, QThreadPool &writer, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_sidecar(sidecar), m_list(list), m_caches(caches),
      m_access(access), m_undoManager(undo), m_statistics(std::move(statistics)), m_writer(writer)
{
}

LibraryTags::~LibraryTags()
{
    stopRun(m_tagRefreshRun);
}

ExtendedAttributes &LibraryTags::extendedAttributes() const
{
    return m_extendedAttributes ? *m_extendedAttributes : ExtendedAttributes::system();
}

// ---- Tag cache, note cache, edit badges ----

void LibraryTags::refreshTagCache()
{
    // What the GUI thread knows now; the folders are read (and pending ones written) off it.
    struct FolderToRead {
        QString key;
        QString folder;
        bool pending = false;
        QSet<EventTag> pendingTags; // what a pending folder is brought up to
    };
    struct FolderRead {
        std::optional<QStringList> entries; // as read, before any write
        bool pending = false;
        bool wrote = false; // a pending folder took the stored tags
    };
    const QStringList pendingList = pendingFinderTagSync();
    const QSet<QString> pendingAtStart(pendingList.begin(), pendingList.end());
    std::vector<FolderToRead> toRead;
    for (const ClipModel &clip : m_list.clips()) {
        // A folder we cannot read tells nothing about its tags: a detached drive or a file
        // system without user attributes must not wipe what the user set.
        if (clip.isOffline || m_list.isOnDetachedVolume(clip.cacheKey))
            continue;
        FolderToRead read{clip.cacheKey, clip.folderURL, pendingAtStart.contains(clip.cacheKey), {}};
        if (read.pending)
            read.pendingTags = storedTags(clip, true);
        toRead.push_back(std::move(read));
    }
    const QStringList access = m_access.libraryFolderURLs();
    ExtendedAttributes *attributes = &extendedAttributes();
    const uint64_t ticket = ++m_tagRefreshGeneration;
    m_tagsChangedDuringRefresh.clear();

    const StopFlag stop = startRun(m_tagRefreshRun);
    m_statistics([this, toRead = std::move(toRead), access, attributes, ticket, stop]() -> BackgroundStep {
        QStringList opened;
        for (const QString &url : access)
            if (FolderAccess::start(url))
                opened.append(url);
        QHash<QString, FolderRead> reads;
        for (const FolderToRead &folder : toRead) {
            if (stop->load()) {
                stopAccess(opened);
                return [] {}; // superseded, or the model is gone; pending folders stay pending
            }
            FolderRead read;
            read.pending = folder.pending;
            read.entries = readFinderTags(folder.folder, *attributes);
            // The folder missed tag changes made while it could not be written; its tags are
            // stale, so it takes the stored ones rather than the other way round.
            if (read.entries && folder.pending) {
                const QStringList entries = findercolors::withTags(*read.entries, folder.pendingTags);
                read.wrote = writeFinderTags(entries, folder.folder, *attributes);
                if (read.wrote)
                    read.entries = entries;
            }
            reads.insert(folder.key, std::move(read));
        }
        stopAccess(opened);
        return [this, reads = std::move(reads), ticket] {
            if (ticket != m_tagRefreshGeneration)
                return; // a newer refresh began; its result is the one to keep
            const QSet<QString> changed = std::exchange(m_tagsChangedDuringRefresh, {});
            const QStringList pendingNow = pendingFinderTagSync();
            const QSet<QString> pending(pendingNow.begin(), pendingNow.end());
            QSet<QString> synced;
            QList<ClipModel> rewrite;
            EventTagStore store(m_defaults, m_sidecar);
            LibraryRowCaches::TagCache cache;
            for (const ClipModel &clip : m_list.clips()) {
                QSet<EventTag> tags = storedTags(clip, pending.contains(clip.cacheKey));
                const auto read = reads.constFind(clip.cacheKey);
                if (read != reads.constEnd() && !changed.contains(clip.cacheKey))
                    m_finderEntries.insert(clip.cacheKey, read->entries);
                if (read == reads.constEnd() || !read->entries) {
                    // Not read: the stored tags stand.
                } else if (changed.contains(clip.cacheKey)) {
                    // The user changed the tags while the folder was read: that change is
                    // newer than what was read, and a stale write of ours must not outlive it.
                    if (read->wrote)
                        rewrite.append(clip);
                } else if (read->pending) {
                    // Its sidecar missed the changes too and catches up.
                    if (store.tags(clip.folderURL) != tags)
                        store.setTags(tags, clip.folderURL);
                    if (read->wrote)
                        synced.insert(clip.cacheKey);
                } else {
                    const QSet<EventTag> finder =
                        finderColorTagsOfEntries(*read->entries, findercolors::noFavoriteTagNames);
                    if (finder != tags) {
                        store.setTags(finder, clip.folderURL);
                        tags = finder;
                    }
                }
                if (!tags.isEmpty())
                    cache.insert(clip.cacheKey, tags);
            }
            m_caches.store(std::move(cache));
            forgetFinderTagSyncPending(synced);
            for (const ClipModel &clip : std::as_const(rewrite))
                applyFinderTags(this->tags(clip), clip);
        };
    });
}

void LibraryTags::refreshNoteCache()
{
    EventNotesStore store(m_defaults, m_sidecar);
    LibraryRowCaches::NoteCache cache;
    for (const ClipModel &clip : m_list.clips())
        cache.insert(clip.cacheKey, store.notes(clip.folderURL));
    m_caches.store(std::move(cache));
}

void LibraryTags::refreshEditBadges()
{
    const EditSegmentStore segmentStore(m_defaults, m_sidecar);
    const InOutPointStore inOutStore(m_defaults, m_sidecar);
    const PlateTrackStore trackStore(m_defaults, m_sidecar);
    const LUTEventStore lutStore(m_defaults, m_sidecar);
    LibraryRowCaches::EditBadgeCache cache;
    for (const ClipModel &clip : m_list.clips()) {
        const std::vector<EditSegment> segments =
            segmentStore.load(clip.folderURL).value_or(std::vector<EditSegment>{});
        const bool inOut = inOutStore.load(clip.folderURL).has_value();
        const bool tracks = trackStore.hasTracks(clip.folderURL);
        const auto lut = lutStore.load(clip.folderURL);

        LibraryRowCaches::EditBadges badges;
        badges.hasSegmentEdits = hasSegmentEdits(segments);
        badges.hasInOut = inOut;
        badges.hasPlateTracks = tracks;
        badges.hasLUT = lut && std::any_of(lut->slots_.begin(), lut->slots_.end(),
                                           [](const auto &slot) { return slot.has_value(); });
        badges.hasReplay = std::any_of(segments.begin(), segments.end(),
                                       [](const EditSegment &s) { return s.replaySourceStart.has_value(); });
        badges.hasAudio = false;
        if (badges != LibraryRowCaches::EditBadges{})
            cache.insert(clip.cacheKey, badges);
    }
    m_caches.store(std::move(cache));
}

std::optional<LibraryRowCaches::EditBadges> LibraryTags::editBadges(const ClipModel &clip) const
{
    const auto found = m_caches.editBadges().constFind(clip.cacheKey);
    if (found == m_caches.editBadges().constEnd())
        return std::nullopt;
    return *found;
}

// ---- Tags ----

QSet<EventTag> LibraryTags::tags(const ClipModel &clip) const
{
    return m_caches.tags().value(clip.cacheKey);
}

void LibraryTags::setTagCacheEntry(const QString &key, const QSet<EventTag> &tags)
{
    m_tagsChangedDuringRefresh.insert(key);
    LibraryRowCaches::TagCache cache = m_caches.tags();
    // The cache holds non-empty sets only; an absent entry reads as no tags all the same.
    if (tags.isEmpty())
        cache.remove(key);
    else
        cache.insert(key, tags);
    m_caches.store(std::move(cache));
}

void LibraryTags::toggleTag(EventTag tag, const ClipModel &clip)
{
    const QSet<EventTag> previous = m_caches.tags().value(clip.cacheKey);
    EventTagStore store(m_defaults, m_sidecar);
    QSet<EventTag> next = storedTags(clip, isFinderTagSyncPending(clip.cacheKey));
    if (next.contains(tag))
        next.remove(tag);
    else
        next.insert(tag);
    store.setTags(next, clip.folderURL);
    setTagCacheEntry(clip.cacheKey, next);
    applyFinderTags(next, clip);
    // The undo manager belongs to this model, so its actions never outlive it.
    m_undoManager.registerUndo([this, previous, clip, tag] { restoreTags(previous, clip, tag); });
    m_undoManager.setActionName(QStringLiteral("Toggle Tag"));
}

void LibraryTags::clearTags(const ClipModel &clip)
{
    EventTagStore store(m_defaults, m_sidecar);
    const auto cached = m_caches.tags().constFind(clip.cacheKey);
    const QSet<EventTag> previous = cached != m_caches.tags().constEnd()
                                        ? *cached
                                        : storedTags(clip, isFinderTagSyncPending(clip.cacheKey));
    store.setTags({}, clip.folderURL);
    setTagCacheEntry(clip.cacheKey, {});
    applyFinderTags({}, clip);
    m_undoManager.registerUndo([this, previous, clip] { restoreTags(previous, clip, std::nullopt); });
    m_undoManager.setActionName(QStringLiteral("Clear Tags"));
}

// Puts a tag set back and registers the operation that was undone as the redo, so redo runs
// through toggleTag() or clearTags() again. `toggled` names the toggled tag; none: a clear.
void LibraryTags::restoreTags(const QSet<EventTag> &tags, const ClipModel &clip,
                              std::optional<EventTag> toggled)
{
    EventTagStore(m_defaults, m_sidecar).setTags(tags, clip.folderURL);
    setTagCacheEntry(clip.cacheKey, tags);
    applyFinderTags(tags, clip);
    if (toggled)
        m_undoManager.registerUndo([this, clip, tag = *toggled] { toggleTag(tag, clip); });
    else
        m_undoManager.registerUndo([this, clip] { clearTags(clip); });
}

void LibraryTags::applyFinderTags(const QSet<EventTag> &tags, const ClipModel &clip)
{
    m_tagsChangedDuringRefresh.insert(clip.cacheKey);
    const QStringList opened = m_access.startScopedAccess(clip.cacheKey);
    const QString folder = clip.folderURL;
    // The folder is read and written off the GUI thread, one change after another: a folder on
    // a slow or sleeping drive never holds up a click, and it still ends with the newest tags.
    // A path on a volume the library saw go away may meanwhile belong to another drive.
    const bool detached = m_list.isOnDetachedVolume(eventKey(folder));
    ExtendedAttributes *attributes = &extendedAttributes();
    auto work = [this, tags, folder, detached, attributes, opened, key = clip.cacheKey]() -> BackgroundStep {
        bool written = false;
        QStringList entries;
        const QFileInfo info(folder);
        if (!detached && !info.isSymLink() && info.isDir() && info.isReadable()) {
            // Entries that cannot be read are not rewritten: that would lose the ones not ours.
            if (const auto current = readFinderTags(folder, *attributes)) {
                entries = findercolors::withTags(*current, tags);
                written = writeFinderTags(entries, folder, *attributes);
            }
        }
        // Given back here, not in the step below: that step is dropped when the library goes
        // before the write returns, and the access would stay open.
        stopAccess(opened);
        return [this, key, written, entries, tags, folder] {
            if (written)
                m_finderEntries.insert(key, entries);
            // Remembered so the folder gets the stored tags once it can be written, rather than
            // its stale tags replacing them at the next refresh; until then the settings keep a
            // copy, since the folder's sidecar cannot take them either.
            setFinderTagSyncPending(key, !written);
            if (!written)
                EventTagStore(m_defaults, m_sidecar).keepCopyInDefaults(tags, folder);
        };
    };
    runFinderTagWork(std::move(work));
}

void LibraryTags::runFinderTagWork(std::function<BackgroundStep()> work)
{
    if (m_finderTagExecutor) {
        m_finderTagExecutor(std::move(work));
        return;
    }
    guarded::runOn(m_writer, this, std::move(work), [](BackgroundStep step) {
        if (step)
            step();
    });
}

// ---- Folders behind the stored tags ----

QStringList LibraryTags::pendingFinderTagSync() const
{
    return librarydefaults::stringArray(m_defaults, QString::fromLatin1(pendingFinderTagSyncKey))
        .value_or(QStringList());
}

bool LibraryTags::isFinderTagSyncPending(const QString &key) const
{
    return pendingFinderTagSync().contains(key);
}

// A pending folder could not take its sidecar's share of the changes either, so its file may be
// as stale as its Finder tags: the store's record in memory holds the tags then, unless an older
// version of the program left them in the user defaults (which it wrote at every change).
QSet<EventTag> LibraryTags::storedTags(const ClipModel &clip, bool pending) const
{
    if (pending && PerEventDictionary(m_defaults, QString::fromLatin1(EventTagStore::defaultsKey),
                                      PerEventDictionary::Kind::StringArray)
                       .stringArrayEntry(clip.folderURL))
        return defaultsTags(m_defaults, clip.folderURL);
    return EventTagStore(m_defaults, m_sidecar).tags(clip.folderURL);
}

void LibraryTags::setFinderTagSyncPending(const QString &key, bool pending)
{
    if (pending) {
        QStringList keys = pendingFinderTagSync();
        if (keys.contains(key))
            return;
        keys.append(key);
        librarydefaults::setStringArray(m_defaults, QString::fromLatin1(pendingFinderTagSyncKey), keys);
    } else {
        forgetFinderTagSyncPending({key});
    }
}

void LibraryTags::forgetFinderTagSyncPending(const QSet<QString> &keys)
{
    if (keys.isEmpty())
        return;
    QStringList stored = pendingFinderTagSync();
    const qsizetype removed = stored.removeIf([&](const QString &key) { return keys.contains(key); });
    if (removed > 0)
        librarydefaults::setStringArray(m_defaults, QString::fromLatin1(pendingFinderTagSyncKey), stored);
}

void LibraryTags::moveFinderTagSyncPending(const QString &from, const QString &to)
{
    if (from == to)
        return;
    QStringList keys = pendingFinderTagSync();
    if (!keys.contains(from))
        return;
    keys.removeAll(to);
    keys[keys.indexOf(from)] = to;
    librarydefaults::setStringArray(m_defaults, QString::fromLatin1(pendingFinderTagSyncKey), keys);
}

void LibraryTags::syncTagsToFinder(const ClipModel &clip, std::function<void(std::optional<QString>)> done)
{
    m_tagsChangedDuringRefresh.insert(clip.cacheKey);
    const QSet<EventTag> wanted = tags(clip);
    const QStringList opened = m_access.startScopedAccess(clip.cacheKey);
    const bool reachable = !m_list.isOnDetachedVolume(clip.cacheKey);
    ExtendedAttributes *attributes = &extendedAttributes();
    auto work = [this, wanted, opened, reachable, attributes, folder = clip.folderURL, key = clip.cacheKey,
                 done = std::move(done)]() -> BackgroundStep {
        QStringList entries;
        const auto result = [&]() -> std::optional<QString> {
            const QFileInfo info(folder);
            if (!reachable || info.isSymLink() || !info.isDir() || !info.isReadable())
                return QString::fromLocal8Bit(std::strerror(ENOENT));
            const FinderTagsAttribute attribute(*attributes);
            // Read here rather than through readFinderTags() to report why a folder is unreadable.
            const ExtendedAttributes::Value value =
                attributes->get(folder, FinderTagsAttribute::tagsAttribute);
            if (value.error != 0 && value.error != ENODATA)
                return QString::fromLocal8Bit(std::strerror(value.error));
            const QStringList current =
                value.bytes.isEmpty() ? QStringList()
                                      : FinderTagsAttribute::decode(value.bytes).value_or(QStringList());
            entries = findercolors::withTags(current, wanted);
            int error = 0;
            if (entries.isEmpty()) {
                attribute.remove(folder); // nothing to remove is success too
            } else {
                const auto encoded = FinderTagsAttribute::encode(entries);
                if (!encoded)
                    return QStringLiteral("Failed to encode tags.");
                error = attribute.writeEncoded(folder, *encoded);
            }
            if (error != 0)
                return QString::fromLocal8Bit(std::strerror(error));
            // Keep the names file managers show in step with the attribute just written.
            attribute.writeNames(folder, entries);
            return std::nullopt;
        }();
        stopAccess(opened);
        return [this, key, entries, result, done] {
            if (!result)
                m_finderEntries.insert(key, entries);
            if (done)
                done(result);
        };
    };
    runFinderTagWork(std::move(work));
}

void LibraryTags::checkFinderColors(const ClipModel &clip, std::function<void(bool needsSync)> done)
{
    const QStringList opened = m_access.startScopedAccess(clip.cacheKey);
    const bool reachable = !m_list.isOnDetachedVolume(clip.cacheKey);
    ExtendedAttributes *attributes = &extendedAttributes();
    auto work = [this, opened, reachable, attributes, folder = clip.folderURL, key = clip.cacheKey, clip,
                 done = std::move(done)]() -> BackgroundStep {
        std::optional<QStringList> entries;
        const QFileInfo info(folder);
        if (reachable && !info.isSymLink() && info.isDir() && info.isReadable())
            entries = readFinderTags(folder, *attributes);
        stopAccess(opened);
        return [this, key, entries, clip, done] {
            m_finderEntries.insert(key, entries);
            if (done)
                done(finderColorNeedsSync(clip));
        };
    };
    runFinderTagWork(std::move(work));
}

bool LibraryTags::finderColorNeedsSync(const ClipModel &clip) const
{
    return findercolors::disagree(m_finderEntries.value(clip.cacheKey).value_or(QStringList()), tags(clip));
}

// ---- Notes ----

QString LibraryTags::note(const ClipModel &clip) const
{
    const auto cached = m_caches.notes().constFind(clip.cacheKey);
    if (cached != m_caches.notes().constEnd())
        return *cached;
    return EventNotesStore(m_defaults, m_sidecar).notes(clip.folderURL);
}

void LibraryTags::setNote(const QString &text, const ClipModel &clip)
{
    LibraryRowCaches::NoteCache cache = m_caches.notes();
    cache.insert(clip.cacheKey, text);
    m_caches.store(std::move(cache));
    EventNotesStore(m_defaults, m_sidecar).setNotes(text, clip.folderURL);
}
