// Library roots, the migration of whole roots, and the clean-up of the folders it empties.

#include "LibraryOperationsBed.h"

#include <gtest/gtest.h>

namespace library_migration_test
{

namespace
{

// Lists every entry of a folder, hidden ones included and "." and ".." left out, sorted by name,
// so a test can compare the exact contents; a folder that does not exist gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Fixture with three events under one TeslaCam folder: two in SavedClips and one in SentryClips.
// They are imported as a single library folder, and an empty destination folder is made outside
// it.
class LibraryMigration : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The library folder sits one level below bed.root + "/Old", so the clean-up checks can
        // tell the emptied root apart from its parent, which must stay.
        old = bed.root + "/Old/TeslaCam";
        events = {LibraryTestBed::makeEvent(old + "/SavedClips/2024-05-01_10-00-00"),
                  LibraryTestBed::makeEvent(old + "/SavedClips/2024-05-02_10-00-00"),
                  LibraryTestBed::makeEvent(old + "/SentryClips/2024-05-03_10-00-00")};
        // Importing the TeslaCam folder itself, not each event, makes it the bookmarked root that
        // libraryRoots reports.
        bed.makeModel().importFolders({old});
        destination = bed.root + "/New";
        QDir().mkpath(destination);
    }

    LibraryViewModel &model() { return *bed.model; }

    // Runs a migration to destination and returns the outcome that migrateLibrary hands to its
    // completion handler. The bed's executor runs file work at once, so the handler should have
    // run before the call returns. If it has not, the EXPECT fails and a refused outcome is
    // returned, so the caller's own comparison still has a value. Empty selected and manual sets
    // are passed by default.
    LibraryMigrationOutcome migrate(const QSet<QString> &selected = {}, const QSet<QString> &manual = {})
    {
        std::optional<LibraryMigrationOutcome> outcome;
        model().migrateLibrary(destination, selected, manual,
                               [&](LibraryMigrationOutcome o) { outcome = o; });
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(LibraryMigrationOutcome::refused("did not finish"));
    }

    LibraryOperationsBed bed;
    QString old;
    QStringList events;
    QString destination;
};

} // namespace

// With the bookmark present there is one root, the TeslaCam folder. Once ClipFolderBookmarks is
// removed, each event's parent folder becomes a root, so the SavedClips and SentryClips folders
// give two roots.
TEST_F(LibraryMigration, RootsComeFromBookmarksElseFromTheEventsParents)
{
    EXPECT_EQ(model().libraryRoots(), (QList<LibraryRoot>{LibraryRoot{old, "TeslaCam", std::nullopt}}));
    bed.defaults->remove("ClipFolderBookmarks");
    EXPECT_EQ(model().libraryRoots(),
              (QList<LibraryRoot>{{old + "/SavedClips", "SavedClips", std::nullopt},
                                  {old + "/SentryClips", "SentryClips", std::nullopt}}));
    // A bookmark of an event folder itself is not its root.
    EXPECT_EQ(rootPath(events[0], {events[0], bed.root + "/Old", old}), old);
    // "/Ol" is only a string prefix of "/Old" and not a folder above the event, so it does not
    // count as a bookmark, and the event's parent SavedClips is chosen instead.
    EXPECT_EQ(rootPath(events[0], {bed.root + "/Ol"}), old + "/SavedClips");
    // On a drive the root names its volume.
    EXPECT_EQ(LibraryRoot::make(bed.drive() + "/TeslaCam", model().volumes()).volumeName, QString("DRIVE"));
}

TEST_F(LibraryMigration, MovesEveryEventBelowItsRootWithProgressAndClearsTheEmptiedFolders)
{
    // An empty .DS_Store file in SavedClips is clutter. The clean-up must still treat that folder
    // as empty and trash it with the root.
    QFile clutter(old + "/SavedClips/.DS_Store");
    ASSERT_TRUE(clutter.open(QIODevice::WriteOnly));
    clutter.close();
    // One value is recorded per change signal. For three events the progress is expected at 0 when
    // the move starts and then at 1/3, 2/3 and 1 after each event.
    std::vector<double> progress;
    std::vector<bool> migrating;
    QObject::connect(&model(), &LibraryViewModel::libraryMigrationProgressChanged,
                     [&] { progress.push_back(model().libraryMigrationProgress()); });
    QObject::connect(&model(), &LibraryViewModel::isMigratingLibraryChanged,
                     [&] { migrating.push_back(model().isMigratingLibrary()); });

    EXPECT_EQ(migrate(), LibraryMigrationOutcome::completed(3, 0));
    EXPECT_EQ(progress, (std::vector<double>{0.0, 1.0 / 3, 2.0 / 3, 1.0}));
    // isMigratingLibrary is expected to change exactly twice: on at the start and off at the end.
    EXPECT_EQ(migrating, (std::vector<bool>{true, false}));
    EXPECT_EQ(model().libraryMigrationMovedCount(), 3);
    EXPECT_EQ(model().libraryMigrationTotalCount(), 3);
    // Once the migration is done, the current-event name is cleared to an empty string.
    EXPECT_EQ(model().libraryMigrationCurrentName(), QString());
    EXPECT_EQ(entries(destination + "/TeslaCam/SavedClips"),
              (QStringList{"2024-05-01_10-00-00", "2024-05-02_10-00-00"}));
    EXPECT_EQ(entries(destination + "/TeslaCam/SentryClips"), QStringList{"2024-05-03_10-00-00"});
    // The model is expected to list the event at its new path, so the library is refreshed after
    // the move and not only on disk.
    EXPECT_NE(findClip(model(), destination + "/TeslaCam/SentryClips/2024-05-03_10-00-00"), nullptr);
    // The emptied root went to the Trash (its category folders with it); its parent stays.
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo(bed.root + "/Old").isDir());
    EXPECT_TRUE(bed.trashed().contains("TeslaCam"));
}

