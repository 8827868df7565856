#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// Copies the bytes of one open file into another, each from where it stands, to the end of the
// source (a source that shrinks meanwhile ends early). The data goes through copy_file_range(2),
// so the kernel copies without passing the bytes through this process; read/write takes over
// from where the copy stands when that call does not work here (another file system, an old
// kernel, a file system without it).
//
// Blocks on the disk; any thread. The descriptors stay the caller's.
namespace filecopy
{

struct Options {
    size_t chunk = size_t(8) << 20; // bytes asked of copy_file_range at a time
    // Before each chunk, with the bytes copied so far: non-zero stops the copy and is returned
    // (ECANCELED for a cancel, or an error the caller stands in for the source's).
    std::function<int(int64_t done)> beforeChunk;
    // After each chunk, with its size.
    std::function<void(int64_t bytes)> copied;
    // Tests only: stands in for copy_file_range(2) (-1 with errno set on failure).
    std::function<ssize_t(int from, int to, size_t length)> copyRange;
};

// 0 when the whole source was copied, else what stopped it (an errno or beforeChunk's answer).
// `useCopyFileRange`: whether to try copy_file_range; set to false when it does not work, so a
// caller copying many files tries it once.
int copy(int from, int to, bool &useCopyFileRange, const Options &options);

} // namespace filecopy
