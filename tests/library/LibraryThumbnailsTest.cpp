// The library model's thumbnail and strobe-frame requests: one piece of work per event at a
// time, batched publishing, bounded work newest first, and results that arrive too late.

#include "LibraryTestBed.h"

#include "platform/FolderAccess.h"
#include "sample/SampleFootage.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <deque>

namespace library_thumbnails_test
{

namespace
{

// Each picture is a uniform grey 8x5 image, so different shades compare unequal and a test can
// tell whose render reached the cache.
QImage picture(int shade)
{
    QImage image(8, 5, QImage::Format_RGB32);
    image.fill(qRgb(shade, shade, shade));
    return image;
}

// A hand-back can post more work, such as the flush that the first hand-back schedules, so one
// pass may leave events queued. Four passes are enough for every chain these tests start.
void deliverPosted()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

// Five event folders, one hour apart, are imported into a fresh model. Its image work is then
// replaced with stub renderers and a launcher that holds jobs, so each test chooses when, and in
// what order, work runs.
class LibraryThumbnails : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // makeEvent names each front file after the first 16 characters of its folder name.
        for (const char *name : {"2024-05-01_10-00-00", "2024-05-01_11-00-00", "2024-05-01_12-00-00",
                                 "2024-05-01_13-00-00", "2024-05-01_14-00-00"})
            folders.append(LibraryTestBed::makeEvent(bed.root + "/lib/" + name));
        // The bed's scan executor runs scans at once, so every folder is listed by the time
        // importFolders returns and clip(i) can find it.
        LibraryViewModel &model = bed.makeModel();
        model.importFolders({bed.root + "/lib"});
        // This is taken after the import. Each test expects to end at this count, which means
        // every job and hand-back must close the folder access it opened.
        accessBefore = FolderAccess::openCount();
        setWork();
    }

    // Renderers that answer from `images` / `strobes` (nothing when absent) and count calls;
    // jobs are held until the test runs them.
    void setWork(int maxInFlight = 2, int maxPending = 256,
                 qint64 thumbnailBytes = LibraryViewModel::defaultThumbnailCacheBytes,
                 qint64 strobeBytes = LibraryViewModel::defaultStrobeCacheBytes)
    {
        // Fields left unset keep their defaults. Only the renderers, the launcher and the bounds
        // are replaced here.
        LibraryViewModel::ImageWork work;
        // A key with no entry in `images` returns nullopt, which the model treats as a failed
        // generation. `rendered` keeps the order in which the renders ran.
        work.thumbnail = [this](const ClipModel &clip) -> std::optional<QImage> {
            ++thumbnailCalls[clip.cacheKey];
            rendered.append(clip.cacheKey);
            if (const auto it = images.constFind(clip.cacheKey); it != images.constEnd())
                return *it;
            return std::nullopt;
        };
        // QHash::value returns an empty list for a missing key, so events without an entry sample
        // to nothing rather than fail.
        work.strobe = [this](const ClipModel &clip, int count, double window) {
            ++strobeCalls[clip.cacheKey];
            lastCount = count;
            lastWindow = window;
            return strobes.value(clip.cacheKey);
        };
        // Nothing runs at launch. The job waits in `held` until runNext, which makes the in-flight
        // and pending limits visible as the size of `held`.
        work.launcher = [this](std::function<void()> run) { held.push_back(std::move(run)); };
        work.maxThumbnailsInFlight = maxInFlight;
        work.maxStrobesInFlight = maxInFlight;
        work.maxPending = maxPending;
        work.thumbnailCacheBytes = thumbnailBytes;
        work.strobeCacheBytes = strobeBytes;
        // This needs bed.makeModel to have run already, because model() dereferences bed.model.
        model().setImageWork(work);
    }

    // This is invalid once bed.model has been reset.
    LibraryViewModel &model() { return *bed.model; }
    // The record is looked up again in the current listing each time, and a test failure is added
    // if the folder is not listed.
    ClipModel clip(int i) const { return bed.listed(folders.at(i)); }
    QString key(int i) const { return clip(i).cacheKey; }

