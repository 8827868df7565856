/*
 * Checks the helpers that choose and load still frames for a reel clip: the thumbnail's camera and
 * time, the key for its loading task, and the list of files per camera with lookups into it. Also
 * covered are the number and times of strobe samples, and which camera a clip shows at a given
 * time. The small builders here make clips, camera segments and per-minute sources, where a minute
 * that has no file is nullopt. Loading runs against a shared sample event and reads nothing
 * outside the given root folders. The last test counts how often each file is opened through the
 * opener that is passed in.
 */
#include "highlights/ReelClipFrames.h"
#include "ReelFootage.h"
#include "platform/FrameGrabber.h"

#include <map>

#include <gtest/gtest.h>

namespace reel_clip_frames_test
{

namespace
{
// A segment with no end stays open; the cases below show it running to the next segment's start or
// to the clip's Out.
ClipCameraSegment framesSegment(double start, std::optional<double> end, const char *camera)
{
    ClipCameraSegment s;
    s.sourceStartSeconds = start;
    s.sourceEndSeconds = end;
    s.cameraLabel = QString::fromLatin1(camera);
    return s;
}

// The clip's own camera is Left Repeater, which is the fallback whenever no segment applies.
CompilationClip framesClip(double in, double out, std::optional<std::vector<ClipCameraSegment>> segments = {})
{
    CompilationClip c;
    c.id = QUuid::createUuid();
    c.cameraLabel = QStringLiteral("Left Repeater");
    c.inSeconds = in;
    c.outSeconds = out;
    c.cameraSegments = std::move(segments);
    return c;
}

// Gives each of the six camera labels one slot per minute, but only Front gets paths; a nullopt
// slot is a minute with no file, and each slot is named after its index.
CameraSources framesSources(const std::vector<std::optional<QString>> &front)
{
    CameraSources sources;
    for (const QString &label :
         {QStringLiteral("Front"), QStringLiteral("Rear"), QStringLiteral("Left Repeater"),
          QStringLiteral("Right Repeater"), QStringLiteral("Left Pillar"), QStringLiteral("Right Pillar")}) {
        std::vector<CameraSources::PaddedEntry> minuteSlots;
        for (size_t i = 0; i < front.size(); ++i)
            minuteSlots.push_back(
                {label == QStringLiteral("Front") ? front[i] : std::nullopt, QString::number(i)});
        sources.paddedSequences[label] = minuteSlots;
    }
    return sources;
}
} // namespace

TEST(ReelClipFrames, ThumbnailTargets)
{
    struct Case {
        const char *name;
        CompilationClip clip;
        const char *camera;
        double time;
    };
    // A non-Front segment wins even when it is shorter, and the target is the middle of the chosen
    // segment. For example, Rear 10–12 gives 11. When lengths are equal the earlier segment wins:
    // Rear 0–3 gives 1.5. When no segment falls inside In…Out the clip's own camera is used at In.
    const std::vector<Case> cases = {
        {"no segments: its camera at In", framesClip(12, 20), "Left Repeater", 12},
        {"all Front: middle of the longest",
         framesClip(0, 30, {{framesSegment(0, 4, "Front"), framesSegment(4, 20, "Front")}}), "Front", 12},
        {"a shorter Rear wins over a longer Front",
         framesClip(0, 30, {{framesSegment(0, 10, "Front"), framesSegment(10, 12, "Rear")}}), "Rear", 11},
        {"equal lengths: the earlier",
         framesClip(0, 30, {{framesSegment(0, 3, "Rear"), framesSegment(3, 6, "Left Pillar")}}), "Rear", 1.5},
        {"segments outside In…Out are ignored",
         framesClip(10, 20, {{framesSegment(0, 5, "Rear"), framesSegment(25, 30, "Left Pillar")}}),
         "Left Repeater", 10},
        {"an open last segment runs to Out", framesClip(10, 20, {{framesSegment(12, std::nullopt, "Rear")}}),
         "Rear", 16},
        {"an open segment runs to the next one's start",
         framesClip(0, 20, {{framesSegment(0, std::nullopt, "Rear"), framesSegment(4, 6, "Left Pillar")}}),
         "Rear", 2},
    };
    for (const Case &c : cases) {
        const auto target = reelclipframes::thumbnailTarget(c.clip);
        EXPECT_EQ(target.camera, QString::fromLatin1(c.camera)) << c.name;
        EXPECT_DOUBLE_EQ(target.time, c.time) << c.name;
    }
    CompilationClip clip = framesClip(10.01, 20);
    // Moving In from 10.01 to 10.09 keeps the key, while 10.11 changes it; the key ends in the
    // camera and the time in tenths, here 100.
    const QString key = reelclipframes::taskKey(clip, reelclipframes::thumbnailTarget(clip));
    clip.inSeconds = 10.09;
    EXPECT_EQ(reelclipframes::taskKey(clip, reelclipframes::thumbnailTarget(clip)), key);
    clip.inSeconds = 10.11;
    EXPECT_NE(reelclipframes::taskKey(clip, reelclipframes::thumbnailTarget(clip)), key);
    EXPECT_TRUE(key.endsWith(QStringLiteral("-Left Repeater-100")));
}

TEST(ReelClipFrames, CameraFileListsAndLookup)
{
    const CameraSources sources = framesSources(
        {QStringLiteral("/m1.mp4"), std::nullopt, QStringLiteral("/m3.mp4"), QStringLiteral("/m4.mp4")});
    // /m3 is 0.4 s long, /m4 has no readable length, and every other file lasts 60 s.
    const auto durations = [](const QString &path) -> std::optional<double> {
        if (path == QStringLiteral("/m3.mp4"))
            return 0.4;
        if (path == QStringLiteral("/m4.mp4"))
            return std::nullopt;
        return 60.0;
    };
    double end = 0;
    const auto thumbs = reelclipframes::cameraFileList(sources, QStringLiteral("Front"), durations,
                                                       reelclipframes::ListRule::thumbnail, &end);
    ASSERT_EQ(thumbs.size(), 3u);
    // The missing second minute is skipped but still takes up its 60 s, so /m3 starts at 120. /m4
    // then starts at 120 + 0.4 = 120.4.
    EXPECT_DOUBLE_EQ(thumbs[1].start, 120);
    EXPECT_DOUBLE_EQ(thumbs[1].duration, 0.4);
    EXPECT_DOUBLE_EQ(thumbs[2].start, 120.4);
    EXPECT_DOUBLE_EQ(thumbs[2].duration, 60); // unreadable: counted as a minute
    const auto strobe = reelclipframes::cameraFileList(sources, QStringLiteral("Front"), durations,
                                                       reelclipframes::ListRule::strobe, &end);
    // The strobe rule leaves out the 0.4 s file and the unreadable one, leaving only /m1; the end
    // it reports is 240, four slots of 60 s.
    ASSERT_EQ(strobe.size(), 1u); // 0.4 s and unreadable files left out
    EXPECT_DOUBLE_EQ(end, 240);
    // A label that is not one of the six reads the Front files; a camera without files none.
    EXPECT_EQ(reelclipframes::cameraFileList(sources, QStringLiteral("Dash"), durations,
                                             reelclipframes::ListRule::thumbnail)
                  .size(),
              3u);
    EXPECT_TRUE(reelclipframes::cameraFileList(sources, QStringLiteral("Rear"), durations,
                                               reelclipframes::ListRule::thumbnail)
                    .empty());
    // Minutes 1 and 3 of 60 s: 130 s is 10 s into the second file.
    const std::vector<reelclipframes::FileEntry> gap = {{QStringLiteral("/a"), 0, 60},
                                                        {QStringLiteral("/c"), 120, 60}};
    // The entry whose span holds the time is chosen: 130 falls inside /c (120–180), 10 s in.
    const auto *entry = reelclipframes::entryAt(gap, 130);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, QStringLiteral("/c"));
    EXPECT_DOUBLE_EQ(reelclipframes::offsetInto(*entry, 130), 10);
    // Time 100 lies in the gap after /a, which starts at 0 and lasts 60 s; it resolves to /a with
    // the offset held at that file's 60 s.
    EXPECT_DOUBLE_EQ(reelclipframes::offsetInto(*reelclipframes::entryAt(gap, 100), 100), 60);
    // A time before the first entry finds no file.
    EXPECT_EQ(reelclipframes::entryAt(gap, -1), nullptr);
}

