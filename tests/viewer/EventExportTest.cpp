// Exports of generated footage, decoded back.

#include "viewer/export/EventExport.h"
#include "model/ExportConfiguration.h"
#include "platform/DetachedThread.h"
#include "platform/MediaProbe.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/map/ReverseGeocoder.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/DecodedVideo.h"
#include "support/HostileMp4.h"
#include "support/Mp4Damage.h"
#include "support/Mp4Remux.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include "PlayerTestSupport.h"
#include "platform/FrameGrabber.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{
struct Fixture {
    QTemporaryDir dir;
    QString folder;
    Fixture()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = 2;
        spec.secondsPerMinute = 2;
        spec.fps = 30;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
        spec.frameNumbers = true;
        spec.telemetry = false;
        QString error;
        folder = sample::writeEvent(dir.path(), spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
    }
    EventExportInputs inputs(float speed = 1) const
    {
        EventExportInputs in;
        in.folder = folder;
        in.cameraSources = CameraSources::resolve(folder);
        EditSegment s;
        s.id = QUuid::createUuid();
        s.cameraLabel = QStringLiteral("Front");
        s.startTime = MediaTime::zero();
        s.speed = speed;
        in.segments = {s};
        in.sourceDuration = MediaTime(4, 1);
        in.timelineDuration = MediaTime::fromSeconds(4.0 / speed);
        in.cachedFrameRate = 30;
        in.cachedVideoSize = QSizeF(160, 120);
        return in;
    }
    // The inputs with a 4-second route (41 positions, 0.1 s apart) for the map.
    EventExportInputs inputsWithRoute() const
    {
        EventExportInputs in = inputs();
        std::vector<TelemetrySample> route;
        for (int i = 0; i <= 40; ++i) {
            TelemetrySample s;
            s.time = MediaTime::fromSeconds(i * 0.1);
            s.latitude = 37 + i * 1e-5;
            s.longitude = -122;
            route.push_back(s);
        }
        in.telemetry = TelemetryTrack::whole(route);
        return in;
    }
    QString out(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Cancels its export at the first address look-up of the map.
struct CancellingGeocoder : ReverseGeocoder {
    EventExport *job = nullptr;
    std::atomic<int> calls{0};
    void reverseGeocode(const GeoCoordinate &, Completion done) override
    {
        ++calls;
        job->cancel();
        done(Answer{});
    }
};

struct ExportRun {
    std::optional<ExportError> error;
    bool finished = false;
    QStringList status;
    std::vector<double> progress;
    QString report;
};

ExportRun runExport(const EventExportInputs &in, const ExportConfiguration &config, const QString &out,
                    bool cancelAtOnce = false, const std::function<void(EventExport &)> &prepare = {})
{
    ExportRun run;
    EventExport job;
    if (prepare)
        prepare(job);
    QObject::connect(&job, &EventExport::statusChanged, [&](const QString &s) { run.status << s; });
    QObject::connect(&job, &EventExport::progressChanged, [&](double p) { run.progress.push_back(p); });
    QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
        run.error = e;
        run.finished = true;
    });
    EXPECT_TRUE(job.start(in, config, out));
    EXPECT_FALSE(job.start(in, config, out)); // one export at a time
    if (cancelAtOnce)
        job.cancel();
    QElapsedTimer clock;
    clock.start();
    while (!run.finished && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(job.isRunning());
    run.report = job.report();
    return run;
}

using decodedvideo::decode;
using decodedvideo::Decoded;

std::vector<QByteArray> videoPackets(const QString &path)
{
    std::vector<QByteArray> packets;
    auto reader = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!reader)
        return packets;
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    const ffmpeg::PacketPtr p(av_packet_alloc());
    while (reader->readPacket(p.get()))
        if (p->stream_index == reader->videoStream()->index)
            packets.emplace_back(reinterpret_cast<const char *>(p->data), p->size);
    return packets;
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden);
}
} // namespace

TEST(EventExport, PassthroughCopiesTheSourcePackets)
{
    Fixture fx;
    const ExportRun run = runExport(fx.inputs(), ExportConfiguration(), fx.out("pass.mp4"));
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    const auto out = videoPackets(fx.out("pass.mp4"));
    std::vector<QByteArray> source;
    const CameraSources sources = CameraSources::resolve(fx.folder);
    for (const QString &file : sources.sequences.at(QStringLiteral("Front")))
        for (QByteArray &p : videoPackets(file))
            source.push_back(std::move(p));
    ASSERT_EQ(out.size(), 120u);
    EXPECT_TRUE(out == source);
    EXPECT_EQ(run.status, QStringList({"Preparing overlays…", "Encoding video…", "Encoding clip 2 of 2…",
                                       "Finalizing…", "Saving video file…"}));
    // The bar moves with the copy, picture by picture, and only forward, to the whole.
    ASSERT_GE(run.progress.size(), 100u);
    EXPECT_EQ(run.progress.front(), 0.0);
    EXPECT_EQ(run.progress.back(), 1.0);
    for (size_t k = 1; k < run.progress.size(); ++k)
        EXPECT_GT(run.progress[k], run.progress[k - 1]) << k;
}

