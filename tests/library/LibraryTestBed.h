#pragma once

// A library on temporary folders: a local disk and a fake drive below a fake mount root, with a
// mount table the test edits, user defaults in a temporary file, its own sidecar store and a
// scan executor that runs scans at once.

#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/MountWatcher.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>

class LibraryTestBed
{
  public:
    LibraryTestBed()
    {
        root = paths::standardized(QFileInfo(tmp.path()).canonicalFilePath());
        mediaRoot = root + "/media";
        QDir().mkpath(mediaRoot);
        QDir().mkpath(root + "/away");
        defaults = std::make_unique<UserDefaults>(root + "/defaults.json");
        watcher = std::make_unique<MountWatcher>([this] { return mountTable(); }, QString(), 0);
        watcher->poll(); // baseline
    }

    // The drive's mount path; the drive is attached by default.
    QString drive(const QString &name = "DRIVE") const { return mediaRoot + "/" + name; }

    QString mountTable() const
    {
        QString text = "20 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
        int id = 30;
        for (const QString &name : attached) {
            text += QString("%1 20 8:%1 / %2 rw,relatime - vfat /dev/disk-%3 rw\n")
                        .arg(id)
                        .arg(drive(name), name);
            ++id;
        }
        return text;
    }

    FolderBookmark::Volumes volumes()
    {
        VolumeLayout layout(
            {mediaRoot}, [this] { return mountTable(); }, root + "/sys");
        return FolderBookmark::Volumes{layout, [this](const MountEntry &mount) -> std::optional<QString> {
                                           if (mount.mountPoint == "/")
                                               return QStringLiteral("ROOT-UUID");
                                           return paths::lastComponent(mount.mountPoint) + "-UUID";
                                       }};
    }

    // A new model on the same defaults (a restart), with a fresh sidecar store unless kept.
    LibraryViewModel &makeModel(bool freshSidecar = true)
    {
        model.reset();
        if (freshSidecar || !sidecar)
            sidecar = std::make_unique<EventSidecarStore>();
        LibraryViewModel::Dependencies deps;
        deps.volumes = volumes();
        deps.sidecar = sidecar.get();
        deps.scanExecutor = [](LibraryViewModel::ScanWork work, LibraryViewModel::ScanDone done) {
            done(work());
        };
        deps.clock = [this] { return clock += 1.0; };
        deps.mountWatcher = watcher.get();
        deps.moments.executor = momentExecutor;
        model = std::make_unique<LibraryViewModel>(*defaults, undo, AppPools::current(), deps);
        model->setStatisticsExecutor(
            [](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
        model->setFinderTagExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
        return *model;
    }

    // Makes an event folder with one (empty) front-camera minute file.
    static QString makeEvent(const QString &folder)
    {
        QDir().mkpath(folder);
        QFile file(folder + "/" + paths::lastComponent(folder).left(16) + "-front.mp4");
        file.open(QIODevice::WriteOnly);
        return folder;
    }

    void detach(const QString &name = "DRIVE")
    {
        attached.removeAll(name);
        QDir().rename(drive(name), root + "/away/" + name);
        watcher->poll();
    }

    void attach(const QString &name = "DRIVE")
    {
        if (QFileInfo::exists(root + "/away/" + name))
            QDir().rename(root + "/away/" + name, drive(name));
        if (!attached.contains(name))
            attached.append(name);
        watcher->poll();
    }

    // The current model's record of an event folder; a test failure when it is not listed.
    ClipModel listed(const QString &folder) const
    {
        for (const ClipModel &c : model->clips())
            if (c.cacheKey == paths::standardized(folder))
                return c;
        ADD_FAILURE() << "not listed: " << folder.toStdString();
        return {};
    }

    QTemporaryDir tmp;
    QString root;
    QString mediaRoot;
    QStringList attached{"DRIVE"};
    double clock = 1000.0;
    // Where the moment index's work runs. Held by default, never run: what a test of the library
    // checks does not wait behind decodes of its events. Tests of moments set their own, or an
    // empty one for the program's worker pool.
    MomentIndex::Executor momentExecutor = [](MomentIndex::Work, MomentIndex::Done) {};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MountWatcher> watcher;
    std::unique_ptr<EventSidecarStore> sidecar;
    UndoCoordinator undo;
    std::unique_ptr<LibraryViewModel> model;
};

// The listed record of an event folder, or nullptr.
// The folder accesses left open once the worker pool's jobs are done and their hand-backs
// delivered: what a published list starts there (the tags' refresh) holds its folders a moment.
inline int settledFolderAccessCount()
{
    // A hand-back may start more work (the published list's tag refresh, the encryption look), on
    // any of the pools: they are waited for and the hand-backs delivered until a pass leaves every
    // pool idle.
    AppPools &pools = AppPools::current();
    QThreadPool *const all[] = {&pools.general(), &pools.lowPriority(), &pools.reelFrames(),
                                &pools.fileOperations(), &pools.tagWriter()};
    for (int pass = 0; pass < 100; ++pass) {
        for (QThreadPool *pool : all)
            pool->waitForDone();
        QCoreApplication::sendPostedEvents();
        if (std::all_of(std::begin(all), std::end(all), [](QThreadPool *p) { return p->activeThreadCount() == 0; }))
            break;
    }
    return FolderAccess::openCount();
}

inline const ClipModel *findClip(const LibraryViewModel &model, const QString &path)
{
    for (const ClipModel &clip : model.clips())
        if (clip.id == path)
            return &clip;
    return nullptr;
}

// The identifiers of the listed events, sorted (scans list folders in the file system's order).
inline QStringList ids(const LibraryViewModel &model)
{
    QStringList list;
    for (const ClipModel &clip : model.clips())
        list.append(clip.id);
    list.sort();
    return list;
}

inline void PrintTo(const LeftOutEvent &event, std::ostream *os)
{
    *os << "{" << event.folder.toStdString() << " for " << event.listedFolder.toStdString()
        << (event.listedIsMissing ? " (missing)" : "") << "}";
}
