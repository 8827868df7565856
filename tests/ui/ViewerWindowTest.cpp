// The real viewer window offscreen over generated footage: open, play a second, check what
// is shown.
#include "ui/viewer/ViewerWindow.h"
#include "platform/AppPools.h"
#include "platform/DetachedThread.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ProcessThreads.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerTimeText.h"
#include "ui/viewer/ViewerView.h"
#include "viewer/MiniMapModel.h"
#include "viewer/ViewerViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QThread>

#include <optional>
#include <set>

namespace viewer_window_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

void press(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(ViewerWindow, PlaysOneSecondOfRealFootageWithItsOverlays)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back", "left_repeater"};
    spec.frameNumbers = true;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));

    auto owned = std::make_unique<ViewerWindow>(folder, defaults, AppPools::current());
    ViewerWindow &window = *owned;
    window.resize(1100, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &label : vm.cameraRig().labels())
            if (vm.cameraRig().player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
                return false;
        return true;
    }));
    EXPECT_EQ(vm.cameraRig().labels().size(), 3);
    ICameraPlayer *front = vm.cameraRig().player("Front");
    ASSERT_TRUE(front);
    EXPECT_EQ(view.mainVideoView()->sink(), front->videoSink());

    // Space plays (on the next turn); paused once the clock has run about a second (however long
    // the start takes on a loaded machine), the picture has moved on about 10 frames, to the
    // paused time's frame.
    press(&view, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return vm.isPlaying(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return vm.currentTime().seconds() >= 0.9; }, 60000));
    press(&view, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !vm.isPlaying(); }, 60000));
    const double paused = vm.currentTime().seconds();
    // A frame already decoded may still land.
    VideoSink::Frame frame;
    std::optional<int> number;
    const bool settled = waitUntil([&] {
        frame = front->videoSink()->latest();
        number = frame.image.isNull() ? std::nullopt : sample::readFrameNumber(frame.image);
        return number && std::abs(paused - *number / 10.0) <= 0.25;
    });
    ASSERT_TRUE(number);
    EXPECT_TRUE(settled) << "paused at " << paused << " s, showing frame " << *number;
    EXPECT_GE(*number, 7);
    EXPECT_EQ(vm.currentTime().seconds(), paused);
    // What the main view paints is that frame.
    {
        VideoView &main = *view.mainVideoView();
        const QImage painted = main.grab().toImage();
        const QRectF picture =
            VideoView::frameRect(QSizeF(frame.image.size()), QSizeF(main.size()), VideoSink::AspectMode::fit);
        const double dpr = painted.devicePixelRatio();
        const QRect inPixels(QPointF(picture.topLeft() * dpr).toPoint(),
                             QSizeF(picture.size() * dpr).toSize());
        EXPECT_EQ(sample::readFrameNumber(painted.copy(inPixels.adjusted(1, 1, -1, -1))), number);
    }
    view.refresh();
    EXPECT_EQ(view.controlBar()->timeText(), viewertext::formatTimecode(vm.currentTime()));
    EXPECT_NE(view.controlBar()->timeText(), "0:00.00");

    // Overlays: the date of the frame (from the names), the camera pill, the bar and the map.
    const ViewerOverlayLayout layout = view.overlayView()->currentLayout();
    EXPECT_TRUE(layout.timestamp);
    EXPECT_TRUE(layout.cameraLabel);
    EXPECT_TRUE(layout.telemetryBar);
    EXPECT_TRUE(layout.energyBar);
    EXPECT_FALSE(layout.replayBadge);
    // The mini-map follows the car and rests once playback stopped.
    EXPECT_TRUE(layout.map);
    EXPECT_FALSE(view.overlayView()->state().map.isNull());
    EXPECT_TRUE(view.miniMap().model().mapInitialized());
    EXPECT_TRUE(waitUntil([&] { return !view.miniMap().frameTimerRunning(); }, 60000));
    // In the locale's own format (12 or 24 hours): minutes and seconds read the same in both.
    const QString wall = QTime(9, 0, 0).addSecs(int(vm.currentTime().seconds())).toString("mm:ss");
    EXPECT_TRUE(view.overlayView()->state().timestampText.contains(wall)) << wall.toStdString();
    EXPECT_EQ(view.overlayView()->state().cameraLabel, "Front");

    // The strip: six tiles in order, Rear has a player, Left Pillar is a placeholder.
    const auto &tiles = view.cameraStrip()->tiles();
    EXPECT_EQ(tiles[3].label, "Rear");
    EXPECT_TRUE(tiles[3].hasPlayer);
    EXPECT_FALSE(tiles[1].hasPlayer);
    EXPECT_TRUE(tiles[2].active);

    // Key 4 makes Rear active: the main view shows Rear's sink, no player is built.
    ICameraPlayer *rear = vm.cameraRig().player("Rear");
    press(&view, Qt::Key_4);
    EXPECT_EQ(vm.activeCameraLabel(), "Rear");
    EXPECT_EQ(view.mainVideoView()->sink(), rear->videoSink());
    EXPECT_EQ(vm.cameraRig().player("Front"), front);
    EXPECT_EQ(vm.cameraRig().player("Rear"), rear);
    EXPECT_TRUE(view.cameraStrip()->tiles()[3].active);
    // Ctrl-Z undoes the switch through the one undo path.
    press(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(vm.activeCameraLabel(), "Front");
    EXPECT_EQ(view.mainVideoView()->sink(), front->videoSink());

    // A refused ripple delete shows its alert; closing it clears the refusal.
    vm.setRippleDeleteError("Set both In and Out first.");
    auto *alert = view.findChild<QMessageBox *>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Set both In and Out first.");
    alert->reject();
    pumpFor(50);
    EXPECT_TRUE(vm.rippleDeleteError().isEmpty());

    // An edit waits for its save; the event goes to the Trash; closing writes nothing into the
    // trashed folder and does not create it again.
    press(&view, Qt::Key_4);
    const QString trashed = dir.filePath("trashed");
    ASSERT_TRUE(QDir().rename(folder, trashed));
    const QByteArray sidecarBefore = [&] {
        QFile f(trashed + "/.vantorelpro");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    window.eventWasTrashed();
    owned.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    QFile after(trashed + "/.vantorelpro");
    EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), sidecarBefore);
}