TEST(EventExport, RenderedExportStartsAfterTheLeadAndDrawsOverlays)
{
    Fixture fx;
    ExportConfiguration plain;
    plain.blurLicensePlates = true; // renders, draws nothing
    const ExportRun a = runExport(fx.inputs(), plain, fx.out("plain.mp4"));
    ASSERT_FALSE(a.error) << a.error->errorDescription().toStdString();
    const Decoded d = decode(fx.out("plain.mp4"));
    ASSERT_EQ(d.frames.size(), 105u); // 4 s at 30 fps less the 0.5 s lead
    EXPECT_EQ(sample::readFrameNumber(d.frames.front()), 15);
    EXPECT_NEAR(d.times.front(), 0.0, 1e-3);
    // The second minute follows without a gap: frame 60 of the source at 45 / 30 s.
    EXPECT_EQ(sample::readFrameNumber(d.frames[45]), 60);
    EXPECT_NEAR(d.times[45], 1.5, 2e-3);

    ExportConfiguration stamped = plain;
    stamped.burnTimestamp = true;
    const ExportRun b = runExport(fx.inputs(), stamped, fx.out("stamped.mp4"));
    ASSERT_FALSE(b.error);
    const Decoded s = decode(fx.out("stamped.mp4"));
    ASSERT_EQ(s.frames.size(), d.frames.size());
    // The burned-in date changes the picture somewhere; the plain render does not.
    int differing = 0;
    const QImage &x = d.frames[30];
    const QImage &y = s.frames[30];
    for (int yy = 0; yy < x.height(); ++yy)
        for (int xx = 0; xx < x.width(); ++xx)
            differing += std::abs(qGray(x.pixel(xx, yy)) - qGray(y.pixel(xx, yy))) > 60;
    EXPECT_GT(differing, 5);
}

TEST(EventExport, SpeedTwoHalvesTheOutput)
{
    Fixture fx;
    ExportConfiguration render;
    render.blurLicensePlates = true;
    const ExportRun run = runExport(fx.inputs(2.0f), render, fx.out("fast.mp4"));
    ASSERT_FALSE(run.error);
    const Decoded d = decode(fx.out("fast.mp4"));
    ASSERT_GE(d.frames.size(), 100u);
    // Every source frame is kept, twice as close: frame 15 + k lies at output k / 60 s.
    EXPECT_EQ(sample::readFrameNumber(d.frames[0]), 15);
    EXPECT_EQ(sample::readFrameNumber(d.frames[10]), 25);
    EXPECT_NEAR(d.times[10], 10.0 / 60, 2e-3);
}

TEST(EventExport, PlateTrackIsBlurredOnEveryFrameItCovers)
{
    Fixture fx;
    ExportConfiguration c;
    c.blurLicensePlates = true;
    PlateTrack t;
    t.id = QUuid::createUuid();
    t.cameraLabel = QStringLiteral("Front");
    // Over the frame-number code in the top-left corner (stored y counts up from the bottom),
    // from 0 to 2 s of the edit.
    t.keyframes.push_back({QRectF(0, 0.7, 0.45, 0.3), MediaTime::zero()});
    t.keyframes.push_back({QRectF(0, 0.7, 0.45, 0.3), MediaTime(2, 1)});
    c.plateTracks = {t};
    const ExportRun run = runExport(fx.inputs(), c, fx.out("blur.mp4"));
    ASSERT_FALSE(run.error);
    const Decoded d = decode(fx.out("blur.mp4"));
    ASSERT_EQ(d.frames.size(), 105u);
    for (size_t i = 0; i < d.frames.size(); ++i) {
        const double edit = d.times[i] + 0.5; // the first slice's lead
        if (edit <= 1.98) {
            EXPECT_FALSE(sample::readFrameNumber(d.frames[i])) << "frame " << i << " unblurred";
        } else if (edit > 2.05) {
            EXPECT_TRUE(sample::readFrameNumber(d.frames[i])) << "frame " << i << " blurred";
        }
    }
}

TEST(EventExport, FailureAndCancelKeepTheEarlierFile)
{
    Fixture fx;
    const QString out = fx.out("kept.mp4");
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier export");
    }
    auto content = [&]() {
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };

    ExportConfiguration crossed;
    crossed.inPoint = MediaTime(3, 1);
    crossed.outPoint = MediaTime(1, 1);
    const ExportRun failed = runExport(fx.inputs(), crossed, out);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->errorDescription(), "No video segments to export.");
    EXPECT_EQ(content(), "earlier export");

    ExportConfiguration render;
    render.burnTimestamp = true;
    const ExportRun cancelled = runExport(fx.inputs(), render, out, true);
    ASSERT_TRUE(cancelled.error);
    EXPECT_TRUE(cancelled.error->isCancelled());
    EXPECT_EQ(content(), "earlier export");
    EXPECT_TRUE(leftovers(fx.dir.path()).isEmpty()) << leftovers(fx.dir.path()).join(",").toStdString();

    // A missing destination folder fails before anything is written.
    const ExportRun nowhere = runExport(fx.inputs(), render, fx.out("missing/out.mp4"));
    ASSERT_TRUE(nowhere.error);
    EXPECT_FALSE(nowhere.error->isCancelled());
}

