#include "platform/imaging/MaskedBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::vector<float> gaussianKernel(double sigma, int &radius)
{
    radius = std::max(1, int(std::ceil(sigma * 3.0)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(double(i) * i) / (2.0 * sigma * sigma));
        kernel[size_t(i + radius)] = float(w);
        sum += w;
    }
    for (float &w : kernel)
        w = float(w / sum);
    return kernel;
}
} // namespace

bool MaskedBlur::apply(QImage &picture, const QImage &mask, QRect region, double sigma)
{
    const auto format = picture.format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 &&
        format != QImage::Format_RGB32)
        return false;
    if (mask.format() != QImage::Format_Grayscale8 || mask.size() != picture.size())
        return false;
    if (!(sigma > 0) || !std::isfinite(sigma))
        return false;
    const int W = picture.width();
    const int H = picture.height();
    region = region.intersected(QRect(0, 0, W, H));
    if (region.isEmpty())
        return false;

    int radius = 0;
    const std::vector<float> kernel = gaussianKernel(sigma, radius);
    // Source area the blur of `region` needs: the region grown by the kernel, clamped to the
    // picture (the clamp below repeats the border for anything beyond it).
    const QRect area = region.adjusted(-radius, -radius, radius, radius).intersected(QRect(0, 0, W, H));

    // Horizontal pass over the rows of `area`, only for the columns of `region`.
    const int rw = region.width();
    const int ah = area.height();
    std::vector<float> horizontal(size_t(rw) * size_t(ah) * 4);
    for (int y = 0; y < ah; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(picture.constScanLine(area.top() + y));
        float *out = horizontal.data() + size_t(y) * size_t(rw) * 4;
        for (int x = 0; x < rw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const int cx = region.left() + x;
            for (int k = -radius; k <= radius; ++k) {
                const int sx = std::clamp(cx + k, 0, W - 1);
                const float w = kernel[size_t(k + radius)];
                const uchar *p = row + size_t(sx) * 4;
                acc[0] += w * p[0];
                acc[1] += w * p[1];
                acc[2] += w * p[2];
                acc[3] += w * p[3];
            }
            std::copy(acc, acc + 4, out + size_t(x) * 4);
        }
    }

    // Vertical pass and the mask blend, writing only pixels the mask lights.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const uchar *m = mask.constScanLine(y);
        auto *row = reinterpret_cast<uchar *>(picture.scanLine(y));
        for (int x = 0; x < rw; ++x) {
            const int px = region.left() + x;
            const int weight = m[px];
            if (weight == 0)
                continue;
            float acc[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const int sy = std::clamp(y + k, 0, H - 1);
                // Rows outside `area` only occur when the picture border clamps them into it.
                const int ay = std::clamp(sy - area.top(), 0, ah - 1);
                const float w = kernel[size_t(k + radius)];
                const float *h = horizontal.data() + (size_t(ay) * size_t(rw) + size_t(x)) * 4;
                acc[0] += w * h[0];
                acc[1] += w * h[1];
                acc[2] += w * h[2];
                acc[3] += w * h[3];
            }
            uchar *p = row + size_t(px) * 4;
            const float a = weight / 255.0f;
            for (int c = 0; c < 4; ++c)
                p[c] = uchar(std::clamp(std::lround(acc[c] * a + p[c] * (1.0f - a)), 0L, 255L));
        }
    }
    return true;
}
