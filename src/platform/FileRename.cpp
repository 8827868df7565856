/*
 * Renames paths without ever replacing an existing item. renameNoReplace first tries the kernel's
 * atomic no-replace rename; when the file system refuses the flag, it checks the target and then
 * does a plain rename. moveAside builds candidate names with asideName from a single UTC timestamp
 * and retries renameNoReplace with rising attempt numbers while the target is taken. Errors travel
 * as errno values, which errorText turns into the system's text.
 */
#include "platform/FileRename.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

bool FileRename::isValidName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.toUtf8().size() <= 255;
}

int FileRename::renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // Only these three errors mean the flag or the call itself is unsupported. Any other failure,
    // such as ENOENT for a missing source, is returned as it is.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // Some file systems (network and FUSE ones) do not know the flag.
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link at the target also counts as
    // occupied.
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    if (::rename(source.constData(), target.constData()) == 0)
        return 0;
    return errno;
}

QString FileRename::asideName(const QString &path, const QDateTime &utc, int attempt)
{
    QString name =
        path + QStringLiteral(".unreadable-") + utc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (attempt > 1)
        name += QLatin1Char('-') + QString::number(attempt);
    return name;
}

int FileRename::moveAside(const QString &path, QString *asidePath)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int error = EEXIST;
    // The time is read once, so every attempt shares the same stamp and attempt 3 only appends
    // "-3". The loop stops at the first success or at any error other than EEXIST. After 1000
    // taken names it returns EEXIST.
    for (int attempt = 1; attempt <= 1000 && error == EEXIST; ++attempt) {
        const QString aside = asideName(path, now, attempt);
        error = renameNoReplace(path, aside);
        if (error == 0 && asidePath)
            *asidePath = aside;
    }
    return error;
}

QString FileRename::errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