// One camera file whose length cannot be read is a missing minute of that camera: the export
// goes on, names it in its report, and fails only when nothing in the range can be read.
TEST(EventExport, UnreadableCameraFileIsAMissingMinute)
{
    Fixture fx;
    auto in = fx.inputs();
    const QString first = in.cameraSources.sequences.at(QStringLiteral("Front")).at(0);
    const QString second = in.cameraSources.sequences.at(QStringLiteral("Front")).at(1);
    const QString rear = in.cameraSources.sequences.at(QStringLiteral("Rear")).at(0);
    auto cutTo64 = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) && f.resize(64);
    };
    // A broken repeater file has nothing to do with a front-only edit.
    ASSERT_TRUE(cutTo64(rear));
    ASSERT_TRUE(cutTo64(second));
    ExportConfiguration render;
    render.blurLicensePlates = true;
    const ExportRun run = runExport(in, render, fx.out("short.mp4"));
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    EXPECT_EQ(run.report, "1 of 2 clips could not be read: " + QFileInfo(second).fileName());
    const Decoded d = decode(fx.out("short.mp4"));
    ASSERT_EQ(d.frames.size(), 45u); // the first minute, less the 0.5 s lead
    EXPECT_EQ(sample::readFrameNumber(d.frames.back()), 59);

    const ExportRun copied = runExport(in, ExportConfiguration(), fx.out("copied.mp4"));
    ASSERT_FALSE(copied.error) << copied.error->errorDescription().toStdString();
    EXPECT_EQ(copied.report, "1 of 2 clips could not be read: " + QFileInfo(second).fileName());
    EXPECT_EQ(videoPackets(fx.out("copied.mp4")).size(), 60u);

    ASSERT_TRUE(cutTo64(first));
    const ExportRun none = runExport(in, render, fx.out("none.mp4"));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->errorDescription(),
              "2 of 2 clips could not be read: " + QFileInfo(first).fileName() + ", " +
                  QFileInfo(second).fileName());
    EXPECT_FALSE(QFileInfo::exists(fx.out("none.mp4")));
    EXPECT_TRUE(leftovers(fx.dir.path()).isEmpty());
}

// A damaged Rear header (durations of one tick) neither shortens the minute for the Front
// camera nor gets the Front file blamed: the front-only export is whole, and the report names
// the Rear file.
TEST(EventExport, DamagedHeaderOfAnotherCameraChangesNothing)
{
    Fixture fx;
    auto in = fx.inputs();
    const QString rear = in.cameraSources.sequences.at(QStringLiteral("Rear")).at(0);
    using namespace mp4damage;
    ASSERT_TRUE(setField(rear, "moov/mvhd", kMvhdDuration, 1));
    ASSERT_TRUE(setField(rear, "moov/trak/tkhd", kTkhdDuration, 1));
    ASSERT_TRUE(setField(rear, "moov/trak/mdia/mdhd", kMdhdDuration, 1));
    const ExportRun copied = runExport(in, ExportConfiguration(), fx.out("copied.mp4"));
    ASSERT_FALSE(copied.error) << copied.error->errorDescription().toStdString();
    EXPECT_EQ(videoPackets(fx.out("copied.mp4")).size(), 120u);
    EXPECT_TRUE(copied.report.startsWith(QFileInfo(rear).fileName() + ": the length in its header"))
        << copied.report.toStdString();
    EXPECT_FALSE(copied.report.contains("front")) << copied.report.toStdString();

    ExportConfiguration render;
    render.blurLicensePlates = true;
    const ExportRun rendered = runExport(in, render, fx.out("rendered.mp4"));
    ASSERT_FALSE(rendered.error);
    const Decoded d = decode(fx.out("rendered.mp4"));
    ASSERT_EQ(d.frames.size(), 105u);
    EXPECT_EQ(sample::readFrameNumber(d.frames[45]), 60);
}

// A camera file whose sample entry and track header claim 65535 x 65535 pictures while its
// stream's parameter set makes 160 x 120 ones: the size the decoder makes wins everywhere. The
// real player shows its frames, the thumbnail is made and the export renders the minute, all at
// 160 x 120.
TEST(EventExport, APictureSizeTheHeaderClaimsGivesWayToTheSizeTheStreamDecodesTo)
{
    Fixture fx;
    auto in = fx.inputs();
    const QString front = in.cameraSources.sequences.at(QStringLiteral("Front")).at(0);
    ExportConfiguration render;
    render.blurLicensePlates = true; // renders, draws nothing
    ASSERT_FALSE(runExport(in, render, fx.out("intact.mp4")).error);
    const Decoded intact = decode(fx.out("intact.mp4"));
    ASSERT_FALSE(intact.frames.empty());
    {
        using namespace mp4damage;
        QByteArray bytes = readAll(front);
        const std::optional<qsizetype> stsd = findBox(bytes, QStringLiteral("moov/trak/mdia/minf/stbl/stsd"));
        const std::optional<qsizetype> tkhd = findBox(bytes, QStringLiteral("moov/trak/tkhd"));
        ASSERT_TRUE(stsd && tkhd);
        // stsd: header, version and flags, entry count; then the avc1 entry, whose width and
        // height follow 24 bytes of reserved and predefined fields.
        const qsizetype entry = *stsd + 16;
        ASSERT_EQ(bytes.mid(entry + 4, 4), QByteArray("avc1"));
        bytes[entry + 32] = char(0xFF);
        bytes[entry + 33] = char(0xFF);
        bytes[entry + 34] = char(0xFF);
        bytes[entry + 35] = char(0xFF);
        ASSERT_EQ(bytes[*tkhd + 8], 0) << "version 0 track header";
        writeBe32(bytes, *tkhd + 84, 0xFFFF0000u); // 16.16 fixed point
        writeBe32(bytes, *tkhd + 88, 0xFFFF0000u);
        ASSERT_TRUE(writeAll(front, bytes));
    }
    MediaProbe::clearCache();
    EXPECT_EQ(MediaProbe::probe(front).naturalSize, QSize(160, 120));

    {
        MasterClock clock;
        CameraPlayer player(&clock, player_test::layoutOf({{front, MediaTime(2, 1)}}));
        ASSERT_TRUE(player_test::waitUntil(
            [&] { return player.status() != ICameraPlayer::ItemStatus::unknown; }, 60000));
        EXPECT_EQ(player.status(), ICameraPlayer::ItemStatus::readyToPlay);
        bool landed = false;
        player.seek(MediaTime(1, 2), [&](bool) { landed = true; });
        ASSERT_TRUE(player_test::waitUntil([&] { return landed; }, 60000));
        const uint64_t before = player.presentedFrames();
        player.setRate(1.0f);
        EXPECT_TRUE(player_test::waitUntil([&] { return player.presentedFrames() >= before + 5; }, 60000))
            << player.presentedFrames() - before << " frames presented";
        player.setRate(0.0f);
        const QImage shown = player.videoSink()->latest().image;
        EXPECT_EQ(shown.width() * 120, shown.height() * 160) << "the picture's own proportions";
        EXPECT_TRUE(sample::readFrameNumber(shown).has_value());
    }

    const std::unique_ptr<FrameGrabber> grabber = FrameGrabber::open(front);
    ASSERT_TRUE(grabber);
    EXPECT_EQ(grabber->displaySize(), QSize(160, 120));
    FrameGrabber::Options thumbnail;
    thumbnail.maximumSize = QSize(320, 320);
    QString error;
    const std::optional<FrameGrabber::Frame> still = grabber->copyImage(MediaTime(1, 2), thumbnail, &error);
    ASSERT_TRUE(still) << error.toStdString();
    EXPECT_EQ(still->image.size(), QSize(160, 120));
    EXPECT_EQ(sample::readFrameNumber(still->image), 15);

    const ExportRun rendered = runExport(in, render, fx.out("rendered.mp4"));
    ASSERT_FALSE(rendered.error) << rendered.error->errorDescription().toStdString();
    EXPECT_TRUE(rendered.report.isEmpty()) << rendered.report.toStdString();
    const Decoded d = decode(fx.out("rendered.mp4"));
    ASSERT_EQ(d.frames.size(), intact.frames.size());
    EXPECT_EQ(d.frames.front().size(), QSize(160, 120));
    for (size_t i = 0; i < d.frames.size(); i += 7) {
        EXPECT_EQ(d.frames[i].size(), intact.frames[i].size());
        EXPECT_EQ(sample::readFrameNumber(d.frames[i]), sample::readFrameNumber(intact.frames[i])) << i;
    }
}

