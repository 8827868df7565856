// Event thumbnails and strobe frames against the ffmpeg command line on the same frames.
//
// Footage (1280x960, 36 fps, front camera only; generated once and cached in the system temp
// folder): 100 events of one 3-second minute file whose "event.json" time lies 1 s in, and
// one event of ten 60-second minute files. Measured in one run, page cache warm for both sides:
//   - thumbnails: EventThumbnail::generate for the 100 events one after another, and the same
//     through the library model's requests (its low-priority decoding threads, three events in
//     flight) until all 100 are published;
//   - strobe: the 34 frames of the 10-minute event (last 120 s) in one pass;
//   - ffmpeg: `ffmpeg -ss T -i F -frames:v 1 -f null -` for each of the same files and times,
//     one process after another (decode only, no image written: the cheapest ffmpeg can do).
// Goal: our wall time at most half of ffmpeg's total.

#include "library/EventThumbnail.h"
#include "library/LibraryViewModel.h"
#include "library/StrobeFrames.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/MediaProbe.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeLayout.h"
#include "sample/SampleFootage.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace
{

// These constants are also part of the cache folder names. A change generates new footage under a
// new name instead of reusing the old one.
constexpr int kEvents = 100;
constexpr QSize kSize{1280, 960};
constexpr int kFps = 36;

// One frame to decode: a file path and a time in seconds within that file. Our runs record them,
// and ffmpeg is then sent the same list.
struct Grab {
    QString file;
    double time = 0;
};

// These globals carry data between benchmarks and main. ffmpegThumbnails replays the grabs left by
// thumbnailsOneByOne, and ffmpegStrobe replays those planned at the end of strobeFrames, so each
// ffmpeg run must follow its partner. The BENCHMARK order below gives that order.
QString gThumbRoot;
QString gStrobeEvent;
std::vector<ClipModel> gClips;
std::vector<Grab> gThumbGrabs;
std::vector<Grab> gStrobeGrabs;
// Each holds the wall seconds of the last iteration, read by the summary at the end of main.
double gOursThumbs = 0, gLibraryThumbs = 0, gFfmpegThumbs = 0;
double gOursStrobe = 0, gFfmpegStrobe = 0;

// Progress callback that drops every message, so logging stays out of the timings.
void quiet(const QString &) {}

// A folder in the temp folder named after its contents, written once under a hidden name and
// renamed when complete.
template <typename Write> QString cachedFolder(const QString &name, Write write)
{
    const QString folder = QDir(QDir::tempPath()).filePath(name);
    // An existing folder is reused without checking its contents. Only the final rename marks a
    // folder as complete, so an interrupted write never leaves a folder under the final name.
    if (QFileInfo(folder).isDir())
        return folder;
    const QString partial = QDir(QDir::tempPath()).filePath("." + name + ".partial");
    // Removes whatever an earlier interrupted run left under the partial name before writing
    // again.
    QDir(partial).removeRecursively();
    std::fprintf(stderr, "Generating %s (once)...\n", qPrintable(folder));
    // If writing or renaming fails, the result is an empty string and the partial folder stays
    // until the next attempt removes it.
    if (!write(partial) || !QDir().rename(partial, folder))
        return {};
    return folder;
}

QString thumbnailLibrary()
{
    return cachedFolder(QStringLiteral("vantorel-thumb-bench-%1events-%2x%3-%4fps")
                            .arg(kEvents)
                            .arg(kSize.width())
                            .arg(kSize.height())
                            .arg(kFps),
                        [](const QString &root) {
                            for (int i = 0; i < kEvents; ++i) {
                                sample::EventSpec spec;
                                // Event i starts i × 600 s after the first, so one-minute events
                                // never overlap: event 99 starts 59,400 s after event 0.
                                spec.start = QDateTime(QDate(2024, 7, 1), QTime(0, 0)).addSecs(i * 600);
                                spec.minutes = 1;
                                // Each minute file is only 3 s long, which is enough for a time 1
                                // s in.
                                spec.secondsPerMinute = 3;
                                spec.size = kSize;
                                spec.fps = kFps;
                                // A distinct seed per event (1 to 100) keeps each event's footage
                                // different from the others.
                                spec.seed = uint32_t(i + 1);
                                spec.cameras = QStringList{"front"};
                                spec.telemetry = false;
                                QString error;
                                const QString folder = sample::writeEvent(root, spec, &error);
                                if (folder.isEmpty())
                                    return false;
                                // The car's event time 1 s into the file.
                                QFile json(folder + "/event.json");
                                // The file is opened with Truncate, so whatever writeEvent put in
                                // event.json is replaced by this single timestamp.
                                if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate))
                                    return false;
                                json.write(QStringLiteral("{\"timestamp\":\"%1\"}")
                                               .arg(spec.start.addSecs(1).toString("yyyy-MM-ddTHH:mm:ss"))
                                               .toUtf8());
                            }
                            return true;
                        });
}

