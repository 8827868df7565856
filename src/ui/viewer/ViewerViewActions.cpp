// Key, wheel and control-bar handling of ViewerView.
#include "platform/UserDefaults.h"
#include "ui/common/VideoView.h"
#include "ui/keys/EncryptedClipsNotice.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/ViewerView.h"

#include "ui/viewer/ViewerPreviewHost.h"
#include "viewer/MomentMarks.h"
#include "viewer/ViewerViewModel.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <cmath>

using Op = ViewerKeyAction::Op;

// Turns key presses, wheel turns over the main camera view and control-bar commands into
// operations on the view model, then refreshes the view. A key becomes a KeyPress and is matched
// against the pure key table, given a snapshot of the playhead, the in and out points, rate, zoom
// and rename state. The resulting action runs at once, or on a later turn of the event loop when
// the table marks it deferred. The wheel goes through the ScrollGesture, which decides the step
// and whether the event is taken, and steps move frames only while paused. Control-bar commands
// first check the window's tool panels, so an unavailable tool does nothing.
void ViewerView::keyPressEvent(QKeyEvent *event)
{
    // A key KeyPress cannot describe, or one the table does not handle, goes on to QWidget so the
    // parent still sees it.
    const auto press = KeyPress::from(*event);
    if (press && handleKeyPress(*press)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ViewerView::handleKeyPress(const KeyPress &press)
{
    const ViewerViewModel &vm = *m_viewModel;
    ViewerKeyState state;
    // The playhead, not vm.currentTime(), so while playing the table computes its targets from the
    // master player's position.
    state.currentTime = playheadTime();
    state.duration = vm.duration();
    state.inPoint = vm.inPoint();
    state.outPoint = vm.outPoint();
    state.isPlaying = vm.isPlaying();
    state.rate = vm.rate();
    state.timelineZoom = m_timelineZoom;
    state.isRenamingEvent = isRenamingEvent;
    state.showSendToCompilation = showSendToCompilation;
    const ViewerKeyAction action = viewerkeys::handleKeyPress(press, state);
    if (!action.handled())
        return false;
    // Under the notice of locked clips none of the event shows: its keys play and edit nothing
    // (and are taken, so they reach nothing else either). The notice's buttons and Escape, which
    // goes back, are not keys of this table.
    if (qobject_cast<const EncryptedClipsNotice *>(m_stageCover.data()))
        return true;
    // Either way runAction ends with refresh(); a deferred action only runs after this handler has
    // answered true.
    if (action.deferred)
        runDeferred(action);
    else
        runAction(action);
    return true;
}

bool ViewerView::endMode()
{
    // A timeline drag takes Esc first and alone: it is cancelled, and trim mode and plate marking
    // stay as they are until the next Esc.
    if (m_timeline && m_timeline->gestureInProgress()) {
        m_timeline->cancelGesture();
        return true;
    }
    const bool marking = m_viewModel->markingPlates();
    if (!m_trimMode && !marking)
        return false;
    // Both modes end on the same press, and refresh() lets the main view, overlays and bar drop
    // them.
    m_trimMode = false;
    if (marking)
        m_viewModel->setMarkingPlates(false);
    refresh();
    return true;
}

// The action is copied into the lambda, so the caller's reference may go; with this as the timer's
// context, nothing runs once the view is destroyed.
void ViewerView::runDeferred(const ViewerKeyAction &action)
{
    // After the handler has answered, on a later turn of the event loop, in key-press order.
    QTimer::singleShot(0, this, [this, action] { runAction(action); });
}

void ViewerView::pauseTakingPlayhead()
{
    m_viewModel->pause(true);
}

void ViewerView::togglePlayback()
{
    ViewerViewModel &vm = *m_viewModel;
    // Playing: pauses through the same path the seeks use, and the rate is left as it is.
    if (vm.isPlaying()) {
        pauseTakingPlayhead();
        return;
    }
    // A shuttle backwards (J) is no speed of the speed menu: playing goes forwards again at 1x.
    if (vm.rate() < 0)
        vm.setRate(1.0f);
    vm.play();
}

void ViewerView::stepFrames(int frames)
{
    m_viewModel->step(frames);
}

void ViewerView::runAction(const ViewerKeyAction &a)
{
    ViewerViewModel &vm = *m_viewModel;
    // Every case, even ignored ones, falls through to the single refresh() at the end.
    switch (a.op) {
    case Op::ignored:
    case Op::nothing:
        break;
    case Op::redo:
        vm.redo();
        break;
    case Op::undo:
        vm.undo();
        break;
    case Op::resetEdits:
        vm.resetEdits();
        break;
    case Op::seekPaused:
        pauseTakingPlayhead();
        vm.seek(a.target);
        break;
    case Op::stepFrames:
        // Unlike the seeks, a frame step pauses with false and then steps.
        vm.pause(false);
        stepFrames(a.frames);
        break;
    case Op::playPause:
        togglePlayback();
        break;
    case Op::split:
        vm.splitAtPlayhead();
        break;
    case Op::previousCut:
        pauseTakingPlayhead();
        // previousCutTarget always yields a time, so this always seeks; nextCutTarget may yield
        // none, and then the playhead only pauses.
        vm.seek(viewerkeys::previousCutTarget(vm.currentTime(), vm.cutTimes()));
        break;
    case Op::nextCut:
        pauseTakingPlayhead();
        if (const auto t = viewerkeys::nextCutTarget(vm.currentTime(), vm.cutTimes()))
            vm.seek(*t);
        break;
    case Op::previousMoment:
    // momentMarks() is empty when no moments are set, so then both keys only pause.
    case Op::nextMoment: {
        pauseTakingPlayhead();
        const std::vector<MomentMark> marks = momentMarks();
        const double now = EditState::secondsOf(vm.currentTime());
        const auto target =
            a.op == Op::nextMoment ? momentmarks::next(marks, now) : momentmarks::previous(marks, now);
        if (target)
            vm.seek(EditState::fromSeconds(*target));
        break;
    }
    case Op::zoom:
        // Assigned directly, so setTimelineZoom's equality check and its timeline refresh are not
        // run here.
        m_timelineZoom = a.zoom;
        break;
    case Op::clearInOut:
        vm.clearInOut();
        break;
    case Op::rippleDelete:
        vm.rippleDelete();
        break;
    case Op::shuttleBackward: {
        const MediaTime t = playheadTime();
        // A non-numeric playhead counts as 0 s; the helper may set a rate, start playback, both or
        // neither.
        const auto step =
            viewerkeys::shuttleBackward(vm.isPlaying(), vm.rate(), t.isNumeric() ? t.seconds() : 0);
        if (step.setRate)
            vm.setRate(*step.setRate);
        if (step.play)
            vm.play();
        break;
    }
    case Op::shuttleStop:
        pauseTakingPlayhead();
        vm.setRate(1.0f);
        break;
    case Op::shuttleForward: {
        const MediaTime t = playheadTime();
        const MediaTime d = vm.duration();
        const auto step = viewerkeys::shuttleForward(
            vm.isPlaying(), vm.rate(), t.isNumeric() ? t.seconds() : 0, d.isNumeric() ? d.seconds() : 0);
        if (step.setRate)
            vm.setRate(*step.setRate);
        if (step.play)
            vm.play();
        break;
    }
    case Op::setIn:
        // From playheadTime(), so while playing the point lands where the master player stands.
        vm.setInPoint(playheadTime());
        break;
    case Op::setOut:
        vm.setOutPoint(playheadTime());
        break;
    case Op::switchCamera:
        vm.switchCamera(a.camera);
        break;
    }
    refresh();
}

void ViewerView::jump(double seconds)
{
    ViewerViewModel &vm = *m_viewModel;
    const MediaTime c = playheadTime();
    const MediaTime d = vm.duration();
    // Non-numeric playhead or duration count as 0 s; jumpTarget alone decides where the seek
    // lands.
    const double target =
        jumpTarget(c.isNumeric() ? c.seconds() : 0, d.isNumeric() ? d.seconds() : 0, seconds);
    vm.seek(MediaTime::fromSeconds(target, 600));
}

void ViewerView::scrollStep(double delta, bool updatingTime)
{
    ViewerViewModel &vm = *m_viewModel;
    // While playing, wheel steps are ignored entirely: no pause and no preroll.
    if (vm.isPlaying())
        return;
    vm.pause(updatingTime);
    // A small delta may give zero frames; the pause and the preroll flag still apply.
    const int frames = cameragrid::scrollFrames(delta);
    if (frames != 0)
        stepFrames(frames);
    // After frame-by-frame moves the cameras may stand a frame apart: the next start prerolls.
    vm.playback().setNeedsFirstPlayPreroll(true);
}

void ViewerView::wheelEvent(QWheelEvent *event)
{
    // The point is mapped into the camera area, whose coordinates the main view's geometry uses;
    // outside it, or with the view hidden, the gesture is not fed.
    if (!m_mainView->isVisible() ||
        !m_mainView->geometry().contains(m_cameraArea->mapFrom(this, event->position().toPoint()))) {
        QWidget::wheelEvent(event);
        return;
    }
    const ScrollGesture::Step step = m_scroll.feed(*event);
    if (step.distance)
        scrollStep(*step.distance, m_previews->scrollUpdatesTime().value_or(false));
    // Taking the event is decided apart from the distance: a gesture may take events that give no
    // step.
    if (step.swallow)
        event->accept();
    else
        QWidget::wheelEvent(event);
}

void ViewerView::runCommand(ViewerControlBar::Command c)
{
    using C = ViewerControlBar::Command;
    ViewerViewModel &vm = *m_viewModel;
    // A tool whose panel this window lacks does nothing at all (its control is disabled too):
    // above all it does not pause playback.
    const ViewerToolPanels panels = availablePanels();
    if ((c == C::plates && !panels.plateMarking) || (c == C::lut && !panels.lutPanel) ||
        (c == C::trash && !panels.trashClips))
        return;
    switch (c) {
    case C::playPause:
        togglePlayback();
        break;
    case C::jumpBack:
        jump(-10);
        break;
    case C::jumpForward:
        jump(10);
        break;
    case C::trim:
        m_trimMode = !m_trimMode;
        break;
    case C::plates: {
        const bool on = !vm.markingPlates();
        vm.setMarkingPlates(on);
        // Turning marking on pauses on a later turn of the event loop, after the refresh() below;
        // turning it off leaves playback alone.
        if (on)
            QTimer::singleShot(0, this, [this] { pauseTakingPlayhead(); });
        break;
    }
    case C::lut:
        setShowLUTPanel(!showLUTPanel);
        break;
    case C::anglePicker:
        pauseTakingPlayhead();
        showAnglePicker = true;
        emit sheetRequested(QStringLiteral("anglePicker"));
        break;
    case C::trash:
        pauseTakingPlayhead();
        showTrashClipsDialog = true;
        emit sheetRequested(QStringLiteral("trashClips"));
        break;
    case C::hud:
        // A persistent user setting is flipped, not view state.
        m_defaults.setBool(QStringLiteral("showHUD"), !m_defaults.boolForKey(QStringLiteral("showHUD")));
        break;
    case C::previousCut:
        // Unlike the cut keys, the bar's cut jumps and nudges go to the model's own methods with
        // no pause here.
        vm.jumpToPreviousCut();
        break;
    case C::nextCut:
        vm.jumpToNextCut();
        break;
    case C::nudgeBack:
        vm.nudgeCut(-1);
        break;
    case C::nudgeForward:
        vm.nudgeCut(1);
        break;
    case C::setIn:
        vm.setInPoint(playheadTime());
        break;
    case C::setOut:
        vm.setOutPoint(playheadTime());
        break;
    case C::clear:
        vm.clearInOut();
        break;
    case C::ripple:
        vm.rippleDelete();
        break;
    case C::exportEvent:
        pauseTakingPlayhead();
        showExportDialog = true;
        emit sheetRequested(QStringLiteral("export"));
        break;
    case C::audio:
        setShowAudioPanel(!showAudioPanel);
        // Returns before refresh(): setShowAudioPanel has already refreshed.
        return;
    }
    refresh();
}
