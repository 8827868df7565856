#include "ui/viewer/ViewerView.h"

#include "model/TimestampFormatter.h"
#include "model/TrashUndoStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "platform/map/MapTileProvider.h"
#include "platform/map/ReverseGeocoder.h"
#include "telemetry/TelemetryHUDPanel.h"
#include "ui/audio/AudioPanelServices.h"
#include "ui/common/VideoView.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/EventStartDate.h"
#include "ui/viewer/MiniMapControl.h"
#include "ui/viewer/PlateMarkingOverlay.h"
#include "ui/viewer/PlateMarkingSession.h"
#include "ui/viewer/StreetMapNotice.h"
#include "ui/viewer/TrimSlipPreviewView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerTimeText.h"
#include "viewer/MiniMapPainter.h"
#include "viewer/ViewerViewModel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

QList<QFont> ViewerView::fixedFonts()
{
    QList<QFont> fonts = EditTimeline::fontsUsed();
    fonts << ViewerControlBar::timeFont() << CameraStripView::captionFont(false)
          << CameraStripView::captionFont(true) << ViewerOverlayView::fixedFonts()
          << MiniMapPainter::addressFont(0) << MiniMapPainter::addressFont(1);
    // The heads-up display measures its texts for a 72-dpi device and draws them for the screen.
    fonts << TelemetryHUDPanel::fonts(nullptr);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QImage onScreen(1, 1, QImage::Format_ARGB32_Premultiplied);
        onScreen.setDotsPerMeterX(qRound(screen->logicalDotsPerInchX() / 0.0254));
        onScreen.setDotsPerMeterY(qRound(screen->logicalDotsPerInchY() / 0.0254));
        fonts << TelemetryHUDPanel::fonts(&onScreen);
    }
    return fonts;
}