QString strobeEvent()
{
    const QString root = cachedFolder(QStringLiteral("vantorel-strobe-bench-10min-%1x%2-%3fps")
                                          .arg(kSize.width())
                                          .arg(kSize.height())
                                          .arg(kFps),
                                      [](const QString &root) {
                                          sample::EventSpec spec;
                                          spec.start = QDateTime(QDate(2024, 7, 2), QTime(10, 0));
                                          spec.minutes = 10;
                                          spec.secondsPerMinute = 60;
                                          spec.size = kSize;
                                          spec.fps = kFps;
                                          spec.cameras = QStringList{"front"};
                                          spec.telemetry = false;
                                          QString error;
                                          return !sample::writeEvent(root, spec, &error).isEmpty();
                                      });
    if (root.isEmpty())
        return {};
    // Takes the first subfolder, which is the event folder writeEvent created under the root. If
    // there is none, the result is an empty string, which main treats as failure.
    const QStringList events = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return events.isEmpty() ? QString() : QDir(root).filePath(events.first());
}

// Runs the grabs one process at a time. The measured time covers each process's start-up, seek,
// decode and exit. The -ss option goes before -i, and times are passed with millisecond precision.
double runFfmpeg(const std::vector<Grab> &grabs)
{
    QElapsedTimer timer;
    timer.start();
    for (const Grab &g : grabs) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(g.time, 'f', 3), "-i", g.file,
                                "-frames:v", "1", "-f", "null", "-"});
        // A wait of -1 has no timeout, so each process runs to its end before the next starts.
        ffmpeg.waitForFinished(-1);
    }
    return timer.nsecsElapsed() / 1e9;
}

void thumbnailsOneByOne(benchmark::State &state)
{
    for (auto _ : state) {
        // Clears the media probe cache so each iteration probes the files again instead of reusing
        // earlier results.
        MediaProbe::clearCache();
        QElapsedTimer timer;
        timer.start();
        // The grab list is rebuilt on every iteration. Only clips that produced a thumbnail add a
        // grab, so ffmpeg later decodes exactly the frames we produced.
        gThumbGrabs.clear();
        for (const ClipModel &clip : gClips) {
            const auto thumbnail = EventThumbnail::generate(clip, quiet);
            if (thumbnail)
                gThumbGrabs.push_back({clip.folderURL + "/" + thumbnail->file, thumbnail->time});
        }
        gOursThumbs = timer.nsecsElapsed() / 1e9;
        state.counters["thumbnails"] = double(gThumbGrabs.size());
    }
}

void thumbnailsThroughTheLibrary(benchmark::State &state)
{
    for (auto _ : state) {
        MediaProbe::clearCache();
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("defaults.json"));
        UndoCoordinator undo;
        EventSidecarStore sidecar;
        LibraryViewModel::Dependencies deps;
        deps.sidecar = &sidecar;
        // The scan runs inline on the calling thread, so importFolders has filled clips() before
        // the timer starts. Only thumbnail work is timed.
        deps.scanExecutor = [](LibraryViewModel::ScanWork work, LibraryViewModel::ScanDone done) {
            done(work());
        };
        LibraryViewModel model(defaults, undo, AppPools::current(), deps);
        model.importFolders({gThumbRoot});
        QElapsedTimer timer;
        timer.start();
        for (const ClipModel &clip : model.clips())
            model.requestThumbnail(clip);
        // Polls until every clip has a cache entry. Each turn handles events for up to 5 ms, then
        // sleeps 200 µs. The loop has no time limit.
        while (model.thumbnailCache().size() < model.clips().size()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        gLibraryThumbs = timer.nsecsElapsed() / 1e9;
        state.counters["thumbnails"] = double(model.thumbnailCache().size());
    }
}

