// One sidecar store for the library and every viewer: an edit made in a viewer survives a tag
// clicked in its header and a reopen; a background save that fails is told once in the window
// that made the change, with the path and the reason, and the value lands with a later save.
#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/WindowWait.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QUuid>

namespace event_sidecar_sharing_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

QString writeTwoMinuteEvent(const QString &parent)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 6, 1), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    return sample::writeEvent(parent, spec);
}

EditSegment segment(double from, std::optional<double> to)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime::fromSeconds(from, 600);
    if (to)
        s.endTime = MediaTime::fromSeconds(*to, 600);
    s.cameraLabel = QStringLiteral("Front");
    return s;
}

ViewerWindow *pushedViewer(ContentView &view)
{
    ViewerWindow *found = nullptr;
    waitUntil([&] {
        for (ViewerWindow *w : view.findChildren<ViewerWindow *>())
            if (w->isVisible() && w->view())
                found = w;
        return found != nullptr;
    });
    return found;
}

} // namespace

TEST(EventSidecarSharing, ACutMovedInTheViewerSurvivesATagClickAndAReopen)
{
    LibraryTestBed bed;
    const QString folder = writeTwoMinuteEvent(bed.root + "/lib/SavedClips");
    ASSERT_FALSE(folder.isEmpty());
    {
        // The event was edited before: a cut at 1 s and a note.
        EventSidecarStore earlier;
        ASSERT_TRUE(earlier.saveEditSegments(folder, {segment(0, 1.0), segment(1.0, std::nullopt)}));
        ASSERT_TRUE(earlier.saveNote(folder, "first look"));
    }
    bed.sidecar = std::make_unique<EventSidecarStore>(OrderedFileWriter::shared(),
                                                      EventSidecarStore::Saving::background);
    LibraryViewModel &model = bed.makeModel(false);
    model.importFolders({bed.root + "/lib"});
    ScriptedChooser chooser;
    QMainWindow window;
    auto *view = new ContentView(model, *bed.defaults, bed.undo, chooser);
    window.setCentralWidget(view);
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
    const ClipModel clip = bed.listed(folder);
    // The library has read the event's record (its note shows in the list).
    EXPECT_EQ(model.note(clip), "first look");

    view->controller().openEvent(clip);
    ViewerWindow *viewer = pushedViewer(*view);
    ASSERT_NE(viewer, nullptr);
    ViewerViewModel &vm = viewer->view()->viewModel();
    ASSERT_EQ(vm.editSegments().size(), 2u);
    // The cut moves (as a drag on the timeline sets the segments).
    vm.setEditSegments({segment(0, 2.5), segment(2.5, std::nullopt)});
    vm.flushPendingSaves();
    ASSERT_EQ(vm.editSegments().size(), 2u);
    ASSERT_TRUE(vm.editSegments()[0].endTime);
    EXPECT_NEAR(vm.editSegments()[0].endTime->seconds(), 2.5, 0.01);

    // A tag clicked in the viewer's header goes through the library's store.
    ASSERT_NE(viewer->eventHeader(), nullptr);
    viewer->eventHeader()->onToggleTag(EventTag::red);
    EXPECT_TRUE(model.tags(bed.listed(folder)).contains(EventTag(EventTag::red)));

    // Closed, the note typed in the list, then opened again.
    view->controller().popNavigation();
    ASSERT_TRUE(waitUntil([&] {
        for (ViewerWindow *w : view->findChildren<ViewerWindow *>())
            if (w->isVisible())
                return false;
        return true;
    }));
    model.setNote("second look", bed.listed(folder));
    // This test's files (another test's failed write is not this one's).
    OrderedFileWriter::shared()->flushAll();
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(EventSidecarStore::filePath(folder)));
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(bed.defaults->filePath()));

    const auto onDisk = EventSidecarStore::readCurrentFile(*OrderedFileWriter::shared(), folder);
    ASSERT_TRUE(onDisk && onDisk->editSegments);
    ASSERT_EQ(onDisk->editSegments->size(), 2u);
    EXPECT_NEAR((*onDisk->editSegments)[0].endTime->seconds(), 2.5, 0.01);
    EXPECT_EQ(onDisk->note, std::optional<QString>("second look"));
    ASSERT_TRUE(onDisk->tags);
    EXPECT_TRUE(onDisk->tags->contains(EventTag(EventTag::red).rawValue()));

    view->controller().openEvent(bed.listed(folder));
    ViewerWindow *reopened = pushedViewer(*view);
    ASSERT_NE(reopened, nullptr);
    const auto &segments = reopened->view()->viewModel().editSegments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_NEAR(segments[0].endTime->seconds(), 2.5, 0.01);
    // Nothing of the event was mirrored into the settings.
    EXPECT_FALSE(bed.defaults->contains("ClipEditSegments"));
    EXPECT_FALSE(bed.defaults->contains("EventNotes"));
    view->controller().popNavigation();
}

TEST(EventSidecarSharing, AFailedSaveIsToldOnceInTheViewerAndLandsLater)
{
    QTemporaryDir dir;
    const QString folder = writeTwoMinuteEvent(dir.filePath("SavedClips"));
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    EventSidecarStore store(OrderedFileWriter::shared(), EventSidecarStore::Saving::background);
    const QString file = EventSidecarStore::filePath(folder);
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.active())
        GTEST_SKIP() << "cannot make a folder read-only here";

    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, false, &store);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerViewModel &vm = window.view()->viewModel();
    auto settle = [&] {
        vm.flushPendingSaves();
        OrderedFileWriter::shared()->flush(file);
        pumpFor(50);
    };

    vm.setInPoint(MediaTime::fromSeconds(0.5, 600));
    settle();
    ASSERT_TRUE(waitUntil([&] { return window.saveFailedAlert() != nullptr; }));
    QMessageBox *alert = window.saveFailedAlert();
    EXPECT_EQ(alert->text(), "Could Not Save");
    EXPECT_TRUE(alert->informativeText().contains(file)) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains("Permission denied") ||
                alert->informativeText().contains("not permitted"))
        << alert->informativeText().toStdString();
    alert->close();
    pumpFor(20);
    ASSERT_EQ(window.saveFailedAlert(), nullptr);

    // The same file failing again is not told again.
    vm.setOutPoint(MediaTime::fromSeconds(3.0, 600));
    settle();
    EXPECT_EQ(window.saveFailedAlert(), nullptr);
    EXPECT_FALSE(QFile::exists(file));

    // Once the folder takes writes, the next save lands everything kept in memory.
    readOnly.release();
    vm.setInPoint(MediaTime::fromSeconds(0.7, 600));
    settle();
    const auto onDisk = EventSidecarStore::readCurrentFile(*OrderedFileWriter::shared(), folder);
    ASSERT_TRUE(onDisk);
    ASSERT_TRUE(onDisk->inPoint && onDisk->outPoint);
    EXPECT_NEAR(onDisk->outPoint->toMediaTime().seconds(), 3.0, 0.01);
    EXPECT_NEAR(onDisk->inPoint->toMediaTime().seconds(), 0.7, 0.01);
    EXPECT_EQ(window.saveFailedAlert(), nullptr);
}

} // namespace event_sidecar_sharing_test