TEST_F(LibraryMigration, CancelLetsTheCurrentEventFinishAndCleanUpKeepsWhatStillHoldsEvents)
{
    // The cancel flag is raised from the moved-count signal as soon as the first event is done.
    // The event being moved is allowed to finish, and no further event starts, so the outcome
    // counts exactly one.
    QObject::connect(&model(), &LibraryViewModel::libraryMigrationMovedCountChanged, [&] {
        if (model().libraryMigrationMovedCount() == 1)
            model().setLibraryMigrationCancelFlag(true);
    });
    EXPECT_EQ(migrate(), LibraryMigrationOutcome::completed(1, 0));
    EXPECT_FALSE(model().isMigratingLibrary());
    EXPECT_EQ(entries(destination + "/TeslaCam/SavedClips"), QStringList{"2024-05-01_10-00-00"});
    // The two events that were not moved stay at their old paths and remain listed. Because old
    // still holds events, the clean-up leaves it in place.
    EXPECT_TRUE(QFileInfo(events[1]).isDir());
    EXPECT_TRUE(QFileInfo(events[2]).isDir());
    EXPECT_NE(findClip(model(), events[1]), nullptr);
}

TEST_F(LibraryMigration, TheFreeSpaceCheckNeedsRoomForTheEstimate)
{
    LibraryViewModel::SizeCache sizes;
    for (const QString &event : events)
        sizes.insert(event, event == events[0] ? 9999998 : 1);
    // The same sizes go into the model's row cache, which is what the free-space check reads
    // during migrate.
    model().storeRowCache(sizes);
    EXPECT_EQ(LibraryViewModel::estimateMigrationSize(events, sizes), 10000000);

    // free is captured by reference, so its value can change between the two runs. The provider
    // also checks that it is asked about the destination folder.
    int64_t free = 9999999;
    model().setFreeSpaceProvider([&](const QString &folder) -> std::optional<int64_t> {
        EXPECT_EQ(folder, destination);
        return free;
    });
    bool started = false;
    QObject::connect(&model(), &LibraryViewModel::isMigratingLibraryChanged, [&] { started = true; });
    // 9999999 free is one byte short of the 10000000 needed. The outcome carries both numbers, the
    // migrating state never turns on, and the first event stays where it was.
    EXPECT_EQ(migrate(), LibraryMigrationOutcome::insufficientSpace(10000000, 9999999));
    EXPECT_FALSE(started);
    EXPECT_TRUE(QFileInfo(events[0]).isDir());

    // Free space exactly equal to the estimate is enough, so the check passes when free >=
    // estimate.
    free = 10000000;
    EXPECT_EQ(migrate(), LibraryMigrationOutcome::completed(3, 0));
}

TEST_F(LibraryMigration, NothingToMoveAndDestinationsInsideARootBeingMoved)
{
    destination = old + "/SavedClips"; // two events lie directly in it; the third's root holds it
    // The destination is refused before anything moves, so the SentryClips event still stands at
    // its old path.
    const LibraryMigrationOutcome refused = migrate();
    EXPECT_EQ(refused.kind, LibraryMigrationOutcome::Kind::refused);
    EXPECT_TRUE(QFileInfo(events[2]).isDir());

    // A destination inside the root that is being moved is refused too, and the folder is not
    // created there.
    destination = old + "/New";
    EXPECT_EQ(migrate().kind, LibraryMigrationOutcome::Kind::refused);
    EXPECT_FALSE(QFileInfo::exists(old + "/New"));

    destination = bed.root + "/New";
    bool started = false;
    QObject::connect(&model(), &LibraryViewModel::isMigratingLibraryChanged, [&] { started = true; });
    // A selection that names no known root leaves nothing to move. The result is completed(0, 0),
    // and the migrating state never turns on.
    EXPECT_EQ(migrate({bed.root + "/nowhere"}), LibraryMigrationOutcome::completed(0, 0));
    EXPECT_FALSE(started);
}

