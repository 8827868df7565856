// Mosaic exports of generated six-camera footage, decoded back and read tile by tile.

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "model/ExportConfiguration.h"
#include "platform/ThreadStart.h"
#include "platform/imaging/ColorCube.h"
#include "platform/map/ReverseGeocoder.h"
#include "platform/media/EncoderMemory.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/DecodedVideo.h"
#include "support/Mp4Damage.h"
#include "support/X264Options.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/export/MosaicLayout.h"
#include "viewer/export/MosaicPlan.h"
#include "viewer/export/MosaicRenderPipeline.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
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
    QString report;
};

MosaicRun runExport(const EventExportInputs &in, const ExportConfiguration &config, const QString &out,
                    const std::function<void(EventExport &)> &prepare = {})
{
    MosaicRun run;
    EventExport job;
    if (prepare)
        prepare(job);
    QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
        run.error = e;
        run.report = job.report();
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

// A 2× segment, a cut that removes a stretch and a replay of an earlier second.
std::vector<EditSegment> editWithSpeedCutAndReplay()
{
    EditSegment replay = segment(3.6, 4.0);
    replay.replaySourceStart = MediaTime::fromSeconds(1.0);
    return {segment(0, 1.5), segment(1.5, 2.5, 2), segment(3.0, 3.6), replay};
}
} // namespace

