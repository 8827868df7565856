#include "sample/SampleFootage.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace sample
{

namespace
{

constexpr uint32_t kNumberMask = 0xFFFFF;
constexpr int kCodeSamples = 4; // across and down each block's inner half

uint32_t checkOf(uint32_t number)
{
    // A multiplicative hash of the number, so neither all-black nor all-white blocks pass.
    return (((number ^ 0x5A5A5u) * 2654435761u) >> 20) & 0xFFFu;
}

} // namespace

uint32_t frameCodeBits(int64_t number)
{
    const uint32_t n = uint32_t(number) & kNumberMask;
    return (n << 12) | checkOf(n);
}

namespace
{
// The code whose first column starts `fromRight` blocks left of the picture's right edge, or at
// its left edge when negative.
std::optional<int> readCode(const QImage &picture, int fromRight)
{
    if (picture.isNull() || picture.width() < 2 * kFrameCodeColumns || picture.height() < 2 * kFrameCodeRows)
        return std::nullopt;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const double block = image.width() / 20.0;
    const double origin = fromRight < 0 ? 0.0 : image.width() - fromRight * block;
    if (block * kFrameCodeRows > image.height())
        return std::nullopt;
    uint32_t bits = 0;
    for (int k = 0; k < kFrameCodeColumns * kFrameCodeRows; ++k) {
        const int row = k / kFrameCodeColumns;
        const int column = k % kFrameCodeColumns;
        // The inner half of the block (its edges blur under compression and scaling), read at
        // a grid of about 4 x 4 samples: enough to tell black from white, and the same small
        // cost at every picture size to a tool reading every frame it plays.
        const int x0 = int(std::floor(origin + (column + 0.25) * block));
        const int x1 = std::max(x0 + 1, int(std::ceil(origin + (column + 0.75) * block)));
        const int y0 = int(std::floor((row + 0.25) * block));
        const int y1 = std::max(y0 + 1, int(std::ceil((row + 0.75) * block)));
        const int stepX = std::max(1, (x1 - x0) / kCodeSamples), stepY = std::max(1, (y1 - y0) / kCodeSamples);
        long sum = 0;
        long count = 0;
        for (int y = y0 + (y1 - y0) % stepY / 2; y < y1 && y < image.height(); y += stepY) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = x0 + (x1 - x0) % stepX / 2; x < x1 && x < image.width(); x += stepX) {
                sum += qGray(line[x]);
                ++count;
            }
        }
        bits = (bits << 1) | (count > 0 && sum > 128 * count ? 1u : 0u);
    }
    const uint32_t n = bits >> 12;
    if ((bits & 0xFFFu) != checkOf(n))
        return std::nullopt;
    // Back from 20-bit two's complement.
    return (n & 0x80000u) ? int(n) - int(1u << 20) : int(n);
}
} // namespace

std::optional<int> readFrameNumber(const QImage &picture)
{
    return readCode(picture, -1);
}

std::optional<int> readCameraCode(const QImage &picture)
{
    return readCode(picture, kFrameCodeColumns);
}

} // namespace sample