    // Runs the held job that was launched first; its result comes back through the event loop.
    void runNext()
    {
        ASSERT_FALSE(held.empty());
        // The job is moved out and popped before it runs. A job that finishes can let the model
        // launch the next waiting request, which lands at the back of `held`.
        auto job = std::move(held.front());
        held.pop_front();
        job();
    }
    void runAll()
    {
        // This keeps going until `held` is empty, so it also runs jobs that were launched when
        // earlier jobs finished. In the newest-first test, five renders run although only two were
        // held at the start.
        while (!held.empty())
            runNext();
    }

    LibraryTestBed bed;
    QStringList folders;
    int accessBefore = 0;
    // Jobs are kept in launch order, and the front one runs first.
    std::deque<std::function<void()>> held;
    // Keyed by cacheKey. A missing key makes the stub render fail.
    QHash<QString, QImage> images;
    QHash<QString, QList<QImage>> strobes;
    QHash<QString, int> thumbnailCalls;
    QHash<QString, int> strobeCalls;
    QStringList rendered;
    // These hold the count and window from the last strobe request, which the model chooses.
    int lastCount = 0;
    double lastWindow = 0;
};

} // namespace

TEST_F(LibraryThumbnails, OneGenerationPerEventAndFinishedOnesPublishedInOneChange)
{
    images.insert(key(0), picture(10));
    images.insert(key(1), picture(20));
    int changes = 0;
    QObject::connect(&model(), &LibraryViewModel::thumbnailCacheChanged, [&changes] { ++changes; });

    // A false result means nothing can be shown yet. On the first call the request is started.
    EXPECT_FALSE(model().requestThumbnail(clip(0)));
    EXPECT_FALSE(model().requestThumbnail(clip(0))) << "still under way";
    EXPECT_FALSE(model().requestThumbnail(clip(1)));
    EXPECT_EQ(held.size(), 2u);
    // Keys are marked as in flight from the request until publishing. That is why the second
    // request for event 0 started no job.
    EXPECT_EQ(model().thumbnailTasks(), (QSet<QString>{key(0), key(1)}));

    runAll();
    EXPECT_TRUE(model().thumbnailCache().isEmpty()) << "hand-backs come through the event loop";
    QCoreApplication::sendPostedEvents(); // both hand-backs; the first schedules the flush
    EXPECT_EQ(model().pendingThumbnails().size(), 2);
    EXPECT_TRUE(model().thumbnailFlushScheduled());
    // Pending thumbnails are served before they are published.
    EXPECT_EQ(model().requestThumbnail(clip(0)), picture(10));
    deliverPosted();

    // Two results arrived, but a single flush published both of them.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(model().thumbnailFlushScheduled());
    EXPECT_TRUE(model().pendingThumbnails().isEmpty());
    EXPECT_TRUE(model().thumbnailTasks().isEmpty());
    EXPECT_EQ(model().requestThumbnail(clip(1)), picture(20));
    EXPECT_EQ(thumbnailCalls.value(key(0)), 1);
    // A picture served from the cache launches nothing.
    EXPECT_TRUE(held.empty()) << "published events start no work";
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

// Event 2 has no stub picture, so its first render fails.
TEST_F(LibraryThumbnails, AFailedGenerationIsForgottenAndTriedAgain)
{
    int changes = 0;
    QObject::connect(&model(), &LibraryViewModel::thumbnailCacheChanged, [&changes] { ++changes; });
    model().requestThumbnail(clip(2));
    runAll();
    deliverPosted();
    // A failure publishes nothing, clears the in-flight mark and schedules no flush, which is what
    // allows the later request to start again.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(model().thumbnailTasks().isEmpty());
    EXPECT_FALSE(model().thumbnailFlushScheduled());

    images.insert(key(2), picture(30));
    EXPECT_FALSE(model().requestThumbnail(clip(2)));
    runAll();
    deliverPosted();
    EXPECT_EQ(model().requestThumbnail(clip(2)), picture(30));
    // One call was the failure and one was the retry.
    EXPECT_EQ(thumbnailCalls.value(key(2)), 2);
}

// The fixture's events hold one empty front file each; a sixth holds a file that is no video.
// Every paint of their rows makes them again: each reason is printed once, the empty files'
// once for all of them.
TEST_F(LibraryThumbnails, AFailedThumbnailSaysWhyOnceHoweverOftenItIsMade)
{
    // 2048 bytes of 'x' make a non-empty file that cannot be decoded, which gives this sixth event
    // a reason of its own.
    const QString broken = bed.root + "/broken/2024-05-02_10-00-00";
    QDir().mkpath(broken);
    QFile garbage(broken + "/2024-05-02_10-00-00-front.mp4");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(2048, 'x'));
    garbage.close();
    model().importFolders({bed.root + "/broken"});
    QList<ClipModel> events;
    for (int i = 0; i < folders.size(); ++i)
        events.append(clip(i));
    events.append(bed.listed(broken));

    int made = 0;
    // Only the launcher is set, so the model's own renderers run on these files, as they do in the
    // generated-footage test.
    LibraryViewModel::ImageWork work;
    work.launcher = [this, &made](std::function<void()> run) {
        ++made;
        held.push_back(std::move(run));
    };
    model().setImageWork(work);
    // Checked after the capture, which would swallow what a failed check prints.
    std::vector<int> madeAfterEachPaint;
    int shown = 0;
    testing::internal::CaptureStdout();
    // Each paint requests all six events, runs every job and delivers the hand-backs, the way
    // repeated repaints of the rows would.
    for (int paint = 0; paint < 3; ++paint) {
        for (const ClipModel &event : events)
            shown += model().requestThumbnail(event) ? 1 : 0;
        runAll();
        deliverPosted();
        madeAfterEachPaint.push_back(made);
    }
    // Only lines tagged [Thumb] are kept, and they are sorted so the check does not depend on
    // printing order.
    QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout())
                            .split('\n')
                            .filter(QRegularExpression("^\\[Thumb\\]"));
    lines.sort();
    EXPECT_EQ(shown, 0);
    // Failures are not cached, so each paint launches all six again: 6, then 12, then 18.
    EXPECT_EQ(madeAfterEachPaint, std::vector<int>({6, 12, 18}));
    // There is one line for each distinct reason. The five empty front files share one line, and
    // the undecodable file gets the other.
    EXPECT_EQ(lines, QStringList({"[Thumb] No frame could be decoded from: 2024-05-02_10-00-00-front.mp4",
                                  "[Thumb] No picture: empty video files (0 bytes) have no frame"}));
}

