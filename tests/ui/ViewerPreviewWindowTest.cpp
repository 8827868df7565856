// The real viewer window offscreen over generated footage, in the main view's other modes: the
// LUT compare view with the model's split mirror, the trim preview seeking the two sides of a
// cut, and the slip preview with its still.
#include "model/LUTData.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/LUTCompareView.h"
#include "ui/viewer/TrimSlipPreviewView.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/SlipStillLoader.h"
#include "viewer/ViewerViewModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace viewer_preview_window_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

// A cube that only darkens red, so graded and ungraded pictures differ.
LUTData cube()
{
    QByteArray text = "TITLE \"Dim\"\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += QByteArray::number(r * 0.5) + ' ' + QByteArray::number(g) + ' ' +
                        QByteArray::number(b) + '\n';
    LUTParseResult parsed = LUTData::parseCubeBytes(text, "/luts/dim.cube");
    EXPECT_TRUE(parsed.ok());
    return parsed.takeLut();
}

struct Fixture {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ViewerWindow> window;

    // The window's last saves land before the folder goes (a failed write would stay in the
    // shared writer for a later test's flush to report).
    ~Fixture()
    {
        window.reset();
        OrderedFileWriter::shared()->flushAll();
    }

    bool open(bool bypassed = false)
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        spec.minutes = 2;
        spec.secondsPerMinute = 2;
        spec.fps = 10;
        spec.cameras = {"front", "back"};
        spec.frameNumbers = true;
        folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
        if (folder.isEmpty())
            return false;
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        if (bypassed)
            defaults->setBool("lutBypassed", true);
        window = std::make_unique<ViewerWindow>(folder, *defaults, AppPools::current());
        window->resize(1100, 800);
        window->show();
        if (!waitUntil([&] { return window->view() != nullptr; }))
            return false;
        ViewerViewModel &vm = window->view()->viewModel();
        return waitUntil([&] {
            for (const QString &label : vm.cameraRig().labels())
                if (vm.cameraRig().player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
                    return false;
            return vm.cameraRig().labels().size() == 2;
        });
    }
};

int frameNumber(VideoSink *sink)
{
    return sample::readFrameNumber(sink->latest().image).value_or(-1000);
}

} // namespace

