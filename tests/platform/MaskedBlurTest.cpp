// The masked blur against the plain per-pixel Gaussian it stands for.

#include "platform/imaging/MaskedBlur.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace masked_blur_test
{

namespace
{
// The fixed seed gives every case the same opaque pixels, with alpha forced to 0xff and random
// colour bits.
QImage noise(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// The plain per-pixel Gaussian with clamped edges, blended by the mask, inside `region`.
QImage reference(const QImage &source, const QImage &mask, QRect region, double sigma)
{
    QImage out = source;
    // The radius is three sigma rounded up, and at least 1. For example, sigma 2.5 gives ceil(7.5)
    // = 8, so the kernel has 17 taps.
    const int radius = std::max(1, int(std::ceil(sigma * 3.0)));
    std::vector<double> kernel;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-(double(i) * i) / (2.0 * sigma * sigma)));
        sum += kernel.back();
    }
    // Normalising makes the weights sum to 1, so a flat area keeps its value.
    for (double &w : kernel)
        w /= sum;
    const int W = source.width(), H = source.height();
    // Reads byte c of the 4-byte pixel at (x, y). Coordinates are clamped, so taps past a border
    // repeat the edge pixel.
    auto at = [&](int x, int y, int c) {
        return double(source.constScanLine(std::clamp(y, 0, H - 1))[std::clamp(x, 0, W - 1) * 4 + c]);
    };
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const int weight = mask.constScanLine(y)[x];
            if (weight == 0)
                continue;
            for (int c = 0; c < 4; ++c) {
                double acc = 0;
                // The separable kernel is summed as a full 2D product, row by row then weighted
                // vertically. This is exact but costs (2r+1)² reads per channel.
                for (int j = -radius; j <= radius; ++j) {
                    double row = 0;
                    for (int i = -radius; i <= radius; ++i)
                        row += kernel[size_t(i + radius)] * at(x + i, y + j, c);
                    acc += kernel[size_t(j + radius)] * row;
                }
                // The mask byte blends the blur over the source linearly: 255 gives pure blur, and
                // 51 gives 0.2 blur plus 0.8 source.
                const double a = weight / 255.0;
                out.scanLine(y)[x * 4 + c] =
                    uchar(std::clamp(std::lround(acc * a + at(x, y, c) * (1 - a)), 0L, 255L));
            }
        }
    return out;
}
} // namespace

TEST(MaskedBlur, MatchesThePlainPerPixelGaussian)
{
    struct Case {
        const char *name;
        QRect region; // lit in the mask
        double sigma;
    };
    // Regions in the middle, against every border (the clamp), and one wider than the kernel.
    for (const Case c :
         {Case{"middle", QRect(40, 30, 20, 12), 3.0}, Case{"top left corner", QRect(0, 0, 15, 10), 2.5},
          Case{"bottom right corner", QRect(70, 50, 10, 10), 4.0}, Case{"wide", QRect(5, 20, 70, 8), 1.5}}) {
        SCOPED_TRACE(c.name);
        const QImage source = noise(QSize(80, 60), 7);
        QImage mask(source.size(), QImage::Format_Grayscale8);
        mask.fill(0);
        // Within the region, OR-ing with 1 makes every weight odd and so nonzero, while the modulo
        // spreads the weights between partial and full.
        for (int y = c.region.top(); y <= c.region.bottom(); ++y)
            for (int x = c.region.left(); x <= c.region.right(); ++x)
                mask.scanLine(y)[x] = uchar((x * 37 + y * 11) % 256 | 1); // partial and full weights
        QImage blurred = source;
        ASSERT_TRUE(MaskedBlur::apply(blurred, mask, c.region, c.sigma));
        const QImage expected = reference(source, mask, c.region, c.sigma);
        int worst = 0;
        // Every byte of the whole image is compared, so pixels outside the region must also stay
        // exactly as in the source.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width() * 4; ++x)
                worst = std::max(
                    worst, std::abs(int(blurred.constScanLine(y)[x]) - int(expected.constScanLine(y)[x])));
        EXPECT_LE(worst, 1); // float against double sums
    }
}

} // namespace masked_blur_test
