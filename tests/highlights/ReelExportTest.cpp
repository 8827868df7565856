#include "ReelFootage.h"
#include "highlights/CompilationBuild.h"
#include "highlights/ReelClipTelemetry.h"
#include "highlights/ReelExporter.h"
#include "highlights/ReelPreviewPlayer.h"
#include "platform/AppPools.h"
#include "platform/MediaProbe.h"
#include "platform/UserDefaults.h"
#include "platform/media/EncoderMemory.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "platform/media/Mp4IndexToFront.h"
#include "support/X264Options.h"
#include "viewer/media/VideoSink.h"
#include "viewer/media/VirtualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <sys/prctl.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace reel_export_test
{

namespace
{
CompilationClip clipFrom(const QString &folder, double in, double out)
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.eventFolderPath = folder;
    clip.cameraLabel = QStringLiteral("Front");
    clip.inSeconds = in;
    clip.outSeconds = out;
    return clip;
}

// Each event graded to one solid colour, so the export shows which clip a frame comes from.
CompilationBuild::Services colourServices()
{
    ReelFootage &footage = ReelFootage::shared();
    const QString red = footage.solidCube(QStringLiteral("red"), 1, 0, 0);
    const QString blue = footage.solidCube(QStringLiteral("blue"), 0, 0, 1);
    CompilationBuild::Services services;
    services.eventRoots = [root = footage.dir.path()] { return QStringList{root}; };
    services.pool = &AppPools::current().general();
    services.lutState = [=, first = footage.first](const QString &folder) {
        LUTStoredState state;
        state.slots_ = {LUTStoredState::Slot{QStringLiteral("c"), folder == first ? red : blue, 2}};
        state.activeIndex = 0;
        return std::optional<LUTStoredState>(state);
    };
    return services;
}

Compilation twoClipReel(ClipTransition transition)
{
    Compilation reel = Compilation::make(QStringLiteral("R"));
    reel.clips = {clipFrom(ReelFootage::shared().first, 1, 3), clipFrom(ReelFootage::shared().second, 1, 3)};
    reel.clips[1].transition = transition;
    reel.clips[1].transitionDuration = 1;
    return reel;
}

std::vector<QImage> decodeAll(const QString &path)
{
    std::vector<QImage> frames;
    auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
    if (!reader)
        return frames;
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    FrameConverter converter;
    while (const AVFrame *frame = reader->nextVideoFrame()) {
        QImage picture(QSize(192, 144), QImage::Format_ARGB32_Premultiplied);
        converter.convert(frame, picture);
        frames.push_back(picture);
    }
    return frames;
}
} // namespace

TEST(CompilationBuild, StatusTextsAndResult)
{
    QStringList texts;
    const auto record = [&texts](const QString &text) { texts << text; };
    Compilation reel = twoClipReel(ClipTransition::cut);
    const auto built = CompilationBuild::build(reel, false, {}, colourServices(), record);
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Loading telemetry\u2026"),
                                  QStringLiteral("Building composition\u2026")}));
    EXPECT_EQ(QStringLiteral("Loading telemetry\u2026").toUtf8().size(), 20);
    const ReelBuildResult &result = std::get<ReelBuildResult>(built);
    EXPECT_EQ(result.renderSize, QSize(1920, 1440));
    EXPECT_EQ(result.frameTimescale, 10);
    EXPECT_FALSE(result.mapRenderTask);
    EXPECT_FALSE(result.instructions.front()->burnIn.telemetrySymbols);
    EXPECT_EQ(result.composition->tracks[0].pieces.size(), 1u);
    EXPECT_EQ(result.composition->tracks[1].pieces.size(), 1u);
    ASSERT_TRUE(result.instructions.front()->lut);

    // A map clip adds "Rendering map…" in the export and a background job in the preview.
    texts.clear();
    reel.clips[1].burnMap = true;
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(
        CompilationBuild::build(reel, false, {}, colourServices(), record)));
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Loading telemetry\u2026"), QStringLiteral("Rendering map\u2026"),
                           QStringLiteral("Building composition\u2026")}));
    texts.clear();
    const auto preview = CompilationBuild::build(reel, true, {}, colourServices(), record);
    EXPECT_TRUE(texts.isEmpty());
    const ReelBuildResult &previewResult = std::get<ReelBuildResult>(preview);
    ASSERT_TRUE(previewResult.mapRenderTask);
    previewResult.mapRenderTask->wait();
    EXPECT_FALSE(previewResult.mapBoxes[0]);
    ASSERT_TRUE(previewResult.mapBoxes[1]);
    EXPECT_EQ(previewResult.mapBoxes[1]->entries().size(), 4u); // 2 s at 0.5 s
    EXPECT_EQ(previewResult.instructions.back()->burnIn.mapBox, previewResult.mapBoxes[1]);

    // A clip whose folder is gone fails before any text.
    texts.clear();
    reel.clips[0].eventFolderPath = ReelFootage::shared().dir.filePath(QStringLiteral("gone"));
    const auto failed = CompilationBuild::build(reel, false, {}, colourServices(), record);
    ASSERT_TRUE(std::holds_alternative<CompilationExportError>(failed));
    EXPECT_EQ(std::get<CompilationExportError>(failed).kind, CompilationExportError::filesNotFound);
    EXPECT_TRUE(texts.isEmpty());
    // A reel whose clips hold no footage in range is empty.
    Compilation empty = twoClipReel(ClipTransition::cut);
    for (auto &clip : empty.clips) {
        clip.inSeconds = 50;
        clip.outSeconds = 60;
    }
    const auto nothing = CompilationBuild::build(empty, false, {}, colourServices(), record);
    ASSERT_TRUE(std::holds_alternative<CompilationExportError>(nothing));
    EXPECT_EQ(std::get<CompilationExportError>(nothing).errorDescription(),
              QStringLiteral("No video content found in the selected clip range"));
    EXPECT_TRUE(texts.isEmpty());
}

