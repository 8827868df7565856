// Start to a populated window: the main window with the library window over a library of
// 5,000 event folders (one empty minute file each, in the car's SavedClips/SentryClips/
// RecentClips layout), from making the application object to the first painted list after the
// library has loaded. Goal: under 1 s. Each start reads a fresh copy of the same settings file.
//
// The stalls a user feels after the start, read from a 16 ms heartbeat on the GUI thread (the
// worst lateness of a tick): while the loaded list fills in its row caches, and while a second
// tree of 1,000 events is imported. Run it under the gui-turns shim with a slowed disk as well
// (SLOW_SYNC_MS=100 SLOW_PATH=TeslaCam SLOW_PATH_MS=5) to see the waits on the disk.

#include "app/HelpPresenter.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "library/LibraryViewModel.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"

#include "BenchHeartbeat.h"
#include "EventTree.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{
constexpr int kEvents = 5000;
constexpr int kImportedEvents = 1000;
constexpr double kGoalSeconds = 1.0;

QString gSettings;
QString gImportRoot;
QString gWork;
double gWorstSeconds = 0;
double gShownSeconds = 0;  // worst time to a shown window
double gLoadedSeconds = 0; // worst time to a loaded library
int gRows = 0;

void startToPopulatedWindow(benchmark::State &state)
{
    int run = 0;
    for (auto _ : state) {
        const QString copy = QString("%1/settings-%2.json").arg(gWork).arg(run++);
        QFile::remove(copy);
        QFile::copy(gSettings, copy);
        QElapsedTimer timer;
        timer.start();
        {
            UserDefaults defaults(copy);
            UndoCoordinator undo;
            UpdateChecker updates(QString(), VantorelProApp::version(), {});
            VantorelProApp app(defaults, undo, updates, AppPools::current());
            MainWindow window(app, MainWindow::defaultContent());
            window.show();
            gShownSeconds = std::max(gShownSeconds, timer.nsecsElapsed() / 1e9);
            auto *content = qobject_cast<ContentView *>(window.centralWidget());
            LibraryViewModel &model = content->controller().model();
            while (!model.isLoaded())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            gLoadedSeconds = std::max(gLoadedSeconds, timer.nsecsElapsed() / 1e9);
            QApplication::processEvents();
            window.grab(); // the first painted list
            const double seconds = timer.nsecsElapsed() / 1e9;
            state.SetIterationTime(seconds);
            gWorstSeconds = std::max(gWorstSeconds, seconds);
            gRows = int(content->controller().list().ordered.size());
        }
    }
    state.counters["rows"] = gRows;
}
BENCHMARK(startToPopulatedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Waits without spinning: the event loop blocks until something is due, as the application's does.
void pumpFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void stallsAfterStart(benchmark::State &state)
{
    int run = 0;
    double settling = 0, importing = 0;
    for (auto _ : state) {
        const QString copy = QString("%1/stalls-%2.json").arg(gWork).arg(run++);
        QFile::remove(copy);
        QFile::copy(gSettings, copy);
        UserDefaults defaults(copy);
        UndoCoordinator undo;
        UpdateChecker updates(QString(), VantorelProApp::version(), {});
        VantorelProApp app(defaults, undo, updates, AppPools::current());
        MainWindow window(app, MainWindow::defaultContent());
        window.show();
        auto *content = qobject_cast<ContentView *>(window.centralWidget());
        LibraryViewModel &model = content->controller().model();
        while (!model.isLoaded())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        BenchHeartbeat heartbeat; // from here on the start-up is over
        pumpFor(3000);
        settling = std::max(settling, heartbeat.worstStallMs());

        heartbeat.reset();
        model.importFolders({gImportRoot});
        QElapsedTimer waited;
        waited.start();
        while (model.isImporting() && waited.elapsed() < 60000)
            pumpFor(BenchHeartbeat::kPeriodMs);
        pumpFor(1000);
        importing = std::max(importing, heartbeat.worstStallMs());
        state.SetIterationTime(waited.nsecsElapsed() / 1e9);
    }
    state.counters["afterLoadStallMs"] = settling;
    state.counters["importStallMs"] = importing;
}
BENCHMARK(stallsAfterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AppPools pools;
    QTemporaryDir dir;
    gWork = dir.path();
    const QString root = dir.filePath("TeslaCam");
    if (!makeEventTree(root, kEvents)) {
        std::fprintf(stderr, "could not make the library tree\n");
        return 1;
    }
    gImportRoot = dir.filePath("Imported/TeslaCam");
    if (!makeEventTree(gImportRoot, kImportedEvents)) {
        std::fprintf(stderr, "could not make the tree to import\n");
        return 1;
    }
    gSettings = dir.filePath("settings.json");
    {
        UserDefaults defaults(gSettings);
        defaults.setString(QString::fromLatin1(HelpPresenter::lastSeenVersionKey), VantorelProApp::version());
        UndoCoordinator undo;
        LibraryViewModel model(defaults, undo, AppPools::current());
        model.importFolders({root});
        while (model.isImporting())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        defaults.sync();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("worst time to a shown window %.3f s, to a loaded library %.3f s\n", gShownSeconds,
                gLoadedSeconds);
    std::printf("start to a populated window with %d events: worst %.3f s (goal < %.1f s) %s\n", gRows,
                gWorstSeconds, kGoalSeconds, gWorstSeconds < kGoalSeconds ? "met" : "NOT met");
    return 0;
}