TEST_F(LibraryThumbnails, OfflineEventsGetNothingAndStartNothing)
{
    // isOffline is set on a copy. The listed record is left unchanged.
    ClipModel offline = clip(0);
    offline.isOffline = true;
    // This local count shadows the fixture's, so only what these two calls open is measured.
    const int accessBefore = FolderAccess::openCount();
    EXPECT_FALSE(model().requestThumbnail(offline));
    EXPECT_FALSE(model().requestStrobeFrames(offline));
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(model().thumbnailTasks().isEmpty());
    EXPECT_TRUE(model().strobeTasks().isEmpty());
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

// Trace: events 0 and 1 launch, and 2, 3 and 4 wait. The second request for 2 makes it the newest
// waiting request, so when slots free up the order is 2, 4, 3.
TEST_F(LibraryThumbnails, DecodesAFewAtATimeNewestRequestFirst)
{
    for (int i = 0; i < 5; ++i)
        images.insert(key(i), picture(i));
    for (int i = 0; i < 5; ++i)
        model().requestThumbnail(clip(i));
    EXPECT_EQ(held.size(), 2u) << "two in flight";
    // The list scrolled back: event 2 is asked for again and goes before 3 and 4.
    model().requestThumbnail(clip(2));
    runAll();
    EXPECT_EQ(rendered, (QStringList{key(0), key(1), key(2), key(4), key(3)}));
    deliverPosted();
    EXPECT_EQ(model().thumbnailCache().size(), 5);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryThumbnails, RequestsDroppedWhileWaitingAreAskedForAgain)
{
    // One job runs at a time with two waiting. Trace: 0 launches and 1 and 2 wait. When 3 arrives,
    // the oldest waiting request (1) is dropped, and when 4 arrives, 2 is dropped.
    setWork(1, 2);
    for (int i = 0; i < 5; ++i)
        images.insert(key(i), picture(i));
    for (int i = 0; i < 5; ++i)
        model().requestThumbnail(clip(i));
    // 0 runs, 3 and 4 wait; 1 and 2 were dropped and are no longer marked in flight.
    EXPECT_EQ(model().thumbnailTasks(), (QSet<QString>{key(0), key(3), key(4)}));
    runAll();
    deliverPosted();
    // Only 0, 3 and 4 were rendered.
    EXPECT_EQ(model().thumbnailCache().size(), 3);
    // A dropped request leaves no mark, so asking again starts a new job.
    EXPECT_FALSE(model().requestThumbnail(clip(1)));
    runAll();
    deliverPosted();
    EXPECT_EQ(model().requestThumbnail(clip(1)), picture(1));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryThumbnails, AResultForAForgottenRequestIsDropped)
{
    // The event moves away while its picture is being made, and another event takes its path.
    images.insert(key(0), picture(1));
    model().requestThumbnail(clip(0));
    model().requestStrobeFrames(clip(0));
    // The thumbnail job was launched first, so it sits at index 0.
    auto oldThumbnail = std::move(held.at(0));
    auto oldStrobe = std::move(held.at(1));
    held.clear();
    // This clears both in-flight marks for key 0. That is what lets the two requests below launch
    // new jobs while the old ones are still held.
    model().forgetEventImages(key(0));
    EXPECT_FALSE(model().thumbnailTasks().contains(key(0)));
    EXPECT_FALSE(model().strobeTasks().contains(key(0)));

    images.insert(key(0), picture(2));
    strobes.insert(key(0), {picture(2)});
    model().requestThumbnail(clip(0));
    model().requestStrobeFrames(clip(0));
    // The maps are set back to picture(1) before the old jobs run, so an accepted stale result
    // would show up in the cache as picture(1).
    images.insert(key(0), picture(1));
    strobes.insert(key(0), {picture(1)});
    oldThumbnail(); // finishes late with the old picture
    oldStrobe();
    deliverPosted();
    EXPECT_TRUE(model().thumbnailCache().isEmpty());
    EXPECT_TRUE(model().strobeCache().isEmpty());
    EXPECT_TRUE(model().thumbnailTasks().contains(key(0))) << "the newer request is still under way";

    // Only now do the newer jobs run, and they render picture(2).
    images.insert(key(0), picture(2));
    strobes.insert(key(0), {picture(2)});
    runAll();
    deliverPosted();
    EXPECT_EQ(model().requestThumbnail(clip(0)), picture(2));
    EXPECT_EQ(model().requestStrobeFrames(clip(0)), QList<QImage>{picture(2)});
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryThumbnails, StrobeFramesAreSampledOncePerEventAlsoWhenEmpty)
{
    strobes.insert(key(0), {picture(1), picture(2)});
    int changes = 0;
    QObject::connect(&model(), &LibraryViewModel::strobeCacheChanged, [&changes] { ++changes; });
    // The repeated request for event 0 starts no second job, so two jobs are held: one for event 0
    // and one for event 1.
    EXPECT_FALSE(model().requestStrobeFrames(clip(0)));
    EXPECT_FALSE(model().requestStrobeFrames(clip(0)));
    EXPECT_FALSE(model().requestStrobeFrames(clip(1))); // samples nothing
    EXPECT_EQ(held.size(), 2u);
    runAll();
    deliverPosted();
    // One signal is emitted for each event's published frames.
    EXPECT_EQ(changes, 2);
    // This is the sample count and window the model passes to the sampler. The real sampler yields
    // the same 34 frames in the generated-footage test.
    EXPECT_EQ(lastCount, 34);
    EXPECT_DOUBLE_EQ(lastWindow, 120.0);

    EXPECT_EQ(model().requestStrobeFrames(clip(0)), (QList<QImage>{picture(1), picture(2)}));
    // The empty result is stored. It reads as nothing to show, yet starts no new sampling.
    EXPECT_FALSE(model().requestStrobeFrames(clip(1)));
    EXPECT_TRUE(model().strobeCache().contains(key(1)));
    EXPECT_TRUE(model().strobeCache().value(key(1)).isEmpty());
    EXPECT_TRUE(held.empty()) << "an empty result is not sampled again";
    EXPECT_EQ(strobeCalls.value(key(1)), 1);
    // Unlike thumbnail tasks, a strobe mark stays after publishing and marks the event as sampled.
    // It goes when the entry is evicted, as the bounded-cache test checks.
    EXPECT_TRUE(model().strobeTasks().contains(key(0)));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

namespace
{
// 100x100 RGB32: 40,000 bytes of pixels, plus the cache's charge per entry.
QImage sizedPicture(int shade)
{
    // 100 x 100 pixels at 4 bytes each gives 40,000 bytes.
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(qRgb(shade, shade, shade));
    return image;
}
// This is the charge the cache bounds use for one such picture.
constexpr qint64 sizedCost = 40'000 + 1024;
} // namespace

TEST_F(LibraryThumbnails, ThumbnailCacheStaysWithinItsBoundLeastRecentlyUsedOut)
{
    // The bound is exactly three pictures.
    setWork(2, 256, 3 * sizedCost);
    for (int i = 0; i < 5; ++i)
        images.insert(key(i), sizedPicture(i));
    // Rows 0..2 are painted, then row 0 again (still on screen), then rows 3 and 4 scroll in.
    for (int i = 0; i < 3; ++i)
        model().requestThumbnail(clip(i));
    runAll();
    deliverPosted();
    ASSERT_EQ(model().requestThumbnail(clip(0)), sizedPicture(0));
    for (int i = 3; i < 5; ++i) {
        model().requestThumbnail(clip(i));
        runAll();
        deliverPosted();
        EXPECT_LE(model().thumbnailCache().totalCost(), 3 * sizedCost);
    }
    EXPECT_EQ(model().thumbnailCache().keys(), (QStringList{key(0), key(3), key(4)}))
        << "1 and 2 went first; 0 was used after them";

    // An evicted row painted again simply asks for its picture anew.
    int changes = 0;
    QObject::connect(&model(), &LibraryViewModel::thumbnailCacheChanged, [&changes] { ++changes; });
    EXPECT_FALSE(model().requestThumbnail(clip(1)));
    EXPECT_TRUE(model().thumbnailTasks().contains(key(1)));
    runAll();
    deliverPosted();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model().requestThumbnail(clip(1)), sizedPicture(1));
    EXPECT_EQ(thumbnailCalls.value(key(1)), 2);
    EXPECT_EQ(thumbnailCalls.value(key(0)), 1) << "kept: it was used";
    EXPECT_LE(model().thumbnailCache().totalCost(), 3 * sizedCost);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryThumbnails, APictureLargerThanTheWholeBoundIsStillServedOnce)
{
    // Stored and then dropped at once, a row would repaint and ask again forever.
    setWork(2, 256, sizedCost / 2);
    images.insert(key(0), sizedPicture(7));
    images.insert(key(1), sizedPicture(8));
    model().requestThumbnail(clip(0));
    runAll();
    deliverPosted();
    EXPECT_EQ(model().requestThumbnail(clip(0)), sizedPicture(7));
    model().requestThumbnail(clip(1));
    runAll();
    deliverPosted();
    // The oversized entry stays alone until the next result replaces it.
    EXPECT_EQ(model().thumbnailCache().keys(), QStringList{key(1)});
}

TEST_F(LibraryThumbnails, StrobeCacheIsBoundedAndAnEvictedEventIsSampledAgain)
{
    // Two events' worth of frames (two frames each), and an event that samples nothing.
    setWork(2, 256, LibraryViewModel::defaultThumbnailCacheBytes, 2 * (2 * 40'000 + 1024));
    for (int i = 0; i < 4; ++i)
        strobes.insert(key(i), {sizedPicture(i), sizedPicture(i + 1)});
    // The first hover starts sampling and returns nothing. Hovering again after the jobs run
    // returns the frames, and that counts as a use.
    auto hover = [this](int i) {
        const auto frames = model().requestStrobeFrames(clip(i));
        runAll();
        deliverPosted();
        return frames;
    };
    hover(0);
    hover(1);
    EXPECT_TRUE(hover(0)) << "a use: 1 is now the oldest";
    hover(2);
    EXPECT_EQ(model().strobeCache().keys(), (QStringList{key(0), key(2)}));
    EXPECT_FALSE(model().strobeTasks().contains(key(1))) << "evicted, so no longer marked sampled";
    EXPECT_LE(model().strobeCache().totalCost(), model().strobeCache().maxCost());

    EXPECT_FALSE(hover(1)) << "sampled again";
    // Trace: publishing 1 again evicts 0, whose last use came before 2's, so the remaining entries
    // are 2 and then 1.
    EXPECT_EQ(hover(1), (QList<QImage>{sizedPicture(1), sizedPicture(2)}));
    EXPECT_EQ(strobeCalls.value(key(1)), 2);
    EXPECT_EQ(strobeCalls.value(key(0)), 1);
    EXPECT_EQ(model().strobeCache().keys(), (QStringList{key(2), key(1)}));

    // An event that gave nothing keeps its small record and is not sampled again.
    hover(4);
    hover(4);
    EXPECT_EQ(strobeCalls.value(key(4)), 1);
    EXPECT_TRUE(model().strobeCache().contains(key(4)));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryThumbnails, AStaleResultIsDroppedAlsoWhenTheCacheEvicted)
{
    // The bound holds one picture, so caching 1 evicts 0.
    setWork(2, 256, sizedCost);
    images.insert(key(0), sizedPicture(1));
    images.insert(key(1), sizedPicture(2));
    model().requestThumbnail(clip(0));
    runAll();
    deliverPosted();
    model().requestThumbnail(clip(1));
    runAll();
    deliverPosted();
    ASSERT_EQ(model().thumbnailCache().keys(), QStringList{key(1)}) << "0 evicted";
    EXPECT_FALSE(model().requestThumbnail(clip(0))) << "asked for anew";
    ASSERT_EQ(held.size(), 1u);
    auto stale = std::move(held.front());
    held.clear();
    // This clears the in-flight mark for the re-request of 0 while its job is held.
    model().forgetEventImages(key(0)); // the event moves while its picture is made again
    stale();                           // lands late
    deliverPosted();
    // The stale result neither enters the cache nor pushes out 1.
    EXPECT_EQ(model().thumbnailCache().keys(), QStringList{key(1)});
    EXPECT_FALSE(model().thumbnailTasks().contains(key(0)));
    images.insert(key(0), sizedPicture(3));
    model().requestThumbnail(clip(0));
    runAll();
    deliverPosted();
    EXPECT_EQ(model().requestThumbnail(clip(0)), sizedPicture(3));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryThumbnails, ResultsArrivingAfterTheModelIsGoneAreDroppedAndAccessClosed)
{
    images.insert(key(0), picture(1));
    strobes.insert(key(0), {picture(1)});
    model().requestThumbnail(clip(0));
    model().requestStrobeFrames(clip(0));
    // The requests opened folder accesses that are held by the jobs still waiting.
    EXPECT_GT(FolderAccess::openCount(), accessBefore);
    bed.model.reset();
    // The hand-backs have no model to reach. The accesses must still be closed.
    runAll(); // the model is gone: nothing to hand back to
    deliverPosted();
    // This drops anything still waiting.
    held.clear();
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryThumbnails, RealGenerationOnGeneratedFootage)
{
    // Two one-front-camera minutes are written, each two seconds long at 320x240 and 10 fps, with
    // no telemetry.
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 6, 1), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.size = QSize(320, 240);
    spec.fps = 10;
    spec.cameras = QStringList{"front"};
    spec.telemetry = false;
    QString error;
    const QString folder = sample::writeEvent(bed.root + "/real", spec, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    model().importFolders({bed.root + "/real"});

    // Only the launcher is replaced, so the real thumbnail and strobe renderers run on this
    // footage.
    LibraryViewModel::ImageWork work;
    work.launcher = [this](std::function<void()> run) { held.push_back(std::move(run)); };
    model().setImageWork(work);
    const ClipModel event = bed.listed(folder);
    model().requestThumbnail(event);
    model().requestStrobeFrames(event);
    runAll();
    deliverPosted();
    const auto thumbnail = model().requestThumbnail(event);
    ASSERT_TRUE(thumbnail);
    // The thumbnail keeps the footage's 320x240 size.
    EXPECT_EQ(thumbnail->size(), QSize(320, 240));
    const auto frames = model().requestStrobeFrames(event);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->size(), 34);
}

} // namespace library_thumbnails_test