TEST(ReelExporter, ExportedReelDecodesBackWithTheDissolveMix)
{
    const auto built =
        CompilationBuild::build(twoClipReel(ClipTransition::crossDissolve), false, {}, colourServices());
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    const ReelBuildResult &reel = std::get<ReelBuildResult>(built);
    EXPECT_DOUBLE_EQ(reel.duration(), 3);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("reel.mp4"));
    int lastDone = 0;
    const auto outcome = ReelExporter::run(reel, out, [&](int done, int) { lastDone = done; });
    ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.frames, 30);
    EXPECT_EQ(lastDone, 30);
    const MediaInfo info = MediaProbe::probe(out);
    EXPECT_EQ(info.naturalSize, QSize(1920, 1440));
    EXPECT_NEAR(info.duration.seconds(), 3.0, 0.11);
    const std::vector<QImage> frames = decodeAll(out);
    ASSERT_EQ(frames.size(), 30u);
    // Frames 0-9 red, 10-19 the dissolve (p = (k − 10) / 10), 20-29 blue.
    for (int k : {0, 9, 10, 13, 15, 18, 20, 29}) {
        const double p = std::clamp((k - 10) / 10.0, 0.0, 1.0);
        const QColor c = frames[size_t(k)].pixelColor(96, 72);
        EXPECT_NEAR(c.red(), 255 * (1 - p), 14) << k;
        EXPECT_NEAR(c.blue(), 255 * p, 14) << k;
    }
    // The encoder had as many frame threads as fit the reel's memory at its size, in small pages.
    const auto options = x264OptionsOf(out);
    ASSERT_TRUE(options);
    const int threads = EncoderMemory::frameThreadsWithin(
        reel.renderSize, ReelExporter::encoderBudget(reel.renderSize), QThread::idealThreadCount());
    EXPECT_EQ(x264Option(*options, "threads"), std::to_string(threads)) << *options;
    // Its lookahead split for those frame threads.
    const int lookahead =
        EncoderMemory::lookaheadThreadsFor(reel.renderSize, QThread::idealThreadCount(), threads);
    EXPECT_EQ(x264Option(*options, "lookahead_threads"), std::to_string(lookahead));
    EXPECT_EQ(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
}

// The export keeps to 437 MB, four fifths of what ffmpeg holds doing the same work on four
// processors: what it holds itself at the render size and what the encoder's threads hold. At the
// reel's size that leaves six frame threads, x264's own choice on four processors (it would take
// twelve on eight); smaller reels get x264's own choice.
TEST(ReelExporter, EncoderThreadsFitTheReelsMemory)
{
    struct Case {
        QSize size;
        int processors;
        int threads;
    };
    for (const Case c :
         {Case{QSize(1920, 1440), 8, 6}, Case{QSize(1920, 1440), 4, 6}, Case{QSize(1920, 1440), 2, 3},
          Case{QSize(1920, 1440), 16, 6}, Case{QSize(1280, 960), 8, 12}, Case{QSize(3840, 2160), 8, 1},
          // The export's own share alone passes the budget: still one thread, not x264's own choice.
          Case{QSize(7680, 4320), 8, 1}}) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " " << c.processors);
        const int64_t budget = ReelExporter::encoderBudget(c.size);
        EXPECT_EQ(EncoderMemory::frameThreadsWithin(c.size, budget, c.processors), c.threads);
        EXPECT_LT(budget, int64_t(437) * 1024 * 1024);
    }
}

