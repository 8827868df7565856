#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

struct AVFrame;
struct SwsContext;

// Converts decoded video frames into BGRA pictures with libswscale, scaling to the target
// picture's size (bilinear), keeping one cached scaler context. One instance per thread.
class FrameConverter
{
  public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // Writes `frame` into `target` (ARGB32_Premultiplied; opaque video), filling all of it.
    // False, leaving the target as it was, when the frame cannot be converted.
    bool convert(const AVFrame *frame, QImage &target);

  private:
    SwsContext *m_sws = nullptr;
    uint8_t *m_spare = nullptr; // pictures whose width the converter's blocks overrun
    size_t m_spareBytes = 0;
};
