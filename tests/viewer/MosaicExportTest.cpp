// Mosaic exports of generated six-camera footage, decoded back and read tile by tile.

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "model/ExportConfiguration.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/DecodedVideo.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/export/MosaicLayout.h"
#include "viewer/export/MosaicRenderPipeline.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mosaic_export_test
{
namespace
{
constexpr double kFps = 10;
const QSize kCamera(160, 120);
const QSize kMosaic(640, 360);

// The camera code each camera's pictures carry: its place in sample::cameraSuffixes().
int codeOf(const QString &label)
{
    return int(sample::cameraSuffixes().indexOf(CameraLabels::cameraNameForLabel(label)));
}

QString writeSixCameras(const QTemporaryDir &dir, const std::function<void(sample::EventSpec &)> &adjust = {})
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = kFps;
    spec.size = kCamera;
    spec.frameNumbers = true;
    spec.telemetry = false;
    if (adjust)
        adjust(spec);
    QString error;
    const QString folder = sample::writeEvent(dir.path(), spec, &error);
    EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
    return folder;
}

EditSegment segment(double from, double to, float speed = 1)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = QStringLiteral("Front");
    s.startTime = MediaTime::fromSeconds(from);
    s.endTime = MediaTime::fromSeconds(to);
    s.speed = speed;
    return s;
}

EventExportInputs inputsOf(const QString &folder, std::vector<EditSegment> segments)
{
    EventExportInputs in;
    in.folder = folder;
    in.cameraSources = CameraSources::resolve(folder);
    in.sourceDuration = MediaTime(4, 1);
    double timeline = 0;
    for (const EditSegment &s : segments)
        timeline += s.timelineLength(in.sourceDuration);
    in.segments = std::move(segments);
    in.timelineDuration = MediaTime::fromSeconds(timeline);
    in.cachedFrameRate = float(kFps);
    in.cachedVideoSize = QSizeF(kCamera);
    return in;
}

ExportConfiguration mosaicOf(QSize size = kMosaic, bool names = true)
{
    ExportConfiguration c;
    c.cameras.mode = ExportCameraMode::all;
    c.cameras.size = size;
    c.cameras.cameraNames = names;
    return c;
}

struct MosaicRun {
    std::optional<ExportError> error;
    bool finished = false;
};

MosaicRun runExport(const EventExportInputs &in, const ExportConfiguration &config, const QString &out)
{
    MosaicRun run;
    EventExport job;
    QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
        run.error = e;
        run.finished = true;
    });
    EXPECT_TRUE(job.start(in, config, out));
    QElapsedTimer clock;
    clock.start();
    while (!run.finished && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(run.finished);
    return run;
}

using decodedvideo::decode;
using decodedvideo::Decoded;

// The tiles of the six-camera grid with each camera's picture rectangle.
std::vector<std::pair<QString, QRect>> sixPictures(QSize output = kMosaic, QSize camera = kCamera)
{
    std::vector<std::pair<QString, QRect>> out;
    for (const mosaiclayout::Tile &tile : mosaiclayout::tiles(
             ExportCameraMode::all, mosaiclayout::tiledCameras({ExportCameraMode::all}, CameraLabels::all()),
             output))
        out.emplace_back(tile.cameraLabel, mosaiclayout::pictureRect(tile.cell, camera));
    return out;
}

// The bounding box of the pixels in `area` that are not black.
QRect litBox(const QImage &frame, const QRect &area)
{
    int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = frame.pixel(x, y);
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) > 48) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Pixels in `area` bright enough to be a label's text.
int brightPixels(const QImage &frame, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(frame.pixel(x, y)) > 200)
                ++count;
    return count;
}
} // namespace

// Through a 2× segment, a cut that removes a stretch and a replay, every tile shows its own
// camera in its own place at the very source frame the edit gives for that output frame.
TEST(MosaicExport, EveryTileShowsItsOwnCameraAtTheSameSourceFrame)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir);
    EditSegment replay = segment(3.6, 4.0);
    replay.replaySourceStart = MediaTime::fromSeconds(1.0);
    const std::vector<EditSegment> edit{segment(0, 1.5), segment(1.5, 2.5, 2), segment(3.0, 3.6), replay};
    const EventExportInputs in = inputsOf(folder, edit);
    const QString out = dir.filePath("mosaic.mp4");
    const MosaicRun run = runExport(in, mosaicOf(), out);
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    const Decoded d = decode(out);
    // 3 s of timeline less the first slice's half-second lead, at the event's rate.
    ASSERT_EQ(d.frames.size(), 25u);
    EXPECT_EQ(d.frames.front().size(), kMosaic);
    std::vector<int> shown;
    for (size_t i = 0; i < d.frames.size(); ++i) {
        const double source = EditSegment::sourceSeconds(d.times[i] + 0.5, edit, in.sourceDuration);
        const int expected = int(std::lround(source * kFps));
        for (const auto &[label, picture] : sixPictures()) {
            const QImage tile = d.frames[i].copy(picture);
            EXPECT_EQ(sample::readFrameNumber(tile), expected) << "frame " << i << " " << label.toStdString();
            EXPECT_EQ(sample::readCameraCode(tile), codeOf(label))
                << "frame " << i << " " << label.toStdString();
        }
        shown.push_back(expected);
    }
    // Every piece of the edit in order: 0.5-1.5 s, every second frame of 1.5-2.5 s, the removed
    // stretch skipped to 3.0-3.6 s, then the replay of 1.0-1.4 s.
    const std::vector<int> edited{5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 19,
                                  21, 23, 30, 31, 32, 33, 34, 35, 10, 11, 12, 13};
    EXPECT_EQ(shown, edited);
}

