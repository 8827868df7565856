#include "ui/viewer/ViewerPreviewHost.h"

#include "platform/UserDefaults.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/LUTCompareModel.h"
#include "ui/viewer/LUTCompareView.h"
#include "ui/viewer/TrimSlipPreviewView.h"
#include "ui/viewer/ViewerView.h"
#include "viewer/SlipStillLoader.h"
#include "viewer/ViewerViewModel.h"

#include <QTimer>

namespace
{
const QString kSplitModeKey = QStringLiteral("lutSplitMode");
const QString kBypassKey = QStringLiteral("lutBypassed");
} // namespace

ViewerPreviewHost::ViewerPreviewHost(ViewerView &view, ViewerViewModel &vm, UserDefaults &defaults,
                                     QWidget *cameraArea, VideoView *mainView, Scheduler &scheduler)
    : QObject(&view), m_view(view), m_vm(vm), m_defaults(defaults), m_mainView(mainView),
      m_switch(LUTPreviewSwitch::Target{
                   [this] { return mirrorPlayer() != nullptr; }, [this] { m_mirror.setUp(); },
                   [this] { m_vm.lutState().applyToPlayers(); }, [this] { m_mirror.tearDown(); },
                   [this] {
                       // Bypassed: no camera carries the grade; the model keeps the
                       // grading itself.
                       for (const QString &label : m_vm.cameraRig().labels())
                           m_vm.cameraRig().player(label)->setFilter(nullptr);
                   }},
               scheduler),
      m_compareController(LUTCompareController::Target{[this] { applyLUTPreviewMode(); },
                                                       [this] {
                                                           // The view may go inside one of the model's
                                                           // notifications (the LUT cleared, say), where
                                                           // destroying the mirror player under the model's
                                                           // feet is not safe.
                                                           QTimer::singleShot(0, this, [this] {
                                                               if (m_mode !=
                                                                   cameragrid::MainViewMode::lutCompare)
                                                                   m_mirror.tearDown();
                                                           });
                                                       },
                                                       [this] { m_vm.lutState().applyToPlayers(); }}),
      m_trimController(
          // Paused, the master may stand where a hover skim or an earlier trim sought it: the
          // playhead is taken from it only while playing.
          TrimPreviewController::Target{[this] { m_vm.pause(m_vm.isPlaying()); },
                                        [this](const QString &camera, const MediaTime &t) {
                                            if (ICameraPlayer *player = m_vm.cameraRig().player(camera))
                                                player->seek(t);
                                        },
                                        [this](const QString &camera) { return m_vm.frameRate(camera); }})
{
    // Made between the main view and the overlays, so they stack between the two.
    m_compare = new LUTCompareView(cameraArea);
    m_compare->hide();
    m_preview = new TrimSlipPreviewView(cameraArea);
    m_preview->hide();
    m_still = new SlipStillLoader(this);
    connect(m_still, &SlipStillLoader::imageChanged, this, &ViewerPreviewHost::refresh);
    m_switch.onTransitionChanged = [this] { refresh(); };
    m_mirror = SplitMirrorAccess{[this]() -> ICameraPlayer * { return m_vm.splitMirrorPlayer(); },
                                 [this] { return m_vm.splitMirrorReady(); },
                                 [this] { m_vm.setUpSplitMirror(); }, [this] { m_vm.tearDownSplitMirror(); }};
    connect(&m_vm, &ViewerViewModel::splitMirrorPlayerChanged, this, &ViewerPreviewHost::refresh);
    connect(&m_vm, &ViewerViewModel::splitMirrorReadyChanged, this, &ViewerPreviewHost::refresh);
}

ViewerPreviewHost::~ViewerPreviewHost()
{
    m_switch.onTransitionChanged = nullptr;
}

void ViewerPreviewHost::removeGradeFromPlayers()
{
    // No camera carries the grade; the model keeps the grading itself for when it comes back.
    for (const QString &label : m_vm.cameraRig().labels())
        m_vm.cameraRig().player(label)->setFilter(nullptr);
}

bool ViewerPreviewHost::mirrorOfAnotherCamera() const
{
    const QString label = m_vm.splitMirrorCameraLabel();
    return mirrorPlayer() && !label.isEmpty() && label != m_vm.activeCameraLabel();
}

