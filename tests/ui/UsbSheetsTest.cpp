/*
 * Tests for the USB drive sheets and their pure helpers. These are the driveeventbrowser functions
 * that group drive events, title them and track ticked rows; the usbdrivesheets texts and progress
 * layout; the drive-detected, event-browser and import-progress sheets; and the presenter that
 * opens and closes them from the manager's flags. UsbTestBed supplies the temporary drive, the
 * model, the manager, a queue of folder-panel answers and a clock the test advances. Each sheet
 * test lays out the drive's folders before making the model and manager. Comparing
 * FolderAccess::openCount with accessBefore shows every opened access is closed again.
 */
#include "../usb/UsbTestBed.h"
#include "support/WindowWait.h"

#include "ui/library/DriveEventBrowserSheet.h"
#include "ui/library/DriveEventBrowserState.h"
#include "ui/library/UsbDriveSheets.h"
#include "ui/library/UsbDriveSheetsPresenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace usb_sheets_test
{

using namespace driveeventbrowser;

namespace
{

// Each item gets a fresh random id, so items with the same category and name still differ; the
// path follows /d/TeslaCam/<category>/<name>.
DriveEventItem item(const QString &category, const QString &name)
{
    return DriveEventItem{QUuid::createUuid(), "/d/TeslaCam/" + category + "/" + name, category, name,
                          std::nullopt};
}

// Joins gtest with UsbTestBed, whose members (manager, model, drive, time, destination, requests)
// the tests use directly.
class UsbSheets : public ::testing::Test, public UsbTestBed
{
  protected:
    // Browses the drive and waits for its list.
    void browse()
    {
        // The folder panel's next answer is queued first, because browsing asks for the drive
        // folder.
        chooseNext(drive());
        manager->browseDriveEvents();
        // Scanning goes on after the call returns, so the list exists only once the manager stops
        // scanning.
        ASSERT_TRUE(pumpUntil([&] { return !manager->isScanningDrive(); }));
    }
};

} // namespace

TEST(DriveEventBrowserState, groupsTitlesCountsAndSelection)
{
    const QList<DriveEventItem> events{item("RecentClips", "r1"), item("SavedClips", "s1"),
                                       item("Other", "o"), item("SentryClips", "y1"),
                                       item("SavedClips", "s2")};
    // Groups come in a fixed order (Saved, then Sentry, then Recent) whatever order events arrive
    // in. The "Other" event joins no group, so five events give three groups.
    const QList<Group> groups = groupedEvents(events);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].category, "SavedClips");
    // Within a group, events keep their list order: s1, then s2.
    EXPECT_EQ(groups[0].events, QList<DriveEventItem>({events[1], events[4]}));
    EXPECT_EQ(groups[1].category, "SentryClips");
    EXPECT_EQ(groups[2].category, "RecentClips");
    EXPECT_EQ(categoryTitle("SentryClips"), "Sentry Clips");
    // A category with no known title is shown as it is.
    EXPECT_EQ(categoryTitle("Elsewhere"), "Elsewhere");
    EXPECT_EQ(countLine(0), "0 events found");
    EXPECT_EQ(countLine(1), "1 event found");
    EXPECT_EQ(countLine(12), "12 events found");
    // Scanning wins over having events; not scanning with no events gives the empty body.
    EXPECT_EQ(body(true, events), Body::scanning);
    EXPECT_EQ(body(false, {}), Body::empty);

    const QList<DriveEventItem> three{events[0], events[1], events[3]};
    QSet<QUuid> ticked;
    EXPECT_EQ(selectAllTitle(three, ticked), "Select All");
    EXPECT_EQ(openInPlaceTitle(0), "Open in Place (0)");
    EXPECT_FALSE(actionsEnabled(0));
    // Ticks y1, then r1, by id. Two of three ticked still offers Select All.
    ticked = toggled(toggled(ticked, three[2].id), three[0].id);
    EXPECT_EQ(selectedEvents(three, ticked), QList<DriveEventItem>({three[0], three[2]})); // list order
    EXPECT_EQ(selectAllTitle(three, ticked), "Select All");
    // With some but not all ticked, toggling all ticks every item; toggling again from all ticked
    // clears the set.
    ticked = toggledAll(three, ticked);
    EXPECT_EQ(ticked.size(), 3);
    EXPECT_EQ(selectAllTitle(three, ticked), "Deselect All");
    EXPECT_EQ(selectedCountText(ticked), "3 selected");
    EXPECT_EQ(importTitle(3), "Import to Mac (3)");
    EXPECT_TRUE(toggledAll(three, ticked).isEmpty());
    EXPECT_TRUE(toggled(toggled({}, three[1].id), three[1].id).isEmpty()); // a row clicked twice
}

