#include "platform/media/DescriptorOutput.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace
{
constexpr int kBufferSize = 1 << 16;

int writePacket(void *opaque, uint8_t *data, int size)
{
    const int fd = *static_cast<int *>(opaque);
    if (!writeall::toFd(fd, data, size_t(size)))
        return AVERROR(errno);
    return size;
}

int64_t seekOutput(void *opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int *>(opaque);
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
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    AVIOContext *context =
        buffer ? avio_alloc_context(buffer, kBufferSize, 1, fd, nullptr, writePacket, seekOutput) : nullptr;
    if (!context)
        av_free(buffer);
    return context;
}

void free(AVIOContext **context)
{
    if (!context || !*context)
        return;
    av_freep(&(*context)->buffer);
    avio_context_free(context);
}

} // namespace descriptoroutput
