/*
 * Makes a named muxer's format context and points its output at the owned descriptor; createFormat
 * must precede attachOutput, which writes through `format`.
 */
#include "platform/media/DescriptorMuxer.h"

#include "platform/media/DescriptorOutput.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

DescriptorMuxer::~DescriptorMuxer()
{
    // The format context writes through `io`, so it goes before `io` is freed and the descriptor
    // closed.
    format.reset();
    descriptoroutput::free(&io);
    if (fd >= 0)
        ::close(fd);
}

bool DescriptorMuxer::createFormat(const char *muxer)
{
    AVFormatContext *made = nullptr;
    const int allocated = avformat_alloc_output_context2(&made, nullptr, muxer, nullptr);
    format.reset(made);
    return allocated >= 0 && format;
}

bool DescriptorMuxer::attachOutput()
{
    io = descriptoroutput::open(&fd);
    if (!io)
        return false;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}
