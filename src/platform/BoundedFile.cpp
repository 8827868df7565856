#include "platform/BoundedFile.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> readBounded(const QString &path, int64_t maxBytes, FinalLink link)
{
    if (path.isEmpty() || maxBytes < 0)
        return std::nullopt;
    const QByteArray native = path.toLocal8Bit();
    if (native.contains('\0'))
        return std::nullopt;
    // O_NONBLOCK keeps a FIFO planted under the expected name from stalling the open; the
    // type check below then refuses it. The check is made on the opened descriptor, so the
    // file cannot be swapped between the check and the read.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                               (link == FinalLink::refuse ? O_NOFOLLOW : 0)));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    if (st.st_size < 0 || static_cast<int64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return std::nullopt; // shrank while reading: a torn read is no read
        done += n;
    }
    // A file that grew past the size seen by fstat is being written; its bytes are not a
    // consistent document either.
    char extra = 0;
    ssize_t more;
    do {
        more = ::read(fd.get(), &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more != 0)
        return std::nullopt;
    return bytes;
}
