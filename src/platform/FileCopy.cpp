#include "platform/FileCopy.h"

#include "platform/WriteAll.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace filecopy
{

int copy(int from, int to, bool &useCopyFileRange, const Options &options)
{
    std::vector<char> buffer;
    int64_t done = 0;
    while (true) {
        if (options.beforeChunk)
            if (const int stop = options.beforeChunk(done))
                return stop;
        ssize_t n = -1;
        if (useCopyFileRange) {
            n = options.copyRange ? options.copyRange(from, to, options.chunk)
                                  : ::copy_file_range(from, nullptr, to, nullptr, options.chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // These errors mean copy_file_range cannot serve these descriptors: the caller's flag
            // is cleared too, and the same round is retried with read/write from the current
            // offsets.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
                          errno == EBADF)) {
                useCopyFileRange = false; // read/write from where we are
                continue;
            }
            if (n < 0)
                return errno;
        } else {
            // Resizing to the same size again does not reallocate, so the buffer is allocated
            // once.
            buffer.resize(size_t(1) << 20);
            n = ::read(from, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (!writeall::toFd(to, buffer.data(), size_t(n)))
                return errno;
        }
        // Zero bytes is the source's end on either path, and done is left as it is.
        if (n == 0)
            return 0;
        done += n;
        if (options.copied)
            options.copied(n);
    }
}

} // namespace filecopy
