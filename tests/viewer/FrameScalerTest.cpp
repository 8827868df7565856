#include "viewer/media/FrameScaler.h"
#include "platform/media/FFmpegPtr.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace frame_scaler_test
{
namespace
{

using Frame = ffmpeg::FramePtr;

Frame planar(int width, int height, int format = AV_PIX_FMT_YUV420P)
{
    Frame f(av_frame_alloc());
    f->width = width;
    f->height = height;
    f->format = format;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 32), 0);
    return f;
}

// A camera-like picture: smooth gradients with noise, so neighbouring samples differ.
void paint(AVFrame *f, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int p = 0; p < 3; ++p) {
        const int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[p][ptrdiff_t(y) * f->linesize[p] + x] =
                    uint8_t((x * 3 + y * 5 + p * 70 + random() % 40) & 0xFF);
    }
}

// The rounded mean of each 2 x 2 block, sample by sample.
uint8_t meanOf(const uint8_t *src, int stride, int x, int y)
{
    const uint8_t *a = src + ptrdiff_t(2 * y) * stride + 2 * x, *b = a + stride;
    return uint8_t((a[0] + a[1] + b[0] + b[1] + 2) / 4);
}

// Pixels of two pictures of one size that differ.
int differingPixels(const QImage &a, const QImage &b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// For each plane of two 4:2:0 frames of `width` x `height`, the samples that differ.
void expectSamePlanes(const AVFrame *a, const AVFrame *b, int width, int height)
{
    for (int p = 0; p < 3; ++p) {
        const int w = p ? (width + 1) / 2 : width, h = p ? (height + 1) / 2 : height;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += a->data[p][ptrdiff_t(y) * a->linesize[p] + x] !=
                         b->data[p][ptrdiff_t(y) * b->linesize[p] + x];
        EXPECT_EQ(wrong, 0) << "plane " << p;
    }
}

// libswscale's conversion of 4:2:0 planes of the picture's size to BGRA, rows aligned and with
// room to spare.
QImage converted(const AVFrame *planes)
{
    QImage image((planes->width + 31) / 16 * 16, planes->height + 1, QImage::Format_RGB32);
    const ffmpeg::SwsPtr sws(sws_getContext(planes->width, planes->height, AVPixelFormat(planes->format),
                                            planes->width, planes->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr));
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), planes->data, planes->linesize, 0, planes->height, dst, strides);
    return image.copy(0, 0, planes->width, planes->height);
}

} // namespace

TEST(FrameScaler, APictureIsItsShrunkPlanesConvertedAtEverySize)
{
    // Shrinking and converting in one pass gives the picture of the two steps one after the
    // other: the planes shrunk whole (the mean of each block at half or an odd half, the plane
    // shrinker at other sizes of a preview), then converted whole by libswscale. Sizes that are
    // half, not half, odd and not multiples of 16 wide.
    const struct {
        int width, height, toWidth, toHeight;
        FrameScaler::Shrink shrink;
    } cases[] = {
        {1280, 960, 640, 480, FrameScaler::Shrink::bilinear},
        {1280, 960, 640, 480, FrameScaler::Shrink::preview},
        {1448, 938, 724, 468, FrameScaler::Shrink::preview},
        {1448, 938, 516, 334, FrameScaler::Shrink::preview},
        {1448, 938, 601, 389, FrameScaler::Shrink::preview},
        {100, 60, 36, 22, FrameScaler::Shrink::preview},
        {2896, 1876, 602, 390, FrameScaler::Shrink::preview},
    };
    for (const auto &c : cases) {
        const bool preview = c.shrink == FrameScaler::Shrink::preview;
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.toWidth << "x"
                                        << c.toHeight << (preview ? " previewing" : ""));
        const Frame frame = planar(c.width, c.height);
        paint(frame.get(), 13);
        const Frame planes = planar(c.toWidth, c.toHeight);
        const int spareX = c.width - 2 * c.toWidth, spareY = c.height - 2 * c.toHeight;
        const bool half =
            spareX >= 0 && spareY >= 0 && spareX <= (preview ? 3 : 0) && spareY <= (preview ? 3 : 0);
        for (int p = 0; p < 3; ++p) {
            const int w = p ? (c.toWidth + 1) / 2 : c.toWidth, h = p ? (c.toHeight + 1) / 2 : c.toHeight;
            if (half) {
                PlaneShrinker::halve(frame->data[p], frame->linesize[p], planes->data[p], planes->linesize[p],
                                     w, h);
            } else if (preview) {
                PlaneShrinker shrinker;
                ASSERT_TRUE(shrinker.shrink(
                    frame->data[p], frame->linesize[p], p ? (c.width + 1) / 2 : c.width,
                    p ? (c.height + 1) / 2 : c.height, planes->data[p], planes->linesize[p], w, h));
            }
        }
        FrameScaler scaler(8, c.shrink);
        const QImage shown = scaler.scale(frame.get(), QSize(c.toWidth, c.toHeight));
        ASSERT_EQ(shown.size(), QSize(c.toWidth, c.toHeight));
        EXPECT_EQ(differingPixels(shown, converted(planes.get())), 0);
        // Asked to keep them, the pass leaves the shrunk planes behind too, where it makes them
        // band by band (even sizes shrunk by halving or the plane shrinker).
        const Frame keep = planar(c.toWidth, c.toHeight);
        bool kept = false;
        const QImage again = scaler.scale(frame.get(), QSize(c.toWidth, c.toHeight), keep.get(), &kept);
        EXPECT_EQ(differingPixels(again, shown), 0);
        EXPECT_EQ(kept, (half || preview) && c.toWidth % 2 == 0 && c.toHeight % 2 == 0);
        if (kept)
            expectSamePlanes(keep.get(), planes.get(), c.toWidth, c.toHeight);
    }
}