TEST(ViewerPreviewWindow, CompareViewWithTheSplitMirror)
{
    Fixture f;
    ASSERT_TRUE(f.open());
    ViewerView &view = *f.window->view();
    ViewerViewModel &vm = view.viewModel();
    ViewerPreviewHost &host = view.previews();
    ICameraPlayer *front = vm.cameraRig().player("Front");
    vm.lutState().setLutSlots({cube(), std::nullopt, std::nullopt});
    vm.lutState().setActiveLUTIndex(0);
    EXPECT_EQ(host.mode(), cameragrid::MainViewMode::normal);

    // The panel opens: the compare view comes up over the graded main view and the model makes
    // the mirror; once ready, its ungraded picture fills the left half.
    view.showLUTPanel = true;
    view.refresh();
    EXPECT_EQ(host.mode(), cameragrid::MainViewMode::lutCompare);
    EXPECT_TRUE(host.lutCompareView()->isVisible());
    EXPECT_TRUE(view.mainVideoView()->isVisible());
    EXPECT_EQ(view.mainVideoView()->sink(), front->videoSink());
    ASSERT_TRUE(waitUntil([&] { return vm.splitMirrorReady(); }, 60000));
    ICameraPlayer *mirror = vm.splitMirrorPlayer();
    ASSERT_TRUE(mirror);
    EXPECT_EQ(host.lutCompareView()->mirrorSink(), mirror->videoSink());
    EXPECT_TRUE(host.lutCompareView()->layers().mirrorShown);
    EXPECT_TRUE(front->filter());
    EXPECT_FALSE(mirror->filter());
    // The mirror is the same footage at the same place.
    EXPECT_TRUE(
        waitUntil([&] { return frameNumber(mirror->videoSink()) == frameNumber(front->videoSink()); }, 60000))
        << frameNumber(mirror->videoSink()) << " " << frameNumber(front->videoSink());
    // The camera players were not rebuilt for it.
    EXPECT_EQ(vm.cameraRig().player("Front"), front);

    // Switching the camera in the compare view: the mirror follows the camera shown.
    vm.switchCamera("Rear");
    EXPECT_EQ(view.mainVideoView()->sink(), vm.cameraRig().player("Rear")->videoSink());
    ASSERT_TRUE(
        waitUntil([&] { return vm.splitMirrorReady() && vm.splitMirrorCameraLabel() == "Rear"; }, 60000));
    EXPECT_EQ(host.lutCompareView()->mirrorSink(), vm.splitMirrorPlayer()->videoSink());
    vm.undo();
    ASSERT_TRUE(
        waitUntil([&] { return vm.splitMirrorReady() && vm.splitMirrorCameraLabel() == "Front"; }, 60000));

    // Full frame: graded at once, the mirror shown whole for the hand-over, then gone.
    f.defaults->setString("lutSplitMode", "full");
    EXPECT_TRUE(host.mirrorTransitionActive());
    EXPECT_TRUE(host.lutCompareView()->layers().handOverLayer);
    ASSERT_TRUE(waitUntil([&] { return !vm.splitMirrorPlayer(); }, 60000));
    EXPECT_FALSE(host.mirrorTransitionActive());
    EXPECT_FALSE(host.lutCompareView()->mirrorSink());

    // Bypassed: no camera carries the grade, the label says so.
    f.defaults->setBool("lutBypassed", true);
    EXPECT_FALSE(front->filter());
    EXPECT_FALSE(vm.cameraRig().player("Rear")->filter());
    // The panel closes while bypassed: the grade stays off; un-bypassed, the normal view grades.
    view.showLUTPanel = false;
    view.refresh();
    EXPECT_EQ(host.mode(), cameragrid::MainViewMode::normal);
    EXPECT_FALSE(host.lutCompareView()->isVisible());
    EXPECT_FALSE(front->filter());
    view.showLUTPanel = true;
    f.defaults->setBool("lutBypassed", false);
    view.refresh();
    view.showLUTPanel = false;
    view.refresh();
    EXPECT_TRUE(front->filter());
    EXPECT_TRUE(waitUntil([&] { return !vm.splitMirrorPlayer(); }, 60000));
    pumpFor(200); // a publication cancelled by the tear-down never lands
    EXPECT_FALSE(vm.splitMirrorPlayer());

    // The LUT is cleared while the mirror shows: the view goes from inside the model's
    // notification, and the mirror is dropped safely after it.
    f.defaults->setString("lutSplitMode", "vertical");
    vm.lutState().setActiveLUTIndex(0);
    view.showLUTPanel = true;
    view.refresh();
    ASSERT_TRUE(waitUntil([&] { return vm.splitMirrorReady(); }, 60000));
    vm.lutState().setActiveLUTIndex(std::nullopt);
    EXPECT_EQ(host.mode(), cameragrid::MainViewMode::normal);
    EXPECT_TRUE(waitUntil([&] { return !vm.splitMirrorPlayer(); }, 60000));
}

