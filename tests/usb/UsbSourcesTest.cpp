/*
 * Tests how USBImportManager finds sources on a fake drive, asks the user for folders and copies
 * events to a local destination, all through the USB test bed. Each test builds a TeslaCam tree
 * with makeDriveEvents, creates a manager with makeManager, queues the chooser's answers with
 * chooseNext, then delivers the manager's hand-backs with pumpUntil and moves the virtual clock
 * `time` past its pauses. Several tests end by comparing FolderAccess::openCount with the count
 * taken when the bed was built, so a test fails if it leaves any folder access open.
 */
#include "UsbTestBed.h"

#include "usb/DriveEventScan.h"

namespace usb_sources_test
{

namespace
{

// Fixture joining gtest with the USB test bed; each test gets fresh temporary folders, a fake
// drive and its own manager.
class UsbSources : public ::testing::Test, public UsbTestBed
{
  protected:
    // Stores a bookmark for the bed's destination folder so that copies needing a stored
    // destination have one; it goes through `manager`, so makeManager must run first.
    void storeDestination() { manager->saveDestinationBookmark(destination); }
};

} // namespace

TEST_F(UsbSources, importFromDriveNeedsCategoryFoldersAndCopyFromUSBFallsBackToTheChosenFolder)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    makeModel();
    USBImportManager &m = makeManager();
    m.importFromDrive(*model); // no drive detected: nothing at all
    // Without a detected drive the chooser is never asked, so no request is recorded.
    EXPECT_TRUE(requests.empty());

    // Detecting the fake drive turns the banner on; the check below that importFromDrive hides it
    // relies on this.
    m.checkVolumeForTeslaCam(drive());
    ASSERT_TRUE(m.showDetectedDriveBanner());
    chooseNext(drive() + "/TeslaCam"); // the TeslaCam folder itself has no category folders below
    m.importFromDrive(*model);
    EXPECT_FALSE(m.showDetectedDriveBanner());
    // Exactly one request: the chooser is asked once, and it opens at the drive's root rather than
    // at any folder below it.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].message, "Select the Tesla drive or folder to import clips from.");
    EXPECT_EQ(requests[0].prompt, "Import");
    EXPECT_EQ(requests[0].startFolder, drive());
    // A chosen folder with no category folders below fails before any copy starts: the error is
    // set and shown, and isCopying stays false.
    EXPECT_EQ(m.copyError(), "No TeslaCam clip folders found on this drive.");
    EXPECT_TRUE(m.showCopyError());
    EXPECT_FALSE(m.isCopying());

    // copyFromUSB suggests the stored volume and copies from the chosen folder itself.
    m.setShowCopyError(false);
    // copyFromUSB copies to the stored destination, so one is stored first.
    storeDestination();
    // The answer is an event folder itself rather than a category folder; copyFromUSB takes it as
    // the source as it is.
    chooseNext(drive() + "/TeslaCam/SavedClips/2024-05-01_10-00-00");
    m.copyFromUSB(*model);
    // The request still opens at the drive's root although the banner was cleared above: the
    // stored volume is what is suggested.
    EXPECT_EQ(requests.back().startFolder, drive());
    ASSERT_TRUE(m.isCopying());
    // The copy waits on the virtual clock before going on; once a pause is pending, advancing it
    // 0.8 s lets the copy run to its "Done" status.
    ASSERT_TRUE(pumpUntil([&] { return time.pending() > 0; }));
    time.advance(0.8);
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus().startsWith("Done"); }));
    // A loose folder lands below a category named after itself, grouped by minute.
    EXPECT_TRUE(QFileInfo(destination + "/2024-05-01_10-00-00/2024-05-01_10-00-00").isDir())
        << tree(destination).join(",").toStdString();
    // Moves the clock past the pause that follows the end of the copy, so that every folder access
    // the copy opened is closed by the count check below.
    time.advance(1.5);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(UsbSources, categoryFoldersAreRealFoldersInTheirFixedOrder)
{
    makeDriveEvents("SentryClips", {"2024-05-01_10-00-00"});
    makeDriveEvents("SavedClips", {"2024-05-02_10-00-00"});
    // A plain file named like a category folder, which must not be listed.
    writeFile(drive() + "/TeslaCam/RecentClips", 1); // a file, not a category folder
    USBImportManager &m = makeManager();
    // SavedClips comes before SentryClips although SentryClips was made first: the order is fixed,
    // not that of creation.
    EXPECT_EQ(m.teslaCamCategoryFolders(drive()),
              QStringList({drive() + "/TeslaCam/SavedClips", drive() + "/TeslaCam/SentryClips"}));
    // Given the TeslaCam folder itself, nothing is found: categories are looked for below a
    // TeslaCam folder inside the given path.
    EXPECT_TRUE(m.teslaCamCategoryFolders(drive() + "/TeslaCam").isEmpty());
}

