// The reload's rules one at a time, and the generation check of overlapping reloads.

#include "LibraryTestBed.h"

#include "library/LibraryDefaults.h"
#include "model/ClipCustomNameStore.h"
#include "model/EventTagStore.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

namespace library_reload_test
{

class LibraryReload : public ::testing::Test
{
  protected:
    LibraryTestBed bed;
    QString lib = bed.root + "/lib";
    QString e1 = lib + "/2024-05-01_10-00-00";
    QString e2 = lib + "/2024-05-02_10-00-00";

    void SetUp() override
    {
        LibraryTestBed::makeEvent(e1);
        LibraryTestBed::makeEvent(e2);
    }
};

TEST_F(LibraryReload, WithoutBookmarksOnlyLoads)
{
    LibraryViewModel &model = bed.makeModel();
    int clipChanges = 0;
    QObject::connect(&model, &LibraryViewModel::clipsChanged, [&] { ++clipChanges; });
    bool done = false;
    model.reloadLibrary([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(clipChanges, 0);
    EXPECT_FALSE(bed.defaults->contains("ClipFolderBookmarks"));
}

TEST_F(LibraryReload, NewUnmarkedFolderNeedsARelinkingReload)
{
    bed.makeModel().importFolders({lib});
    const QString e3 = LibraryTestBed::makeEvent(lib + "/2024-05-03_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.reloadLibrary();
    EXPECT_EQ(ids(model), (QStringList{e1, e2}));

    bool done = false;
    model.relinkMovedEvents([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(model.autoRelinkMovedEvents());
    EXPECT_NE(findClip(model, e3), nullptr);
    EXPECT_GT(model.timestamp(*findClip(model, e3), LibraryViewModel::Mark::imported), 0);
    EXPECT_EQ(model.freshlyImportedPaths(), QSet<QString>{e3});
}

TEST_F(LibraryReload, MissingEventIsAPlaceholderOnlyWithUserData)
{
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    // An entry in the tag dictionary counts as user data even when it holds no tag.
    bed.defaults->setValue("ClipEventTags", Json{{e1.toStdString(), Json::array()}});
    QDir(e1).removeRecursively();
    QDir(e2).removeRecursively();
    model.reloadLibrary();
    ASSERT_EQ(ids(model), QStringList{e1});
    EXPECT_TRUE(model.clips().first().isOffline);
    EXPECT_TRUE(model.clips().first().isMoved);
    // The mark of the other one stays.
    EXPECT_TRUE(librarydefaults::numbers(*bed.defaults, "ImportedEventPaths")->count(e2));
}

TEST_F(LibraryReload, ExcludedPathOrNameNeverShows)
{
    const QString copy = LibraryTestBed::makeEvent(bed.root + "/other/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib, bed.root + "/other"});
    model.addExcludedPath(e1);
    model.reloadLibrary();
    EXPECT_EQ(ids(model), QStringList{e2}); // the copy elsewhere has the excluded name
    Q_UNUSED(copy);
}

TEST_F(LibraryReload, UndatedMarksAreRemoved)
{
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    auto marks = *librarydefaults::numbers(*bed.defaults, "ImportedEventPaths");
    marks[bed.root + "/lib/TeslaCam"] = 5;
    librarydefaults::setNumbers(*bed.defaults, "ImportedEventPaths", marks);
    LibraryViewModel &restarted = bed.makeModel();
    restarted.reloadLibrary();
    EXPECT_FALSE(
        librarydefaults::numbers(*bed.defaults, "ImportedEventPaths")->count(bed.root + "/lib/TeslaCam"));
    EXPECT_EQ(restarted.clips().size(), 2);
}

TEST_F(LibraryReload, DuplicateMarksKeepTheOlderDrivePath)
{
    // The same event on the drive and in a local folder: the import leaves the local copy out
    // and says so.
    const QString onDrive = LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/2024-05-01_10-00-00");
    LibraryViewModel &first = bed.makeModel();
    first.importFolders({bed.drive() + "/TeslaCam"});
    first.importFolders({lib});
    EXPECT_EQ(ids(first), (QStringList{e2, onDrive}));
    EXPECT_EQ(first.leftOutEvents(), (QList<LeftOutEvent>{{e1, onDrive, false}}));
    EXPECT_FALSE(librarydefaults::numbers(*bed.defaults, "ImportedEventPaths")->count(e1));

    // Both registered (the older mark on the drive), as imports once did: the reload lists the
    // drive's, at the place it was registered (so not moved), forgets the local copy's mark and
    // names the copy it left out, once.
    auto marks = *librarydefaults::numbers(*bed.defaults, "ImportedEventPaths");
    marks[e1] = marks.at(onDrive) + 10;
    librarydefaults::setNumbers(*bed.defaults, "ImportedEventPaths", marks);
    LibraryViewModel &model = bed.makeModel();
    model.reloadLibrary();
    ASSERT_NE(findClip(model, onDrive), nullptr);
    EXPECT_FALSE(findClip(model, onDrive)->isMoved);
    EXPECT_EQ(findClip(model, e1), nullptr);
    EXPECT_FALSE(librarydefaults::numbers(*bed.defaults, "ImportedEventPaths")->count(e1));
    EXPECT_EQ(model.leftOutEvents(), (QList<LeftOutEvent>{{e1, onDrive, false}}));
    model.clearLeftOutEvents();
    model.reloadLibrary();
    EXPECT_EQ(ids(model), (QStringList{e2, onDrive}));
    EXPECT_TRUE(model.leftOutEvents().isEmpty());
}

// The earlier registration's folder is gone (it keeps a tag): the copy is left out for the
// missing event, which the user can relink to it, and the window is told so.
TEST_F(LibraryReload, ACopyLeftOutForAMissingEventNamesItAsMissing)
{
    const QString gone = LibraryTestBed::makeEvent(bed.root + "/old/2024-05-01_10-00-00");
    LibraryViewModel &first = bed.makeModel();
    first.importFolders({bed.root + "/old"});
    bed.defaults->setValue("ClipEventTags", Json{{gone.toStdString(), Json::array({"Red"})}});
    QDir(gone).removeRecursively();
    first.importFolders({lib});
    auto marks = *librarydefaults::numbers(*bed.defaults, "ImportedEventPaths");
    marks[e1] = marks.at(gone) + 10;
    librarydefaults::setNumbers(*bed.defaults, "ImportedEventPaths", marks);

    LibraryViewModel &model = bed.makeModel();
    model.reloadLibrary();
    ASSERT_NE(findClip(model, gone), nullptr);
    EXPECT_TRUE(findClip(model, gone)->isOffline);
    EXPECT_EQ(findClip(model, e1), nullptr);
    EXPECT_EQ(model.leftOutEvents(), (QList<LeftOutEvent>{{e1, gone, true}}));
}

TEST_F(LibraryReload, DetachedCopyGivesWayToTheMountedOne)
{
    const QString a = LibraryTestBed::makeEvent(bed.drive() + "/2024-06-01_10-00-00");
    const QString b = LibraryTestBed::makeEvent(bed.drive("DRIVE2") + "/2024-06-01_10-00-00");
    bed.attached = {"DRIVE", "DRIVE2"};
    bed.watcher->poll();
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.drive()});
    model.reloadLibrary(); // fills the cache of the drive's events
    model.importFolders({bed.drive("DRIVE2")});
    model.relinkMovedEvents(); // registers the second copy as well
    bed.detach();
    LibraryViewModel &restarted = bed.makeModel();
    restarted.relinkMovedEvents();
    EXPECT_EQ(ids(restarted).filter("2024-06-01"), QStringList{b});
    Q_UNUSED(a);
}

TEST_F(LibraryReload, UnresolvableBookmarkOnAMountedDriveIsDropped)
{
    const QString cam = bed.drive() + "/TeslaCam";
    LibraryTestBed::makeEvent(cam + "/2024-06-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({cam});
    model.reloadLibrary();
    ASSERT_TRUE(librarydefaults::pathLists(*bed.defaults, "ExternalEventFolderCache").has_value());
    QDir(cam).removeRecursively();
    model.reloadLibrary();
    for (const auto &[key, data] : model.storedBookmarks()) {
        Q_UNUSED(data);
        EXPECT_NE(key, cam);
    }
    const auto cache = librarydefaults::pathLists(*bed.defaults, "ExternalEventFolderCache");
    ASSERT_TRUE(cache.has_value());
    for (const auto &[key, list] : *cache) {
        Q_UNUSED(list);
        EXPECT_NE(key, cam);
    }
}

TEST_F(LibraryReload, ScanNeverFollowsSymbolicLinks)
{
    const QString outside = LibraryTestBed::makeEvent(bed.root + "/outside/2024-07-01_10-00-00");
    ASSERT_TRUE(QFile::link(bed.root + "/outside", lib + "/linked"));
    ASSERT_TRUE(QFile::link(outside, lib + "/2024-07-01_10-00-00"));
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    model.relinkMovedEvents();
    EXPECT_EQ(ids(model), (QStringList{e1, e2}));
    // A chosen link is not imported either.
    model.importFolders({lib + "/linked"});
    EXPECT_EQ(model.clips().size(), 2);
}

TEST_F(LibraryReload, StaleReloadIsDroppedAndItsWaiterToldLater)
{
    // Scans wait until the test releases them.
    struct Pending {
        LibraryViewModel::ScanWork work;
        LibraryViewModel::ScanDone done;
    };
    std::vector<Pending> pending;
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    LibraryViewModel::Dependencies deps;
    deps.volumes = bed.volumes();
    deps.sidecar = bed.sidecar.get();
    deps.scanExecutor = [&](LibraryViewModel::ScanWork w, LibraryViewModel::ScanDone d) {
        pending.push_back({std::move(w), std::move(d)});
    };
    bed.model = std::make_unique<LibraryViewModel>(*bed.defaults, bed.undo, AppPools::current(), deps);
    LibraryViewModel &held = *bed.model;
    held.setStatisticsExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
    const int accessBefore = settledFolderAccessCount(); // the first model's reload is done

    int publishes = 0;
    QObject::connect(&held, &LibraryViewModel::clipFoldersChanged, [&] { ++publishes; });
    bool oldDone = false, newDone = false;
    held.reloadLibrary([&] { oldDone = true; });
    ASSERT_EQ(pending.size(), 1u);
    const QStringList oldResult = pending[0].work(); // the old reload saw both events
    QDir(e2).removeRecursively();
    held.reloadLibrary([&] { newDone = true; });
    ASSERT_EQ(pending.size(), 2u);

    pending[0].done(oldResult); // finishes after the newer one began: dropped
    EXPECT_EQ(publishes, 0);
    EXPECT_FALSE(held.isLoaded());
    EXPECT_FALSE(oldDone);

    // The newer reload resumes, then builds its records in the background before publishing.
    pending[1].done(pending[1].work());
    EXPECT_EQ(publishes, 0);
    ASSERT_EQ(pending.size(), 3u);
    pending[2].done(pending[2].work());
    EXPECT_EQ(publishes, 1);
    EXPECT_TRUE(oldDone);
    EXPECT_TRUE(newDone);
    EXPECT_EQ(ids(held), QStringList{e1});
    // Only the published reload keeps its folder access, once what the published list starts on
    // the pool (the tags' refresh) has handed its own back.
    EXPECT_EQ(settledFolderAccessCount(), accessBefore + 1);
    bed.model.reset();
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

// Scans the test runs by hand: each worker's job waits in the queue until the test runs it, and
// its hand-back with it.
struct QueuedScans {
    struct Pending {
        LibraryViewModel::ScanWork work;
        LibraryViewModel::ScanDone done;
    };
    std::deque<Pending> pending;

    LibraryViewModel::Dependencies dependencies(LibraryTestBed &bed)
    {
        LibraryViewModel::Dependencies deps;
        deps.volumes = bed.volumes();
        deps.sidecar = bed.sidecar.get();
        deps.scanExecutor = [this](LibraryViewModel::ScanWork w, LibraryViewModel::ScanDone d) {
            pending.push_back({std::move(w), std::move(d)});
        };
        return deps;
    }
};

TEST_F(LibraryReload, TheBookmarksAreResolvedAndTheirFoldersLookedAtOffTheGuiThread)
{
    // A library on a drive: resolving its bookmark asks the mount table and the volume's UUID.
    const QString onDrive =
        LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/SavedClips/2024-06-01_09-00-00");
    bed.makeModel().importFolders({bed.drive() + "/TeslaCam"});

    QueuedScans scans;
    auto &pending = scans.pending;
    bool inWork = false;
    int lookupsOnGuiThread = 0, lookupsInWork = 0;
    LibraryViewModel::Dependencies deps = scans.dependencies(bed);
    deps.volumes.uuidOf = [&, uuidOf = deps.volumes.uuidOf](const MountEntry &mount) {
        ++(inWork ? lookupsInWork : lookupsOnGuiThread);
        return uuidOf(mount);
    };
    bed.model = std::make_unique<LibraryViewModel>(*bed.defaults, bed.undo, AppPools::current(), deps);
    LibraryViewModel &held = *bed.model;
    const int accessBefore = settledFolderAccessCount(); // the first model's reload is done

    bool done = false;
    held.reloadLibrary([&] { done = true; });
    EXPECT_EQ(FolderAccess::openCount(), accessBefore) << "no folder is opened before the worker runs";
    while (!pending.empty()) {
        QueuedScans::Pending next = std::move(pending.front());
        pending.pop_front();
        inWork = true;
        const QStringList result = next.work();
        inWork = false;
        next.done(result);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(lookupsOnGuiThread, 0);
    EXPECT_GT(lookupsInWork, 0);
    EXPECT_NE(findClip(held, onDrive), nullptr);
    // What the published list starts on the pool (the tags' refresh) opens the folder for a
    // while too: once it has handed back, only the reload's own access is left.
    EXPECT_EQ(settledFolderAccessCount(), accessBefore + 1) << "the published reload holds its folder";
}

TEST_F(LibraryReload, AVisitWhoseModelWentMeanwhileGivesItsFolderBack)
{
    LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/SavedClips/2024-06-01_09-00-00");
    bed.makeModel().importFolders({bed.drive() + "/TeslaCam"});
    QueuedScans scans;
    auto &pending = scans.pending;
    bed.model = std::make_unique<LibraryViewModel>(*bed.defaults, bed.undo, AppPools::current(), scans.dependencies(bed));
    AppPools::current().general().waitForDone();
    const int accessBefore = FolderAccess::openCount();
    bed.model->reloadLibrary([] {});
    ASSERT_FALSE(pending.empty());
    // The library goes while the bookmark's visit is under way; its hand-back never runs, as the
    // program's executor drops a result whose model is gone.
    bed.model.reset();
    pending.front().work();
    ASSERT_EQ(FolderAccess::openCount(), accessBefore + 1) << "the visit opened the folder";
    pending.clear();
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryReload, ALibraryOfManyEventsIsBuiltSideBySideWithEveryNameAndRecord)
{
    // Enough events for every record thread to build slices at once, each reading its events'
    // sidecars through the one store's snapshot: every event is listed once, under its own name.
    QStringList events{e1, e2};
    for (int i = 0; i < 150; ++i)
        events.append(LibraryTestBed::makeEvent(lib + QStringLiteral("/2024-06-%1_10-%2-00")
                                                          .arg(1 + i / 60, 2, 10, QChar('0'))
                                                          .arg(i % 60, 2, 10, QChar('0'))));
    bed.makeModel().importFolders({lib});
    {
        ClipCustomNameStore names(*bed.defaults, *bed.sidecar);
        for (int i = 0; i < events.size(); i += 3)
            names.setCustomName(QStringLiteral("Trip %1").arg(i), events[i]);
    }
    LibraryViewModel &restarted = bed.makeModel(); // a store of its own reads the sidecars anew
    bool done = false;
    restarted.reloadLibrary([&] { done = true; });
    ASSERT_TRUE(done);
    ASSERT_EQ(restarted.clips().size(), events.size());
    for (int i = 0; i < events.size(); ++i) {
        const ClipModel *clip = findClip(restarted, events[i]);
        ASSERT_NE(clip, nullptr) << events[i].toStdString();
        EXPECT_EQ(clip->name,
                  i % 3 == 0 ? QStringLiteral("Trip %1").arg(i) : paths::lastComponent(events[i]));
    }
}

TEST_F(LibraryReload, DriveImportedAndDetachedBeforeAnyReloadStaysListedAfterARestart)
{
    const QString onDrive =
        LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/SavedClips/2024-06-01_09-00-00");
    LibraryViewModel &first = bed.makeModel();
    first.reloadLibrary();
    first.importFolders({bed.drive() + "/TeslaCam"});
    ASSERT_NE(findClip(first, onDrive), nullptr);

    bed.detach();
    LibraryViewModel &restarted = bed.makeModel();
    restarted.reloadLibrary();
    ASSERT_NE(findClip(restarted, onDrive), nullptr);
    EXPECT_TRUE(restarted.isOnDetachedVolume(*findClip(restarted, onDrive)));
}

TEST_F(LibraryReload, ListsNarrowedByTheFiltersMovedEventsAndVanishedDriveEvents)
{
    // A moved event: a normal reload lists neither place; a relinking one finds the new place,
    // takes the keys of the old one (the only candidate not online) and its mark.
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    EventTagStore(*bed.defaults, *bed.sidecar).setTags({EventTag::red}, e1);
    const QString moved = lib + "/Moved/2024-05-01_10-00-00";
    QDir().mkpath(lib + "/Moved");
    ASSERT_TRUE(QDir().rename(e1, moved));
    bool done = false;
    model.relinkMovedEvents([&] { done = true; });
    ASSERT_TRUE(done);
    ASSERT_NE(findClip(model, moved), nullptr);
    EXPECT_EQ(EventTagStore(*bed.defaults, *bed.sidecar).tags(moved), QSet<EventTag>{EventTag::red});
    const auto marks =
        librarydefaults::numbers(*bed.defaults, "ImportedEventPaths").value_or(std::map<QString, double>());
    EXPECT_EQ(marks.count(moved), 1u);
    EXPECT_EQ(marks.count(e1), 0u);
    EXPECT_FALSE(model.freshlyImportedPaths().contains(moved)); // it came with its old mark's name

    // A drive's record keeps only the events a normal reload still finds online.
    const QString driveLib = bed.drive() + "/TeslaCam";
    const QString kept = LibraryTestBed::makeEvent(driveLib + "/SavedClips/2024-06-01_10-00-00");
    const QString gone = LibraryTestBed::makeEvent(driveLib + "/SavedClips/2024-06-02_10-00-00");
    model.importFolders({driveLib});
    QDir(gone).removeRecursively();
    model.reloadLibrary();
    const auto cache = librarydefaults::pathLists(*bed.defaults, "ExternalEventFolderCache")
                           .value_or(librarydefaults::PathLists());
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.front().second, QStringList{kept});
}

} // namespace library_reload_test