// One flipped bit in the Front file's timing table makes the demuxer drop all but its first
// sample. The frames the minute should hold are counted from its length at the event's rate, so
// the loss reaches the report instead of an export that merely ends early.
TEST(EventExport, SamplesTheDemuxerDropsAreReportedAsMissingFrames)
{
    Fixture fx;
    auto in = fx.inputs();
    const QString front = in.cameraSources.sequences.at(QStringLiteral("Front")).at(0);
    // The delta of the table's only entry: 8 bytes of box header, version, count, sample count.
    ASSERT_TRUE(mp4damage::flipByte(front, "moov/trak/mdia/minf/stbl/stts", 20, 0x01));
    MediaProbe::clearCache();
    const ExportRun copied = runExport(in, ExportConfiguration(), fx.out("copied.mp4"));
    ASSERT_FALSE(copied.error) << copied.error->errorDescription().toStdString();
    EXPECT_EQ(videoPackets(fx.out("copied.mp4")).size(), 61u);
    EXPECT_TRUE(copied.report.contains("59 of 120 frames in the range could not be read"))
        << copied.report.toStdString();
}

// A camera file whose edit list shows its media 100,000 times would cost the demuxer an index of
// millions of entries: it is refused before it is indexed and stands as a missing minute.
TEST(EventExport, AFileThatWouldCostTooMuchToIndexIsAMissingMinute)
{
    Fixture fx;
    auto in = fx.inputs();
    const QString second = in.cameraSources.sequences.at(QStringLiteral("Front")).at(1);
    ASSERT_TRUE(mp4damage::repeatMedia(second, 100'000));
    MediaProbe::clearCache();
    const ExportRun copied = runExport(in, ExportConfiguration(), fx.out("copied.mp4"));
    ASSERT_FALSE(copied.error) << copied.error->errorDescription().toStdString();
    EXPECT_EQ(copied.report, "1 of 2 clips could not be read: " + QFileInfo(second).fileName());
    EXPECT_EQ(videoPackets(fx.out("copied.mp4")).size(), 60u);
}

// A minute whose file reads so slowly past its start that it costs more than its length allows
// (a failing stretch of a drive, a file that keeps the reader busy) is given up within the
// export's deadline for it, measured on an injected clock, and reported as a missing minute; the
// rest of the export is whole, copied or rendered.
TEST(EventExport, AMinuteThatReadsTooSlowlyIsGivenUpAsAMissingMinute)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 30;
    spec.cameras = {QStringLiteral("front")};
    spec.telemetry = false;
    spec.bitRate = 2'000'000;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    EventExportInputs in;
    in.folder = folder;
    in.cameraSources = CameraSources::resolve(folder);
    EditSegment segment;
    segment.id = QUuid::createUuid();
    segment.cameraLabel = QStringLiteral("Front");
    in.segments = {segment};
    in.sourceDuration = MediaTime(4, 1);
    in.timelineDuration = MediaTime(4, 1);
    in.cachedFrameRate = 30;
    in.cachedVideoSize = QSizeF(160, 120);
    const QString second = in.cameraSources.sequences.at(QStringLiteral("Front")).at(1);
    const auto later = hostilemp4::laterMedia(hostilemp4::readAll(second));
    ASSERT_TRUE(later);
    ExportConfiguration rendered;
    rendered.burnTimestamp = true;
    for (const auto &[name, config] :
         {std::pair{"copied", ExportConfiguration()}, std::pair{"rendered", rendered}}) {
        MediaProbe::clearCache();
        const auto oneRead = std::chrono::seconds(100);
        hostilemp4::SlowDrive drive(second, later->first, later->second, oneRead);
        const QString out = dir.filePath(QString::fromLatin1(name) + ".mp4");
        const ExportRun run = runExport(in, config, out);
        ASSERT_FALSE(run.error) << name << ": " << run.error->errorDescription().toStdString();
        EXPECT_EQ(run.report, "1 of 2 clips could not be read: " + QFileInfo(second).fileName()) << name;
        EXPECT_LE(drive.elapsed(), std::chrono::seconds(60 + 4 * 2) + oneRead) << name;
        // The first minute (less the lead when drawn), and of the second what came before the
        // slow stretch at most.
        const size_t firstMinute = config.requiresRendering() ? 45u : 60u;
        const size_t frames = decode(out).frames.size();
        EXPECT_GE(frames, firstMinute) << name;
        EXPECT_LT(frames, firstMinute + 60u) << name;
    }
}

// A pass-through export copies packets without decoding them: damaged picture data in a copied
// minute is found by decoding the minute's ends, and named in the report.
TEST(EventExport, CopiedPicturesThatDoNotDecodeAreReported)
{
    Fixture fx;
    auto in = fx.inputs();
    const QString second = in.cameraSources.sequences.at(QStringLiteral("Front")).at(1);
    {
        // Garbage over the middle of the minute's first picture (its first chunk's first sample).
        using namespace mp4damage;
        QByteArray bytes = readAll(second);
        const auto stco = findBox(bytes, QStringLiteral("moov/trak/mdia/minf/stbl/stco"));
        const auto stsz = findBox(bytes, QStringLiteral("moov/trak/mdia/minf/stbl/stsz"));
        ASSERT_TRUE(stco && stsz);
        const qsizetype offset = readBe32(bytes, *stco + 16);
        const qsizetype size = readBe32(bytes, *stsz + 20);
        ASSERT_GT(size, 200);
        for (qsizetype i = offset + size / 3; i < offset + size / 3 + 64; ++i)
            bytes[i] = char(uint8_t(bytes[i]) ^ 0xA5);
        ASSERT_TRUE(writeAll(second, bytes));
    }
    const ExportRun copied = runExport(in, ExportConfiguration(), fx.out("copied.mp4"));
    ASSERT_FALSE(copied.error) << copied.error->errorDescription().toStdString();
    EXPECT_EQ(videoPackets(fx.out("copied.mp4")).size(), 120u);
    EXPECT_TRUE(
        copied.report.contains("copied frames that were checked could not be decoded and may not play: " +
                               QFileInfo(second).fileName()))
        << copied.report.toStdString();
    EXPECT_FALSE(copied.report.contains(QFileInfo(in.cameraSources.sequences.at("Front").at(0)).fileName()))
        << copied.report.toStdString();

    // An intact event says nothing.
    Fixture intact;
    const ExportRun clean = runExport(intact.inputs(), ExportConfiguration(), intact.out("clean.mp4"));
    ASSERT_FALSE(clean.error);
    EXPECT_TRUE(clean.report.isEmpty()) << clean.report.toStdString();
}

// A copied minute damaged in the middle, far from its first and last groups of pictures: the
// packets' bytes give it away, the group holding them is decoded, and the file is named. An
// intact minute of the same event is not. The same when the car encrypted the files: the check
// looks at the packets the copy decrypted.
TEST(EventExport, CopiedPicturesDamagedMidMinuteAreReported)
{
    struct Case {
        const char *name;
        std::function<void(QByteArray &, qsizetype at, qsizetype size)> damage;
    };
    const std::vector<Case> cases = {
        {"a run of zero bytes inside the picture",
         [](QByteArray &bytes, qsizetype at, qsizetype size) {
             for (qsizetype i = at + size / 2; i < at + size / 2 + 16; ++i)
                 bytes[i] = 0;
         }},
        {"a unit length past the picture's end",
         [](QByteArray &bytes, qsizetype at, qsizetype) {
             bytes[at + 1] = char(uint8_t(bytes[at + 1]) ^ 0x40);
         }},
        {"the picture's bytes overwritten by another picture's",
         [](QByteArray &bytes, qsizetype at, qsizetype size) {
             // A cluster of another file: a unit header in the middle of the data.
             const QByteArray foreign("\x00\x00\x00\x01\x65\x88\x84\x00", 8);
             bytes.replace(at + size / 2, foreign.size(), foreign);
         }},
    };
    for (const bool encrypted : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(encrypted ? "encrypted" : "plain");
            QTemporaryDir dir;
            sample::EventSpec spec;
            spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
            spec.minutes = 2;
            spec.secondsPerMinute = 5; // five groups of pictures a minute
            spec.fps = 10;
            spec.cameras = {QStringLiteral("front")};
            spec.telemetry = false;
            const QString folder = sample::writeEvent(dir.path(), spec);
            ASSERT_FALSE(folder.isEmpty());
            EventExportInputs in;
            in.folder = folder;
            in.cameraSources = CameraSources::resolve(folder);
            EditSegment s;
            s.id = QUuid::createUuid();
            s.cameraLabel = QStringLiteral("Front");
            s.startTime = MediaTime::zero();
            in.segments = {s};
            in.sourceDuration = MediaTime(10, 1);
            in.timelineDuration = MediaTime(10, 1);
            in.cachedFrameRate = 10;
            in.cachedVideoSize = QSizeF(160, 120);
            const QStringList files = in.cameraSources.sequences.at(QStringLiteral("Front"));
            ASSERT_EQ(files.size(), 2);
            const QString second = files.at(1);
            // The sixth picture of the third group.
            const auto [at, size] = mp4damage::packetPlace(second, 25);
            ASSERT_GT(at, 0);
            ASSERT_GT(size, 40);
            QByteArray bytes = mp4damage::readAll(second);
            c.damage(bytes, at, size);
            ASSERT_TRUE(mp4damage::writeAll(second, bytes));
            if (encrypted) {
                QString error;
                const auto keys = sample::encryptEventFolder(folder, 52, &error);
                ASSERT_EQ(keys.size(), 2u) << error.toStdString();
                const auto entries = ClipKeyStore::decode(sample::keysDocument(keys), &error);
                ASSERT_TRUE(entries && ClipKeyStore::shared().add(*entries, &error)) << error.toStdString();
                ASSERT_EQ(CameraFile::open(second).state(), CameraFile::State::unlocked);
            }

            const ExportRun copied = runExport(in, ExportConfiguration(), dir.filePath("copied.mp4"));
            ASSERT_FALSE(copied.error) << copied.error->errorDescription().toStdString();
            EXPECT_TRUE(copied.report.contains("could not be decoded and may not play: " +
                                               QFileInfo(second).fileName()))
                << copied.report.toStdString();
            EXPECT_FALSE(copied.report.contains(QFileInfo(files.at(0)).fileName()))
                << copied.report.toStdString();
        }
    }
}

