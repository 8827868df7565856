// Highlight reels of clips from cameras of different sizes and shapes: every clip's picture keeps
// its camera's proportions in the exported reel and in the preview, measured from the pixels, and
// the bars beside a picture of another shape stay black under the clip's LUT.
#include "highlights/CompilationBuild.h"
#include "highlights/ReelExporter.h"
#include "highlights/ReelPreviewPlayer.h"
#include "model/LUTStoredState.h"
#include "platform/AppPools.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/PictureExtent.h"
#include "viewer/media/VideoSink.h"
#include "viewer/media/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/frame.h>
}

namespace reel_camera_sizes_test
{

namespace
{

struct Camera {
    QString name;  // in the file names
    QString label; // in the reel's clips
    QSize size;
};

// A newer car's rear and front (1448 × 938 and 2896 × 1876, scaled down) and a 4:3 left
// repeater; the reel's first clip is the small rear camera's, which sets the reel's shape.
const std::vector<Camera> &cameras()
{
    static const std::vector<Camera> list = {
        {QStringLiteral("back"), QStringLiteral("Rear"), QSize(182, 118)},
        {QStringLiteral("front"), QStringLiteral("Front"), QSize(362, 234)},
        {QStringLiteral("left_repeater"), QStringLiteral("Left Repeater"), QSize(240, 180)},
    };
    return list;
}

struct Footage {
    QTemporaryDir dir;
    QString folder;
    Footage()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 3;
        spec.fps = 10;
        spec.telemetry = false;
        spec.cameras.clear();
        for (const Camera &c : cameras()) {
            spec.cameras << c.name;
            spec.sizeOf[c.name] = c.size;
        }
        QString error;
        folder = sample::writeEvent(dir.path(), spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        // A look that lifts the blacks: bars graded with the picture would no longer be black.
        lut = dir.filePath(QStringLiteral("lifted.cube"));
        QFile cube(lut);
        EXPECT_TRUE(cube.open(QIODevice::WriteOnly));
        cube.write("LUT_3D_SIZE 2\n0.3 0.3 0.3\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    }
    QString lut;
};

Compilation reelOfEveryCamera(const QString &folder)
{
    Compilation reel = Compilation::make(QStringLiteral("Sizes"));
    for (const Camera &c : cameras()) {
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = folder;
        clip.cameraLabel = c.label;
        clip.inSeconds = 1;
        clip.outSeconds = 1.5;
        reel.clips.push_back(clip);
    }
    return reel;
}

double aspectOf(QSize size)
{
    return double(size.width()) / size.height();
}

void expectProportions(const QImage &frame, const Camera &camera, const std::string &where)
{
    const QRect extent = picture_extent::of(frame);
    EXPECT_NEAR(picture_extent::aspect(extent) / aspectOf(camera.size), 1.0, 0.01)
        << where << ", " << camera.label.toStdString() << ": picture " << extent.width() << "x"
        << extent.height() << " at " << extent.x() << "," << extent.y() << " in " << frame.width() << "x"
        << frame.height();
}

} // namespace

TEST(ReelCameraSizes, EveryClipKeepsItsCamerasProportionsInTheExportAndThePreview)
{
    Footage footage;
    ASSERT_FALSE(footage.folder.isEmpty());
    CompilationBuild::Services services;
    services.eventRoots = [root = footage.dir.path()] { return QStringList{root}; };
    services.pool = &AppPools::current().general();
    services.lutState = [lut = footage.lut](const QString &) {
        LUTStoredState state;
        state.slots_ = {LUTStoredState::Slot{QStringLiteral("lifted"), lut, 2}};
        state.activeIndex = 0;
        return std::optional<LUTStoredState>(state);
    };

    const auto built = CompilationBuild::build(reelOfEveryCamera(footage.folder), false, {}, services);
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    const ReelBuildResult &reel = std::get<ReelBuildResult>(built);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("reel.mp4"));
    const auto outcome = ReelExporter::run(reel, out);
    ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
    std::vector<QImage> frames;
    {
        auto reader = MediaReader::open(out, MediaReader::Mode::Decode);
        ASSERT_TRUE(reader);
        reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
        FrameConverter converter;
        while (const AVFrame *frame = reader->nextVideoFrame()) {
            QImage picture(frame->width, frame->height, QImage::Format_ARGB32_Premultiplied);
            converter.convert(frame, picture);
            frames.push_back(picture);
        }
    }
    ASSERT_EQ(frames.size(), 15u); // three clips of half a second at 10 fps, cut
    for (size_t k = 0; k < cameras().size(); ++k)
        expectProportions(frames[5 * k + 2], cameras()[k], "export");

    // The preview composes the same clips at its view's size.
    auto preview = CompilationBuild::build(reelOfEveryCamera(footage.folder), true, {}, services);
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(preview));
    VideoSink sink;
    sink.setTargetSize(QSize(480, 300), VideoSink::AspectMode::fit);
    VirtualClock clock;
    ReelPreviewPlayer::Dependencies deps;
    deps.clock = &clock;
    deps.pool = &AppPools::current().general();
    ReelPreviewPlayer player(std::get<ReelBuildResult>(std::move(preview)), sink, deps);
    for (size_t k = 0; k < cameras().size(); ++k) {
        player.seek(0.5 * double(k) + 0.25);
        QDeadlineTimer deadline(30000);
        while (!player.isIdle() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(player.isIdle());
        expectProportions(sink.latest().image, cameras()[k], "preview");
    }
}

} // namespace reel_camera_sizes_test
