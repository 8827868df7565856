// The plate tools in the real viewer window over generated footage: a rectangle dragged over the
// picture becomes a blur track, and the event export blurs exactly that place.
#include "model/EventSidecarStore.h"
#include "model/ExportConfiguration.h"
#include "platform/AppPools.h"
#include "platform/FrameGrabber.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/common/VideoView.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/CameraGridModel.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/PlateMarkingOverlay.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace viewer_plate_tools_window_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

// A one-minute event of 2 s of 4:3 footage (320x240 at 10 fps, in the viewer's 16:9 frames) with
// film grain, detail for the blur to take away; the event's folder, empty on failure.
// Lands the shared writer's saves as it goes: declared just after a test's folder, it runs once
// the test's windows have closed and before the folder is removed, so no write of the test fails
// on a missing folder and stays failed for a later test's flush.
struct LandPendingWrites {
    ~LandPendingWrites() { OrderedFileWriter::shared()->flushAll(); }
};

QString writeGrainyEvent(const QTemporaryDir &dir, const QStringList &cameras)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.size = QSize(320, 240);
    spec.cameras = cameras;
    spec.bitRate = 2'000'000;
    spec.telemetry = false;
    return sample::writeEvent(dir.filePath("SavedClips"), spec);
}

void plateMouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void plateDrag(QWidget *w, QPointF from, QPointF to)
{
    plateMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i)
        plateMouse(w, QEvent::MouseMove, from + (to - from) * (i / 5.0), Qt::LeftButton);
    plateMouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The fine detail in a rectangle: the mean distance of each pixel's green from its four
// neighbours' mean. The blur takes the grain away; the encoder's own differences between two
// exports do not.
double plateDetail(const QImage &img, const QRect &r)
{
    const QRect area = r.intersected(img.rect().adjusted(1, 1, -1, -1));
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double around = (qGreen(img.pixel(x - 1, y)) + qGreen(img.pixel(x + 1, y)) +
                                   qGreen(img.pixel(x, y - 1)) + qGreen(img.pixel(x, y + 1))) /
                                  4.0;
            sum += std::abs(qGreen(img.pixel(x, y)) - around);
            ++n;
        }
    return n ? sum / n : 0;
}