// Cancelled (or its viewer closed) while it measures the camera files, the export stops between
// files instead of opening every one of them first.
TEST(EventExport, CancelWhileMeasuringTheFilesStopsBetweenFiles)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 5;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    EventExportInputs in;
    in.folder = folder;
    in.cameraSources = CameraSources::resolve(folder);
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = QStringLiteral("Front");
    s.startTime = MediaTime::zero();
    in.segments = {s};
    in.sourceDuration = MediaTime(5, 1);
    in.timelineDuration = MediaTime(5, 1);
    MediaProbe::clearCache();
    const int before = MediaProbe::openCount();
    const ExportRun run = runExport(in, ExportConfiguration(), dir.filePath("out.mp4"), true);
    ASSERT_TRUE(run.error);
    EXPECT_TRUE(run.error->isCancelled());
    // 30 camera files; the cancel comes right after the start.
    EXPECT_LT(MediaProbe::openCount() - before, 30);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.mp4")));
}

// Closing the viewer or cancelling while the map snapshots are made stops the export at the
// next step, without waiting for the rest of the map.
TEST(EventExport, CancelDuringTheMapPhaseStopsAtTheNextStep)
{
    Fixture fx;
    auto in = fx.inputsWithRoute();
    CancellingGeocoder geocoder;
    ExportConfiguration c;
    c.burnMap = true;
    c.mapRefreshInterval = 0.1;
    const ExportRun run = runExport(in, c, fx.out("map.mp4"), false, [&](EventExport &job) {
        geocoder.job = &job;
        job.setGeocoder(&geocoder);
    });
    ASSERT_TRUE(run.error);
    EXPECT_TRUE(run.error->isCancelled());
    EXPECT_EQ(geocoder.calls, 1); // not one per third step of the whole map
    EXPECT_FALSE(run.status.contains("Encoding video…"));
    EXPECT_TRUE(leftovers(fx.dir.path()).isEmpty());
}