TEST_F(UsbSources, openInPlaceHandsExactlyOneFolderToTheLibrary)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"});
    makeModel();
    USBImportManager &m = makeManager();
    m.checkVolumeForTeslaCam(drive());
    chooseNext(drive() + "/TeslaCam");
    // Uses the queued answer, the drive's TeslaCam folder, and adds its clips to the library
    // without copying them.
    m.openInPlace(*model);
    EXPECT_FALSE(m.showDetectedDriveBanner());
    EXPECT_EQ(requests.back().prompt, "Open in Place");
    EXPECT_EQ(requests.back().message,
              "Select the TeslaCam folder to open directly from this drive. The drive must "
              "remain connected to play or export clips.");
    // Both events of SavedClips reach the library from the one folder handed over.
    EXPECT_EQ(model->clips().size(), 2);

    // A cancelled choice: the request is still recorded, which lets its text and start folder be
    // checked.
    chooseNext(std::nullopt);
    m.chooseFolderToOpenInPlace(*model);
    // The text differs from openInPlace's by one word: "the drive" here, "this drive" there.
    EXPECT_EQ(requests.back().message,
              "Select the TeslaCam folder to open directly from the drive. The drive must "
              "remain connected to play or export clips.");
    // While the drive is attached, the panel opens at its root.
    EXPECT_EQ(requests.back().startFolder, drive());
    // After the drive is gone, the panel opens at the default folder.
    detach();
    m.chooseFolderToOpenInPlace(*model);
    // An empty start folder stands for the default folder.
    EXPECT_EQ(requests.back().startFolder, "");
}

