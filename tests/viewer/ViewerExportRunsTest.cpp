// The model's export entry on generated footage: one export at a time, each export's handlers
// hearing only their own export, and the folder access given back after the end.

#include "model/EventSidecarStore.h"
#include "model/ExportConfiguration.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

namespace viewer_export_runs_test
{

namespace
{
// Writes a small sample event into a temporary directory and opens a model on it whose cameras are
// fake players run by a virtual clock, and whose timed work runs only when a test advances the
// manual scheduler.
struct Bed {
    QTemporaryDir dir;
    QString folder;
    // Declared after dir so the directory exists when this path is taken; members initialise in
    // declaration order.
    UserDefaults defaults{dir.filePath("defaults.json")};
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    VirtualClock clock;
    std::unique_ptr<ViewerViewModel> model;

    Bed()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        // Long enough that a rendered export is still running when the test cancels it.
        spec.minutes = 3;
        spec.secondsPerMinute = 3;
        spec.fps = 30;
        spec.cameras = {QStringLiteral("front")};
        spec.telemetry = false;
        QString error;
        // Returns the event folder, or an empty string with the reason in error.
        folder = sample::writeEvent(dir.path(), spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        sidecar.setReadOnly(true);
        // The factory ignores the camera label and gives each camera a fake player on the shared
        // clock with the layout it is handed.
        ViewerViewModel::Environment env{
            defaults,
            sidecar,
            scheduler,
            AppPools::current(),
            [this](const QString &, std::shared_ptr<const CompositionLayout> layout) {
                return std::unique_ptr<ICameraPlayer>(
                    std::make_unique<FakeCameraPlayer>(&clock, layout, FakeCameraPlayer::Options{}));
            },
            nullptr,
            {}};
        model = std::make_unique<ViewerViewModel>(ViewerSources::read(folder, AppPools::current().general()),
                                                  env);
        // Ten event-loop turns let the model's queued start-up work run before a test begins.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
};

// What one export's handlers heard, tagged with the export's name in one shared log.
struct Heard {
    std::vector<double> progress;
    QStringList status;
    int finishedCount = 0;
    // Stays empty when an export finishes without error; holds the cancellation when it was
    // cancelled.
    std::optional<ExportError> outcome;
};

// The handlers hold heard and log by reference, so both must outlive every callback of the export;
// each callback also appends "name:kind" to the shared log so the order across exports can be
// checked.
ExportRunQueue::Handlers record(const QString &name, Heard &heard, QStringList &log)
{
    ExportRunQueue::Handlers h;
    h.progress = [&heard, &log, name](double p) {
        heard.progress.push_back(p);
        log << name + ":progress";
    };
    h.status = [&heard, &log, name](const QString &s) {
        heard.status << s;
        log << name + ":status";
    };
    h.finished = [&heard, &log, name](const std::optional<ExportError> &e) {
        ++heard.finishedCount;
        heard.outcome = e;
        log << name + ":finished";
    };
    return h;
}

// Pumps the event loop in slices of up to 10 ms until the condition holds or 60 s pass, and
// returns the condition's last value, so a timeout comes back false.
bool spin(const std::function<bool()> &until)
{
    QElapsedTimer clock;
    clock.start();
    while (!until() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return until();
}

// On the bed's footage an export with this setting is still running when the tests cancel it.
ExportConfiguration rendered()
{
    ExportConfiguration c;
    c.burnTimestamp = true;
    return c;
}
} // namespace

TEST(ViewerExportRuns, ANewExportWaitsForTheCancelledOneToWindDown)
{
    Bed bed;
    ViewerViewModel &model = *bed.model;
    const int openBefore = FolderAccess::openCount();
    QStringList log;
    Heard a, b;
    const QString outA = bed.dir.filePath("a.mp4"), outB = bed.dir.filePath("b.mp4");
    const uint64_t first = model.exportVideoWithOverlays(outA, rendered(), record("A", a, log));
    EXPECT_TRUE(a.status.isEmpty()) << "no handler runs inside the call";
    ASSERT_TRUE(spin([&] { return !a.status.isEmpty(); })) << "the first export is running";
    // The running export holds one folder access open.
    EXPECT_EQ(FolderAccess::openCount(), openBefore + 1);

    // Cancel and start again in the same turn, as the progress sheet's Cancel and a quick second
    // export do: the second must not start while the first still winds down.
    model.cancelExport(first);
    const uint64_t second = model.exportVideoWithOverlays(outB, ExportConfiguration(), record("B", b, log));
    EXPECT_NE(first, second);
    // The second export is queued behind the first, which has not yet wound down.
    EXPECT_TRUE(model.isExportBusy());
    ASSERT_TRUE(spin([&] { return b.finishedCount > 0; }));

    ASSERT_TRUE(a.outcome.has_value());
    EXPECT_TRUE(a.outcome->isCancelled());
    EXPECT_FALSE(b.outcome.has_value()) << b.outcome->errorDescription().toStdString();
    EXPECT_EQ(a.finishedCount, 1);
    EXPECT_EQ(b.finishedCount, 1);
    // Every B entry must come after A's finish and no A entry may follow it, so B's handlers start
    // only once A's have stopped.
    const qsizetype aEnd = log.indexOf("A:finished");
    ASSERT_GE(aEnd, 0);
    for (qsizetype i = 0; i < log.size(); ++i)
        if (log[i].startsWith("B:")) {
            EXPECT_GT(i, aEnd) << "B heard " << log[i].toStdString() << " before A had ended";
        }
    for (qsizetype i = aEnd + 1; i < log.size(); ++i)
        EXPECT_FALSE(log[i].startsWith("A:")) << "A heard something after its end";
    EXPECT_FALSE(QFileInfo::exists(outA));
    // The cancelled output is gone, while the completed one has content and ended on full
    // progress.
    EXPECT_GT(QFileInfo(outB).size(), 0);
    EXPECT_DOUBLE_EQ(b.progress.back(), 1.0);
    EXPECT_FALSE(model.isExportBusy());

    // The folder access of both exports is given back two seconds after each ended.
    bed.scheduler.advance(2.0);
    EXPECT_EQ(FolderAccess::openCount(), openBefore);
}

TEST(ViewerExportRuns, AWaitingExportCancelledNeverStartsAndPlaybackPauses)
{
    Bed bed;
    ViewerViewModel &model = *bed.model;
    QStringList log;
    Heard a, b;
    model.play();
    const uint64_t first =
        model.exportVideoWithOverlays(bed.dir.filePath("a.mp4"), ExportConfiguration(), record("A", a, log));
    // Starting an export pauses playback at once.
    EXPECT_FALSE(model.isPlaying()) << "the cameras stop while the export reads the files";
    const uint64_t second =
        model.exportVideoWithOverlays(bed.dir.filePath("b.mp4"), ExportConfiguration(), record("B", b, log));
    // Cancelling the queued second export before it starts: later it hears only its cancelled
    // finish, with no progress or status, and writes no file.
    model.cancelExport(second);
    EXPECT_EQ(b.finishedCount, 0) << "the outcome is never delivered inside cancelExport";
    ASSERT_TRUE(spin([&] { return a.finishedCount > 0 && b.finishedCount > 0; }));
    EXPECT_FALSE(a.outcome.has_value());
    ASSERT_TRUE(b.outcome.has_value());
    EXPECT_TRUE(b.outcome->isCancelled());
    EXPECT_TRUE(b.progress.empty());
    EXPECT_TRUE(b.status.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bed.dir.filePath("b.mp4")));
    model.cancelExport(first); // ended: ignored
    model.cancelExport(12345); // unknown: ignored
    EXPECT_FALSE(model.isExportBusy());
}

// Closing the event while it exports stops the export and leaves no file behind.
TEST(ViewerExportRuns, ClosingTheModelStopsItsExport)
{
    Bed bed;
    QStringList log;
    Heard a;
    const QString out = bed.dir.filePath("a.mp4");
    bed.model->exportVideoWithOverlays(out, rendered(), record("A", a, log));
    ASSERT_TRUE(spin([&] { return !a.status.isEmpty(); }));
    // Destroyed mid-export; even after ten more event-loop turns no finished callback reaches the
    // handlers.
    bed.model.reset();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(a.finishedCount, 0);
    EXPECT_FALSE(QFileInfo::exists(out));
}

} // namespace viewer_export_runs_test