// Both exports render (the blur switch on); only the blurred one is given the tracks.
std::optional<QImage> exportFirstFrame(ViewerViewModel &vm, const QString &path,
                                       const std::vector<PlateTrack> &tracks)
{
    ExportConfiguration config;
    config.blurLicensePlates = true;
    config.plateTracks = tracks;
    bool done = false;
    std::optional<ExportError> error;
    ExportRunQueue::Handlers h;
    h.finished = [&](const std::optional<ExportError> &e) {
        error = e;
        done = true;
    };
    vm.exportVideoWithOverlays(path, config, h);
    if (!waitUntil([&] { return done; }, 60000) || error)
        return std::nullopt;
    const auto frame =
        FrameGrabber::grab(path, MediaTime::zero(), FrameGrabber::withTolerance(QSize(), 0.05));
    if (!frame)
        return std::nullopt;
    return frame->image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ViewerPlateTools, ARectangleDrawnOverThePictureIsBlurredThereInTheExport)
{
    QTemporaryDir dir;
    const LandPendingWrites landed; // before the folder goes
    const QString folder = writeGrainyEvent(dir, {"front"});
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    ViewerWindow window(folder, defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1100, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_TRUE(
        waitUntil([&] { return vm.cachedVideoSize() == QSizeF(320, 240) && vm.cachedFrameRate() == 10.0f; }));

    QToolButton *plates = view.controlBar()->button(ViewerControlBar::Command::plates);
    ASSERT_TRUE(plates);
    EXPECT_TRUE(plates->isEnabled());
    EXPECT_FALSE(plates->toolTip().contains("not available"));
    view.runCommand(ViewerControlBar::Command::plates);
    ASSERT_TRUE(vm.markingPlates());
    PlateMarkingOverlay &overlay = *view.plateOverlay();
    ASSERT_TRUE(waitUntil([&] { return overlay.isVisible() && overlay.toolbarWidget()->isVisible(); }));
    EXPECT_EQ(overlay.hint(),
              "Draw to mark plate \u00b7 'New Plate' to track multiple plates \u00b7 \u2190 \u2192 to step");

    // Drag over the upper left part of the picture (below the tool bar).
    const QRectF picture = overlay.pictureRect();
    ASSERT_GT(picture.width(), 200);
    const QPointF from = picture.topLeft() + QPointF(0.15 * picture.width(), 0.2 * picture.height());
    const QPointF to = picture.topLeft() + QPointF(0.45 * picture.width(), 0.42 * picture.height());
    plateDrag(&overlay, from, to);
    ASSERT_EQ(vm.plateTracks().size(), 1u);
    const PlateTrack &track = vm.plateTracks()[0];
    EXPECT_EQ(track.cameraLabel, "Front");
    ASSERT_EQ(track.keyframes.size(), 1u);
    EXPECT_EQ(track.keyframes[0].time.timescale(), 10);
    EXPECT_EQ(overlay.markingState().activeTrackID, track.id);
    EXPECT_EQ(overlay.hint(), "Draw rect to add keyframe \u00b7 S to Stamp KF \u00b7 \u2190 \u2192 to step");
    // A drag of 10 points or less makes nothing.
    plateDrag(&overlay, from, from + QPointF(10, 40));
    EXPECT_EQ(vm.plateTracks().size(), 1u);
    EXPECT_EQ(vm.plateTracks()[0].keyframes.size(), 1u);

    // Export with and without the blur: the detail is gone where the rectangle was drawn, in the
    // export's own pixels, and kept in the mirrored place a flipped mapping would blur.
    const auto blurred = exportFirstFrame(vm, dir.filePath("blur.mp4"), vm.plateTracks());
    const auto plain = exportFirstFrame(vm, dir.filePath("plain.mp4"), {});
    ASSERT_TRUE(blurred && plain);
    ASSERT_EQ(blurred->size(), plain->size());
    const double s = blurred->width() / picture.width();
    const QRectF drawn((from - picture.topLeft()) * s, (to - picture.topLeft()) * s);
    const QRect inside = drawn.toAlignedRect().adjusted(4, 4, -4, -4);
    const QRect mirrored(inside.left(), blurred->height() - inside.bottom() - 1, inside.width(),
                         inside.height());
    const QRect right = inside.translated(inside.width() + 30, 0);
    // Detail kept (blurred export against the plain one): little inside, all of it elsewhere.
    auto kept = [&](const QRect &r) {
        return plateDetail(*blurred, r) / std::max(plateDetail(*plain, r), 1e-9);
    };
    const double kIn = kept(inside), kMirror = kept(mirrored), kRight = kept(right);
    EXPECT_GT(plateDetail(*plain, inside), 1.0) << "the footage has grain to blur";
    EXPECT_LT(kIn, 0.35) << kIn;
    EXPECT_GT(kMirror, 0.7) << kMirror;
    EXPECT_GT(kRight, 0.7) << kRight;
}

// The strip's tiles carry the same tools for their own cameras: a rectangle drawn on the Rear
// tile makes a Rear track (the selection shared with the main view), a click without a drag
// still selects the tile's camera, and with marking off every tile with a picture shows the
// active camera's tracks as a frosted blur of its own picture, leaving the rest untouched.
TEST(ViewerPlateTools, StripTilesMarkTheirOwnCameraAndShowTheFrostedPreview)
{
    QTemporaryDir dir;
    const LandPendingWrites landed; // before the folder goes
    // 4:3 footage: the 16:9 tiles fill with it and crop top and bottom.
    const QString folder = writeGrainyEvent(dir, {"front", "back"});
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    ViewerWindow window(folder, defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1100, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_TRUE(waitUntil([&] { return vm.cachedVideoSize() == QSizeF(320, 240); }));
    const auto &order = cameragrid::stripOrder();
    const int rearIndex = int(std::find(order.begin(), order.end(), QStringLiteral("Rear")) - order.begin());
    const int frontIndex =
        int(std::find(order.begin(), order.end(), QStringLiteral("Front")) - order.begin());
    const int pillarIndex =
        int(std::find(order.begin(), order.end(), QStringLiteral("Left Pillar")) - order.begin());
    PlateMarkingOverlay &rear = *view.plateTileOverlay(rearIndex);
    PlateMarkingOverlay &frontTile = *view.plateTileOverlay(frontIndex);
    PlateMarkingOverlay &pillar = *view.plateTileOverlay(pillarIndex);
    ASSERT_EQ(vm.activeCameraLabel(), "Front");

    view.runCommand(ViewerControlBar::Command::plates);
    ASSERT_TRUE(waitUntil([&] { return rear.isVisible() && rear.toolbarWidget()->isVisible(); }));
    EXPECT_EQ(rear.camera(), "Rear");
    EXPECT_FALSE(pillar.isVisible()) << "a tile without a picture carries no tools";
    // A small tile: the bar's items as symbols, wrapped inside the tile; the hint only where it
    // fits whole (the main view).
    EXPECT_TRUE(rear.toolbarCompact());
    EXPECT_TRUE(rear.rect().contains(rear.toolbarWidget()->geometry()));
    EXPECT_FALSE(view.plateOverlay()->toolbarCompact());
    EXPECT_FALSE(rear.hintShown());
    EXPECT_TRUE(view.plateOverlay()->hintShown());
    // The picture fills the tile and is cropped.
    EXPECT_GT(rear.pictureRect().height(), rear.height() + 1.0);

    const QSizeF tile = rear.size();
    const QPointF from(0.08 * tile.width(), 0.25 * tile.height());
    const QPointF to(0.4 * tile.width(), 0.6 * tile.height());
    plateDrag(&rear, from, to);
    ASSERT_EQ(vm.plateTracks().size(), 1u);
    const PlateTrack track = vm.plateTracks()[0];
    EXPECT_EQ(track.cameraLabel, "Rear");
    EXPECT_EQ(vm.activeCameraLabel(), "Front") << "drawing selects no camera";
    EXPECT_EQ(view.plateOverlay()->markingState().activeTrackID, track.id);
    EXPECT_EQ(frontTile.markingState().activeTrackID, track.id);
    // Stored through the one mapping, over the filled picture.
    const QRectF stored =
        platemarking::normalizedRect(QRectF(from, to), rear.pictureRect(), vm.cachedVideoSize());
    EXPECT_NEAR(track.keyframes[0].normalizedRect.y(), stored.y(), 1e-9);
    EXPECT_NEAR(track.keyframes[0].normalizedRect.height(), stored.height(), 1e-9);
    // A click that draws nothing selects the tile's camera.
    plateMouse(&rear, QEvent::MouseButtonPress, QPointF(0.7 * tile.width(), 0.7 * tile.height()),
               Qt::LeftButton);
    plateMouse(&rear, QEvent::MouseButtonRelease, QPointF(0.7 * tile.width(), 0.7 * tile.height()),
               Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return vm.activeCameraLabel() == "Rear"; }));
    EXPECT_EQ(vm.plateTracks().size(), 1u);

    // Marking off: the preview of Rear's track over the Rear tile and the main view (Rear is
    // active), and over no other camera's picture (the export blurs Rear's alone).
    view.runCommand(ViewerControlBar::Command::plates);
    ASSERT_FALSE(vm.markingPlates());
    VideoView *rearView = view.cameraStrip()->tileView(rearIndex);
    ASSERT_TRUE(waitUntil([&] {
        return rear.isVisible() && view.plateOverlay()->isVisible() && rearView->sink() &&
               !rearView->sink()->latest().image.isNull();
    }));
    EXPECT_FALSE(frontTile.isVisible());
    EXPECT_FALSE(pillar.isVisible());
    pumpFor(200);
    const QImage plain = rearView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = view.cameraStrip()
                             ->grab(view.cameraStrip()->tileRect(rearIndex))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(plain.size(), shown.size());
    const double dpr = plain.width() / tile.width();
    const QRect inside = QRectF(from * dpr, to * dpr).toAlignedRect().adjusted(4, 4, -4, -4);
    EXPECT_GT(plateDetail(plain, inside), 1.0) << "the footage has grain to blur";
    EXPECT_LT(plateDetail(shown, inside) / plateDetail(plain, inside), 0.5);
    // Beside the shape, away from the tile's badges: the picture as it was.
    const QRect outside = QRectF(QPointF(0.55 * tile.width() * dpr, 0.3 * tile.height() * dpr),
                                 QPointF(0.8 * tile.width() * dpr, 0.6 * tile.height() * dpr))
                              .toAlignedRect();
    int differing = 0;
    for (int y = outside.top(); y <= outside.bottom(); ++y)
        for (int x = outside.left(); x <= outside.right(); ++x)
            differing += plain.pixel(x, y) != shown.pixel(x, y);
    EXPECT_EQ(differing, 0);

    // While a cut is trimmed the preview's two panes carry the overlay for their own cameras,
    // and the main view's steps aside; after the trim it is back.
    vm.seek(MediaTime(600, 600));
    vm.switchCamera("Front");
    ASSERT_EQ(vm.editSegments().size(), 2u);
    view.previews().setTrimmingCutIndex(1);
    ASSERT_EQ(view.previews().mode(), cameragrid::MainViewMode::trimPreview);
    PlateMarkingOverlay &outPane = *view.platePaneOverlay(0);
    PlateMarkingOverlay &inPane = *view.platePaneOverlay(1);
    EXPECT_TRUE(waitUntil([&] { return outPane.isVisible(); }));
    EXPECT_EQ(outPane.camera(), "Rear");
    EXPECT_EQ(inPane.camera(), "Front");
    EXPECT_FALSE(inPane.isVisible()) << "Front has no track to preview";
    EXPECT_FALSE(view.plateOverlay()->isVisible());
    view.previews().setTrimmingCutIndex(std::nullopt);
    vm.switchCamera("Rear");
    EXPECT_TRUE(waitUntil([&] { return view.plateOverlay()->isVisible(); }));
    EXPECT_FALSE(outPane.isVisible());
}

