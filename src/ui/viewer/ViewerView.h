#pragma once

// moc cannot parse the C++20 headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "ui/viewer/CameraGridModel.h"
#include "ui/viewer/ControlBarModel.h"
#include "ui/viewer/KeyPress.h"
#include "ui/viewer/ScrollGesture.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerKeyHandler.h"
#endif

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AudioMixPanelView;
class AudioPanelServices;
class CameraStripView;
struct EditSegment;
class QUuid;
class EditTimeline;
struct TimelineInputs;
class LUTPanelModel;
class LUTPanelView;
class MiniMapControl;
class PlateMarkingOverlay;
class PlateMarkingSession;
class StreetMapNotice;
class QLabel;
class QScrollArea;
class UndoCoordinator;
class UserDefaults;
class VideoView;
class ViewerMoments;
struct MomentMark;
class ViewerMiniMap;
class ViewerOverlayView;
class ViewerPreviewHost;
class ViewerViewModel;

// The window of one open event: the main camera view with its overlays, the edit timeline's
// place, the camera strip and the control bar. Owns the event's ViewerViewModel; every edit
// goes through it. Keeps presentation state only (trim mode, overlays' animation, the scroll
// gesture). Keys go through KeyPress and the pure key table; the wheel over the main view
// through ScrollGesture.
//
// The main view is one VideoView whose sink follows the active camera; the strip's six views
// show every player's sink. A camera switch only changes which sink is painted: no player,
// decoder or view is created. GUI thread only.
class ViewerView : public QWidget
{
    Q_OBJECT

  public:
    ViewerView(std::unique_ptr<ViewerViewModel> viewModel, UserDefaults &defaults, QWidget *parent = nullptr);
    ~ViewerView() override;

    ViewerViewModel &viewModel() const { return *m_viewModel; }

    // The fonts a viewer draws with at the same sizes in every window (those of the picture's
    // bar and gauges grow with it): what the program loads ahead while it is idle.
    static QList<QFont> fixedFonts();

    // Routes the Edit menu's Undo and Redo to this event while the window lives. The menu's
    // shortcuts take the keys first, so undo runs once whichever path a key takes.
    void bindUndoCoordinator(UndoCoordinator &coordinator);

    // The wall-clock time at the timeline's zero, from the file and folder names.
    std::optional<QDateTime> eventStartDate() const;
    // The playhead: the master player's position while playing, else the model's.
    MediaTime playheadTime() const;
    bool isShowingReplay() const;

    // The view state other parts read and the tests drive.
    double timelineZoom() const { return m_timelineZoom; }
    void setTimelineZoom(double zoom);
    bool isTrimModeEnabled() const { return m_trimMode; }
    bool isRenamingEvent = false;
    bool showSendToCompilation = false;
    bool showAnglePicker = false;
    bool showTrashClipsDialog = false;
    bool showExportDialog = false;
    bool showLUTPanel = false;
    bool showAudioPanel = false;

    // Handles one key press as the window does; answers whether it was handled.
    bool handleKeyPress(const KeyPress &press);
    // What Esc ends before it leaves the viewer: a drag on the timeline (cancelled), else trimming
    // and marking plates. Whether there was anything to end.
    bool endMode();
    void runCommand(ViewerControlBar::Command command);
    void jump(double seconds);
    void scrollStep(double delta, bool updatingTime);

    // The event's moments (the window's, which outlives the view): marked on the timeline's ruler
    // and the targets of the moment keys. Without them the view shows none.
    void setMoments(ViewerMoments *moments);
    // The shown moments placed on the edit timeline as it stands, in timeline order.
    std::vector<MomentMark> momentMarks() const;

    // --- The edit timeline under the cameras (ViewerViewTimeline.cpp) ---
    EditTimeline *editTimeline() const { return m_timeline; }
    // What the timeline shows now, from the model and this view's state.
    TimelineInputs timelineInputs() const;
    // The strip's height: 94 points plus the audio lanes shown.
    int timelineHeight() const;
    // The timeline's scroll step: seeks while playing (0.2 s or more away), steps frames while
    // paused.
    void scrollScrub(const MediaTime &target);
    // A segment is being trimmed or slipped: the duration follows; a replay is shown on its own
    // camera at the dragged source time (and, slipping, its out frame as a still).
    void previewSegmentTrim(const EditSegment &segment, const MediaTime &sourceTime);
    // A trim or slip of the timeline ended: the previews moved single cameras, so every camera, the
    // active one and the telemetry are brought to the edit as it now stands at the playhead.
    void trimGestureEnded();
    void deleteTimelinePlate(const QUuid &id);

    VideoView *mainVideoView() const { return m_mainView; }
    ViewerOverlayView *overlayView() const { return m_overlay; }
    CameraStripView *cameraStrip() const { return m_strip; }
    ViewerControlBar *controlBar() const { return m_controlBar; }
    // The plate and face blur tools over the main camera view, and over the strip's tiles (in
    // strip order); all of them share one marking state.
    PlateMarkingOverlay *plateOverlay() const { return m_plateOverlay; }
    PlateMarkingOverlay *plateTileOverlay(int index) const { return m_plateTileOverlays[size_t(index)]; }
    // Over the left and right panes of the trim and slip previews, for the cameras they show.
    PlateMarkingOverlay *platePaneOverlay(int index) const { return m_platePaneOverlays[size_t(index)]; }
    // The colour-grade popover of the control bar (ViewerViewLUT.cpp): its rules live as long
    // as the view, the popover only while it shows.
    LUTPanelModel &lutPanelModel() const { return *m_lutModel; }
    LUTPanelView *lutPanel() const { return m_lutPanel; }
    void setShowLUTPanel(bool show);

