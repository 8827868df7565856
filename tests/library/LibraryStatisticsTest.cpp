// Event lengths and sizes, the "event.json" cache and the missing-folder check of the library
// model, on temporary folders.

#include "LibraryTestBed.h"
#include "platform/AppPools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <deque>

namespace library_statistics_test
{

namespace
{

// Creates any missing parent folders, then writes `bytes` copies of 'x'. A failed open is a fatal
// failure, but since this helper returns void it ends only the helper and not the calling test.
void writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// Deletes every entry, hidden ones and sub-folders included, but keeps the folder itself. The
// event therefore stays on disk and listed rather than going offline, and each measurement sees
// only the files written afterwards.
void emptyFolder(const QString &folder)
{
    QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// Background work held until the test runs it, in any order.
struct HeldExecutor {
    // Queued work in submission order. `runWork` addresses entries by that order and never removes
    // them, so index 0 is always the first refresh queued since the executor was installed.
    std::deque<std::function<LibraryViewModel::BackgroundStep()>> works;

    // The returned executor only queues work and captures `this`, so this HeldExecutor must
    // outlive every call the model makes through it.
    LibraryViewModel::BackgroundExecutor executor()
    {
        return [this](std::function<LibraryViewModel::BackgroundStep()> work) {
            works.push_back(std::move(work));
        };
    }
    // Runs the background half of one queued work and returns its step, which applies the result
    // when called. Calling the steps later and in any order is how the tests make results stale.
    // `at` throws if nothing was queued at `index`.
    LibraryViewModel::BackgroundStep runWork(size_t index) { return works.at(index)(); }
};

// Three one-minute events: two in a library folder and one under TeslaCam/SavedClips on the bed's
// drive, so the drive can be detached on its own.
class LibraryStatistics : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        event = LibraryTestBed::makeEvent(bed.root + "/lib/2024-05-01_10-00-00");
        other = LibraryTestBed::makeEvent(bed.root + "/lib/2024-05-01_11-00-00");
        onDrive = LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/SavedClips/2024-05-02_08-00-00");
    }

    // Imports the library folder and the drive root together, so all three events are listed in
    // one model.
    LibraryViewModel &importLibrary()
    {
        LibraryViewModel &model = bed.makeModel();
        model.importFolders({bed.root + "/lib", bed.drive()});
        return model;
    }

    // Looks up the listed record again on each call, so every check reads the model's latest state
    // and not an earlier copy.
    ClipModel clip(const QString &folder) const { return bed.listed(folder); }

    LibraryTestBed bed;
    QString event;
    QString other;
    QString onDrive;
};

} // namespace

TEST_F(LibraryStatistics, LengthCountsDistinctMinutesAndSizeCountsDirectFiles)
{
    struct File {
        QString name;
        qint64 bytes;
    };
    std::vector<File> sixCamerasTenMinutes;
    for (int minute = 0; minute < 10; ++minute)
        for (const char *camera :
             {"front", "back", "left_repeater", "right_repeater", "left_pillar", "right_pillar"})
            sixCamerasTenMinutes.push_back(
                {QString("2024-05-01_10-%1-%2.mp4").arg(minute, 2, 10, QChar('0')).arg(camera), 10});
    auto withExtras = sixCamerasTenMinutes;
    withExtras.push_back({"event.json", 7});
    withExtras.push_back({"thumb.png", 5});
    withExtras.push_back({".2024-05-01_10-59-front.mp4", 1000});        // hidden
    withExtras.push_back({"footage/2024-05-01_10-30-front.mp4", 1000}); // not directly inside

    struct Case {
        const char *name;
        std::vector<File> before; // measured first
        std::vector<File> after;  // then measured again
        std::optional<double> duration;
        std::optional<int64_t> size;
    };
    // Sizes are in bytes and lengths in seconds. Ten distinct minutes give 600 s, and sixty
    // 10-byte files give 600 bytes. The extras add event.json (7) and thumb.png (5), giving 612,
    // while the hidden and nested files add nothing. In the third case 3+4+5 = 12 bytes, but only
    // the two non-ts minutes count, giving 120 s.
    const Case cases[] = {
        {"six cameras, ten minutes", sixCamerasTenMinutes, sixCamerasTenMinutes, 600.0, 600},
        {"hidden files, other files and sub-folders", sixCamerasTenMinutes, withExtras, 600.0, 612},
        {"extensions in any case; ts files only weigh",
         {},
         {{"2024-05-01_10-00-front.MP4", 3},
          {"2024-05-01_10-01-back.mov", 4},
          {"2024-05-01_10-02-front.ts", 5}},
         120.0,
         12},
        {"short names keep the old length",
         {{"2024-05-01_10-00-front.mp4", 1}, {"2024-05-01_10-01-front.mp4", 1}},
         {{"short.mp4", 9}},
         120.0,
         9},
        {"an emptied folder keeps both old values", {{"2024-05-01_10-00-front.mp4", 4}}, {}, 60.0, 4},
        {"footage only in a sub-folder keeps both old values",
         {{"2024-05-01_10-00-front.mp4", 4}},
         {{"sub/2024-05-01_10-00-front.mp4", 8}},
         60.0,
         4},
    };
    LibraryViewModel &model = importLibrary();
    // One model serves every case, so a case's `before` state follows the previous case's `after`.
    // For example, the empty `before` of the third case leaves 600 s and 612 bytes in place until
    // its `after` files are measured.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is measured twice and checked only at the end. This is how the last three
        // cases show that a folder with no usable footage keeps the values of its previous
        // measurement instead of clearing them.
        for (const auto *files : {&c.before, &c.after}) {
            emptyFolder(event);
            for (const File &file : *files)
                writeFile(event + "/" + file.name, file.bytes);
            model.refreshEventDurations();
            model.refreshEventSizes();
        }
        EXPECT_EQ(model.eventDuration(clip(event)), c.duration);
        EXPECT_EQ(model.eventSize(clip(event)), c.size);
    }
}

