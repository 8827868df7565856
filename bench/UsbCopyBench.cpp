// Copy of a generated 2 GiB drive by the USB import's copy run, against `cp -r` of the same
// tree in the same run, and the longest stall of the GUI thread while the import copies.

#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/FolderCopy.h"
#include "platform/UserDefaults.h"
#include "usb/USBImportManager.h"
#include "platform/Scheduler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace
{

// 8 events × 4 cameras gives 32 files.
constexpr int kEvents = 8;
constexpr int kCameras = 4;
constexpr int64_t kFileBytes = int64_t(64) << 20; // 8 x 4 x 64 MiB = 2 GiB

// Shared between benchmarks and the summary in main. gBytes is summed by makeDrive and used for
// every MB/s figure.
QString gRoot;  // the scratch folder
QString gDrive; // the drive's root (holds TeslaCam)
int64_t gBytes = 0;
double gCpSeconds = 0;
double gImportSeconds = 0;
// gWorstStallMs is the largest timer gap seen inside any import copy; gIdleStallMs is the same
// measure on an idle thread.
double gWorstStallMs = 0;
double gIdleStallMs = 0;

// The same 1 ms timer on an idle GUI thread: how late the machine alone makes it.
void idleTicker(benchmark::State &state)
{
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        // Each timeout records the time since the previous one. A late tick means the thread was
        // busy or not scheduled for that long.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        // The loop quits after 2000 ms, matching the fixed iteration time reported below.
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        sinceTick.start();
        ticker.start();
        loop.exec();
        state.SetIterationTime(2.0);
        gIdleStallMs = std::max(gIdleStallMs, gap);
    }
    state.counters["worstGapMs"] = gIdleStallMs;
}

// Bytes that do not compress: a xorshift stream, different for every file and mebibyte.
bool makeDrive(const QString &drive)
{
    static const char *cameras[] = {"front", "back", "left_repeater", "right_repeater"};
    // One MiB buffer: 131,072 words of 8 bytes.
    std::vector<uint64_t> block((size_t(1) << 20) / sizeof(uint64_t));
    // The state carries on across every block and file, so no two mebibytes of the drive repeat.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int e = 0; e < kEvents; ++e) {
        const QString name = QString("2024-05-%1_10-00-00").arg(e + 1, 2, 10, QChar('0'));
        const QString folder = drive + "/TeslaCam/SavedClips/" + name;
        if (!QDir().mkpath(folder))
            return false;
        for (int c = 0; c < kCameras; ++c) {
            QFile file(folder + "/" + name + "-" + cameras[c] + ".mp4");
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // 64 blocks of 1 MiB per file.
            for (int64_t written = 0; written < kFileBytes;
                 written += int64_t(block.size() * sizeof(uint64_t))) {
                for (uint64_t &word : block) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    word = state;
                }
                // A short write fails the whole generation.
                if (file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * 8)) !=
                    qint64(block.size() * 8))
                    return false;
            }
            // Only completed files are counted, so gBytes reaches 2 GiB only if every file was
            // written.
            gBytes += kFileBytes;
        }
    }
    return true;
}

void cpTree(benchmark::State &state)
{
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const QString target = gRoot + "/cp-copy";
        QElapsedTimer timer;
        timer.start();
        QProcess cp;
        // The target does not exist yet, so cp -r creates it as a copy of TeslaCam itself.
        cp.start("cp", {"-r", gDrive + "/TeslaCam", target});
        cp.waitForFinished(-1);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
        // Removed after the timing, so the next run copies into nothing again.
        FolderCopy::removeTree(target);
    }
    // Mean seconds per run. max(1, runs) avoids dividing by zero if no iteration ran.
    gCpSeconds = total / std::max(1, runs);
    state.counters["MBps"] = gBytes / 1e6 / gCpSeconds;
}