// Through a 2× segment, a cut that removes a stretch and a replay, every tile shows its own
// camera in its own place at the very source frame the edit gives for that output frame.
TEST(MosaicExport, EveryTileShowsItsOwnCameraAtTheSameSourceFrame)
{
    QTemporaryDir dir;
    const std::vector<EditSegment> edit = editWithSpeedCutAndReplay();
    const EventExportInputs in = inputsOf(writeSixCameras(dir), edit);
    const QString out = dir.filePath("mosaic.mp4");
    const MosaicRun run = runExport(in, mosaicOf(), out);
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    EXPECT_EQ(run.report, "") << "every camera file was read";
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

// Above 1920 × 1080 the encoder codes several pictures at once on threads of its own: the
// file still holds every frame once, in order, each tile showing its own camera at the frame
// the edit gives, and the encoder ran with the frame threads chosen for the size, in large
// pages even after a reel export turned them off for the process.
TEST(MosaicExport, ALargeMosaicCodedOnFrameThreadsKeepsEveryFrameInOrder)
{
    ASSERT_TRUE(EncoderMemory::keepPicturesInSmallPages()); // as a reel exported before leaves it
    QTemporaryDir dir;
    const std::vector<EditSegment> edit = editWithSpeedCutAndReplay();
    const EventExportInputs in = inputsOf(writeSixCameras(dir), edit);
    const QSize large(2560, 1440);
    const QString out = dir.filePath("large.mp4");
    const MosaicRun run = runExport(in, mosaicOf(large), out);
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    EXPECT_EQ(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 0) << "the encoder's pictures were in small pages";
    const auto options = x264OptionsOf(out);
    ASSERT_TRUE(options);
    EXPECT_EQ(x264Option(*options, "sliced_threads"), "0") << *options;
    const int threads = MosaicRenderPipeline::encoderThreads(large, QThread::idealThreadCount());
    EXPECT_EQ(x264Option(*options, "threads"), std::to_string(threads));
    EXPECT_EQ(x264Option(*options, "lookahead_threads"), std::to_string(EncoderMemory::lookaheadThreadsFor(
                                                             large, QThread::idealThreadCount(), threads)));
    // Read picture by picture: the whole file at this size would take hundreds of megabytes.
    auto reader = MediaReader::open(out, MediaReader::Mode::Decode);
    ASSERT_TRUE(reader);
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    FrameConverter converter;
    QImage picture(large, QImage::Format_ARGB32_Premultiplied);
    std::vector<int> shown;
    while (const AVFrame *f = reader->nextVideoFrame()) {
        ASSERT_EQ(QSize(f->width, f->height), large);
        converter.convert(f, picture);
        const double at = double(f->pts) * av_q2d(reader->videoStream()->time_base);
        const int expected =
            int(std::lround(EditSegment::sourceSeconds(at + 0.5, edit, in.sourceDuration) * kFps));
        for (const auto &[label, place] : sixPictures(large)) {
            const QImage tile = picture.copy(place);
            EXPECT_EQ(sample::readFrameNumber(tile), expected)
                << "frame " << shown.size() << " " << label.toStdString();
            EXPECT_EQ(sample::readCameraCode(tile), codeOf(label))
                << "frame " << shown.size() << " " << label.toStdString();
        }
        shown.push_back(expected);
    }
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

// Camera files that cannot be read, found so before the export or only as their pictures are
// decoded, do not stop it: each is named in the finished export's report with the camera
// pictures it could not give, and its tile shows its black "No Footage" label wherever it gave
// none, while the other tiles go on.
TEST(MosaicExport, UnreadableCameraFilesAreReportedAndTheirTilesShowNoFootage)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir);
    const CameraSources sources = CameraSources::resolve(folder);
    // The left repeater's second minute is cut to its first bytes: nothing of it can be read.
    const QString cut = sources.sequences.at(QStringLiteral("Left Repeater")).at(1);
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(64));
    }
    // The rear's second minute keeps its index, but its pictures' bytes are gone from its second
    // half on (source time 3 s), as a file overwritten or cut while it is read.
    const QString damaged = sources.sequences.at(QStringLiteral("Rear")).at(1);
    {
        QByteArray bytes = mp4damage::readAll(damaged);
        const std::optional<qsizetype> mdat = mp4damage::findBox(bytes, QStringLiteral("mdat"));
        const qsizetype from = mp4damage::packetPlace(damaged, 10).first;
        ASSERT_TRUE(mdat.has_value());
        ASSERT_GT(from, *mdat);
        const qsizetype end = *mdat + mp4damage::readBe32(bytes, *mdat);
        for (qsizetype i = from; i < end; ++i)
            bytes[i] = 0;
        ASSERT_TRUE(mp4damage::writeAll(damaged, bytes));
    }
    const EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    const QString out = dir.filePath("damaged.mp4");
    const MosaicRun run = runExport(in, mosaicOf(kMosaic, false), out);
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    const QStringList lines = run.report.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << run.report.toStdString();
    EXPECT_EQ(lines[0], "2 of 12 camera files could not be read, wholly or in part: " +
                            QFileInfo(cut).fileName() + ", " + QFileInfo(damaged).fileName());
    EXPECT_TRUE(lines[1].endsWith(" of 210 camera pictures in the range could not be read; their tiles "
                                  "show \"No Footage\" there."))
        << lines[1].toStdString();

    const Decoded d = decode(out);
    ASSERT_EQ(d.frames.size(), 35u);
    int repeaterGone = 0, rearGone = 0;
    for (size_t i = 0; i < d.frames.size(); ++i) {
        const double source = d.times[i] + 0.5;
        for (const auto &[label, picture] : sixPictures()) {
            const QImage tile = d.frames[i].copy(picture);
            const std::optional<int> number = sample::readFrameNumber(tile);
            if (number) {
                EXPECT_EQ(*number, int(std::lround(source * kFps)))
                    << "frame " << i << " " << label.toStdString();
                continue;
            }
            // A tile without a picture is black but for its label.
            const QRect middle(picture.center() - QPoint(picture.width() / 3, picture.height() / 6),
                               picture.center() + QPoint(picture.width() / 3, picture.height() / 6));
            EXPECT_GT(brightPixels(d.frames[i], middle), 40) << "frame " << i << " " << label.toStdString();
            if (label == QLatin1String("Left Repeater") && source >= 2.0)
                ++repeaterGone;
            else if (label == QLatin1String("Rear") && source >= 2.0)
                ++rearGone;
            else
                ADD_FAILURE() << "frame " << i << " " << label.toStdString() << " shows no picture";
        }
    }
    EXPECT_EQ(repeaterGone, 20) << "the whole of the cut minute";
    EXPECT_EQ(rearGone, 10) << "the damaged second half of the minute";
    const int missing = lines[1].section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_EQ(missing, repeaterGone + rearGone);
}