TEST_F(LibraryStatistics, EmptyFolderWithoutEntriesGetsNone)
{
    LibraryViewModel &model = importLibrary();
    emptyFolder(event);
    // Storing empty caches first wipes the values from the import, so the emptied folder has
    // nothing earlier to keep and reports none. The untouched event is measured again at 60 s.
    model.storeRowCache(LibraryViewModel::DurationCache{});
    model.storeRowCache(LibraryViewModel::SizeCache{});
    model.refreshEventDurations();
    model.refreshEventSizes();
    EXPECT_EQ(model.eventDuration(clip(event)), std::nullopt);
    EXPECT_EQ(model.eventSize(clip(event)), std::nullopt);
    EXPECT_EQ(model.eventDuration(clip(other)), 60.0);
}

TEST_F(LibraryStatistics, UnmeasuredEventsKeepTheirValuesAndUnlistedOnesLoseThem)
{
    LibraryViewModel &model = importLibrary();
    // A second minute in each of two events raises both lengths from 60 to 120 s.
    writeFile(onDrive + "/2024-05-02_08-01-front.mp4", 1);
    writeFile(event + "/2024-05-01_10-01-front.mp4", 1);
    model.refreshEventDurations();
    ASSERT_EQ(model.eventDuration(clip(onDrive)), 120.0);
    ASSERT_EQ(model.eventDuration(clip(event)), 120.0);

    // Detached: not measured, though its folder can still be read here.
    model.volumeDidUnmount(bed.drive());
    // This third minute on the detached drive would give 180 s if it were measured. The expected
    // 120 s shows that detached events are skipped.
    writeFile(onDrive + "/2024-05-02_08-02-front.mp4", 1);
    // Offline: its folder is gone.
    QDir(event).removeRecursively();
    model.refreshMissingEventFolders();
    ASSERT_TRUE(clip(event).isOffline);

    // A cache entry for a path the library does not list is planted here. The next refresh must
    // drop it, while the offline and detached events keep 120 s.
    LibraryViewModel::DurationCache withUnlisted = model.eventDurationCacheStorage();
    withUnlisted.insert(bed.root + "/lib/2023-01-01_00-00-00", 60.0);
    model.storeRowCache(withUnlisted);
    model.refreshEventDurations();
    EXPECT_EQ(model.eventDuration(clip(onDrive)), 120.0);
    EXPECT_EQ(model.eventDuration(clip(event)), 120.0);
    EXPECT_EQ(model.eventDuration(clip(other)), 60.0);
    EXPECT_FALSE(model.eventDurationCacheStorage().contains(bed.root + "/lib/2023-01-01_00-00-00"));
}

TEST_F(LibraryStatistics, StaleRefreshResultsAreDropped)
{
    LibraryViewModel &model = importLibrary();
    HeldExecutor held;
    model.setStatisticsExecutor(held.executor());

    model.refreshEventDurations(); // sees one minute
    // Runs the first refresh's background work while the folder still holds one minute, but holds
    // back its step.
    const auto olderStep = held.runWork(0);
    writeFile(event + "/2024-05-01_10-01-front.mp4", 1);
    model.refreshEventDurations(); // sees two
    held.runWork(1)();
    ASSERT_EQ(model.eventDuration(clip(event)), 120.0);
    const int revision = model.rowCacheRevision();
    // Applies the older result after the newer one. Both the length and the cache revision must
    // stay unchanged, so a stale step must not overwrite the value or bump the revision.
    olderStep();
    EXPECT_EQ(model.eventDuration(clip(event)), 120.0);
    EXPECT_EQ(model.rowCacheRevision(), revision);

    // Refreshes of the other cache do not make a length refresh stale.
    model.refreshEventDurations();
    model.refreshEventSizes();
    // Index 2 is the length refresh and index 3 the size refresh queued after it, which is never
    // run. Applying index 2 still stores its value, so only a newer refresh of the same cache
    // makes a result stale.
    held.runWork(2)();
    EXPECT_EQ(model.eventDuration(clip(event)), 120.0);
}

