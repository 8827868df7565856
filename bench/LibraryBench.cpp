// The library on a generated tree of 5,000 event folders (one empty minute file each, in the
// car's SavedClips/SentryClips/RecentClips layout): the event-folder scan, a full reload with
// its scans on the thread pool, and the longest stall of the GUI thread while a reload runs,
// measured by a 1 ms timer on the GUI thread. `find ROOT -maxdepth 4 -type d` on the same tree
// is the yardstick for the scan.

#include "library/EventFolderScan.h"
#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"

#include "EventTree.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kEvents = 5000;
constexpr double kStallGoalMs = 50.0;

QString gRoot;
double gScanSeconds = 0;
double gFindSeconds = 0;
double gReloadSeconds = 0;
double gWorstStallMs = 0;

void scan(benchmark::State &state)
{
    qsizetype found = 0;
    for (auto _ : state)
        found = findEventFolders(gRoot, {}, AppPools::current().general()).size();
    state.counters["folders"] = double(found);
    gScanSeconds = 0;
    QElapsedTimer timer;
    timer.start();
    findEventFolders(gRoot, {}, AppPools::current().general());
    gScanSeconds = timer.nsecsElapsed() / 1e9;
}

void findDirectories(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess find;
        find.start("find", {gRoot, "-maxdepth", "4", "-type", "d"});
        find.waitForFinished(-1);
        find.readAllStandardOutput();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.start("find", {gRoot, "-maxdepth", "4", "-type", "d"});
    find.waitForFinished(-1);
    find.readAllStandardOutput();
    gFindSeconds = timer.nsecsElapsed() / 1e9;
}

void reload(benchmark::State &state)
{
    QTemporaryDir scratch;
    UserDefaults defaults(scratch.filePath("defaults.json"));
    UndoCoordinator undo;
    EventSidecarStore sidecar;
    LibraryViewModel::Dependencies dependencies;
    dependencies.sidecar = &sidecar;
    LibraryViewModel model(defaults, undo, AppPools::current(), dependencies);
    model.importFolders({gRoot}); // registers every event (setup, not measured)
    while (model.isImporting())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Let the setup's own background work land before measuring.
    AppPools::current().general().waitForDone();
    QCoreApplication::processEvents();

    double worstGap = 0;
    double totalSeconds = 0;
    int runs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer timer;
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double g = sinceTick.nsecsElapsed() / 1e6;
            gap = std::max(gap, g);
            sinceTick.restart();
        });
        timer.start();
        sinceTick.start();
        ticker.start();
        model.reloadLibrary([&] { loop.quit(); });
        loop.exec();
        // The reload's own publication runs inside the last timer gap; count it too.
        gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
        ticker.stop();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        ++runs;
        worstGap = std::max(worstGap, gap);
    }
    state.counters["events"] = double(model.clips().size());
    state.counters["worstStallMs"] = worstGap;
    gReloadSeconds = runs ? totalSeconds / runs : 0;
    gWorstStallMs = std::max(gWorstStallMs, worstGap);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    gRoot = dir.filePath("TeslaCam");
    if (!dir.isValid() || !makeEventTree(gRoot, kEvents)) {
        std::fprintf(stderr, "Cannot generate the library tree\n");
        return 1;
    }
    std::printf("Generated %d event folders under %s\n", kEvents, qPrintable(gRoot));

    benchmark::RegisterBenchmark("Library/findEventFolders", scan)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("find/maxdepth4", findDirectories)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Library/reloadLibrary", reload)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (gScanSeconds > 0 && gFindSeconds > 0)
        std::printf("scan / find -maxdepth 4 -type d: %.2fx the time\n", gScanSeconds / gFindSeconds);
    if (gReloadSeconds > 0)
        std::printf("reload of %d events: %.1f ms\n", kEvents, gReloadSeconds * 1e3);
    std::printf("longest GUI-thread stall during a reload: %.1f ms (goal: under %.0f ms)\n", gWorstStallMs,
                kStallGoalMs);
    return 0;
}
