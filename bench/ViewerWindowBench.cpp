// The viewer window on a generated 10-minute six-camera event (160x120, 36 fps; the same cached
// event as the engine's benchmark), offscreen:
//   - open to first frame: from building the window until its main view holds a picture;
//   - camera switch: from the switch until the main view shows the other camera's picture,
//     counting the players (decoders) created by it;
//   - CPU of the whole process while paused and settled (percent of one core);
//   - CPU while the six cameras play at 1x in a 1920x1080 window;
//   - the stalls a user feels in one editing session (open, steps, In/Out, a cut, play, close),
//     read from a 16 ms heartbeat with the inputs paced at 16 ms: the worst lateness of a tick
//     per phase. Run it under the gui-turns shim with a slowed disk as well
//     (SLOW_SYNC_MS=100 SLOW_PATH=vp-bench SLOW_PATH_MS=5) to see the waits on the disk.
// The machine's load shows in these figures; run it alone for numbers to compare.

#include "BenchHeartbeat.h"
#include "BenchPump.h"
#include "ViewerBenchEvent.h"
#include "platform/AppPools.h"

#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/VideoSink.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <set>

namespace
{

QString gEvent;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the event loop for a while the way the application does: blocked until something is due,
// so the measuring itself costs no CPU.
void pumpFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool mainViewHasPicture(ViewerWindow &window)
{
    ViewerView *view = window.view();
    if (!view || !view->mainVideoView()->sink())
        return false;
    return !view->mainVideoView()->sink()->latest().image.isNull();
}

bool allReady(ViewerViewModel &vm)
{
    for (const QString &label : vm.cameraRig().labels())
        if (vm.cameraRig().player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
            return false;
    return vm.cameraRig().labels().size() == 6;
}

struct OpenWindow {
    QTemporaryDir scratch;
    UserDefaults defaults{scratch.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<ViewerWindow> window;

    explicit OpenWindow(QSize size)
    {
        window = std::make_unique<ViewerWindow>(gEvent, defaults, AppPools::current(), nullptr, nullptr,
                                                /*readOnly=*/true);
        window->resize(size);
        window->show();
    }
    bool waitReady()
    {
        return pumpUntil([&] { return mainViewHasPicture(*window) && allReady(window->view()->viewModel()); },
                         60000);
    }
};

void openToFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        OpenWindow w(QSize(1280, 800));
        const bool ok = pumpUntil([&] { return mainViewHasPicture(*w.window); }, 60000);
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
        if (!ok)
            state.SkipWithError("no first frame");
        w.waitReady(); // let the other players settle before the window goes
    }
}

void cameraSwitch(benchmark::State &state)
{
    OpenWindow w(QSize(1280, 800));
    if (!w.waitReady()) {
        state.SkipWithError("the event did not open");
        return;
    }
    pumpFor(300);
    ViewerView &view = *w.window->view();
    ViewerViewModel &vm = view.viewModel();
    std::set<ICameraPlayer *> before;
    for (const QString &label : vm.cameraRig().labels())
        before.insert(vm.cameraRig().player(label));
    const QStringList order = {"Rear",         "Left Repeater", "Front",
                               "Right Pillar", "Left Pillar",   "Right Repeater"};
    int i = 0;
    int64_t created = 0;
    for (auto _ : state) {
        const QString label = order[i++ % order.size()];
        ICameraPlayer *player = vm.cameraRig().player(label);
        QElapsedTimer t;
        t.start();
        vm.switchCamera(label);
        // Shown: the main view paints the other camera's sink (its frame is already there, kept
        // fresh by the camera's tile).
        view.mainVideoView()->repaint();
        const bool shown = view.mainVideoView()->sink() == player->videoSink() &&
                           !player->videoSink()->latest().image.isNull();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (!shown)
            state.SkipWithError("the main view did not show the camera");
        for (const QString &l : vm.cameraRig().labels())
            created += before.count(vm.cameraRig().player(l)) ? 0 : 1;
        QApplication::processEvents();
    }
    state.counters["playersCreated"] = double(created);
    state.counters["oneFrameMs"] = 1000.0 / 36;
}

void cpuPercent(benchmark::State &state, bool playing, QSize size)
{
    OpenWindow w(size);
    if (!w.waitReady()) {
        state.SkipWithError("the event did not open");
        return;
    }
    ViewerViewModel &vm = w.window->view()->viewModel();
    if (playing) {
        vm.play();
        pumpUntil([&] { return vm.isPlaying(); }, 5000);
    }
    pumpFor(2000); // settle: frame indexes built, the first frames shown
    double percent = 0;
    double advanced = 0;
    for (auto _ : state) {
        const MediaTime from = vm.currentTime();
        const double cpu = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        pumpFor(3000);
        const double seconds = wall.nsecsElapsed() / 1e9;
        percent = 100.0 * (processCpuSeconds() - cpu) / seconds;
        advanced = (vm.currentTime() - from).seconds() / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["cpuPercentOfOneCore"] = percent;
    state.counters["playheadSecondsPerSecond"] = advanced;
    if (playing)
        vm.pause();
}

// One editing session on an event of its own (the edits are saved into its folder), each step
// paced like a user's input.
void editSessionStalls(benchmark::State &state)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vp-bench-session-XXXXXX"));
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 2), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 20;
    QString error;
    const QString folder = sample::writeEvent(scratch.path(), spec, &error);
    if (folder.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
    BenchHeartbeat heartbeat;
    double open = 0, edit = 0, play = 0, close = 0;
    int over16 = 0, over50 = 0;
    for (auto _ : state) {
        heartbeat.reset();
        auto window = std::make_unique<ViewerWindow>(folder, defaults, AppPools::current());
        window->resize(1280, 800);
        window->show();
        if (!pumpUntil([&] { return mainViewHasPicture(*window) && allReady(window->view()->viewModel()); },
                       60000)) {
            state.SkipWithError("the event did not open");
            return;
        }
        ViewerViewModel &vm = window->view()->viewModel();
        pumpFor(500);
        open = std::max(open, heartbeat.worstStallMs());

        heartbeat.reset();
        const auto paced = [](const std::function<void()> &input) {
            input();
            pumpFor(BenchHeartbeat::kPeriodMs);
        };
        for (int i = 0; i < 20; ++i)
            paced([&] { vm.step(1); });
        paced([&] { vm.setInPoint(vm.currentTime()); });
        for (int i = 0; i < 20; ++i)
            paced([&] { vm.step(1); });
        paced([&] { vm.splitAtPlayhead(); });
        for (int i = 0; i < 20; ++i)
            paced([&] { vm.step(1); });
        paced([&] { vm.setOutPoint(vm.currentTime()); });
        pumpFor(300);
        edit = std::max(edit, heartbeat.worstStallMs());
        over16 += heartbeat.stallsOver16Ms();
        over50 += heartbeat.stallsOver50Ms();

        paced([&] { vm.setInPoint(std::nullopt); });
        paced([&] { vm.setOutPoint(std::nullopt); });
        paced([&] { vm.play(); });
        pumpFor(500);
        heartbeat.reset();
        pumpFor(2000);
        play = std::max(play, heartbeat.worstStallMs());
        paced([&] { vm.pause(); });

        heartbeat.reset();
        window.reset();
        pumpFor(300);
        close = std::max(close, heartbeat.worstStallMs());
    }
    state.counters["openStallMs"] = open;
    state.counters["editStallMs"] = edit;
    state.counters["playStallMs"] = play;
    state.counters["closeStallMs"] = close;
    state.counters["editStallsOver16Ms"] = over16;
    state.counters["editStallsOver50Ms"] = over50;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    QString error;
    gEvent = cachedViewerEvent(&error);
    if (gEvent.isEmpty()) {
        std::fprintf(stderr, "Cannot generate the event: %s\n", qPrintable(error));
        return 1;
    }
    benchmark::RegisterBenchmark("ViewerWindow/openToFirstFrame", openToFirstFrame)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ViewerWindow/cameraSwitch", cameraSwitch)
        ->UseManualTime()
        ->Iterations(30)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ViewerWindow/idleWhilePaused",
                                 [](benchmark::State &s) { cpuPercent(s, false, QSize(1280, 800)); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ViewerWindow/playingSixCameras1x1920x1080",
                                 [](benchmark::State &s) { cpuPercent(s, true, QSize(1920, 1080)); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ViewerWindow/editSessionStalls", editSessionStalls)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
