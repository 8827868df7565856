// One plate track through the event export's frame pipeline and through the reel compositor,
// on frame-coded footage with grain: both blur the same pixels, those under the stored
// rectangle (fractions of the frame, origin at the lower left, y up), and nothing else.

#include "highlights/CompilationVideoCompositor.h"
#include "model/PlateGeometry.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "viewer/export/ExportRenderPipeline.h"

#include <gtest/gtest.h>

#include <QRegion>
#include <QTemporaryDir>

#include <cstring>
#include <tuple>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace plate_blur_placement_test
{

namespace
{
constexpr QSize kPlacementSize(160, 90); // 16:9: stored rectangles are used unstretched

struct PlacementFootage {
    QTemporaryDir dir;
    QString file;
    explicit PlacementFootage(QSize size = kPlacementSize)
    {
        sample::FileSpec spec;
        spec.size = size;
        spec.fps = 10;
        spec.frames = 10;
        spec.frameNumbers = true;
        spec.bitRate = 400'000; // grain everywhere, so a blur shows wherever it lands
        file = dir.filePath(QStringLiteral("front.mp4"));
        QString error;
        EXPECT_TRUE(sample::writeCameraFile(file, spec, &error)) << error.toStdString();
    }
};

struct PlacementSourcePicture {
    QImage picture;
    double seconds = 0;
};

std::vector<PlacementSourcePicture> placementSourcePictures(const QString &path)
{
    std::vector<PlacementSourcePicture> out;
    auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
    if (!reader)
        return out;
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    FrameConverter converter;
    while (const AVFrame *f = reader->nextVideoFrame()) {
        QImage image(f->width, f->height, QImage::Format_ARGB32_Premultiplied);
        converter.convert(f, image);
        out.push_back({image, double(f->pts) * av_q2d(reader->videoStream()->time_base)});
    }
    return out;
}

// The event export's rendered pictures, taken before the encoder (BGRA, so nothing is lost).
std::vector<QImage> placementExportPictures(const QString &path, const std::vector<PlateTrack> &tracks,
                                            QSize size = kPlacementSize)
{
    ExportRenderPipeline::Settings settings;
    ExportSlice slice;
    slice.path = path;
    slice.localEnd = MediaTime(1, 1);
    slice.cameraLabel = QStringLiteral("Front");
    settings.slices = {slice};
    settings.size = size;
    settings.pixelFormat = AV_PIX_FMT_BGRA;
    settings.blurLicensePlates = !tracks.empty();
    settings.plateTracks = tracks;
    settings.videoSize = QSizeF(size);
    settings.workers = 2;
    ExportRenderPipeline pipeline(std::move(settings));
    std::vector<QImage> out;
    while (auto item = pipeline.next()) {
        if (item->sliceEnd || !item->picture)
            continue;
        const AVFrame *f = item->picture.get();
        QImage image(f->width, f->height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < f->height; ++y)
            std::memcpy(image.scanLine(y), f->data[0] + ptrdiff_t(y) * f->linesize[0], size_t(f->width) * 4);
        out.push_back(image);
    }
    return out;
}

std::vector<QImage> placementReelPictures(const std::vector<PlacementSourcePicture> &sources,
                                          const std::vector<PlateTrack> &tracks,
                                          QSize render = kPlacementSize)
{
    auto instruction = std::make_shared<CompilationCompositionInstruction>();
    instruction->mode = CompilationCompositionInstruction::Mode::makePassthrough(1);
    instruction->plates = tracks;
    CompilationVideoCompositor compositor(render);
    std::vector<QImage> out;
    for (const PlacementSourcePicture &source : sources) {
        CompilationVideoCompositor::Request request;
        request.time = source.seconds; // the clip starts at reel time 0
        request.instruction = instruction;
        request.sourceFrames = {{1, source.picture}};
        out.push_back(compositor.render(request).copy());
    }
    return out;
}

// The pixels where two pictures differ.
QRegion placementChangedPixels(const QImage &a, const QImage &b)
{
    QRegion region;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                region += QRect(x, y, 1, 1);
    return region;
}
} // namespace

TEST(PlateBlurPlacement, EventExportAndReelBlurTheSamePixelsUnderTheStoredRectangle)
{
    PlacementFootage footage;
    // Right of centre and low in the picture: y counts up from the bottom edge.
    const QRectF stored(0.5, 0.1, 0.3, 0.3);
    PlateTrack track;
    track.id = QUuid::createUuid();
    track.cameraLabel = QStringLiteral("Front");
    track.keyframes = {{stored, MediaTime::zero()}, {stored, MediaTime(10, 1)}};

    // Where the stored rectangle lies in pixels, grown by 5 % on each side (and a pixel of
    // antialiasing): rows 54 to 81 of 90 before growing.
    const double W = kPlacementSize.width();
    const double H = kPlacementSize.height();
    const QRectF plate(stored.x() * W, (1.0 - stored.y() - stored.height()) * H, stored.width() * W,
                       stored.height() * H);
    const QRect allowed = plate
                              .adjusted(-0.05 * plate.width(), -0.05 * plate.height(), 0.05 * plate.width(),
                                        0.05 * plate.height())
                              .toAlignedRect()
                              .adjusted(-1, -1, 1, 1);

    const std::vector<PlacementSourcePicture> sources = placementSourcePictures(footage.file);
    ASSERT_EQ(sources.size(), 10u);
    const std::vector<QImage> plainExport = placementExportPictures(footage.file, {});
    const std::vector<QImage> blurredExport = placementExportPictures(footage.file, {track});
    const std::vector<QImage> plainReel = placementReelPictures(sources, {});
    const std::vector<QImage> blurredReel = placementReelPictures(sources, {track});
    ASSERT_EQ(plainExport.size(), sources.size());
    ASSERT_EQ(blurredExport.size(), sources.size());
    ASSERT_EQ(blurredReel.size(), sources.size());

    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        // Both start from the same picture of the same frame.
        ASSERT_TRUE(plainExport[i] == plainReel[i]);
        EXPECT_EQ(sample::readFrameNumber(blurredExport[i]), int(i));
        const QRegion inExport = placementChangedPixels(plainExport[i], blurredExport[i]);
        const QRegion inReel = placementChangedPixels(plainReel[i], blurredReel[i]);
        // Pixels outside the plate are untouched, and the plate is blurred, in both.
        EXPECT_TRUE(allowed.contains(inExport.boundingRect()))
            << "export blurred around " << inExport.boundingRect().y();
        EXPECT_TRUE(allowed.contains(inReel.boundingRect()))
            << "reel blurred around " << inReel.boundingRect().y();
        long area = 0;
        for (const QRect &r : inExport)
            area += long(r.width()) * r.height();
        EXPECT_GT(area, long(plate.width() * plate.height() / 2));
        // The same pixels, blurred the same way.
        EXPECT_TRUE(inExport == inReel);
        EXPECT_TRUE(blurredExport[i] == blurredReel[i]);
    }
}