TEST(ReelClipFrames, StrobeSampling)
{
    struct Case {
        double rate, length;
        int samples;
    };
    // Each case gives a frame rate and a range length, starting at 5 s, together with the number
    // of samples expected.
    for (const Case c : {Case{30, 4, 20}, Case{30, 1, 8}, Case{30, 10, 36}, Case{36, 4, 24}, Case{10, 3, 8}})
        EXPECT_EQ(reelclipframes::sampleCount(c.rate, 5, 5 + c.length), c.samples)
            << c.rate << " " << c.length;
    const auto times = reelclipframes::sampleTimes(2, 6, 5);
    // Five samples from 2 to 6 include both ends, spaced (6−2)/(5−1) = 1 s apart.
    EXPECT_EQ(times, (std::vector<double>{2, 3, 4, 5, 6}));

    const CompilationClip plain = framesClip(0, 10);
    EXPECT_EQ(reelclipframes::cameras(plain), std::vector<QString>{QStringLiteral("Left Repeater")});
    const CompilationClip mixed =
        framesClip(0, 30,
                   {{framesSegment(5, 10, "Rear"), framesSegment(10, std::nullopt, "Front"),
                     framesSegment(20, 25, "Rear")}});
    // Each camera is listed once, and Front comes before Rear even though Rear's segment starts
    // first.
    EXPECT_EQ(reelclipframes::cameras(mixed),
              (std::vector<QString>{QStringLiteral("Front"), QStringLiteral("Rear")}));
    EXPECT_EQ(reelclipframes::cameraAt(mixed, 7), QStringLiteral("Rear"));
    EXPECT_EQ(reelclipframes::cameraAt(mixed, 15), QStringLiteral("Front"));
    // A time before the first segment takes the last segment's camera; a time after a closed
    // segment ends (9 after Rear's 5–8) keeps that segment's camera.
    EXPECT_EQ(reelclipframes::cameraAt(mixed, 2), QStringLiteral("Rear")); // before the first: the last's
    const CompilationClip closed =
        framesClip(0, 30, {{framesSegment(0, 5, "Front"), framesSegment(5, 8, "Rear")}});
    EXPECT_EQ(reelclipframes::cameraAt(closed, 9), QStringLiteral("Rear"));
}