void importCopy(benchmark::State &state)
{
    QTemporaryDir scratch;
    UserDefaults defaults(scratch.filePath("defaults.json"));
    UndoCoordinator undo;
    EventSidecarStore sidecar;
    LibraryViewModel::Dependencies libraryDeps;
    libraryDeps.sidecar = &sidecar;
    LibraryViewModel library(defaults, undo, AppPools::current(), libraryDeps);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const QString target = gRoot + "/import-copy";
        QDir().mkpath(target);
        // Pauses scheduled during the copy wait on this scheduler until the ticker advances it.
        ManualScheduler pauses; // the status pauses are not copying: skip them
        USBImportManager::Dependencies deps;
        deps.scheduler = &pauses;
        USBImportManager manager(defaults, library.pools().general(), deps);

        QEventLoop loop;
        QElapsedTimer timer;
        QElapsedTimer sinceTick;
        double gap = 0;
        double seconds = 0;
        QTimer ticker;
        ticker.setInterval(1);
        bool copying = false;
        bool copyingAtLastTick = false;
        // The ticker fires every millisecond. A gap counts only when copying was on at this tick
        // and at the previous one.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Only gaps that lie wholly inside the copy count: the hand-over to the library
            // afterwards is the library's own work.
            if (copying && copyingAtLastTick)
                gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
            copyingAtLastTick = copying;
            sinceTick.restart();
            // Any pending pause is advanced by 2 s at once, so scheduled waits do not stretch the
            // measured copy.
            if (pauses.pending())
                pauses.advance(2.0);
        });
        QObject::connect(&manager, &USBImportManager::changed, [&] {
            // A status beginning "0 of " marks the start of copying and turns stall counting on.
            if (manager.copyStatus().startsWith(QStringLiteral("0 of ")))
                copying = true;
            // The first time the status reads "Adding to library…", the copy time is taken and
            // stall counting stops. The seconds == 0 test keeps later updates from overwriting it.
            if (seconds == 0 && manager.copyStatus() == QStringLiteral("Adding to library…")) {
                seconds = timer.nsecsElapsed() / 1e9;
                copying = false;
            }
            // The loop ends once the manager reports it is no longer copying, which includes the
            // hand-over to the library.
            if (!manager.isCopying())
                loop.quit();
        });
        timer.start();
        sinceTick.start();
        ticker.start();
        manager.startCopy({gDrive + "/TeslaCam/SavedClips"}, target, std::nullopt, library);
        loop.exec();
        ticker.stop();
        if (manager.copyError())
            std::fprintf(stderr, "copy failed: %s\n", qPrintable(*manager.copyError()));
        // The iteration time is the copy phase only, up to the "Adding to library…" status.
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
        gWorstStallMs = std::max(gWorstStallMs, gap);
        FolderCopy::removeTree(target);
    }
    gImportSeconds = total / std::max(1, runs);
    state.counters["MBps"] = gBytes / 1e6 / gImportSeconds;
    state.counters["worstStallMs"] = gWorstStallMs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir(QDir::tempPath() + "/vp-usbcopy-XXXXXX");
    gRoot = dir.path();
    gDrive = gRoot + "/DRIVE";
    if (!dir.isValid() || !makeDrive(gDrive)) {
        std::fprintf(stderr, "Cannot generate the drive\n");
        return 1;
    }
    std::printf("Generated %.2f GB in %d events under %s\n", gBytes / 1e9, kEvents, qPrintable(gDrive));
    // Flushes the generated files so writeback does not overlap the timed copies.
    QProcess::execute("sync", {}); // the generated bytes reach the disk before anything is timed
    // Registered first so the idle baseline is taken before any copy loads the machine.
    benchmark::RegisterBenchmark("idle GUI thread", idleTicker)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("cp -r", cpTree)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("USBImportManager/copyRun", importCopy)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    // The ratio is cp time divided by import time, so an import as fast as cp gives 1.00. With cp
    // at 10 s and the import at 11 s it gives 0.91.
    std::printf(
        "import %.0f MB/s, cp -r %.0f MB/s, ratio %.2f (goal >= 0.9); longest GUI-thread stall %.1f ms "
        "(goal < 16; idle thread on this machine: %.1f ms)\n",
        gBytes / 1e6 / gImportSeconds, gBytes / 1e6 / gCpSeconds, gCpSeconds / gImportSeconds, gWorstStallMs,
        gIdleStallMs);
    return 0;
}