TEST(FrameScaler, AFrameAtItsOwnSizeIsOnlyConverted)
{
    // A frame kept already shrunk to its tile, or a camera shown at its own size: the picture is
    // libswscale's conversion of its planes, limited and full range, at even sizes (the bands'
    // row converter) and odd ones.
    const struct {
        int width, height, format;
    } cases[] = {{444, 332, AV_PIX_FMT_YUV420P},
                 {724, 468, AV_PIX_FMT_YUVJ420P},
                 {178, 34, AV_PIX_FMT_YUV420P},
                 {101, 35, AV_PIX_FMT_YUV420P}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        const Frame frame = planar(c.width, c.height, c.format);
        paint(frame.get(), 7);
        for (const auto shrink : {FrameScaler::Shrink::bilinear, FrameScaler::Shrink::preview}) {
            FrameScaler scaler(8, shrink);
            const QImage shown = scaler.scale(frame.get(), QSize(c.width, c.height));
            ASSERT_EQ(shown.size(), QSize(c.width, c.height));
            EXPECT_EQ(differingPixels(shown, converted(frame.get())), 0);
        }
    }
}

TEST(FrameScaler, AFrameShownAtHalfItsSizeIsTheMeanOfEachBlockInEveryPlane)
{
    // A 1280 x 960 camera in a 640 x 480 tile: the BGRA picture is the one the halved planes
    // convert to, and the planar path (backwards play keeps its frames that way) holds those planes.
    const Frame frame = planar(1280, 960);
    paint(frame.get(), 3);
    const Frame halved = planar(640, 480);
    for (int p = 0; p < 3; ++p) {
        const int w = p ? 320 : 640, h = p ? 240 : 480;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                halved->data[p][ptrdiff_t(y) * halved->linesize[p] + x] =
                    meanOf(frame->data[p], frame->linesize[p], x, y);
    }
    FrameScaler shrinking, converting;
    const QImage shown = shrinking.scale(frame.get(), QSize(640, 480));
    const QImage expected = converting.scale(halved.get(), QSize(640, 480));
    ASSERT_EQ(shown.size(), QSize(640, 480));
    ASSERT_EQ(expected.size(), QSize(640, 480));
    EXPECT_EQ(differingPixels(shown, expected), 0);

    const Frame kept = planar(640, 480);
    ASSERT_TRUE(shrinking.scaleToPlanar(frame.get(), kept.get()));
    expectSamePlanes(kept.get(), halved.get(), 640, 480);
}

