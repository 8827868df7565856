// The event export of a car whose cameras record at different sizes (and shapes): every camera's
// picture keeps its own proportions in the file, measured from the decoded pixels.

#include "model/ExportConfiguration.h"
#include "model/PlateTrack.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/PictureExtent.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <cmath>
#include <map>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mixed_camera_sizes_export_test
{

namespace
{

struct Case {
    const char *name;
    QSize front;
    QSize rear;
    QString first; // the camera of the edit's first segment; the other follows at 1 s
};

std::vector<QImage> decodeAll(const QString &path)
{
    std::vector<QImage> frames;
    auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
    if (!reader)
        return frames;
    FrameConverter converter;
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    while (const AVFrame *f = reader->nextVideoFrame()) {
        QImage image(f->width, f->height, QImage::Format_ARGB32_Premultiplied);
        converter.convert(f, image);
        frames.push_back(image);
    }
    return frames;
}

} // namespace

// Through a segment on each camera, in either order: the file takes the largest camera's size
// (a smaller camera is scaled up, never the larger one down), and each camera's picture keeps its
// proportions within 1 %, with black bars where its shape differs from the file's.
TEST(MixedCameraSizesExport, EveryCameraKeepsItsProportionsThroughTheEdit)
{
    const std::vector<Case> cases = {
        // The newer cars' 2896x1876 front with 1448x938 side and rear cameras, scaled down.
        {"newer car, rear first", QSize(362, 234), QSize(182, 118), QStringLiteral("Rear")},
        // A 16:10 front with a 4:3 rear.
        {"shapes differ, rear first", QSize(320, 200), QSize(240, 180), QStringLiteral("Rear")},
        {"shapes differ, front first", QSize(320, 200), QSize(240, 180), QStringLiteral("Front")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = 1;
        spec.secondsPerMinute = 2;
        spec.fps = 15;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
        spec.size = c.rear;
        spec.sizeOf[QStringLiteral("front")] = c.front;
        spec.telemetry = false;
        spec.frameNumbers = true;
        QString error;
        const QString folder = sample::writeEvent(dir.path(), spec, &error);
        ASSERT_FALSE(folder.isEmpty()) << error.toStdString();

        EventExportInputs in;
        in.folder = folder;
        in.cameraSources = CameraSources::resolve(folder);
        const QString second =
            c.first == QLatin1String("Front") ? QStringLiteral("Rear") : QStringLiteral("Front");
        EditSegment a;
        a.id = QUuid::createUuid();
        a.cameraLabel = c.first;
        a.startTime = MediaTime::zero();
        a.endTime = MediaTime(1, 1);
        EditSegment b;
        b.id = QUuid::createUuid();
        b.cameraLabel = second;
        b.startTime = MediaTime(1, 1);
        in.segments = {a, b};
        in.sourceDuration = MediaTime(2, 1);
        in.timelineDuration = MediaTime(2, 1);
        in.cachedFrameRate = 15;
        in.cachedVideoSize = QSizeF(c.front);

        // A plate on the rear camera over the left part of its picture, reaching past its edge.
        ExportConfiguration config;
        config.blurLicensePlates = true;
        PlateTrack plate;
        plate.id = QUuid::createUuid();
        plate.cameraLabel = QStringLiteral("Rear");
        plate.keyframes.push_back({QRectF(0, 0, 0.3, 1), MediaTime::zero()});
        plate.keyframes.push_back({QRectF(0, 0, 0.3, 1), MediaTime(2, 1)});
        config.plateTracks = {plate};
        const QString out = dir.filePath(QStringLiteral("out.mp4"));
        std::optional<ExportError> failure;
        bool finished = false;
        EventExport job;
        QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
            failure = e;
            finished = true;
        });
        ASSERT_TRUE(job.start(in, config, out));
        QDeadlineTimer deadline(120000);
        while (!finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(finished);
        ASSERT_FALSE(failure) << failure->errorDescription().toStdString();

        const std::vector<QImage> frames = decodeAll(out);
        ASSERT_GE(frames.size(), 10u);
        EXPECT_EQ(frames.front().size(), c.front) << "the file has the largest camera's size";
        // The first frame shows the first segment's camera, the last the second's.
        const std::map<QString, QSize> sizes = {{QStringLiteral("Front"), c.front},
                                                {QStringLiteral("Rear"), c.rear}};
        const std::pair<const QImage *, QString> shown[] = {{&frames.front(), c.first},
                                                            {&frames.back(), second}};
        for (const auto &[frame, camera] : shown) {
            const QSize own = sizes.at(camera);
            const QRect extent = picture_extent::of(*frame);
            const double expected = double(own.width()) / own.height();
            EXPECT_NEAR(picture_extent::aspect(extent) / expected, 1.0, 0.01)
                << camera.toStdString() << ": picture " << extent.width() << "x" << extent.height() << " at "
                << extent.x() << "," << extent.y() << " in " << frame->width() << "x" << frame->height();
            // Scaled as large as the file allows: it touches two opposite edges.
            EXPECT_TRUE(extent.width() >= frame->width() - 2 || extent.height() >= frame->height() - 2)
                << camera.toStdString();
            // The frame number drawn in the picture's corner reads back from the picture alone, in
            // its own proportions, unless the rear camera's plate blurs it; the blur stays inside
            // the picture (the bars stay black, as the measured span shows).
            const std::optional<int> number = sample::readFrameNumber(frame->copy(extent));
            EXPECT_EQ(number.has_value(), camera != QLatin1String("Rear")) << camera.toStdString();
        }
    }
}

} // namespace mixed_camera_sizes_export_test
