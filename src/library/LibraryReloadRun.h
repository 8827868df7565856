#pragma once

#include "library/BookmarkVisit.h"
#include "library/ClipFolder.h"
#include "library/LibraryBookmarks.h"
#include "library/LibraryReload.h"
#include "library/ReloadRegister.h"
#include "model/ClipModel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One reload, from the bookmarks read at its start to the lists it publishes; LibraryReload's
// own part, which nothing else includes. It lives while its scans are on their way: a run
// superseded by a newer reload (or whose LibraryReload went) drops what it found, its folder
// accesses given back, and publishes nothing.
//
// Its steps, in order, each one function:
// 1. start(): the stored bookmarks, the list as it is, the excluded paths and names.
// 2. visitNext(), visited(): each library folder visited off the GUI thread (BookmarkVisit), one
//    at a time. A usable one lists its events (listFound()); one of a detached drive keeps that
//    drive's events listed (listDetached()); one gone from a mounted drive is forgotten.
// 3. finish(): the bookmarks written back, the register read and settled (ReloadRegister),
//    placeholders for registered events that are gone, the folder accesses held, and the
//    records built off the GUI thread (buildRecords()).
// 4. publish(): the lists published; the events of detached drives keep their records, moved
//    events are relinked and new ones registered; whoever waited is told.
//
// Threads: GUI thread; the work it hands to the scan executor copies what it reads.
struct LibraryReload::Run : std::enable_shared_from_this<LibraryReload::Run> {
    explicit Run(LibraryReload &r) : reload(r), alive(r.m_alive), generation(r.m_generation) {}

    void start();

  private:
    void visitNext();
    void visited(const QString &key, const BookmarkVisit &visit);
    void listFound(const QString &folder, bool moved, const QStringList &events);
    void listDetached(const QString &key, const std::optional<QString> &mountPath, bool inMountTable,
                      bool nameCheck, FolderBookmark::Status status);
    void finish();
    void writeBackBookmarks();
    void keepRegisteredOnly();
    void pruneExternalEventCache();
    void addPlaceholders();
    void holdAccesses();
    void buildRecords();
    void publish(QList<ClipModel> built);
    void keepDetachedRecords();
    void drop();

    bool superseded() const { return alive.expired() || generation != reload.m_generation; }
    const VolumeLayout &volumes() const { return reload.m_parts.volumes.layout; }
    const Parts &parts() const { return reload.m_parts; }
    QSet<QString> foundPaths() const;
    bool isExcluded(const QString &standardized, bool nameCheck) const;
    bool onDetachedDrive(const QString &key) const;

    LibraryReload &reload;
    std::weak_ptr<bool> alive;
    uint64_t generation = 0;

    // Read at the start.
    std::vector<std::pair<QString, QByteArray>> bookmarks;
    size_t next = 0; // the bookmark to visit next
    QHash<QString, ClipModel> existing;
    std::map<QString, QList<ClipFolder>> previousByVolume;
    QSet<QString> excluded;
    QSet<QString> excludedNames; // dated names of excluded paths: excluded wherever they lie

    // Gathered by the visits.
    QList<ClipFolder> found;
    QStringList keysToRemove;                                   // bookmarks to forget
    std::vector<std::pair<QString, QByteArray>> bookmarksToAdd; // bookmarks of moved folders
    QStringList accessed;                                       // folder accesses opened
    QSet<QString> offlineVolumes;                               // mount paths of detached drives
    QSet<QString> keptOffline;                                  // detached events listed as they were
    std::vector<LibraryBookmarks::ResolvedFolder> resolved;     // the folders whose bookmarks resolved

    // Settled at the end.
    std::optional<ReloadRegister> registered;
    uint64_t bookmarksRevision = 0; // of the stored bookmarks `resolved` stands for
    QList<ClipFolder> unique;       // the folders this reload publishes
};
