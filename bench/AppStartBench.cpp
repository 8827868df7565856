// Start to a populated window: the main window with the library window over a library of
// 5,000 event folders (one empty minute file each, in the car's SavedClips/SentryClips/
// RecentClips layout), from making the application object to the first painted list after the
// library has loaded. Goal: under 1 s. Each start reads a fresh copy of the same settings file.

#include "app/HelpPresenter.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "library/LibraryViewModel.h"
#include "model/UndoCoordinator.h"
#include "platform/UserDefaults.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"

#include "EventTree.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
constexpr int kEvents = 5000;
constexpr double kGoalSeconds = 1.0;

QString gSettings;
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
            VantorelProApp app(defaults, undo, updates);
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
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    gWork = dir.path();
    const QString root = dir.filePath("TeslaCam");
    if (!makeEventTree(root, kEvents)) {
        std::fprintf(stderr, "could not make the library tree\n");
        return 1;
    }
    gSettings = dir.filePath("settings.json");
    {
        UserDefaults defaults(gSettings);
        defaults.setString(QString::fromLatin1(HelpPresenter::lastSeenVersionKey), VantorelProApp::version());
        UndoCoordinator undo;
        LibraryViewModel model(defaults, undo);
        model.importFolders({root});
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