TEST(UsbDriveSheetTexts, messageAndProgressLayout)
{
    EXPECT_EQ(
        usbdrivesheets::driveDetectedMessage("TESLA"),
        "\"TESLA\" contains TeslaCam footage. Browse and pick specific events, copy everything, or open "
        "directly from the drive.");
    // An empty volume name still gets the quoted form, with empty quotes.
    EXPECT_TRUE(usbdrivesheets::driveDetectedMessage("").startsWith("\"\" contains"));
    using usbdrivesheets::ProgressLayout;
    // In these cases zero progress turns all three flags off. Any progress turns on the first and
    // third flags, and a non-empty item text also turns on the second.
    EXPECT_EQ(usbdrivesheets::progressLayout(0, "x"), (ProgressLayout{false, false, false}));
    EXPECT_EQ(usbdrivesheets::progressLayout(0.2, ""), (ProgressLayout{true, false, true}));
    EXPECT_EQ(usbdrivesheets::progressLayout(0.2, "1/3  Saved  x"), (ProgressLayout{true, true, true}));
}

TEST_F(UsbSheets, browserSheetCountsButtonsAndCommands)
{
    // Two saved events and one sentry event make three events, plus two section titles, for five
    // list rows.
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "trip"});
    makeDriveEvents("SentryClips", {"2024-05-02_10-00-00"});
    makeModel();
    makeManager();
    chooseNext(drive());
    manager->browseDriveEvents(); // held in the scanning state until the hand-back is delivered
    DriveEventBrowserSheet sheet(*manager, *model);
    // Page 0 shows while scanning, page 2 once events are listed, and page 1 when none are found
    // (see the escape test).
    EXPECT_EQ(sheet.bodyPage(), 0);
    EXPECT_FALSE(sheet.countLabel()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.importButton()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return !manager->isScanningDrive(); }));
    EXPECT_EQ(sheet.bodyPage(), 2);
    EXPECT_EQ(sheet.countLabel()->text(), "3 events found");
    EXPECT_EQ(sheet.selectAllButton()->text(), "Select All");
    EXPECT_EQ(sheet.selectedCountLabel()->text(), "0 selected");
    EXPECT_EQ(sheet.importButton()->text(), "Import to Mac (0)");
    // Rows: "Saved Clips", trip, 2024-05-01..., "Sentry Clips", 2024-05-02...
    EXPECT_EQ(sheet.listView()->model()->rowCount(), 5);
    EXPECT_EQ(sheet.listView()->model()->index(0, 0).data().toString(), "Saved Clips");
    EXPECT_EQ(sheet.listView()->model()->index(3, 0).data().toString(), "Sentry Clips");

    // Select All ticks all three events, which enables import and raises the open-in-place count
    // to 3.
    sheet.selectAllButton()->click();
    EXPECT_EQ(sheet.selectAllButton()->text(), "Deselect All");
    EXPECT_EQ(sheet.openInPlaceButton()->text(), "Open in Place (3)");
    EXPECT_TRUE(sheet.importButton()->isEnabled());
    // Row 1 is the event named trip; unticking it leaves two and turns the button back to Select
    // All.
    sheet.toggleRow(1);
    EXPECT_EQ(sheet.selectAllButton()->text(), "Select All");
    EXPECT_EQ(sheet.selectedCountLabel()->text(), "2 selected");
    sheet.toggleRow(0); // a section title ticks nothing
    EXPECT_EQ(sheet.selectedIDs().size(), 2);

    // Opening in place closes the browser, adds the two ticked events to the model and gives up
    // the granted drive.
    sheet.openInPlaceButton()->click();
    EXPECT_FALSE(manager->showDriveBrowser());
    EXPECT_EQ(model->clips().size(), 2);
    EXPECT_FALSE(manager->grantedDriveURL());
    // The import holds its folders until their records are read, and the library's background
    // reads hold theirs while they run: once all of that is over, every access is closed again.
    EXPECT_TRUE(window_test::waitUntil(
        [&] { return !model->isImporting() && FolderAccess::openCount() == accessBefore; }));
}

