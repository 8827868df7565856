// Events copied in from the drive stay in the library after the next start, also when an event
// of the same folder name was deleted or removed from the library before.

#include "UsbTestBed.h"

#include "support/ReadOnlyFolder.h"

namespace usb_copy_restart_test
{

namespace
{

class UsbCopyRestart : public ::testing::Test, public UsbTestBed
{
  protected:
    LibraryViewModel &startLibrary()
    {
        LibraryViewModel &m = makeModel();
        m.setFileOperationExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
        return m;
    }

    // Quits and starts again: a new model over the same settings reloads the library.
    LibraryViewModel &restart()
    {
        LibraryViewModel &m = startLibrary();
        m.reloadLibrary();
        pump();
        return m;
    }

    static QString makeLocalEvent(const QString &folder)
    {
        QDir().mkpath(folder);
        writeFile(folder + "/" + paths::lastComponent(folder).left(16) + "-00-front.mp4", 1000);
        return folder;
    }

    TrashHome home{root + "/data"};
};

} // namespace

TEST_F(UsbCopyRestart, ACopiedEventIsNotHiddenByTheExclusionOfADeletedOrRemovedNamesake)
{
    const QString lib = root + "/lib/SavedClips";
    const QString deleted = makeLocalEvent(lib + "/2024-05-01_15-47-58");
    const QString removed = makeLocalEvent(lib + "/2024-05-02_09-00-00");
    const QString kept = makeLocalEvent(lib + "/2024-05-03_09-00-00");
    LibraryViewModel &library = startLibrary();
    library.importFolders({root + "/lib"});
    ASSERT_EQ(library.clips().size(), 3);

    // One event deleted (to the Trash), one taken out of the library: both leave exclusions.
    std::optional<std::optional<QString>> trashed;
    library.trashEvent(listed(deleted), [&](std::optional<QString> r) { trashed = r; });
    ASSERT_TRUE(trashed.has_value());
    ASSERT_EQ(*trashed, std::nullopt);
    library.removeEvent(listed(removed));
    ASSERT_EQ(library.excludedPaths(), (QSet<QString>{deleted, removed}));

    // The drive holds events of the same folder names; "Copy from USB…" brings them in.
    makeDriveEvents("SavedClips", {"2024-05-01_15-47-58", "2024-05-02_09-00-00"}, 1);
    USBImportManager &m = makeManager();
    m.startCopy({drive() + "/TeslaCam/SavedClips"}, destination, std::nullopt, library);
    ASSERT_TRUE(pumpUntil([&] { return time.pending() > 0 || !m.isCopying(); }));
    EXPECT_EQ(m.copyStatus(), "2 new events to copy");
    time.advance(0.8);
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus().startsWith("Done"); }));
    const QString copiedDeleted = destination + "/SavedClips/2024-05-01_15-47-58";
    const QString copiedRemoved = destination + "/SavedClips/2024-05-02_09-00-00";
    EXPECT_EQ(ids(library), (QStringList{copiedDeleted, copiedRemoved, kept}));

    for (int start = 0; start < 2; ++start) {
        LibraryViewModel &restarted = restart();
        // The copies stay; the folder the user took out of the library stays out.
        EXPECT_EQ(ids(restarted), (QStringList{copiedDeleted, copiedRemoved, kept})) << "start " << start;
        EXPECT_EQ(findClip(restarted, removed), nullptr);
    }
}

} // namespace usb_copy_restart_test