// At every window size the strip tiles' plate tools leave each tile's name pill, cut count and
// tick visible: at the smallest window they wrap into two short rows of symbols standing
// between the badges, above the name.
TEST(ViewerPlateTools, StripToolsLeaveEachTilesNameAndBadgesVisible)
{
    QTemporaryDir dir;
    const LandPendingWrites landed; // before the folder goes
    const QString folder = writeGrainyEvent(dir, sample::cameraSuffixes());
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    for (const QSize size : {QSize(900, 600), QSize(1280, 800), QSize(1920, 1080)}) {
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        ViewerWindow window(folder, defaults, AppPools::current());
        ASSERT_TRUE(viewer_window_test::showReady(window, size)) << where;
        ViewerView &view = *window.view();
        ViewerViewModel &vm = view.viewModel();
        // A cut to the rear camera: the Front and Rear tiles carry "×1", the Rear tile the tick.
        vm.seek(MediaTime(600, 600));
        vm.switchCamera("Rear");
        ASSERT_EQ(vm.editSegments().size(), 2u) << where;
        view.runCommand(ViewerControlBar::Command::plates);
        CameraStripView &strip = *view.cameraStrip();
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < 6; ++i)
                if (!view.plateTileOverlay(i)->toolbarWidget()->isVisible())
                    return false;
            return true;
        })) << where;
        pumpFor(50);
        for (int i = 0; i < 6; ++i) {
            const PlateMarkingOverlay &tile = *view.plateTileOverlay(i);
            const QRect bar = tile.toolbarWidget()->geometry();
            const std::string which = where + " " + tile.camera().toStdString();
            EXPECT_TRUE(tile.rect().contains(bar)) << which;
            const std::vector<QRectF> marks = strip.marksToKeepClear(i);
            ASSERT_EQ(marks.size(), tile.camera() == "Front"  ? 2u
                                    : tile.camera() == "Rear" ? 3u
                                                              : 1u)
                << which;
            for (const QRectF &mark : marks)
                EXPECT_FALSE(QRectF(bar).intersects(mark))
                    << which << " covers a mark at " << mark.x() << "," << mark.y();
            if (size.width() == 900) {
                EXPECT_TRUE(tile.toolbarCompact()) << which;
            }
        }
    }
}

