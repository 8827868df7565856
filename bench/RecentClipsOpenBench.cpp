// A RecentClips folder of loose minutes opened as one event: six 160x120 cameras with 4 s of video
// per minute, the front camera carrying a real minute's telemetry (2,160 samples), at 10, 1,440
// (a day) and 10,080 (a week) minutes.
//   - open: from building the viewer window (offscreen) until its main view holds a picture, then
//     a seek to the last hour: until the main view shows a frame there, and until the overlay's
//     telemetry there is known; the peak resident memory of the process up to the first picture,
//     and over the open, the seek and the background work after them (the process is pumped
//     until it is idle);
//   - picker: the angle picker opened on the Front camera right after the first picture, as the
//     viewer window opens it: until its player shows a picture, and until its frame index is
//     built; the peak resident memory of the process after that;
//   - listing: the folder's files assigned to cameras and minutes (CameraSources::resolve);
//   - telemetry: the whole telemetry decoded in one call, as `vp-inspect telemetry` does.
// Each measurement runs in a process of its own (this program started again with --child), so its
// peak memory is its own and nothing an earlier one cached helps it (the files stay in the page
// cache). Each iteration measures the 10-minute folder too, right after, so a busy machine shows
// in both: the pair's ratio is the cost of the size itself.
//
// The folders are generated once under $VP_RECENT_CLIPS_ROOT (default: the system temp folder),
// in "vp-bench-recent-<minutes>"; the week takes about 5 GB.

#include "model/CameraSources.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/AnglePickerViewModel.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/VideoSink.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace
{

QString gProgram;

QString recentClipsFolder(int minutes)
{
    const QString root = qEnvironmentVariableIsEmpty("VP_RECENT_CLIPS_ROOT")
                             ? QDir::tempPath()
                             : qEnvironmentVariable("VP_RECENT_CLIPS_ROOT");
    const QString parent = QDir(root).filePath(QStringLiteral("vp-bench-recent-%1").arg(minutes));
    const QString folder = parent + QStringLiteral("/TeslaCam/RecentClips");
    const QString done = parent + QStringLiteral("/.complete");
    if (QFileInfo::exists(done))
        return folder;
    QDir(parent).removeRecursively();
    sample::RecentClipsSpec spec;
    spec.minutes = minutes;
    QString error;
    if (sample::writeRecentClips(parent, spec, &error).isEmpty()) {
        std::fprintf(stderr, "Cannot write %s: %s\n", qPrintable(parent), qPrintable(error));
        return {};
    }
    QFile(done).open(QIODevice::WriteOnly);
    return folder;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double peakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

bool pumpUntil(const std::function<bool()> &done, double seconds)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(500);
    }
    return true;
}

// Pumps until the process used less than a tenth of a core over a second (its background work
// done; a paused viewer window still runs its timers).
double pumpUntilIdle(double seconds)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const double cpu = processCpuSeconds();
        const double wall = double(t.elapsed()) / 1000;
        pumpUntil([] { return false; }, 1.0);
        if (processCpuSeconds() - cpu < 0.1 || double(t.elapsed()) / 1000 > seconds)
            return wall;
    }
}

VideoSink *mainSink(ViewerWindow &window)
{
    ViewerView *view = window.view();
    return view ? view->mainVideoView()->sink() : nullptr;
}

// The viewer window of a folder, shown (read-only, offscreen).
std::unique_ptr<ViewerWindow> openWindow(const QString &folder, UserDefaults &defaults)
{
    auto window = std::make_unique<ViewerWindow>(folder, defaults, AppPools::current(), nullptr, nullptr,
                                                 /*readOnly=*/true);
    window->resize(1280, 800);
    window->show();
    return window;
}

bool waitForFirstPicture(ViewerWindow &window)
{
    return pumpUntil(
        [&] {
            VideoSink *sink = mainSink(window);
            return sink && !sink->latest().image.isNull();
        },
        120);
}

// --- The children: each prints one JSON object ---

QJsonObject childOpen(const QString &folder)
{
    QJsonObject out;
    QTemporaryDir scratch;
    UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
    QElapsedTimer wall;
    wall.start();
    const std::unique_ptr<ViewerWindow> window = openWindow(folder, defaults);
    const bool shown = waitForFirstPicture(*window);
    out["firstPictureSeconds"] = shown ? double(wall.nsecsElapsed()) / 1e9 : -1.0;
    out["firstPicturePeakMB"] = peakMB();
    if (!shown)
        return out;

    // The last hour (the middle of a shorter folder): the picture there, then its telemetry.
    ViewerViewModel &vm = window->view()->viewModel();
    const double length = vm.duration().seconds();
    const double target = length > 3600 ? length - 3600 + 30 : length / 2;
    const MediaTime timeline = MediaTime::fromSeconds(target, 600);
    const double source = vm.sourceTime(timeline).seconds();
    QElapsedTimer seek;
    seek.start();
    vm.seek(timeline);
    const bool there = pumpUntil(
        [&] {
            const MediaTime at = mainSink(*window)->latest().sourceTime;
            return at.isNumeric() && std::abs(at.seconds() - source) < 1.0;
        },
        60);
    out["seekPictureSeconds"] = there ? double(seek.nsecsElapsed()) / 1e9 : -1.0;
    const bool known = pumpUntil([&] { return vm.currentTelemetry().has_value(); }, 120);
    out["seekTelemetrySeconds"] = known ? double(seek.nsecsElapsed()) / 1e9 : -1.0;
    pumpUntilIdle(240);
    out["settledSeconds"] = double(wall.nsecsElapsed()) / 1e9;
    out["peakMB"] = peakMB();
    out["cpuSeconds"] = processCpuSeconds();
    return out;
}

