// The audio lanes in the viewer window: a voice-over dragged on its lane reaches the model as one
// undo step, whether the drag is released or lost, and one undo puts the clip back.
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/ViewerView.h"
#include "viewer/PlaybackTestBed.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace audio_lane_window_test
{

using namespace fx;

namespace
{
class AudioLaneWindow : public PlaybackTestBed
{
  protected:
    std::unique_ptr<ViewerView> makeView()
    {
        auto view =
            std::make_unique<ViewerView>(openWith({seg(0, std::nullopt)}, 1, {{"Front", 30.0f}}), defaults);
        view->resize(1000, 800);
        view->layout()->activate();
        settle();
        return view;
    }
    static void mouse(QWidget *w, QEvent::Type type, QPointF pos)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};
} // namespace

TEST_F(AudioLaneWindow, AVoiceClipDragIsOneUndoStepReleasedOrLost)
{
    for (bool lost : {false, true}) {
        auto view = makeView();
        ViewerViewModel &vm = view->viewModel();
        AudioSegment clip;
        clip.id = QUuid::createUuid();
        clip.relativePath = QStringLiteral("voiceovers/voice-1.m4a");
        clip.startOffset = 2;
        clip.duration = 5;
        vm.audioMix().setVoiceSegments({clip});
        wait(1); // the clip's own undo step
        view->setShowAudioPanel(true);
        view->refresh();
        EditTimeline *tl = view->editTimeline();
        tl->resize(1000, tl->height());
        ASSERT_TRUE(tl->inputs().audioEditEnabled);
        const size_t undos = vm.undoStack().size();
        const QRectF lane = tl->laneRect(0);
        const double x = tl->mapping().xPosition(4.5, tl->width());
        const QPointF at(x, lane.top() + 20); // below the full-volume line: a move
        mouse(tl, QEvent::MouseButtonPress, at);
        mouse(tl, QEvent::MouseMove, at + QPointF(10, 0));
        wait(1); // a pause longer than the audio undo's debounce
        mouse(tl, QEvent::MouseMove, at + QPointF(60, 0));
        if (lost) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(tl, &esc);
        } else {
            mouse(tl, QEvent::MouseButtonRelease, at + QPointF(60, 0));
        }
        wait(1);
        ASSERT_EQ(vm.audioSettings().voiceSegments.size(), 1u);
        EXPECT_GT(vm.audioSettings().voiceSegments[0].startOffset, 2.5) << lost;
        EXPECT_EQ(vm.undoStack().size(), undos + 1) << lost;
        vm.undo();
        EXPECT_DOUBLE_EQ(vm.audioSettings().voiceSegments[0].startOffset, 2) << lost;
    }
}

} // namespace audio_lane_window_test