// A drive at 28 m/s through the event's 4 s with a map every 0.1 s: 40 steps over 112 m. The
// street is asked for where it may have changed (at the start and 75 m on), not at every third
// step, and every frame's map still carries the address found for its place.
TEST(EventExport, AddressesAreAskedOnlyWhereTheStreetMayHaveChanged)
{
    Fixture fx;
    auto in = fx.inputs();
    std::vector<TelemetrySample> drive;
    for (int i = 0; i <= 40; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i * 0.1);
        s.latitude = 37 + i * 2.8 / 111195.08;
        s.longitude = -122;
        s.speedKMH = 100.8;
        drive.push_back(s);
    }
    in.telemetry = TelemetryTrack::whole(drive);
    struct CountingGeocoder : ReverseGeocoder {
        std::atomic<int> calls{0};
        void reverseGeocode(const GeoCoordinate &, Completion done) override
        {
            Answer a;
            a.placemarks.push_back({QStringLiteral("Street %1").arg(int(++calls)), QStringLiteral("Town")});
            done(a);
        }
    } geocoder;
    ExportConfiguration c;
    c.burnMap = true;
    c.mapRefreshInterval = 0.1;
    const ExportRun run =
        runExport(in, c, fx.out("drive.mp4"), false, [&](EventExport &job) { job.setGeocoder(&geocoder); });
    ASSERT_TRUE(run.finished);
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    EXPECT_EQ(geocoder.calls, 2);
}