TEST_F(LibraryStatistics, MissingFoldersBecomeOfflineAndMoved)
{
    LibraryViewModel &model = importLibrary();
    const QList<ClipFolder> before = model.clipFolders();
    const ClipModel eventBefore = clip(event);
    QDir(event).removeRecursively();
    QDir(onDrive).removeRecursively(); // on a detached volume: not tested
    model.volumeDidUnmount(bed.drive());

    model.refreshMissingEventFolders();

    const QList<ClipFolder> &after = model.clipFolders();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].url.toStdString());
        EXPECT_EQ(after[i].url, before[i].url);
        // Only the deleted library event should be affected. The drive's event was deleted too,
        // but its volume is detached, so its folder is not checked.
        const bool gone = paths::standardized(after[i].url) == eventBefore.cacheKey;
        EXPECT_EQ(after[i].isOffline, gone);
        EXPECT_EQ(after[i].isMoved, gone);
        // The entry keeps its URL but gets a new id once it is offline and moved, while every
        // other entry keeps its id.
        EXPECT_EQ(after[i].id == before[i].id, !gone);
    }
    const ClipModel eventAfter = clip(event);
    EXPECT_TRUE(eventAfter.isOffline);
    EXPECT_TRUE(eventAfter.isMoved);
    EXPECT_EQ(eventAfter.name, eventBefore.name);
    EXPECT_FALSE(clip(onDrive).isOffline);
    EXPECT_FALSE(clip(other).isOffline);
}

TEST_F(LibraryStatistics, NothingMissingPublishesNothing)
{
    LibraryViewModel &model = importLibrary();
    const QList<ClipFolder> before = model.clipFolders();
    int changes = 0;
    // Both signals are counted together, because a check that finds nothing missing must emit
    // neither of them.
    QObject::connect(&model, &LibraryViewModel::clipFoldersChanged, [&] { ++changes; });
    QObject::connect(&model, &LibraryViewModel::clipsChanged, [&] { ++changes; });
    model.refreshMissingEventFolders();
    EXPECT_EQ(model.clipFolders(), before);
    EXPECT_EQ(changes, 0);
}

TEST_F(LibraryStatistics, StaleMissingFolderResultsAreDropped)
{
    struct Case {
        const char *name;
        bool newerCheck; // else a reload
    };
    // Covers the two ways an outstanding check becomes stale: a newer check, or a reload of the
    // library.
    for (const Case c : {Case{"newer check", true}, Case{"reload", false}}) {
        SCOPED_TRACE(c.name);
        LibraryViewModel &model = importLibrary();
        HeldExecutor held;
        model.setStatisticsExecutor(held.executor());
        const QString away = bed.root + "/away/event";
        ASSERT_TRUE(QDir().rename(event, away));
        model.refreshMissingEventFolders();
        // The work ran while the folder was away, so its held step would mark the event offline if
        // it were applied.
        const auto staleStep = held.runWork(0);
        ASSERT_TRUE(staleStep);
        ASSERT_TRUE(QDir().rename(away, event)); // back before the result arrives
        if (c.newerCheck) {
            model.refreshMissingEventFolders();
            held.runWork(1)(); // nothing missing: nothing to publish
        } else {
            // An executor that runs the work and then its step at once makes the reload finish
            // before the stale step is applied.
            model.setStatisticsExecutor(
                [](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
            model.reloadLibrary();
        }
        staleStep();
        EXPECT_FALSE(clip(event).isOffline);
    }
}

TEST_F(LibraryStatistics, MetadataStaysShownAfterTheEventGoesOffline)
{
    // The first write only creates event.json; the open that follows truncates it and writes the
    // JSON the import reads.
    writeFile(event + "/event.json", 0);
    QFile json(event + "/event.json");
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"timestamp":"2024-05-01T10:00:30","city":"Lyon","reason":"user_interaction_honk"})");
    json.close();
    LibraryViewModel &model = importLibrary();
    ASSERT_TRUE(clip(event).eventMetadata);
    EXPECT_EQ(model.eventMetadata(clip(event))->city, "Lyon");
    EXPECT_EQ(model.eventMetadata(clip(other)), std::nullopt);

    QDir(event).removeRecursively();
    model.refreshMissingEventFolders();
    const ClipModel offline = clip(event);
    ASSERT_TRUE(offline.isOffline);
    // Once offline, the listed record no longer carries metadata. After
    // `refreshEventMetadataCache`, the model still answers from its cache.
    EXPECT_FALSE(offline.eventMetadata);
    model.refreshEventMetadataCache();
    ASSERT_TRUE(model.eventMetadata(offline));
    EXPECT_EQ(model.eventMetadata(offline)->reason, "user_interaction_honk");
}

