#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

// Writing every byte of a buffer: short writes are continued and interrupted ones retried.
// A write that takes nothing is a full disk (ENOSPC), never a reason to try again, so a file
// system that stops taking bytes ends the write instead of spinning for ever. A write past the
// process's file-size limit fails with EFBIG (every program ignores SIGXFSZ: FileSizeLimit.h).
//
// Blocks on the descriptor; any thread.
namespace writeall
{

// One step of a write, as ::write(2) answers it: bytes taken, or -1 with errno.
using WriteStep = std::function<ssize_t(const char *data, size_t size)>;

// True when every byte went out; otherwise false with errno set (ENOSPC for a write that took
// nothing).
bool through(const WriteStep &step, const void *data, size_t size);
// The same through ::write on `fd`.
bool toFd(int fd, const void *data, size_t size);

} // namespace writeall
