#include "HeadlessRun.h"

#include "DecodeCapacity.h"
#include "EngineRun.h"
#include "PlayerSet.h"
#include "platform/Json.h"
#include "sample/SampleFootage.h"
#include "viewer/media/PlaybackPacing.h"
#include "viewer/media/VideoSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace
{

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Threads that keep cores busy for as long as the object lives.
class BusyLoad
{
  public:
    explicit BusyLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile double x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 10000; ++k)
                        x = x * 1.0000001 + 1e-9;
            });
    }
    // The processor time the load's threads have taken so far, so a measure of the players can
    // leave it out.
    double cpuSeconds()
    {
        double total = 0;
        for (auto &t : m_threads) {
            clockid_t clock{};
            timespec ts{};
            if (pthread_getcpuclockid(t.native_handle(), &clock) == 0 && clock_gettime(clock, &ts) == 0)
                total += double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        }
        return total;
    }
    ~BusyLoad()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads; // threads of their own by design: a load that runs beside the players
};

// One look at the six pictures, taken between two steps of theirs: the cameras put up the
// pictures of one instant together, under the lock of their presentation group, so a look from
// outside it may fall inside a step the machine interrupted and read some sinks before it and
// some after (a skip of a whole group would then look like cameras a group apart, which no look
// a moment later finds). The frames share their pictures with the sinks: nothing is copied or
// scaled under the lock.
std::vector<VideoSink::Frame> lookAtOnce(const PlayerSet &set)
{
    std::vector<VideoSink::Frame> frames;
    frames.reserve(set.cameras.size());
    set.clock.presentationGroup()->whileStill([&] {
        for (const auto &c : set.cameras)
            frames.push_back(c.player->videoSink()->latest());
    });
    return frames;
}

// The name of a dump's pictures taken at instantMs of the run: its second at one a second,
// otherwise its milliseconds, zero-padded to the digits of the run's length so they sort.
QString dumpName(int instantMs, int everyMs, int totalMs)
{
    if (everyMs == 1000)
        return QString::number(instantMs / 1000);
    const int width = int(QString::number(totalMs).size());
    return QStringLiteral("%1ms").arg(instantMs, width, 10, QLatin1Char('0'));
}

// The process's processor time so far, user and system.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 + double(usage.ru_stime.tv_sec) +
           usage.ru_stime.tv_usec / 1e6;
}

// The calling thread's processor time so far.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int fail(const QString &message)
{
    Json doc;
    doc["error"] = message.toStdString();
    std::printf("%s\n", doc.dump().c_str());
    return 1;
}

} // namespace

