// Importing folders and relinking events to the places their folders were moved to.

#include "LibraryTestBed.h"

#include "library/LibraryDefaults.h"
#include "model/ClipCustomNameStore.h"
#include "model/EventTagStore.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"

#include <gtest/gtest.h>

#include <thread>

namespace library_import_relink_test
{

namespace
{

QStringList bookmarkKeys(const LibraryViewModel &model)
{
    QStringList keys;
    for (const auto &[key, data] : model.storedBookmarks()) {
        Q_UNUSED(data);
        keys.append(key);
    }
    return keys;
}

} // namespace

TEST(LibraryImport, FoldersFilesAndExclusions)
{
    LibraryTestBed bed;
    const QString lib = bed.root + "/lib";
    QDir().mkpath(lib);
    QFile clip(lib + "/2024-04-30_09-00-front.mp4"); // the chosen folder itself holds clips
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.close();
    const QString below = LibraryTestBed::makeEvent(lib + "/2024-05-01_10-00-00");
    const QString other = LibraryTestBed::makeEvent(bed.root + "/other/2024-05-01_10-00-00");
    QFile plain(bed.root + "/notes.txt");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    LibraryViewModel &model = bed.makeModel();
    model.addExcludedPath(below);
    model.addExcludedPath(other); // same folder name elsewhere: its exclusion goes too
    model.addExcludedPath(bed.root + "/unrelated/2024-06-01_10-00-00");
    const int accessBefore = settledFolderAccessCount();
    model.importFolders({plain.fileName(), lib});
    EXPECT_EQ(settledFolderAccessCount(), accessBefore);
    EXPECT_EQ(ids(model), (QStringList{lib, below}));
    EXPECT_EQ(model.excludedPaths(), QSet<QString>{bed.root + "/unrelated/2024-06-01_10-00-00"});
    EXPECT_EQ(bookmarkKeys(model), QStringList{lib});
    EXPECT_EQ(model.freshlyImportedPaths(), (QSet<QString>{lib, below}));

    // Importing again adds and marks nothing, and leaves the marks as they were.
    const auto marks = librarydefaults::numbers(*bed.defaults, "ImportedEventPaths");
    int folderChanges = 0;
    QObject::connect(&model, &LibraryViewModel::clipFoldersChanged, [&] { ++folderChanges; });
    model.importFolders({lib});
    EXPECT_EQ(folderChanges, 0);
    EXPECT_EQ(model.clips().size(), 2);
    EXPECT_EQ(librarydefaults::numbers(*bed.defaults, "ImportedEventPaths"), marks);
}

// A copy of a listed event is left out and named; the folder of a missing event found elsewhere
// comes in (a relink moves the missing event's records to it).
TEST(LibraryImport, NamesakesOfListedEventsStayOutThoseOfMissingOnesComeIn)
{
    LibraryTestBed bed;
    const QString listed = LibraryTestBed::makeEvent(bed.root + "/a/2024-05-01_10-00-00");
    const QString gone = LibraryTestBed::makeEvent(bed.root + "/a/2024-05-02_10-00-00");
    const QString copy = LibraryTestBed::makeEvent(bed.root + "/b/2024-05-01_10-00-00");
    const QString found = LibraryTestBed::makeEvent(bed.root + "/b/2024-05-02_10-00-00");
    const QString own = LibraryTestBed::makeEvent(bed.root + "/b/2024-05-03_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/a"});
    bed.defaults->setValue("ClipEventTags", Json{{gone.toStdString(), Json::array({"Red"})}});
    QDir(gone).removeRecursively();
    model.reloadLibrary();
    ASSERT_NE(findClip(model, gone), nullptr);
    ASSERT_TRUE(findClip(model, gone)->isOffline);

    model.importFolders({bed.root + "/b"});
    EXPECT_EQ(ids(model), (QStringList{listed, gone, found, own}));
    EXPECT_EQ(model.leftOutEvents(), (QList<LeftOutEvent>{{copy, listed, false}}));
    EXPECT_FALSE(librarydefaults::numbers(*bed.defaults, "ImportedEventPaths")->count(copy));
    EXPECT_FALSE(findClip(model, listed)->isMoved);
}

