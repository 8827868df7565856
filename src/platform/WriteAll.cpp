/*
 * Pushes a whole buffer through a write step: short writes advance the cursor, EINTR is retried,
 * and any other failure returns false; toFd binds the step to ::write.
 */
#include "platform/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace writeall
{

bool through(const WriteStep &step, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = step(at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        at += n;
        // n is positive here, so the cast to size_t cannot wrap.
        size -= size_t(n);
    }
    return true;
}

bool toFd(int fd, const void *data, size_t size)
{
    return through([fd](const char *at, size_t left) { return ::write(fd, at, left); }, data, size);
}

} // namespace writeall
