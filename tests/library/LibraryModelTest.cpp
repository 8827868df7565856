// The library model's own state: row-cache revisions, detached volumes, mount and unmount
// handling, excluded paths, moving per-event keys, marks and the undo bridge.

#include "LibraryTestBed.h"

#include "library/LibraryDefaults.h"
#include "model/ClipCustomNameStore.h"
#include "model/EventTagStore.h"

#include <gtest/gtest.h>

namespace library_model_test
{

namespace
{

// Builds a tag cache with one entry, mapping key to a single tag.
LibraryViewModel::TagCache tagsOf(const QString &key, EventTag tag)
{
    return {{key, {tag}}};
}

} // namespace

TEST(LibraryRowCache, RevisionRules)
{
    // Each case is a script of operations on a fresh model; `revision` and `dirty` are checked
    // after it. Writes alternate between two different tag caches so each one changes.
    enum Op { write, same, begin, end, hide, show };
    // Each case gives the revision and dirty flag expected once its script has run.
    struct Case {
        const char *name;
        std::vector<Op> script;
        int revision;
        bool dirty;
    } cases[] = {
        {"equal value: nothing", {same}, 0, false},
        {"visible, no batch: one per write", {write, write}, 2, false},
        {"batch folds three writes into one", {begin, write, write, write, end}, 1, false},
        {"nested batch closed", {begin, begin, write, end, end}, 1, false},
        {"hidden: nothing, dirty", {hide, write, write}, 0, true},
        {"shown again: one raise", {hide, write, write, show}, 1, false},
        {"shown twice: still one", {hide, write, show, hide, show}, 1, false},
        {"shown inside a batch, then ended", {hide, begin, write, show, end}, 1, false},
        {"batch ends while hidden", {begin, write, hide, end}, 0, true},
        {"batch without change", {begin, same, end}, 0, false},
    };
    for (const Case &c : cases) {
        LibraryTestBed bed;
        LibraryViewModel &model = bed.makeModel();
        // writes counts the write operations, so odd writes store red and even writes store blue.
        // "same" stores an empty TagCache, which leaves the model's cache unchanged and so raises
        // no revision.
        int writes = 0;
        // Batches are expressed by recursion: an `end` returns from the body of its `begin`,
        // and the remaining operations run after performRowCacheWrites returns.
        std::function<size_t(size_t)> run = [&](size_t i) -> size_t {
            while (i < c.script.size()) {
                const Op op = c.script[i];
                if (op == end)
                    return i + 1;
                if (op == begin) {
                    size_t next = i + 1;
                    // The recursive call sets next to the position after the matching end, so the
                    // outer loop resumes there. Without it, the operations inside the batch would
                    // run a second time.
                    model.performRowCacheWrites([&] { next = run(i + 1); });
                    i = next;
                    continue;
                }
                if (op == write)
                    model.storeRowCache(tagsOf("/e", ++writes % 2 ? EventTag::red : EventTag::blue));
                else if (op == same)
                    model.storeRowCache(LibraryViewModel::TagCache{});
                else
                    model.setListVisible(op == show);
                ++i;
            }
            return i;
        };
        run(0);
        // The case name is added to each failure message, so a failing row can be found in the
        // table.
        EXPECT_EQ(model.rowCacheRevision(), c.revision) << c.name;
        EXPECT_EQ(model.rowCacheDirty(), c.dirty) << c.name;
    }
}

TEST(LibraryRowCache, InsideABatchNothingIsPublished)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    // The list starts hidden, so the write inside the batch marks the cache dirty instead of
    // publishing it.
    model.setListVisible(false);
    model.performRowCacheWrites([&] {
        model.performRowCacheWrites([&] { model.storeRowCache(LibraryViewModel::NoteCache{{"/e", "n"}}); });
        EXPECT_EQ(model.rowCacheRevision(), 0); // the inner end publishes nothing
        model.setListVisible(true);
        EXPECT_EQ(model.rowCacheRevision(), 0); // shown while the batch is open
        EXPECT_TRUE(model.rowCacheDirty());
    });
    // Only the outer batch end publishes: the revision rises once and the dirty flag clears.
    EXPECT_EQ(model.rowCacheRevision(), 1);
    EXPECT_FALSE(model.rowCacheDirty());
}

// After DRIVE unmounts, the drive itself and every path below it count as detached. Another drive,
// a local path and bed.mediaRoot do not.
TEST(LibraryModel, DetachedVolumeTest)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    model.volumeDidUnmount(bed.drive());
    EXPECT_TRUE(model.isOnDetachedVolume(bed.drive() + "/TeslaCam/SavedClips/2024-05-01_10-00-00"));
    EXPECT_TRUE(model.isOnDetachedVolume(bed.drive()));
    EXPECT_FALSE(model.isOnDetachedVolume(bed.drive("DRIVE2") + "/2024-05-01_10-00-00"));
    EXPECT_FALSE(model.isOnDetachedVolume(bed.root + "/Users/x/2024-05-01_10-00-00"));
    EXPECT_FALSE(model.isOnDetachedVolume(bed.mediaRoot));
}

