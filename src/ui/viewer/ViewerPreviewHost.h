#pragma once

#ifndef Q_MOC_RUN
#include "platform/MediaTime.h"
#include "ui/viewer/CameraGridModel.h"
#include "ui/viewer/LUTCompareController.h"
#include "ui/viewer/LUTPreviewSwitch.h"
#include "ui/viewer/TrimPreviewController.h"
#endif

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class ICameraPlayer;
class LUTCompareView;
class SlipStillLoader;
class TrimSlipPreviewView;
class UserDefaults;
class VideoView;
class Scheduler;
class ViewerView;
class ViewerViewModel;

// What the main camera view shows besides the normal picture: the trim and slip previews while
// the edit timeline trims a cut or slips a segment, and the LUT compare view while the LUT panel
// is open with a LUT active. Holds the view state those read (the cut being trimmed, the frames
// trimmed, the segment being slipped), drives the players for them (the trim preview's exact
// seeks, the split mirror through the LUT preview switch) and loads the slip still on a worker.
//
// The main view itself is never rebuilt: the LUT compare view is a layer over it, the previews
// a widget in its place that shows the cameras' own sinks. GUI thread only; owned by ViewerView.
class ViewerPreviewHost : public QObject
{
    Q_OBJECT

  public:
    // The model's split mirror: its player (null: none), whether it is ready, and its set-up and
    // tear-down.
    struct SplitMirrorAccess {
        std::function<ICameraPlayer *()> player;
        std::function<bool()> ready;
        std::function<void()> setUp;
        std::function<void()> tearDown;
    };

    ViewerPreviewHost(ViewerView &view, ViewerViewModel &viewModel, UserDefaults &defaults,
                      QWidget *cameraArea, VideoView *mainView, Scheduler &scheduler);
    ~ViewerPreviewHost() override;

    // Replaces the model's split mirror calls (tests).
    void setSplitMirrorAccess(SplitMirrorAccess access);

    // --- View state written by the edit timeline ---
    std::optional<int> trimmingCutIndex() const { return m_trimmingCutIndex; }
    std::optional<int> trimFrameDelta() const { return m_trimFrameDelta; }
    std::optional<int> slippingSegmentIdx() const { return m_slippingSegmentIdx; }
    void setTrimmingCutIndex(std::optional<int> index);
    void setTrimFrameDelta(std::optional<int> frames);
    // None ends the slip and forgets its still.
    void setSlippingSegmentIdx(std::optional<int> index);
    // Asks for the still of a camera's frame at a source time (the slip drag calls it as well).
    void loadSlipOutFrameImage(const QString &camera, const MediaTime &sourceTime);

    // --- LUT preview ---
    void applyLUTPreviewMode();
    // The window came on screen: with the grade stored as bypassed, no camera shows it (also
    // once the event's LUT, read on a worker, arrives later).
    void shown();
    // The event was read again (after a folder rename): its new players get the preview state
    // the settings ask for. A split mirror is made only while the compare view shows it.
    void eventReopened();
    bool mirrorTransitionActive() const { return m_switch.mirrorTransitionActive(); }

    // The mode the main view is in; refresh() recomputes it and updates the widgets.
    cameragrid::MainViewMode mode() const { return m_mode; }
    void refresh();
    // The 16:9 picture frame in the camera area.
    void layout(const QRect &picture);
    // Scrolling over the picture steps frames in the normal view (playhead kept) and in the
    // compare view (playhead taken from the master player), not in the previews.
    std::optional<bool> scrollUpdatesTime() const;
    bool showsNormalView() const { return m_mode == cameragrid::MainViewMode::normal; }

    LUTCompareView *lutCompareView() const { return m_compare; }
    TrimSlipPreviewView *previewView() const { return m_preview; }
    SlipStillLoader &slipStill() const { return *m_still; }

  private:
    cameragrid::MainViewMode computeMode() const;
    void refreshCompare(bool shown);
    void refreshPreview();
    void resizeSinksAgain();
    ICameraPlayer *mirrorPlayer() const;
    void removeGradeFromPlayers();
    bool bypassed() const;
    bool mirrorOfAnotherCamera() const;

    ViewerView &m_view;
    ViewerViewModel &m_vm;
    UserDefaults &m_defaults;
    VideoView *m_mainView;
    LUTCompareView *m_compare = nullptr;
    TrimSlipPreviewView *m_preview = nullptr;
    SlipStillLoader *m_still = nullptr;
    SplitMirrorAccess m_mirror;
    LUTPreviewSwitch m_switch;
    LUTCompareController m_compareController;
    TrimPreviewController m_trimController;
    std::optional<int> m_trimmingCutIndex;
    std::optional<int> m_trimFrameDelta;
    std::optional<int> m_slippingSegmentIdx;
    cameragrid::MainViewMode m_mode = cameragrid::MainViewMode::normal;
    bool m_shown = false;
    bool m_mirrorRestartPending = false;
};
