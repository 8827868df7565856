// One working session on a 1,000-event library, phase by phase, reporting the GUI thread's
// longest turn in each (the time between two waits of its event loop, measured at the poll of the
// loop itself, as the gui-turns shim does): the start-up (from making the window until the library
// has loaded), the seconds after it, an import of a few more events, opening the one real event
// (six cameras, a sidecar of three plate tracks of 27,000 keyframes each, about 9 MB), editing it
// (steps, In and Out, a cut, a plate track drawn keyframe by keyframe), two tag clicks, the event's
// context menu, a note typed key by key, playing, closing the event, and what is still queued on
// the global thread pool once the window is gone (the wait a quitting process makes).
//
// Inputs are paced as a user's are (one every 16 ms or more). Run it alone for figures to
// compare; run it under the gui-turns shim with a slowed disk to see the waits on the disk:
//   SLOW_SYNC_MS=100 SLOW_PATH=vp-scenario SLOW_PATH_MS=5 LD_PRELOAD=…/turns.so build/GuiTurnsScenarioBench
// The goal: no turn over 50 ms after the start-up, none over 16 ms while playing.

#include "BenchPump.h"
#include "EventTree.h"

#include "app/HelpPresenter.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "model/PlateTrackStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Fonts.h"
#include "sample/SampleFootage.h"
#include "ui/common/VideoView.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/VideoSink.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <execinfo.h>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int kLibraryEvents = 1000;
constexpr int kImportedEvents = 10;
constexpr int kPlateKeyframes = 27000;

// The GUI thread's turns, read at the poll of its GLib main context (Qt's event loop on Linux):
// a turn runs from one poll's return to the next poll's entry.
//
// With VP_TURNS_TRACE_MS=N set, a turn that lasts N ms has the GUI thread's stack printed to
// stderr while it runs (frames of the program as "(+0xOFFSET)": `addr2line -fCe PROGRAM OFFSET`),
// again every VP_TURNS_TRACE_EVERY_MS (100 unless set), and its length once it ends.
class TurnMeter
{
  public:
    static void install()
    {
        GMainContext *context = g_main_context_default();
        s_real = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, &TurnMeter::poll);
        const int traceMs = qEnvironmentVariableIntValue("VP_TURNS_TRACE_MS");
        s_eventsMs = qEnvironmentVariableIntValue("VP_TURNS_EVENTS_MS");
        if (traceMs > 0)
            startTracing(traceMs, std::max(1, qEnvironmentVariableIntValue("VP_TURNS_TRACE_EVERY_MS")));
    }
    // The longest turn since the last call (a turn under way counts in the next phase).
    static double take()
    {
        const double longest = s_longest;
        s_longest = 0;
        return longest;
    }
    static long turns() { return s_turns; }

  private:
    static double nowMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    static gint poll(GPollFD *fds, guint count, gint timeout)
    {
        const double entered = nowMs();
        s_turnStart.store(-1);
        if (s_lastReturn >= 0) {
            const double turn = entered - s_lastReturn;
            s_longest = std::max(s_longest, turn);
            ++s_turns;
            if (s_traceMs > 0 && turn >= s_traceMs)
                std::fprintf(stderr, "[long turn] ended after %.1f ms\n", turn);
            else if (s_eventsMs > 0 && turn >= s_eventsMs)
                std::fprintf(
                    stderr,
                    "[turn] %.1f ms, %.6f to %.6f s (the events above since the last [turn] were in it)\n",
                    turn, s_lastReturn / 1e3, entered / 1e3);
        }
        const gint result = s_real(fds, count, timeout);
        s_lastReturn = nowMs();
        s_turnStart.store(s_lastReturn);
        return result;
    }
    static void printStack(int)
    {
        void *frames[64];
        const int count = backtrace(frames, 64);
        static const char header[] = "[long turn] GUI thread stack:\n";
        (void)!write(2, header, sizeof header - 1);
        backtrace_symbols_fd(frames, count, 2);
    }
    static void startTracing(int thresholdMs, int everyMs)
    {
        s_traceMs = thresholdMs;
        if (!qEnvironmentVariableIsSet("VP_TURNS_TRACE_EVERY_MS"))
            everyMs = 100;
        void *warm[4];
        backtrace(warm, 4); // loads what backtrace needs before any signal
        std::signal(SIGUSR2, &TurnMeter::printStack);
        const pthread_t gui = pthread_self();
        // Once at the threshold, then every everyMs (100 unless VP_TURNS_TRACE_EVERY_MS says) while
        // the same turn lasts.
        std::thread([gui, thresholdMs, everyMs] {
            double traced = -1, next = 0;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const double start = s_turnStart.load();
                if (start < 0)
                    continue;
                const double now = nowMs();
                if (start != traced) {
                    traced = start;
                    next = start + thresholdMs;
                }
                if (now >= next) {
                    next = now + everyMs;
                    pthread_kill(gui, SIGUSR2);
                }
            }
        }).detach();
    }
    static inline GPollFunc s_real = nullptr;
    static inline double s_lastReturn = -1;
    static inline double s_longest = 0;
    static inline long s_turns = 0;
    static inline int s_traceMs = 0;
    static inline int s_eventsMs = 0;
    static inline std::atomic<double> s_turnStart{-1}; // when the turn under way began; -1: waiting
};

void pumpFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void paced(const std::function<void()> &input)
{
    input();
    pumpFor(16);
}

QString gSettings;
QString gRealEvent;
QString gImportRoot;

// A tree of events named apart from the library's (dated 2025), one empty minute file each.
bool makeImportTree(const QString &root, int events)
{
    for (int i = 0; i < events; ++i) {
        const QString name =
            QString("2025-02-%1_10-%2-00").arg(1 + i, 2, 10, QChar('0')).arg(i, 2, 10, QChar('0'));
        const QString folder = QString("%1/SavedClips/%2").arg(root, name);
        if (!QDir().mkpath(folder))
            return false;
        QFile file(folder + "/" + name.left(16) + "-front.mp4");
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

std::vector<PlateTrack> longTracks()
{
    std::vector<PlateTrack> tracks;
    for (int t = 0; t < 3; ++t) {
        PlateTrack track;
        track.id = QUuid::createUuid();
        track.keyframes.reserve(kPlateKeyframes);
        for (int i = 0; i < kPlateKeyframes; ++i)
            track.keyframes.push_back(
                PlateKeyframe{QRectF(0.1 + 0.01 * t, 0.1, 0.2, 0.1), MediaTime(int64_t(i) * 20, 600)});
        tracks.push_back(std::move(track));
    }
    return tracks;
}

bool mainViewHasPicture(ViewerWindow &window)
{
    ViewerView *view = window.view();
    return view && view->mainVideoView()->sink() && !view->mainVideoView()->sink()->latest().image.isNull();
}

void session(benchmark::State &state)
{
    for (auto _ : state) {
        QFile::remove(gSettings + ".copy");
        QFile::copy(gSettings, gSettings + ".copy");
        double startup = 0, afterStart = 0, import = 0, open = 0, edit = 0, tags = 0, menu = 0, notes = 0,
               play = 0, close = 0, poolWait = 0;
        pumpFor(100); // what came before is over
        TurnMeter::take();
        {
            UserDefaults defaults(gSettings + ".copy");
            UndoCoordinator undo;
            UpdateChecker updates(QString(), VantorelProApp::version(), {});
            VantorelProApp app(defaults, undo, updates, AppPools::current());
            auto window = std::make_unique<MainWindow>(app, MainWindow::defaultContent());
            window->resize(1280, 800);
            window->show();
            auto *content = qobject_cast<ContentView *>(window->centralWidget());
            LibraryWindowController &controller = content->controller();
            LibraryViewModel &model = controller.model();
            pumpUntil([&] { return model.isLoaded(); }, 120000);
            // The turn that finished the load is still under way: the loop's next poll ends it,
            // so that it counts as start-up, not as the first turn after it.
            QCoreApplication::processEvents();
            startup = TurnMeter::take();
            std::fprintf(stderr, "[phase] loaded\n");
            pumpFor(3000);
            afterStart = TurnMeter::take();
            std::fprintf(stderr, "[phase] importing\n");

            model.importFolders({gImportRoot});
            pumpUntil([&] { return !model.isImporting(); }, 120000);
            pumpFor(2000);
            import = TurnMeter::take();
            std::fprintf(stderr, "[phase] opening\n");

            const auto clipOf = [&]() -> std::optional<ClipModel> {
                for (const ClipModel &clip : model.clips())
                    if (clip.cacheKey == EventSidecarStore::folderKey(gRealEvent))
                        return clip;
                return std::nullopt;
            };
            const std::optional<ClipModel> clip = clipOf();
            if (!clip) {
                state.SkipWithError("the real event is not listed");
                return;
            }
            controller.openEvent(*clip);
            ViewerWindow *viewer = nullptr;
            const bool opened = pumpUntil(
                [&] {
                    viewer = window->findChild<ViewerWindow *>();
                    return viewer && mainViewHasPicture(*viewer);
                },
                60000);
            if (!opened) {
                state.SkipWithError("the event did not open");
                return;
            }
            pumpFor(1500);
            open = TurnMeter::take();
            std::fprintf(stderr, "[phase] editing\n");

            ViewerViewModel &vm = viewer->view()->viewModel();
            for (int i = 0; i < 10; ++i)
                paced([&] { vm.step(1); });
            paced([&] { vm.setInPoint(vm.currentTime()); });
            for (int i = 0; i < 10; ++i)
                paced([&] { vm.step(1); });
            paced([&] { vm.splitAtPlayhead(); });
            for (int i = 0; i < 10; ++i)
                paced([&] { vm.step(1); });
            paced([&] { vm.setOutPoint(vm.currentTime()); });
            // A plate track drawn over a second: a keyframe every 50 ms.
            std::vector<PlateTrack> tracks = vm.plateTracks();
            PlateTrack drawn;
            drawn.id = QUuid::createUuid();
            tracks.push_back(drawn);
            for (int i = 0; i < 20; ++i) {
                tracks.back().keyframes.push_back(PlateKeyframe{
                    QRectF(0.5, 0.5, 0.1, 0.05), vm.currentTime() + MediaTime(int64_t(i) * 30, 600)});
                paced([&] { vm.setPlateTracks(tracks); });
                pumpFor(34);
            }
            pumpFor(1000);
            edit = TurnMeter::take();
            std::fprintf(stderr, "[phase] tag clicks\n");

            paced([&] { model.toggleTag(EventTag::allCases().at(1), *clipOf()); });
            pumpFor(300);
            paced([&] { model.toggleTag(EventTag::allCases().at(3), *clipOf()); });
            pumpFor(1000);
            tags = TurnMeter::take();

            paced([&] { vm.play(); });
            pumpFor(500);
            TurnMeter::take();
            std::fprintf(stderr, "[phase] playing\n");
            pumpFor(3000);
            play = TurnMeter::take();
            std::fprintf(stderr, "[phase] played\n");
            paced([&] { vm.pause(); });

            std::fprintf(stderr, "[phase] closing\n");
            paced([&] { controller.popNavigation(); });
            pumpFor(1500);
            close = TurnMeter::take();
            std::fprintf(stderr, "[phase] context menu\n");

            paced([&] { controller.eventContextMenu(*clipOf()); });
            pumpFor(300);
            menu = TurnMeter::take();
            std::fprintf(stderr, "[phase] note\n");

            const QString text = QStringLiteral("Stopped at the lights, then the cyclist");
            for (qsizetype i = 1; i <= text.size(); ++i)
                paced([&] { model.setNote(text.left(i), *clipOf()); });
            pumpFor(1000);
            notes = TurnMeter::take();

            window.reset();
        }
        std::fprintf(stderr, "[phase] waiting for the thread pool\n");
        QElapsedTimer waited;
        waited.start();
        AppPools::current().general().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        poolWait = double(waited.elapsed());

        state.counters["startupTurnMs"] = startup;
        state.counters["afterStartTurnMs"] = afterStart;
        state.counters["importTurnMs"] = import;
        state.counters["openTurnMs"] = open;
        state.counters["editTurnMs"] = edit;
        state.counters["tagClicksTurnMs"] = tags;
        state.counters["playTurnMs"] = play;
        state.counters["closeTurnMs"] = close;
        state.counters["contextMenuTurnMs"] = menu;
        state.counters["notesTurnMs"] = notes;
        state.counters["quitPoolWaitMs"] = poolWait;
        const double afterStartWorst = std::max({afterStart, import, open, edit, tags, close, menu, notes});
        std::printf(
            "longest turn after start-up %.1f ms (goal <= 50) %s; while playing %.1f ms (goal <= 16) %s\n",
            afterStartWorst, afterStartWorst <= 50 ? "met" : "NOT met", play, play <= 16 ? "met" : "NOT met");
    }
}

} // namespace

// With VP_TURNS_EVENTS_MS=N set, every event that takes N ms or more to deliver is printed to
// stderr with the processor time the GUI thread spent on it, its receiver's class and object name, its type
// and its nesting depth (an event delivered inside another's handler is indented under it), innermost first.
class TimedApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        static const int thresholdMs = qEnvironmentVariableIntValue("VP_TURNS_EVENTS_MS");
        if (thresholdMs <= 0)
            return QApplication::notify(receiver, event);
        static int depth = 0;
        const QEvent::Type type = event->type();
        // Read before delivery: a receiver may be gone after it (a deferred delete).
        const char *className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        QElapsedTimer timer;
        timer.start();
        timespec cpu0{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        rusage usage0{};
        getrusage(RUSAGE_THREAD, &usage0);
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        timespec cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        rusage usage1{};
        getrusage(RUSAGE_THREAD, &usage1);
        if (ms >= thresholdMs)
            std::fprintf(
                stderr,
                "[event] %*s%.1f ms (processor %.1f ms, waits %ld, preempted %ld) %s \"%s\" type %d\n",
                2 * depth, "", ms, cpuMs, usage1.ru_nvcsw - usage0.ru_nvcsw,
                usage1.ru_nivcsw - usage0.ru_nivcsw, className, qPrintable(name), int(type));
        return result;
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime"); // as the application does
    TimedApplication application(argc, argv);
    AppPools pools;
    Fonts::load(); // as the application's main() does before its first window
    TurnMeter::install();
    benchmark::Initialize(&argc, argv);
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vp-scenario-XXXXXX"));
    const QString root = scratch.filePath(QStringLiteral("Library/TeslaCam"));
    if (!makeEventTree(root, kLibraryEvents - 1)) {
        std::fprintf(stderr, "could not make the library tree\n");
        return 1;
    }
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 2), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 20;
    QString error;
    gRealEvent = sample::writeEvent(root + QStringLiteral("/SavedClips"), spec, &error);
    if (gRealEvent.isEmpty()) {
        std::fprintf(stderr, "could not write the event: %s\n", qPrintable(error));
        return 1;
    }
    gImportRoot = scratch.filePath(QStringLiteral("More/TeslaCam"));
    if (!makeImportTree(gImportRoot, kImportedEvents)) {
        std::fprintf(stderr, "could not make the tree to import\n");
        return 1;
    }
    gSettings = scratch.filePath(QStringLiteral("settings.json"));
    {
        UserDefaults defaults(gSettings);
        defaults.setString(QString::fromLatin1(HelpPresenter::lastSeenVersionKey), VantorelProApp::version());
        PlateTrackStore(defaults, EventSidecarStore::shared()).save(longTracks(), gRealEvent);
        EventSidecarStore::shared().flushAll();
        UndoCoordinator undo;
        LibraryViewModel model(defaults, undo, AppPools::current());
        model.importFolders({root});
        pumpUntil([&] { return !model.isImporting(); }, 120000);
        defaults.sync();
    }
    EventSidecarStore::shared().dropCache(gRealEvent); // the viewer reads it from disk, as at a start
    benchmark::RegisterBenchmark("GuiTurns/librarySession", session)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("GUI-thread turns counted: %ld\n", TurnMeter::turns());
    return 0;
}
