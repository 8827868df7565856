#pragma once

#include "platform/media/FFmpegPtr.h"

#include <QSize>

#include <cstdint>
#include <memory>

struct AVBufferPool;

// Recycles 4:2:0 planar pictures (yuv420p) of one size for frames that go to the encoder
// without ever being BGRA: each frame's three planes live in one buffer that returns to the
// pool when the last reference to the frame is dropped (the encoder's included, from any
// thread), so a steady pipeline neither allocates nor faults in fresh pages per frame.
//
// Planes are aligned and padded for libswscale's and x264's vector reads and writes. A recycled
// buffer still holds an earlier picture: the caller overwrites every sample. Changing the size
// lets go of the buffers of the old size as they come back. Thread-safe. Frames may outlive the
// pool.
class PlanarFramePool
{
  public:
    PlanarFramePool();
    ~PlanarFramePool();
    PlanarFramePool(const PlanarFramePool &) = delete;
    PlanarFramePool &operator=(const PlanarFramePool &) = delete;

    // A writable yuv420p frame of `size` (even sizes only), or null when memory runs out or the
    // size is odd or empty.
    ffmpeg::FramePtr acquire(QSize size);
    // Buffers ever made: stays put while a pipeline runs in its steady state.
    uint64_t made() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};