// A scaler that cannot be made (libswscale refusing a picture) costs what it would have drawn,
// and the finished export says so: a tile's scaler, its camera's pictures (the tile shows "No
// Footage"), on the path of 4:2:0 pictures and on that of BGRA ones; the scaler that turns a
// BGRA picture into the encoder's format, whole frames, reported as the one-camera export
// reports frames it could not draw.
TEST(MosaicExport, AScalerThatCannotBeMadeIsReportedAsWhatItCouldNotDraw)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir);
    const EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    const QString repeater = sixPictures()[2].first;
    struct Case {
        const char *name;
        bool bgra;
        std::function<bool(int tile, int64_t frame)> refuse;
        QString report;
        size_t frames;
        int tilesWithoutPicture; // in the frames written
    };
    const QString tileReport = "35 of 210 camera pictures in the range could not be read; their tiles show "
                               "\"No Footage\" there.";
    const Case cases[] = {
        {"a tile's scaler", false, [](int tile, int64_t) { return tile == 2; }, tileReport, 35, 35},
        {"a tile's scaler, BGRA pictures", true, [](int tile, int64_t) { return tile == 2; }, tileReport, 35,
         35},
        {"the picture's conversion", true,
         [](int tile, int64_t frame) { return tile == -1 && frame >= 10 && frame < 24; },
         "14 of 35 frames in the range could not be read and are missing from the video.", 21, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportConfiguration config = mosaicOf(kMosaic, false);
        if (c.bgra) {
            // A plate far from the frame codes, so that the pictures are drawn in BGRA.
            PlateTrack t;
            t.id = QUuid::createUuid();
            t.cameraLabel = QStringLiteral("Front");
            t.keyframes.push_back({QRectF(0.8, 0.0, 0.1, 0.1), MediaTime::zero()});
            config.blurLicensePlates = true;
            config.plateTracks = {t};
        }
        const QString out = dir.filePath(QStringLiteral("refused-%1.mp4").arg(c.bgra));
        MosaicRun run;
        {
            const MosaicRenderPipeline::ScopedScalerRefusal refusal(c.refuse);
            run = runExport(in, config, out);
        }
        ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
        EXPECT_EQ(run.report, c.report);
        const Decoded d = decode(out);
        ASSERT_EQ(d.frames.size(), c.frames);
        int without = 0;
        for (size_t i = 0; i < d.frames.size(); ++i)
            for (const auto &[label, picture] : sixPictures()) {
                const bool number = sample::readFrameNumber(d.frames[i].copy(picture)).has_value();
                without += number ? 0 : 1;
                if (!number) {
                    EXPECT_EQ(label, repeater) << "frame " << i;
                }
            }
        EXPECT_EQ(without, c.tilesWithoutPicture);
    }
}

