// The event-folder scan against `find ROOT -maxdepth 4 -type d` over the same tree, paired in one
// run: a generated library of 10,000 event folders in the car's SavedClips/SentryClips/
// RecentClips layout (each with a minute's six empty camera files and an event.json), each pair
// run in alternating order after one warm-up of each, so both read from the same warm caches.
// find's own start-up (the same command over an empty folder) is measured too and reported
// subtracted as well as not. Prints the median and the spread (min-max) of each, and the ratio.
//
//   ScanVsFindBench [--events N] [--runs R] [--busy B] [--root DIR]
//
// --busy B starts B `sha256sum /dev/zero` processes beside the pairs (a loaded machine) and ends
// them afterwards; --root reuses a tree made before (it is then not removed).

#include "library/EventFolderScan.h"
#include "platform/AppPools.h"

#include "EventTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

pid_t spawn(const std::vector<std::string> &args, bool quiet)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Seconds for one `find DIR -maxdepth 4 -type d`, its output thrown away.
double timeFind(const QString &dir)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = spawn({"find", dir.toStdString(), "-maxdepth", "4", "-type", "d"}, true);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

double timeScan(const QString &root, qsizetype &found)
{
    QElapsedTimer timer;
    timer.start();
    found = findEventFolders(root, {}, AppPools::current().general()).size();
    return timer.nsecsElapsed() / 1e9;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

void print(const char *what, const Spread &s, double scale, const char *unit)
{
    std::printf("%-34s %8.2f %s  (%.2f - %.2f)\n", what, s.median * scale, unit, s.min * scale,
                s.max * scale);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    int events = 10000;
    int runs = 5;
    int busy = 0;
    QString root;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--events")
            events = args[i + 1].toInt();
        else if (args[i] == "--runs")
            runs = std::max(3, args[i + 1].toInt());
        else if (args[i] == "--busy")
            busy = args[i + 1].toInt();
        else if (args[i] == "--root")
            root = args[i + 1];
    }
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty");
    QDir().mkpath(empty);
    if (root.isEmpty()) {
        root = dir.filePath("TeslaCam");
        std::printf("generating %d event folders under %s\n", events, qPrintable(root));
        std::fflush(stdout);
        if (!makeEventTree(root, events, true)) {
            std::fprintf(stderr, "cannot generate the library tree\n");
            return 1;
        }
    }

    std::vector<pid_t> load;
    for (int i = 0; i < busy; ++i)
        if (const pid_t pid = spawn({"sha256sum", "/dev/zero"}, true); pid > 0)
            load.push_back(pid);

    qsizetype found = 0;
    timeFind(root); // warm-up: both read from warm caches
    timeScan(root, found);
    std::vector<double> scans, finds, startups, ratios, netRatios;
    for (int run = 0; run < runs; ++run) {
        double scan = 0, find = 0;
        if (run % 2) {
            find = timeFind(root);
            scan = timeScan(root, found);
        } else {
            scan = timeScan(root, found);
            find = timeFind(root);
        }
        const double startup = timeFind(empty);
        if (find <= 0 || startup <= 0) {
            std::fprintf(stderr, "find failed\n");
            return 1;
        }
        scans.push_back(scan);
        finds.push_back(find);
        startups.push_back(startup);
        ratios.push_back(scan / find);
        netRatios.push_back(scan / std::max(1e-6, find - startup));
    }
    for (const pid_t pid : load) {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    std::printf("%lld event folders found; %d pairs, %d busy processes beside\n", (long long)found, runs,
                busy);
    print("scan (findEventFolders)", spread(scans), 1e3, "ms");
    print("find -maxdepth 4 -type d", spread(finds), 1e3, "ms");
    print("find start-up (empty folder)", spread(startups), 1e3, "ms");
    print("scan / find, per pair", spread(ratios), 1, "x");
    print("scan / (find - start-up), per pair", spread(netRatios), 1, "x");
    const double medianFind = spread(finds).median;
    const double medianStartup = spread(startups).median;
    std::printf("median scan / median find: %.2fx (start-up subtracted: %.2fx); goal: at most 1.0x\n",
                spread(scans).median / medianFind, spread(scans).median / (medianFind - medianStartup));
    return 0;
}