TEST(FrameScaler, APreviewShrinksEveryPlaneWithThePlaneShrinker)
{
    // A newer car's 1448 x 938 camera in a 640 x 414 tile, not half its size: the planes are those
    // the shrinker makes, in the BGRA picture and kept as planes alike.
    const Frame frame = planar(1448, 938);
    paint(frame.get(), 9);
    const Frame expected = planar(640, 414);
    PlaneShrinker luma, chroma;
    ASSERT_TRUE(luma.shrink(frame->data[0], frame->linesize[0], 1448, 938, expected->data[0],
                            expected->linesize[0], 640, 414));
    for (int p = 1; p <= 2; ++p)
        ASSERT_TRUE(chroma.shrink(frame->data[p], frame->linesize[p], 724, 469, expected->data[p],
                                  expected->linesize[p], 320, 207));
    FrameScaler preview(8, FrameScaler::Shrink::preview), converting;
    const QImage shown = preview.scale(frame.get(), QSize(640, 414));
    const QImage fromPlanes = converting.scale(expected.get(), QSize(640, 414));
    ASSERT_EQ(shown.size(), QSize(640, 414));
    EXPECT_EQ(differingPixels(shown, fromPlanes), 0);

    const Frame kept = planar(640, 414);
    ASSERT_TRUE(preview.scaleToPlanar(frame.get(), kept.get()));
    expectSamePlanes(kept.get(), expected.get(), 640, 414);
}

TEST(FrameScaler, APreviewOfAnOddHalfHalvesAllButTheLastRows)
{
    // A newer car's 1448 x 938 camera in a 724 x 469 tile is made 724 x 468 (even sizes): the
    // mean of each block of its first 936 rows, in every plane; the general scaler does not crop.
    const Frame frame = planar(1448, 938);
    paint(frame.get(), 11);
    FrameScaler preview(8, FrameScaler::Shrink::preview), general;
    const Frame kept = planar(724, 468), scaled = planar(724, 468);
    ASSERT_TRUE(preview.scaleToPlanar(frame.get(), kept.get()));
    ASSERT_TRUE(general.scaleToPlanar(frame.get(), scaled.get()));
    for (int p = 0; p < 3; ++p) {
        const int w = p ? 362 : 724, h = p ? 234 : 468;
        int wrong = 0, differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t mean = meanOf(frame->data[p], frame->linesize[p], x, y);
                wrong += kept->data[p][ptrdiff_t(y) * kept->linesize[p] + x] != mean;
                differing += scaled->data[p][ptrdiff_t(y) * scaled->linesize[p] + x] != mean;
            }
        EXPECT_EQ(wrong, 0) << "plane " << p;
        EXPECT_GT(differing, 0) << "plane " << p;
    }
    EXPECT_EQ(preview.scale(frame.get(), QSize(724, 468)).size(), QSize(724, 468));
}

TEST(FrameScaler, OtherSizesAndRangesStillShrinkThroughTheGeneralScaler)
{
    // Not an exact half, an odd half, or a full-range target of a limited-range frame: each is
    // shrunk (and converted) as before, to the size asked.
    const struct {
        int width, height, toWidth, toHeight, targetFormat;
    } cases[] = {
        {1280, 960, 608, 456, AV_PIX_FMT_YUV420P},
        {1282, 962, 641, 481, AV_PIX_FMT_YUV420P},
        {1280, 960, 640, 480, AV_PIX_FMT_YUVJ420P},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " to " << c.toWidth);
        const Frame frame = planar(c.width, c.height);
        paint(frame.get(), 5);
        FrameScaler scaler;
        EXPECT_EQ(scaler.scale(frame.get(), QSize(c.toWidth, c.toHeight)).size(),
                  QSize(c.toWidth, c.toHeight));
        const Frame target = planar(c.toWidth, c.toHeight, c.targetFormat);
        EXPECT_TRUE(scaler.scaleToPlanar(frame.get(), target.get()));
    }
    // A full-range target is converted, not copied: its black is 0 where the frame's is 16.
    const Frame black = planar(64, 64);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 32 : 64); ++y)
            std::fill_n(black->data[p] + ptrdiff_t(y) * black->linesize[p], p ? 32 : 64,
                        uint8_t(p ? 128 : 16));
    const Frame full = planar(32, 32, AV_PIX_FMT_YUVJ420P);
    FrameScaler scaler;
    ASSERT_TRUE(scaler.scaleToPlanar(black.get(), full.get()));
    EXPECT_LE(full->data[0][0], 2);
}

} // namespace frame_scaler_test
