#include "platform/media/DescriptorOutput.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace
{
// FFmpeg's own file output writes in pieces of this size.
constexpr int kBufferSize = 1 << 18;
// Bytes written between two starts of the disk's writeback.
constexpr int64_t kWritebackStep = int64_t(8) << 20;

struct DescriptorOutputState {
    int *fd;
    int64_t sinceWriteback = 0;
};

int writePacket(void *opaque, uint8_t *data, int size)
{
    auto *output = static_cast<DescriptorOutputState *>(opaque);
    const int fd = *output->fd;
    if (!writeall::toFd(fd, data, size_t(size)))
        return AVERROR(errno);
    // The bytes head for the disk while the next ones are made, so the sync at the end waits
    // only for the last few: the whole file, the pages already on their way skipped, without
    // waiting. A file system that cannot says so here and is synced whole at the end.
    output->sinceWriteback += size;
    if (output->sinceWriteback >= kWritebackStep) {
        output->sinceWriteback = 0;
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return size;
}

int64_t seekOutput(void *opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<DescriptorOutputState *>(opaque)->fd;
    if (whence == AVSEEK_SIZE) {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        const off_t end = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, here, SEEK_SET);
        return end;
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}
} // namespace

namespace descriptoroutput
{

AVIOContext *open(int *fd)
{
    auto *output = new (std::nothrow) DescriptorOutputState{fd};
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    AVIOContext *context = output && buffer ? avio_alloc_context(buffer, kBufferSize, 1, output, nullptr,
                                                                 writePacket, seekOutput)
                                            : nullptr;
    if (!context) {
        av_free(buffer);
        delete output;
        return nullptr;
    }
    // A muxer marks a flush point after every packet, and without this each one would be a write
    // of its own: one system call per video frame.
    context->min_packet_size = kBufferSize;
    return context;
}

void free(AVIOContext **context)
{
    if (!context || !*context)
        return;
    delete static_cast<DescriptorOutputState *>((*context)->opaque);
    av_freep(&(*context)->buffer);
    avio_context_free(context);
}

} // namespace descriptoroutput
