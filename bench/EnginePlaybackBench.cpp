// The playback benchmark driven through the engine: the viewer model plays the 60-second
// six-camera event of PlayerBench (1280x960, 36 fps, 9 Mb/s, sinks at 640x480) on real players
// through an edit of ten normal segments at mixed speeds (0.5x to 4x) with eight removed ranges
// between them and one replay. Measured over the whole timeline: frames presented and dropped,
// the worst spread between the six cameras while they run together (sampled every 50 ms outside
// replays, settles and gap jumps, in source frames, also per segment speed), the latency of every gap jump
// (from the jump to the cameras' restart), and the CPU seconds of the process.
//
// VP_BENCH_ENGINE_RUNS repeats the pass (default 1).

#include "PlayerBenchEvent.h"
#include "platform/AppPools.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "platform/UserDefaults.h"
#include "viewer/PlaybackRules.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{

constexpr double kFps = 36;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 + double(usage.ru_stime.tv_sec) +
           usage.ru_stime.tv_usec / 1e6;
}

EditSegment segment(double start, std::optional<double> end, const char *camera, float speed,
                    bool replay = false)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime::fromSeconds(start, 600);
    if (end)
        s.endTime = MediaTime::fromSeconds(*end, 600);
    s.cameraLabel = QString::fromUtf8(camera);
    s.speed = speed;
    if (replay)
        s.replaySourceStart = s.startTime;
    return s;
}

// Ten normal segments, eight removed ranges between them, one replay of the Rear camera.
std::vector<EditSegment> benchEdit()
{
    // The eight removed ranges are the gaps 4-5, 8-9, 11-12, 20-21, 30-31, 34-35, 43-44 and 47-48;
    // 21-24 runs straight into 24-30 with no gap. The replay of 13-15 comes after the Front 21-24
    // segment, although its range lies inside the 4x segment's 12-20.
    return {segment(0, 4, "Front", 1.0f),          segment(5, 8, "Rear", 2.0f),
            segment(9, 11, "Front", 0.5f),         segment(12, 20, "Left Repeater", 4.0f),
            segment(21, 24, "Front", 1.5f),        segment(13, 15, "Rear", 1.0f, true),
            segment(24, 30, "Right Pillar", 3.0f), segment(31, 34, "Front", 1.0f),
            segment(35, 43, "Rear", 4.0f),         segment(44, 47, "Front", 0.75f),
            segment(48, 56, "Left Pillar", 2.0f)};
}

// One pass's measurements, kept in gResults, one per iteration, for the report that main prints
// after every pass has run.
struct Result {
    double timelineSeconds = 0;
    uint64_t presented = 0;
    uint64_t dropped = 0;
    double spreadSourceFrames = 0;
    std::map<float, double> spreadBySpeed;    // worst spread in the segments of each speed
    std::map<float, uint64_t> droppedBySpeed; // drops counted at the samples, by segment speed
    std::vector<double> gapJumpsMs;
    double cpu = 0;
    double wall = 0;
    bool completed = false;
    int removedFramesShown = 0; // frames of a normal camera from a removed range
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::max(1.0, std::ceil(p * double(v.size())))) - 1)];
}

// Folder of the cached event, set once in main before any benchmark runs and read by every pass of
// playEdit.
QString gEvent;
std::vector<Result> gResults;