void expectSharedKeyframes(const QString &folder, UserDefaults &defaults,
                           const std::vector<PlateTrack> &stored);

// An event whose sidecar holds long blur tracks (a plate followed for minutes): the
// viewer's model, the store's record and the timeline's inputs share each track's keyframes
// rather than copying them on the GUI thread at open and at every refresh of the timeline.
TEST(ViewerPlateTools, LongBlurTracksAreSharedNotCopiedByTheOpenWindow)
{
    QTemporaryDir dir;
    const LandPendingWrites landed; // before the folder goes
    const QString folder = writeGrainyEvent(dir, {"front"});
    ASSERT_FALSE(folder.isEmpty());
    std::vector<PlateTrack> stored;
    for (int t = 0; t < 3; ++t) {
        PlateTrack track;
        track.id = QUuid::createUuid();
        track.cameraLabel = QStringLiteral("front");
        track.segmentID = QUuid::createUuid();
        for (int k = 0; k < 3'000; ++k)
            track.keyframes.push_back(PlateKeyframe{QRectF(0.1 + 0.0001 * (k % 100), 0.2, 0.1, 0.05),
                                                    MediaTime::fromSeconds(k / 30.0)});
        stored.push_back(std::move(track));
    }
    ASSERT_TRUE(EventSidecarStore().savePlateTracks(folder, stored));

    UserDefaults defaults(dir.filePath("defaults.json"));
    expectSharedKeyframes(folder, defaults, stored);
    // What the window wrote on its way out lands before the folder goes (this test's files:
    // another test's failed write is not this one's).
    OrderedFileWriter::shared()->flushAll();
    EXPECT_TRUE(OrderedFileWriter::shared()->flush(EventSidecarStore::filePath(folder)));
    EXPECT_TRUE(OrderedFileWriter::shared()->flush(defaults.filePath()));
}

void expectSharedKeyframes(const QString &folder, UserDefaults &defaults,
                           const std::vector<PlateTrack> &stored)
{
    ViewerWindow window(folder, defaults, AppPools::current());
    ASSERT_TRUE(viewer_window_test::showView(window, QSize(1100, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_EQ(vm.plateTracks(), stored);

    const EventSidecar *record = vm.environment().sidecar.peek(folder);
    ASSERT_TRUE(record && record->plateTracks);
    ASSERT_EQ(record->plateTracks->size(), 3u);
    ASSERT_TRUE(view.editTimeline());
    ASSERT_TRUE(waitUntil([&] { return view.editTimeline()->inputs().plateTracks.size() == 3u; }));
    const TimelineInputs &in = view.editTimeline()->inputs();
    for (size_t t = 0; t < 3; ++t) {
        const PlateKeyframe *modelKeyframes = std::as_const(vm.plateTracks()[t].keyframes).data();
        EXPECT_EQ(std::as_const((*record->plateTracks)[t].keyframes).data(), modelKeyframes) << t;
        EXPECT_EQ(std::as_const(in.plateTracks[t].keyframes).data(), modelKeyframes) << t;
    }
}

} // namespace viewer_plate_tools_window_test