// An event folder chosen itself while another folder of its name is listed: it is listed in that
// folder's place and takes its registration; the folder replaced is named and keeps its records.
// Reloads, a relink and a restart keep the folder chosen with its own records; a folder above
// the replaced one imported later does not bring it back (its folders found below stay out).
TEST(LibraryImport, AnEventFolderChosenItselfTakesThePlaceOfTheListedNamesake)
{
    LibraryTestBed bed;
    const QString first = LibraryTestBed::makeEvent(bed.root + "/a/2024-05-01_10-00-00");
    const QString chosen = LibraryTestBed::makeEvent(bed.root + "/b/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({first});
    bed.defaults->setValue("ClipEventTags", Json{{first.toStdString(), Json::array({"Red"})}});
    const auto tags = [&] { return bed.defaults->value("ClipEventTags").value_or(Json()); };

    model.importFolders({chosen});
    EXPECT_EQ(ids(model), QStringList{chosen});
    EXPECT_EQ(model.leftOutEvents(), (QList<LeftOutEvent>{{first, chosen, false}}));
    const auto marks = librarydefaults::numbers(*bed.defaults, "ImportedEventPaths");
    ASSERT_TRUE(marks);
    EXPECT_TRUE(marks->count(chosen));
    EXPECT_FALSE(marks->count(first));
    model.clearLeftOutEvents();

    model.reloadLibrary();
    EXPECT_EQ(ids(model), QStringList{chosen});
    bool relinked = false;
    model.relinkMovedEvents([&] { relinked = true; });
    ASSERT_TRUE(relinked);
    EXPECT_EQ(ids(model), QStringList{chosen});
    EXPECT_FALSE(findClip(model, chosen)->isMoved);
    EXPECT_EQ(tags(), (Json{{first.toStdString(), Json::array({"Red"})}}))
        << "records stay with their folder";
    EXPECT_TRUE(model.leftOutEvents().isEmpty());

    model.importFolders({bed.root + "/a"});
    EXPECT_EQ(ids(model), QStringList{chosen});
    EXPECT_EQ(model.leftOutEvents(), (QList<LeftOutEvent>{{first, chosen, false}}));

    LibraryViewModel &restarted = bed.makeModel();
    restarted.reloadLibrary();
    EXPECT_EQ(ids(restarted), QStringList{chosen});
    EXPECT_EQ(tags(), (Json{{first.toStdString(), Json::array({"Red"})}}));
}

// A library whose scans wait until the test runs them, in the order it chooses.
struct HeldScans {
    std::vector<std::pair<LibraryViewModel::ScanWork, LibraryViewModel::ScanDone>> held;
    EventSidecarStore sidecar;
    std::unique_ptr<LibraryViewModel> model;

    explicit HeldScans(LibraryTestBed &bed)
    {
        LibraryViewModel::Dependencies deps;
        deps.volumes = bed.volumes();
        deps.sidecar = &sidecar;
        deps.scanExecutor = [this](LibraryViewModel::ScanWork work, LibraryViewModel::ScanDone done) {
            held.emplace_back(std::move(work), std::move(done));
        };
        model = std::make_unique<LibraryViewModel>(*bed.defaults, bed.undo, AppPools::current(), deps);
        model->setStatisticsExecutor(
            [](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
    }
    void run(size_t index)
    {
        auto [work, done] = std::move(held.at(index));
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        done(work());
    }
    void runAll()
    {
        while (!held.empty())
            run(0);
    }
};

// At start the library's first reload and the import of an event folder given on the command
// line run side by side, the import's walk coming back first: the folder is weighed against the
// list the reload publishes, so it takes the place of its listed namesake, and that reload does
// not publish over it.
TEST(LibraryImport, AnImportAskedForDuringTheFirstReloadIsWeighedAgainstItsList)
{
    LibraryTestBed bed;
    const QString first = LibraryTestBed::makeEvent(bed.root + "/a/2024-05-01_10-00-00");
    const QString chosen = LibraryTestBed::makeEvent(bed.root + "/b/2024-05-01_10-00-00");
    {
        HeldScans start(bed);
        start.model->reloadLibrary();
        start.model->importFolders({first});
        start.runAll();
        ASSERT_EQ(ids(*start.model), QStringList{first});
    }
    HeldScans start(bed);
    start.model->reloadLibrary();
    start.model->importFolders({chosen});
    ASSERT_EQ(start.held.size(), 2u); // the reload's first visit, the import's walk
    start.run(1);
    start.runAll();
    EXPECT_FALSE(start.model->isImporting());
    EXPECT_EQ(ids(*start.model), QStringList{chosen});
    EXPECT_EQ(start.model->leftOutEvents(), (QList<LeftOutEvent>{{first, chosen, false}}));
    start.model->reloadLibrary();
    start.runAll();
    EXPECT_EQ(ids(*start.model), QStringList{chosen});
}

TEST(LibraryImport, CopiedEventsFromTheDriveImport)
{
    LibraryTestBed bed;
    const QString dest = bed.root + "/Imported";
    const QString copied = LibraryTestBed::makeEvent(dest + "/SavedClips/2024-05-01_10-00-00");
    const QString gone = dest + "/SavedClips/2024-04-01_10-00-00";
    LibraryViewModel &model = bed.makeModel();
    model.addExcludedPath(copied);
    model.addExcludedPath(gone); // does not exist: stays excluded
    model.addImportedEvents({dest + "/SavedClips"}, dest);
    EXPECT_EQ(ids(model), QStringList{copied});
    EXPECT_EQ(model.excludedPaths(), QSet<QString>{gone});
    EXPECT_EQ(bookmarkKeys(model), QStringList{dest});
    EXPECT_EQ(model.clips().first().category, TeslaCamCategory::saved);
}

// The copied folders are walked through the scan executor (off the GUI thread); the events
// join the list when the walk reports back.
TEST(LibraryImport, CopiedEventsAreFoundOffTheGuiThread)
{
    LibraryTestBed bed;
    const QString dest = bed.root + "/Imported";
    const QString copied = LibraryTestBed::makeEvent(dest + "/SavedClips/2024-05-01_10-00-00");
    const QString second = LibraryTestBed::makeEvent(dest + "/SavedClips/2024-05-02_10-00-00");
    std::vector<std::pair<LibraryViewModel::ScanWork, LibraryViewModel::ScanDone>> held;
    EventSidecarStore sidecar;
    LibraryViewModel::Dependencies deps;
    deps.volumes = bed.volumes();
    deps.sidecar = &sidecar;
    deps.scanExecutor = [&](LibraryViewModel::ScanWork work, LibraryViewModel::ScanDone done) {
        held.emplace_back(std::move(work), std::move(done));
    };
    LibraryViewModel model(*bed.defaults, bed.undo, AppPools::current(), deps);
    model.setStatisticsExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
    model.addExcludedPath(copied);

    model.addImportedEvents({dest + "/SavedClips"}, dest);
    EXPECT_TRUE(model.clips().isEmpty());
    EXPECT_EQ(model.excludedPaths(), QSet<QString>{copied});
    EXPECT_EQ(bookmarkKeys(model), QStringList{dest}); // remembered at once
    ASSERT_EQ(held.size(), 1u);

    // Meanwhile the user excludes another copied event: it stays out.
    model.addExcludedPath(second);
    auto [work, done] = std::move(held.front());
    held.clear();
    done(work());
    // The new event's record reads its folder: built through the scan executor as well.
    EXPECT_TRUE(model.clips().isEmpty());
    ASSERT_EQ(held.size(), 1u);
    auto [build, built] = std::move(held.front());
    built(build());
    EXPECT_EQ(ids(model), QStringList{copied});
    EXPECT_EQ(model.excludedPaths(), QSet<QString>{second});
    EXPECT_EQ(model.freshlyImportedPaths(), QSet<QString>{copied});
}

// Importing (and opening a drive in place) walks the chosen trees through the scan executor,
// not on the GUI thread: the bookmarks and exclusions are settled at once, the events join the
// list when the walk reports back, and a second import waits for the first one's walk.
TEST(LibraryImport, ChosenFoldersAreWalkedOffTheGuiThread)
{
    LibraryTestBed bed;
    const QString lib = bed.root + "/lib";
    const QString first = LibraryTestBed::makeEvent(lib + "/2024-05-01_10-00-00");
    const QString removed = LibraryTestBed::makeEvent(lib + "/2024-05-02_10-00-00");
    const QString drive = bed.root + "/drive";
    const QString onDrive = LibraryTestBed::makeEvent(drive + "/SavedClips/2024-05-03_10-00-00");
    std::vector<std::pair<LibraryViewModel::ScanWork, LibraryViewModel::ScanDone>> held;
    EventSidecarStore sidecar;
    LibraryViewModel::Dependencies deps;
    deps.volumes = bed.volumes();
    deps.sidecar = &sidecar;
    deps.scanExecutor = [&](LibraryViewModel::ScanWork work, LibraryViewModel::ScanDone done) {
        held.emplace_back(std::move(work), std::move(done));
    };
    LibraryViewModel model(*bed.defaults, bed.undo, AppPools::current(), deps);
    model.setStatisticsExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
    int importingChanges = 0;
    QObject::connect(&model, &LibraryViewModel::importingChanged, [&] { ++importingChanges; });
    const int accessBefore = settledFolderAccessCount();

    model.importFolders({lib});
    model.importFolders({drive});
    EXPECT_TRUE(model.clips().isEmpty()); // nothing walked on the calling thread
    EXPECT_TRUE(model.isImporting());
    EXPECT_EQ(importingChanges, 1);
    EXPECT_EQ(bookmarkKeys(model), (QStringList{drive, lib})); // remembered at once
    ASSERT_EQ(held.size(), 1u);                                // the second walk waits for the first

    // The first walk runs on another thread; meanwhile the user removes one of its events.
    auto [work, done] = std::move(held.front());
    held.clear();
    QStringList found;
    std::thread walker([&, work = work] { found = work(); });
    walker.join();
    model.addExcludedPath(removed);
    done(found);
    // The records of the events found read their folders ("event.json", the camera files, the
    // sidecar): they are built through the scan executor too, before the drive's walk starts.
    EXPECT_TRUE(model.clips().isEmpty());
    EXPECT_TRUE(model.isImporting());
    ASSERT_EQ(held.size(), 1u);
    auto [build, built] = std::move(held.front());
    held.clear();
    QStringList none;
    std::thread builder([&, build = build] { none = build(); });
    builder.join();
    built(none);
    EXPECT_EQ(ids(model), QStringList{first});
    EXPECT_EQ(model.freshlyImportedPaths(), QSet<QString>{first});
    EXPECT_TRUE(model.isImporting());
    ASSERT_EQ(held.size(), 1u); // now the drive's walk

    auto [driveWork, driveDone] = std::move(held.front());
    held.clear();
    driveDone(driveWork());
    ASSERT_EQ(held.size(), 1u); // its records
    auto [driveBuild, driveBuilt] = std::move(held.front());
    held.clear();
    driveBuilt(driveBuild());
    EXPECT_EQ(ids(model), (QStringList{onDrive, first})); // sorted
    EXPECT_FALSE(model.isImporting());
    EXPECT_EQ(importingChanges, 2);
    EXPECT_EQ(settledFolderAccessCount(), accessBefore);
}

TEST(LibraryRelink, SiblingsFollowAndTheDriveIsBookmarkedAtItsTop)
{
    LibraryTestBed bed;
    const QString lib = bed.root + "/lib";
    const QString a = LibraryTestBed::makeEvent(lib + "/2024-05-01_10-00-00");
    const QString b = LibraryTestBed::makeEvent(lib + "/2024-05-02_10-00-00");
    const QString online = LibraryTestBed::makeEvent(lib + "/2024-05-03_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    ClipCustomNameStore(*bed.defaults, *bed.sidecar).setCustomName("Alpha", a);
    // Tagged through the library, so the folder carries the tag where it goes.
    model.toggleTag(EventTag::green, *std::find_if(model.clips().begin(), model.clips().end(),
                                                   [&](const ClipModel &c) { return c.id == b; }));

    // Both missing events were moved together onto the drive; a copy of the online one too.
    const QString target = bed.drive() + "/TeslaCam/SavedClips";
    QDir().mkpath(target);
    ASSERT_TRUE(QDir().rename(a, target + "/2024-05-01_10-00-00"));
    ASSERT_TRUE(QDir().rename(b, target + "/2024-05-02_10-00-00"));
    LibraryTestBed::makeEvent(target + "/2024-05-03_10-00-00");
    model.reloadLibrary();
    ASSERT_EQ(model.clips().size(), 3);

    const ClipModel missing = *std::find_if(model.clips().begin(), model.clips().end(),
                                            [&](const ClipModel &c) { return c.id == a; });
    ASSERT_TRUE(missing.isOffline);
    model.relinkEvent(missing, target + "/2024-05-01_10-00-00");

    QStringList expected{target + "/2024-05-01_10-00-00", target + "/2024-05-02_10-00-00", online};
    expected.sort();
    EXPECT_EQ(ids(model), expected);
    for (const ClipModel &clip : model.clips())
        EXPECT_FALSE(clip.isOffline) << clip.id.toStdString();
    for (const ClipFolder &folder : model.clipFolders())
        EXPECT_FALSE(folder.isOffline);
    EXPECT_EQ(EventTagStore(*bed.defaults, *bed.sidecar).tags(target + "/2024-05-02_10-00-00"),
              QSet<EventTag>{EventTag::green});
    const auto name = std::find_if(model.clips().begin(), model.clips().end(), [&](const ClipModel &c) {
        return c.id == target + "/2024-05-01_10-00-00";
    });
    EXPECT_EQ(name->name, "Alpha");
    // Two or more levels below the mount path: the drive's top folder is bookmarked.
    EXPECT_TRUE(bookmarkKeys(model).contains(bed.drive() + "/TeslaCam"));
    // The new place is listed once under its parent in the drive cache; the old one nowhere.
    const auto cache = librarydefaults::pathLists(*bed.defaults, "ExternalEventFolderCache");
    ASSERT_TRUE(cache.has_value());
    int listed = 0;
    for (const auto &[key, list] : *cache) {
        EXPECT_FALSE(list.contains(a));
        if (key == target)
            listed += int(list.count(target + "/2024-05-01_10-00-00"));
    }
    EXPECT_EQ(listed, 1);
}

TEST(LibraryRelink, RelinkingReloadMovesRecordsOfAFolderMovedInTheFileManager)
{
    LibraryTestBed bed;
    const QString lib = bed.root + "/lib";
    const QString e = LibraryTestBed::makeEvent(lib + "/SavedClips/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({lib});
    ClipCustomNameStore(*bed.defaults, *bed.sidecar).setCustomName("Crash", e);
    const double imported = model.timestamp(model.clips().first(), LibraryViewModel::Mark::imported);
    // Moved within the library folder: the normal reload shows it as missing only.
    const QString moved = lib + "/Archive/2024-05-01_10-00-00";
    QDir().mkpath(lib + "/Archive");
    ASSERT_TRUE(QDir().rename(e, moved));
    model.reloadLibrary();
    ASSERT_EQ(model.clips().size(), 1);
    EXPECT_TRUE(model.clips().first().isOffline);

    bool done = false;
    model.relinkMovedEvents([&] { done = true; });
    ASSERT_TRUE(done);
    ASSERT_EQ(ids(model), QStringList{moved});
    const ClipModel clip = model.clips().first();
    EXPECT_FALSE(clip.isOffline);
    EXPECT_TRUE(clip.isMoved); // shown as auto-relinked
    EXPECT_EQ(clip.name, "Crash");
    EXPECT_EQ(model.timestamp(clip, LibraryViewModel::Mark::imported), imported);
    EXPECT_FALSE(librarydefaults::numbers(*bed.defaults, "ImportedEventPaths")->count(e));
    EXPECT_FALSE(ClipCustomNameStore(*bed.defaults, *bed.sidecar).customName(e).has_value());
}

} // namespace library_import_relink_test