// A thread the system will not start, wherever the export starts one (its own, a worker, a
// camera's, the decoder's, the assembler's), ends the export with a message saying so, every
// thread it did start ended and no file left behind, the written one or a partial one: for a
// mosaic and for a one-camera export that draws its pictures.
TEST(MosaicExport, AThreadTheSystemRefusesFailsTheExportWithAMessageAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir);
    const EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    ExportConfiguration drawn;
    drawn.burnTimestamp = true;
    const std::pair<const char *, ExportConfiguration> configurations[] = {{"mosaic", mosaicOf()},
                                                                           {"one camera", drawn}};
    const QString refused = threadstart::refusalText(
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
    for (const auto &[name, config] : configurations) {
        SCOPED_TRACE(name);
        const QString out = dir.filePath(QStringLiteral("%1.mp4").arg(QString::fromLatin1(name)));
        int starts = 0;
        {
            const threadstart::ScopedRefusal counting(-1);
            const MosaicRun run = runExport(in, config, out);
            ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
            starts = counting.starts();
        }
        ASSERT_TRUE(QFile::remove(out));
        EXPECT_GE(starts, 3) << "the export's own thread, a worker and a reader at least";
        for (int refuse = 0; refuse < starts; ++refuse) {
            SCOPED_TRACE(refuse);
            MosaicRun run;
            {
                const threadstart::ScopedRefusal refusal(refuse);
                run = runExport(in, config, out);
            }
            ASSERT_TRUE(run.error);
            EXPECT_EQ(run.error->errorDescription(), refused);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
                << "no file left";
        }
    }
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
    struct Case {
        bool blur;
        QSize size;
    };
    for (const auto &[blur, size] :
         {Case{false, kMosaic}, Case{true, kMosaic}, Case{false, QSize(2560, 1440)}}) {
        SCOPED_TRACE(testing::Message() << (blur ? "BGRA pictures " : "4:2:0 pictures ") << size.width());
        ExportConfiguration c = mosaicOf(size);
        c.blurLicensePlates = blur;
        if (blur) {
            PlateTrack t;
            t.id = QUuid::createUuid();
            t.cameraLabel = QStringLiteral("Front");
            t.keyframes.push_back({QRectF(0.2, 0.2, 0.3, 0.3), MediaTime::zero()});
            c.plateTracks = {t};
        }
        const QString out =
            dir.filePath(QStringLiteral("%1-%2.mp4").arg(blur ? "blurred" : "plain").arg(size.width()));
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

namespace
{
// A drive through the event's 4 s, a sample every tenth of a second: moving, steering,
// braking and swaying, so every telemetry element draws.
std::vector<TelemetrySample> swayingDrive()
{
    std::vector<TelemetrySample> samples;
    for (int i = 0; i <= 40; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i * 0.1);
        s.speedKMH = 40 + i;
        s.latitude = 37 + i * 1e-5;
        s.longitude = -122;
        s.steeringAngle = float(i * 4 - 80);
        s.acceleratorPosition = float(i % 20 * 5);
        s.brakeApplied = i % 10 < 3;
        s.gearState = TelemetrySample::GearState::drive;
        s.autopilotState = TelemetrySample::AutopilotState::autosteer;
        s.accelX = float(3 * std::sin(i * 0.3));
        s.accelY = float(3 * std::cos(i * 0.2));
        s.accelZ = float(9.81 + 2 * std::sin(i * 0.5));
        samples.push_back(s);
    }
    return samples;
}

// Answers every position with one street and town.
struct OneStreetGeocoder : ReverseGeocoder {
    void reverseGeocode(const GeoCoordinate &, Completion done) override
    {
        Answer a;
        a.placemarks.push_back({QStringLiteral("Harbour Street"), QStringLiteral("Springfield")});
        done(a);
    }
};

// Every camera's pictures by the frame number they carry.
std::map<QString, std::map<int, QImage>> cameraPictures(const QString &folder)
{
    std::map<QString, std::map<int, QImage>> out;
    for (const auto &[label, files] : CameraSources::resolve(folder).sequences)
        for (const QString &file : files)
            for (const QImage &picture : decode(file).frames)
                if (const std::optional<int> number = sample::readFrameNumber(picture))
                    out[label][*number] = picture;
    return out;
}

// The largest mean difference of any 8 × 8 block of `area` in `frame` from `picture` scaled
// into it: a few levels where the area shows the picture, far more where anything lies over it.
double worstBlock(const QImage &frame, const QRect &area, const QImage &picture)
{
    const QImage expected = picture.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    const QImage shown = frame.copy(area).convertToFormat(QImage::Format_ARGB32);
    double worst = 0;
    for (int y0 = 0; y0 + 8 <= area.height(); y0 += 8)
        for (int x0 = 0; x0 + 8 <= area.width(); x0 += 8) {
            int sum = 0;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
                    sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                           std::abs(qBlue(a) - qBlue(b));
                }
            worst = std::max(worst, sum / (64.0 * 3));
        }
    return worst;
}
} // namespace

