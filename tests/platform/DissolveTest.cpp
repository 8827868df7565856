/*
 * Tests Dissolve::blend on QImages and Dissolve::blendPlanar on yuv420p AVFrames. Helpers build
 * flat-colour images, flat planar frames and gradient pictures, plus a swscale conversion from
 * BGRA to yuv420p. The tests check the weights each amount gives and how out-of-range and NaN
 * amounts clamp. They check that the image blend converts `into` to premultiplied ARGB, and that
 * frames or images of another size or format are refused with `into` left untouched. The last test
 * checks that mixing converted planes stays within 2 of mixing the BGRA pictures and converting
 * the result.
 */
#include "platform/imaging/Dissolve.h"
#include "platform/media/FFmpegPtr.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace dissolve_test
{

namespace
{
// The default size and premultiplied format are those of the second operand the blend tests pass.
// fill sets every pixel, so any sampled point reads the colour.
QImage filled(QRgb colour, QSize size = QSize(40, 64),
              QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

using Frame = ffmpeg::FramePtr;

// av_frame_get_buffer with alignment 0 chooses its own alignment, so rows may be padded; readers
// must step by linesize, not width. Returns null if the buffers cannot be allocated.
Frame planarFrame(QSize size, int format = AV_PIX_FMT_YUV420P)
{
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = size.width();
    frame->height = size.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

// Every sample of each plane set to its value.
Frame flatFrame(QSize size, int y, int cb, int cr)
{
    Frame frame = planarFrame(size);
    const int values[3] = {y, cb, cr};
    for (int plane = 0; plane < 3; ++plane) {
        // yuv420p chroma planes have half the luma rows, rounded up: 63 rows give 32. The memset
        // also fills the padding at the end of each row.
        const int rows = plane == 0 ? size.height() : (size.height() + 1) / 2;
        std::memset(frame->data[plane], values[plane], size_t(frame->linesize[plane]) * size_t(rows));
    }
    return frame;
}

// A picture as the encoder gets it: BGRA to yuv420p with the writer's filter.
Frame toPlanar(const QImage &picture)
{
    Frame frame = planarFrame(picture.size());
    // The source is read as BGRA, the byte order of Qt's 32-bit ARGB formats on a little-endian
    // machine. The gradient pictures are opaque, so being premultiplied does not change their
    // bytes.
    const ffmpeg::SwsPtr sws(sws_getContext(picture.width(), picture.height(), AV_PIX_FMT_BGRA,
                                            picture.width(), picture.height(), AV_PIX_FMT_YUV420P,
                                            SWS_BILINEAR, nullptr, nullptr, nullptr));
    // One packed plane; swscale steps through it by the image's own stride.
    const uint8_t *planes[1] = {picture.constBits()};
    const int strides[1] = {int(picture.bytesPerLine())};
    sws_scale(sws.get(), planes, strides, 0, picture.height(), frame->data, frame->linesize);
    return frame;
}

// Opaque pictures with colour changing across and down, so chroma and luma both vary.
QImage gradient(QSize size, int seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgb((x * 7 + seed * 50) % 256, (y * 5 + x + seed * 90) % 256, (x * y + seed) % 256));
    return image;
}
} // namespace

TEST(Dissolve, BlendsTheStoredValuesByTheAmount)
{
    struct Case {
        double amount;
        QRgb expected;
    };
    // Worked weights at 0.5: red 0 + 0.5·255 = 127.5, rounded to 128; blue 255 + 0.5·(55 − 255) =
    // 155. At 0.25, red is 63.75, which rounds to 64, green 75 and blue 205. Negative amounts and
    // NaN are expected to keep `into`; 7 is expected to give `from`.
    const QRgb a = qRgb(0, 100, 255);
    const QRgb b = qRgb(255, 0, 55);
    for (const Case c : {Case{0.0, a}, Case{1.0, b}, Case{0.5, qRgb(128, 50, 155)},
                         Case{0.25, qRgb(64, 75, 205)}, Case{-3, a}, Case{7, b}, Case{std::nan(""), a}}) {
        SCOPED_TRACE(c.amount);
        // `into` starts as RGB32 while `from` is premultiplied ARGB, and the blend is expected to
        // leave `into` in the premultiplied format.
        QImage into = filled(a, QSize(40, 64), QImage::Format_RGB32);
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        ASSERT_TRUE(Dissolve::blend(into, filled(b), c.amount, &pool));
        EXPECT_EQ(into.format(), QImage::Format_ARGB32_Premultiplied);
        for (const QPoint p : {QPoint(0, 0), QPoint(39, 63), QPoint(17, 30)}) {
            const QRgb got = into.pixel(p);
            // A tolerance of one allows for rounding either way.
            EXPECT_LE(std::abs(qRed(got) - qRed(c.expected)), 1);
            EXPECT_LE(std::abs(qGreen(got) - qGreen(c.expected)), 1);
            EXPECT_LE(std::abs(qBlue(got) - qBlue(c.expected)), 1);
            EXPECT_EQ(qAlpha(got), 255);
        }
    }
}

TEST(Dissolve, FadesTransparencyAndRefusesPicturesOfAnotherSize)
{
    // A fully transparent start mixed halfway with opaque white gives alpha 128 and colour
    // premultiplied by it, so alpha fades with the same weight as the colour.
    QImage into = filled(0u);
    ASSERT_TRUE(Dissolve::blend(into, filled(qRgb(255, 255, 255)), 0.5));
    EXPECT_EQ(into.pixel(3, 3), qPremultiply(qRgba(255, 255, 255, 128)));

    QImage kept = filled(qRgb(1, 2, 3));
    // One column wider is enough to be refused, and the refused blend must leave `kept` as it was.
    EXPECT_FALSE(Dissolve::blend(kept, filled(qRgb(9, 9, 9), QSize(41, 64)), 0.5));
    EXPECT_EQ(kept.pixel(0, 0), qRgb(1, 2, 3));
}

TEST(Dissolve, MixesPlanarFramesSampleBySampleWithTheSameWeights)
{
    struct Case {
        double amount;
        int y, cb, cr; // the mix of (16, 128, 240) and (235, 16, 96)
    };
    // Worked samples at 0.5: luma 16 + 0.5·219 = 125.5, rounded to 126; Cb 128 − 0.5·112 = 72; Cr
    // 240 − 0.5·144 = 168. At 0.25: luma 70.75, rounded to 71, Cb 100, Cr 204.
    for (const Case c :
         {Case{0.0, 16, 128, 240}, Case{1.0, 235, 16, 96}, Case{0.5, 126, 72, 168}, Case{0.25, 71, 100, 204},
          Case{-3, 16, 128, 240}, Case{std::nan(""), 16, 128, 240}}) {
        SCOPED_TRACE(c.amount);
        // Odd sizes: the last chroma column and row cover one luma sample each.
        const QSize size(41, 63);
        Frame into = flatFrame(size, 16, 128, 240);
        const Frame from = flatFrame(size, 235, 16, 96);
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        ASSERT_TRUE(Dissolve::blendPlanar(into.get(), from.get(), c.amount, &pool));
        for (const QPoint p : {QPoint(0, 0), QPoint(40, 62), QPoint(17, 30)}) {
            // Chroma is addressed at half the luma coordinates. The point (40, 62) reads chroma
            // column 20, row 31, the last column and row at this size.
            EXPECT_EQ(into->data[0][p.y() * into->linesize[0] + p.x()], c.y);
            EXPECT_EQ(into->data[1][p.y() / 2 * into->linesize[1] + p.x() / 2], c.cb);
            EXPECT_EQ(into->data[2][p.y() / 2 * into->linesize[2] + p.x() / 2], c.cr);
        }
    }
    // Frames of another size or format are refused and `into` keeps its samples.
    Frame kept = flatFrame(QSize(40, 64), 20, 30, 40);
    EXPECT_FALSE(Dissolve::blendPlanar(kept.get(), flatFrame(QSize(42, 64), 200, 200, 200).get(), 0.5));
    // Same size but with 4:4:4 planes, so only the format differs.
    const Frame other = planarFrame(QSize(40, 64), AV_PIX_FMT_YUV444P);
    EXPECT_FALSE(Dissolve::blendPlanar(kept.get(), other.get(), 0.5));
    // Only the first luma and Cr samples are checked to be untouched.
    EXPECT_EQ(kept->data[0][0], 20);
    EXPECT_EQ(kept->data[2][0], 40);
}

// Mixing two pictures as planes gives the encoder what mixing them as BGRA and converting did.
TEST(Dissolve, PlanarMixMatchesTheBgraMixAsTheEncoderGetsIt)
{
    const QSize size(96, 70);
    const QImage a = gradient(size, 1);
    const QImage b = gradient(size, 2);
    for (const double amount : {0.1, 0.5, 0.83}) {
        SCOPED_TRACE(amount);
        QImage mixed = a.copy();
        ASSERT_TRUE(Dissolve::blend(mixed, b, amount));
        // The reference path mixes as BGRA and then converts the result once.
        const Frame expected = toPlanar(mixed);
        // The tested path converts each picture first and then mixes the planes.
        Frame got = toPlanar(a);
        ASSERT_TRUE(Dissolve::blendPlanar(got.get(), toPlanar(b).get(), amount));
        int worst = 0;
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma extents are half the luma extents, rounded up: 96x70 gives 48x35.
            const QSize extent = plane == 0 ? size : QSize((size.width() + 1) / 2, (size.height() + 1) / 2);
            for (int y = 0; y < extent.height(); ++y)
                for (int x = 0; x < extent.width(); ++x)
                    worst = std::max(worst,
                                     std::abs(int(got->data[plane][y * got->linesize[plane] + x]) -
                                              int(expected->data[plane][y * expected->linesize[plane] + x])));
        }
        // The largest difference over every sample of all three planes may be 2, which covers
        // rounding in the conversions and in the two mixes.
        EXPECT_LE(worst, 2);
    }
}

} // namespace dissolve_test
