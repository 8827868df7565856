// Opening the viewer window on an event whose sidecar holds many edit segments (a sidecar can come
// with a folder from a drive): 1,000, 10,000 and 100,000 segments laid end to end over a generated
// two-minute six-camera event (160x120, 10 fps), cameras taking turns, in a 1280x800 window,
// offscreen, editable (as the program opens it).
//   - the time: from building the window until it shows the first frame and the background work
//     the open started (sidecar read, probes, the timeline's pictures) has ended;
//   - firstFrameMs: until the main view holds a picture;
//   - peakMB: the process's largest resident memory during that open (the high-water mark is
//     reset before each open);
//   - cpuSeconds: the processor time of every thread during it;
//   - stripPaintMs: one whole repaint of the edit timeline afterwards, its pictures made.
// The goal for 10,000 segments: open within 2 s and 500 MB. The machine's load shows in these
// figures; run it alone for numbers to compare.

#include "BenchPump.h"
#include "ViewerBenchEvent.h"

#include "model/EditSegment.h"
#include "model/EventSidecar.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "ui/common/VideoView.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/VideoSink.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace
{

QString gEvent;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Gives freed memory back and resets the high-water mark of the resident memory, so the next
// reading is the peak of what follows.
void resetPeakMemory()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// VmHWM of /proc/self/status, in MB.
double peakMemoryMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// A copy of the event in `parent` (the open may write its sidecar) with an edit of `count`
// segments of equal length covering the footage.
QString eventWithSegments(const QString &parent, int count, QString *error)
{
    const QString folder = QDir(parent).filePath(QFileInfo(gEvent).fileName());
    QDir().mkpath(folder);
    for (const QFileInfo &file : QDir(gEvent).entryInfoList(QDir::Files))
        QFile::copy(file.filePath(), QDir(folder).filePath(file.fileName()));
    static const char *const cameras[] = {"Front",          "Rear",        "Left Repeater",
                                          "Right Repeater", "Left Pillar", "Right Pillar"};
    constexpr int64_t kScale = 1000000;
    const int64_t total = int64_t(2 * 10) * kScale; // the footage: two 10 s minutes
    EventSidecar record;
    std::vector<EditSegment> segments(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EditSegment &s = segments[size_t(i)];
        s.id = QUuid::createUuid();
        s.cameraLabel = QString::fromLatin1(cameras[i % 6]);
        s.startTime = MediaTime(total * i / count, kScale);
        s.endTime = MediaTime(total * (i + 1) / count, kScale);
    }
    record.editSegments = std::move(segments);
    QFile file(QDir(folder).filePath(QString::fromLatin1(EventSidecar::fileName)));
    const std::optional<QByteArray> bytes = record.encode();
    if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()) {
        *error = QStringLiteral("cannot write the sidecar");
        return {};
    }
    return folder;
}

bool mainViewHasPicture(ViewerWindow &window)
{
    ViewerView *view = window.view();
    return view && view->mainVideoView()->sink() && !view->mainVideoView()->sink()->latest().image.isNull();
}

// Idle: no job of the program's pool running or waiting, seen on a few turns in a row.
bool backgroundIdle(int &quietTurns)
{
    quietTurns = AppPools::current().general().activeThreadCount() == 0 ? quietTurns + 1 : 0;
    return quietTurns >= 20;
}

void openManySegments(benchmark::State &state)
{
    const int count = int(state.range(0));
    double firstFrameMs = 0, peakMB = 0, cpu = 0, stripPaintMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vp-bench-segments-XXXXXX"));
        QString error;
        const QString folder = eventWithSegments(scratch.path(), count, &error);
        if (folder.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
        AppPools::current().waitForJobs();
        resetPeakMemory();
        const double cpuBefore = cpuSeconds();
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        auto window = std::make_unique<ViewerWindow>(folder, defaults, AppPools::current());
        window->resize(1280, 800);
        window->show();
        bool shown = pumpUntil([&] { return mainViewHasPicture(*window); }, 600000);
        firstFrameMs = double(wall.nsecsElapsed()) / 1e6;
        int quiet = 0;
        shown = shown && pumpUntil([&] { return backgroundIdle(quiet); }, 600000);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        peakMB = peakMemoryMB();
        cpu = cpuSeconds() - cpuBefore;
        QElapsedTimer paint;
        paint.start();
        window->view()->editTimeline()->repaint();
        stripPaintMs = double(paint.nsecsElapsed()) / 1e6;
        if (!shown)
            state.SkipWithError("the event did not open");
        if (window->view()->viewModel().editSegments().size() != size_t(count))
            state.SkipWithError("the edit was not read");

        state.PauseTiming();
        window.reset();
        pumpUntil([] { return false; }, 200);
        AppPools::current().waitForJobs();
        // The sidecar the open may have written lands before its folder is removed.
        OrderedFileWriter::shared()->flushAll();
        state.ResumeTiming();
    }
    state.counters["firstFrameMs"] = firstFrameMs;
    state.counters["peakMB"] = peakMB;
    state.counters["cpuSeconds"] = cpu;
    state.counters["stripPaintMs"] = stripPaintMs;
    state.counters["segments"] = count;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 4, 2), QTime(8, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 10;
    spec.fps = 10;
    QString error;
    gEvent = cachedBenchEvent(QStringLiteral("vp-bench-segments-2min-6cam-160x120-10fps"), spec, &error);
    if (gEvent.isEmpty()) {
        std::fprintf(stderr, "Cannot generate the event: %s\n", qPrintable(error));
        return 1;
    }
    benchmark::RegisterBenchmark("ViewerWindow/openManySegments", openManySegments)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