ViewerView::ViewerView(std::unique_ptr<ViewerViewModel> viewModel, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_defaults(defaults)
{
    setFocusPolicy(Qt::StrongFocus);
    buildLayout();

    ViewerViewModel *vm = m_viewModel.get();
    // What the timeline shows changes with these; the playhead's ticks (about 20 a second while
    // playing) and the settings change nothing the timeline or the plate tool bars are built from.
    for (auto signal : {&ViewerViewModel::durationChanged, &ViewerViewModel::editSegmentsChanged,
                        &ViewerViewModel::activeCameraLabelChanged, &ViewerViewModel::plateTracksChanged,
                        &ViewerViewModel::inPointChanged, &ViewerViewModel::outPointChanged,
                        &ViewerViewModel::mediaInfoChanged})
        connect(vm, signal, this, &ViewerView::refresh);
    connect(&vm->cameraRig(), &CameraRig::playerStatusChanged, this, &ViewerView::refresh);
    for (auto signal : {&ViewerViewModel::isPlayingChanged, &ViewerViewModel::rateChanged,
                        &ViewerViewModel::lutStateChanged, &ViewerViewModel::telemetryChanged})
        connect(vm, signal, this, &ViewerView::refreshAllButTimeline);
    connect(vm, &ViewerViewModel::currentTimeChanged, this, &ViewerView::refreshForPlayhead);
    connect(vm, &ViewerViewModel::rippleDeleteErrorChanged, this, &ViewerView::showRippleDeleteAlert);
    connect(&m_defaults, &UserDefaults::changed, this, &ViewerView::refreshAllButTimeline);
    m_miniMap = new ViewerMiniMap(Scheduler::qt(), vm->environment().pools.general(), {}, this);
    m_miniMap->setDrawsOnWorker(true); // the GUI thread only blits the drawn map
    m_miniMap->setTelemetry(vm->telemetryRoute());
    m_miniMap->readEventMetadata(vm->folderURL());
    connect(vm, &ViewerViewModel::telemetryChanged, m_miniMap,
            [this] { m_miniMap->setTelemetry(m_viewModel->telemetryRoute()); });
    connect(m_miniMap, &ViewerMiniMap::changed, this, &ViewerView::refreshOverlays);
    m_miniMapControl = new MiniMapControl(*m_miniMap, m_cameraArea);

    m_blinkerTimer.setInterval(450);
    connect(&m_blinkerTimer, &QTimer::timeout, this, &ViewerView::onBlinkerTick);
    m_smoothingTimer.setInterval(1000 / 30);
    connect(&m_smoothingTimer, &QTimer::timeout, this, &ViewerView::onSmoothingTick);
    refresh();
}

ViewerView::~ViewerView()
{
    // Nothing refreshes a half-destroyed window: the model's last saves still notify.
    disconnect(&m_defaults, nullptr, this, nullptr);
    disconnect(m_viewModel.get(), nullptr, this, nullptr);
    disconnect(&m_viewModel->cameraRig(), nullptr, this, nullptr);
    m_smoothingTimer.stop();
    m_blinkerTimer.stop();
    delete m_previews; // it drives the players and shows their sinks
    m_previews = nullptr;
    delete m_miniMapControl; // it borrows the mini-map
    m_miniMapControl = nullptr;
    delete m_miniMap;
    m_miniMap = nullptr;
    if (m_viewModel && !m_eventTrashed)
        m_viewModel->flushPendingSaves();
    // The views go before the players whose sinks they show.
    const auto children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    m_viewModel.reset();
}

void ViewerView::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);

    m_cameraArea = new QWidget(this);
    m_cameraArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_cameraArea->setMinimumSize(320, 180);
    // The camera row is one dark stage: the picture sits in its middle and the overlays that do
    // not cover the picture stand beside it on the same black as its bars.
    QPalette stage = m_cameraArea->palette();
    stage.setColor(QPalette::Window, Qt::black);
    m_cameraArea->setPalette(stage);
    m_cameraArea->setAutoFillBackground(true);
    m_mainView = new VideoView(m_cameraArea);
    m_placeholder = new QLabel(QStringLiteral("Nessuna camera selezionata"), m_cameraArea);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setStyleSheet(QStringLiteral("background: rgba(128,128,128,20); border-radius: 12px;"));
    m_previews = new ViewerPreviewHost(*this, *m_viewModel, m_defaults, m_cameraArea, m_mainView,
                                       Scheduler::qt());
    m_overlay = new ViewerOverlayView(m_viewModel->environment().pools.general(), m_cameraArea);
    m_plateSession = new PlateMarkingSession(this);
    m_plateOverlay = new PlateMarkingOverlay(*m_viewModel, *m_plateSession, m_cameraArea);
    m_plateOverlay->setPictureView(m_mainView);
    m_plateOverlay->enableStampKey();
    TrimSlipPreviewView *panes = m_previews->previewView();
    for (size_t k = 0; k < 2; ++k)
        m_platePaneOverlays[k] = new PlateMarkingOverlay(*m_viewModel, *m_plateSession, panes);
    m_platePaneOverlays[0]->setPictureView(panes->leftView());
    m_platePaneOverlays[1]->setPictureView(panes->rightView());
    panes->setPaneOverlays(m_platePaneOverlays[0], m_platePaneOverlays[1]);
    buildLUTPanelModel();
    m_cameraArea->installEventFilter(this);
    column->addWidget(m_cameraArea, 1);

    buildTimeline();
    column->addWidget(m_timeline);

    m_strip = new CameraStripView(this);
    m_strip->onSelect = [this](const QString &label) { m_viewModel->switchCamera(label); };
    column->addWidget(m_strip);
    // Every tile that shows a picture carries the plate tools for its own camera; a click that
    // draws nothing still selects the tile's camera.
    for (int i = 0; i < 6; ++i) {
        const QString label = cameragrid::stripOrder()[size_t(i)];
        auto *overlay = new PlateMarkingOverlay(*m_viewModel, *m_plateSession, m_strip);
        overlay->setFixedCamera(label);
        overlay->setPictureView(m_strip->tileView(i));
        overlay->setMarksToKeepClear([this, i] { return m_strip->marksToKeepClear(i); });
        overlay->onTap = [this, i] {
            const cameragrid::Tile &t = m_strip->tiles()[size_t(i)];
            if (t.hasPlayer)
                m_viewModel->switchCamera(t.label);
        };
        m_strip->setTileOverlay(i, overlay);
        m_plateTileOverlays[size_t(i)] = overlay;
    }

    m_controlBar = new ViewerControlBar(this);
    m_controlBar->onCommand = [this](ViewerControlBar::Command c) { runCommand(c); };
    m_controlBar->onRate = [this](float rate) { m_viewModel->setRate(rate); };
    column->addWidget(m_controlBar);
}

void ViewerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCameraArea();
    capAudioPanelHeight();
}

bool ViewerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cameraArea && event->type() == QEvent::Resize)
        layoutCameraArea();
    // The timeline grows with its lanes: the panel gives way.
    if (watched == m_timeline && event->type() == QEvent::Resize)
        capAudioPanelHeight();
    return QWidget::eventFilter(watched, event);
}

void ViewerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutCameraArea();
    m_miniMap->shown(m_viewModel->currentTelemetry());
    QTimer::singleShot(0, m_previews, [this] { m_previews->shown(); });
    // Take the keys now and again once the window system settled its own focus.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    QTimer::singleShot(300, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void ViewerView::layoutCameraArea()
{
    const QRect area = m_cameraArea->rect();
    const QRect picture = ViewerOverlayLayout::pictureFrame(area.size()).toAlignedRect();
    m_mainView->setGeometry(picture);
    m_placeholder->setGeometry(picture);
    m_previews->layout(picture);
    // The overlays use the whole camera row: beside a narrow picture there is room for the
    // panels, and the telemetry bar spans the row.
    m_overlay->setGeometry(area);
    m_overlay->raise();
    // The plate tools lie over the picture and above the telemetry: their tool bar takes clicks.
    m_plateOverlay->setGeometry(picture);
    m_plateOverlay->raise();
    placeMiniMapControl();
    if (m_stageCover) {
        m_stageCover->setGeometry(area);
        m_stageCover->raise();
    }
}

void ViewerView::setStageCover(QWidget *cover)
{
    if (cover == m_stageCover)
        return;
    if (m_stageCover)
        m_stageCover->deleteLater();
    m_stageCover = cover;
    if (cover) {
        cover->setParent(m_cameraArea);
        cover->show();
    }
    // Nothing of the event can be played or edited meanwhile: the row of controls goes too.
    m_timeline->setVisible(!cover);
    m_controlBar->setVisible(!cover);
    layoutCameraArea();
    refreshStrip();
}

void ViewerView::placeMiniMapControl()
{
    if (!m_miniMapControl)
        return;
    // The map's square takes its own pointer events, over the plate tools wherever the two meet.
    const ViewerOverlayLayout layout = m_overlay->currentLayout();
    const bool drawn = layout.map && !m_overlay->state().map.isNull();
    m_miniMapControl->place(drawn ? layout.map : std::nullopt, layout.mapScale);
    m_miniMapControl->refresh();
}

void ViewerView::refreshStreetMapNotice()
{
    if (!m_miniMap)
        return;
    const bool unavailable = m_miniMap->streetMapUnavailable();
    if (!unavailable) {
        // The streets are back: the notice has nothing more to say.
        if (m_streetMapNotice && m_streetMapNotice->isVisible())
            m_streetMapNotice->hide();
        return;
    }
    const std::shared_ptr<MapTileProvider> &tiles = m_miniMap->tiles();
    if (!tiles || !tiles->firstOutageNotice())
        return;
    if (!m_streetMapNotice) {
        m_streetMapNotice = new StreetMapNotice(this);
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_streetMapNotice);
    }
    m_streetMapNotice->show();
}

bool ViewerView::setting(const char *key, bool fallback) const
{
    return m_defaults.boolValue(QString::fromLatin1(key)).value_or(fallback);
}

MediaTime ViewerView::playheadTime() const
{
    // The model's playhead moves with the playback ticks; until a tick lands while playing, the
    // master player's own position is the better answer.
    const ViewerViewModel &vm = *m_viewModel;
    if (vm.isPlaying()) {
        if (ICameraPlayer *master = vm.cameraRig().master()) {
            const MediaTime t = master->currentTime();
            if (t.isNumeric())
                return vm.timelineTime(t);
        }
    }
    return vm.currentTime();
}

