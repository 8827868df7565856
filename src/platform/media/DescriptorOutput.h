#pragma once

struct AVIOContext;

// FFmpeg's output through a file descriptor the caller opened (and keeps owning), so a writer
// never lets a muxer open anything by name. Writes go out whole through writeall::toFd: a full
// disk, a file-size limit (EFBIG) or a write that takes nothing fails the muxer's write with
// the system's reason. Seekable, for the index the MP4 muxers write back at the end.
namespace descriptoroutput
{

// A writing context of 256 KiB on `*fd` (read at each write, so it must outlive the context),
// written out only when full or flushed; the disk's writeback of what was written is started
// every few megabytes, so a sync at the end has little left to wait for. Null when out of memory.
AVIOContext *open(int *fd);
// Frees the context and its buffer (without flushing); null is ignored.
void free(AVIOContext **context);

} // namespace descriptoroutput
