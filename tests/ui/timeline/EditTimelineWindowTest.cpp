// The edit timeline in the viewer window: a cut trimmed by dragging and undone in one step, every
// drag's cancel ending like a release, In/Out drags writing the stores once per gesture, the
// audio panel opened from the lanes, and the section's height and bindings.
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "platform/OrderedFileWriter.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/TimelineSection.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerView.h"
#include "viewer/PlaybackTestBed.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace edit_timeline_window_test
{

using namespace fx;

namespace
{

// Opens a real ViewerView over the playback bed, so that drags go through the view model, its undo
// stack and the event's stores.
class EditTimelineWindow : public PlaybackTestBed
{
  protected:
    // Sizes the view and activates its layout, so the timeline has its final height before its
    // width is forced to 1000 points. settle lets pending work finish before the test presses
    // anything.
    std::unique_ptr<ViewerView> makeView(std::vector<EditSegment> edit)
    {
        auto view = std::make_unique<ViewerView>(openWith(std::move(edit), 1, {{"Front", 30.0f}}), defaults);
        view->resize(1000, 800);
        view->layout()->activate();
        // A known width, because cutX maps seconds against the timeline's full width.
        view->editTimeline()->resize(1000, view->editTimeline()->height());
        settle();
        return view;
    }
    static void mouse(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(w, &e);
    }
    // A press, moves to each x (same y) and, unless `release` is false, a release at the last.
    static void drag(EditTimeline *t, QPointF from, std::initializer_list<double> xs, bool release = true)
    {
        mouse(t, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QPointF at = from;
        for (double x : xs) {
            at = QPointF(x, from.y());
            mouse(t, QEvent::MouseMove, at, Qt::LeftButton);
        }
        if (release)
            mouse(t, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    static double trackY(EditTimeline *t) { return t->trackRect().center().y(); }
    // Converts timeline seconds to an x position through the timeline's own mapping, so presses
    // land on a cut wherever the layout puts it.
    static double cutX(EditTimeline *t, double seconds)
    {
        return t->mapping().xPosition(seconds, t->width());
    }
};

} // namespace

TEST_F(EditTimelineWindow, DraggingACutTrimsItAndOneUndoRestoresTheEdit)
{
    // The second segment is open-ended, so the cut at 20 s is the only cut to grab.
    auto view = makeView({seg(0, 20), seg(20, std::nullopt, "Rear")});
    ViewerViewModel &vm = view->viewModel();
    EditTimeline *t = view->editTimeline();
    const std::vector<EditSegment> before = vm.editSegments();
    // The undo count before the drag, to show the whole drag adds a single step.
    const size_t undos = vm.undoStack().size();
    const double x = cutX(t, 20);
    // Three moves without a release, so the trim preview can be checked while the cut is still
    // held.
    drag(t, {x, trackY(t)}, {x + 20, x + 60, x + 100}, false);
    // While the cut is dragged the viewer shows the trim preview of that cut.
    EXPECT_EQ(view->previews().trimmingCutIndex(), 1);
    EXPECT_TRUE(view->previews().trimFrameDelta());
    mouse(t, QEvent::MouseButtonRelease, {x + 100, trackY(t)}, Qt::NoButton);
    ASSERT_TRUE(vm.editSegments()[0].endTime);
    // A move 100 points right carries the cut from 20 s to past 25 s.
    EXPECT_GT(vm.editSegments()[0].endTime->seconds(), 25);
    // The cut moves both sides at once: the next segment starts where the first now ends.
    EXPECT_EQ(vm.editSegments()[1].startTime, *vm.editSegments()[0].endTime);
    // Three moves and a release still make one undo step.
    EXPECT_EQ(vm.undoStack().size(), undos + 1);
    EXPECT_EQ(view->previews().trimmingCutIndex(), std::nullopt);
    // A single undo restores the segments exactly as they were before the press.
    vm.undo();
    EXPECT_EQ(vm.editSegments(), before);
}

TEST_F(EditTimelineWindow, EveryCancelEndsTheDragLikeARelease)
{
    // Each way a drag can be cancelled, all run against the same mid-drag state and expected to
    // end alike.
    const struct {
        const char *name;
        std::function<void(ViewerView &, EditTimeline *)> cancel;
    } cancels[] = {
        {"Esc",
         [](ViewerView &, EditTimeline *t) {
             QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(t, &e);
         }},
        {"focus lost",
         [](ViewerView &, EditTimeline *t) {
             // Focus lost to another window is treated as a cancel.
             QFocusEvent e(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(t, &e);
         }},
        {"window hidden", [](ViewerView &v, EditTimeline *) { v.hide(); }},
    };
    for (const auto &c : cancels) {
        SCOPED_TRACE(c.name);
        auto view = makeView({seg(0, 20), seg(20, std::nullopt, "Rear")});
        // Shown first, so the hide in the "window hidden" case really hides the view.
        view->show();
        ViewerViewModel &vm = view->viewModel();
        EditTimeline *t = view->editTimeline();
        const size_t undos = vm.undoStack().size();
        const double x = cutX(t, 20);
        drag(t, {x, trackY(t)}, {x + 50}, false);
        ASSERT_TRUE(t->gestureInProgress());
        c.cancel(*view, t);
        EXPECT_FALSE(t->gestureInProgress());
        EXPECT_FALSE(t->viewState().isDragging);
        EXPECT_FALSE(t->viewState().draggingCutIdx);
        EXPECT_EQ(view->previews().trimmingCutIndex(), std::nullopt);
        // A cancel keeps the trim made so far and commits its one undo step, as a release would.
        EXPECT_EQ(vm.undoStack().size(), undos + 1);
        // The pointer's later moves and release change nothing more.
        const auto after = vm.editSegments();
        mouse(t, QEvent::MouseMove, {x + 200, trackY(t)}, Qt::LeftButton);
        mouse(t, QEvent::MouseButtonRelease, {x + 200, trackY(t)}, Qt::NoButton);
        EXPECT_EQ(vm.editSegments(), after);
        EXPECT_EQ(vm.undoStack().size(), undos + 1);
    }
}

TEST_F(EditTimelineWindow, InOutDragWritesTheStoresOncePerGesture)
{
    auto view = makeView({seg(0, std::nullopt)});
    ViewerViewModel &vm = view->viewModel();
    // Both points are set before the drag, and the drag then grabs Out at 40 s.
    vm.setInPoint(t(10));
    vm.setOutPoint(t(40));
    EditTimeline *tl = view->editTimeline();
    // The event's sidecar as the next read finds it (the writer's pending bytes first).
    auto outOnDisk = [&]() -> std::optional<double> {
        // Reads through the shared ordered writer, so bytes it has queued but not yet written
        // count as the current file.
        const auto record = EventSidecarStore::readCurrentFile(*OrderedFileWriter::shared(), folder);
        if (!record || !record->outPoint)
            return std::nullopt;
        return record->outPoint->toMediaTime().seconds();
    };
    const std::optional<double> outBefore = outOnDisk();
    const size_t undos = vm.undoStack().size();
    const double x = cutX(tl, 40);
    std::vector<double> xs;
    mouse(tl, QEvent::MouseButtonPress, {x, trackY(tl)}, Qt::LeftButton);
    // Twenty moves of 5 points, so the Out point is pushed along 100 points in all.
    for (int i = 1; i <= 20; ++i)
        mouse(tl, QEvent::MouseMove, {x + i * 5, trackY(tl)}, Qt::LeftButton);
    EXPECT_EQ(outOnDisk(), outBefore); // nothing written while dragging
    ASSERT_TRUE(vm.outPoint());
    EXPECT_GT(vm.outPoint()->seconds(), 45); // yet the point follows
    mouse(tl, QEvent::MouseButtonRelease, {x + 100, trackY(tl)}, Qt::NoButton);
    ASSERT_TRUE(outOnDisk());
    // The release writes the point where the drag ended, not the 40 s it started from.
    EXPECT_NEAR(*outOnDisk(), vm.outPoint()->seconds(), 1e-6); // written at the release
    EXPECT_EQ(writes[QStringLiteral("ClipInOutPoints")], 0);   // and nothing mirrored into the settings
    EXPECT_EQ(vm.undoStack().size(), undos + 1);
    // One undo returns Out to 40 s, so the twenty moves were a single step.
    vm.undo();
    EXPECT_EQ(vm.outPoint(), t(40));
}

TEST_F(EditTimelineWindow, AWindowClosedMidDragStillSavesTheLastPoint)
{
    // Kept outside the block, so the last dragged point outlives the view.
    std::optional<MediaTime> dragged;
    {
        auto view = makeView({seg(0, std::nullopt)});
        ViewerViewModel &vm = view->viewModel();
        vm.setOutPoint(t(40));
        EditTimeline *tl = view->editTimeline();
        const double x = cutX(tl, 40);
        // No release: the view is destroyed at the end of the block while the drag is still open.
        drag(tl, {x, trackY(tl)}, {x + 60}, false);
        dragged = vm.outPoint();
        ASSERT_NE(dragged, t(40));
    }
    // Read back through a fresh store, which must find the dragged point even though the drag
    // never ended.
    const auto stored = InOutPointStore(defaults, sidecar).load(folder);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->outPoint, dragged);
}

TEST_F(EditTimelineWindow, APressOnALaneOpensTheAudioPanel)
{
    auto view = makeView({seg(0, std::nullopt)});
    ViewerViewModel &vm = view->viewModel();
    // A voice-over clip from 2 s lasting 5 s gives the timeline one audio lane.
    AudioSegment clip;
    clip.id = QUuid::createUuid();
    clip.relativePath = QStringLiteral("voiceovers/voice-1.m4a");
    clip.startOffset = 2;
    clip.duration = 5;
    vm.audioMix().setVoiceSegments({clip});
    // Refreshed, so the timeline picks up the voice segment it was just given.
    view->refresh();
    EditTimeline *tl = view->editTimeline();
    // One lane makes the section 126 points tall. Without audio it is 94 plus the empty row.
    EXPECT_EQ(view->timelineHeight(), 126);
    EXPECT_EQ(tl->height(), 126);
    const QRectF lane = tl->laneRect(0);
    ASSERT_FALSE(lane.isEmpty());
    ASSERT_FALSE(view->showAudioPanel);
    ASSERT_FALSE(tl->inputs().audioEditEnabled);
    // A plain press and release on the lane, with no drag, is enough to open the panel.
    mouse(tl, QEvent::MouseButtonPress, lane.center(), Qt::LeftButton);
    mouse(tl, QEvent::MouseButtonRelease, lane.center(), Qt::NoButton);
    EXPECT_TRUE(view->showAudioPanel);
    // Opening the panel also turns on audio editing in the timeline's inputs.
    EXPECT_TRUE(tl->inputs().audioEditEnabled);
}

TEST_F(EditTimelineWindow, SectionBindsZoomTrimModeAndTheSegmentMenu)
{
    auto view = makeView({seg(0, 20), seg(20, std::nullopt, "Rear")});
    ViewerViewModel &vm = view->viewModel();
    EditTimeline *tl = view->editTimeline();
    // No audio: the track and the empty row that opens the audio panel.
    EXPECT_EQ(view->timelineHeight(), 94 + EditTimeline::kEmptyAudioRowHeight);
    // The cameras offered to the timeline come from the edit's segments.
    EXPECT_EQ(tl->inputs().availableCameras, (QStringList{"Front", "Rear"}));
    // Shift-Z zooms the timeline; the ruler's badge and the window follow.
    KeyPress z;
    z.character = QStringLiteral("Z");
    z.modifiers = KeyPress::shift;
    // Returns true when the view handles the key.
    ASSERT_TRUE(view->handleKeyPress(z));
    // The timeline's zoom input stays equal to the view's own zoom.
    EXPECT_DOUBLE_EQ(tl->inputs().zoom, view->timelineZoom());
    EXPECT_GT(tl->inputs().zoom, 1);
    // The trim switch reaches the timeline: its handles come and go with it.
    ASSERT_FALSE(tl->inputs().isTrimModeEnabled);
    view->runCommand(ViewerControlBar::Command::trim);
    EXPECT_TRUE(view->isTrimModeEnabled());
    EXPECT_TRUE(tl->inputs().isTrimModeEnabled);
    // A second trim command turns the mode off again, and the timeline follows.
    view->runCommand(ViewerControlBar::Command::trim);
    EXPECT_FALSE(tl->inputs().isTrimModeEnabled);
    // The segment menu reaches the model.
    const TimelineMenu menu = tl->contextMenuAt({cutX(tl, 5), trackY(tl)});
    const auto speed =
        std::find_if(menu.begin(), menu.end(), [](const auto &i) { return i.title == "Speed"; });
    ASSERT_NE(speed, menu.end());
    const auto two = std::find_if(speed->children.begin(), speed->children.end(),
                                  [](const auto &i) { return i.title == "2x"; });
    ASSERT_NE(two, speed->children.end());
    // Running the action changes the model. The timeline's inputs are then rebound, so its
    // segments match the model's.
    two->action();
    EXPECT_FLOAT_EQ(vm.editSegments()[0].speed, 2.0f);
    EXPECT_EQ(tl->inputs().segments, vm.editSegments());
}

} // namespace edit_timeline_window_test