// A 4:3 camera in a 16:9 reel: the compositor pillarboxes the picture, and the plate must
// still lie over the same part of the picture as in the viewer (PlateGeometry over the shown
// picture) and in the event export (the camera's own pixels), not over the render as a whole.
TEST(PlateBlurPlacement, AReelPillarboxingAFourByThreeCameraBlursTheSameObject)
{
    const QSize camera(160, 120);
    const QSize render(320, 180); // the picture lands at (40, 0) 240 × 180, scaled by 1.5
    PlacementFootage footage(camera);
    const QRectF stored(0.55, 0.15, 0.25, 0.3);
    PlateTrack track;
    track.id = QUuid::createUuid();
    track.cameraLabel = QStringLiteral("Front");
    track.keyframes = {{stored, MediaTime::zero()}, {stored, MediaTime(10, 1)}};

    // The object under the rectangle, in the camera's pixels: where the viewer shows the drawn
    // rectangle (the same mapping over whatever size the picture is shown at), grown by 5 %.
    const QRectF plate = PlateGeometry::toPixels(stored, QSizeF(camera), QSizeF(camera));
    const QRectF object = plate.adjusted(-0.05 * plate.width(), -0.05 * plate.height(), 0.05 * plate.width(),
                                         0.05 * plate.height());
    const QRectF fitted = CompilationVideoCompositor::fitRect(QSizeF(camera), render);
    ASSERT_EQ(fitted, QRectF(40, 0, 240, 180));
    const double scale = fitted.width() / camera.width();
    // Back from the render's pixels to the camera's.
    auto toCamera = [&](const QRect &r) {
        return QRectF((r.x() - fitted.x()) / scale, (r.y() - fitted.y()) / scale, r.width() / scale,
                      r.height() / scale);
    };

    const std::vector<PlacementSourcePicture> sources = placementSourcePictures(footage.file);
    ASSERT_EQ(sources.size(), 10u);
    const std::vector<QImage> plainExport = placementExportPictures(footage.file, {}, camera);
    const std::vector<QImage> blurredExport = placementExportPictures(footage.file, {track}, camera);
    const std::vector<QImage> plainReel = placementReelPictures(sources, {}, render);
    const std::vector<QImage> blurredReel = placementReelPictures(sources, {track}, render);
    ASSERT_EQ(blurredExport.size(), sources.size());
    ASSERT_EQ(blurredReel.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        const QRect inExport = placementChangedPixels(plainExport[i], blurredExport[i]).boundingRect();
        const QRect inReel = placementChangedPixels(plainReel[i], blurredReel[i]).boundingRect();
        ASSERT_FALSE(inExport.isEmpty());
        ASSERT_FALSE(inReel.isEmpty());
        // The reel never blurs the bars beside the picture.
        EXPECT_TRUE(fitted.toAlignedRect().contains(inReel)) << inReel.x() << "," << inReel.width();
        // Both blur the object, edge for edge (a pixel of antialiasing, a pixel and a half of
        // the reel's scaling).
        const QRectF exportArea = QRectF(inExport);
        const QRectF reelArea = toCamera(inReel);
        for (const auto &[name, got, slack] :
             {std::tuple{"export", exportArea, 1.5}, {"reel", reelArea, 2.0}}) {
            SCOPED_TRACE(name);
            EXPECT_NEAR(got.left(), object.left(), slack);
            EXPECT_NEAR(got.top(), object.top(), slack);
            EXPECT_NEAR(got.right(), object.right(), slack);
            EXPECT_NEAR(got.bottom(), object.bottom(), slack);
        }
    }
}