// The window's first picture is drawn before the cameras' threads start decoding beside it: on a
// machine of two cores, six first decodes would otherwise stretch that paint several times over.
TEST(ViewerWindow, ItsCamerasStartDecodingOnceTheWindowHasPaintedThem)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the threads are read from the system's list on Linux only";
#else
    GeneratedEvent event(QTime(9, 0, 0));
    ASSERT_FALSE(event.folder.isEmpty());
    const QList<QByteArray> names{"vp-decode", "vp-demux"};
    const auto newThreads = [&names](const std::set<int> &before) {
        int count = 0;
        for (const process_threads::Thread &thread : process_threads::list(names))
            count += before.count(thread.id) == 0 ? 1 : 0;
        return count;
    };
    // The players' threads at the picture's first paint (a window closed by an earlier test may
    // still have some ending).
    struct FirstPaint : QObject {
        std::function<int()> count;
        std::optional<int> threadsThen;
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            if (!threadsThen && e->type() == QEvent::Paint && qobject_cast<VideoView *>(watched))
                threadsThen = count();
            return false;
        }
    };
    // The players of windows closed by earlier tests end first: a decoder of one still opening its
    // codec would make threads of the same name during this test.
    ASSERT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)));
    std::set<int> before;
    for (const process_threads::Thread &thread : process_threads::list(names))
        before.insert(thread.id);
    FirstPaint firstPaint;
    firstPaint.count = [&] { return newThreads(before); };
    qApp->installEventFilter(&firstPaint);
    ViewerWindow window(event.folder, *event.defaults, AppPools::current());
    const bool ready = showReady(window, QSize(1100, 800));
    qApp->removeEventFilter(&firstPaint);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(firstPaint.threadsThen.has_value());
    EXPECT_EQ(*firstPaint.threadsThen, 0) << "threads were decoding as the picture first painted";
    EXPECT_GE(newThreads(before), 4) << "two cameras, a demuxer and a decoder each, once painted";
#endif
}

} // namespace viewer_window_test
