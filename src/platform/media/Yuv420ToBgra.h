#pragma once

#include <cstdint>

// Converts rows of 4:2:0 planes (8-bit, BT.601, limited or full range) into BGRA pixels with the
// arithmetic of libswscale's vectorised unscaled converter: samples in 16-bit lanes with three
// extra bits, multiplied by 13-bit coefficients keeping the high half, summed with saturation
// and clamped to 0..255. Its pictures are libswscale's within a unit or two (tests compare them),
// at a fraction of its cost, and it writes exactly the pixels asked for: nothing past a row's
// last pixel. Each pair of pixels shares a chroma sample, as does each pair of rows.
//
// Immutable after construction; any thread.
class Yuv420ToBgra
{
  public:
    // fullRange: yuvj420p (0..255) rather than yuv420p (16..235, chroma 16..240).
    explicit Yuv420ToBgra(bool fullRange);

    // Writes `rows` rows of `width` BGRA pixels (alpha 255) from planes[0]'s rows (the luma)
    // and planes[1] and planes[2]'s (the chroma, a row for each pair of luma rows, the first
    // shared by rows 0 and 1), `dstStride` bytes apart.
    void convert(const uint8_t *const planes[3], const int strides[3], int width, int rows, uint8_t *dst,
                 int dstStride) const;

  private:
    void convertRow(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, uint8_t *out) const;

    int16_t m_yOffset, m_yCoeff, m_vrCoeff, m_ubCoeff, m_ugCoeff, m_vgCoeff;
};
