#pragma once

#include "library/BackgroundExecutor.h"
#include "library/LibraryRowCaches.h"
#include "library/StopFlag.h"
// moc cannot parse the C++20 headers these include; it needs none of their types.
#ifndef Q_MOC_RUN
#include "model/ClipModel.h"
#include "model/EventTag.h"
#endif

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class EventSidecarStore;
class ExtendedAttributes;
class LibraryEventList;
class LibraryFolderAccess;
class QThreadPool;
class UndoManager;
class UserDefaults;

// The events' tags and notes, their Finder colour tags, and the tag, note and edit-badge row
// caches.
//
// Finder tags are written to an event folder that is there and readable and not on a detached
// volume, listed or not (a viewer may hold an event a reload dropped); the tag cache refresh
// reads only listed events that are not offline nor on a detached volume. An unreachable or
// unreadable folder (no user attributes on its file system, access refused, folder gone) counts
// as unknown: its stored tags stay and nothing is written to it.
//
// A tag change whose folder could not be written leaves the folder's Finder tags behind the
// stored ones. Such events are remembered under "PendingFinderTagSync" (across restarts, and
// moved with the other per-event keys) until a write reaches the folder, so that a folder
// coming back (a drive re-attached, an event relinked) is brought up to the stored tags instead
// of its stale tags replacing them.
//
// Threads: a GUI-thread object. Folder attributes are read and written off the GUI thread, on
// the Finder tag executor (the `writer` pool given, one change after another) or the
// statistics executor for the refresh; results come back to the GUI thread while this lives.
class LibraryTags : public QObject
{
    Q_OBJECT

  public:
    // Event keys whose folder's Finder tags lag behind the stored tags (an array of strings).
    static constexpr const char *pendingFinderTagSyncKey = "PendingFinderTagSync";

    // `statistics` runs the refresh's folder reads; `writer` runs tag writes and checks, and
    // must run one job at a time. Undo steps go to `undo`.
    LibraryTags(UserDefaults &defaults, EventSidecarStore &sidecar, LibraryEventList &list,
                LibraryRowCaches &caches, LibraryFolderAccess &access, UndoManager &undo,
                BackgroundExecutor statistics, QThreadPool &writer, QObject *parent = nullptr);
    // Stops a tag refresh in flight between folders.
    ~LibraryTags() override;

    // Brings the tag cache in line with the events' Finder colour tags: a definite read of a
    // folder replaces the stored tags; an unknown one keeps them. A pending folder that can be
    // read gets the stored tags written instead (its other entries kept), and stops being
    // pending once written; its stored tags stay either way.
    //
    // The folders are read (and pending ones written) off the GUI thread, through the
    // statistics executor, and the result is applied on the GUI thread: to the events listed
    // then, except those whose tags the user changed meanwhile (their change stands). A result
    // that arrives after a newer refresh began is dropped.
    void refreshTagCache();
    void refreshNoteCache();
    // Rebuilds the edit-badge cache from the per-event edit stores (entries only for events
    // with at least one badge).
    void refreshEditBadges();
    std::optional<LibraryRowCaches::EditBadges> editBadges(const ClipModel &clip) const;

    // The cached tags; empty when the cache has none. Never reads the store.
    QSet<EventTag> tags(const ClipModel &clip) const;
    // Adds or removes one tag: store, cache and Finder tags, one undo step "Toggle Tag".
    void toggleTag(EventTag tag, const ClipModel &clip);
    // Removes every tag: store, cache and Finder tags, one undo step "Clear Tags".
    void clearTags(const ClipModel &clip);
    // The cached note, else the stored one (without filling the cache).
    QString note(const ClipModel &clip) const;
    // Caches the text (also an empty one) and stores it (an empty one removes it); no undo.
    void setNote(const QString &text, const ClipModel &clip);
    // Whether the folder's colours differ from the event's tags: false exactly when the folder's
    // colour label numbers equal the tags and no colour entry occurs twice; an unknown folder
    // reads as holding no entries. The folder is read through the Finder tag executor (after
    // every tag write asked for before), `done` gets the answer on the GUI thread.
    void checkFinderColors(const ClipModel &clip, std::function<void(bool needsSync)> done);
    // The same from what was last read or written of the folder (checkFinderColors, the tag
    // refresh, tag writes) against the tags now; never reads the disk.
    bool finderColorNeedsSync(const ClipModel &clip) const;
    // Rewrites the folder's colour entries from the cached tags, keeping its other entries,
    // through the Finder tag executor. `done` gets, on the GUI thread, nullopt on success, else a
    // message for the user ("Failed to encode tags.", or the system's text for the error; an
    // unreadable or unreachable folder is an error too, since its other entries could not be
    // kept).
    void syncTagsToFinder(const ClipModel &clip, std::function<void(std::optional<QString>)> done);
    // Writes the set as the folder's colour entries, keeping its other entries; reports nothing.
    // Every tag change and its undo and redo write through here: a folder it cannot write
    // becomes pending (see above), one it writes stops being pending. The folder is read and
    // written through the Finder tag executor; returns at once.
    void applyFinderTags(const QSet<EventTag> &tags, const ClipModel &clip);

    // Drops the event keys from the pending list.
    void forgetFinderTagSyncPending(const QSet<QString> &keys);
    // Gives the mark of `from` to `to` (used when an event's keys move); nothing when `from`
    // holds none.
    void moveFinderTagSyncPending(const QString &from, const QString &to);

    // The attribute backend for Finder tags (the machine's by default); tests stand in a file
    // system without user attributes. Not owned; must outlive this and be safe to use from the
    // executors' threads.
    void setExtendedAttributes(ExtendedAttributes &attributes) { m_extendedAttributes = &attributes; }
    // Where a tag change reads and writes the event folder's attributes, one change after another
    // in the order made (so a folder always ends with the newest tags). Empty: the writer pool.
    void setFinderTagExecutor(BackgroundExecutor executor) { m_finderTagExecutor = std::move(executor); }

  private:
    ExtendedAttributes &extendedAttributes() const;
    void setTagCacheEntry(const QString &key, const QSet<EventTag> &tags);
    void restoreTags(const QSet<EventTag> &tags, const ClipModel &clip, std::optional<EventTag> toggled);
    // The stored "PendingFinderTagSync" list; empty when absent or not an array of strings.
    QStringList pendingFinderTagSync() const;
    bool isFinderTagSyncPending(const QString &key) const;
    // The event's stored tags; for a pending one, those of its user-defaults entry.
    QSet<EventTag> storedTags(const ClipModel &clip, bool pending) const;
    // Adds or removes the event key; writes the defaults only when the list changes.
    void setFinderTagSyncPending(const QString &key, bool pending);
    // Runs folder-attribute work in order on the Finder tag executor.
    void runFinderTagWork(std::function<BackgroundStep()> work);

    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
    LibraryEventList &m_list;
    LibraryRowCaches &m_caches;
    LibraryFolderAccess &m_access;
    UndoManager &m_undoManager;
    BackgroundExecutor m_statistics;
    QThreadPool &m_writer;
    BackgroundExecutor m_finderTagExecutor;
    ExtendedAttributes *m_extendedAttributes = nullptr; // nullptr: the machine's
    // The colour entries of event folders as last read or written (nullopt: unknown), by key.
    QHash<QString, std::optional<QStringList>> m_finderEntries;
    uint64_t m_tagRefreshGeneration = 0;      // raised by every tag-cache refresh
    QSet<QString> m_tagsChangedDuringRefresh; // event keys whose tags changed since it began
    StopFlag m_tagRefreshRun;
};