namespace
{
// The mean difference of the two pictures' channels, in 8-bit levels.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

QImage mix(const QImage &a, const QImage &b, double p)
{
    QImage out = a.copy();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb u = a.pixel(x, y);
            const QRgb v = b.pixel(x, y);
            const auto m = [p](int i, int j) { return int(std::lround(i * (1 - p) + j * p)); };
            out.setPixel(x, y, qRgb(m(qRed(u), qRed(v)), m(qGreen(u), qGreen(v)), m(qBlue(u), qBlue(v))));
        }
    return out;
}

QString firstFrontFile(const QString &folder)
{
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*-front.mp4")}, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : QDir(folder).filePath(files.front());
}
} // namespace

// A frame with nothing drawn on it goes to the encoder as its decoded planes, never as a BGRA
// picture, and so does a plain dissolve (mixed as planes); the exported pictures still show the
// sources' frames, and the dissolve between them.
TEST(ReelExporter, UndrawnFramesSkipTheBgraPicturesAndStillShowTheirSources)
{
    CompilationBuild::Services services;
    services.eventRoots = [root = ReelFootage::shared().dir.path()] { return QStringList{root}; };
    const std::vector<QImage> first = decodeAll(firstFrontFile(ReelFootage::shared().first));
    const std::vector<QImage> second = decodeAll(firstFrontFile(ReelFootage::shared().second));
    ASSERT_EQ(first.size(), 30u);
    ASSERT_EQ(second.size(), 30u);
    struct Case {
        ClipTransition transition;
        int frames;
        int planarFrames;    // every frame: nothing is drawn but the dissolve
        int dissolveStart;   // reel frame where clip two starts showing
        int secondClipStart; // reel frame shown at clip two's in point (1 s)
    };
    for (const Case &c :
         {Case{ClipTransition::cut, 40, 40, 20, 20}, Case{ClipTransition::crossDissolve, 30, 30, 10, 10}}) {
        SCOPED_TRACE(int(c.transition));
        const auto built = CompilationBuild::build(twoClipReel(c.transition), false, {}, services);
        ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
        const ReelBuildResult &reel = std::get<ReelBuildResult>(built);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("reel.mp4"));
        const auto outcome = ReelExporter::run(reel, out);
        ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
        EXPECT_EQ(outcome.frames, c.frames);
        EXPECT_EQ(outcome.planarFrames, c.planarFrames);
        EXPECT_EQ(outcome.bgraConversions, 0u);
        const std::vector<QImage> frames = decodeAll(out);
        ASSERT_EQ(frames.size(), size_t(c.frames));
        for (int k = 0; k < c.frames; ++k) {
            // Clip one from its 1 s (source frame 10), clip two likewise from secondClipStart.
            const int one = 10 + k;
            const int two = 10 + k - c.secondClipStart;
            const bool showsOne =
                one < 30 && (k < c.dissolveStart || c.transition == ClipTransition::crossDissolve);
            const bool showsTwo = k >= c.dissolveStart;
            QImage expected;
            if (showsOne && showsTwo)
                expected = mix(first[size_t(one)], second[size_t(two)], (k - c.dissolveStart) / 10.0);
            else
                expected = showsOne ? first[size_t(one)] : second[size_t(two)];
            EXPECT_LT(meanDifference(frames[size_t(k)], expected), 4.0) << k;
        }
    }
}