std::optional<QDateTime> ViewerView::eventStartDate() const
{
    return eventstartdate::eventStartDate(m_viewModel->cameraSources(), m_viewModel->folderURL(),
                                          m_viewModel->firstClipFrontTrim());
}

bool ViewerView::isShowingReplay() const
{
    const ViewerViewModel &vm = *m_viewModel;
    if (vm.playback().activeReplaySegment())
        return true;
    return EditSegment::isReplay(playheadTime().isNumeric() ? playheadTime().seconds() : 0, vm.editSegments(),
                                 vm.sourceDuration());
}

void ViewerView::refresh()
{
    refreshAllButTimeline();
    refreshTimeline();
}

void ViewerView::refreshAllButTimeline()
{
    refreshMainView();
    refreshStrip();
    refreshControlBar();
    refreshOverlays();
    refreshPlateOverlays();
    if (m_timeline)
        m_timeline->setCurrentTime(playheadTime());
    updateAnimationTimers();
}

void ViewerView::refreshForPlayhead()
{
    // Only what follows the playhead: the time text and cut buttons, the telemetry overlays, the
    // plate shapes of the new frame and the timeline's playhead.
    refreshControlBar();
    refreshOverlays();
    repaintPlateOverlays();
    if (m_timeline)
        m_timeline->setCurrentTime(playheadTime());
    updateAnimationTimers();
}

void ViewerView::refreshMainView()
{
    if (!m_previews)
        return;
    const ViewerViewModel &vm = *m_viewModel;
    m_previews->refresh();
    const bool placeholder = m_previews->mode() == cameragrid::MainViewMode::placeholder;
    m_placeholder->setVisible(placeholder);
    ICameraPlayer *player = vm.cameraRig().player(vm.activeCameraLabel());
    m_mainView->setSink(player ? player->videoSink() : nullptr);
}

void ViewerView::refreshStrip()
{
    const ViewerViewModel &vm = *m_viewModel;
    const QStringList labels = vm.cameraRig().labels();
    const auto tiles = cameragrid::stripTiles(labels, vm.editSegments(), vm.activeCameraLabel());
    std::array<VideoSink *, 6> sinks{};
    for (size_t i = 0; i < 6; ++i)
        if (ICameraPlayer *p = vm.cameraRig().player(tiles[i].label))
            sinks[i] = p->videoSink();
    m_strip->setTiles(tiles, sinks);
    for (size_t i = 0; i < 6; ++i)
        m_plateTileOverlays[i]->setShowsPicture(tiles[i].hasPlayer);
    m_strip->setVisible(!showAudioPanel && !m_stageCover);
    refreshAudioPanel();
}

void ViewerView::refreshControlBar()
{
    ViewerViewModel &vm = *m_viewModel;
    ControlBarInputs in;
    in.isPlaying = vm.isPlaying();
    in.plateTrackCount = int(vm.plateTracks().size());
    if (const auto lut = vm.lutState().activeLUT())
        in.activeLUTName = lut->name;
    in.lutBypassed = setting("lutBypassed", false);
    for (const auto &[label, files] : vm.cameraSources().sequences)
        in.camerasWithFiles += files.isEmpty() ? 0 : 1;
    in.availableMinuteCount = int(vm.cameraSources().availableMinuteKeys.size());
    in.hasTrashSnapshot = TrashUndoStore(m_defaults).load(vm.folderURL()).has_value();
    in.hasTelemetry = vm.hasTelemetry();
    in.isTrimModeEnabled = m_trimMode;
    in.hasCuts = !vm.cutTimes().empty();
    in.isPlayheadOnCut = vm.isPlayheadOnCut();
    in.hasIn = vm.inPoint().has_value();
    in.hasOut = vm.outPoint().has_value();
    in.rate = vm.rate();
    in.panels = availablePanels();
    m_controlBar->setModel(ControlBarModel::make(in), viewertext::formatTimecode(playheadTime()),
                           viewertext::formatTimecode(vm.duration()), m_trimMode, vm.markingPlates(),
                           setting("showHUD", false));
    m_controlBar->button(ViewerControlBar::Command::audio)->setEnabled(bool(m_audioServices));
    m_controlBar->button(ViewerControlBar::Command::audio)->setChecked(showAudioPanel && m_audioServices);
}

