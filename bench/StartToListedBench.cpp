// Program start to a listed library: the application's own start (the same steps as the
// program's main) with its main window offscreen, over a library of 1,000 event folders (one
// empty minute file each, in the car's SavedClips and SentryClips folders, which the library
// lists by default), from starting
// the process to the first painted window whose list holds every event. Thumbnails may follow.
// Each start is a new process reading a fresh copy of the same settings file; the process is
// started by this program again with --child. Prints the median and spread (min-max) of the
// runs, the child's own phases (window shown, library loaded, list painted) and its processor
// time (all threads, to its end), which tells a loaded machine's waits from the program's work.
//
//   StartToListedBench [--events N] [--runs R] [--footage 0|1]
//
// With --footage 1 (the default) every event holds a minute's six camera files, each a hard
// link to one real 1280x960 36 fps H.264 file of 2 s, so the thumbnails the list asks for cost
// a real decode (beside the start they should not delay); with 0 the files are empty.

#include "app/AppStartup.h"
#include "app/HelpPresenter.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "library/LibraryViewModel.h"
#include "model/MapSettings.h"
#include "model/UndoCoordinator.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"

#include "EventTree.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
constexpr double kGoalSeconds = 1.5;

// The program's start, as main() makes it, until the window shows `rows` events painted; prints
// "listed SHOWN LOADED PAINTED" (seconds since main began) on standard output.
int child(int argc, char **argv, const QString &settings, int rows, long long spawnedNs)
{
    QElapsedTimer clock;
    clock.start();
    const double beforeMain = (clock.msecsSinceReference() * 1e6 - double(spawnedNs)) / 1e9;
    appstartup::prepareProcess();
    QApplication application(argc, argv);
    appstartup::prepareApplication();
    UserDefaults defaults(settings);
    UpdateChecker updateChecker(QString(), VantorelProApp::version(), {});
    VantorelProApp app(defaults, UndoCoordinator::shared(), updateChecker);
    MapSettingsBinding mapSettings(defaults, MapServices::shared());
    MainWindow window(app, MainWindow::defaultContent());
    window.show();
    const double shown = clock.nsecsElapsed() / 1e9;
    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    if (!content)
        return 2;
    LibraryWindowController &controller = content->controller();
    double loaded = -1;
    auto check = [&] {
        if (loaded < 0 && controller.model().isLoaded())
            loaded = clock.nsecsElapsed() / 1e9;
        if (qEnvironmentVariableIsSet("VP_BENCH_VERBOSE"))
            std::fprintf(stderr, "%.3f s: loaded %d, %d listed\n", clock.nsecsElapsed() / 1e9,
                         int(controller.model().isLoaded()), int(controller.list().ordered.size()));
        if (controller.list().ordered.size() < rows)
            return;
        window.grab(); // the list painted
        std::printf("listed %.4f %.4f %.4f %.4f\n", beforeMain, shown, loaded, clock.nsecsElapsed() / 1e9);
        std::fflush(stdout);
        QApplication::exit(0);
    };
    QObject::connect(&controller, &LibraryWindowController::listChanged, &application, check,
                     Qt::QueuedConnection);
    QTimer::singleShot(0, &application, check);
    QTimer::singleShot(60000, &application, [] { QApplication::exit(3); });
    const int rc = QApplication::exec();
    std::_Exit(rc); // what the measure needs is printed; the tear-down is not part of it
}

struct Run {
    double total = -1, beforeMain = 0, shown = 0, loaded = 0, painted = 0;
    double cpu = 0; // processor time of the whole process, every thread, until it ended
};