void ffmpegThumbnails(benchmark::State &state)
{
    for (auto _ : state)
        gFfmpegThumbs = runFfmpeg(gThumbGrabs);
}

void strobeFrames(benchmark::State &state)
{
    const ClipModel clip = ClipModel::make(gStrobeEvent, false, false, std::nullopt, VolumeLayout());
    for (auto _ : state) {
        MediaProbe::clearCache();
        QElapsedTimer timer;
        timer.start();
        // 34 frames spread over the last 120 s of the event.
        const auto frames = strobe::loadFrames(clip, 34, 120, quiet);
        gOursStrobe = timer.nsecsElapsed() / 1e9;
        state.counters["frames"] = double(frames.size());
    }
    // The same files and times for ffmpeg: the last two minute files, planned the same way.
    const QStringList files = frontCameraCandidates(*listVisibleEntries(gStrobeEvent));
    const QStringList taken{QDir(gStrobeEvent).filePath(files.at(files.size() - 2)),
                            QDir(gStrobeEvent).filePath(files.last())};
    std::vector<double> durations;
    for (const QString &f : taken)
        durations.push_back(MediaProbe::duration(f).seconds());
    gStrobeGrabs.clear();
    // Each request names an index into taken (0 or 1) and a time within that file.
    for (const strobe::FrameRequest &r : strobe::planFrameRequests(durations, 34, 120))
        gStrobeGrabs.push_back({taken.at(r.fileIndex), r.time});
}

void ffmpegStrobe(benchmark::State &state)
{
    for (auto _ : state)
        gFfmpegStrobe = runFfmpeg(gStrobeGrabs);
}

} // namespace

// One iteration each, so every figure is a single measurement. Registration order is also the run
// order that the shared grab lists depend on.
BENCHMARK(thumbnailsOneByOne)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbnailsThroughTheLibrary)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ffmpegThumbnails)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(strobeFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ffmpegStrobe)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The application object and the pools are created before any benchmark runs and kept until
    // main returns; the benchmarks call AppPools::current().
    QCoreApplication app(argc, argv);
    AppPools pools;
    gThumbRoot = thumbnailLibrary();
    gStrobeEvent = strobeEvent();
    if (gThumbRoot.isEmpty() || gStrobeEvent.isEmpty()) {
        std::fprintf(stderr, "Cannot generate the bench footage\n");
        return 1;
    }
    // Clips are listed in name order, so the one-by-one run goes through the events in a fixed
    // order.
    for (const QString &name : QDir(gThumbRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        gClips.push_back(
            ClipModel::make(QDir(gThumbRoot).filePath(name), false, false, std::nullopt, VolumeLayout()));
    // Warm the page cache for both sides.
    for (const QString &root : {gThumbRoot, gStrobeEvent}) {
        QProcess cat;
        // The root is passed to the shell as $1 instead of being spliced into the command, so
        // spaces in the temp path do not split it.
        cat.start("sh", {"-c", "find \"$1\" -name '*.mp4' -exec cat {} + > /dev/null", "sh", root});
        cat.waitForFinished(-1);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf(
        "thumbnails of %zu events: ours %.0f ms one by one (%.2fx ffmpeg), %.0f ms through the library "
        "(%.2fx); ffmpeg %.0f ms\n",
        gThumbGrabs.size(), gOursThumbs * 1e3, gOursThumbs / gFfmpegThumbs, gLibraryThumbs * 1e3,
        gLibraryThumbs / gFfmpegThumbs, gFfmpegThumbs * 1e3);
    std::printf("strobe, %zu frames of a 10-minute event: ours %.0f ms (%.2fx ffmpeg); ffmpeg %.0f ms\n",
                gStrobeGrabs.size(), gOursStrobe * 1e3, gOursStrobe / gFfmpegStrobe, gFfmpegStrobe * 1e3);
    std::printf("goal: at most 0.5x ffmpeg's total\n");
    return 0;
}
