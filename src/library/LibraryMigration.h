#pragma once

#include "library/BackgroundExecutor.h"
#include "library/LibraryMigrationOutcome.h"
#include "library/LibraryRowCaches.h"
// moc cannot parse the C++20 headers these include; it needs none of their types.
#ifndef Q_MOC_RUN
#include "library/LibraryRoot.h"
#include "model/ClipModel.h"
#endif

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class LibraryEventList;
class LibraryFolderAccess;
class VolumeLayout;

// The library roots (the folders under which the events lie) and the migration of whole roots
// to another place: one event moved at a time, then the emptied source folders trashed. Its
// progress is state the library window shows while it runs.
//
// Threads: GUI thread. The disk work runs through the file-operation executor given; its steps
// come back on the GUI thread while the library lives.
class LibraryMigration : public QObject
{
    Q_OBJECT

  public:
    // nullopt on success, else a message for the user; a text beginning with "WARN:" is a
    // partial success that counts as success.
    using ResultHandler = std::function<void(std::optional<QString>)>;
    // Moves one event into a folder (the library's copy-or-move), answering on the GUI thread.
    using MoveEvent = std::function<void(const ClipModel &clip, const QString &destination, ResultHandler done)>;
    // Bytes free on the volume of a folder.
    using FreeSpaceProvider = std::function<std::optional<int64_t>(const QString &folder)>;

    struct Parts {
        LibraryEventList &list;
        LibraryFolderAccess &access;
        const LibraryRowCaches &caches;
        const VolumeLayout &volumes;
    };
    LibraryMigration(Parts parts, BackgroundExecutor fileOperations, MoveEvent moveEvent,
                     QObject *parent = nullptr);

    // The folders under which the library's events lie, sorted by path.
    QList<LibraryRoot> libraryRoots() const;
    // Moves the events below the selected roots (empty: all events) into `destination`,
    // recreating each root there, one event at a time; then trashes the source folders that
    // were emptied. Refuses to start when the destination has too little room or lies inside a
    // root being moved.
    void migrateLibrary(const QString &destination, const QSet<QString> &selectedRoots,
                        const QSet<QString> &manualRoots, std::function<void(LibraryMigrationOutcome)> done);
    // Read between events: the event being moved always finishes.
    void setCancelFlag(bool cancel) { m_cancelFlag = cancel; }
    bool cancelFlag() const { return m_cancelFlag; }
    // Empty: the file system's answer.
    void setFreeSpaceProvider(FreeSpaceProvider provider) { m_freeSpaceProvider = std::move(provider); }

    bool isMigrating() const { return m_isMigrating; }
    double progress() const { return m_progress; }
    QString currentName() const { return m_currentName; }
    int movedCount() const { return m_movedCount; }
    int totalCount() const { return m_totalCount; }

    // Bytes of the folders: the cached size when known, else the sizes of the folder's visible
    // direct items. Reads the disk: off the GUI thread.
    static int64_t estimateSize(const QStringList &folders, const LibraryRowCaches::SizeCache &sizeCache);
    // Trashes, depth first, the folders below and including `folder` that hold nothing (or only
    // ".DS_Store" and "._*" clutter); never a mount point (by its device, and by `isMountPoint`
    // when given), never a folder with content. A folder whose trash fails is removed only when
    // it is empty once its clutter is gone. Off the GUI thread.
    static void trashEmptyFolders(const QString &folder,
                                  const std::function<bool(const QString &)> &isMountPoint = {});

  signals:
    void isMigratingChanged();
    void progressChanged();
    void currentNameChanged();
    void movedCountChanged();
    void totalCountChanged();

  private:
    struct Run;
    void moveNext(const std::shared_ptr<Run> &run);
    void finish(const std::shared_ptr<Run> &run);
    void setMigrating(bool migrating);
    void setProgress(double progress);
    void setCurrentName(const QString &name);
    void setMovedCount(int count);

    Parts m_parts;
    BackgroundExecutor m_fileOperations;
    MoveEvent m_moveEvent;
    FreeSpaceProvider m_freeSpaceProvider;
    bool m_isMigrating = false;
    double m_progress = 0;
    QString m_currentName;
    int m_movedCount = 0;
    int m_totalCount = 0;
    bool m_cancelFlag = false;
};