TEST_F(UsbSources, theStoredDestinationResolvesOnlyToAnExistingFolder)
{
    USBImportManager &m = makeManager();
    // Nothing is stored yet, so nothing resolves.
    EXPECT_FALSE(m.resolveSavedDestination());
    chooseNext(destination);
    // chooseDestination returns the chosen folder and stores it, which makes the resolve below
    // succeed.
    EXPECT_EQ(m.chooseDestination(), destination);
    EXPECT_EQ(requests.back().message, "Choose a local folder where Tesla clips will be copied.");
    EXPECT_EQ(requests.back().prompt, "Choose Destination");
    EXPECT_EQ(m.resolveSavedDestination(), destination);
    // Closes the access the resolve opened, so the count check at the end balances.
    FolderAccess::stop(destination);
    // The stored path reads back without resolving or opening any access.
    EXPECT_EQ(m.storedDestinationPath(), destination);

    QDir(destination).removeRecursively();
    writeFile(destination, 1); // replaced by a file
    // A file at the stored path does not resolve, but the bookmark itself is kept.
    EXPECT_FALSE(m.resolveSavedDestination());
    EXPECT_TRUE(defaults->data("USBImportDestinationBookmark").has_value()); // stays stored
    // forgetDestination removes the stored key from the defaults.
    m.forgetDestination();
    EXPECT_FALSE(defaults->data("USBImportDestinationBookmark").has_value());
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(UsbSources, browsingListsTheDriveAndAStaleScanIsDropped)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    // A second drive, "OTHER", with a different event in its own SavedClips.
    makeDriveEvents("SavedClips", {"2024-06-01_10-00-00"}, 1, "OTHER");
    // Lists "OTHER" as attached so the volume layout the managers are given includes it.
    attached.append("OTHER");
    USBImportManager &m = makeManager();
    // Hold the scans until told.
    std::vector<std::function<void()>> held;
    // A second manager with the bed's dependencies except for the mount watcher and the executor;
    // its chooser pops without checking, so every browse needs an answer queued first.
    USBImportManager::Dependencies deps;
    deps.volumes = volumes().layout;
    deps.bookmarkVolumes = volumes();
    deps.scheduler = &time;
    deps.chooser = [this](const LibraryViewModel::FolderRequest &r) -> std::optional<QString> {
        requests.push_back(r);
        auto a = answers.front();
        answers.pop_front();
        return a;
    };
    // Jobs are kept in `held` instead of running, so the test chooses the order in which the two
    // scans finish.
    deps.executor = [&](std::function<void()> job) { held.push_back(std::move(job)); };
    USBImportManager browser(*defaults, AppPools::current().general(), deps);

    chooseNext(drive());
    // The browser opens at once and shows a scan in progress for the granted drive, before any job
    // has run.
    browser.browseDriveEvents();
    EXPECT_TRUE(browser.showDriveBrowser());
    EXPECT_TRUE(browser.isScanningDrive());
    EXPECT_EQ(browser.grantedDriveURL(), drive());
    chooseNext(drive("OTHER"));
    // A second browse while the first scan is still held, on the other drive.
    browser.browseDriveEvents();
    ASSERT_EQ(held.size(), 2u);
    // The second browse's scan finishes first and its hand-back is delivered.
    held[1]();
    pump();
    held[0](); // the first browse's scan ends last: dropped
    pump();
    // Only the later browse's result stands: one event, that of "OTHER".
    EXPECT_FALSE(browser.isScanningDrive());
    ASSERT_EQ(browser.driveEvents().size(), 1);
    EXPECT_EQ(browser.driveEvents()[0].name, "2024-06-01_10-00-00");
    // Closing the browser clears the list and the granted drive.
    browser.closeDriveBrowser();
    EXPECT_FALSE(browser.showDriveBrowser());
    EXPECT_TRUE(browser.driveEvents().isEmpty());
    EXPECT_FALSE(browser.grantedDriveURL());
    // The count is back where it began, so neither browse's drive access stayed open after
    // closing.
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
    Q_UNUSED(m);
}

