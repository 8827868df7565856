#include "platform/AtomicFile.h"
#include "platform/OutputTarget.h"
#include "platform/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool failWith(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// The file a write of `path` replaces: the one a symbolic link names, else the path itself.
QByteArray targetOf(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return encoded;
    char resolved[PATH_MAX];
    if (::realpath(encoded.constData(), resolved) == nullptr)
        return encoded; // a dangling link is replaced by the file
    return QByteArray(resolved);
}

// A new file beside the target under a name nobody holds; -1 with errno when none can be made.
int createTemporary(const QByteArray &target, QByteArray &name, mode_t mode)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The data and the size the file needs to be read back, as the rename that follows publishes it.
int syncRetrying(int fd)
{
    int rc;
    do
        rc = ::fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

namespace atomicfile
{

bool replace(const QString &path, const QByteArray &bytes, QString *reason, mode_t newFileMode,
             Durability durability)
{
    if (path.isEmpty())
        return failWith(reason, systemText(ENOENT));
    // Each failure names its step; the caller's message names the file.
    const auto failed = [&](const char *step, int error) {
        return failWith(reason, QStringLiteral("%1: %2").arg(QLatin1String(step), systemText(error)));
    };
    // Only a file is replaced: a folder, a device, a pipe or a socket at the name (or where its
    // link leads) stays as it is.
    // A cache's entry is the cache's own name: whatever else stands there (a link, a pipe) is
    // replaced by the rename, never followed or written through.
    const bool cache = durability == Durability::cache;
    if (!cache)
        if (const std::optional<QString> what = outputtarget::notAFile(path))
            return failWith(reason, *what);
    const QByteArray target = cache ? QFile::encodeName(path) : targetOf(path);
    QByteArray temporary;
    int fd = createTemporary(target, temporary, newFileMode);
    if (fd < 0 && errno == ENOENT && cache) {
        // A cache's folder is made when its first entry is written, not looked up for each one.
        const QByteArray folder = target.left(std::max(qsizetype(0), target.lastIndexOf('/')));
        if (!folder.isEmpty() && QDir().mkpath(QFile::decodeName(folder)))
            fd = createTemporary(target, temporary, newFileMode);
    }
    if (fd < 0)
        return failed("could not make a new file beside it", errno);
    // From here every way out removes the temporary file unless it became the target.
    bool renamed = false;
    struct Cleanup {
        const QByteArray &name;
        const bool &renamed;
        ~Cleanup()
        {
            if (!renamed)
                ::unlink(name.constData());
        }
    } cleanup{temporary, renamed};
    struct stat old {
    };
    if (newFileMode != kDefaultMode)
        ::fchmod(fd, newFileMode); // a private file is private from its first byte, whatever the umask
    else if (!cache && ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777); // as the file it replaces; a failure costs nothing
    if (!writeall::toFd(fd, bytes.constData(), size_t(bytes.size()))) {
        const int error = errno;
        ::close(fd);
        return failed("could not write the new file", error);
    }
    if (!cache && syncRetrying(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failed("could not sync the new file", error);
    }
    // A file system may report a lost write only at the close (network ones do); it is not
    // retried on EINTR, as the descriptor is gone either way.
    if (::close(fd) != 0)
        return failed("could not close the new file", errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return failed("could not put the new file in its place", errno);
    renamed = true;
    // The folder is not synced after the rename: a crash right after it may bring back the
    // old file whole, never a cut one, and a save costs one sync, not two.
    return true;
}

} // namespace atomicfile