TEST_F(UsbSheets, escapeClosesTheBrowserAndReleasesTheDrive)
{
    // An empty SavedClips folder makes a drive with no events, so the browser shows its empty
    // page.
    QDir().mkpath(drive() + "/TeslaCam/SavedClips");
    makeModel();
    makeManager();
    browse();
    DriveEventBrowserSheet sheet(*manager, *model);
    sheet.show();
    EXPECT_EQ(sheet.bodyPage(), 1);
    EXPECT_EQ(sheet.countLabel()->text(), "0 events found");
    // Escape goes straight to the sheet. It must close the browser in the manager as well as the
    // widget, and release the drive.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &escape);
    EXPECT_FALSE(manager->showDriveBrowser());
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(manager->grantedDriveURL());
}

TEST_F(UsbSheets, driveSheetButtonsCloseItFirstAndProgressSheetFollowsTheCopy)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    makeModel();
    makeManager();
    // Checking the volume raises the detected-drive state that the sheet's message and buttons
    // read; the volume is named DRIVE.
    manager->checkVolumeForTeslaCam(drive());
    DriveDetectedSheet detected(*manager, *model);
    detected.show();
    EXPECT_EQ(detected.messageLabel()->text(), usbdrivesheets::driveDetectedMessage("DRIVE"));
    EXPECT_TRUE(detected.browseButton()->isDefault());
    chooseNext(std::nullopt); // the panel is cancelled
    // Browse closes the detected sheet even though the panel is cancelled, and asks the panel to
    // start at the drive.
    detected.browseButton()->click();
    EXPECT_FALSE(manager->showDetectedDriveBanner());
    EXPECT_FALSE(detected.isVisible());
    EXPECT_EQ(requests.back().startFolder, drive());

    manager->saveDestinationBookmark(destination);
    ImportProgressSheet progress(*manager);
    manager->startCopy({drive() + "/TeslaCam/SavedClips"}, destination, std::nullopt, *model);
    progress.show();
    // Before any file is counted, the bar is hidden and only the status shows.
    EXPECT_FALSE(progress.progressBar()->isVisibleTo(&progress));
    EXPECT_EQ(progress.statusLabel()->text(), "Scanning…");
    progress.close(); // the window manager cannot close it
    EXPECT_TRUE(progress.isVisible());
    // The copy waits on the test clock; once a timer is pending, advancing 0.8 lets it run until
    // its status begins with Done.
    ASSERT_TRUE(pumpUntil([&] { return time.pending() > 0; }));
    time.advance(0.8);
    ASSERT_TRUE(pumpUntil([&] { return manager->copyStatus().startsWith("Done"); }));
    EXPECT_TRUE(progress.progressBar()->isVisibleTo(&progress));
    EXPECT_TRUE(progress.itemLabel()->isVisibleTo(&progress));
    // The status font must be no larger than the item font; 0.01 point absorbs rounding.
    EXPECT_LT(progress.statusLabel()->font().pointSizeF(), progress.itemLabel()->font().pointSizeF() + 0.01);
    progress.cancelButton()->click();
    EXPECT_EQ(manager->copyStatus(), "Cancelling…");
    // Cancelling goes through Cancelling… to Cancelled. The sheet stays up until the clock moves
    // 1.5 more, then hides itself.
    ASSERT_TRUE(pumpUntil([&] { return manager->copyStatus() == "Cancelled"; }));
    EXPECT_TRUE(progress.isVisible());
    time.advance(1.5);
    EXPECT_FALSE(progress.isVisible());
}