// Each iteration builds a fresh model and players, plays the whole edit from zero and fills one
// Result, which goes both to the benchmark counters and to gResults.
void playEdit(benchmark::State &state)
{
    for (auto _ : state) {
        // The defaults file lives in a scratch folder that is deleted at the end of the iteration,
        // so each pass starts from the same settings; the edit is saved before the model is built
        // so the model finds it.
        QTemporaryDir scratch;
        UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
        EventSidecarStore sidecar;
        sidecar.setReadOnly(true); // the cached event is never written
        EditSegmentStore(defaults, sidecar).save(benchEdit(), gEvent);

        MasterClock clock;
        std::vector<CameraPlayer *> players;
        // The player factory hands ownership to the model but keeps raw pointers in `players`,
        // which stay valid only while `model` lives.
        ViewerViewModel::Environment env{
            defaults,
            sidecar,
            Scheduler::qt(),
            AppPools::current(),
            [&](const QString &, std::shared_ptr<const CompositionLayout> layout) {
                auto p = std::make_unique<CameraPlayer>(&clock, layout);
                p->videoSink()->setTargetSize(QSize(640, 480), VideoSink::AspectMode::fit);
                players.push_back(p.get());
                return std::unique_ptr<ICameraPlayer>(std::move(p));
            },
            nullptr,
            ViewerViewModel::defaultFrameIndexBuilder()};
        QObject receiver;
        std::optional<ViewerSources> read;
        ViewerSources::readAsync(gEvent, AppPools::current().general(), &receiver,
                                 [&](ViewerSources s) { read = std::move(s); });
        // If the event is not read in time, or its players never all reach readyToPlay, the
        // iteration is skipped with an error instead of measuring nothing.
        if (!pumpUntil([&] { return read.has_value(); }, 20000)) {
            state.SkipWithError("The event could not be read.");
            return;
        }
        ViewerViewModel model(*read, env);
        if (!pumpUntil(
                [&] {
                    for (const QString &label : model.cameraRig().labels())
                        if (model.cameraRig().player(label)->status() !=
                            ICameraPlayer::ItemStatus::readyToPlay)
                            return false;
                    return true;
                },
                20000)) {
            state.SkipWithError("The players did not become ready.");
            return;
        }
        // A predicate that never holds just runs the event loop for the whole 300, letting the
        // players settle before their counters are taken.
        pumpUntil([] { return false; }, 300);
        Result r;
        r.timelineSeconds = model.duration().seconds();
        // Counters taken before play, at the same indices as `players`, so presented and dropped
        // frames count only this pass.
        std::vector<std::pair<uint64_t, uint64_t>> before;
        for (CameraPlayer *p : players)
            before.emplace_back(p->presentedFrames(), p->droppedFrames());
        // Every frame a camera presents while it shows the edit's normal segments is checked
        // against the removed ranges (a replay's camera shows its replayed range).
        for (const QString &label : model.cameraRig().labels()) {
            VideoSink *sink = model.cameraRig().player(label)->videoSink();
            // The check is queued, so it reads the sink's latest source time when the event loop
            // delivers it, not at the moment the frame changed. A gap-jump target at that time is
            // counted as a frame shown from a removed range; the camera of an active replay is
            // skipped.
            QObject::connect(
                sink, &VideoSink::frameChanged, &receiver,
                [&r, &model, sink, label] {
                    const auto replay = model.playback().activeReplaySegment();
                    if (replay && replay->cameraLabel == label)
                        return;
                    const MediaTime t = sink->latestSourceTime();
                    std::optional<MediaTime> none;
                    if (t.isNumeric() &&
                        PlaybackRules::gapJumpTarget(model.editState(), t.seconds(), 1.0f, 1, none))
                        ++r.removedFramesShown;
                },
                Qt::QueuedConnection);
        }
        const double cpu0 = cpuSeconds();
        QElapsedTimer elapsed;
        elapsed.start();
        model.seek(MediaTime::zero());
        model.play();
        // A sample is due every 50 ms of wall time; nextSample grows by 50 only once per sample,
        // so after a late wake-up the missed samples are taken on the following turns of the loop.
        int nextSample = 50;
        uint64_t droppedSoFar = 0;
        for (const auto &b : before)
            droppedSoFar += b.second;
        // Wall limit: the timeline's length plus 20 s. The loop also stops as soon as the model
        // stops playing at the end; `completed` records which of the two ended it.
        const int limitMs = int((r.timelineSeconds + 20) * 1000);
        while (model.isPlaying() && elapsed.elapsed() < limitMs) {
            // Runs the event loop for at most 1 ms, then sleeps 0.5 ms, so the benchmark loop
            // itself takes little CPU from the players.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(500);
            if (elapsed.elapsed() < nextSample)
                continue;
            nextSample += 50;
            uint64_t droppedNow = 0;
            for (CameraPlayer *p : players)
                droppedNow += p->droppedFrames();
            // Drops since the previous sample are charged to the speed at the current source time,
            // so drops just before a segment boundary land on the next segment's speed.
            r.droppedBySpeed[PlaybackRules::speedAtSource(model.editState(),
                                                          model.sourceTime(model.currentTime()).seconds())] +=
                droppedNow - droppedSoFar;
            droppedSoFar = droppedNow;
            // Replays, settles and gap jumps move the cameras one after the other while they stand
            // still; the spread is what the cameras show while they run together.
            ICameraPlayer *master = model.cameraRig().master();
            // No spread is taken while the master is missing or paused (rate 0), nor during
            // replays, settles, pending gap seeks or fast scrubbing.
            if (model.playback().activeReplaySegment() || model.playback().isSettlingAfterReplay() ||
                model.playback().pendingGapSeekTarget() || model.playback().isFastScrubbing() || !master ||
                master->rate() == 0)
                continue;
            const EditState &e = model.editState();
            // lo and hi start at +inf and -inf; if no camera has a numeric time they stay that
            // way, hi < lo, and the sample is dropped below.
            double lo = INFINITY, hi = -INFINITY;
            QString loLabel, hiLabel;
            for (const QString &label : model.cameraRig().labels()) {
                const MediaTime t = model.cameraRig().player(label)->videoSink()->latestSourceTime();
                if (!t.isNumeric())
                    continue;
                if (t.seconds() < lo)
                    loLabel = label;
                if (t.seconds() > hi)
                    hiLabel = label;
                lo = std::min(lo, t.seconds());
                hi = std::max(hi, t.seconds());
            }
            // With VP_BENCH_ENGINE_TRACE set, every sample whose spread is over 1.5 source frames
            // is printed with the furthest-behind and furthest-ahead cameras.
            if (std::getenv("VP_BENCH_ENGINE_TRACE") && (hi - lo) * kFps > 1.5)
                std::fprintf(stderr, "t=%.2f tl=%.2f spread %.1f: %s %.3f .. %s %.3f\n",
                             elapsed.elapsed() / 1000.0, model.currentTime().seconds(), (hi - lo) * kFps,
                             qPrintable(loLabel), lo, qPrintable(hiLabel), hi);
            if (hi < lo)
                continue;
            // The segment speed is looked up at the furthest-behind camera's source time. For
            // example, 0.05 s between lo and hi at 36 fps is a spread of 1.8 frames.
            const float speed = PlaybackRules::speedAtSource(e, lo);
            r.spreadSourceFrames = std::max(r.spreadSourceFrames, (hi - lo) * kFps);
            r.spreadBySpeed[speed] = std::max(r.spreadBySpeed[speed], (hi - lo) * kFps);
        }
        // True only when playback stopped before the wall limit.
        r.completed = !model.isPlaying();
        r.wall = double(elapsed.elapsed()) / 1000.0;
        r.cpu = cpuSeconds() - cpu0;
        for (size_t i = 0; i < players.size(); ++i) {
            r.presented += players[i]->presentedFrames() - before[i].first;
            r.dropped += players[i]->droppedFrames() - before[i].second;
        }
        r.gapJumpsMs = model.playback().gapJumpLatenciesMs();
        // Playback is paused and the frame checks are disconnected before `r` is moved away and
        // the model is destroyed, because the check lambdas hold references to both.
        model.pause(false);
        QObject::disconnect(&receiver, nullptr, nullptr, nullptr);
        for (const QString &label : model.cameraRig().labels())
            QObject::disconnect(model.cameraRig().player(label)->videoSink(), nullptr, &receiver, nullptr);
        // The manual iteration time is the wall time of play alone; reading the event and
        // preparing the players are not counted.
        state.SetIterationTime(r.wall);
        state.counters["presented"] = double(r.presented);
        state.counters["dropped"] = double(r.dropped);
        state.counters["spreadSourceFrames"] = r.spreadSourceFrames;
        state.counters["gapJumpP50ms"] = percentile(r.gapJumpsMs, 0.5);
        state.counters["gapJumpP95ms"] = percentile(r.gapJumpsMs, 0.95);
        state.counters["cpuSeconds"] = r.cpu;
        state.counters["removedFramesShown"] = r.removedFramesShown;
        gResults.push_back(std::move(r));
    }
}

} // namespace

