#pragma once

#include <QImage>
#include <QSize>

struct AVFrame;
struct SwsContext;

// Converts decoded frames to 32-bit RGB images of a requested size with libswscale, keeping
// cached scaler contexts. One instance per thread; not thread-safe.
class FrameScaler
{
  public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler &) = delete;
    FrameScaler &operator=(const FrameScaler &) = delete;

    // A null image when the frame cannot be converted. An empty size means the frame's own.
    QImage scale(const AVFrame *frame, const QSize &size);

  private:
    SwsContext *m_resize = nullptr;  // planar YUV to planar YUV of the target size
    SwsContext *m_convert = nullptr; // YUV (or anything) to BGRA
    AVFrame *m_planar = nullptr;     // the resized planar frame, reused
};
