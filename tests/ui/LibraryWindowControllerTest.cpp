#include "ui/library/LibraryWindowController.h"
#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "platform/AppPools.h"
#include "platform/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace library_window_controller_test
{

namespace
{
// A library of six events E1..E6 listed newest first (E1 is the newest).
struct WindowBed {
    LibraryTestBed bed;
    ScriptedChooser chooser;
    ManualScheduler later;
    LibraryViewModel *model = nullptr;
    std::unique_ptr<LibraryWindowController> window;
    QStringList folders;

    explicit WindowBed(int events = 6, const QString &category = "SavedClips")
    {
        model = &bed.makeModel();
        model->setFileOperationExecutor(
            [](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
        for (int i = 1; i <= events; ++i)
            folders << LibraryTestBed::makeEvent(QString("%1/TeslaCam/%2/2024-05-%3_10-00-00")
                                                     .arg(bed.root, category)
                                                     .arg(30 - i, 2, 10, QChar('0')));
        model->importFolders({bed.root + "/TeslaCam"});
        LibraryWindowController::Dependencies deps;
        deps.scheduler = &later;
        deps.freeSpace = [](const QString &) { return std::optional<int64_t>(); };
        window = std::make_unique<LibraryWindowController>(*model, *bed.defaults, chooser, deps);
    }
    QString id(int n) const { return paths::standardized(folders.at(n - 1)); }
    const ClipModel &row(int n) const { return window->orderedEvents().at(n - 1); }
    void click(int n, bool ctrl = false, bool shift = false)
    {
        selectionrules::RowClick c;
        c.command = ctrl;
        c.shift = shift;
        window->handleRowTap(row(n), c);
    }
};
} // namespace

TEST(LibraryWindowControllerTest, FirstLaunchDefaultsAndUnknownSettings)
{
    WindowBed w(2);
    EXPECT_EQ(w.window->sortOrder(), LibrarySortOrder::dateNewest);
    EXPECT_EQ(w.window->selectedTab(), LibraryTab::all);
    w.bed.defaults->setString("librarySortOrder", "sideways");
    w.bed.defaults->setString("selectedTab", "Favourites");
    EXPECT_EQ(w.window->sortOrder(), LibrarySortOrder::dateNewest);
    EXPECT_EQ(w.window->selectedTab(), LibraryTab::all);
    EXPECT_EQ(w.row(1).id, w.id(1));
    EXPECT_EQ(w.row(2).id, w.id(2));
    w.window->setSortOrder(LibrarySortOrder::dateOldest);
    EXPECT_EQ(w.bed.defaults->string("librarySortOrder"), QString("dateOldest"));
    EXPECT_EQ(w.row(1).id, w.id(2));
}

TEST(LibraryWindowControllerTest, RecentTabMarksSeenAndTabChangesClearTheSelection)
{
    WindowBed w(3, "RecentClips");
    w.bed.defaults->setData("seenRecentClipPaths", "not json");
    EXPECT_TRUE(w.window->seenRecentClipPaths().isEmpty());
    EXPECT_EQ(w.window->unseenRecentCount(), 3);
    w.window->setSelectedTab(LibraryTab::recent);
    EXPECT_EQ(w.window->unseenRecentCount(), 0);
    EXPECT_EQ(w.window->orderedEvents().size(), 3);
    w.click(1);
    w.click(3, false, true);
    EXPECT_EQ(w.window->selectedClipIDs().size(), 3);
    w.window->setSelectedTab(LibraryTab::all);
    EXPECT_TRUE(w.window->selectedClipIDs().isEmpty());
    EXPECT_EQ(w.window->shiftAnchorID(), std::nullopt);
    EXPECT_TRUE(w.window->orderedEvents().isEmpty()); // Recent events stay out of "All"
}

TEST(LibraryWindowControllerTest, RemovingSelectedEventsSelectsTheSuccessor)
{
    WindowBed w;
    w.click(2);
    w.click(4, false, true);
    QString scrolled;
    QObject::connect(w.window.get(), &LibraryWindowController::scrollRequested,
                     [&](const QString &id) { scrolled = id; });
    w.window->removeSelectedEvents();
    EXPECT_EQ(w.window->selectedClipIDs(), QSet<QString>{w.id(5)});
    EXPECT_EQ(scrolled, w.id(5));
    EXPECT_EQ(w.model->clips().size(), 3);

    // Removing everything listed leaves nothing selected.
    w.window->selectAllListed();
    EXPECT_TRUE(w.window->selectedClipIDs().isEmpty()); // the second half comes a turn later
    w.later.advance(0);
    EXPECT_EQ(w.window->selectedClipIDs().size(), 3);
    w.window->removeSelectedEvents();
    EXPECT_TRUE(w.window->selectedClipIDs().isEmpty());
    EXPECT_TRUE(w.model->clips().isEmpty());
}

// "Remove from Library" on a row handed as the list's own record (the list is rebuilt by the
// removal): the row above or below is selected in its place, and the last one leaves nothing.
TEST(LibraryWindowControllerTest, RemovingAListedRowFromItsMenuSelectsTheNextOne)
{
    WindowBed w(2);
    w.click(2);
    w.window->perform(LibraryCommand::removeFromLibrary, w.row(2));
    ASSERT_EQ(w.model->clips().size(), 1);
    EXPECT_EQ(w.model->clips().front().id, w.id(1));
    EXPECT_EQ(w.window->selectedClipIDs(), QSet<QString>{w.id(1)});

    w.window->perform(LibraryCommand::removeFromLibrary, w.row(1));
    EXPECT_TRUE(w.model->clips().isEmpty());
    EXPECT_TRUE(w.window->selectedClipIDs().isEmpty());
    // One undo step each, in order.
    w.model->undoManager().undo();
    ASSERT_EQ(w.model->clips().size(), 1);
    EXPECT_EQ(w.model->clips().front().id, w.id(1));
}

TEST(LibraryWindowControllerTest, SearchHiddenSelectionIsRemovedTooAndCountsDropStaleIds)
{
    WindowBed w(4);
    w.click(1);
    w.click(3, true);
    w.window->setEventSearchText(" 05-29 "); // only E1 listed
    ASSERT_EQ(w.window->orderedEvents().size(), 1);
    EXPECT_EQ(w.window->selectedEvents().size(), 2); // the hidden one still counts
    w.window->confirmDeleteSelectedEvents();
    EXPECT_EQ(w.window->batchTrashCount(), 2);
    w.window->cancelBatchTrash();
    EXPECT_EQ(w.window->selectedClipIDs().size(), 2); // cancel keeps everything
    EXPECT_EQ(w.model->clips().size(), 4);

    // An event that leaves the library by another way is no longer counted or acted on.
    w.model->removeEvent(ClipModel(*findClip(*w.model, w.id(3)))); // a copy: the list changes
    EXPECT_EQ(w.window->selectedClipIDs(), QSet<QString>{w.id(1)});
    w.window->removeSelectedEvents();
    EXPECT_EQ(w.model->clips().size(), 2);
    EXPECT_TRUE(w.window->selectedClipIDs().isEmpty()); // no listed event remains
}

TEST(LibraryWindowControllerTest, ReturnSpaceAndRename)
{
    WindowBed w(3);
    EXPECT_FALSE(w.window->handleReturnKey()); // nothing selected
    w.click(1);
    w.click(2, true);
    w.click(3, true);
    EXPECT_FALSE(w.window->handleSpaceKey()); // three selected
    // Renaming one event of a selection of three leaves only it selected.
    w.window->beginRenaming(w.row(2));
    EXPECT_EQ(w.window->renamingText(), w.row(2).name);
    w.window->setRenamingText("  Beach trip \n");
    EXPECT_FALSE(w.window->handleReturnKey()); // the rename dialog has the key
    w.window->commitRename();
    EXPECT_EQ(w.window->renamingClipID(), std::nullopt);
    EXPECT_EQ(w.window->selectedClipIDs(), QSet<QString>{w.id(2)});
    EXPECT_EQ(findClip(*w.model, w.id(2))->name, "Beach trip");
    // Space on the one selected event opens the rename with its name.
    EXPECT_TRUE(w.window->handleSpaceKey());
    EXPECT_EQ(w.window->renamingClipID(), w.id(2));
    EXPECT_EQ(w.window->renamingText(), "Beach trip");
    w.window->cancelRename();
    // Return opens it; coming back reselects it after the deferred step.
    EXPECT_TRUE(w.window->handleReturnKey());
    EXPECT_EQ(w.window->navigationPath().size(), 1);
    EXPECT_FALSE(w.model->listVisible());
    w.window->setSelectedClipIDs({});
    w.window->popNavigation();
    EXPECT_TRUE(w.model->listVisible());
    w.later.advance(0.1);
    EXPECT_EQ(w.window->selectedClipIDs(), QSet<QString>{w.id(2)});
    EXPECT_TRUE(w.window->hasOpenedMark(*findClip(*w.model, w.id(2))));
}

TEST(LibraryWindowControllerTest, ComingBackAfterTheOpenedEventLeftSelectsTheRowAbove)
{
    WindowBed w(4);
    w.click(3);
    w.window->openEvent(w.row(3));
    w.model->removeEvent(ClipModel(*findClip(*w.model, w.id(3)))); // a copy: the list changes
    w.model->removeEvent(ClipModel(*findClip(*w.model, w.id(2)))); // a copy: the list changes
    w.window->popNavigation();
    w.later.advance(0.1);
    EXPECT_EQ(w.window->selectedClipIDs(), QSet<QString>{w.id(1)});
    EXPECT_EQ(w.window->lastOpenedClipURL(), std::nullopt);
}

TEST(LibraryWindowControllerTest, MoveFlowAsksOnceAndSummarisesFailures)
{
    WindowBed w(3);
    const QString dest = w.bed.root + "/dest";
    QDir().mkpath(dest);
    // The second event's name already exists at the destination.
    QDir().mkpath(dest + "/" + paths::lastComponent(w.id(2)));
    w.click(1);
    w.click(2, false, true);
    // Cancelling the panel changes nothing.
    w.window->moveSelectedEvents();
    ASSERT_EQ(w.chooser.requests.size(), 1u);
    EXPECT_EQ(w.chooser.requests[0].message,
              "Choose the folder where 2 events will be moved. All edits will be preserved.");
    EXPECT_EQ(w.chooser.requests[0].prompt, "Move Here");
    EXPECT_FALSE(w.bed.defaults->contains("LastMoveClipFolderPath"));
    EXPECT_FALSE(w.window->isMovingClip());

    w.chooser.answers = {{dest}};
    QList<std::pair<int, int>> progress;
    QObject::connect(w.window.get(), &LibraryWindowController::changed, [&] {
        if (w.window->isMovingClip())
            progress.append({w.window->moveClipBatchCurrent(), w.window->moveClipBatchTotal()});
    });
    w.window->moveSelectedEvents();
    EXPECT_FALSE(w.window->isMovingClip());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), std::make_pair(0, 2));
    EXPECT_TRUE(progress.contains(std::make_pair(1, 2)));
    EXPECT_EQ(w.bed.defaults->string("LastMoveClipFolderPath"), dest);
    ASSERT_TRUE(w.window->moveClipError());
    EXPECT_TRUE(
        w.window->moveClipError()->startsWith("Move failed for:\n" + paths::lastComponent(w.id(2)) + ": "))
        << w.window->moveClipError()->toStdString();
    EXPECT_TRUE(QFileInfo::exists(dest + "/" + paths::lastComponent(w.id(1))));
    w.window->clearMoveClipError();

    // The next panel opens where the last move went.
    w.window->moveEventsToFolder({w.row(1)});
    EXPECT_EQ(w.chooser.requests.back().startFolder, dest);
    EXPECT_EQ(w.chooser.requests.back().message,
              "Choose the folder where this event will be moved. All edits will be preserved.");
}

TEST(LibraryWindowControllerTest, RelinkImportAndMigrationPanels)
{
    WindowBed w(2);
    const ClipModel clip = w.row(1);
    // Relink: a chosen item that is no folder fails, and the parent is remembered first.
    w.chooser.answers = {{w.bed.root + "/P/file.txt"}};
    w.window->chooseRelinkFolder(clip);
    EXPECT_EQ(w.chooser.requests.back().message,
              "Select the new location of the event folder '" + clip.name + "'");
    EXPECT_EQ(w.chooser.requests.back().startFolder,
              paths::standardized(w.bed.root + "/TeslaCam/SavedClips"));
    EXPECT_EQ(w.window->relinkError(), QString("The selected item is not a folder."));
    EXPECT_EQ(w.bed.defaults->string("LastRelinkFolderPath"), w.bed.root + "/P");
    w.window->clearRelinkError();

    // Import: several folders at once; the next panel opens beside the first.
    w.chooser.answers = {{w.bed.root + "/in/a", w.bed.root + "/in/b"}};
    w.window->openImportPanel();
    EXPECT_TRUE(w.chooser.requests.back().allowsMultiple);
    EXPECT_EQ(w.bed.defaults->string("LastImportFolderPath"), w.bed.root + "/in");

    // Library move: cancelled leaves no sheet; chosen presents it with every root ticked.
    w.window->chooseLibraryMigrationDestination();
    EXPECT_EQ(w.window->migrateLibraryDestURL(), std::nullopt);
    w.chooser.answers = {{w.bed.root + "/archive"}};
    w.window->chooseLibraryMigrationDestination();
    ASSERT_TRUE(w.window->migrateLibraryDestURL());
    EXPECT_EQ(w.window->migrationPlan().events.size(), 2);
    EXPECT_FALSE(w.window->migrateLibrarySelectedRoots().isEmpty());
    w.window->cancelLibraryMigrationSetup();
    EXPECT_EQ(w.window->migrateLibraryDestURL(), std::nullopt);
}

TEST(LibraryWindowControllerTest, HoverDwellOpensThePreviewOnlyAfterTheWait)
{
    WindowBed w(2);
    w.window->thumbnailHoverChanged(true, w.row(1));
    w.window->thumbnailHoverChanged(false, w.row(1)); // left within the wait
    w.later.advance(1);
    EXPECT_EQ(w.window->hoveringThumbID(), std::nullopt);
    w.window->thumbnailHoverChanged(true, w.row(1));
    w.later.advance(0.3);
    w.window->thumbnailHoverChanged(true, w.row(2)); // straight to another thumbnail
    w.later.advance(0.49); // the first row's wait is cancelled, the second's is still running
    EXPECT_EQ(w.window->hoveringThumbID(), std::nullopt);
    w.later.advance(0.01);
    EXPECT_EQ(w.window->hoveringThumbID(), w.id(2));
}

TEST(LibraryWindowControllerTest, FolderDateOrdersReadTheDatesOffTheGuiThread)
{
    WindowBed w(3);
    const int before = w.window->rebuildCount();
    w.window->setSortOrder(LibrarySortOrder::folderDateNewest);
    EXPECT_EQ(w.window->orderedEvents().size(), 3); // listed at once, dates still on their way
    QElapsedTimer timer;
    timer.start();
    // The dates arrive through the event loop and rebuild the list once more.
    while (w.window->rebuildCount() < before + 2 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(w.window->rebuildCount(), before + 2);
    EXPECT_EQ(w.window->orderedEvents().size(), 3);
    EXPECT_TRUE(w.window->list().sectioned);
}

TEST(LibraryWindowControllerTest, AControllerDestroyedWhileItsFolderDatesAreReadGetsNoCall)
{
    WindowBed w(3);
    w.window->setSortOrder(LibrarySortOrder::folderDateNewest); // the dates' read starts on a worker
    w.window.reset();
    AppPools::current().general().waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(); // the dates' hand-back finds no controller
    EXPECT_EQ(w.model->clips().size(), 3);
}

} // namespace library_window_controller_test