// With every overlay burned in (telemetry bar, bounce, G-meter, energy bar, map with its
// address, timestamp, badge), each tile's picture is its camera's own picture, untouched,
// in the 3 × 2 grid and in Front Focus; the overlays are drawn, beside the pictures.
TEST(MosaicExport, NoOverlayLiesOverACamerasPicture)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir);
    const auto cameras = cameraPictures(folder);
    ASSERT_EQ(cameras.size(), 6u);
    EventExportInputs in = inputsOf(folder, {segment(0, 4)});
    in.telemetry = TelemetryTrack::whole(swayingDrive());
    in.hasAutopilotTier = true;
    in.badgeImage = QImage(120, 40, QImage::Format_ARGB32_Premultiplied);
    in.badgeImage.fill(QColor(250, 250, 250));
    OneStreetGeocoder geocoder;
    const QSize size(960, 540);
    for (const ExportCameraMode mode : {ExportCameraMode::all, ExportCameraMode::frontFocus}) {
        SCOPED_TRACE(int(mode));
        ExportConfiguration c = mosaicOf(size, false);
        c.cameras.mode = mode;
        c.burnTelemetryBar = c.burnGMeter = c.burnZBounce = c.burnEnergyBar = true;
        c.burnMap = c.burnTimestamp = c.burnPromoBadge = true;
        const QString out = dir.filePath(QStringLiteral("overlaid%1.mp4").arg(int(mode)));
        const MosaicRun run = runExport(in, c, out, [&](EventExport &job) { job.setGeocoder(&geocoder); });
        ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
        const Decoded d = decode(out);
        ASSERT_EQ(d.frames.size(), 35u);
        // The overlays the export drew: every one of them.
        MosaicPlan::Switches on;
        on.energyBar = on.timestamp = on.zBounce = on.telemetryBar = on.gMeter = true;
        on.map = on.mapAddress = on.badge = on.autopilotCell = true;
        on.badgeSize = in.badgeImage.size();
        const MosaicPlan plan =
            MosaicPlan::make(mode, mosaiclayout::tiledCameras(c.cameras, CameraLabels::all()), size, {}, on);
        std::vector<QRect> pictures;
        std::vector<std::pair<QString, QRect>> tiles;
        for (const mosaiclayout::Tile &tile : plan.tiles) {
            tiles.emplace_back(tile.cameraLabel, mosaiclayout::pictureRect(tile.cell, kCamera));
            pictures.push_back(tiles.back().second);
        }
        ASSERT_EQ(tiles.size(), 6u);
        for (size_t i = 0; i < d.frames.size(); i += 5) {
            const int number = int(std::lround((d.times[i] + 0.5) * kFps));
            for (const auto &[label, picture] : tiles) {
                const auto shown = cameras.at(label).find(number);
                ASSERT_NE(shown, cameras.at(label).end()) << label.toStdString() << " " << number;
                EXPECT_LT(worstBlock(d.frames[i], picture, shown->second), 12)
                    << "frame " << i << " " << label.toStdString();
            }
            // The overlays are drawn: outside the pictures the frame is not black.
            int lit = 0;
            for (const QRect &area : mosaiclayout::uncovered(QRect(QPoint(0, 0), size), pictures))
                lit += brightPixels(d.frames[i], area);
            EXPECT_GT(lit, 500) << "frame " << i;
        }
    }
}