void ViewerView::refreshOverlays()
{
    const ViewerViewModel &vm = *m_viewModel;
    ViewerOverlayView::State s;
    s.flags.videoSize = vm.videoSizeOf(vm.activeCameraLabel());
    s.flags.showEnergyBar = setting("showEnergyBar", true);
    s.flags.showTelemetryBar = setting("showTelemetryBar", true);
    s.flags.showGMeter = setting("showGMeter", true);
    s.flags.showZBounce = setting("showZBounce", true);
    s.flags.showTimestamp = setting("showTimestamp", true);
    s.flags.showHUD = setting("showHUD", false);
    // The map and the heads-up display belong to the normal view, not to the previews.
    const bool normalView = !m_previews || m_previews->showsNormalView();
    s.flags.showMap = setting("showMap", true) && !showAudioPanel && normalView;
    s.flags.hasTelemetry = vm.hasTelemetry() && normalView;
    s.flags.showAudioPanel = showAudioPanel;
    s.flags.isShowingReplay = isShowingReplay();
    s.sample = vm.currentTelemetry();
    s.blinkerPhase = m_blinkerPhase;
    s.smoothGForceX = m_smoothX;
    s.smoothGForceY = m_smoothY;
    s.smoothZForce = m_smoothZ;
    s.showNoData = !vm.hasTelemetry() || vm.telemetryGap();
    s.hasAutopilotTier = m_viewModel->hasAutopilotTier();
    if (const auto unit = m_defaults.string(QStringLiteral("speedUnit")))
        s.speedUnit = SpeedUnit::fromRawValue(*unit).value_or(SpeedUnit::auto_);
    s.cameraLabel = vm.activeCameraLabel();
    const MediaTime t = playheadTime();
    if (const auto start = eventStartDate()) {
        s.flags.hasStartDate = true;
        // The same clock as the timeline's ruler reads.
        const timelineruler::Clock clock{start, &vm.editSegments(), vm.sourceDuration()};
        const QDateTime frame = *clock.at(t.isNumeric() ? t.seconds() : 0);
        s.timestampText = frameDateText(double(frame.toMSecsSinceEpoch()) / 1000.0);
    }
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    s.replayPulse = std::sin(now * M_PI * 1.6) * 0.5 + 0.5;
    const bool showMap = s.flags.showMap;
    if (m_miniMap) {
        m_miniMap->sampleChanged(s.sample);
        if (s.flags.showMap) {
            s.map = m_miniMap->image(devicePixelRatioF());
            s.mapStreet = m_miniMap->street();
            s.mapCity = m_miniMap->city();
        }
    }
    m_overlay->setState(std::move(s));
    placeMiniMapControl();
    if (showMap)
        refreshStreetMapNotice();
}

void ViewerView::refreshPlateOverlays()
{
    // While the trim or slip preview stands in the main view's place, its panes carry the
    // tools for their own cameras and the main view's overlay steps aside.
    const cameragrid::MainViewMode mode = m_previews ? m_previews->mode() : cameragrid::MainViewMode::normal;
    const bool panesShown =
        mode == cameragrid::MainViewMode::trimPreview || mode == cameragrid::MainViewMode::slipPreview;
    m_plateOverlay->setShowsPicture(!panesShown);
    m_plateOverlay->refresh();
    if (m_previews) {
        const TrimSlipPreviewView::State &pane = m_previews->previewView()->state();
        const QString cameras[2] = {pane.leftCamera, pane.rightCamera};
        for (size_t k = 0; k < 2; ++k) {
            if (!cameras[k].isEmpty())
                m_platePaneOverlays[k]->setFixedCamera(cameras[k]);
            m_platePaneOverlays[k]->setShowsPicture(panesShown && !cameras[k].isEmpty());
            m_platePaneOverlays[k]->refresh();
        }
    }
    for (PlateMarkingOverlay *tile : m_plateTileOverlays)
        tile->refresh();
}

