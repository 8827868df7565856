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
//
//   StartToListedBench --encrypted 1 [--events N] [--runs R] [--keys K]
//
// pairs the library with its encrypted twin in one run: the same tree whose camera files are hard
// links to that file encrypted as the cars do since software 2026.20, its key in the key store
// with one key for every camera file of the library (as many as the cars' files would need; K
// keys in all with --keys), the two started in turn, alternating which goes first. Each start
// then also waits until every event's camera files have been looked at for encryption (the
// headers read, and the first page of a file whose key is held); its processor time then runs to
// that point. Prints the ratios pair by pair. Goal: each at most 1.1x the plain library's.

#include "app/AppStartup.h"
#include "app/HelpPresenter.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "library/EncryptedEvents.h"
#include "library/LibraryViewModel.h"
#include "model/ClipModel.h"
#include "model/MapSettings.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"

#include "BenchSpread.h"
#include "EncryptedTwin.h"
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
// "listed SHOWN LOADED PAINTED SETTLED" (seconds since main began) on standard output. With
// `settle`, SETTLED is when every listed event's camera files had been looked at for encryption
// (else -1, and the program ends once the list is painted).
int child(int argc, char **argv, const QString &settings, int rows, long long spawnedNs, bool settle)
{
    QElapsedTimer clock;
    clock.start();
    const double beforeMain = (clock.msecsSinceReference() * 1e6 - double(spawnedNs)) / 1e9;
    appstartup::prepareProcess();
    QApplication application(argc, argv);
    AppPools pools;
    appstartup::prepareApplication();
    UserDefaults defaults(settings);
    UpdateChecker updateChecker(QString(), VantorelProApp::version(), {});
    VantorelProApp app(defaults, UndoCoordinator::shared(), updateChecker, pools);
    MapSettingsBinding mapSettings(defaults, MapServices::shared());
    MainWindow window(app, MainWindow::defaultContent());
    window.show();
    const double shown = clock.nsecsElapsed() / 1e9;
    auto *content = qobject_cast<ContentView *>(window.centralWidget());
    if (!content)
        return 2;
    LibraryWindowController &controller = content->controller();
    double loaded = -1;
    double painted = -1;
    LibraryViewModel &model = controller.model();
    auto allLookedAt = [&] {
        if (model.encryptedEvents().isWorking())
            return false;
        const auto &clips = model.clips();
        return std::all_of(clips.begin(), clips.end(),
                           [&](const ClipModel &clip) { return model.encryptedEvents().of(clip.cacheKey); });
    };
    auto check = [&] {
        if (loaded < 0 && model.isLoaded())
            loaded = clock.nsecsElapsed() / 1e9;
        if (qEnvironmentVariableIsSet("VP_BENCH_VERBOSE"))
            std::fprintf(stderr, "%.3f s: loaded %d, %d listed\n", clock.nsecsElapsed() / 1e9,
                         int(model.isLoaded()), int(controller.list().ordered.size()));
        if (painted < 0) {
            if (controller.list().ordered.size() < rows)
                return;
            window.grab(); // the list painted
            painted = clock.nsecsElapsed() / 1e9;
        }
        if (settle && !allLookedAt())
            return;
        std::printf("listed %.4f %.4f %.4f %.4f %.4f\n", beforeMain, shown, loaded, painted,
                    settle ? clock.nsecsElapsed() / 1e9 : -1.0);
        std::fflush(stdout);
        QApplication::exit(0);
    };
    QObject::connect(&controller, &LibraryWindowController::listChanged, &application, check,
                     Qt::QueuedConnection);
    QObject::connect(&model.encryptedEvents(), &EncryptedEvents::changed, &application, check,
                     Qt::QueuedConnection);
    // The looks of events that change nothing signal nothing: their end is polled.
    QTimer poll;
    if (settle) {
        QObject::connect(&poll, &QTimer::timeout, &application, check);
        poll.start(5);
    }
    QTimer::singleShot(0, &application, check);
    QTimer::singleShot(60000, &application, [] { QApplication::exit(3); });
    const int rc = QApplication::exec();
    std::_Exit(rc); // what the measure needs is printed; the tear-down is not part of it
}