// In and Out points come from a sidecar that may hold anything: one of -2^31 ticks (or an Out
// point far past the end) is held to the event, so the map plans the event's steps, not two
// hundred thousand of them.
TEST(EventExport, PointsFarOutsideTheEventAreHeldToIt)
{
    Fixture fx;
    auto in = fx.inputsWithRoute();
    CancellingGeocoder geocoder;
    const struct {
        std::optional<MediaTime> in, out;
    } cases[] = {
        {MediaTime(-(int64_t(1) << 31), 600), std::nullopt},
        {MediaTime(std::numeric_limits<int64_t>::min() + 1, 600), MediaTime(int64_t(1) << 40, 600)},
        {std::nullopt, MediaTime(std::numeric_limits<int64_t>::max(), 1)},
    };
    for (const auto &c : cases) {
        ExportConfiguration config;
        config.burnMap = true;
        config.inPoint = c.in;
        config.outPoint = c.out;
        const ExportRun run = runExport(in, config, fx.out("map.mp4"), false, [&](EventExport &job) {
            geocoder.job = &job;
            job.setGeocoder(&geocoder);
        });
        ASSERT_TRUE(run.error);
        EXPECT_TRUE(run.error->isCancelled());
        // 4 s of timeline at a map every 0.5 s.
        EXPECT_TRUE(run.status.contains(QStringLiteral("Rendering map 1 of 8…")))
            << run.status.join(" | ").toStdString();
    }
}

#include "platform/media/MediaWriter.h"
#include "viewer/export/ExportEncodeLoop.h"

namespace event_export_test
{

// The rate an export learns from its camera files when the viewer gave none: the one most files
// agree on, so a damaged file's timing table cannot set it.
TEST(ExportSlice, TheEventRateIsTheOneMostCameraFilesAgreeOn)
{
    struct Case {
        std::vector<double> rates;
        double agreed;
    };
    const std::vector<Case> cases = {
        {{36, 36, 36, 36, 36, 0.12}, 36},       // one file kept 1 of 300 samples
        {{36.0, 36.004, 35.999, 24, 1000}, 36}, // within a hundredth; an absurd rate left out
        {{30, 24}, 24},                         // as many for each: the lower
        {{0, -1, std::nan(""), 500}, 0},        // nothing plausible: unknown
        {{}, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(agreedFrameRate(c.rates), c.agreed) << c.rates.size();
}

TEST(ExportEncodeLoop, SkippedClipsAreReportedAndAllSkippedFails)
{
    Fixture fx;
    const QString good = CameraSources::resolve(fx.folder).sequences.at(QStringLiteral("Front")).at(0);
    auto runLoop = [&](const std::vector<QString> &paths, const QString &out, int *skipped) {
        QString error;
        auto writer = MediaWriter::create(out, &error);
        EXPECT_TRUE(writer);
        MediaWriter::VideoEncoding enc;
        enc.width = 160;
        enc.height = 120;
        EXPECT_TRUE(writer->addVideoEncoder(enc));
        EXPECT_TRUE(writer->startWriting());
        std::atomic<bool> cancel{false};
        ExportEncodeLoop loop;
        double at = 0;
        for (const QString &p : paths) {
            ExportSlice s;
            s.path = p;
            s.localEnd = MediaTime(2, 1);
            s.globalStart = MediaTime::fromSeconds(at);
            at += 2;
            loop.slices.push_back(s);
        }
        loop.writer = writer.get();
        loop.rendering = true;
        loop.cancel = &cancel;
        auto outcome = loop.run();
        *skipped = loop.skippedSlices;
        return outcome;
    };
    int skipped = 0;
    auto partly = runLoop({good, fx.out("absent.mp4")}, fx.out("partly.mp4"), &skipped);
    EXPECT_FALSE(partly);
    EXPECT_EQ(skipped, 1);
    EXPECT_TRUE(QFileInfo::exists(fx.out("partly.mp4")));
    auto none = runLoop({fx.out("absent.mp4"), fx.out("absent2.mp4")}, fx.out("none.mp4"), &skipped);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->errorDescription(), "2 of 2 clips could not be read: absent.mp4, absent2.mp4");
    EXPECT_FALSE(QFileInfo::exists(fx.out("none.mp4")));
}

TEST(EventExport, CopyNeverStartsMidGroupOfPictures)
{
    Fixture fx;
    // The sample files have a key frame about every second: 0.5 s in is mid-group, so a copy
    // would start on frames that cannot be decoded. The export renders instead.
    ExportConfiguration c;
    c.inPoint = MediaTime(1, 2);
    const ExportRun run = runExport(fx.inputs(), c, fx.out("mid.mp4"));
    ASSERT_FALSE(run.error);
    const Decoded d = decode(fx.out("mid.mp4"));
    ASSERT_EQ(d.frames.size(), 105u);
    EXPECT_EQ(sample::readFrameNumber(d.frames.front()), 15);
    auto reader = MediaReader::open(fx.out("mid.mp4"), MediaReader::Mode::Packets);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->videoParameters()->profile, FF_PROFILE_H264_HIGH);

    // From a key frame on, the packets are copied.
    c.inPoint = MediaTime(2, 1);
    ASSERT_FALSE(runExport(fx.inputs(), c, fx.out("key.mp4")).error);
    EXPECT_EQ(videoPackets(fx.out("key.mp4")).size(), 60u);
    auto copied = MediaReader::open(fx.out("key.mp4"), MediaReader::Mode::Packets);
    EXPECT_NE(copied->videoParameters()->profile, FF_PROFILE_H264_HIGH);
}

namespace
{
// Replaces each front file by a copy whose display matrix turns it clockwise by `degrees`.
void turnFrontFiles(const Fixture &fx, double degrees)
{
    const QStringList files = CameraSources::resolve(fx.folder).sequences.at(QStringLiteral("Front"));
    for (const QString &file : files) {
        const QString turned = fx.out("turned.mp4");
        ASSERT_TRUE(remuxWithRotation(file, turned, degrees));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::rename(turned, file));
    }
    MediaProbe::clearCache();
}
} // namespace

