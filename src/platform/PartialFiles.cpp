#include "platform/PartialFiles.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char kMarker[] = ".partial-";
constexpr int kUniqueLetters = 6;

bool isUniqueLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the partial `name` in `folder` when it is stale (see the header); `now` in seconds.
bool removeIfStale(int folder, const char *name, time_t now)
{
    struct stat seen {
    };
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid() || seen.st_mtim.tv_sec > now - partialfiles::kStaleAfter.count())
        return false;
    const UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened {
    };
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !sameFile(seen, opened))
        return false;
    // Held until the file is gone: another cleaner finds it taken meanwhile.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::unlinkat(folder, name, 0) == 0;
}
} // namespace

namespace partialfiles
{

Created create(const QString &destination)
{
    const QFileInfo info(destination);
    Created created;
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QLatin1String(kMarker) + QString(kUniqueLetters, QLatin1Char('X')));
    // Created exclusively, so nothing else's file is ever written through.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        created.error = errno;
        return created;
    }
    // A file system without locks leaves the partial unlocked: it is then never taken for stale.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // mkostemp makes the file private; an output is an ordinary document of the user's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    created.fd = fd;
    created.path = pattern;
    return created;
}

bool isPartialName(const QByteArray &fileName, const QByteArray &destinationName)
{
    const QByteArray prefix = '.' + destinationName + kMarker;
    if (destinationName.isEmpty() || fileName.size() != prefix.size() + kUniqueLetters ||
        !fileName.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < fileName.size(); ++i)
        if (!isUniqueLetter(fileName[i]))
            return false;
    return true;
}

int removeStale(const QString &destination, std::chrono::system_clock::time_point now)
{
    const QFileInfo info(destination);
    const QByteArray name = QFile::encodeName(info.fileName());
    const int folder =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    DIR *listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return 0;
    }
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (!isPartialName(QByteArray(entry->d_name), name))
            continue;
        if (removeIfStale(folder, entry->d_name, seconds))
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace partialfiles