// A camera without a file for its second minute shows a black tile with its name and "No
// Footage" there, and its pictures in the first; the others are untouched.
TEST(MosaicExport, ACameraMissingForAMinuteIsABlackLabelledTileThereOnly)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir, [](sample::EventSpec &spec) {
        spec.missing = {{QStringLiteral("left_repeater"), 1}};
    });
    const EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    const QString out = dir.filePath("missing.mp4");
    const MosaicRun run = runExport(in, mosaicOf(kMosaic, false), out);
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    const Decoded d = decode(out);
    ASSERT_EQ(d.frames.size(), 35u);
    int blackTiles = 0;
    for (size_t i = 0; i < d.frames.size(); ++i) {
        const double source = d.times[i] + 0.5;
        for (const auto &[label, picture] : sixPictures()) {
            const QImage tile = d.frames[i].copy(picture);
            const bool gone = label == QLatin1String("Left Repeater") && source >= 2.0;
            if (!gone) {
                EXPECT_EQ(sample::readFrameNumber(tile), int(std::lround(source * kFps)))
                    << "frame " << i << " " << label.toStdString();
                continue;
            }
            ++blackTiles;
            EXPECT_FALSE(sample::readFrameNumber(tile)) << "frame " << i;
            EXPECT_FALSE(sample::readCameraCode(tile)) << "frame " << i;
            // Black but for the label in its middle.
            const QRect middle(picture.center() - QPoint(picture.width() / 3, picture.height() / 6),
                               picture.center() + QPoint(picture.width() / 3, picture.height() / 6));
            EXPECT_GT(brightPixels(d.frames[i], middle), 40) << "frame " << i;
            EXPECT_EQ(litBox(d.frames[i], picture.adjusted(0, 0, 0, -picture.height() * 2 / 3)), QRect())
                << "frame " << i;
        }
    }
    EXPECT_EQ(blackTiles, 20);
}

// A plate marked on the left repeater is blurred in that camera's tile, at its scale, and in
// no other: the frame code it covers cannot be read there and reads everywhere else.
TEST(MosaicExport, APlateIsBlurredInItsOwnCamerasTileOnly)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir);
    const EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    ExportConfiguration c = mosaicOf();
    c.blurLicensePlates = true;
    PlateTrack t;
    t.id = QUuid::createUuid();
    t.cameraLabel = QStringLiteral("Left Repeater");
    // Over the frame code in the top-left corner (stored y counts up from the bottom).
    t.keyframes.push_back({QRectF(0, 0.7, 0.45, 0.3), MediaTime::zero()});
    t.keyframes.push_back({QRectF(0, 0.7, 0.45, 0.3), MediaTime(5, 1)});
    c.plateTracks = {t};
    const QString out = dir.filePath("blur.mp4");
    const MosaicRun run = runExport(in, c, out);
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    const Decoded d = decode(out);
    ASSERT_EQ(d.frames.size(), 35u);
    for (size_t i = 0; i < d.frames.size(); ++i)
        for (const auto &[label, picture] : sixPictures()) {
            const QImage tile = d.frames[i].copy(picture);
            if (label == QLatin1String("Left Repeater")) {
                EXPECT_FALSE(sample::readFrameNumber(tile)) << "frame " << i << " unblurred";
                EXPECT_EQ(sample::readCameraCode(tile), codeOf(label)) << "frame " << i << " blurred too far";
            } else {
                EXPECT_TRUE(sample::readFrameNumber(tile)) << "frame " << i << " " << label.toStdString();
            }
        }
}