// x264's own choice of threads up to 1920 × 1080; above it frame threads, as many as the
// processors call for while the encoder's pictures and the export's own stay inside 1.5 GB.
TEST(MosaicRenderPipeline, ALargeMosaicsEncoderThreadsFitItsMemory)
{
    constexpr int64_t kMB = 1024 * 1024;
    constexpr int64_t kOwn = 64 * kMB; // code, libraries and decoders, apart from the pictures
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)})
        for (const int processors : {1, 4, 8, 64})
            EXPECT_EQ(MosaicRenderPipeline::encoderThreads(size, processors), 0) << size.width();
    for (const QSize size : {QSize(2560, 1440), QSize(3840, 2160)})
        for (const int processors : {0, 1, 2, 4, 8, 16, 64}) {
            SCOPED_TRACE(testing::Message() << size.width() << " on " << processors);
            const int threads = MosaicRenderPipeline::encoderThreads(size, processors);
            EXPECT_GE(threads, 1);
            EXPECT_LE(threads, std::max(1, processors * 3 / 2));
            // The pooled pictures in flight: about a dozen of 4:2:0, a byte and a half a pixel.
            const int64_t pictures = int64_t(size.width()) * size.height() * 18;
            EXPECT_LE(EncoderMemory::bytesFor(size, threads) + pictures + kOwn, 1400 * kMB);
        }
    // Four processors get x264's own six at the largest size; eight, as many as fit.
    EXPECT_EQ(MosaicRenderPipeline::encoderThreads(QSize(3840, 2160), 4), 6);
    EXPECT_GE(MosaicRenderPipeline::encoderThreads(QSize(3840, 2160), 8), 8);
    EXPECT_EQ(MosaicRenderPipeline::encoderThreads(QSize(2560, 1440), 8), 12);
}

// Where the encoder's frame threads are x264's own, so are its lookahead threads; above that,
// one lookahead thread for every two frame threads, none thinner than 128 rows.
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

// Pictures are drawn in BGRA only when something is drawn on them that needs one: overlays
// that are there but put nothing on the frame leave them in the encoder's planes.
TEST(MosaicRenderPipeline, DrawsInBgraOnlyForWhatNeedsAPicture)
{
    ExportOverlayInputs none; // every switch off
    ExportOverlayInputs hudWithoutTelemetry;
    hudWithoutTelemetry.burnHUD = true;
    ExportOverlayInputs hud = hudWithoutTelemetry;
    hud.telemetryEntries.resize(1);
    ExportOverlayInputs timestampWithoutStart;
    timestampWithoutStart.burnTimestamp = true;
    ExportOverlayInputs timestamp = timestampWithoutStart;
    timestamp.eventStart = 1.7e9;
    ExportOverlayInputs badgeWithoutPicture;
    badgeWithoutPicture.burnPromoBadge = true;
    ExportOverlayInputs badge = badgeWithoutPicture;
    badge.badgeImage = QImage(30, 10, QImage::Format_ARGB32_Premultiplied);
    ExportOverlayInputs map;
    map.mapEntries.resize(1);
    PlateTrack plate;
    plate.cameraLabel = QStringLiteral("Front");
    struct Case {
        const char *name;
        std::function<void(MosaicRenderPipeline::Settings &)> set;
        bool bgra;
    };
    const std::vector<Case> cases{
        {"nothing", [](auto &) {}, false},
        {"overlays that draw nothing", [&](auto &s) { s.overlays = none; }, false},
        {"a HUD without telemetry", [&](auto &s) { s.overlays = hudWithoutTelemetry; }, false},
        {"a timestamp without the event's start", [&](auto &s) { s.overlays = timestampWithoutStart; },
         false},
        {"a badge without its picture", [&](auto &s) { s.overlays = badgeWithoutPicture; }, false},
        {"blur without plates", [&](auto &s) { s.blurLicensePlates = true; }, false},
        {"plates not blurred", [&](auto &s) { s.plateTracks = {plate}; }, false},
        {"a HUD", [&](auto &s) { s.overlays = hud; }, true},
        {"a timestamp", [&](auto &s) { s.overlays = timestamp; }, true},
        {"the badge", [&](auto &s) { s.overlays = badge; }, true},
        {"the map", [&](auto &s) { s.overlays = map; }, true},
        {"blurred plates",
         [&](auto &s) {
             s.blurLicensePlates = true;
             s.plateTracks = {plate};
         },
         true},
        {"a LUT", [&](auto &s) { s.lut = ColorCube::identity(2); }, true},
    };
    for (const Case &c : cases) {
        MosaicRenderPipeline::Settings settings;
        c.set(settings);
        if (settings.overlays)
            settings.overlayPieces =
                MosaicPlan::make(ExportCameraMode::all, {QStringLiteral("Front")}, kMosaic, {},
                                 MosaicPlan::Switches::of(*settings.overlays))
                    .pieces;
        EXPECT_EQ(MosaicRenderPipeline::drawsInBgra(settings), c.bgra) << c.name;
    }
    // Overlays without a place in the mosaic are not drawn.
    MosaicRenderPipeline::Settings unplaced;
    unplaced.overlays = timestamp;
    EXPECT_FALSE(MosaicRenderPipeline::drawsInBgra(unplaced));
}

