/*
 * Decides whether an output path, or a descriptor already open for writing, names a regular file,
 * using the mode that stat or fstat reports. Both entry points hand the mode to notAFileFor, which
 * answers nothing for a regular file and otherwise a sentence naming the kind of object; refusal
 * adds what the user should do.
 */
#include "platform/OutputTarget.h"

#include <QFile>

#include <sys/stat.h>

namespace
{

std::optional<QString> notAFileFor(mode_t mode, const QString &path)
{
    if (S_ISREG(mode))
        return std::nullopt;
    const char *what = S_ISDIR(mode)                    ? "a folder"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, not a file"
                       : S_ISFIFO(mode)                 ? "a pipe, not a file"
                       : S_ISSOCK(mode)                 ? "a socket, not a file"
                                                        : "not a regular file";
    // An open descriptor has no known name, so its message speaks of "the output" instead.
    if (path.isEmpty())
        return QStringLiteral("The output is %1.").arg(QLatin1String(what));
    return QStringLiteral("\"%1\" is %2.").arg(path, QLatin1String(what));
}

} // namespace

namespace outputtarget
{

std::optional<QString> notAFile(const QString &path)
{
    struct stat st {
    };
    // Followed: a link is replaced by the output, but one that names a device tells of a user
    // who meant the device.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return notAFileFor(st.st_mode, path);
}

std::optional<QString> refusal(const QString &path)
{
    const std::optional<QString> what = notAFile(path);
    return what ? std::optional<QString>(*what + QStringLiteral(" Choose a file name for the export."))
                : what;
}

std::optional<QString> refusalOfOpenFile(int fd)
{
    struct stat st {
    };
    // A failed fstat answers nothing, leaving the write itself to report the error.
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return notAFileFor(st.st_mode, QString());
}

} // namespace outputtarget
