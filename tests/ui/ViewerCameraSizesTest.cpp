// The real viewer window over an event whose cameras record at different sizes and shapes: each
// camera's picture keeps its own proportions, and what is laid over a picture (the overlays, the
// plate tools) lies over that camera's picture, not over one of another camera's shape.
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/PictureExtent.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/CameraGridModel.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/PlateMarkingOverlay.h"
#include "ui/viewer/ViewerOverlayLayout.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <map>
#include <string>

namespace viewer_camera_sizes_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

// A newer car's cameras scaled down (front 2896 × 1876, rear 1448 × 938) with a left repeater of
// another shape (4:3).
const std::map<QString, QSize> &cameraSizes()
{
    static const std::map<QString, QSize> sizes = {{QStringLiteral("Front"), QSize(362, 234)},
                                                   {QStringLiteral("Rear"), QSize(182, 118)},
                                                   {QStringLiteral("Left Repeater"), QSize(160, 120)}};
    return sizes;
}

struct MixedSizeEvent {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;
    MixedSizeEvent()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(15, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 3;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back"), QStringLiteral("left_repeater")};
        spec.size = cameraSizes().at(QStringLiteral("Rear"));
        spec.sizeOf[QStringLiteral("front")] = cameraSizes().at(QStringLiteral("Front"));
        spec.sizeOf[QStringLiteral("left_repeater")] = cameraSizes().at(QStringLiteral("Left Repeater"));
        spec.telemetry = true;
        folder = sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec);
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    }
    ~MixedSizeEvent() { OrderedFileWriter::shared()->flushAll(); }
};

double aspectOf(QSizeF size)
{
    return size.height() > 0 ? size.width() / size.height() : 0.0;
}

// The view's sink shows a picture of about this shape, scaled for the size the view asks now (a
// picture scaled for a size asked before, a small tile's on the way, has its sides rounded to
// even pixels and may be a pixel off the camera's proportions).
bool frameOfShape(const VideoView *view, double aspect)
{
    if (!view->sink())
        return false;
    const QImage image = view->sink()->latest().image;
    if (image.isNull() || std::abs(aspectOf(QSizeF(image.size())) / aspect - 1) >= 0.02)
        return false;
    const QSize target = view->sink()->targetSize();
    return target.isEmpty() || std::abs(image.width() - target.width()) <= 2 ||
           std::abs(image.height() - target.height()) <= 2;
}

} // namespace

// Each camera shown large in turn: its picture, measured from the window's pixels (the span
// between the black bars), keeps the camera's own proportions within 1 %, and the overlays and the
// plate tool frame that picture, not a picture of the front camera's shape. Each camera's strip
// tile fills with its camera's picture in that camera's proportions, and the tile's plate tool
// maps onto it with them.
TEST(ViewerCameraSizes, EveryCameraKeepsItsProportionsAndItsOverlaysFrameIt)
{
    MixedSizeEvent event;
    ASSERT_FALSE(event.folder.isEmpty());
    ViewerWindow window(event.folder, *event.defaults, AppPools::current(), nullptr, nullptr,
                        /*readOnly=*/true);
    ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();

    for (const auto &[label, size] : cameraSizes()) {
        SCOPED_TRACE(label.toStdString());
        const double expected = aspectOf(QSizeF(size));
        vm.showCamera(label);
        VideoView *main = view.mainVideoView();
        ASSERT_TRUE(waitUntil([&] {
            return vm.activeCameraLabel() == label &&
                   main->sink() == vm.cameraRig().player(label)->videoSink() && frameOfShape(main, expected);
        }));
        pumpFor(100);
        const QImage shown = main->grab().toImage();
        const double dpr = shown.width() / double(main->width());
        const QRect pixels = picture_extent::of(shown);
        ASSERT_FALSE(pixels.isEmpty());
        EXPECT_NEAR(picture_extent::aspect(pixels) / expected, 1.0, 0.01)
            << "picture " << pixels.width() << "x" << pixels.height() << " in " << shown.width() << "x"
            << shown.height();
        // In the camera row's points, where the overlays and the plate tool lie.
        const QRectF picture = QRectF(QPointF(pixels.topLeft()) / dpr, QSizeF(pixels.size()) / dpr)
                                   .translated(QPointF(main->pos()));
        const QRectF overlays =
            view.overlayView()->currentLayout().picture.translated(view.overlayView()->pos());
        const QRectF plates = view.plateOverlay()->pictureRect().translated(view.plateOverlay()->pos());
        for (const auto &[what, r] :
             {std::pair<const char *, QRectF>{"overlays", overlays}, {"plate tool", plates}})
            EXPECT_TRUE(
                std::abs(r.left() - picture.left()) < 2.5 && std::abs(r.right() - picture.right()) < 2.5 &&
                std::abs(r.top() - picture.top()) < 2.5 && std::abs(r.bottom() - picture.bottom()) < 2.5)
                << what << " frame " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                << ", picture " << picture.x() << "," << picture.y() << " " << picture.width() << "x"
                << picture.height();
    }

    // The strip's tiles: each fills with its own camera's picture, cut to the tile rather than
    // stretched to it, and its plate tool maps by that picture.
    CameraStripView &strip = *view.cameraStrip();
    for (const auto &[label, size] : cameraSizes()) {
        SCOPED_TRACE(label.toStdString() + " tile");
        const double expected = aspectOf(QSizeF(size));
        int index = -1;
        for (int i = 0; i < 6; ++i)
            if (cameragrid::stripOrder()[size_t(i)] == label)
                index = i;
        ASSERT_GE(index, 0);
        VideoView *tile = strip.tileView(index);
        ASSERT_TRUE(waitUntil([&] { return frameOfShape(tile, expected); }));
        const QImage image = tile->sink()->latest().image;
        const QRect pixels = picture_extent::of(image);
        EXPECT_NEAR(picture_extent::aspect(pixels) / expected, 1.0, 0.01);
        const QRectF painted =
            VideoView::frameRect(QSizeF(image.size()), QSizeF(tile->size()), tile->aspectMode());
        EXPECT_NEAR(aspectOf(painted.size()) / expected, 1.0, 0.01);
        PlateMarkingOverlay *overlay = view.plateTileOverlay(index);
        ASSERT_TRUE(overlay);
        EXPECT_NEAR(aspectOf(overlay->pictureRect().size()) / expected, 1.0, 0.01)
            << "plate tool over " << overlay->pictureRect().width() << "x" << overlay->pictureRect().height();
    }
}

} // namespace viewer_camera_sizes_test
