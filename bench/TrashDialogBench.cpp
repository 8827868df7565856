// The minute trash:
//   - "Trash Unused Clips" on a 60-minute six-camera event (1 s minutes, 160x120, 10 fps, cached
//     in the system temp folder), offscreen: from building the dialog until its first paint, until
//     the minute list is in, and until every minute's still is in (the stills come from workers);
//   - moving 30 minutes of six cameras (180 files) to the Trash on the same file system: one
//     rename (and one .trashinfo) per file.
// The machine's load shows in these figures; run it alone for numbers to compare.

#include "BenchPump.h"
#include "ViewerBenchEvent.h"
#include "WidgetBenchMain.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "ui/viewer/TrashClipsDialogView.h"
#include "viewer/MinuteTrash.h"
#include "viewer/ViewerSources.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

// Sixty minute files of 1 s each at 10 fps keep generation cheap, while the dialog still has sixty
// minutes to list. The result is cached under the given name.
QString cachedSixtyMinuteEvent(QString *error)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    spec.minutes = 60;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    spec.telemetry = false;
    return cachedBenchEvent(QStringLiteral("vp-bench-trash-60min-6cam-160x120-10fps"), spec, error);
}

// Records that the dialog received a Paint event. It returns false, so the paint itself still goes
// ahead.
class PaintSeen : public QObject
{
  public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void dialogOnSixtyMinutes(benchmark::State &state)
{
    QString error;
    const QString folder = cachedSixtyMinuteEvent(&error);
    if (folder.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    QTemporaryDir scratch;
    UserDefaults defaults(scratch.filePath("defaults.json"));
    EventSidecarStore sidecar;
    sidecar.setReadOnly(true);
    // A manual scheduler runs nothing until advanced, and this benchmark never advances it.
    ManualScheduler scheduler;
    VirtualClock clock;
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
    // The model is built once. Each iteration opens a fresh dialog on it, so only the dialog's own
    // work is timed.
    ViewerViewModel model(ViewerSources::read(folder, env.pools.general()), env);
    double paintMs = 0, rowsMs = 0, stillsMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        PaintSeen seen;
        auto *dialog = new TrashClipsDialogView(model, folder);
        dialog->installEventFilter(&seen);
        dialog->show();
        // The three waits share one timer, so the times grow: first paint, then the list, then all
        // stills. Each wait has its own limit: 10 s, 30 s and 60 s.
        const bool painted = pumpUntil([&] { return seen.painted; }, 10000);
        const double first = t.nsecsElapsed() / 1e6;
        const bool rows = pumpUntil([&] { return dialog->rowsLoaded(); }, 30000);
        const double listed = t.nsecsElapsed() / 1e6;
        // One still per minute: 60 for this event.
        const bool stills = pumpUntil([&] { return dialog->thumbnailCount() == 60; }, 60000);
        const double all = t.nsecsElapsed() / 1e6;
        // Only the time to first paint is reported as the iteration time. The list and still times
        // go into the counters below.
        state.SetIterationTime(first / 1000.0);
        if (!painted || !rows || !stills) {
            state.SkipWithError("the dialog did not fill in");
            delete dialog;
            break;
        }
        paintMs += first;
        rowsMs += listed;
        stillsMs += all;
        delete dialog;
    }
    // Averages over the iterations run; with Iterations(5) and no skip that is 5.
    const double n = double(state.iterations());
    state.counters["first_paint_ms"] = paintMs / n;
    state.counters["rows_ms"] = rowsMs / n;
    state.counters["all_stills_ms"] = stillsMs / n;
}
BENCHMARK(dialogOnSixtyMinutes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void trashThirtyMinutesOfSixCameras(benchmark::State &state)
{
    QTemporaryDir scratch;
    // The trash location follows XDG_DATA_HOME, so pointing it into the scratch folder keeps the
    // trash on the same file system as the files. Each move is then a rename. The old value is
    // restored at the end.
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    const QStringList cameras{"front",          "back",        "left_repeater",
                              "right_repeater", "left_pillar", "right_pillar"};
    // 64 KiB per file: 180 files come to 11.25 MiB.
    const QByteArray bytes(64 * 1024, 'x');
    int round = 0;
    for (auto _ : state) {
        // Creating the files is excluded from the time; only trashMinuteFiles is measured.
        state.PauseTiming();
        // A new round folder for each iteration, so fresh files never collide with names already
        // trashed.
        const QString event = scratch.filePath(QStringLiteral("round%1/2024-03-01_10-00-00").arg(round++));
        QDir().mkpath(event);
        std::vector<minutetrash::MinuteFilesToTrash> minutes;
        for (int m = 0; m < 30; ++m) {
            // The minute number is zero-padded to two digits, so m = 5 gives a key ending in
            // "-05".
            const QString key = QStringLiteral("2024-03-01_10-%1").arg(m, 2, 10, QLatin1Char('0'));
            minutetrash::MinuteFilesToTrash minute{key, {}};
            for (const QString &c : cameras) {
                const QString path =
                    event + QLatin1Char('/') + key + QLatin1Char('-') + c + QStringLiteral(".mp4");
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(bytes);
                minute.files.push_back(path);
            }
            minutes.push_back(minute);
        }
        state.ResumeTiming();
        const minutetrash::TrashOutcome out = minutetrash::trashMinuteFiles(minutes);
        // All 30 minutes must be reported trashed with no failures. Otherwise the timing is
        // discarded.
        if (out.trashedKeys.size() != 30 || !out.failures.isEmpty()) {
            state.SkipWithError("not every minute went");
            break;
        }
    }
    // 30 minutes × 6 cameras.
    state.counters["files"] = 180;
    if (oldHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldHome);
}
BENCHMARK(trashThirtyMinutesOfSixCameras)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return widgetBenchmarkMain(argc, argv);
}