TEST(ReelClipFrames, LoadsFromTheEventsFiles)
{
    CompilationClip clip = framesClip(1, 4);
    clip.cameraLabel = QStringLiteral("Front");
    // The event folder must lie under one of the roots passed to the loaders, or nothing is read.
    clip.eventFolderPath = ReelFootage::shared().first;
    const QStringList roots{ReelFootage::shared().dir.path()};
    const auto thumbnail = reelclipframes::loadThumbnail(clip, roots);
    ASSERT_TRUE(thumbnail.has_value());
    // A thumbnail is at most 320 px wide.
    EXPECT_LE(thumbnail->width(), 320);
    EXPECT_FALSE(thumbnail->isNull());
    // 6 s of footage at 10 fps: the range 1–4 s gives 8 samples (the floor).
    const auto frames = reelclipframes::loadStrobeFrames(clip, roots);
    EXPECT_EQ(frames.size(), 8u);
    // Outside the library's folders nothing is read.
    EXPECT_FALSE(reelclipframes::loadThumbnail(clip, {}).has_value());
    EXPECT_TRUE(reelclipframes::loadStrobeFrames(clip, {}).empty());
    // A folder that does not exist yields no thumbnail and no frames, even when it sits under its
    // root.
    clip.eventFolderPath = QStringLiteral("/nonexistent/event");
    EXPECT_FALSE(reelclipframes::loadThumbnail(clip, {QStringLiteral("/nonexistent")}).has_value());
    EXPECT_TRUE(reelclipframes::loadStrobeFrames(clip, {QStringLiteral("/nonexistent")}).empty());
}

// The strobe's samples come from each camera file opened once, in time order, also when the
// clip's segments switch cameras back and forth.
TEST(ReelClipFrames, StrobeOpensEachFileOnce)
{
    CompilationClip clip = framesClip(0, 6,
                                      {{framesSegment(0, 2, "Front"), framesSegment(2, 4, "Rear"),
                                        framesSegment(4, std::nullopt, "Front")}});
    clip.eventFolderPath = ReelFootage::shared().first;
    std::map<QString, int> opens;
    const auto frames = reelclipframes::loadStrobeFrames(clip, {ReelFootage::shared().dir.path()}, nullptr,
                                                         [&](const QString &path) {
                                                             ++opens[path];
                                                             return FrameGrabber::open(path);
                                                         });
    // Two 3 s minutes at 10 fps: 10 samples over 0–6 s, in both minutes of both cameras.
    EXPECT_EQ(frames.size(), 10u);
    // Two minutes of footage on each of the two cameras give four files, and each must be opened
    // exactly once even though the clip switches from Front to Rear and back to Front.
    EXPECT_EQ(opens.size(), 4u);
    for (const auto &[path, count] : opens)
        EXPECT_EQ(count, 1) << path.toStdString();
}

} // namespace reel_clip_frames_test