QJsonObject childPicker(const QString &folder)
{
    QJsonObject out;
    QTemporaryDir scratch;
    UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
    const std::unique_ptr<ViewerWindow> window = openWindow(folder, defaults);
    if (!waitForFirstPicture(*window))
        return out;
    out["firstPicturePeakMB"] = peakMB();
    ViewerViewModel &vm = window->view()->viewModel();
    const ViewerViewModel::Environment &env = vm.environment();
    QElapsedTimer wall;
    wall.start();
    AnglePickerViewModel picker(vm.cameraSources(), vm.minuteDurations(), QStringLiteral("Front"),
                                MediaTime::zero(), vm.cachedFrameRate(), env.playerFactory,
                                env.frameIndexBuilder, env.pools.general());
    const bool shown = pumpUntil(
        [&] { return picker.player() && !picker.player()->videoSink()->latest().image.isNull(); }, 300);
    out["pickerPictureSeconds"] = shown ? double(wall.nsecsElapsed()) / 1e9 : -1.0;
    const bool indexed = pumpUntil([&] { return picker.sampleIndex().has_value(); }, 300);
    out["pickerIndexSeconds"] = indexed ? double(wall.nsecsElapsed()) / 1e9 : -1.0;
    out["pickerIndexFrames"] = indexed ? double(picker.sampleIndex()->size()) : 0.0;
    out["peakMB"] = peakMB();
    return out;
}

QJsonObject childListing(const QString &folder)
{
    QElapsedTimer wall;
    wall.start();
    const CameraSources sources = CameraSources::resolve(folder);
    QJsonObject out;
    out["listingSeconds"] = double(wall.nsecsElapsed()) / 1e9;
    out["minutes"] = int(sources.availableMinuteKeys.size());
    out["peakMB"] = peakMB();
    return out;
}

QJsonObject childTelemetry(const QString &folder)
{
    const CameraSources sources = CameraSources::resolve(folder);
    const MinuteDurations durations = sources.minuteDurations();
    QElapsedTimer wall;
    wall.start();
    const size_t samples = TelemetryLoader::loadTelemetry(folder, durations).size();
    QJsonObject out;
    out["telemetrySeconds"] = double(wall.nsecsElapsed()) / 1e9;
    out["samples"] = double(samples);
    out["peakMB"] = peakMB();
    return out;
}

int runChild(const QString &mode, const QString &folder)
{
    QJsonObject out;
    if (mode == QLatin1String("open"))
        out = childOpen(folder);
    else if (mode == QLatin1String("picker"))
        out = childPicker(folder);
    else if (mode == QLatin1String("listing"))
        out = childListing(folder);
    else if (mode == QLatin1String("telemetry"))
        out = childTelemetry(folder);
    else
        return 2;
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // The window and the workers are not waited for: the figures are out.
    std::_Exit(0);
}

// --- The parent: each iteration runs a child for the size and one for the 10-minute folder ---

std::optional<QJsonObject> child(const QString &mode, const QString &folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(gProgram, {QStringLiteral("--child"), mode, folder});
    if (!process.waitForFinished(900'000) || process.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    const QJsonDocument doc = QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

void measure(benchmark::State &state, const QString &mode, int minutes, const QString &timeKey)
{
    const QString folder = recentClipsFolder(minutes);
    const QString anchor = recentClipsFolder(10);
    if (folder.isEmpty() || anchor.isEmpty()) {
        state.SkipWithError("the folders could not be written");
        return;
    }
    std::map<QString, double> sums;
    double ratioSum = 0;
    int n = 0;
    for (auto _ : state) {
        const auto ours = child(mode, folder);
        const auto small = child(mode, anchor);
        if (!ours || !small || (*ours)[timeKey].toDouble() < 0) {
            state.SkipWithError("a child run failed");
            return;
        }
        state.SetIterationTime((*ours)[timeKey].toDouble());
        for (auto it = ours->begin(); it != ours->end(); ++it)
            sums[it.key()] += it.value().toDouble();
        for (auto it = small->begin(); it != small->end(); ++it)
            sums[QStringLiteral("anchor10:") + it.key()] += it.value().toDouble();
        ratioSum += (*ours)[timeKey].toDouble() / std::max(1e-9, (*small)[timeKey].toDouble());
        ++n;
    }
    for (const auto &[key, sum] : sums)
        state.counters[key.toStdString()] = sum / n;
    state.counters["ratioTo10Minutes"] = ratioSum / n;
}

void registerAll()
{
    struct Kind {
        const char *mode;
        const char *key;
    };
    for (const Kind kind : {Kind{"open", "firstPictureSeconds"}, Kind{"picker", "pickerIndexSeconds"},
                            Kind{"listing", "listingSeconds"}, Kind{"telemetry", "telemetrySeconds"}}) {
        for (const int minutes : {10, 1440, 10080}) {
            const QString mode = QString::fromLatin1(kind.mode);
            const QString key = QString::fromLatin1(kind.key);
            benchmark::RegisterBenchmark(
                QStringLiteral("RecentClips/%1/%2").arg(mode).arg(minutes).toStdString().c_str(),
                [mode, key, minutes](benchmark::State &s) { measure(s, mode, minutes, key); })
                ->UseManualTime()
                ->Iterations(minutes > 1440 ? 1 : 3)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppPools pools;
    gProgram = QCoreApplication::applicationFilePath();
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
