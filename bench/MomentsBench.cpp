// Finding moments against decoding the telemetry they come from.
//
// 1. A ten-minute event (ten front minute files of an ordinary drive, 36 fps): decoding its
//    telemetry, and finding the moments in the decoded samples. Goal: finding costs at most 5 % of
//    decoding.
// 2. A first index of a 1,000-event library (each event one minute of the moments drive): the
//    index as the library runs it (worker pool, cache written, results handed to the GUI thread)
//    against decoding those events' telemetry alone, one after another. Goals: the index within
//    1.2 × the decoding; every GUI turn meanwhile under 50 ms (the longest turn is reported as a
//    counter, measured between the event dispatcher's wake-ups and its next wait). Run it on two
//    cores for the figure the goal names: taskset -c 0,1 build/MomentsBench.
//    The decoding runs on the worker pool as the index's work does (its threads are niced: on a
//    shared machine a decode on the main thread would get a larger share of the cores than the
//    index can). The two run in pairs, one right after the other, so both meet the same load. Two
//    ratios are printed, each the median of the pairs' ratios with their range, and the load
//    average beside each pair: the wall time's (what the goal names) and the processor time's
//    (every thread of the process, what the index costs beyond the decoding).
//
// Footage is generated once and kept in the system temp folder, keyed by its parameters.

#include "library/MomentIndex.h"
#include "model/CameraSources.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "telemetry/MomentDetector.h"
#include "telemetry/TelemetryLoader.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace
{

constexpr int kLibraryEvents = 1000;

QString benchRoot()
{
    return QDir::temp().filePath(QStringLiteral("vp-moments-bench-v1"));
}

// Ten minutes of an ordinary drive, front camera only, at a small size (the decoder reads the
// SEI units, not the pictures).
QString tenMinuteEvent()
{
    const QString parent = benchRoot() + QStringLiteral("/ten/SavedClips");
    const QString folder = parent + QStringLiteral("/2024-05-01_12-00-00");
    if (QFileInfo::exists(folder + QStringLiteral("/.complete")))
        return folder;
    QDir(benchRoot() + QStringLiteral("/ten")).removeRecursively();
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
    spec.minutes = 10;
    spec.secondsPerMinute = 60;
    spec.size = QSize(32, 32);
    spec.cameras = {QStringLiteral("front")};
    QString error;
    if (sample::writeEvent(parent, spec, &error).isEmpty()) {
        std::fprintf(stderr, "cannot write the event: %s\n", qPrintable(error));
        std::exit(1);
    }
    QFile(folder + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
    return folder;
}

// A thousand events of a minute each: one generated event copied under a thousand names.
QStringList library()
{
    const QString root = benchRoot() + QStringLiteral("/library/TeslaCam/SavedClips");
    QStringList folders;
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0, 0));
    for (int i = 0; i < kLibraryEvents; ++i)
        folders << root + QStringLiteral("/") +
                       base.addSecs(qint64(i) * 3671).toString("yyyy-MM-dd_HH-mm-ss");
    if (QFileInfo::exists(benchRoot() + QStringLiteral("/library/.complete")))
        return folders;
    QDir(benchRoot() + QStringLiteral("/library")).removeRecursively();
    sample::EventSpec spec;
    spec.start = base;
    spec.minutes = 1;
    spec.secondsPerMinute = 60;
    spec.size = QSize(32, 32);
    spec.cameras = {QStringLiteral("front")};
    spec.drive = sample::DriveKind::moments;
    QString error;
    const QString first = sample::writeEvent(root, spec, &error);
    if (first.isEmpty()) {
        std::fprintf(stderr, "cannot write the event: %s\n", qPrintable(error));
        std::exit(1);
    }
    const QStringList files = QDir(first).entryList(QDir::Files);
    for (int i = 1; i < kLibraryEvents; ++i) {
        const QDateTime start = base.addSecs(qint64(i) * 3671);
        QDir().mkpath(folders[i]);
        for (const QString &name : files) {
            QString renamed = name;
            renamed.replace(base.toString("yyyy-MM-dd_HH-mm-ss"), start.toString("yyyy-MM-dd_HH-mm-ss"));
            QFile::copy(first + QStringLiteral("/") + name, folders[i] + QStringLiteral("/") + renamed);
        }
    }
    QFile(benchRoot() + QStringLiteral("/library/.complete")).open(QIODevice::WriteOnly);
    return folders;
}

std::vector<TelemetrySample> decode(const QString &folder)
{
    return TelemetryLoader::loadTelemetry(folder, CameraSources::resolve(folder).minuteDurations());
}

