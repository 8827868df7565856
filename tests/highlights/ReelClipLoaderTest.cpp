#include "highlights/ReelClipLoader.h"
#include "ReelFootage.h"
#include "highlights/ReelFrameSource.h"
#include "platform/AppPools.h"

#include "platform/MediaProbe.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace reel_clip_loader_test
{

namespace
{
CompilationClip clipFrom(const QString &folder, double in, double out,
                         std::vector<ClipCameraSegment> segments = {})
{
    CompilationClip clip;
    clip.eventFolderPath = folder;
    clip.cameraLabel = QStringLiteral("Front");
    clip.inSeconds = in;
    clip.outSeconds = out;
    if (!segments.empty())
        clip.cameraSegments = segments;
    return clip;
}

struct Placed {
    ReelComposition composition;
    reelclips::InsertResult result;
};

Placed place(const CompilationClip &clip, double at = 0)
{
    Placed placed;
    // The folder's parent stands for the library's folder that holds it.
    const auto files =
        reelclips::findEventFiles(clip.eventFolderPath, {QFileInfo(clip.eventFolderPath).absolutePath()});
    placed.result =
        reelclips::insertClipVideo(clip, files, placed.composition.trackA(), placed.composition.trackC(), at);
    return placed;
}

std::vector<ReelTrackSpan> spansOf(const Placed &placed)
{
    return std::get<std::vector<ReelTrackSpan>>(placed.result);
}
} // namespace

TEST(ReelClipLoader, PlacesMinutePiecesWithSpeedsReplaysAndJumps)
{
    const QString folder = ReelFootage::shared().first;
    const QString F = QStringLiteral("Front");
    // No segments: one range across the minute boundary at 3 s.
    Placed plain = place(clipFrom(folder, 1, 5), 2);
    ASSERT_TRUE(spansOf(plain).empty());
    const auto &a = plain.composition.trackA().pieces;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NEAR(a[0].fileStart, 1, 1e-9);
    EXPECT_NEAR(a[0].fileDuration, 2, 1e-9);
    EXPECT_NEAR(a[0].compStart, 2, 1e-9);
    EXPECT_NEAR(a[1].fileStart, 0, 1e-9);
    EXPECT_NEAR(a[1].compStart, 4, 1e-9);
    EXPECT_TRUE(a[1].file.contains(QStringLiteral("10-01-00")));

    // Speed 2 halves the reel length; a replay is not limited by In and Out.
    Placed fast = place(clipFrom(folder, 1, 3, {{1, {}, F, 2, false}, {4, 5.0, F, 1, true}}));
    const auto &f = fast.composition.trackA().pieces;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NEAR(f[0].compDuration, 1, 1e-9);
    EXPECT_NEAR(f[1].compStart, 1, 1e-9);
    EXPECT_NEAR(f[1].fileStart, 1, 1e-9); // 4 s is 1 s into the second minute
    EXPECT_TRUE(spansOf(fast).empty());

    // A speed within 0.001 of 1 is not scaled, and the next piece starts where the placed one
    // ends (the cursor follows what was placed, not the unscaled reel length).
    Placed nearOne = place(clipFrom(folder, 1, 5, {{1, {}, F, 1.0005f, false}}));
    const auto &n = nearOne.composition.trackA().pieces;
    ASSERT_EQ(n.size(), 2u);
    EXPECT_NEAR(n[0].compDuration, n[0].fileDuration, 1e-12);
    EXPECT_NEAR(n[1].compStart, n[0].compEnd(), 1e-12);

    // The same camera after a jump in the source goes onto track C.
    Placed jump = place(clipFrom(folder, 0, 5, {{0, 1.0, F, 1, false}, {2, {}, F, 1, false}}));
    const auto spans = spansOf(jump);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].compStart, 1, 1e-9);
    EXPECT_NEAR(spans[0].compEnd, 4, 1e-9);
    EXPECT_EQ(spans[0].trackID, jump.composition.trackC().trackID);
    EXPECT_EQ(jump.composition.trackC().pieces.size(), 2u);
    // 0.0005 s of gap is no jump; another camera is no jump.
    EXPECT_TRUE(
        spansOf(place(clipFrom(folder, 0, 5, {{0, 1.0, F, 1, false}, {1.0005, {}, F, 1, false}}))).empty());
    EXPECT_TRUE(spansOf(place(clipFrom(folder, 0, 5,
                                       {{0, 1.0, F, 1, false}, {2, {}, QStringLiteral("Rear"), 1, false}})))
                    .empty());
    // Segments all outside the range place nothing and do not fail.
    Placed outside = place(clipFrom(folder, 1, 2, {{3, 4.0, F, 1, false}}));
    EXPECT_TRUE(spansOf(outside).empty());
    EXPECT_TRUE(outside.composition.trackA().pieces.empty());
}

TEST(ReelClipLoader, MissingFoldersAndFilesOutsideTheFolder)
{
    QTemporaryDir dir;
    CompilationClip gone = clipFrom(dir.filePath(QStringLiteral("2024-01-01_00-00-00")), 0, 1);
    const auto result = place(gone).result;
    ASSERT_TRUE(std::holds_alternative<CompilationExportError>(result));
    EXPECT_EQ(std::get<CompilationExportError>(result).errorDescription(),
              QStringLiteral("Source files not found for \"2024-01-01_00-00-00\""));
    // A relative path finds nothing.
    EXPECT_TRUE(std::holds_alternative<CompilationExportError>(
        place(clipFrom(QStringLiteral("relative"), 0, 1)).result));
    // A folder whose camera files are links to footage elsewhere opens none of them.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    QDir().mkpath(linked);
    const QString target =
        QDir(ReelFootage::shared().first).entryList({QStringLiteral("*front.mp4")}).first();
    QFile::link(ReelFootage::shared().first + QLatin1Char('/') + target, linked + QLatin1Char('/') + target);
    EXPECT_TRUE(std::holds_alternative<CompilationExportError>(place(clipFrom(linked, 0, 1)).result));
    EXPECT_FALSE(reelclips::isEventFile(linked, linked + QLatin1Char('/') + target));
}