    // Which tool panels the window can show; asked at every refresh of the control bar. Unset:
    // none (a bare view hosts no sheets). Setting it updates the bar at once, so a control
    // the window hosts is usable from the view's first frame.
    void setToolPanels(std::function<ViewerToolPanels()> panels)
    {
        m_toolPanels = std::move(panels);
        refreshControlBar();
    }

    // The folder is gone to the Trash: no save is flushed into it when the window closes.
    void setEventTrashed() { m_eventTrashed = true; }

    // A screen in place of the cameras (the notice of encrypted footage without its keys): it
    // covers the camera row, and the strip of camera tiles, the timeline and the control bar are
    // hidden while it shows. The view takes it over (an earlier one is deleted); null: the
    // cameras again.
    void setStageCover(QWidget *cover);
    QWidget *stageCover() const { return m_stageCover; }

    // Refreshes every part from the model now (the window does it on every change).
    void refresh();

    // The audio mix panel in the camera strip's place (ViewerViewAudio.cpp). The services are
    // the window's; the panel is made the first time it is shown.
    void setAudioPanelServices(std::unique_ptr<AudioPanelServices> services);
    void setShowAudioPanel(bool show);
    AudioMixPanelView *audioPanel() const { return m_audioPanel; }
    // The trim, slip and LUT compare modes of the main view and their view state; the mini-map.
    ViewerPreviewHost &previews() const { return *m_previews; }
    ViewerMiniMap &miniMap() const { return *m_miniMap; }
    // The mini-map's pointer handling over its square, and the notice above the cameras that the
    // street map cannot be drawn (null until first needed).
    MiniMapControl *miniMapControl() const { return m_miniMapControl; }
    StreetMapNotice *streetMapNotice() const { return m_streetMapNotice; }

  signals:
    // A sheet's flag was raised (angle picker, trash of minute files, export); the sheets
    // themselves are hosted by the window's owner.
    void sheetRequested(const QString &name);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The camera row changes size on its own when a row under it opens or closes (the audio
    // panel, the timeline's lanes): the picture and its overlays are laid out again.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildLayout();
    void layoutCameraArea();
    void refreshMainView();
    void refreshStrip();
    void refreshAudioPanel();
    void refreshControlBar();
    void refreshOverlays();
    // Everything but the timeline's inputs (which the settings, the playing state and the
    // telemetry do not change); the timeline gets the playhead only.
    void refreshAllButTimeline();
    // A playhead tick: only what depends on the time.
    void refreshForPlayhead();
    void repaintPlateOverlays();
    void buildTimeline();
    void refreshTimeline();
    void runDeferred(const ViewerKeyAction &action);
    void runAction(const ViewerKeyAction &action);
    void pauseTakingPlayhead();
    // Space and the Play button: pauses, or plays at the rate the speed menu shows.
    void togglePlayback();
    void stepFrames(int frames);
    void onBlinkerTick();
    void onSmoothingTick();
    // The G-meter's eased values' target: the sample under the playhead in g.
    std::array<double, 3> smoothingTarget() const;
    // Paused, the animation timers run only while something moves (the G-meter easing, the
    // replay badge's pulse, a turn signal flashing); playing, they always run.
    void updateAnimationTimers();
    bool setting(const char *key, bool fallback) const;
    ViewerToolPanels availablePanels() const { return m_toolPanels ? m_toolPanels() : ViewerToolPanels{}; }
    std::function<ViewerToolPanels()> m_toolPanels;
    void showRippleDeleteAlert();

    std::unique_ptr<ViewerViewModel> m_viewModel;
    UserDefaults &m_defaults;

    QWidget *m_cameraArea = nullptr;
    VideoView *m_mainView = nullptr;
    QLabel *m_placeholder = nullptr;
    ViewerOverlayView *m_overlay = nullptr;
    EditTimeline *m_timeline = nullptr;
    PlateMarkingSession *m_plateSession = nullptr;
    PlateMarkingOverlay *m_plateOverlay = nullptr;
    std::array<PlateMarkingOverlay *, 6> m_plateTileOverlays{};
    std::array<PlateMarkingOverlay *, 2> m_platePaneOverlays{}; // the trim and slip previews' panes
    void refreshPlateOverlays();
    LUTPanelModel *m_lutModel = nullptr;
    LUTPanelView *m_lutPanel = nullptr; // while the popover lives
    void buildLUTPanelModel();
    CameraStripView *m_strip = nullptr;
    ViewerControlBar *m_controlBar = nullptr;

    bool m_eventTrashed = false;
    double m_timelineZoom = 1.0;
    bool m_trimMode = false;
    bool m_trimGestureOpen = false; // a timeline trim or slip began and has not ended
    bool m_blinkerPhase = true;
    double m_smoothX = 0, m_smoothY = 0, m_smoothZ = 0;
    ScrollGesture m_scroll;
    QTimer m_blinkerTimer;
    QTimer m_smoothingTimer;
    QPointer<QMessageBox> m_rippleAlert;
    std::unique_ptr<AudioPanelServices> m_audioServices;
    AudioMixPanelView *m_audioPanel = nullptr;
    QScrollArea *m_audioPanelScroll = nullptr; // holds the panel: it scrolls when the column is short
    void capAudioPanelHeight();
    ViewerPreviewHost *m_previews = nullptr;
    ViewerMiniMap *m_miniMap = nullptr;
    MiniMapControl *m_miniMapControl = nullptr;
    StreetMapNotice *m_streetMapNotice = nullptr;
    void placeMiniMapControl();
    void refreshStreetMapNotice();
    QPointer<ViewerMoments> m_moments;
    QPointer<QWidget> m_stageCover;
};