bool ViewerPreviewHost::bypassed() const
{
    return m_defaults.boolValue(kBypassKey).value_or(false);
}

void ViewerPreviewHost::shown()
{
    if (m_shown)
        return;
    m_shown = true;
    if (bypassed())
        removeGradeFromPlayers();
    // The event's stored LUT is read on a worker and graded when it arrives; a stored bypass
    // holds for it too. In the compare view the preview switch decides instead.
    // The model grades right after it tells, so the removal waits for the next turn.
    connect(
        &m_vm, &ViewerViewModel::lutStateChanged, this,
        [this] {
            if (bypassed() && m_mode != cameragrid::MainViewMode::lutCompare)
                removeGradeFromPlayers();
        },
        Qt::QueuedConnection);
}

void ViewerPreviewHost::setSplitMirrorAccess(SplitMirrorAccess access)
{
    m_mirror = std::move(access);
    refresh();
}

ICameraPlayer *ViewerPreviewHost::mirrorPlayer() const
{
    return m_mirror.player ? m_mirror.player() : nullptr;
}

void ViewerPreviewHost::setTrimmingCutIndex(std::optional<int> index)
{
    m_trimmingCutIndex = index;
    m_view.refresh();
}

void ViewerPreviewHost::setTrimFrameDelta(std::optional<int> frames)
{
    m_trimFrameDelta = frames;
    m_view.refresh();
}

void ViewerPreviewHost::setSlippingSegmentIdx(std::optional<int> index)
{
    const bool started = index && !m_slippingSegmentIdx;
    m_slippingSegmentIdx = index;
    if (!index)
        m_still->clear(); // the next slip starts with the spinner
    if (started && computeMode() == cameragrid::MainViewMode::slipPreview) {
        const EditSegment &s = m_vm.editSegments()[size_t(*index)];
        if (s.endTime)
            loadSlipOutFrameImage(s.cameraLabel, *s.endTime);
    }
    m_view.refresh();
}

void ViewerPreviewHost::loadSlipOutFrameImage(const QString &camera, const MediaTime &sourceTime)
{
    ICameraPlayer *player = m_vm.cameraRig().player(camera);
    if (!player || !player->hasItem())
        return;
    m_still->request(player->layout(), sourceTime);
}

void ViewerPreviewHost::applyLUTPreviewMode()
{
    m_switch.apply(bypassed(), m_defaults.string(kSplitModeKey).value_or(QStringLiteral("vertical")));
}

void ViewerPreviewHost::eventReopened()
{
    // Reading the event dropped the mirror with the old players; outside the compare view a new
    // one would decode a camera for nothing.
    const bool splitMode =
        m_defaults.string(kSplitModeKey).value_or(QStringLiteral("vertical")) != QLatin1String("full");
    if (!bypassed() && splitMode && computeMode() != cameragrid::MainViewMode::lutCompare)
        return;
    applyLUTPreviewMode();
}

cameragrid::MainViewMode ViewerPreviewHost::computeMode() const
{
    return cameragrid::mainViewMode(m_vm.cameraRig().labels().isEmpty(), m_slippingSegmentIdx,
                                    m_trimmingCutIndex, int(m_vm.editSegments().size()), m_view.showLUTPanel,
                                    m_vm.lutState().activeLUT().has_value());
}

std::optional<bool> ViewerPreviewHost::scrollUpdatesTime() const
{
    if (m_mode == cameragrid::MainViewMode::normal)
        return false;
    if (m_mode == cameragrid::MainViewMode::lutCompare)
        return true;
    return std::nullopt;
}

void ViewerPreviewHost::layout(const QRect &picture)
{
    m_compare->setGeometry(picture);
    m_preview->setGeometry(picture);
}

void ViewerPreviewHost::refresh()
{
    const cameragrid::MainViewMode before = m_mode;
    m_mode = computeMode();
    using M = cameragrid::MainViewMode;
    const bool preview = m_mode == M::trimPreview || m_mode == M::slipPreview;
    m_mainView->setVisible(m_mode == M::normal || m_mode == M::lutCompare);
    m_preview->setVisible(preview);
    refreshPreview();
    refreshCompare(m_mode == M::lutCompare);
    const bool wasPreview = before == M::trimPreview || before == M::slipPreview;
    if (wasPreview && !preview)
        resizeSinksAgain();
}

