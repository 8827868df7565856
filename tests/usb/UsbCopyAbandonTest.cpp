// A drive import whose window closes (or whose program quits) in the middle of the copy: no
// hidden staging folder stays behind, and the events copied so far are known to the library.

#include "UsbTestBed.h"

#include <functional>

namespace usb_copy_abandon_test
{

namespace
{

struct AbandonCase {
    const char *label;
    bool deferJobs;         // the copy job still runs when the manager goes
    const char *goAtStatus; // the status at which the window goes
    bool libraryGoesFirst;  // the library is destroyed before the manager
    int listedAfterRestart; // events the library lists after a restart
};

class UsbCopyAbandon : public ::testing::TestWithParam<AbandonCase>, public UsbTestBed
{
};

// Every entry below a folder whose name starts with a dot (a staging folder, a temporary file).
QStringList hiddenEntries(const QString &folder)
{
    QStringList hidden;
    for (const QString &entry : UsbTestBed::tree(folder))
        if (entry.startsWith('.') || entry.contains("/."))
            hidden.append(entry);
    return hidden;
}

} // namespace

TEST_P(UsbCopyAbandon, StagingIsRemovedAndCompletedEventsReachTheLibrary)
{
    const AbandonCase &c = GetParam();
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00", "2024-05-03_10-00-00"});
    makeDriveEvents("SentryClips", {"keep"});
    QDir().mkpath(destination + "/SentryClips/keep"); // a copy of the event that lacks a file
    writeFile(destination + "/SentryClips/keep/2024-01-01_00-00-00-front.mp4", 1000);
    deferJobs = c.deferJobs;
    makeModel();
    USBImportManager &m = makeManager();
    m.startCopy({drive() + "/TeslaCam/SavedClips", drive() + "/TeslaCam/SentryClips"}, destination,
                std::nullopt, *model);
    ASSERT_TRUE(driveUntil([&] { return time.pending() > 0; }));
    time.advance(0.8);
    ASSERT_TRUE(driveUntil([&] { return m.copyStatus() == c.goAtStatus; }));

    if (c.libraryGoesFirst)
        model.reset();
    manager.reset();
    ASSERT_TRUE(driveUntil([&] { return deferred.empty(); }));
    pump();

    EXPECT_EQ(hiddenEntries(destination), QStringList());
    // The first event was complete: it stays, whole; the one in progress is gone.
    EXPECT_EQ(tree(destination + "/SavedClips"),
              QStringList({"2024-05-01_10-00-00", "2024-05-01_10-00-00/2024-05-01_10-00-00-back.mp4",
                           "2024-05-01_10-00-00/2024-05-01_10-00-00-front.mp4"}));
    EXPECT_EQ(tree(destination + "/SentryClips"),
              QStringList({"keep", "keep/2024-01-01_00-00-00-front.mp4"}));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);

    LibraryViewModel &restarted = makeModel();
    restarted.reloadLibrary();
    pump();
    EXPECT_EQ(restarted.clips().size(), c.listedAfterRestart);
}

INSTANTIATE_TEST_SUITE_P(
    WindowCloses, UsbCopyAbandon,
    ::testing::Values(
        // Jobs run at once here: at "3 of 7 files" the second event's files are all copied but it
        // has not taken its name; it goes, the first is handed over.
        AbandonCase{"betweenJobs", false, "3 of 7 files", false, 1},
        // The job that names the first event and begins the second is still to run when the
        // manager goes; it runs, then the second event's staging goes.
        AbandonCase{"whileAJobRuns", true, "2 of 7 files", false, 1},
        // The library went first: nothing can be handed over, but nothing is left half-copied.
        AbandonCase{"libraryFirst", false, "3 of 7 files", true, 0}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace usb_copy_abandon_test