TEST(ReelFrameSource, FramesFollowThePiecesWithoutSeekingPerFrame)
{
    const QString folder = ReelFootage::shared().first;
    auto composition = std::make_shared<ReelComposition>();
    reelclips::insertClipVideo(clipFrom(folder, 1, 5), reelclips::findEventFiles(folder, {folder}),
                               composition->trackA(), composition->trackC(), 0);
    ReelFrameSource source(composition, AppPools::current().general());
    const QSize size(160, 120);
    for (int k = 0; k < 40; ++k) {
        const double t = k / 10.0;
        const QImage frame = source.frame(1, t, size);
        ASSERT_FALSE(frame.isNull()) << t;
        // Source time 1 + t carries frame number round((1 + t) × 10).
        EXPECT_EQ(sample::readFrameNumber(frame), std::optional<int>(10 + k)) << t;
    }
    EXPECT_LE(source.seekCount(), 2); // one per file opened
    // Forty frames through two files, each dropped before the next: two buffers at most, reused.
    EXPECT_GE(source.picturesMade(), 1u);
    EXPECT_LE(source.picturesMade(), 2u);
    EXPECT_TRUE(source.frame(1, 4.5, size).isNull()); // past the pieces: no frame
    EXPECT_TRUE(source.frame(3, 1.0, size).isNull()); // an empty track: no frame
}

namespace
{
// Runs the ffmpeg tool; true when it succeeded.
bool runFfmpeg(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
} // namespace

TEST(ReelClipLoader, LinksInsideTheEventFolderAreUsedAndLinksLeadingOutAreNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString footage = ReelFootage::shared().first;
    const QStringList fronts =
        QDir(footage).entryList({QStringLiteral("*front.mp4")}, QDir::Files, QDir::Name);
    ASSERT_EQ(fronts.size(), 2);

    // The first minute is a link to the folder's own copy kept in a sub-folder (as a drive tool
    // that deduplicates leaves it); the second leads to footage outside the folder.
    const QString event = dir.filePath(QStringLiteral("2024-05-01_10-00-00"));
    ASSERT_TRUE(QDir().mkpath(event + QStringLiteral("/store")));
    ASSERT_TRUE(
        QFile::copy(footage + QLatin1Char('/') + fronts[0], event + QStringLiteral("/store/") + fronts[0]));
    const QString inside = event + QLatin1Char('/') + fronts[0];
    const QString outside = event + QLatin1Char('/') + fronts[1];
    ASSERT_EQ(::symlink(QFile::encodeName(QStringLiteral("store/") + fronts[0]).constData(),
                        QFile::encodeName(inside).constData()),
              0);
    ASSERT_TRUE(QFile::link(footage + QLatin1Char('/') + fronts[1], outside));

    EXPECT_TRUE(reelclips::isEventFile(event, inside));
    EXPECT_FALSE(reelclips::isEventFile(event, outside));

    Placed placed = place(clipFrom(event, 1, 5));
    ASSERT_TRUE(std::holds_alternative<std::vector<ReelTrackSpan>>(placed.result));
    const auto &pieces = placed.composition.trackA().pieces;
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].file, inside);
    EXPECT_NEAR(pieces[0].fileStart, 1, 1e-9);
    EXPECT_NEAR(pieces[0].fileDuration, 2, 1e-9);
}

TEST(ReelClipLoader, APieceStopsWhereTheVideoTrackEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 2 s picture with 4 s of sound: the file lasts 4 s, its video track 2 s.
    sample::FileSpec spec;
    spec.fps = 10;
    spec.frames = 20;
    spec.frameNumbers = true;
    const QString picture = dir.filePath(QStringLiteral("picture.mp4"));
    ASSERT_TRUE(sample::writeCameraFile(picture, spec));
    const QString event = dir.filePath(QStringLiteral("2024-05-01_12-00-00"));
    ASSERT_TRUE(QDir().mkpath(event));
    const QString front = event + QStringLiteral("/2024-05-01_12-00-00-front.mp4");
    ASSERT_TRUE(runFfmpeg({"-i", picture, "-f", "lavfi", "-i", "sine=d=4:sample_rate=8000", "-map", "0:v",
                           "-map", "1:a", "-c:v", "copy", "-c:a", "aac", front}));
    const MediaInfo info = MediaProbe::probe(front);
    ASSERT_NEAR(info.duration.seconds(), 4, 0.05);
    ASSERT_NEAR(info.videoDuration.seconds(), 2, 1e-9);

    Placed placed = place(clipFrom(event, 0, 4));
    const auto &pieces = placed.composition.trackA().pieces;
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].fileStart, 0, 1e-9);
    EXPECT_NEAR(pieces[0].fileDuration, 2, 1e-9);
    EXPECT_NEAR(pieces[0].compDuration, 2, 1e-9);
    // From 1.5 s on, half a second of picture is left.
    Placed late = place(clipFrom(event, 1.5, 4));
    ASSERT_EQ(late.composition.trackA().pieces.size(), 1u);
    EXPECT_NEAR(late.composition.trackA().pieces[0].fileDuration, 0.5, 1e-9);
}

} // namespace reel_clip_loader_test
