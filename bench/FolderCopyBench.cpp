// The copy of one event folder (six cameras' minute files of random-ish bytes, 2 GiB in all by
// default; VP_COPY_BENCH_MB sets another size) made by the library's folder copy and by
// `cp -a`, both into the same temporary folder on the same disk, each followed by a sync of the
// file system so the time includes getting the bytes onto the disk. The goal is at most 1.1x
// the time of `cp -a`. The folder is generated in $TMPDIR (else /tmp) and removed afterwards.

#include "platform/AppPools.h"
#include "platform/FolderCopy.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

QString gSource;
QString gScratch;
double gOursSeconds = 0;
double gCpSeconds = 0;
int gOursRuns = 0;
int gCpRuns = 0;

// Random-ish bytes that no file system compresses or deduplicates.
bool writeFile(const QString &path, int64_t bytes, uint64_t seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    uint64_t x = seed | 1;
    for (int64_t written = 0; written < bytes;) {
        for (uint64_t &word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const int64_t n = std::min<int64_t>(bytes - written, int64_t(block.size() * sizeof(uint64_t)));
        if (file.write(reinterpret_cast<const char *>(block.data()), n) != n)
            return false;
        written += n;
    }
    return true;
}

bool makeEvent(const QString &folder, int64_t totalBytes)
{
    const char *cameras[] = {"front",          "back",        "left_repeater",
                             "right_repeater", "left_pillar", "right_pillar"};
    constexpr int minutes = 6;
    const int64_t perFile = totalBytes / (minutes * 6);
    if (!QDir().mkpath(folder))
        return false;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int minute = 0; minute < minutes; ++minute)
        for (const char *camera : cameras) {
            const QString name =
                QString("2024-05-01_10-%1-00-%2.mp4").arg(minute, 2, 10, QChar('0')).arg(camera);
            if (!writeFile(folder + "/" + name, perFile, seed += 0x1234567))
                return false;
        }
    QFile json(folder + "/event.json");
    return json.open(QIODevice::WriteOnly) &&
           json.write("{\"reason\":\"user_interaction_dashcam_icon_tapped\"}") > 0;
}

void syncDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void oursCopy(benchmark::State &state)
{
    for (auto _ : state) {
        const QString target = gScratch + "/ours";
        QElapsedTimer timer;
        timer.start();
        const FolderCopy::Result result = FolderCopy::copyFolder(gSource, target);
        syncDisk(gScratch);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (!result.ok())
            state.SkipWithError(qPrintable(result.error));
        gOursSeconds += seconds;
        ++gOursRuns;
        state.counters["MBps"] = double(result.bytesCopied) / seconds / 1e6;
        FolderCopy::removeTree(target);
        syncDisk(gScratch);
    }
}

void cpCopy(benchmark::State &state)
{
    for (auto _ : state) {
        const QString target = gScratch + "/cp";
        QElapsedTimer timer;
        timer.start();
        const int code = QProcess::execute("cp", {"-a", gSource, target});
        syncDisk(gScratch);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (code != 0)
            state.SkipWithError("cp -a failed");
        gCpSeconds += seconds;
        ++gCpRuns;
        FolderCopy::removeTree(target);
        syncDisk(gScratch);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    const int64_t megabytes = qEnvironmentVariableIsSet("VP_COPY_BENCH_MB")
                                  ? qEnvironmentVariableIntValue("VP_COPY_BENCH_MB")
                                  : 2048;
    QTemporaryDir dir;
    gSource = dir.filePath("SavedClips/2024-05-01_10-00-00");
    gScratch = dir.filePath("copies");
    if (!dir.isValid() || !QDir().mkpath(gScratch) || !makeEvent(gSource, megabytes << 20)) {
        std::fprintf(stderr, "Cannot generate the event folder\n");
        return 1;
    }
    syncDisk(gScratch);
    std::printf("Generated an event folder of %lld MiB under %s\n", static_cast<long long>(megabytes),
                qPrintable(dir.path()));

    // Alternating runs, so neither side always finds the disk in the other's wake.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("cp -a", cpCopy)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("FolderCopy", oursCopy)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (gOursRuns > 0 && gCpRuns > 0) {
        const double ours = gOursSeconds / gOursRuns;
        const double cp = gCpSeconds / gCpRuns;
        std::printf("folder copy %.2f s, cp -a %.2f s: %.2fx the time of cp -a (goal: at most 1.1x)\n", ours,
                    cp, ours / cp);
    }
    return 0;
}
