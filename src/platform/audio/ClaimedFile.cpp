/*
 * Claims a fresh numbered file. It opens the given folder, then creates or opens the subfolder
 * without following a link. It then tries names with O_EXCL until one is new, and keeps the
 * directory descriptor plus the file's device and inode. remove() works relative to that kept
 * directory and compares device and inode before unlinking, so a name replaced by another file is
 * left alone. Moves hand both descriptors over and set the source's to -1, so only one object
 * closes them.
 */
#include "platform/audio/ClaimedFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace
{
QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}
} // namespace

std::optional<ClaimedFile> ClaimedFile::claim(const QString &folder, const Pattern &pattern, Failure *failure,
                                              QString *error)
{
    auto fail = [&](Failure kind, int err) -> std::optional<ClaimedFile> {
        if (failure)
            *failure = kind;
        if (error)
            *error = systemText(err);
        return std::nullopt;
    };
    if (failure)
        *failure = Failure::none;
    const QByteArray base = QFile::encodeName(folder);
    // The subfolder and file are resolved against this descriptor, not against the path again.
    const int parent = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return fail(Failure::folder, errno);
    const QByteArray sub = QFile::encodeName(pattern.subfolder);
    if (::mkdirat(parent, sub.constData(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        ::close(parent);
        return fail(Failure::folder, err);
    }
    // O_NOFOLLOW makes a symbolic link at the subfolder's name fail with ELOOP, which is reported
    // as ENOTDIR below.
    const int dir = ::openat(parent, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is captured before close() can overwrite it.
    const int openErr = errno;
    ::close(parent);
    if (dir < 0)
        return fail(Failure::folder, openErr == ELOOP ? ENOTDIR : openErr);

    ClaimedFile c;
    c.m_dirFd = dir;
    // Up to 100000 candidates from firstNumber, with a negative start counted as 0. E.g. prefix
    // voice_, suffix .m4a and n 4 give voice_004.m4a; n 1234 gives voice_1234.m4a.
    for (int n = std::max(pattern.firstNumber, 0); n < std::max(pattern.firstNumber, 0) + 100000; ++n) {
        const QString name =
            pattern.prefix + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')) + pattern.suffix;
        const QByteArray encoded = QFile::encodeName(name);
        const int fd =
            ::openat(dir, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A taken name is skipped, never opened; any other error ends the claim.
            if (errno == EEXIST)
                continue;
            return fail(Failure::file, errno);
        }
        struct stat st {
        };
        ::fstat(fd, &st);
        c.m_fd = fd;
        // Device and inode identify this very file for remove().
        c.m_device = uint64_t(st.st_dev);
        c.m_inode = uint64_t(st.st_ino);
        c.m_name = name;
        c.m_number = n;
        c.m_path = QDir(folder).filePath(pattern.subfolder + QLatin1Char('/') + name);
        return c;
    }
    // Every candidate existed, so this is reported as a file failure with EEXIST's text.
    return fail(Failure::file, EEXIST);
}

ClaimedFile::ClaimedFile(ClaimedFile &&o) noexcept
    : m_dirFd(std::exchange(o.m_dirFd, -1)), m_fd(std::exchange(o.m_fd, -1)), m_device(o.m_device),
      m_inode(o.m_inode), m_path(std::move(o.m_path)), m_name(std::move(o.m_name)), m_number(o.m_number)
{
}

ClaimedFile &ClaimedFile::operator=(ClaimedFile &&o) noexcept
{
    if (this != &o) {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_dirFd >= 0)
            ::close(m_dirFd);
        m_dirFd = std::exchange(o.m_dirFd, -1);
        m_fd = std::exchange(o.m_fd, -1);
        m_device = o.m_device;
        m_inode = o.m_inode;
        m_path = std::move(o.m_path);
        m_name = std::move(o.m_name);
        m_number = o.m_number;
    }
    return *this;
}

ClaimedFile::~ClaimedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

int ClaimedFile::takeFd()
{
    return std::exchange(m_fd, -1);
}

bool ClaimedFile::remove()
{
    if (m_dirFd < 0 || m_name.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(m_name);
    struct stat st {
    };
    // A name that is already gone counts as removed; the lookup does not follow a link.
    if (::fstatat(m_dirFd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (uint64_t(st.st_dev) != m_device || uint64_t(st.st_ino) != m_inode)
        return false; // someone else's file now carries the name
    return ::unlinkat(m_dirFd, encoded.constData(), 0) == 0;
}