TEST_F(LibraryMigration, SizesAreEstimatedFromTheCacheElseFromTheDirectItems)
{
    // The 1000-byte file lies directly in the event folder and counts. The 500-byte file in the
    // voiceovers subfolder does not, so without a cache entry the estimate is 1000.
    QFile file(events[0] + "/2024-05-01_10-00-back.mp4");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x'));
    file.close();
    QDir().mkpath(events[0] + "/voiceovers");
    QFile deeper(events[0] + "/voiceovers/voice-1.m4a");
    ASSERT_TRUE(deeper.open(QIODevice::WriteOnly));
    deeper.write(QByteArray(500, 'v'));
    deeper.close();
    EXPECT_EQ(LibraryViewModel::estimateMigrationSize({events[0]}, {}), 1000);
    // A cached size is used instead of reading the disk: 1000 from disk for events[0] plus 7
    // cached for events[1] gives 1007.
    EXPECT_EQ(LibraryViewModel::estimateMigrationSize({events[0], events[1]}, {{events[1], 7}}), 1007);
}

TEST(LibraryCleanUp, OnlyEmptyFoldersGoAndNeverRecursively)
{
    // canonicalFilePath resolves the temporary path, so the symlink target and the folders
    // compared below are in their resolved form.
    QTemporaryDir tmp;
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    // The Trash goes under root/data, whose Trash/files folder the last check lists.
    TrashHome home(root + "/data");
    const QString top = root + "/TeslaCam";
    const auto make = [&](const QString &path) { QDir().mkpath(top + "/" + path); };
    const auto touch = [&](const QString &path) {
        QFile file(top + "/" + path);
        file.open(QIODevice::WriteOnly);
    };
    // Empty/Deeper holds only an empty folder. Clutter holds only a .DS_Store file and a "._"
    // file. Hidden holds a hidden file, which counts as content. Content holds a real file beside
    // an empty folder.
    make("Empty/Deeper");
    make("Clutter");
    touch("Clutter/.DS_Store");
    touch("Clutter/._2024-05-01_10-00-00");
    make("Hidden");
    touch("Hidden/.vantorelpro");
    make("Content/Empty");
    touch("Content/2024-05-01_10-00-front.mp4");
    // Elsewhere is a sibling of top and can be reached from inside top only through the Link
    // symlink.
    make("../Elsewhere");
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/Elsewhere").constData(),
                        QFile::encodeName(top + "/Link").constData()),
              0);

    // Deeper reaches the Trash on its own, apart from its parent Empty, because folders are
    // trashed one at a time. Two different folders named Empty both end up there, the second under
    // the name Empty.2. Content/Empty goes while Content keeps its file. Link stays, and its
    // target is never followed.
    LibraryViewModel::trashEmptyFolders(top);
    EXPECT_EQ(entries(top), (QStringList{"Content", "Hidden", "Link"}));
    EXPECT_EQ(entries(top + "/Content"), QStringList{"2024-05-01_10-00-front.mp4"});
    EXPECT_EQ(entries(top + "/Hidden"), QStringList{".vantorelpro"});
    EXPECT_TRUE(QFileInfo(root + "/Elsewhere").isDir()); // a link is never followed
    EXPECT_EQ(entries(root + "/data/Trash/files"), (QStringList{"Clutter", "Deeper", "Empty", "Empty.2"}));
}

TEST(LibraryCleanUp, ADrivesOwnTopFolderStaysWhenItsEventsAllMoved)
{
    LibraryOperationsBed bed;
    const QString event = LibraryTestBed::makeEvent(bed.drive() + "/SavedClips/2024-05-01_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.drive()}); // the drive itself is the library folder
    const QString destination = bed.root + "/New";
    QDir().mkpath(destination);
    std::optional<LibraryMigrationOutcome> outcome;
    model.migrateLibrary(destination, {}, {}, [&](LibraryMigrationOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, LibraryMigrationOutcome::completed(1, 0));
    // When the library folder is a drive, the folder made under the destination takes the volume
    // name DRIVE, as LibraryRoot::make reports.
    EXPECT_TRUE(QFileInfo(destination + "/DRIVE/SavedClips/2024-05-01_10-00-00").isDir());
    EXPECT_FALSE(QFileInfo::exists(event));
    EXPECT_FALSE(QFileInfo::exists(bed.drive() + "/SavedClips")); // emptied: in the Trash
    EXPECT_TRUE(QFileInfo(bed.drive()).isDir());                  // the mount point stays
}

} // namespace library_migration_test