int runHeadless(const HeadlessOptions &options)
{
    PlayerSet set;
    set.load(options.folder);
    if (set.cameras.empty())
        return fail(QStringLiteral("No camera files in the folder."));
    for (auto &c : set.cameras)
        c.player->videoSink()->setTargetSize(options.sinkSize, VideoSink::AspectMode::fit);
    if (!pumpUntil([&] { return set.allStatusKnown(); }, 10000))
        return fail(QStringLiteral("The players did not become ready."));
    if (!options.dumpDir.isEmpty() && !QDir().mkpath(options.dumpDir))
        return fail(QStringLiteral("Cannot create the dump folder."));

    const double fps = 36;
    const MediaTime duration = set.duration();
    // Backwards play starts from the end of the range it will cover.
    const double start =
        options.rate < 0 ? std::min(duration.seconds(), std::abs(options.rate) * options.seconds) : 0.0;
    bool ready = false;
    set.seekAll(MediaTime::fromSeconds(start), [&] { ready = true; });
    if (!pumpUntil([&] { return ready; }, 10000))
        return fail(QStringLiteral("The first seek did not complete."));
    // Started as the viewer starts them: once each has its frames for the rate (turning
    // backwards lands each again, on the frame of the same time).
    auto primed = std::make_shared<int>(0);
    for (auto &c : set.cameras)
        c.player->preroll(options.rate, [primed](bool) { ++*primed; });
    if (!pumpUntil([&] { return *primed == int(set.cameras.size()); }, 10000))
        return fail(QStringLiteral("The players did not preroll."));

    std::vector<uint64_t> presented0, dropped0, decoded0, wakeups0;
    std::vector<double> pictureCpu0;
    for (auto &c : set.cameras) {
        pictureCpu0.push_back(c.player->pictureCpuSeconds());
        presented0.push_back(c.player->presentedFrames());
        dropped0.push_back(c.player->droppedFrames());
        decoded0.push_back(c.player->decodedPackets());
        wakeups0.push_back(c.player->threadWakeups());
    }
    std::optional<BusyLoad> load;
    if (options.busyThreads > 0)
        load.emplace(options.busyThreads);
    // What the machine decodes of these cameras side by side, under the same load, just before
    // they play: the yardstick for the frames the rate asks for.
    QStringList firstFiles;
    for (auto &c : set.cameras)
        for (const auto &range : c.player->layout()->ranges())
            if (!range.isEmpty()) {
                firstFiles << range.filePath;
                break;
            }
    const double capacityBefore = measureDecodeCapacity(firstFiles, 1500);
    // What playing alone costs: the process's processor time over the playing stretch, without
    // the capacity measurements around it, the load's own threads or this tool's looks at the
    // pictures (the samples below and the dumps).
    double lookCpu = 0;
    const auto ownCpu = [&load, &lookCpu] {
        return processCpuSeconds() - (load ? load->cpuSeconds() : 0.0) - lookCpu;
    };
    const double playingCpu0 = ownCpu();
    set.setRateAll(options.rate);
    QElapsedTimer elapsed;
    elapsed.start();
    const MediaTime clock0 = set.cameras.front().player->currentTime();
    double maxSpread = 0;
    // By the frame numbers drawn into the pictures (footage made with vp-sample --frame-numbers),
    // and how far the frames shown trail the clock.
    int maxCodeSpread = -1;
    double maxLag = 0;
    int nextSample = 50;
    int nextDump = options.dumpEveryMs;
    const int totalMs = int(options.seconds * 1000);
    // Between its looks this thread sleeps in its event loop (the players' hand-backs are still
    // delivered): a poll would cost more than the players' own bookkeeping.
    QEventLoop sleep;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, &sleep, &QEventLoop::quit);
    while (elapsed.elapsed() < totalMs) {
        const qint64 next = std::min<qint64>(
            {nextSample, options.dumpDir.isEmpty() ? qint64(totalMs) : qint64(nextDump), qint64(totalMs)});
        wake.start(int(std::max<qint64>(0, next - elapsed.elapsed())));
        sleep.exec();
        const double look0 = threadCpuSeconds();
        if (elapsed.elapsed() >= nextSample) {
            nextSample += 50;
            const std::vector<VideoSink::Frame> frames = lookAtOnce(set);
            double lo = INFINITY, hi = -INFINITY;
            for (const auto &frame : frames) {
                const MediaTime t = frame.sourceTime;
                if (!t.isNumeric())
                    continue;
                lo = std::min(lo, t.seconds());
                hi = std::max(hi, t.seconds());
            }
            if (hi >= lo) {
                maxSpread = std::max(maxSpread, (hi - lo) * fps);
                const double clock = set.cameras.front().player->currentTime().seconds();
                if (clock < duration.seconds() - 0.5)
                    maxLag = std::max(maxLag, (options.rate >= 0 ? clock - lo : hi - clock) * fps);
            }
            // The pictures' numbers.
            std::vector<QImage> pictures;
            for (const auto &frame : frames)
                pictures.push_back(frame.image);
            int codeLo = INT32_MAX, codeHi = INT32_MIN;
            for (const QImage &picture : pictures) {
                const auto number = sample::readFrameNumber(picture);
                if (!number)
                    continue;
                codeLo = std::min(codeLo, *number);
                codeHi = std::max(codeHi, *number);
            }
            if (codeHi >= codeLo)
                maxCodeSpread = std::max(maxCodeSpread, codeHi - codeLo);
        }
        if (!options.dumpDir.isEmpty() && elapsed.elapsed() >= nextDump) {
            // Named after the last instant due; those a slow save passed over are left out.
            const int instant = int(elapsed.elapsed() / options.dumpEveryMs) * options.dumpEveryMs;
            nextDump = instant + options.dumpEveryMs;
            // The six pictures of one instant, taken in one look; scaled and saved afterwards, so
            // the cameras go on playing meanwhile.
            const std::vector<VideoSink::Frame> frames = lookAtOnce(set);
            const QString name = dumpName(instant, options.dumpEveryMs, totalMs);
            for (size_t i = 0; i < frames.size(); ++i) {
                if (frames[i].image.isNull())
                    continue;
                QString label = set.cameras[i].label;
                label.remove(QLatin1Char(' '));
                frames[i]
                    .image.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(QStringLiteral("%1/%2-%3.png").arg(options.dumpDir, name, label));
            }
        }
        lookCpu += threadCpuSeconds() - look0;
    }
    // How far the clock went against how far the wall clock says it should have.
    const double wallSeconds = double(elapsed.nsecsElapsed()) / 1e9;
    const double clockSeconds = (set.cameras.front().player->currentTime() - clock0).seconds();
    const double pace =
        wallSeconds > 0 && options.rate != 0 ? clockSeconds / (wallSeconds * options.rate) : 0;
    uint64_t decodedAll = 0;
    for (size_t i = 0; i < set.cameras.size(); ++i)
        decodedAll += set.cameras[i].player->decodedPackets() - decoded0[i];
    Json cameras = Json::object();
    for (size_t i = 0; i < set.cameras.size(); ++i) {
        Json camera;
        camera["presented"] = set.cameras[i].player->presentedFrames() - presented0[i];
        camera["dropped"] = set.cameras[i].player->droppedFrames() - dropped0[i];
        cameras[set.cameras[i].label.toStdString()] = camera;
    }
    // Read as play stops: pausing lets the pictures catch up to the paused instant, and the frames
    // they pass over then are not frames the rate gave up.
    uint64_t droppedAll = 0;
    for (size_t i = 0; i < set.cameras.size(); ++i)
        droppedAll += set.cameras[i].player->droppedFrames() - dropped0[i];
    // Nor shown nor given up yet: the frames the clock has passed that the pictures still trail
    // it by, every camera's together.
    double trailing = 0;
    {
        const double clock = set.cameras.front().player->currentTime().seconds();
        for (auto &c : set.cameras) {
            const MediaTime t = c.player->videoSink()->latest().sourceTime;
            if (t.isNumeric())
                trailing += std::max(
                    0.0, std::floor((options.rate >= 0 ? clock - t.seconds() : t.seconds() - clock) * fps));
        }
    }
    uint64_t wakeupsAll = 0;
    for (size_t i = 0; i < set.cameras.size(); ++i)
        wakeupsAll += set.cameras[i].player->threadWakeups() - wakeups0[i];
    set.setRateAll(0);
    const double playingCpu = ownCpu() - playingCpu0;
    // Of it, the pictures made for the sinks (scaled, converted and graded).
    double pictureCpu = 0;
    for (size_t i = 0; i < set.cameras.size(); ++i)
        pictureCpu += set.cameras[i].player->pictureCpuSeconds() - pictureCpu0[i];
    // Again just after, the load still on: a busy machine's capacity wanders.
    const double capacityAfter = measureDecodeCapacity(firstFiles, 1500);
    const double capacityFps = (capacityBefore + capacityAfter) / 2;
    load.reset();

    std::vector<double> seekMs;
    QRandomGenerator random(7);
    for (int i = 0; i < options.seeks; ++i) {
        const MediaTime target = MediaTime::fromSeconds(random.generateDouble() * duration.seconds(), 600);
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        set.seekAll(target, [&] { done = true; });
        if (!pumpUntil([&] { return done; }, 10000))
            return fail(QStringLiteral("A seek did not complete."));
        seekMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    const double cpu = processCpuSeconds();

    Json doc;
    doc["rate"] = options.rate;
    doc["seconds"] = options.seconds;
    doc["cameras"] = cameras;
    doc["maxSpreadFrames"] = std::round(maxSpread * 100) / 100;
    doc["pace"] = std::round(pace * 1000) / 1000;
    // -1: the pictures carry no frame numbers.
    doc["maxSpreadFrameCodes"] = maxCodeSpread;
    doc["maxLagFrames"] = std::round(maxLag * 100) / 100;
    doc["dropped"] = droppedAll;
    doc["trailingFramesAtStop"] = trailing;
    uint64_t presentedAll = 0;
    for (size_t i = 0; i < set.cameras.size(); ++i)
        presentedAll += set.cameras[i].player->presentedFrames() - presented0[i];
    doc["presented"] = presentedAll;
    doc["playingCpuSeconds"] = std::round(playingCpu * 1000) / 1000;
    doc["playingCpuMsPerFrameShown"] =
        presentedAll > 0 ? std::round(playingCpu * 1e6 / double(presentedAll)) / 1000 : 0.0;
    doc["pictureCpuMsPerFrameShown"] =
        presentedAll > 0 ? std::round(pictureCpu * 1e6 / double(presentedAll)) / 1000 : 0.0;
    // How often the players' threads woke from a wait while they played, per frame shown.
    doc["wakeupsPerFrameShown"] =
        presentedAll > 0 ? std::round(double(wakeupsAll) * 100 / double(presentedAll)) / 100 : 0.0;
    doc["sinkSize"] =
        QStringLiteral("%1x%2").arg(options.sinkSize.width()).arg(options.sinkSize.height()).toStdString();
    // The frames of the footage the clock went over, of every camera: what drops are counted
    // against.
    doc["framesPlayed"] = uint64_t(std::llround(std::abs(clockSeconds) * fps)) * uint64_t(set.cameras.size());
    doc["decodeCapacityFps"] = std::round(capacityFps);
    doc["decodeCapacityFpsBeforeAfter"] =
        Json::array({std::round(capacityBefore), std::round(capacityAfter)});
    doc["capacityFraction"] = std::round(playback_pacing::capacityFraction(
                                             options.rate, fps, int(set.cameras.size()), capacityFps) *
                                         1000) /
                              1000;
    // What playing cost: backwards a group may be decoded more than once for the frames it shows,
    // which the forward yardstick above does not count. Decodes per frame shown (those spent on
    // groups given up included), and the share of the capacity the rate costs at that many.
    const double decodesPerFrame = presentedAll > 0 ? double(decodedAll) / double(presentedAll) : 0;
    doc["decoded"] = decodedAll;
    doc["decodesPerFrameShown"] = std::round(decodesPerFrame * 100) / 100;
    doc["capacityFractionCost"] = std::round(playback_pacing::capacityFraction(
                                                 options.rate, fps, int(set.cameras.size()), capacityFps) *
                                             std::max(1.0, decodesPerFrame) * 1000) /
                                  1000;
    doc["busyThreads"] = options.busyThreads;
    Json seeks;
    seeks["p50"] = std::round(percentile(seekMs, 0.5) * 10) / 10;
    seeks["p95"] = std::round(percentile(seekMs, 0.95) * 10) / 10;
    seeks["max"] =
        seekMs.empty() ? 0.0 : std::round(*std::max_element(seekMs.begin(), seekMs.end()) * 10) / 10;
    doc["seekMs"] = seeks;
    // The same event through the viewer model with its stored edit.
    set.cameras.clear();
    if (options.busyThreads > 0)
        load.emplace(options.busyThreads);
    const EngineRunResult engine = runEngine(options.folder, options.rate, options.seconds);
    load.reset();
    if (!engine.ok)
        return fail(engine.error);
    Json jumps;
    jumps["p50"] = std::round(percentile(engine.gapJumpsMs, 0.5) * 10) / 10;
    jumps["max"] =
        engine.gapJumpsMs.empty()
            ? 0.0
            : std::round(*std::max_element(engine.gapJumpsMs.begin(), engine.gapJumpsMs.end()) * 10) / 10;
    doc["gapJumpsMs"] = jumps;
    doc["removedFramesShown"] = engine.removedFramesShown;
    doc["engineDropped"] = engine.dropped;
    doc["engineMaxSpreadFrames"] = std::round(engine.maxSpreadFrames * 100) / 100;
    const double cpuAll = processCpuSeconds();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    doc["engineCpuSeconds"] = std::round((cpuAll - cpu) * 100) / 100;
    doc["cpuSeconds"] = std::round(cpu * 100) / 100;
    doc["peakRssMB"] = std::round(double(usage.ru_maxrss) / 1024.0 * 10) / 10;
    std::printf("%s\n", doc.dump().c_str());
    return 0;
}