struct Run {
    double total = -1, beforeMain = 0, shown = 0, loaded = 0, painted = 0;
    double settled = -1; // main() to every event looked at for encryption, when asked
    double cpu = 0;      // processor time of the whole process, every thread, until it ended
};

Run runChild(const char *self, const QString &settings, int rows, bool settle)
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
                    const_cast<char *>(settle ? "1" : "0"),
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
    if (std::sscanf(line.c_str(), "listed %lf %lf %lf %lf %lf", &run.beforeMain, &run.shown, &run.loaded,
                    &run.painted, &run.settled) == 5)
        // A start that also waited for the looks at the files printed its line later than the
        // list was painted.
        run.total = settle ? run.beforeMain + run.painted : total;
    else
        std::fprintf(stderr, "the started program printed \"%s\" and ended with status %d\n", line.c_str(),
                     status);
    return run;
}

// A library tree of `events` events (EventTree.h), its camera files hard links to `minute` (empty
// files when it is empty), and a settings file that lists it.
bool makeLibrary(const QString &root, const QString &settings, int events, const QString &minute)
{
    if (!makeEventTree(root, events, !minute.isEmpty(), 2)) {
        std::fprintf(stderr, "could not make the library tree\n");
        return false;
    }
    if (!minute.isEmpty()) {
        QDirIterator files(root, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QByteArray target = QFile::encodeName(files.next());
            if (::unlink(target.constData()) != 0 ||
                ::link(QFile::encodeName(minute).constData(), target.constData()) != 0) {
                std::fprintf(stderr, "could not link %s\n", target.constData());
                return false;
            }
        }
    }
    UserDefaults defaults(settings);
    defaults.setString(QString::fromLatin1(HelpPresenter::lastSeenVersionKey), VantorelProApp::version());
    UndoCoordinator undo;
    // The set-up runs before the program's start, with pools of its own.
    AppPools pools;
    LibraryViewModel model(defaults, undo, pools);
    model.importFolders({root});
    while (model.isImporting())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    defaults.sync();
    return true;
}