// Every timed run of each benchmark, for the ratios of their medians.
std::vector<double> gDecodeTen, gFindTen, gDecodeLibrary, gIndexLibrary;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_DecodeTelemetryTenMinutes(benchmark::State &state)
{
    const QString folder = tenMinuteEvent();
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        benchmark::DoNotOptimize(decode(folder));
        gDecodeTen.push_back(timer.nsecsElapsed() / 1e9);
    }
}

void BM_FindMomentsTenMinutes(benchmark::State &state)
{
    const std::vector<TelemetrySample> samples = decode(tenMinuteEvent());
    state.counters["samples"] = double(samples.size());
    const MomentDetector detector(MomentIndex::storedThresholds());
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        benchmark::DoNotOptimize(detector.find(samples));
        gFindTen.push_back(timer.nsecsElapsed() / 1e9);
    }
}

// Decodes every folder's telemetry, one after another, on a thread of the worker pool; seconds.
double decodeLibraryOnThePool(const QStringList &folders)
{
    QElapsedTimer timer;
    timer.start();
    std::atomic<size_t> samples{0};
    AppPools::current().general().start([&] {
        size_t count = 0;
        for (const QString &folder : folders)
            count += decode(folder).size();
        samples = count;
    });
    AppPools::current().waitForJobs();
    benchmark::DoNotOptimize(samples.load());
    return timer.nsecsElapsed() / 1e9;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

std::vector<double> gLoad, gDecodeCpu, gIndexCpu;

// The CPU seconds the process has used so far, on every thread.
double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_IndexLibrary(benchmark::State &state)
{
    const QStringList folders = library();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QElapsedTimer turn;
    qint64 longestTurn = 0;
    bool inTurn = false;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
        if (!inTurn) {
            inTurn = true;
            turn.start();
        }
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (inTurn)
            longestTurn = std::max(longestTurn, turn.nsecsElapsed());
        inTurn = false;
    });
    QElapsedTimer timer;
    for (auto _ : state) {
        QTemporaryDir cache; // a first index: nothing cached
        MomentIndex::Dependencies deps;
        deps.cacheFolder = cache.path();
        MomentIndex index(AppPools::current().general(), deps);
        gLoad.push_back(loadAverage());
        double cpu = processCpu();
        gDecodeLibrary.push_back(decodeLibraryOnThePool(folders));
        gDecodeCpu.push_back(processCpu() - cpu);
        longestTurn = 0;
        cpu = processCpu();
        timer.start();
        index.update(folders);
        while (index.isWorking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        gIndexLibrary.push_back(timer.nsecsElapsed() / 1e9);
        gIndexCpu.push_back(processCpu() - cpu);
        state.counters["longest_gui_turn_ms"] = double(longestTurn) / 1e6;
        state.counters["decoded"] = index.decodedCount();
    }
}

BENCHMARK(BM_DecodeTelemetryTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_FindMomentsTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
// Each repetition times the decoding alone, then the index: a pair.
BENCHMARK(BM_IndexLibrary)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (median(gDecodeTen) > 0 && median(gFindTen) > 0)
        std::printf("finding / decoding, ten minutes, wall time (medians): %.2f %% (goal <= 5 %%)\n",
                    100 * median(gFindTen) / median(gDecodeTen));
    if (!gIndexLibrary.empty() && gIndexLibrary.size() == gDecodeLibrary.size()) {
        std::vector<double> ratios, cpuRatios;
        for (size_t i = 0; i < gIndexLibrary.size(); ++i) {
            ratios.push_back(gIndexLibrary[i] / gDecodeLibrary[i]);
            cpuRatios.push_back(gIndexCpu[i] / gDecodeCpu[i]);
            std::printf("pair %zu: decoding wall %.0f ms (processor %.0f ms), index wall %.0f ms (processor "
                        "%.0f ms), wall %.3f x, processor %.3f x (load average %.1f)\n",
                        i + 1, 1e3 * gDecodeLibrary[i], 1e3 * gDecodeCpu[i], 1e3 * gIndexLibrary[i],
                        1e3 * gIndexCpu[i], ratios.back(), cpuRatios.back(), gLoad[i]);
        }
        // The goal is the wall ratio: how long the user waits. The processor ratio says what the
        // index costs beyond the decoding, whatever the machine's load let it run in parallel.
        const auto summary = [&](const char *what, const std::vector<double> &v, const char *goal) {
            std::printf("first index / decoding alone, %d events, %zu pairs, %s time: median %.3f x, range "
                        "%.3f-%.3f x%s\n",
                        kLibraryEvents, v.size(), what, median(v), *std::min_element(v.begin(), v.end()),
                        *std::max_element(v.begin(), v.end()), goal);
        };
        summary("wall", ratios, " (goal <= 1.2 x)");
        summary("processor", cpuRatios, "");
    }
    return 0;
}