TEST(ViewerPreviewWindow, TrimAndSlipPreviewsOnTheCamerasOwnPlayers)
{
    Fixture f;
    ASSERT_TRUE(f.open());
    ViewerView &view = *f.window->view();
    ViewerViewModel &vm = view.viewModel();
    ViewerPreviewHost &host = view.previews();
    ICameraPlayer *front = vm.cameraRig().player("Front");
    ICameraPlayer *rear = vm.cameraRig().player("Rear");

    // A cut at 1.5 s from Front to Rear.
    vm.seek(MediaTime(900, 600));
    vm.switchCamera("Rear");
    ASSERT_EQ(vm.editSegments().size(), 2u);
    vm.seek(MediaTime(300, 600));
    vm.play();
    ASSERT_TRUE(waitUntil([&] { return vm.isPlaying(); }, 60000));

    // Trimming the cut pauses and shows Front one frame before it beside Rear at it.
    host.setTrimmingCutIndex(1);
    host.setTrimFrameDelta(-2);
    EXPECT_FALSE(vm.isPlaying());
    EXPECT_EQ(host.mode(), cameragrid::MainViewMode::trimPreview);
    EXPECT_FALSE(view.mainVideoView()->isVisible());
    TrimSlipPreviewView &preview = *host.previewView();
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.leftView()->sink(), front->videoSink());
    EXPECT_EQ(preview.rightView()->sink(), rear->videoSink());
    EXPECT_EQ(preview.state().leftTitle, "OUT");
    EXPECT_EQ(preview.state().trimFrameDelta, -2);
    EXPECT_TRUE(waitUntil(
        [&] { return frameNumber(front->videoSink()) == 14 && frameNumber(rear->videoSink()) == 15; }, 60000))
        << frameNumber(front->videoSink()) << " " << frameNumber(rear->videoSink());
    // The timeline moves the cut two frames later: both sides follow.
    std::vector<EditSegment> moved = vm.editSegments();
    moved[0].endTime = MediaTime(1020, 600);
    moved[1].startTime = MediaTime(1020, 600);
    vm.setEditSegments(moved);
    EXPECT_TRUE(waitUntil(
        [&] { return frameNumber(front->videoSink()) == 16 && frameNumber(rear->videoSink()) == 17; }, 60000))
        << frameNumber(front->videoSink()) << " " << frameNumber(rear->videoSink());
    // The trim ends: the normal view is back with the active camera, nothing rebuilt.
    host.setTrimmingCutIndex(std::nullopt);
    EXPECT_EQ(host.mode(), cameragrid::MainViewMode::normal);
    EXPECT_TRUE(view.mainVideoView()->isVisible());
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(vm.cameraRig().player("Front"), front);
    // The panes had asked the sinks for their size; the views showing them ask again.
    const QSize mainPixels = (QSizeF(view.mainVideoView()->size()) * view.devicePixelRatioF()).toSize();
    ICameraPlayer *active = vm.cameraRig().player(vm.activeCameraLabel());
    ICameraPlayer *other = active == front ? rear : front;
    EXPECT_EQ(active->videoSink()->targetSize(), mainPixels);
    EXPECT_NE(other->videoSink()->targetSize(),
              (QSizeF(preview.rightView()->size()) * view.devicePixelRatioF()).toSize());
    EXPECT_NE(other->videoSink()->targetSize(), mainPixels);

    // Slipping the first segment: its camera live beside the still of its last frame.
    host.setSlippingSegmentIdx(0);
    EXPECT_EQ(host.mode(), cameragrid::MainViewMode::slipPreview);
    EXPECT_EQ(preview.leftView()->sink(), front->videoSink());
    EXPECT_EQ(preview.state().leftTitle, "IN");
    EXPECT_EQ(preview.state().rightTitle, "OUT");
    ASSERT_TRUE(waitUntil([&] { return host.slipStill().image().has_value(); }, 60000));
    EXPECT_FALSE(preview.showsSpinner());
    const auto still = sample::readFrameNumber(*host.slipStill().image());
    ASSERT_TRUE(still);
    EXPECT_TRUE(*still == 16 || *still == 17) << *still;
    // The slip ends: the still is forgotten, so the next slip starts with the spinner.
    host.setSlippingSegmentIdx(std::nullopt);
    EXPECT_FALSE(host.slipStill().image());
    // The second segment is open-ended: no still is asked for.
    host.setSlippingSegmentIdx(1);
    EXPECT_TRUE(preview.showsSpinner());
    host.setSlippingSegmentIdx(std::nullopt);
}

TEST(ViewerPreviewWindow, AStoredBypassHoldsFromTheStart)
{
    Fixture f;
    ASSERT_TRUE(f.open(/*bypassed=*/true));
    ViewerViewModel &vm = f.window->view()->viewModel();
    ICameraPlayer *front = vm.cameraRig().player("Front");
    // The event's LUT arrives after the window is up (read on a worker): still not shown.
    vm.lutState().setLutSlots({cube(), std::nullopt, std::nullopt});
    vm.lutState().setActiveLUTIndex(0);
    QApplication::processEvents();
    EXPECT_FALSE(front->filter());
    EXPECT_FALSE(vm.cameraRig().player("Rear")->filter());
    // Un-bypassed from the compare view, the grade comes back when the panel closes.
    ViewerView &view = *f.window->view();
    view.showLUTPanel = true;
    f.defaults->setBool("lutBypassed", false);
    view.showLUTPanel = false;
    view.refresh();
    QApplication::processEvents();
    EXPECT_TRUE(front->filter());
}

} // namespace viewer_preview_window_test