// The minute file encrypted under its sample key, written as `encrypted`; the key store (of
// XDG_DATA_HOME) gets that key and `otherKeys` made-up ones, so it holds as many keys as a library
// of the cars' files would.
bool encryptMinute(const QString &minute, const QString &encrypted, int otherKeys)
{
    QFile in(minute);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const sample::EncryptedFileKey key = sample::sampleFileKey(QStringLiteral("minute.mp4"), 1);
    QFile out(encrypted);
    const QByteArray bytes = sample::encryptBytes(in.readAll(), key);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    std::vector<sample::EncryptedFileKey> keys = {key};
    for (int i = 0; i < otherKeys; ++i)
        keys.push_back(sample::sampleFileKey(QString::number(i), 1));
    QString error;
    if (!encryptedtwin::addKeys(keys, &error)) {
        std::fprintf(stderr, "could not store the keys: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// What the starts of one library measured.
struct Side {
    const char *name;
    QString settings;
    std::vector<double> totals{}, beforeMain{}, shown{}, loaded{}, painted{}, settled{}, cpu{};

    void add(const Run &run)
    {
        totals.push_back(run.total);
        beforeMain.push_back(run.beforeMain);
        cpu.push_back(run.cpu);
        shown.push_back(run.shown);
        loaded.push_back(run.loaded);
        painted.push_back(run.painted);
        settled.push_back(run.settled);
    }
    void print(int events, int runs, bool settle) const
    {
        auto line = [](const char *what, const std::vector<double> &v) {
            const BenchSpread s = BenchSpread::of(v);
            std::printf("%-40s %7.3f s  (%.3f - %.3f)\n", what, s.median, s.min, s.max);
        };
        std::printf("%s%d events, %d starts\n", name, events, runs);
        line("process start to the listed library", totals);
        line("  process start to main()", beforeMain);
        line("  main() to a shown window", shown);
        line("  main() to the library loaded", loaded);
        line("  main() to the painted list", painted);
        if (settle)
            line("  main() to every event looked at", settled);
        line("processor time of the started program", cpu);
        std::printf("goal: %d events listed within %.1f s of start: %s\n", events, kGoalSeconds,
                    BenchSpread::of(totals).median <= kGoalSeconds ? "met" : "NOT met");
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoll(argv[4]),
                     std::strcmp(argv[5], "1") == 0);

    int events = 1000;
    int runs = 5;
    bool footage = true;
    bool encrypted = false;
    int keys = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--footage") == 0)
            footage = std::atoi(argv[i + 1]) != 0;
        else if (std::strcmp(argv[i], "--encrypted") == 0)
            encrypted = std::atoi(argv[i + 1]) != 0;
        else if (std::strcmp(argv[i], "--keys") == 0)
            keys = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--events") == 0)
            events = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(3, std::atoi(argv[i + 1]));
    }
    footage |= encrypted;
    QTemporaryDir dir;
    // The user's own cache, config and keys stay untouched: the set-up and the children keep
    // theirs in the folder.
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    std::vector<Side> sides;
    sides.push_back({encrypted ? "plain: " : "", dir.filePath("settings.json")});
    if (encrypted)
        sides.push_back({"encrypted: ", dir.filePath("settings-encrypted.json")});
    {
        QCoreApplication setup(argc, argv);
        QString minute;
        if (footage) {
            sample::FileSpec spec;
            spec.size = QSize(1280, 960);
            spec.fps = 36;
            spec.frames = 72;
            minute = dir.filePath("minute.mp4");
            if (!sample::writeCameraFile(minute, spec)) {
                std::fprintf(stderr, "could not make the camera file\n");
                return 1;
            }
        }
        if (!makeLibrary(dir.filePath("TeslaCam"), sides[0].settings, events, minute))
            return 1;
        if (encrypted) {
            const QString root = dir.filePath("encrypted/TeslaCam");
            const QString encryptedMinute = dir.filePath("minute-encrypted.mp4");
            if (!encryptMinute(minute, encryptedMinute, std::max(0, (keys < 0 ? events * 6 : keys) - 1)) ||
                !makeLibrary(root, sides[1].settings, events, encryptedMinute)) {
                std::fprintf(stderr, "could not make the encrypted library\n");
                return 1;
            }
        }
    }

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = 0;
    PairedFigures listed, settled, cpu;
    for (int r = 0; r <= runs; ++r) {
        // In turn, alternating which goes first, so a change of load favours neither.
        std::vector<Run> results(sides.size());
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t i = r % 2 ? sides.size() - 1 - k : k;
            const QString copy = dir.filePath(QString("settings-%1-%2.json").arg(r).arg(i));
            QFile::remove(copy);
            QFile::copy(sides[i].settings, copy);
            results[i] = runChild(self, copy, events, encrypted);
            if (results[i].total < 0) {
                std::fprintf(stderr, "the program did not list %d events\n", events);
                return 1;
            }
        }
        if (r == 0)
            continue; // warm-up: caches of the libraries and the tree
        for (size_t i = 0; i < sides.size(); ++i)
            sides[i].add(results[i]);
        if (encrypted) {
            listed.add(results[0].total, results[1].total);
            settled.add(results[0].settled, results[1].settled);
            cpu.add(results[0].cpu, results[1].cpu);
        }
    }
    for (const Side &side : sides)
        side.print(events, runs, encrypted);
    if (encrypted) {
        std::printf("\n");
        listed.print("process start to the listed library", 1, "s", 1.1);
        settled.print("main() to every event looked at", 1, "s", 1.1);
        cpu.print("processor time of the started program", 1, "s", 1.1);
    }
    return 0;
}