TEST(LibraryModel, UnmountHidesOnlyThatDrivesExternalEvents)
{
    LibraryTestBed bed;
    // Both drives are marked attached and the watcher is polled before any events are made, so the
    // model starts with two mounted volumes.
    bed.attached = {"DRIVE", "DRIVE2"};
    bed.watcher->poll();
    const QString a = LibraryTestBed::makeEvent(bed.drive() + "/2024-05-01_10-00-00");
    const QString b = LibraryTestBed::makeEvent(bed.drive("DRIVE2") + "/2024-05-01_11-00-00");
    const QString c = LibraryTestBed::makeEvent(bed.root + "/local/2024-05-01_12-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.drive(), bed.drive("DRIVE2"), bed.root + "/local"});
    ASSERT_EQ(model.clips().size(), 3);
    // With the hide setting on, the unmount drops only that drive's events from clips(). The
    // library folders stay unchanged and no access prompt is raised.
    model.setHideExternalWhenDetached(true);
    const auto folders = model.clipFolders();

    int prompts = 0;
    QObject::connect(&model, &LibraryViewModel::pendingAccessVolumePromptChanged, [&] { ++prompts; });
    model.volumeDidUnmount(bed.drive());
    QStringList left;
    for (const ClipModel &clip : model.clips())
        left.append(clip.id);
    EXPECT_EQ(left, (QStringList{b, c}));
    EXPECT_EQ(model.clipFolders(), folders);
    EXPECT_EQ(model.detachedVolumePaths(), QSet<QString>{bed.drive()});
    EXPECT_EQ(prompts, 0);
    // a exists only to be hidden by the unmount; Q_UNUSED silences the unused-variable warning.
    Q_UNUSED(a);
}

TEST(LibraryModel, UnmountWithSettingOffOnlyRecordsAndClearsAMatchingPrompt)
{
    LibraryTestBed bed;
    LibraryTestBed::makeEvent(bed.drive() + "/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.drive()});
    // An offline event and a mount of a volume without library folders raise the prompt.
    QDir(bed.drive() + "/2024-05-01_10-00-00").removeRecursively();
    // Tagging the removed event keeps a record for a path that no longer exists, and the prompt
    // counts this as one offline event.
    EventTagStore(*bed.defaults, *bed.sidecar).setTags({EventTag::red}, bed.drive() + "/2024-05-01_10-00-00");
    // OTHER holds no library folder, so its mount raises the prompt with OTHER's path and name and
    // an offlineCount of 1.
    bed.attached.append("OTHER");
    QDir().mkpath(bed.drive("OTHER"));
    bed.watcher->poll();
    ASSERT_TRUE(model.pendingAccessVolumePrompt().has_value());
    EXPECT_EQ(model.pendingAccessVolumePrompt()->mountPath, bed.drive("OTHER"));
    EXPECT_EQ(model.pendingAccessVolumePrompt()->name, "OTHER");
    EXPECT_EQ(model.pendingAccessVolumePrompt()->offlineCount, 1);

    // With the hide setting off, unmounting OTHER only records it as detached and clears the
    // prompt that named it. The list of clips stays equal to this copy.
    const auto clips = model.clips();
    bed.attached.removeAll("OTHER");
    bed.watcher->poll();
    EXPECT_FALSE(model.pendingAccessVolumePrompt().has_value());
    EXPECT_TRUE(model.detachedVolumePaths().contains(bed.drive("OTHER")));
    EXPECT_EQ(model.clips(), clips);
}

TEST(LibraryModel, MountOfABookmarkedVolumeNeverPrompts)
{
    LibraryTestBed bed;
    LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/SavedClips/2024-05-01_10-00-00");
    const QString gone = LibraryTestBed::makeEvent(bed.root + "/local/2024-05-01_11-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.drive() + "/TeslaCam", bed.root + "/local"});
    // Tagging and then deleting the local event leaves one offline event, as in the test above.
    // Even so, no prompt appears because DRIVE holds a bookmarked folder, and both clips stay
    // listed.
    EventTagStore(*bed.defaults, *bed.sidecar).setTags({EventTag::red}, gone);
    QDir(gone).removeRecursively();
    bed.detach();
    bed.attach();
    EXPECT_EQ(model.clips().size(), 2);
    EXPECT_FALSE(model.pendingAccessVolumePrompt().has_value());
}

TEST(LibraryModel, ExcludedPathsListAndHideSetting)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    int changes = 0;
    // Counts only the writes made to ExcludedEventPaths.
    QObject::connect(bed.defaults.get(), &UserDefaults::changed, [&](const QString &key) {
        if (key == "ExcludedEventPaths")
            ++changes;
    });
    model.removeExcludedPath("/a"); // absent: writes an empty array
    EXPECT_EQ(bed.defaults->array("ExcludedEventPaths"), Json::array());
    model.addExcludedPath("/a");
    model.addExcludedPath("/a"); // already listed: writes nothing
    // Two writes happen: removing the absent path and the first add. The second add of the same
    // path writes nothing.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(model.excludedPaths(), QSet<QString>{"/a"});

    // An entry of another type is left out alone; the rest of the list stands.
    bed.defaults->setValue("ExcludedEventPaths", Json::array({"/a", 3}));
    EXPECT_EQ(model.excludedPaths(), QSet<QString>{"/a"});

    // Turning the setting on with nothing detached only writes the default; a restart reads it.
    int reloads = 0;
    // Counts reloadFinished signals. Turning the setting on and off with nothing detached must not
    // reload.
    QObject::connect(&model, &LibraryViewModel::reloadFinished, [&] { ++reloads; });
    model.setHideExternalWhenDetached(true);
    EXPECT_EQ(bed.defaults->boolValue("hideExternalWhenDetached"), true);
    model.setHideExternalWhenDetached(false);
    EXPECT_EQ(reloads, 0);
    model.volumeDidUnmount(bed.drive());
    model.setHideExternalWhenDetached(false); // with a detached volume: reloads
    EXPECT_EQ(reloads, 1);
    bed.defaults->setBool("hideExternalWhenDetached", true);
    // A model made afterwards reads the stored default when it starts.
    EXPECT_TRUE(bed.makeModel().hideExternalWhenDetached());
}

TEST(LibraryModel, MovingPerEventKeysWithNothingStoredWritesNothing)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    // "/old/E" is listed twice, at the second and fourth places.
    bed.defaults->setValue("ExcludedEventPaths", Json::array({"/x/E", "/old/E", "/y/E", "/old/E"}));
    QStringList written;
    QObject::connect(bed.defaults.get(), &UserDefaults::changed,
                     [&](const QString &key) { written.append(key); });

    // Nothing of any kind is stored under /nothing/E, so no default key is written at all.
    model.migrateEventKeys("/nothing/E", "/new/E");
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();

    // An excluded path listed twice moves once, at its first place.
    model.migrateEventKeys("/old/E", "/new/E");
    EXPECT_EQ(bed.defaults->array("ExcludedEventPaths"), Json::array({"/x/E", "/new/E", "/y/E", "/old/E"}));
    // Only ExcludedEventPaths is written, because no other per-event kind had anything stored
    // under /old/E.
    EXPECT_EQ(written, QStringList{"ExcludedEventPaths"});

    // A kind stored only under the new path stays untouched.
    ClipCustomNameStore names(*bed.defaults, *bed.sidecar);
    names.setCustomName("Kept", "/new/F");
    // /old/F has no custom name, so the "Kept" name already stored under /new/F survives the move.
    model.migrateEventKeys("/old/F", "/new/F");
    EXPECT_EQ(names.customName("/new/F"), "Kept");
}

TEST(LibraryModel, OpenedMarkKeepsTheFirstOpeningAndFollowsTheFolder)
{
    LibraryTestBed bed;
    const QString e = LibraryTestBed::makeEvent(bed.root + "/lib/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/lib"});
    ASSERT_EQ(model.clips().size(), 1);
    const ClipModel clip = model.clips().first();
    // A freshly imported event stays in freshlyImportedPaths until it is opened for the first
    // time.
    EXPECT_TRUE(model.freshlyImportedPaths().contains(e));
    model.markOpened(clip);
    const double first = model.timestamp(clip, LibraryViewModel::Mark::opened);
    // Opening the event again keeps the first timestamp rather than replacing it.
    model.markOpened(clip);
    EXPECT_EQ(model.timestamp(clip, LibraryViewModel::Mark::opened), first);
    EXPECT_FALSE(model.freshlyImportedPaths().contains(e));

    QStringList written;
    QObject::connect(bed.defaults.get(), &UserDefaults::changed,
                     [&](const QString &key) { written.append(key); });
    // Moving a mark that does not exist writes nothing.
    model.moveOpenedMark("/no/mark", "/else");
    EXPECT_TRUE(written.isEmpty());
    // "e/." names the same folder as e, so the mark is found. Afterwards OpenedEventPaths holds
    // only the new path, with the first opening time.
    model.moveOpenedMark(e + "/.", bed.root + "/moved");
    EXPECT_EQ(librarydefaults::numbers(*bed.defaults, "OpenedEventPaths"),
              (std::map<QString, double>{{bed.root + "/moved", first}}));
}

TEST(LibraryModel, UndoBridgeActsOnTheLibraryAndDiesWithIt)
{
    LibraryTestBed bed;
    LibraryViewModel &model = bed.makeModel();
    int value = 0;
    // The undo registered on the model's own manager shows up in bed.undo once updateUndoState
    // runs.
    model.undoManager().registerUndo([&] { value = 1; });
    model.updateUndoState();
    EXPECT_TRUE(bed.undo.canUndo());
    EXPECT_FALSE(bed.undo.canRedo());
    bed.undo.undoAction()();
    EXPECT_EQ(value, 1);
    // Resetting the model destroys it, while bed.undo keeps its undo and redo actions.
    bed.model.reset();
    bed.undo.undoAction()(); // the model is gone: nothing happens
    bed.undo.redoAction()();
}

} // namespace library_model_test
