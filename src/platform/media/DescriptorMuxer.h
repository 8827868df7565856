#pragma once

#include "platform/media/FFmpegPtr.h"

struct AVIOContext;

// A muxer that writes through a file descriptor it owns (see descriptoroutput): the descriptor,
// the output context on it and the format context writing through that, released in the reverse
// order when it goes. A writer keeps its muxing state in a type derived from it.
struct DescriptorMuxer {
    int fd = -1;               // owned
    AVIOContext *io = nullptr; // owned: freed with descriptoroutput::free
    ffmpeg::OutputPtr format;  // writes through `io`

    DescriptorMuxer() = default;
    DescriptorMuxer(const DescriptorMuxer &) = delete;
    DescriptorMuxer &operator=(const DescriptorMuxer &) = delete;
    ~DescriptorMuxer();

    // Makes the format context of the named FFmpeg muxer ("mp4", "ipod"); false when there is none.
    bool createFormat(const char *muxer);
    // Points the format's output at the descriptor; false when out of memory.
    bool attachOutput();
};