TEST(EventExport, QuarterTurnedSourceExportsUpright)
{
    Fixture fx;
    turnFrontFiles(fx, 90);
    ExportConfiguration render;
    render.blurLicensePlates = true; // renders, draws nothing
    const ExportRun run = runExport(fx.inputs(), render, fx.out("portrait.mp4"));
    ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
    const Decoded d = decode(fx.out("portrait.mp4"));
    ASSERT_EQ(d.frames.size(), 105u);
    EXPECT_EQ(MediaProbe::probe(fx.out("portrait.mp4")).rotationDegrees, 0);
    for (size_t i = 0; i < d.frames.size(); i += 13) {
        SCOPED_TRACE(i);
        // Portrait, with the picture turned as the player shows it: turned back, the frame
        // code sits in its corner again.
        ASSERT_EQ(d.frames[i].size(), QSize(120, 160));
        EXPECT_EQ(sample::readFrameNumber(d.frames[i].transformed(QTransform().rotate(-90))), int(15 + i));
    }

    // Copied, the pictures stay as coded and the file keeps the turn.
    const ExportRun copy = runExport(fx.inputs(), ExportConfiguration(), fx.out("copied.mp4"));
    ASSERT_FALSE(copy.error);
    EXPECT_EQ(videoPackets(fx.out("copied.mp4")).size(), 120u);
    EXPECT_EQ(MediaProbe::probe(fx.out("copied.mp4")).rotationDegrees, 90);
}

namespace
{
// Rewrites the front files with B-frames: decoded in another order than they are shown.
void writeFrontWithBFrames(const Fixture &fx)
{
    const QStringList files = CameraSources::resolve(fx.folder).sequences.at(QStringLiteral("Front"));
    for (int m = 0; m < files.size(); ++m) {
        sample::FileSpec spec;
        spec.size = QSize(160, 120);
        spec.fps = 30;
        spec.frames = 60;
        spec.frameNumbers = true;
        spec.firstFrameNumber = 60 * m;
        spec.bFrames = 2;
        QString error;
        ASSERT_TRUE(QFile::remove(files[m]));
        ASSERT_TRUE(sample::writeCameraFile(files[m], spec, &error)) << error.toStdString();
    }
    MediaProbe::clearCache();
}
} // namespace

TEST(EventExport, BFrameSourcesAreRenderedFrameForFrame)
{
    Fixture fx;
    writeFrontWithBFrames(fx);
    auto source =
        MediaReader::open(CameraSources::resolve(fx.folder).sequences.at(QStringLiteral("Front")).at(0),
                          MediaReader::Mode::Packets);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->reordersFrames());
    struct Case {
        const char *name;
        std::optional<MediaTime> in;
        int first;
        int count;
    };
    for (const Case &c : std::vector<Case>{
             {"whole edit", std::nullopt, 0, 120},
             {"from the second file", MediaTime(2, 1), 60, 60},
             // The key frame shown at 1 s is decoded two frames earlier: a guard that reads
             // decode times as presentation times takes this for a clean copy start.
             {"from a key frame's decode time", MediaTime(28, 30), 28, 92},
         }) {
        SCOPED_TRACE(c.name);
        // Nothing to draw, so the export would copy; B-frames make it render every frame by
        // rule, with no lead cut from its start.
        ExportConfiguration plain;
        plain.inPoint = c.in;
        const QString out = fx.out("bframes.mp4");
        const ExportRun run = runExport(fx.inputs(), plain, out);
        ASSERT_FALSE(run.error) << run.error->errorDescription().toStdString();
        const Decoded d = decode(out);
        ASSERT_EQ(int(d.frames.size()), c.count);
        for (int k = 0; k < c.count; ++k) {
            ASSERT_EQ(sample::readFrameNumber(d.frames[size_t(k)]), c.first + k) << "frame " << k;
            EXPECT_NEAR(d.times[size_t(k)], k / 30.0, 2e-3) << "frame " << k;
        }
    }
}

TEST(EventExport, ClosingDuringTheExportReturnsAtOnceAndTheWorkerCleansUp)
{
    Fixture fx;
    auto in = fx.inputsWithRoute();
    // Holds the worker inside its first address look-up until the test lets it go (or, should
    // closing wait for the worker, until its own limit runs out).
    struct HoldingGeocoder : ReverseGeocoder {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false, returned = false;
        void reverseGeocode(const GeoCoordinate &, Completion done) override
        {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
            returned = true;
            lock.unlock();
            done(Answer{});
        }
    } geocoder;
    ExportConfiguration c;
    c.burnMap = true;
    c.mapRefreshInterval = 0.1;
    auto *job = new EventExport;
    job->setGeocoder(&geocoder);
    bool finished = false;
    QObject::connect(job, &EventExport::finished,
                     [&](const std::optional<ExportError> &) { finished = true; });
    const QString out = fx.out("closed.mp4");
    ASSERT_TRUE(job->start(in, c, out));
    {
        std::unique_lock lock(geocoder.mutex);
        ASSERT_TRUE(
            geocoder.changed.wait_for(lock, std::chrono::seconds(30), [&] { return geocoder.entered; }));
    }
    delete job; // the viewer closes while the worker is busy
    {
        std::lock_guard lock(geocoder.mutex);
        EXPECT_FALSE(geocoder.returned) << "closing waited for the worker";
        geocoder.released = true;
    }
    geocoder.changed.notify_all();
    ASSERT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished); // nothing reaches the closed export
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(leftovers(fx.dir.path()).isEmpty());
}

} // namespace event_export_test