Run runChild(const char *self, const QString &settings, int rows)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string settingsArg = settings.toStdString();
    const std::string rowsArg = std::to_string(rows);
    QElapsedTimer timer;
    timer.start();
    const std::string spawnedArg = std::to_string(timer.msecsSinceReference() * 1000000LL);
    char *argv[] = {const_cast<char *>(self),
                    const_cast<char *>("--child"),
                    const_cast<char *>(settingsArg.c_str()),
                    const_cast<char *>(rowsArg.c_str()),
                    const_cast<char *>(spawnedArg.c_str()),
                    nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Run run;
    if (rc != 0) {
        ::close(pipeFds[0]);
        return run;
    }
    // The program prints lines of its own too; the measure is the first "listed" line.
    std::string line;
    for (;;) {
        line.clear();
        char c;
        bool ended = true;
        while (::read(pipeFds[0], &c, 1) == 1) {
            ended = false;
            if (c == '\n')
                break;
            line += c;
        }
        if (ended || line.rfind("listed ", 0) == 0)
            break;
    }
    const double total = timer.nsecsElapsed() / 1e9;
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {
    };
    wait4(pid, &status, 0, &usage);
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (std::sscanf(line.c_str(), "listed %lf %lf %lf %lf", &run.beforeMain, &run.shown, &run.loaded,
                    &run.painted) == 4)
        run.total = total;
    else
        std::fprintf(stderr, "the started program printed \"%s\" and ended with status %d\n", line.c_str(),
                     status);
    return run;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoll(argv[4]));

    int events = 1000;
    int runs = 5;
    bool footage = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--footage") == 0)
            footage = std::atoi(argv[i + 1]) != 0;
        if (std::strcmp(argv[i], "--events") == 0)
            events = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(3, std::atoi(argv[i + 1]));
    }
    QTemporaryDir dir;
    const QString settings = dir.filePath("settings.json");
    {
        QCoreApplication setup(argc, argv);
        if (!makeEventTree(dir.filePath("TeslaCam"), events, footage, 2)) {
            std::fprintf(stderr, "could not make the library tree\n");
            return 1;
        }
        if (footage) {
            sample::FileSpec spec;
            spec.size = QSize(1280, 960);
            spec.fps = 36;
            spec.frames = 72;
            const QString minute = dir.filePath("minute.mp4");
            if (!sample::writeCameraFile(minute, spec)) {
                std::fprintf(stderr, "could not make the camera file\n");
                return 1;
            }
            QDirIterator files(dir.filePath("TeslaCam"), {"*.mp4"}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QByteArray target = QFile::encodeName(files.next());
                if (::unlink(target.constData()) != 0 ||
                    ::link(QFile::encodeName(minute).constData(), target.constData()) != 0) {
                    std::fprintf(stderr, "could not link %s\n", target.constData());
                    return 1;
                }
            }
        }
        UserDefaults defaults(settings);
        defaults.setString(QString::fromLatin1(HelpPresenter::lastSeenVersionKey), VantorelProApp::version());
        UndoCoordinator undo;
        LibraryViewModel model(defaults, undo);
        model.importFolders({dir.filePath("TeslaCam")});
        while (model.isImporting())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        defaults.sync();
    }
    // The user's own cache and config stay untouched: the children keep theirs in the folder.
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = 0;
    std::vector<double> totals, beforeMain, shown, loaded, painted, cpu;
    for (int r = 0; r <= runs; ++r) {
        const QString copy = dir.filePath(QString("settings-%1.json").arg(r));
        QFile::remove(copy);
        QFile::copy(settings, copy);
        const Run run = runChild(self, copy, events);
        if (run.total < 0) {
            std::fprintf(stderr, "the program did not list %d events\n", events);
            return 1;
        }
        if (r == 0)
            continue; // warm-up: caches of the libraries and the tree
        totals.push_back(run.total);
        beforeMain.push_back(run.beforeMain);
        cpu.push_back(run.cpu);
        shown.push_back(run.shown);
        loaded.push_back(run.loaded);
        painted.push_back(run.painted);
    }
    auto print = [](const char *what, const Spread &s) {
        std::printf("%-40s %7.3f s  (%.3f - %.3f)\n", what, s.median, s.min, s.max);
    };
    std::printf("%d events, %d starts\n", events, runs);
    print("process start to the listed library", spread(totals));
    print("  process start to main()", spread(beforeMain));
    print("  main() to a shown window", spread(shown));
    print("  main() to the library loaded", spread(loaded));
    print("  main() to the painted list", spread(painted));
    print("processor time of the started program", spread(cpu));
    std::printf("goal: %d events listed within %.1f s of start: %s\n", events, kGoalSeconds,
                spread(totals).median <= kGoalSeconds ? "met" : "NOT met");
    return 0;
}
