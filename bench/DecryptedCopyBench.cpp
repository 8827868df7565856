// "Save Decrypted Copies…" against `cp` of the same bytes, pair by pair in one run: the encrypted
// twin of the player benchmark's event (six camera files of 60 s, 1280x960 at a camera-like
// 9 Mb/s, about 400 MB, and its event.json) copied to plain files by DecryptedCopy, and the same
// encrypted folder copied as it is by `cp -r`, both into fresh folders beside the event on the
// same disk, in alternating order after one warm-up of each (so both read from the same warm page
// cache). Both get the bytes onto the disk before their time stops: DecryptedCopy syncs each file
// it writes (fdatasync), `cp` is followed by `sync -d` of the files it wrote. Prints each side's
// wall time and speed (bytes read a second), median and spread (min-max), and the ratio of the
// speeds pair by pair. Goal: the decrypted copy at least 0.8x the speed of `cp`.
//
//   DecryptedCopyBench [--pairs N] [--vp-keys PATH]
//
// --vp-keys times `vp-keys decrypt FOLDER OUTDIR` (a whole process, as a user runs it) in place of
// the copy made in this process. Defaults: 7 pairs. The copies are removed after each pair.

#include "BenchSpread.h"
#include "EncryptedTwin.h"
#include "PlayerBenchEvent.h"
#include "platform/AppPools.h"

#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/DecryptedCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace
{

// Runs a program (found on PATH), its output thrown away; true when it exited 0.
bool run(const QStringList &args)
{
    std::vector<std::string> strings;
    for (const QString &a : args)
        strings.push_back(QFile::encodeName(a).toStdString());
    std::vector<char *> argv;
    for (std::string &s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Seconds for `cp -r EVENT INTO/` and `sync -d` of every file it wrote; -1 on failure.
double timeCp(const QString &event, const QString &into)
{
    QDir().mkpath(into);
    QElapsedTimer timer;
    timer.start();
    if (!run({QStringLiteral("cp"), QStringLiteral("-r"), event, into + QLatin1Char('/')}))
        return -1;
    QStringList sync = {QStringLiteral("sync"), QStringLiteral("-d")};
    if (!run(sync + filesBelow(into)))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Seconds for the decrypted copy of the event into INTO (made here, or by the tool); -1 on failure.
double timeDecryptedCopy(const QString &event, const QString &into, const QString &tool)
{
    QElapsedTimer timer;
    timer.start();
    if (!tool.isEmpty())
        return run({tool, QStringLiteral("decrypt"), event, into}) ? timer.nsecsElapsed() / 1e9 : -1;
    const DecryptedCopy::Result result = DecryptedCopy::save({event}, into, ClipKeyStore::shared(), {});
    if (!result.ok()) {
        std::fprintf(stderr, "the decrypted copy failed: %s\n", qPrintable(result.error));
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    int pairs = 7;
    QString tool;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--pairs"))
            pairs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--vp-keys"))
            tool = QFileInfo(args[i + 1]).absoluteFilePath();
    }
    QString plain, encrypted;
    if (!encryptedtwin::eventAndTwin(cachedEvent, plain, encrypted))
        return 1;
    qint64 bytes = 0;
    for (const QString &file : filesBelow(encrypted))
        bytes += QFileInfo(file).size();
    // Beside the event, on the same disk; removed at the end.
    const QString scratch =
        QDir(encrypted + QStringLiteral("/../../..")).absoluteFilePath(QStringLiteral("copies"));
    QDir(scratch).removeRecursively();

    int n = 0;
    auto next = [&](const char *side) {
        return QDir(scratch).filePath(QStringLiteral("%1-%2").arg(side).arg(++n));
    };
    // One warm-up of each: both read from the same warm page cache.
    if (timeCp(encrypted, next("cp")) < 0 || timeDecryptedCopy(encrypted, next("plain"), tool) < 0) {
        std::fprintf(stderr, "the warm-up failed\n");
        return 1;
    }
    QDir(scratch).removeRecursively();
    PairedFigures seconds{"cp", "decrypted copy"};
    for (int pair = 1; pair <= pairs; ++pair) {
        double cp = 0, ours = 0;
        if (pair % 2) {
            cp = timeCp(encrypted, next("cp"));
            ours = timeDecryptedCopy(encrypted, next("plain"), tool);
        } else {
            ours = timeDecryptedCopy(encrypted, next("plain"), tool);
            cp = timeCp(encrypted, next("cp"));
        }
        QDir(scratch).removeRecursively();
        if (cp < 0 || ours < 0)
            return 1;
        std::printf("pair %d: cp %.3f s (%.0f MB/s), decrypted copy %.3f s (%.0f MB/s)\n", pair, cp,
                    bytes / cp / 1e6, ours, bytes / ours / 1e6);
        std::fflush(stdout);
        seconds.add(cp, ours);
    }
    std::printf("\n%.0f MB in %d files, %d pairs; the decrypted copy %s\n", bytes / 1e6,
                int(filesBelow(encrypted).size()), pairs,
                tool.isEmpty() ? "made in this process (DecryptedCopy)" : "made by vp-keys decrypt");
    // The speed ratio is the inverse of the time ratio: at least 0.8x the speed is at most 1.25x
    // the time.
    seconds.print("wall time", 1, "s", 1.25);
    std::vector<double> speeds;
    for (double r : seconds.ratios())
        speeds.push_back(1 / r);
    const BenchSpread speed = BenchSpread::of(speeds);
    speed.print("speed of the decrypted copy / cp, pair by pair", 1, "x");
    std::printf("goal: at least 0.80x the speed of cp: %s\n", speed.median >= 0.8 ? "met" : "NOT met");
    return 0;
}