namespace
{
// Every picture a mosaic pipeline gives for the event at `folder` (two 2 s minutes a camera),
// from 0.5 s to 3.5 s of its source time, as its three planes.
std::vector<std::array<std::vector<uint8_t>, 3>> pipelinePictures(const QString &folder, bool bgra)
{
    MosaicRenderPipeline::Settings s;
    ExportSlice slice;
    slice.localStart = MediaTime(1, 2);
    slice.localEnd = MediaTime(7, 2);
    s.slices = {slice};
    s.frameRate = kFps;
    s.size = kMosaic;
    s.pixelFormat = AV_PIX_FMT_YUV420P;
    const CameraSources sources = CameraSources::resolve(folder);
    for (const mosaiclayout::Tile &tile : mosaiclayout::tiles(
             ExportCameraMode::all, mosaiclayout::tiledCameras({ExportCameraMode::all}, CameraLabels::all()),
             kMosaic)) {
        MosaicRenderPipeline::Tile t;
        t.cameraLabel = tile.cameraLabel;
        t.cell = tile.cell;
        t.size = kCamera;
        const auto minutes = sources.paddedSequences.find(tile.cameraLabel);
        EXPECT_NE(minutes, sources.paddedSequences.end()) << tile.cameraLabel.toStdString();
        if (minutes != sources.paddedSequences.end())
            for (size_t i = 0; i < minutes->second.size(); ++i) {
                CameraFileMap::Entry e;
                e.path = minutes->second[i].url;
                e.isPlaceholder = !e.path;
                e.globalStart = MediaTime(2 * int64_t(i), 1);
                e.duration = MediaTime(2, 1);
                t.files.entries.push_back(e);
            }
        s.tiles.push_back(std::move(t));
    }
    if (bgra) { // a plate of a camera the mosaic does not show: BGRA pictures, nothing blurred
        PlateTrack elsewhere;
        elsewhere.cameraLabel = QStringLiteral("Nowhere");
        elsewhere.keyframes.push_back({QRectF(0, 0, 1, 1), MediaTime::zero()});
        s.blurLicensePlates = true;
        s.plateTracks = {elsewhere};
    }
    EXPECT_EQ(MosaicRenderPipeline::drawsInBgra(s), bgra);
    MosaicRenderPipeline pipeline(std::move(s));
    std::vector<std::array<std::vector<uint8_t>, 3>> out;
    while (const auto item = pipeline.next()) {
        if (!item->picture)
            continue;
        const AVFrame *f = item->picture.get();
        std::array<std::vector<uint8_t>, 3> planes;
        for (int p = 0; p < 3; ++p) {
            const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
            for (int y = 0; y < h; ++y)
                planes[size_t(p)].insert(planes[size_t(p)].end(), f->data[p] + ptrdiff_t(y) * f->linesize[p],
                                         f->data[p] + ptrdiff_t(y) * f->linesize[p] + w);
        }
        out.push_back(std::move(planes));
    }
    return out;
}
} // namespace

