#pragma once

#include "platform/media/FFmpegPtr.h"
#include "platform/media/Yuv420ToBgra.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

struct AVFrame;

// Converts decoded video frames, or bands of 4:2:0 planes, into BGRA pictures. Every BGRA
// picture the program makes from video is made here.
//
// Whole frames go through libswscale (bilinear where it scales), under one rule for what it
// writes past a row: its vector writers store whole blocks of 16 pixels, so a row whose width is
// not a multiple of 16 is written up to the end of its last block, 60 bytes past its last pixel
// at most. Two rows are written together, block by block, so that excess may spill neither into
// the next row (it would overwrite pixels already made) nor past the buffer's end: a target is
// written in place only when its rows are aligned and their stride holds whole blocks
// (BgraFramePool's pictures do); any other is made in a spare buffer and copied.
//
// Bands are converted by Yuv420ToBgra, libswscale's arithmetic without its excess, straight
// into the target's rows: a caller that makes the planes band by band converts each band while
// it is still in the cache.
//
// Targets are 32-bit (RGB32, ARGB32 or ARGB32_Premultiplied: opaque video, alpha 255). One
// instance per thread; not thread-safe.
class FrameConverter
{
  public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // Writes `frame` scaled to the target's size into `target`, filling all of it. False,
    // leaving the target as it was, when the frame cannot be converted.
    bool convert(const AVFrame *frame, QImage &target);

    // Converts `rows` rows of a 4:2:0 picture of the target's width (yuv420p or yuvj420p) into
    // target rows [firstRow, firstRow + rows), unscaled: planes[0] is the band's first luma row,
    // planes[1] and planes[2] its first chroma row. The target's width, firstRow and rows are
    // even: the pixels are then the ones convert() makes of the whole picture (at odd sizes
    // libswscale filters the chroma across rows). False for other sizes and formats.
    bool convertBand(const uint8_t *const planes[3], const int strides[3], int format, int firstRow, int rows,
                     QImage &target);

  private:
    // Where libswscale writes the target: the target itself when its rows take whole blocks,
    // else a spare buffer with rows that do; `stride` tells its stride.
    uint8_t *destination(QImage &target, int *stride);
    // Copies what destination() put in the spare buffer into the target.
    void finish(QImage &target, const uint8_t *written, int stride);

    ffmpeg::SwsPtr m_scale; // whole frames to the target's size
    uint8_t *m_spare = nullptr;
    size_t m_spareBytes = 0;
    const Yuv420ToBgra m_limitedRange{false}, m_fullRange{true};
};