void ViewerView::repaintPlateOverlays()
{
    // The shapes and markers are drawn at the playhead's frame; nothing else of them moves.
    m_plateOverlay->update();
    for (PlateMarkingOverlay *pane : m_platePaneOverlays)
        pane->update();
    for (PlateMarkingOverlay *tile : m_plateTileOverlays)
        tile->update();
}

void ViewerView::onBlinkerTick()
{
    const auto sample = m_viewModel->currentTelemetry();
    const bool before = m_blinkerPhase;
    if (!sample || (!sample->blinkerLeft && !sample->blinkerRight))
        m_blinkerPhase = true;
    else
        m_blinkerPhase = !m_blinkerPhase;
    // While playing the overlays follow the smoothing tick anyway; paused, a turn signal still
    // flashes, so the new phase is drawn now.
    if (m_blinkerPhase != before && !m_viewModel->isPlaying())
        refreshOverlays();
    updateAnimationTimers();
}

std::array<double, 3> ViewerView::smoothingTarget() const
{
    const auto sample = m_viewModel->currentTelemetry();
    // A value the car did not send (not a number) rests the meter at its middle.
    const auto g = [](float v) { return std::isfinite(v) ? double(v) / 9.81 : 0.0; };
    if (!sample)
        return {0, 0, 0};
    return {-g(sample->accelX), g(sample->accelY), -g(sample->accelZ)};
}

void ViewerView::onSmoothingTick()
{
    const auto [x, y, z] = smoothingTarget();
    const double moved = std::fabs(x - m_smoothX) + std::fabs(y - m_smoothY) + std::fabs(z - m_smoothZ);
    const bool playing = m_viewModel->isPlaying();
    if (!playing && moved <= 1e-4) {
        // Settled: the last step lands on the sample's values.
        m_smoothX = x;
        m_smoothY = y;
        m_smoothZ = z;
    } else {
        m_smoothX += (x - m_smoothX) * 0.15;
        m_smoothY += (y - m_smoothY) * 0.15;
        m_smoothZ += (z - m_smoothZ) * 0.15;
    }
    // The playhead text and the overlays follow playback at the same rate; paused, only while
    // the meters ease or the replay badge pulses.
    if (playing) {
        refreshControlBar();
        refreshOverlays();
    } else if (moved > 0 || isShowingReplay()) {
        refreshOverlays();
    }
    updateAnimationTimers();
}

void ViewerView::updateAnimationTimers()
{
    const bool playing = m_viewModel->isPlaying();
    const auto [x, y, z] = smoothingTarget();
    const bool easing = x != m_smoothX || y != m_smoothY || z != m_smoothZ;
    const bool smoothing = playing || easing || isShowingReplay();
    if (smoothing && !m_smoothingTimer.isActive())
        m_smoothingTimer.start();
    else if (!smoothing && m_smoothingTimer.isActive())
        m_smoothingTimer.stop();
    const auto sample = m_viewModel->currentTelemetry();
    const bool blinking = playing || (sample && (sample->blinkerLeft || sample->blinkerRight));
    if (blinking && !m_blinkerTimer.isActive()) {
        m_blinkerTimer.start();
    } else if (!blinking && m_blinkerTimer.isActive()) {
        m_blinkerTimer.stop();
        m_blinkerPhase = true; // the next signal starts lit
    }
}

void ViewerView::showRippleDeleteAlert()
{
    const QString text = m_viewModel->rippleDeleteError();
    if (text.isEmpty() || m_rippleAlert)
        return;
    // Window-modal; closing it by any means clears the refusal.
    m_rippleAlert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Ripple Delete"), text, QMessageBox::Ok, this);
    m_rippleAlert->setTextFormat(Qt::PlainText);
    m_rippleAlert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_rippleAlert, &QMessageBox::finished, this,
            [this] { m_viewModel->setRippleDeleteError(QString()); });
    m_rippleAlert->open();
}

void ViewerView::bindUndoCoordinator(UndoCoordinator &coordinator)
{
    m_viewModel->bindUndoCoordinator(coordinator);
}