void ViewerPreviewHost::refreshPreview()
{
    using M = cameragrid::MainViewMode;
    const auto sides = m_mode == M::trimPreview ? trimpreview::sides(*m_trimmingCutIndex, m_vm.editSegments())
                                                : std::nullopt;
    m_trimController.update(sides);
    auto sink = [this](const QString &camera) -> VideoSink * {
        ICameraPlayer *p = m_vm.cameraRig().player(camera);
        return p ? p->videoSink() : nullptr;
    };
    TrimSlipPreviewView::State s;
    if (sides) {
        s.kind = TrimSlipPreviewView::Kind::trim;
        s.leftCamera = sides->outCamera;
        s.rightCamera = sides->inCamera;
        s.leftSink = sink(sides->outCamera);
        s.rightSink = sink(sides->inCamera);
        s.leftTitle = QStringLiteral("OUT");
        s.rightTitle = QStringLiteral("IN");
        s.trimFrameDelta = m_trimFrameDelta;
    } else if (m_mode == M::slipPreview) {
        const EditSegment &segment = m_vm.editSegments()[size_t(*m_slippingSegmentIdx)];
        s.kind = TrimSlipPreviewView::Kind::slip;
        s.leftCamera = s.rightCamera = segment.cameraLabel;
        s.leftSink = sink(segment.cameraLabel);
        s.leftTitle = QStringLiteral("IN");
        s.rightTitle = QStringLiteral("OUT");
        s.still = m_still->image();
    } else {
        if (m_preview->state().leftSink || m_preview->state().rightSink)
            m_preview->setState({}); // lets go of the sinks
        return;
    }
    m_preview->setState(s);
}

void ViewerPreviewHost::refreshCompare(bool shown)
{
    const bool bypassed = m_defaults.boolValue(kBypassKey).value_or(false);
    const QString mode = m_defaults.string(kSplitModeKey).value_or(QStringLiteral("vertical"));
    const std::optional<LUTData> lut = m_vm.lutState().activeLUT();
    LUTCompareController::State c;
    c.shown = shown;
    c.compareKey = lutcompare::compareKey(m_vm.lutState().activeLUTIndex(), lut ? lut->filePath : QString(),
                                          mode, bypassed);
    c.lutIntensity = m_vm.lutState().lutIntensity();
    c.showLUTPanel = m_view.showLUTPanel;
    c.lutBypassed = bypassed;
    m_compareController.update(c);
    // The mirror copies one camera; after a switch it would put another camera's picture beside
    // the graded one. The compare then starts over on the camera now shown.
    // It runs on the next turn: this refresh may come from inside the model's own notification,
    // and the tear-down destroys the mirror player.
    if (shown && mirrorOfAnotherCamera() && !m_mirrorRestartPending) {
        m_mirrorRestartPending = true;
        QTimer::singleShot(0, this, [this] {
            m_mirrorRestartPending = false;
            if (m_mode != cameragrid::MainViewMode::lutCompare || !mirrorOfAnotherCamera())
                return;
            m_mirror.tearDown();
            applyLUTPreviewMode();
        });
    }

    ICameraPlayer *mirror = mirrorPlayer();
    LUTCompareView::State s;
    s.inputs.lutSplitMode = mode;
    s.inputs.lutBypassed = bypassed;
    s.inputs.hasMirrorPlayer = mirror != nullptr;
    s.inputs.splitMirrorReady = m_mirror.ready && m_mirror.ready();
    s.inputs.mirrorTransitionActive = m_switch.mirrorTransitionActive();
    s.lutName = lut ? lut->name : QString();
    s.videoSize = m_vm.videoSizeOf(m_vm.activeCameraLabel());
    m_compare->setVisible(shown);
    m_compare->setMirrorSink(shown && mirror ? mirror->videoSink() : nullptr);
    m_compare->setState(s);
}

void ViewerPreviewHost::resizeSinksAgain()
{
    // The panes asked the cameras' sinks for their own size; the views that show those sinks
    // again ask for theirs.
    for (VideoView *v : m_view.findChildren<VideoView *>()) {
        if (v->parent() == m_preview || !v->requestsSize() || !v->sink())
            continue;
        v->setRequestsSize(false);
        v->setRequestsSize(true);
    }
}
