// Decoded frames into BGRA pictures of any width, whole or in bands: the pixels libswscale makes,
// and nothing written outside the picture's buffer.

#include "platform/media/FrameConverter.h"
#include "platform/media/FFmpegPtr.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <random>
#include <vector>

namespace frame_converter_test
{
namespace
{

constexpr uchar kGuard = 0xAB;

using Frame = ffmpeg::FramePtr;

// A 4:2:0 frame of camera-like samples: gradients with noise.
Frame painted(int width, int height, int format = AV_PIX_FMT_YUV420P)
{
    Frame f(av_frame_alloc());
    f->width = width;
    f->height = height;
    f->format = format;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 32), 0);
    std::mt19937 random(uint32_t(width * 31 + height));
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? (height + 1) / 2 : height); ++y)
            for (int x = 0; x < (p ? (width + 1) / 2 : width); ++x)
                f->data[p][std::ptrdiff_t(y) * f->linesize[p] + x] =
                    uint8_t((x * 3 + y * 5 + p * 70 + int(random() % 40)) & 0xFF);
    return f;
}

// libswscale's own picture of `frame` at width x height, rows aligned and with room to spare.
QImage reference(const AVFrame *frame, int width, int height)
{
    QImage image((width + 31) / 16 * 16, height + 1, QImage::Format_RGB32);
    const ffmpeg::SwsPtr sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width,
                                            height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                            nullptr));
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, strides);
    return image.copy(0, 0, width, height);
}

// A picture in a buffer of its own with guard bytes after it: rows that follow each other without
// padding, or rows aligned and padded to whole blocks of 16 pixels (as few bytes as libswscale's
// writes need), with no spare row either way.
struct Guarded {
    Guarded(int width, int height, bool padded)
        : stride(padded ? (width + 15) / 16 * 64 : width * 4), bytes(size_t(stride) * size_t(height)),
          buffer(bytes + 256 + 64, kGuard),
          start(buffer.data() + (64 - reinterpret_cast<quintptr>(buffer.data()) % 64) % 64),
          image(start, width, height, stride, QImage::Format_ARGB32_Premultiplied)
    {
    }
    bool guardsIntact() const
    {
        return std::all_of(start + bytes, start + bytes + 256, [](uchar b) { return b == kGuard; }) &&
               std::all_of(buffer.begin(), buffer.begin() + (start - buffer.data()),
                           [](uchar b) { return b == kGuard; });
    }
    // The bytes between each row's last pixel and the next row.
    bool paddingIntact() const
    {
        for (int y = 0; y < image.height(); ++y)
            if (!std::all_of(start + std::ptrdiff_t(y) * stride + image.width() * 4,
                             start + std::ptrdiff_t(y + 1) * stride, [](uchar b) { return b == kGuard; }))
                return false;
        return true;
    }
    int stride;
    size_t bytes;
    std::vector<uchar> buffer;
    uchar *start;
    QImage image;
};

bool samePixels(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(FrameConverter, PicturesOfAnyWidthAreLibswscalesAndStayInsideTheirBuffer)
{
    // Widths that are not a multiple of 16 are where libswscale's vector code writes past a row;
    // the same size (its unscaled path) and scaled both.
    const struct {
        int width, height, toWidth, toHeight;
    } cases[] = {
        {16, 32, 16, 32},      {24, 32, 24, 32},   {104, 32, 104, 32},
        {120, 30, 120, 30},    {178, 34, 178, 34}, {1080, 32, 1080, 32},
        {1448, 938, 178, 115}, {64, 48, 104, 77},  {2, 6, 2, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " to " << c.toWidth << "x" << c.toHeight);
        const Frame frame = painted(c.width, c.height);
        const QImage expected = reference(frame.get(), c.toWidth, c.toHeight);
        for (const bool padded : {false, true}) {
            Guarded target(c.toWidth, c.toHeight, padded);
            FrameConverter converter;
            ASSERT_TRUE(converter.convert(frame.get(), target.image));
            EXPECT_TRUE(target.guardsIntact());
            EXPECT_TRUE(samePixels(target.image, expected));
        }
    }
}

TEST(FrameConverter, BandsOfPlanesMakeTheWholePictureAndStayInsideTheirBuffer)
{
    // Bands of 4:2:0 planes converted from the top down, the last one shorter, limited and full
    // range: the picture of the whole frame converted at once by libswscale, in rows padded or
    // not, and nothing written past a row's last pixel.
    const struct {
        int width, height, bandRows, format;
    } cases[] = {{178, 34, 16, AV_PIX_FMT_YUV420P},   {724, 468, 16, AV_PIX_FMT_YUV420P},
                 {724, 468, 16, AV_PIX_FMT_YUVJ420P}, {100, 36, 6, AV_PIX_FMT_YUVJ420P},
                 {24, 10, 10, AV_PIX_FMT_YUV420P},    {2, 6, 4, AV_PIX_FMT_YUV420P}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in bands of " << c.bandRows
                                        << (c.format == AV_PIX_FMT_YUVJ420P ? ", full range" : ""));
        const Frame frame = painted(c.width, c.height, c.format);
        const QImage expected = reference(frame.get(), c.width, c.height);
        for (const bool padded : {false, true}) {
            Guarded target(c.width, c.height, padded);
            FrameConverter converter;
            for (int first = 0; first < c.height; first += c.bandRows) {
                const uint8_t *planes[3] = {frame->data[0] + std::ptrdiff_t(first) * frame->linesize[0],
                                            frame->data[1] + std::ptrdiff_t(first / 2) * frame->linesize[1],
                                            frame->data[2] + std::ptrdiff_t(first / 2) * frame->linesize[2]};
                ASSERT_TRUE(converter.convertBand(planes, frame->linesize, frame->format, first,
                                                  std::min(c.bandRows, c.height - first), target.image));
            }
            EXPECT_TRUE(target.guardsIntact());
            EXPECT_TRUE(target.paddingIntact());
            EXPECT_TRUE(samePixels(target.image, expected));
        }
    }
    // Odd rows or widths, which libswscale filters across rows, and a band past the picture.
    const Frame frame = painted(34, 32);
    FrameConverter converter;
    const uint8_t *planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    Guarded target(34, 32, true), odd(33, 32, true);
    EXPECT_FALSE(converter.convertBand(planes, frame->linesize, frame->format, 1, 4, target.image));
    EXPECT_FALSE(converter.convertBand(planes, frame->linesize, frame->format, 0, 3, target.image));
    EXPECT_FALSE(converter.convertBand(planes, frame->linesize, frame->format, 30, 4, target.image));
    EXPECT_FALSE(converter.convertBand(planes, frame->linesize, frame->format, 0, 4, odd.image));
}

} // namespace frame_converter_test
