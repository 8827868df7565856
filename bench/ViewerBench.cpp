// The viewer engine: opening a generated 10-minute six-camera event to a ready model (players
// ready, telemetry in, every camera's frame index built), with the longest time the GUI thread
// was busy in one go while it happened; and the cost of a mixed edit with undo and redo.
//
// The event (160x120, 36 fps, six cameras, telemetry on the front camera) is generated once and
// cached in the system temp folder under a name made of its parameters.

#include "ViewerBenchEvent.h"
#include "platform/AppPools.h"

#include "model/EventSidecarStore.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <ctime>

namespace
{

QString gEvent;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool ready(ViewerViewModel &model)
{
    const QStringList labels = model.cameraRig().labels();
    if (labels.size() != 6)
        return false;
    for (const QString &label : labels) {
        if (model.cameraRig().player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
            return false;
        if (!model.cameraRig().frameSampleIndex().count(label))
            return false;
    }
    return !model.telemetryTrack().empty();
}

void openToReady(benchmark::State &state)
{
    double worstStallMs = 0;
    double worstCpuMs = 0;
    for (auto _ : state) {
        QTemporaryDir scratch;
        UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
        EventSidecarStore sidecar;
        sidecar.setReadOnly(true);
        ManualScheduler scheduler;
        MasterClock clock;
        QObject receiver;
        ViewerViewModel::Environment env{
            defaults, sidecar, scheduler, AppPools::current(), CameraPlayer::factory(clock), nullptr};
        std::unique_ptr<ViewerViewModel> model;
        QElapsedTimer wall;
        wall.start();
        ViewerViewModel::open(gEvent, env, &receiver,
                              [&](std::unique_ptr<ViewerViewModel> m) { model = std::move(m); });
        // The GUI thread's stalls: the longest single turn of its event loop.
        while (!(model && ready(*model)) && wall.elapsed() < 120000) {
            // Wall time of a turn includes waits for the CPU on a busy machine; the thread's CPU
            // time of the turn is the work the GUI thread itself did.
            QElapsedTimer turn;
            turn.start();
            const double cpu = threadCpuMs();
            QCoreApplication::processEvents();
            worstStallMs = std::max(worstStallMs, turn.nsecsElapsed() / 1e6);
            worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpu);
            QThread::usleep(200);
        }
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
        if (!model || !ready(*model))
            state.SkipWithError("the model did not become ready");
    }
    state.counters["worstGuiStallMs"] = worstStallMs;
    state.counters["worstGuiTurnCpuMs"] = worstCpuMs;
}

// The construction alone, on sources already read: the part of opening that runs on the GUI
// thread in one go.
void construct(benchmark::State &state)
{
    const ViewerSources sources = ViewerSources::read(gEvent, AppPools::current().general());
    for (auto _ : state) {
        QTemporaryDir scratch;
        UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
        EventSidecarStore sidecar;
        sidecar.setReadOnly(true);
        ManualScheduler scheduler;
        MasterClock clock;
        ViewerViewModel::Environment env{
            defaults, sidecar, scheduler, AppPools::current(), CameraPlayer::factory(clock), nullptr, {}};
        QElapsedTimer t;
        t.start();
        auto model = std::make_unique<ViewerViewModel>(sources, env);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        model.reset();
        QCoreApplication::processEvents();
    }
}

void mixedEdits(benchmark::State &state)
{
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("2024-03-01_10-15-00"));
    QDir().mkpath(folder);
    UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    VirtualClock clock;
    ViewerSources sources;
    sources.folder = folder;
    CompositionLayout::Builder b;
    b.appendEmpty(MediaTime(600 * 600, 600));
    for (const char *camera : {"Front", "Rear"})
        sources.compositions[QString::fromUtf8(camera)] = b.build();
    sources.longestCameraDuration = MediaTime(600 * 600, 600);
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
    ViewerViewModel model(sources, env);
    QCoreApplication::processEvents();
    int64_t edits = 0;
    int i = 0;
    for (auto _ : state) {
        const double at = 1 + (i * 7919 % 590);
        model.seek(MediaTime::fromSeconds(at, 600));
        switch (i % 8) {
        case 0:
            model.splitAtPlayhead();
            break;
        case 1:
            model.switchCamera(i % 16 == 1 ? QStringLiteral("Rear") : QStringLiteral("Front"));
            break;
        case 2:
            model.setSpeed(i % 3 ? 2.0f : 0.5f,
                           model.editSegments()[size_t(i) % model.editSegments().size()].id);
            break;
        case 3:
            model.nudgeCut(1);
            break;
        case 4:
            model.setInPoint(MediaTime::fromSeconds(at, 600));
            break;
        case 5:
            model.undo();
            break;
        case 6:
            model.redo();
            break;
        case 7:
            model.moveCut(1, MediaTime::fromSeconds(at / 2, 600));
            break;
        }
        ++edits;
        ++i;
        if (i % 200 == 0)
            scheduler.advance(1); // the debounced saves of the burst
    }
    state.SetItemsProcessed(edits);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    QString error;
    gEvent = cachedViewerEvent(&error);
    if (gEvent.isEmpty()) {
        std::fprintf(stderr, "Cannot generate the event: %s\n", qPrintable(error));
        return 1;
    }
    benchmark::RegisterBenchmark("Viewer/openToReadyModel", openToReady)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Viewer/constructOnReadSources", construct)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Viewer/mixedEditWithUndoRedo", mixedEdits)
        ->Iterations(1000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