TEST(PlateGeometry, StoredRectanglesCountFromTheLowerLeft)
{
    struct Case {
        const char *name;
        QRectF stored;
        QSizeF frame;
        QSizeF video;
        QRectF pixels;
    };
    for (const Case &c : std::vector<Case>{
             {"lower left quarter", QRectF(0, 0, 0.5, 0.5), QSizeF(1920, 1080), QSizeF(1920, 1080),
              QRectF(0, 540, 960, 540)},
             {"upper right strip", QRectF(0.75, 0.9, 0.25, 0.1), QSizeF(1920, 1080), QSizeF(1920, 1080),
              QRectF(1440, 0, 480, 108)},
             // 4:3 pictures stretch about the centre: (0.25, 0.25, 0.5, 0.5) → (1/6, 1/6, 2/3, 2/3).
             {"stretched", QRectF(0.25, 0.25, 0.5, 0.5), QSizeF(1200, 900), QSizeF(1280, 960),
              QRectF(200, 150, 800, 600)},
             {"no video size", QRectF(0.1, 0.2, 0.3, 0.4), QSizeF(100, 100), QSizeF(),
              QRectF(10, 40, 30, 40)},
         }) {
        SCOPED_TRACE(c.name);
        const QRectF p = PlateGeometry::toPixels(c.stored, c.frame, c.video);
        EXPECT_NEAR(p.x(), c.pixels.x(), 1e-9);
        EXPECT_NEAR(p.y(), c.pixels.y(), 1e-9);
        EXPECT_NEAR(p.width(), c.pixels.width(), 1e-9);
        EXPECT_NEAR(p.height(), c.pixels.height(), 1e-9);
        const QRectF back = PlateGeometry::fromPixels(p, c.frame, c.video);
        EXPECT_NEAR(back.x(), c.stored.x(), 1e-12);
        EXPECT_NEAR(back.y(), c.stored.y(), 1e-12);
        EXPECT_NEAR(back.width(), c.stored.width(), 1e-12);
        EXPECT_NEAR(back.height(), c.stored.height(), 1e-12);
    }
}

} // namespace plate_blur_placement_test