TEST_F(LibraryStatistics, ThreadPoolResultsAreStoredOnTheGuiThreadWhileTheModelLives)
{
    LibraryViewModel &model = importLibrary();
    // With the held executor cleared, the results come back asynchronously, so the test pumps the
    // event loop until the length reaches 120 s or 30 seconds pass.
    model.setStatisticsExecutor({});
    QThread *storedOn = nullptr;
    QObject::connect(&model, &LibraryViewModel::rowCacheRevisionChanged,
                     [&] { storedOn = QThread::currentThread(); });
    writeFile(event + "/2024-05-01_10-01-front.mp4", 1);
    model.refreshEventDurations();
    const QDeadlineTimer deadline(30000);
    while (model.eventDuration(clip(event)) != 120.0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(model.eventDuration(clip(event)), 120.0);
    // The result must be stored on the application's main thread, not on the thread that measured
    // it.
    EXPECT_EQ(storedOn, QCoreApplication::instance()->thread());

    // A model that goes away first never receives its result.
    model.refreshEventSizes();
    model.refreshMissingEventFolders();
    // Destroys the model while its size and missing-folder work may still be running. Waiting for
    // the pool and then processing events gives any late result a chance to reach the dead model,
    // so the test passes only if nothing goes wrong.
    bed.model.reset();
    AppPools::current().general().waitForDone();
    QCoreApplication::processEvents();
}

namespace
{

// Occupies every thread of the shared pool until released, so work queued meanwhile surely
// finishes only after the test has destroyed its model.
class PoolBlocker
{
  public:
    // Starts one blocking task per pool thread, then waits until all of them are running, so no
    // queued work can start until `release`.
    PoolBlocker() : m_threads(AppPools::current().general().maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            AppPools::current().general().start([this] {
                m_running.release();
                m_gate.acquire();
            });
        }
        m_running.acquire(m_threads);
    }
    ~PoolBlocker() { release(); }
    // Zeroing the count makes a second call, including the one from the destructor, release
    // nothing.
    void release()
    {
        m_gate.release(m_threads);
        m_threads = 0;
    }

  private:
    int m_threads;
    // `m_running` counts tasks that have started, and `m_gate` holds them until it is released.
    QSemaphore m_running;
    QSemaphore m_gate;
};

} // namespace

TEST_F(LibraryStatistics, AModelDestroyedBeforeItsPoolWorkEndsDropsEveryResult)
{
    // Only fills the defaults with folders and bookmarks. The model built by this call is not used
    // further.
    importLibrary();                     // folders and bookmarks in the defaults
    LibraryViewModel::Dependencies deps; // scans and statistics on the shared pool
    deps.volumes = bed.volumes();
    deps.sidecar = bed.sidecar.get();
    deps.mountWatcher = bed.watcher.get();

    // While the model lives, the pool's results reach it.
    auto alive = std::make_unique<LibraryViewModel>(*bed.defaults, bed.undo, AppPools::current(), deps);
    bool reloaded = false;
    // The completion callback sets `reloaded`, and the loop pumps events until it fires or 30
    // seconds pass.
    alive->reloadLibrary([&reloaded] { reloaded = true; });
    const QDeadlineTimer deadline(30000);
    while (!reloaded && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(alive->clips().size(), 3);

    // Work queued behind a busy pool finishes after its model is gone: nothing may run on the
    // dead model, and nothing may assert on its missing context.
    int destroyedCount = 0;
    // Round 0 reuses the model that has already loaded; round 1 uses a new one that has never
    // loaded. Both queue all four kinds of work behind the blocked pool and are destroyed before
    // any of it can run.
    for (int round = 0; round < 2; ++round) {
        PoolBlocker blocker;
        std::unique_ptr<LibraryViewModel> model =
            round == 0 ? std::move(alive) : std::make_unique<LibraryViewModel>(*bed.defaults, bed.undo, AppPools::current(), deps);
        QObject::connect(model.get(), &QObject::destroyed, [&destroyedCount] { ++destroyedCount; });
        model->reloadLibrary();
        model->refreshEventDurations();
        model->refreshEventSizes();
        model->refreshMissingEventFolders();
        model.reset();
        blocker.release();
        AppPools::current().general().waitForDone();
        // Several passes deliver any results the pool posted after finishing, and each pass must
        // find no live model.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Confirms that both models were really destroyed, so the late work ran with no model to
    // receive it.
    EXPECT_EQ(destroyedCount, 2);
}

} // namespace library_statistics_test