// Cancelled while its frames are under way (every camera thread drawing, the workers burning
// labels or converting, the encoder taking pictures), the export stops, says so and leaves no
// file, on the path of plain 4:2:0 pictures and on that of BGRA ones alike.
TEST(MosaicExport, ACancelWhileFramesAreUnderWayStopsEveryStageAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir);
    const EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    for (const bool blur : {false, true}) {
        SCOPED_TRACE(blur ? "BGRA pictures" : "4:2:0 pictures");
        ExportConfiguration c = mosaicOf();
        c.blurLicensePlates = blur;
        if (blur) {
            PlateTrack t;
            t.id = QUuid::createUuid();
            t.cameraLabel = QStringLiteral("Front");
            t.keyframes.push_back({QRectF(0.2, 0.2, 0.3, 0.3), MediaTime::zero()});
            c.plateTracks = {t};
        }
        const QString out = dir.filePath(blur ? "blurred.mp4" : "plain.mp4");
        MosaicRun run;
        EventExport job;
        QObject::connect(&job, &EventExport::progressChanged, [&](double progress) {
            if (progress > 0)
                job.cancel();
        });
        QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
            run.error = e;
            run.finished = true;
        });
        ASSERT_TRUE(job.start(in, c, out));
        QElapsedTimer clock;
        clock.start();
        while (!run.finished && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(run.finished);
        ASSERT_TRUE(run.error);
        EXPECT_TRUE(run.error->isCancelled()) << run.error->errorDescription().toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

// The newer cars' cameras differ in size (a large front camera, smaller side and rear ones, in
// other proportions than the older cars' 4:3): every tile keeps its own camera's aspect.
TEST(MosaicExport, CamerasOfDifferentSizesKeepTheirAspectInTheirTiles)
{
    QTemporaryDir dir;
    const QSize front(362, 234); // 2896 × 1876 at an eighth
    const QSize side(180, 116);  // 1448 × 938 at about an eighth
    const QString folder = writeSixCameras(dir, [&](sample::EventSpec &spec) {
        spec.size = side;
        spec.sizeOf = {{QStringLiteral("front"), front}};
        spec.frameNumbers = false;
    });
    const EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    for (const ExportCameraMode mode : {ExportCameraMode::all, ExportCameraMode::frontFocus}) {
        ExportConfiguration c = mosaicOf(QSize(1280, 720), false);
        c.cameras.mode = mode;
        const QString out = dir.filePath(QStringLiteral("mixed%1.mp4").arg(int(mode)));
        const MosaicRun run = runExport(in, c, out);
        ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
        const Decoded d = decode(out);
        ASSERT_FALSE(d.frames.empty());
        const QImage &frame = d.frames[d.frames.size() / 2];
        std::map<QString, QSize> sizes;
        for (const QString &label : CameraLabels::all())
            sizes[label] = label == QLatin1String("Front") ? front : side;
        const auto tiles = mosaiclayout::tiles(
            mode, mosaiclayout::tiledCameras(c.cameras, CameraLabels::all()), QSize(1280, 720), sizes);
        ASSERT_EQ(tiles.size(), 6u);
        for (const mosaiclayout::Tile &tile : tiles) {
            const QSize source = tile.cameraLabel == QLatin1String("Front") ? front : side;
            const QRect lit = litBox(frame, tile.cell);
            ASSERT_FALSE(lit.isEmpty()) << tile.cameraLabel.toStdString();
            const double aspect = double(lit.width()) / lit.height();
            EXPECT_NEAR(aspect / (double(source.width()) / source.height()), 1.0, 0.01)
                << int(mode) << " " << tile.cameraLabel.toStdString() << " " << lit.width() << "x"
                << lit.height();
        }
    }
}

TEST(MosaicRenderPipeline, OneFrameAtEveryStepOfTheOutputClock)
{
    // Two stretches: 0-1 s of source at 1×, then 2-3 s at 2×, at 4 frames a second.
    ExportSlice a;
    a.localStart = MediaTime::zero();
    a.localEnd = MediaTime(1, 1);
    ExportSlice b;
    b.localStart = MediaTime(2, 1);
    b.localEnd = MediaTime(3, 1);
    b.speed = 2;
    b.globalStart = MediaTime(1, 1);
    const auto frames = MosaicRenderPipeline::frames({a, b}, 4);
    std::vector<std::tuple<int, double, double>> got;
    for (const auto &f : frames)
        got.emplace_back(f.slice, f.outTime.seconds(), f.sourceTime.seconds());
    const std::vector<std::tuple<int, double, double>> expected{
        {0, 0, 0}, {0, 0.25, 0.25}, {0, 0.5, 0.5}, {0, 0.75, 0.75}, {1, 1, 2}, {1, 1.25, 2.5}};
    EXPECT_EQ(got, expected);
}
} // namespace mosaic_export_test
