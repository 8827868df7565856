/*
 * Drives the real library window from end to end over generated footage. A one-event library is
 * written and imported, and a compilation store is attached to the ContentView. The first test
 * sends two viewer ranges into a new reel, opens the reel in its editor, swaps its clips by a
 * synthetic drop, exports it and probes the file. The second test covers Save Back from a reel
 * clip and a clip whose event folder is not in the library. Stub folder and save panels answer in
 * place of system dialogs, and every step that depends on loading waits before going on.
 */
#include "highlights/CompilationStore.h"
#include "library/LibraryTestBed.h"
#include "platform/MediaProbe.h"
#include "platform/media/Mp4IndexToFront.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/highlights/CompilationView.h"
#include "ui/highlights/ReelClipListView.h"
#include "ui/highlights/SendToCompilationSheet.h"
#include "ui/highlights/ViewerReelControls.h"
#include "ui/library/ContentView.h"
#include "ui/library/EventNotInLibraryView.h"
#include "ui/library/FolderChooser.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace reel_round_trip_window_test
{

namespace
{
// Gives each wait a one-minute bound by default; a false result fails the ASSERT around it instead
// of hanging the test.
bool roundTripWait(const std::function<bool()> &condition, int milliseconds = 60000)
{
    return window_test::waitUntil(condition, milliseconds);
}

// Answers every folder panel with no folders.
struct RoundTripChooser : FolderChooser {
    QStringList chooseFolders(const FolderPanelRequest &) override { return {}; }
};

struct RoundTripSavePanel : ExportSavePanel {
    // Records each request so the test can check the proposed file name, then returns whatever
    // answer holds at that moment.
    std::optional<QString> chooseFile(const ExportSavePanelRequest &request) override
    {
        requests.push_back(request);
        return answer;
    }
    // Empty until the export step sets the output path.
    std::optional<QString> answer;
    std::vector<ExportSavePanelRequest> requests;
};
} // namespace

// The real library window: two ranges sent from the viewer of an event, the reel opened from
// the library, its two clips swapped by a drop and the reel exported.
TEST(ReelRoundTripWindow, SendOpenReorderExport)
{
    // The library holds one event; the ASSERT requires writeLibrary's result to hold exactly one
    // entry.
    LibraryTestBed bed;
    sample::LibrarySpec spec;
    spec.events = 1;
    spec.minutes = 2;
    spec.secondsPerMinute = 3;
    spec.fps = 10;
    ASSERT_EQ(sample::writeLibrary(bed.root + "/footage", spec).size(), 1);
    LibraryViewModel &model = bed.makeModel();
    // Loading finishes later, so the wait below must pass before model.clips().front() is read.
    model.importFolders({bed.root + "/footage/TeslaCam"});
    CompilationStore store(bed.root + "/compilations.json");
    RoundTripChooser chooser;
    RoundTripSavePanel panel;
    QStringList revealed;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    view.setCompilationStore(store);
    // Every path the export notice asks to reveal is collected in revealed.
    view.setReelExportHooks(&panel, [&](const QString &file) { revealed << file; });
    view.resize(1100, 760);
    view.show();
    ASSERT_TRUE(roundTripWait([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
    LibraryWindowController &c = view.controller();

    // The viewer, its send button and two ranges sent.
    c.openEvent(model.clips().front());
    auto *viewer = qobject_cast<ViewerWindow *>(view.topScreen());
    ASSERT_TRUE(viewer);
    // The viewer window can be on top before its view exists, and the view model is read through
    // that view.
    ASSERT_TRUE(roundTripWait([&] { return viewer->view() != nullptr; }));
    auto *controls = viewer->findChild<ViewerReelControls *>();
    ASSERT_TRUE(controls);
    // With no In and Out points set, sending is disabled and the tooltip says why.
    EXPECT_FALSE(controls->sendButton()->isEnabled());
    EXPECT_EQ(controls->sendButton()->toolTip(), QStringLiteral("Set In and Out points first"));
    ViewerViewModel &vm = viewer->view()->viewModel();
    // Sets both points, checks that sending became possible, opens the popover and returns its
    // sheet, which may be null.
    const auto sendRange = [&](double in, double out) {
        vm.setInPoint(MediaTime::fromSeconds(in, 600));
        vm.setOutPoint(MediaTime::fromSeconds(out, 600));
        EXPECT_TRUE(controls->sendButton()->isEnabled());
        EXPECT_EQ(controls->sendButton()->toolTip(), QStringLiteral("Send In\u2192Out to Highlights"));
        controls->openSendPopover();
        return controls->sendSheet();
    };
    // First range: 2.0 s. No reel exists yet, so the sheet opens on the create form.
    SendToCompilationSheet *sheet = sendRange(0.5, 2.5);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->showsForm());
    sheet->createReelAndAdd();
    ASSERT_EQ(store.compilations().size(), 1u);
    const QUuid reelID = store.compilations().front().id;
    EXPECT_EQ(store.compilations().front().name, QStringLiteral("My Highlights"));
    // Lets queued events run before the second send; that sheet must list the new reel instead of
    // showing the form.
    QCoreApplication::processEvents();
    // Second range: 1.5 s, so the reel totals 2.0 + 1.5 = 3.5 s, the duration checked after
    // export.
    sheet = sendRange(3.5, 5.0);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->showsForm());
    sheet->selectReel(reelID);
    sheet->addToSelectedReel();
    ASSERT_EQ(store.compilation(reelID)->clips.size(), 2u);
    // A reversed range is refused with a message; nothing opens.
    vm.setInPoint(MediaTime::fromSeconds(5, 600));
    vm.setOutPoint(MediaTime::fromSeconds(1, 600));
    controls->openSendPopover();
    EXPECT_TRUE(controls->refusalAlert());
    // Closes the alert so it stays out of the later steps.
    if (controls->refusalAlert())
        controls->refusalAlert()->close();

    // Back in the library, the reel opens in its editor.
    view.popNavigation();
    c.openCompilation(reelID);
    auto *editor = qobject_cast<CompilationView *>(view.topScreen());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->headerName(), QStringLiteral("My Highlights"));
    EXPECT_FALSE(editor->showsEmptyState());
    // Ids are taken before the drop so the swap can be checked by identity.
    const QUuid first = store.compilation(reelID)->clips[0].id;
    const QUuid second = store.compilation(reelID)->clips[1].id;

    // The second clip dropped on the slot above the first.
    ReelClipListView *list = editor->clipList();
    // Slot 0 is the drop position above the first clip.
    const auto *slot0 = list->listLayout().find(ReelClipListLayout::Kind::slot, 0);
    ASSERT_TRUE(slot0);
    QMimeData mime;
    // The drag payload is the second clip's id, uppercased and without braces.
    mime.setText(second.toString(QUuid::WithoutBraces).toUpper());
    QDragEnterEvent enter(slot0->rect.center(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    // Entering over slot 0 marks offset 0 as the hover target.
    EXPECT_EQ(editor->controller().hoverTargetOffset(), 0);
    QDropEvent drop(QPointF(slot0->rect.center()), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &drop);
    // The drop swaps the order without adding or removing a clip, and clears the hover target.
    ASSERT_EQ(store.compilation(reelID)->clips.size(), 2u);
    EXPECT_EQ(store.compilation(reelID)->clips[0].id, second);
    EXPECT_EQ(store.compilation(reelID)->clips[1].id, first);
    EXPECT_FALSE(editor->controller().hoverTargetOffset().has_value());

    // Export through the toolbar button.
    const QString out = bed.root + "/My Highlights.mp4";
    // Set before the click so the panel returns this path when export asks for a file.
    panel.answer = out;
    editor->exportButton()->click();
    // The panel is asked once and proposes the reel's name plus ".mp4".
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(panel.requests[0].proposedName, QStringLiteral("My Highlights.mp4"));
    EXPECT_TRUE(editor->controller().isExporting());
    // A real export of two clips: on a busy machine it took over two minutes. The bound only
    // stops a hung one.
    ASSERT_TRUE(roundTripWait([&] { return !editor->controller().isExporting(); }, 600000));
    // On failure, prints the export error text.
    EXPECT_FALSE(editor->controller().exportError().has_value())
        << editor->controller().exportError().value_or(QString()).toStdString();
    // The notice over the window says the file is saved; its "Show in Files" shows it.
    QPushButton *showInFiles = nullptr;
    // Looks for the visible "Export Finished" box and its button named showInFiles.
    for (QMessageBox *box : editor->window()->findChildren<QMessageBox *>())
        if (box->isVisible() && box->windowTitle() == "Export Finished")
            showInFiles = box->findChild<QPushButton *>("showInFiles");
    ASSERT_TRUE(showInFiles);
    // The reveal hook stays uncalled until the button is pressed, then receives exactly the
    // exported path.
    EXPECT_TRUE(revealed.isEmpty());
    showInFiles->click();
    EXPECT_EQ(revealed, QStringList{out});
    // Cleared so the probe reads the file just written.
    MediaProbe::clearCache();
    const MediaInfo info = MediaProbe::probe(out);
    EXPECT_EQ(info.codec, QStringLiteral("h264"));
    EXPECT_EQ(info.naturalSize.width(), 1920);
    // 3.5 s is the two sent ranges, 2.0 + 1.5, within 0.2 s.
    EXPECT_NEAR(info.duration.seconds(), 3.5, 0.2);
    EXPECT_TRUE(mp4indextofront::indexIsAtFront(out));
}

// A reel clip opened from the editor: the viewer shows the banner with In and Out on the clip's
// range; Save Back writes the re-cut clip in its place and closes the viewer; a reversed range
// is refused and the viewer stays. A clip whose event is gone opens the placeholder.
TEST(ReelRoundTripWindow, SaveBackAndTheMissingEvent)
{
    // Same one-event library as the first test, without the export hooks.
    LibraryTestBed bed;
    sample::LibrarySpec spec;
    spec.events = 1;
    spec.minutes = 2;
    spec.secondsPerMinute = 3;
    spec.fps = 10;
    ASSERT_EQ(sample::writeLibrary(bed.root + "/footage", spec).size(), 1);
    LibraryViewModel &model = bed.makeModel();
    model.importFolders({bed.root + "/footage/TeslaCam"});
    CompilationStore store(bed.root + "/compilations.json");
    RoundTripChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    view.setCompilationStore(store);
    view.resize(1100, 760);
    view.show();
    ASSERT_TRUE(roundTripWait([&] { return model.isLoaded() && !model.clips().isEmpty(); }));
    LibraryWindowController &c = view.controller();

    // The reel is built directly in the store rather than sent from a viewer.
    const Compilation reel = store.createCompilation(QStringLiteral("Trip"));
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    // Ties the clip to the library's only event.
    clip.eventFolderPath = model.clips().front().id;
    clip.eventName = QStringLiteral("Sent earlier");
    clip.cameraLabel = QStringLiteral("Front");
    // The range and the two settings below are checked again after Save Back.
    clip.inSeconds = 1;
    clip.outSeconds = 2.5;
    clip.transition = ClipTransition::blackFade;
    clip.burnMap = false;
    store.addClip(clip, reel.id);
    // A copy with its own id that points at a folder the library lacks.
    CompilationClip gone = clip;
    gone.id = QUuid::createUuid();
    gone.eventFolderPath = QStringLiteral("/nowhere/2024-01-01_00-00-00");
    store.addClip(gone, reel.id);

    c.openCompilation(reel.id);
    auto *editor = qobject_cast<CompilationView *>(view.topScreen());
    ASSERT_TRUE(editor);
    // The controller opens nothing for a clip whose event is absent, so only the editor stays on
    // the stack.
    editor->controller().openClipInViewer(gone.id); // not in the library: nothing opens
    EXPECT_EQ(view.navigationDepth(), 1);
    // Opening the same clip through the window controller shows the placeholder, which carries the
    // missing path.
    c.openCompilationClip(CompilationClipEdit{gone, reel.id, reel.name});
    auto *missing = qobject_cast<EventNotInLibraryView *>(view.topScreen());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->path(), gone.eventFolderPath);
    view.popNavigation();

    // Depth 2 means the editor with the viewer on top of it.
    editor->controller().openClipInViewer(clip.id);
    ASSERT_EQ(view.navigationDepth(), 2);
    auto *viewer = qobject_cast<ViewerWindow *>(view.topScreen());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(roundTripWait([&] { return viewer->view() != nullptr; }));
    auto *controls = viewer->findChild<ViewerReelControls *>();
    ASSERT_TRUE(controls);
    // The banner shows that this viewer edits a reel clip, and the points start on the clip's 1 to
    // 2.5 s range.
    ASSERT_TRUE(controls->banner());
    ViewerViewModel &vm = viewer->view()->viewModel();
    ASSERT_TRUE(vm.inPoint() && vm.outPoint());
    EXPECT_NEAR(vm.inPoint()->seconds(), 1, 1e-6);
    EXPECT_NEAR(vm.outPoint()->seconds(), 2.5, 1e-6);

    // Out at 0.5 s falls before In at 1 s; the refusal leaves the viewer open and the stored Out
    // at 2.5 s.
    vm.setOutPoint(MediaTime::fromSeconds(0.5, 600));
    controls->saveBackAndDismiss();
    EXPECT_TRUE(controls->refusalAlert());
    EXPECT_EQ(view.navigationDepth(), 2);
    EXPECT_DOUBLE_EQ(store.compilation(reel.id)->clips[0].outSeconds, 2.5);
    if (controls->refusalAlert())
        controls->refusalAlert()->close();

    // Out at 4 s is valid, so Save Back stores the clip and closes the viewer.
    vm.setOutPoint(MediaTime::fromSeconds(4, 600));
    controls->saveBackAndDismiss();
    // The viewer closes only after this call returns, so the test waits for depth 1.
    ASSERT_TRUE(roundTripWait([&] { return view.navigationDepth() == 1; }));
    const CompilationClip &saved = store.compilation(reel.id)->clips[0];
    EXPECT_EQ(saved.id, clip.id);
    // The tolerance is one tick at the 600 passed to fromSeconds.
    EXPECT_NEAR(saved.inSeconds, 1, 1.0 / 600);
    EXPECT_NEAR(saved.outSeconds, 4, 1.0 / 600);
    EXPECT_EQ(saved.transition, ClipTransition::blackFade);
    EXPECT_FALSE(saved.burnMap); // the map switch is the clip's own
    // Comes back true although this test never set it on the clip.
    EXPECT_TRUE(saved.burnTimestamp);
    EXPECT_EQ(saved.eventName, QStringLiteral("Sent earlier"));
    // The clip is replaced in place: the reel still holds two clips.
    EXPECT_EQ(store.compilation(reel.id)->clips.size(), 2u);
}

} // namespace reel_round_trip_window_test