// Whether a limited-range BT.601 colour (the scaler's default) lies inside what RGB can hold.
bool inGamut(int y, int u, int v)
{
    const double l = 1.164 * (y - 16);
    for (const double c :
         {l + 1.596 * (v - 128), l - 0.392 * (u - 128) - 0.813 * (v - 128), l + 2.017 * (u - 128)})
        if (c < -2 || c > 257)
            return false;
    return true;
}

// Scaled straight into the encoder's 4:2:0 planes, a mosaic is the picture the BGRA path makes
// (scaled into BGRA, then converted) within two levels, 8 × 8 pixels at a time (the two filter
// colour edges differently): the same tiles, labels and bars, and a camera that goes missing
// leaves no trace of its last picture in the reused frames. Colours that BGRA cannot hold are
// left out (with what a filter mixes them into): that path clips them, the planar one keeps
// them, and the sample's saturated colours have many.
TEST(MosaicRenderPipeline, PlanarPicturesMatchBgraPictures)
{
    QTemporaryDir dir;
    const QString folder = writeSixCameras(dir, [](sample::EventSpec &spec) {
        spec.missing = {{QStringLiteral("back"), 1}};
    });
    const auto planar = pipelinePictures(folder, false);
    const auto bgra = pipelinePictures(folder, true);
    ASSERT_EQ(planar.size(), 30u);
    ASSERT_EQ(bgra.size(), planar.size());
    const int w = kMosaic.width(), h = kMosaic.height();
    int compared = 0;
    for (size_t i = 0; i < planar.size(); ++i) {
        const auto &a = planar[i];
        const auto &b = bgra[i];
        double worst = 0;
        QPoint at;
        for (int y0 = 0; y0 + 8 <= h; y0 += 8)
            for (int x0 = 0; x0 + 8 <= w; x0 += 8) {
                bool held = true;
                for (int y = std::max(0, y0 - 4); held && y < std::min(h, y0 + 12); ++y)
                    for (int x = std::max(0, x0 - 4); held && x < std::min(w, x0 + 12); ++x) {
                        const size_t c = size_t(y / 2) * (w / 2) + x / 2;
                        held = inGamut(a[0][size_t(y) * w + x], a[1][c], a[2][c]) &&
                               inGamut(b[0][size_t(y) * w + x], b[1][c], b[2][c]);
                    }
                if (!held)
                    continue;
                ++compared;
                for (size_t p = 0; p < 3; ++p) {
                    const int side = p ? 4 : 8, x1 = p ? x0 / 2 : x0, y1 = p ? y0 / 2 : y0,
                              stride = p ? w / 2 : w;
                    int difference = 0;
                    for (int y = y1; y < y1 + side; ++y)
                        for (int x = x1; x < x1 + side; ++x)
                            difference +=
                                int(a[p][size_t(y) * stride + x]) - int(b[p][size_t(y) * stride + x]);
                    if (std::abs(difference) / double(side * side) > worst) {
                        worst = std::abs(difference) / double(side * side);
                        at = QPoint(x0, y0);
                    }
                }
            }
        EXPECT_LE(worst, 2.0) << "frame " << i << " at " << at.x() << "," << at.y();
    }
    // The most of every frame: bars, labels, the colours BGRA holds.
    EXPECT_GT(compared, int(planar.size()) * (w / 8) * (h / 8) / 3);
}
} // namespace mosaic_export_test
