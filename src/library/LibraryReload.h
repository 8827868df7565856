#pragma once

#include "library/ClipFolder.h"
#include "library/LeftOutEvent.h"
#include "library/LibraryRecordBuilder.h"
#include "library/StopFlag.h"
#include "model/ClipModel.h"
#include "platform/FolderBookmark.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EventSidecarStore;
class LibraryBookmarks;
class LibraryEventList;
class LibraryMarks;
class QThreadPool;
class UserDefaults;

// Rebuilding the library from its stored bookmarks, and the event records the list is built of.
//
// A reload resolves the library folders, scans the reachable ones, keeps the events of detached
// drives listed (as they were, or from "ExternalEventFolderCache"), drops excluded events, keeps
// (in a normal reload) only registered events, adds placeholders for registered events that
// vanished, shows every event once and publishes the lists. A clips rebuild builds the records
// of the folders not listed yet and publishes the list.
//
// Its parts: this object keeps what outlives one reload (the generation, whoever waits, the
// folder accesses held, the rebuilds); each reload is a Run (LibraryReloadRun.h: its steps from
// the bookmarks to the published lists), which settles the register of events with a
// ReloadRegister and builds the records with this object's LibraryRecordBuilder.
//
// Threads: a GUI-thread object. The folder scans and the records run through the scan executor
// (the general pool of the parts by default), one at a time; their results come back to the GUI
// thread. Every reload carries a generation: one that resumes after a newer reload began is
// dropped without publishing (its folder accesses given back), and whoever awaited it is told
// when the newest one finishes. Rebuilds are never published out of order, nor over a reload
// that began after them. The folder accesses a reload opens are held until the next one
// finishes or this object goes.
class LibraryReload : public QObject
{
    Q_OBJECT

  public:
    // Runs `work` off the GUI thread and hands its result to `done` on the GUI thread, exactly
    // once. Tests pass one that runs both at once, or one that holds them until told.
    using ScanWork = std::function<QStringList()>;
    using ScanDone = std::function<void(QStringList)>;
    using ScanExecutor = std::function<void(ScanWork work, ScanDone done)>;

    // What a reload reads and settles in the library beyond its list of events. Implemented by
    // LibraryViewModel; GUI thread only.
    class Library
    {
      public:
        virtual QSet<QString> excludedPaths() const = 0;
        virtual bool hideExternalWhenDetached() const = 0;
        // A relinking reload registers every event it finds and moves the records of moved ones.
        virtual bool autoRelinkMovedEvents() const = 0;
        // Moves every per-event record keyed by `from` to `to`.
        virtual void migrateEventKeys(const QString &from, const QString &to) = 0;
        virtual void setDetachedVolumePaths(QSet<QString> paths) = 0;
        virtual void addLeftOutEvents(const QList<LeftOutEvent> &events) = 0;
        virtual void setLoaded() = 0;
        // Hands the listed events to the index of moments; recheck: every one against its files.
        virtual void indexMoments(bool recheck) = 0;

      protected:
        ~Library() = default;
    };

    struct Parts {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        const FolderBookmark::Volumes &volumes;
        LibraryEventList &list;
        Library &library;
        LibraryBookmarks &bookmarks;
        LibraryMarks &marks;
        // The helpers of the folder walks and of the records, and the scans unless an executor is
        // given.
        QThreadPool &pool;
    };
    // `scans` empty: `parts.pool`.
    LibraryReload(Parts parts, ScanExecutor scans, QObject *parent = nullptr);
    // Stops the records being built and closes every folder access held.
    ~LibraryReload() override;

    // Starts a reload. `done` runs on the GUI thread once this reload, or a newer one that
    // superseded it, has finished.
    void reload(std::function<void()> done = {});
    // Raised by every reload that starts.
    uint64_t generation() const { return m_generation; }
    // A reload started and the newest one has not finished yet: it will publish its list.
    bool isReloading() const { return m_reloading; }

    // Rebuilds the list from the event list's folders. Listed events keep their records; those
    // of the folders not listed yet read the folders (names, "event.json", sidecars), so they
    // are built on the scan executor and the list is published when they are back, then `done`
    // runs (also when a newer rebuild or reload took its place, which publishes instead).
    void rebuildClips(std::function<void()> done = {});
    // A rebuild's records are being built.
    bool isRebuildingClips() const { return m_rebuildsRunning > 0; }

    // Folder accesses the last reload opened, and those held beside them; still held.
    const QStringList &heldAccess() const { return m_held; }
    // Opens and holds access to the folder until the next reload finishes, unless held already.
    void holdAccess(const QString &folder);

    // Runs a scan of the library's folders through the scan executor.
    void scan(ScanWork work, ScanDone done) { m_scanExecutor(std::move(work), std::move(done)); }

  signals:
    // A reload published (or ended early with no bookmarks stored).
    void finished();

  private:
    struct Run;
    friend struct Run;

    void finishWaiters();
    void releaseHeld();
    // Publishes the records of `folders`, in their order and each once: those `built` by a
    // rebuild, else those listed.
    void publishRebuilt(const QList<ClipFolder> &folders, const QList<ClipModel> &built);

    Parts m_parts;
    LibraryRecordBuilder m_records;
    ScanExecutor m_scanExecutor;
    uint64_t m_generation = 0;
    bool m_reloading = false;
    std::vector<std::function<void()>> m_waiters; // told when the newest reload finishes
    QStringList m_held;
    StopFlag m_run;                                                  // the records a reload builds
    StopFlag m_closing = std::make_shared<std::atomic<bool>>(false); // set when this object goes
    uint64_t m_rebuildGeneration = 0;                                // raised by every rebuild that starts
    int m_rebuildsRunning = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for work that outlives us
};