// The Qt application and AppPools must exist before any pass builds a model. The event is
// generated or found once, before the benchmark is registered, and a failure ends the run with
// exit code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    int runs = 1;
    if (const char *s = std::getenv("VP_BENCH_ENGINE_RUNS"))
        runs = std::max(1, std::atoi(s));
    QString error;
    gEvent = cachedEvent(&error);
    if (gEvent.isEmpty()) {
        std::fprintf(stderr, "Cannot generate the event: %s\n", qPrintable(error));
        return 1;
    }
    benchmark::RegisterBenchmark("engine/tenSegmentsMixedSpeedsOneReplay", playEdit)
        ->Iterations(runs)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();

    std::vector<double> jumps;
    // Each run is printed on its own, and its gap jumps are pooled so the last line gives
    // percentiles over all runs.
    for (size_t i = 0; i < gResults.size(); ++i) {
        const Result &r = gResults[i];
        jumps.insert(jumps.end(), r.gapJumpsMs.begin(), r.gapJumpsMs.end());
        std::printf("\nrun %zu: timeline %.2f s played in %.2f s%s\n", i + 1, r.timelineSeconds, r.wall,
                    r.completed ? "" : " (did not reach the end)");
        std::printf("  frames presented %llu, dropped %llu; dropped by segment speed:",
                    (unsigned long long)r.presented, (unsigned long long)r.dropped);
        for (const auto &[speed, dropped] : r.droppedBySpeed)
            std::printf(" %.2gx %llu", speed, (unsigned long long)dropped);
        std::printf("\n");
        std::printf("  worst camera spread: %.2f frames; by segment speed:", r.spreadSourceFrames);
        for (const auto &[speed, spread] : r.spreadBySpeed)
            std::printf(" %.2gx %.0f", speed, spread);
        std::printf("\n");
        std::printf("  gap jumps: %zu, ms:", r.gapJumpsMs.size());
        for (double ms : r.gapJumpsMs)
            std::printf(" %.1f", ms);
        std::printf("\n  removed frames shown: %d\n  CPU %.1f s\n", r.removedFramesShown, r.cpu);
    }
    std::printf("\ngap-jump latency over all runs: p50 %.1f ms, p95 %.1f ms, max %.1f ms (%zu jumps)\n",
                percentile(jumps, 0.5), percentile(jumps, 0.95),
                jumps.empty() ? 0.0 : *std::max_element(jumps.begin(), jumps.end()), jumps.size());
    benchmark::Shutdown();
    return 0;
}
