#include "platform/FileLock.h"

#include "platform/FileRename.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The locks this process holds or is taking, by the lock file's path with its folder's links
// resolved (two spellings of one folder are one lock: a second flock of it from this process
// would wait on itself).
struct HeldLock {
    int fd = -1;
    int holders = 0;
    bool taking = false; // a thread is waiting for the lock file; others asking wait for it
};
std::mutex g_mutex;
std::condition_variable g_changed; // a lock was taken, failed or let go
// Guarded by g_mutex. Never destroyed: a lock may be let go while the process's statics are
// destroyed (the shared writer's thread ends its last write then).
std::map<QString, HeldLock> &heldLocks()
{
    static auto *locks = new std::map<QString, HeldLock>;
    return *locks;
}

QString keyOf(const QString &lockPath)
{
    const QFileInfo info(lockPath);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? lockPath : folder + QLatin1Char('/') + info.fileName();
}

// Opens the lock file (made when missing) and waits for its lock. The descriptor, or -1 with
// the reason in *error.
int lockFileAt(const QString &lockPath, QString *error)
{
    const QByteArray path = QFile::encodeName(lockPath);
    for (;;) {
        // Not through a link, and never waiting on a FIFO someone put there.
        const int fd =
            ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            *error = QStringLiteral("cannot open %1: %2").arg(lockPath, FileRename::errorText(errno));
            return -1;
        }
        struct stat opened {
        };
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            *error = QStringLiteral("%1 is not a regular file").arg(lockPath);
            return -1;
        }
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            *error = QStringLiteral("cannot lock %1: %2").arg(lockPath, FileRename::errorText(errno));
            ::close(fd);
            return -1;
        }
        // The holder this one waited for removed the file as it let go: the lock is the file
        // under the name now, made again when missing.
        struct stat named {
        };
        if (::lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            return fd;
        ::close(fd);
    }
}

} // namespace

QString FileLock::lockPathOf(const QString &file)
{
    return file + QStringLiteral(".lock");
}

FileLock::FileLock(const QString &file, Folder folder)
{
    const QString lockPath = paths::standardized(lockPathOf(file));
    if (folder == Folder::create)
        QDir().mkpath(paths::parentOf(lockPath));
    const QString key = keyOf(lockPath);
    std::unique_lock lock(g_mutex);
    g_changed.wait(lock, [&] {
        const auto it = heldLocks().find(key);
        return it == heldLocks().end() || !it->second.taking;
    });
    HeldLock &held = heldLocks()[key]; // std::map: the reference stays valid without the mutex
    if (held.holders > 0) {
        ++held.holders;
        m_lockPath = key;
        return;
    }
    held.taking = true;
    lock.unlock();
    QString error;
    const int fd = lockFileAt(lockPath, &error);
    lock.lock();
    held.taking = false;
    if (fd >= 0) {
        held.fd = fd;
        held.holders = 1;
        m_lockPath = key;
    } else {
        heldLocks().erase(key);
        m_error = error;
    }
    g_changed.notify_all();
}

FileLock::~FileLock()
{
    release();
}

FileLock::FileLock(FileLock &&other) noexcept
    : m_lockPath(std::exchange(other.m_lockPath, QString())), m_error(std::move(other.m_error))
{
}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_lockPath = std::exchange(other.m_lockPath, QString());
        m_error = std::move(other.m_error);
    }
    return *this;
}

void FileLock::release()
{
    if (m_lockPath.isEmpty())
        return;
    std::lock_guard lock(g_mutex);
    const auto it = heldLocks().find(m_lockPath);
    if (it != heldLocks().end() && --it->second.holders == 0) {
        // Removed before it is let go: a program waiting on this file then finds it gone and
        // locks the one under the name instead, so no two hold the lock at once.
        ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(it->second.fd);
        heldLocks().erase(it);
    }
    m_lockPath.clear();
}
