// The lock between processes that the stores hold from their compare until their rename: real
// processes (fork) on a real lock file.

#include "platform/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace file_lock_test
{

namespace
{

// A counter kept in a file, read and written back without any care for other writers: only a
// lock around the two keeps every increment.
int readCounter(const QByteArray &path)
{
    char text[32] = {};
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n < 0 ? -1 : std::atoi(text);
}

void writeCounter(const QByteArray &path, int value)
{
    const QByteArray text = QByteArray::number(value);
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return;
    if (::write(fd, text.constData(), size_t(text.size())) != text.size())
        ::_exit(3);
    ::close(fd);
}

// Runs `child` in a forked process; its exit status (-1 when it did not exit).
pid_t forkChild(const std::function<int()> &child)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    return pid;
}

int exitStatusOf(pid_t pid)
{
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool lockedElsewhere(const QString &lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

} // namespace

TEST(FileLock, ProcessesThatReadAndWriteUnderItLoseNoChange)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.json"));
    const QByteArray counter = QFile::encodeName(file);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0");
    }
    constexpr int kProcesses = 4;
    constexpr int kRounds = 300;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(forkChild([&] {
            for (int i = 0; i < kRounds; ++i) {
                const FileLock lock(file);
                if (!lock.isHeld())
                    return 2;
                const int value = readCounter(counter);
                ::sched_yield(); // another process may run here: without the lock it would read the same
                                 // value
                writeCounter(counter, value + 1);
            }
            return 0;
        }));
    for (pid_t child : children)
        EXPECT_EQ(exitStatusOf(child), 0);
    EXPECT_EQ(readCounter(counter), kProcesses * kRounds);
    EXPECT_FALSE(QFileInfo::exists(FileLock::lockPathOf(file))) << "the lock file goes with the last holder";
}

TEST(FileLock, WhileHeldAnotherProcessCannotTakeItAndAKilledHolderLetsGo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("UserDefaults.json"));
    const QString lockFile = FileLock::lockPathOf(file);
    EXPECT_EQ(lockFile, file + QStringLiteral(".lock"));
    {
        const FileLock held(file);
        ASSERT_TRUE(held.isHeld()) << held.error().toStdString();
        EXPECT_TRUE(QFileInfo(lockFile).isFile());
        // Another process finds the lock file locked.
        EXPECT_EQ(exitStatusOf(forkChild([&] { return lockedElsewhere(lockFile) ? 0 : 1; })), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(lockFile));

    // A holder killed while it holds the lock leaves its file; the next taker gets the lock all
    // the same (a wait here would hang the test).
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = forkChild([&] {
        const FileLock held(file);
        const char byte = held.isHeld() ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1)
            return 1;
        ::pause();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(byte, 'y');
    EXPECT_TRUE(lockedElsewhere(lockFile));
    ::kill(holder, SIGKILL);
    EXPECT_EQ(exitStatusOf(holder), -1);
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    const FileLock after(file);
    EXPECT_TRUE(after.isHeld()) << after.error().toStdString();
}

// A lock let go while the process's statics are destroyed (the shared writer's thread ends its
// last write then) is let go cleanly: the process's record of its locks outlives them all.
TEST(FileLockDeathTest, ALockLetGoAsTheProcessEndsIsLetGoCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Both made before the process's first lock: destroyed after what that lock made.
            static QTemporaryDir dir;
            static std::optional<FileLock> held;
            held.emplace(dir.filePath(QStringLiteral("store.json")));
            std::exit(held->isHeld() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FileLock, AProcessHoldingItTakesItAgainUnderAnySpellingOfItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("event")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("event")), dir.filePath(QStringLiteral("link"))));
    const QString file = dir.filePath(QStringLiteral("event/.vantorelpro"));
    const FileLock whole(file);
    ASSERT_TRUE(whole.isHeld());
    // A writer thread of the tool that holds the lock for its whole run: at once, whichever way
    // it names the file (a second flock from this process would wait on itself for ever).
    for (const QString &spelling : {file, dir.filePath(QStringLiteral("event/./.vantorelpro")),
                                    dir.filePath(QStringLiteral("link/.vantorelpro"))}) {
        FileLock again(spelling);
        EXPECT_TRUE(again.isHeld()) << spelling.toStdString();
        again.release();
        EXPECT_TRUE(QFileInfo::exists(FileLock::lockPathOf(file))) << "held still by the first";
    }
    FileLock moved(file);
    FileLock target = std::move(moved);
    EXPECT_FALSE(moved.isHeld());
    EXPECT_TRUE(target.isHeld());
}

TEST(FileLock, ALockThatCannotBeHadIsNotHeldAndTouchesNothing)
{
    QTemporaryDir dir;
    // An event folder that went away is not made again for its lock.
    const QString gone = dir.filePath(QStringLiteral("gone/.vantorelpro"));
    const FileLock missing(gone);
    EXPECT_FALSE(missing.isHeld());
    EXPECT_FALSE(missing.error().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    // A program's own settings folder is.
    const QString settings = dir.filePath(QStringLiteral("config/Vantorel Pro/UserDefaults.json"));
    EXPECT_TRUE(FileLock(settings, FileLock::Folder::create).isHeld());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("config/Vantorel Pro"))).isDir());
    // A name taken by a link or a FIFO that came with a folder: never followed, never waited on.
    const QString linked = dir.filePath(QStringLiteral("a.json"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, FileLock::lockPathOf(linked)));
    const FileLock throughLink(linked);
    EXPECT_FALSE(throughLink.isHeld());
    EXPECT_FALSE(QFileInfo::exists(target));
    const QString piped = dir.filePath(QStringLiteral("b.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(FileLock::lockPathOf(piped)).constData(), 0600), 0);
    const FileLock throughFifo(piped);
    EXPECT_FALSE(throughFifo.isHeld());
    EXPECT_TRUE(QFileInfo(FileLock::lockPathOf(piped)).exists()) << "what is there stays";
}

} // namespace file_lock_test