// An event folder already at the destination is left alone; as it holds none of the drive's
// files, the drive's footage is not imported, and the end of the copy says which folder stood in
// its way rather than counting it imported.
TEST_F(UsbSources, selectedEventsAreCopiedWholeAndExistingOnesLeftAlone)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"});
    makeDriveEvents("RecentClips", {"2024-05-03_10-00-00"});
    // The second event gets a subfolder with a file and a link to another category folder, to
    // check what a whole-folder copy takes along.
    QDir().mkpath(drive() + "/TeslaCam/SavedClips/2024-05-02_10-00-00/sub");
    writeFile(drive() + "/TeslaCam/SavedClips/2024-05-02_10-00-00/sub/x", 2);
    QFile::link(drive() + "/TeslaCam/RecentClips", drive() + "/TeslaCam/SavedClips/2024-05-02_10-00-00/link");
    QDir().mkpath(destination + "/SavedClips/2024-05-01_10-00-00"); // there, even though empty
    makeModel();
    USBImportManager &m = makeManager();
    storeDestination();
    chooseNext(drive());
    m.browseDriveEvents();
    ASSERT_TRUE(pumpUntil([&] { return !m.isScanningDrive(); }));
    // Three events are listed: the two in SavedClips and the one in RecentClips.
    ASSERT_EQ(m.driveEvents().size(), 3);
    statuses.clear();
    m.importSelectedEvents(m.driveEvents(), *model);
    // Starting the import closes the browser and sets the first status at once.
    EXPECT_FALSE(m.showDriveBrowser());
    EXPECT_EQ(m.copyStatus(), "Preparing…");
    ASSERT_TRUE(pumpUntil([&] { return !m.isCopying(); }));
    // Each of the three events gets its count, including the one left alone, before the hand-over
    // to the library.
    EXPECT_EQ(statuses, QStringList({"Preparing…", "1 of 3 events", "2 of 3 events", "3 of 3 events",
                                     "Adding to library…"}));
    // The error is shown although two events were imported: its text gives that count first and
    // then names the folder that stood in the way.
    ASSERT_TRUE(m.showCopyError());
    const QString told = m.copyError().value_or(QString());
    EXPECT_TRUE(told.startsWith("2 events imported.")) << told.toStdString();
    EXPECT_TRUE(told.contains(destination + "/SavedClips/2024-05-01_10-00-00")) << told.toStdString();
    // The existing folder is untouched: still empty.
    EXPECT_TRUE(tree(destination + "/SavedClips/2024-05-01_10-00-00").isEmpty());
    // The second event is copied with its subfolder and file; the link is not among the copied
    // entries.
    EXPECT_EQ(tree(destination + "/SavedClips/2024-05-02_10-00-00"),
              QStringList({"2024-05-02_10-00-00-back.mp4", "2024-05-02_10-00-00-front.mp4", "sub", "sub/x"}));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

// A selected event whose folder name is taken at the destination: it counts as imported only
// when that folder holds every file of the drive's event at its size. Otherwise (another
// recording of that name, or a copy missing files) the folder stays exactly as it was and the
// user is told the event was not copied.
TEST_F(UsbSources, anEventFolderAlreadyAtTheDestinationCountsOnlyWithTheDrivesFiles)
{
    const QString name = "2024-05-01_10-00-00";
    const QString front = name + "-front.mp4";
    const QString back = name + "-back.mp4";
    struct Case {
        const char *what;
        QList<std::pair<QString, int>> there; // files in the folder at the destination, with sizes
        // Whether the case must count as imported.
        bool imported;
    } cases[] = {
        {"the drive's files at their sizes", {{front, 1000}, {back, 1001}}, true},
        {"a file of another size", {{front, 1000}, {back, 7}}, false},
        {"a file missing", {{front, 1000}}, false},
    };
    // One event with two files: front at 1000 bytes and back at 1001, which the first case matches
    // exactly.
    makeDriveEvents("SavedClips", {name});
    makeModel();
    USBImportManager &m = makeManager();
    storeDestination();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = destination + "/SavedClips/" + name;
        // Each case rebuilds the destination folder with its own files.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const auto &[file, size] : c.there)
            writeFile(folder + "/" + file, size);
        // Names and sizes before the import, to prove afterwards that nothing in the folder
        // changed.
        const QStringList before = tree(folder);
        QStringList sizesBefore;
        for (const QString &file : before)
            sizesBefore.append(QString::number(QFileInfo(folder + "/" + file).size()));
        // Each round browses again, so each needs its own queued answer.
        chooseNext(drive());
        m.browseDriveEvents();
        ASSERT_TRUE(pumpUntil([&] { return !m.isScanningDrive(); }));
        ASSERT_EQ(m.driveEvents().size(), 1);
        statuses.clear();
        m.importSelectedEvents(m.driveEvents(), *model);
        // Waits for either the end or "Done": an imported event reports "Done" and stays copying
        // until the pause after it, which the next step passes.
        ASSERT_TRUE(pumpUntil([&] { return !m.isCopying() || m.copyStatus().startsWith("Done"); }));
        time.advance(1.5);
        ASSERT_TRUE(pumpUntil([&] { return !m.isCopying(); }));
        EXPECT_EQ(m.showCopyError(), !c.imported) << m.copyError().value_or(QString()).toStdString();
        if (c.imported) {
            EXPECT_EQ(statuses.last(), "Done — 1 event imported.");
        } else {
            const QString told = m.copyError().value_or(QString());
            EXPECT_TRUE(told.startsWith("0 events imported.")) << told.toStdString();
            EXPECT_TRUE(told.contains(folder)) << told.toStdString();
            // Hides the error so the next case starts without one.
            m.setShowCopyError(false);
        }
        EXPECT_EQ(tree(folder), before);
        QStringList sizesAfter;
        for (const QString &file : tree(folder))
            sizesAfter.append(QString::number(QFileInfo(folder + "/" + file).size()));
        EXPECT_EQ(sizesAfter, sizesBefore);
    }
}