// The preview plays the same pictures as the export, decoded from the clips' files and composed
// at the size of the view.
TEST(ReelPreviewPlayer, ShowsTheBuiltReelFromItsFiles)
{
    auto built =
        CompilationBuild::build(twoClipReel(ClipTransition::crossDissolve), true, {}, colourServices());
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    VideoSink sink;
    sink.setTargetSize(QSize(192, 144), VideoSink::AspectMode::fit);
    VirtualClock clock;
    ReelPreviewPlayer::Dependencies deps;
    deps.clock = &clock;
    deps.pool = &AppPools::current().general();
    ReelPreviewPlayer player(std::get<ReelBuildResult>(std::move(built)), sink, deps);
    const auto waitIdle = [&] {
        QDeadlineTimer deadline(30000);
        while (!player.isIdle() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return player.isIdle();
    };
    const struct {
        double t;
        double p; // share of the second clip
    } cases[] = {{1.5, 0.5}, {0.5, 0}, {2.5, 1}};
    for (const auto &c : cases) {
        player.seek(c.t);
        ASSERT_TRUE(waitIdle());
        const QImage image = sink.latest().image;
        ASSERT_EQ(image.size(), QSize(192, 144)) << c.t;
        const QColor colour = image.pixelColor(96, 72);
        EXPECT_NEAR(colour.red(), 255 * (1 - c.p), 14) << c.t;
        EXPECT_NEAR(colour.blue(), 255 * c.p, 14) << c.t;
    }
}

TEST(ReelExporter, CancelAndFailureLeaveTheEarlierFile)
{
    const auto built = CompilationBuild::build(twoClipReel(ClipTransition::cut), false, {}, colourServices());
    const ReelBuildResult &reel = std::get<ReelBuildResult>(built);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("reel.mp4"));
    QFile earlier(out);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    std::atomic<bool> cancel{false};
    const auto outcome = ReelExporter::run(
        reel, out, [&](int done, int) { cancel = done >= 3; }, &cancel);
    EXPECT_EQ(outcome.writerStatus, 4);
    QFile check(out);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    const auto failed = ReelExporter::run(reel, dir.filePath(QStringLiteral("missing/reel.mp4")));
    EXPECT_EQ(failed.writerStatus, 3);
    EXPECT_FALSE(failed.error.isEmpty());
}

// The frames are read ahead of the encoder on threads of their own: every frame still comes out
// once and in order, across a cut between events, a clip that runs on into the next minute's
// file, and back to an earlier event.
TEST(ReelExporter, FramesComeOutCompleteAndInOrder)
{
    CompilationBuild::Services services;
    services.eventRoots = [root = ReelFootage::shared().dir.path()] { return QStringList{root}; };
    Compilation reel = Compilation::make(QStringLiteral("R"));
    reel.clips = {clipFrom(ReelFootage::shared().first, 1, 3), clipFrom(ReelFootage::shared().second, 2, 5),
                  clipFrom(ReelFootage::shared().first, 4, 5)};
    const auto built = CompilationBuild::build(reel, false, {}, services);
    ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("reel.mp4"));
    const auto outcome = ReelExporter::run(std::get<ReelBuildResult>(built), out);
    ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
    // Each picture carries its event time × 10 (10 fps footage).
    std::vector<int> expected;
    for (const auto &[in, out] : {std::pair{10, 30}, std::pair{20, 50}, std::pair{40, 50}})
        for (int n = in; n < out; ++n)
            expected.push_back(n);
    EXPECT_EQ(outcome.frames, int(expected.size()));
    EXPECT_EQ(outcome.framesRead, int(expected.size()));
    std::vector<int> numbers;
    for (const QImage &frame : decodeAll(out))
        numbers.push_back(sample::readFrameNumber(frame).value_or(-1000));
    EXPECT_EQ(numbers, expected);
}