// Pictures of the sheets for a look by eye: set VP_SHOT_DIR to a folder.
TEST_F(UsbSheets, screenshotsWhenAsked)
{
    const QString shots = qEnvironmentVariable("VP_SHOT_DIR");
    // Without VP_SHOT_DIR the test is skipped, so ordinary runs write no files.
    if (shots.isEmpty())
        GTEST_SKIP() << "VP_SHOT_DIR not set";
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-04-30_23-59-59", "trip"});
    makeDriveEvents("SentryClips", {"2024-05-02_10-00-00"});
    makeDriveEvents("RecentClips", {"2024-05-03_10-00-00"});
    makeModel();
    makeManager();
    manager->checkVolumeForTeslaCam(drive());
    DriveDetectedSheet detected(*manager, *model);
    detected.show();
    pump();
    detected.grab().save(shots + "/drive-detected.png");
    browse();
    DriveEventBrowserSheet sheet(*manager, *model);
    sheet.show();
    // Rows 0, 4 and 6 are section titles here, so rows 2 and 5 are events: one saved, one sentry.
    sheet.toggleRow(2);
    sheet.toggleRow(5);
    pump();
    sheet.grab().save(shots + "/browser.png");
    manager->saveDestinationBookmark(destination);
    ImportProgressSheet progress(*manager);
    manager->startCopy({drive() + "/TeslaCam/SavedClips"}, destination, std::nullopt, *model);
    progress.show();
    pump();
    progress.grab().save(shots + "/progress-start.png");
    ASSERT_TRUE(pumpUntil([&] { return time.pending() > 0; }));
    time.advance(0.8);
    // Captures the sheet partway through the copy, at a fixed file count.
    ASSERT_TRUE(pumpUntil([&] { return manager->copyStatus() == "3 of 6 files"; }));
    pump();
    progress.grab().save(shots + "/progress-files.png");
}

TEST_F(UsbSheets, thePresenterFollowsTheManagersFlags)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    makeModel();
    makeManager();
    QWidget window;
    window.resize(900, 600);
    window.show();
    {
        // The presenter lives in an inner scope, so the folder-access count can be checked after
        // it and its sheets are gone.
        UsbDriveSheetsPresenter presenter(&window, *manager, *model);
        EXPECT_FALSE(presenter.driveSheet());
        // The presenter follows the flag at once: right after the volume check, the sheet exists
        // and is visible.
        manager->checkVolumeForTeslaCam(drive());
        ASSERT_TRUE(presenter.driveSheet());
        EXPECT_TRUE(presenter.driveSheet()->isVisible());
        // Dismissing takes effect through the event loop; after pump, the presenter no longer
        // holds a sheet.
        presenter.driveSheet()->dismissButton()->click();
        pump();
        EXPECT_FALSE(presenter.driveSheet());

        browse();
        ASSERT_TRUE(presenter.browserSheet());
        EXPECT_TRUE(presenter.browserSheet()->selectedIDs().isEmpty());
        // Ticks rows before closing, so the reopened browser can show it starts with nothing
        // ticked.
        presenter.browserSheet()->selectAllButton()->click();
        manager->closeDriveBrowser();
        pump();
        EXPECT_FALSE(presenter.browserSheet());
        browse(); // a new sheet, nothing ticked
        ASSERT_TRUE(presenter.browserSheet());
        EXPECT_TRUE(presenter.browserSheet()->selectedIDs().isEmpty());
        manager->closeDriveBrowser();

        // A path holding no events makes the copy fail. The progress sheet is replaced by an error
        // alert carrying noEventsText.
        manager->startCopy({drive() + "/TeslaCam/SavedClips/empty-none"}, destination, std::nullopt, *model);
        ASSERT_TRUE(presenter.progressSheet());
        ASSERT_TRUE(pumpUntil([&] { return manager->showCopyError(); }));
        pump();
        ASSERT_TRUE(presenter.errorAlert());
        EXPECT_EQ(presenter.errorAlert()->text(), "Import Failed");
        EXPECT_EQ(presenter.errorAlert()->informativeText(), USBImportManager::noEventsText);
        EXPECT_FALSE(presenter.progressSheet());
        // OK clears the manager's error flag.
        presenter.errorAlert()->button(QMessageBox::Ok)->click();
        pump();
        EXPECT_FALSE(manager->showCopyError());
    }
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

} // namespace usb_sheets_test