TEST_F(UsbSources, aFailedSelectedCopyLeavesNoPartialEventAndTheLibraryAsItWas)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"}, 3);
    makeModel();
    // The drive goes away halfway through the second event's folder.
    int calls = 0;
    // Set before makeManager, which copies this copier into the manager's dependencies.
    folderCopier = [&](const QString &s, const QString &t, const FolderCopy::Options &o) {
        // The first event copies normally.
        if (++calls < 2)
            return FolderCopy::copyFolder(s, t, o);
        std::atomic<bool> stop{false};
        FolderCopy::Options halfway = o;
        halfway.cancel = &stop;
        // For the second event, whose three files hold 1000 + 1001 + 1002 = 3003 bytes, `stop`
        // turns true once 1502 bytes are reported done; a zero total never stops.
        halfway.progress = [&](int64_t done, int64_t total) { stop = done * 2 >= total && total > 0; };
        FolderCopy::Result r = FolderCopy::copyFolder(s, t, halfway);
        // The halted copy is reported as a read error naming the source rather than as a
        // cancellation.
        r.cancelled = false;
        r.error = QString("%1: Input/output error").arg(s);
        return r;
    };
    USBImportManager &m = makeManager();
    storeDestination();
    chooseNext(drive());
    m.browseDriveEvents();
    ASSERT_TRUE(pumpUntil([&] { return !m.isScanningDrive(); }));
    m.importSelectedEvents(m.driveEvents(), *model);
    ASSERT_TRUE(pumpUntil([&] { return !m.isCopying(); }));
    EXPECT_TRUE(m.showCopyError());
    EXPECT_TRUE(m.copyError()->endsWith("Input/output error"));
    // The library gets nothing, even though the first event was fully copied.
    EXPECT_TRUE(model->clips().isEmpty());
    const QStringList left = tree(destination + "/SavedClips");
    // Four entries: the first event's folder and its three files, with no trace of the second
    // event.
    EXPECT_EQ(left.size(), 4) << left.join(",").toStdString(); // one whole event, nothing hidden
    EXPECT_FALSE(left.join(",").contains("/.") || left.first().startsWith("."));
}

TEST_F(UsbSources, cancellingSelectedEventsKeepsWhatWasCopiedAndEndsOneSecondLater)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"});
    makeModel();
    USBImportManager &m = makeManager();
    storeDestination();
    chooseNext(drive());
    m.browseDriveEvents();
    ASSERT_TRUE(pumpUntil([&] { return !m.isScanningDrive(); }));
    m.importSelectedEvents(m.driveEvents(), *model);
    // Jobs run at once here: the first event is being copied when its count shows.
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "1 of 2 events"; }));
    // Cancels while the first event is being copied.
    m.cancelCopy();
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "Cancelled"; }));
    // No clips reach the library after a cancel.
    EXPECT_TRUE(model->clips().isEmpty());
    // Three entries: the first event's folder and its two files are kept.
    EXPECT_EQ(tree(destination + "/SavedClips").size(), 3);
    // The copy stays running for one virtual second after "Cancelled": still running at 0.9 s,
    // ended at 1.0 s.
    time.advance(0.9);
    EXPECT_TRUE(m.isCopying());
    time.advance(0.1);
    EXPECT_FALSE(m.isCopying());
}

} // namespace usb_sources_test
