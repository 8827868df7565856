/*
 * Gives the machine's extended attributes. Reads go through getxattr on the path, so links are
 * followed. Writes and removals open the folder with openDirectoryNoFollow and act on that
 * descriptor. Each answer is an errno value, with 0 for success, and system() hands out one
 * instance made on first use.
 */
#include "platform/ExtendedAttributes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// Opens a real directory for changing its attributes; -errno on failure.
int openDirectoryNoFollow(const QString &directory)
{
    // An empty path is answered as ENOENT without calling open.
    if (directory.isEmpty())
        return -ENOENT;
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A failure comes back negated so it cannot be mistaken for a descriptor (0 or more); set and
    // remove negate it back.
    return fd >= 0 ? fd : -errno;
}

class SystemExtendedAttributes final : public ExtendedAttributes
{
  public:
    Value get(const QString &path, const QByteArray &name) const override
    {
        const QByteArray file = QFile::encodeName(path);
        // The value can change between asking its size and reading it; a few tries settle it.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = ::getxattr(file.constData(), name.constData(), nullptr, 0);
            if (size < 0)
                return {{}, errno};
            // An empty value returns no bytes and error 0 without a second call.
            if (size == 0)
                return {};
            if (size > maxValueSize)
                return {{}, EFBIG};
            QByteArray buffer(size, Qt::Uninitialized);
            const ssize_t read = ::getxattr(file.constData(), name.constData(), buffer.data(), buffer.size());
            if (read >= 0) {
                buffer.truncate(read);
                return {buffer, 0};
            }
            // ERANGE means the value grew after its size was asked, so the loop asks the size
            // again; after four such tries ERANGE is returned.
            if (errno != ERANGE)
                return {{}, errno};
        }
        return {{}, ERANGE};
    }

    int set(const QString &directory, const QByteArray &name, const QByteArray &value) override
    {
        const int fd = openDirectoryNoFollow(directory);
        if (fd < 0)
            return -fd;
        const int result = ::fsetxattr(fd, name.constData(), value.constData(), value.size(), 0);
        // errno is taken before close, which could overwrite it.
        const int error = result == 0 ? 0 : errno;
        ::close(fd);
        return error;
    }

    int remove(const QString &directory, const QByteArray &name) override
    {
        const int fd = openDirectoryNoFollow(directory);
        if (fd < 0)
            return -fd;
        const int result = ::fremovexattr(fd, name.constData());
        const int error = result == 0 ? 0 : errno;
        ::close(fd);
        return error;
    }
};

} // namespace

ExtendedAttributes &ExtendedAttributes::system()
{
    // A function-local static, so it is made once even when several threads call system() first.
    static SystemExtendedAttributes instance;
    return instance;
}