// A cancel stops the encoder and the reading ahead alike: a few frames past the cancelled one
// are read at most, in a plain stretch, at a cut and inside a dissolve (two files read at once).
TEST(ReelExporter, CancelStopsTheReadingAhead)
{
    struct Case {
        ClipTransition transition;
        int cancelAt; // frames done when the cancel comes
    };
    for (const Case c : {Case{ClipTransition::cut, 3}, Case{ClipTransition::cut, 19},
                         Case{ClipTransition::crossDissolve, 13}}) {
        SCOPED_TRACE(testing::Message() << int(c.transition) << " at " << c.cancelAt);
        const auto built = CompilationBuild::build(twoClipReel(c.transition), false, {}, colourServices());
        ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built));
        QTemporaryDir dir;
        std::atomic<bool> cancel{false};
        int lastDone = 0;
        const auto outcome = ReelExporter::run(
            std::get<ReelBuildResult>(built), dir.filePath(QStringLiteral("reel.mp4")),
            [&](int done, int) {
                lastDone = done;
                cancel = done >= c.cancelAt;
            },
            &cancel);
        EXPECT_EQ(outcome.writerStatus, 4);
        EXPECT_EQ(outcome.frames, c.cancelAt);
        EXPECT_EQ(lastDone, c.cancelAt);
        // The frame being read when the cancel came and those waiting (two pictures' worth).
        EXPECT_GE(outcome.framesRead, c.cancelAt);
        EXPECT_LE(outcome.framesRead, c.cancelAt + 3);
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST(ReelBuildSettings, DefaultsAndUnusableValues)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    ReelBuildSettings settings = ReelBuildSettings::read(defaults, false);
    EXPECT_FALSE(settings.lutBypassed);
    EXPECT_EQ(settings.speedUnit, SpeedUnit::auto_);
    EXPECT_TRUE(settings.mapFadeEdges);
    EXPECT_EQ(settings.mapRefreshInterval, 0.5);
    defaults.setString(QStringLiteral("speedUnit"), QStringLiteral("knots"));
    defaults.setBool(QStringLiteral("exportMapFadeEdges"), false);
    EXPECT_EQ(ReelBuildSettings::read(defaults, false).speedUnit, SpeedUnit::auto_);
    EXPECT_FALSE(ReelBuildSettings::read(defaults, false).mapFadeEdges);
    const std::pair<Json, double> intervals[] = {
        {Json(2), 2.0}, {Json(0), 0.5}, {Json(-1.5), 0.5}, {Json("x"), 0.5}};
    for (const auto &[stored, expected] : intervals) {
        defaults.setValue(QStringLiteral("exportMapRefreshInterval"), stored);
        EXPECT_EQ(reelclipdata::mapRefreshInterval(defaults), expected) << stored.dump();
    }
}

// A folder, or one of the reel's own camera files, is refused as the target before anything is
// encoded (renaming the finished file over a camera file would destroy the footage).
TEST(ReelExporter, RefusesAFolderOrASourceFileAsTarget)
{
    const auto built = CompilationBuild::build(twoClipReel(ClipTransition::cut), false, {}, colourServices());
    const ReelBuildResult &reel = std::get<ReelBuildResult>(built);
    QString source;
    for (const auto &track : reel.composition->tracks)
        for (const ReelTrackPiece &piece : track.pieces)
            if (source.isEmpty())
                source = piece.file;
    ASSERT_FALSE(source.isEmpty());
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QByteArray sourceBytes = sourceFile.readAll();
    sourceFile.close();
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link.mp4"));
    ASSERT_TRUE(QFile::link(source, link));
    struct Case {
        QString target;
        const char *name;
    };
    for (const Case &c :
         {Case{dir.path(), "a folder"}, Case{source, "a camera file"}, Case{link, "a link to one"},
          Case{QFileInfo(source).absolutePath() + QStringLiteral("/./") + QFileInfo(source).fileName(),
               "another spelling"}}) {
        int frames = 0;
        const auto outcome = ReelExporter::run(reel, c.target, [&](int done, int) { frames = done; });
        EXPECT_EQ(outcome.writerStatus, 3) << c.name;
        EXPECT_EQ(frames, 0) << c.name;
        EXPECT_FALSE(outcome.error.isEmpty()) << c.name;
        EXPECT_TRUE(ReelExporter::targetRefusal(reel, c.target).has_value()) << c.name;
    }
    QFile after(source);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), sourceBytes);
    EXPECT_FALSE(ReelExporter::targetRefusal(reel, dir.filePath(QStringLiteral("new.mp4"))).has_value());
}

// The exported file: H.264 at the reel's 1920-wide size, its length, and its index before the
// media data.
TEST(ReelExporter, WritesH264WithTheIndexAtTheFront)
{
    const auto built = CompilationBuild::build(twoClipReel(ClipTransition::cut), false, {}, colourServices());
    const ReelBuildResult &reel = std::get<ReelBuildResult>(built);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("reel.mp4"));
    const auto outcome = ReelExporter::run(reel, out);
    ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
    MediaProbe::clearCache();
    const MediaInfo info = MediaProbe::probe(out);
    EXPECT_EQ(info.codec, QStringLiteral("h264"));
    EXPECT_EQ(info.naturalSize.width(), 1920);
    EXPECT_NEAR(info.duration.seconds(), reel.duration(), 0.1);
    EXPECT_TRUE(mp4indextofront::indexIsAtFront(out));
    EXPECT_EQ(int(decodeAll(out).size()), outcome.frames);
}

} // namespace reel_export_test
