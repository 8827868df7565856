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

    // Four channels of a pixel in one vector, eight pixels at a time in registers over all taps,
    // so the inner loops are straight vector multiply-adds with no clamping and no stores.
    // Every pixel still sums its taps in kernel order, as a per-pixel loop would.
    typedef float v4 __attribute__((vector_size(16)));
    // out[x] = sum over k of kernel[k] * in[k][x], for x in [0, n); in[k] points at tap k's
    // inputs for x = 0.
    auto convolve = [&](const v4 *const *in, v4 *out, int n) {
        const int taps = int(kernel.size());
        int x = 0;
        // Eight independent sums keep the adder busy while each one waits for its last add.
        for (; x + 8 <= n; x += 8) {
            v4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
            for (int k = 0; k < taps; ++k) {
                const float w = kernel[size_t(k)];
                const v4 *i = in[k] + x;
                a0 += w * i[0];
                a1 += w * i[1];
                a2 += w * i[2];
                a3 += w * i[3];
                a4 += w * i[4];
                a5 += w * i[5];
                a6 += w * i[6];
                a7 += w * i[7];
            }
            out[x] = a0;
            out[x + 1] = a1;
            out[x + 2] = a2;
            out[x + 3] = a3;
            out[x + 4] = a4;
            out[x + 5] = a5;
            out[x + 6] = a6;
            out[x + 7] = a7;
        }
        for (; x < n; ++x) {
            v4 a = {0, 0, 0, 0};
            for (int k = 0; k < taps; ++k)
                a += kernel[size_t(k)] * in[k][x];
            out[x] = a;
        }
    };
    const int rw = region.width();
    const int ah = area.height();
    const int taps = 2 * radius + 1;
    std::vector<const v4 *> inputs(static_cast<size_t>(taps));

    // Horizontal pass over the rows of `area`, only for the columns of `region`; pixels beyond
    // the picture's sides repeat its border.
    std::vector<v4> padded(static_cast<size_t>(rw + 2 * radius));
    std::vector<v4> horizontal(size_t(rw) * size_t(ah));
    for (int y = 0; y < ah; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(picture.constScanLine(area.top() + y));
        for (int i = 0; i < rw + 2 * radius; ++i) {
            const uchar *p = row + size_t(std::clamp(region.left() - radius + i, 0, W - 1)) * 4;
            padded[size_t(i)] = v4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
        }
        for (int k = 0; k < taps; ++k)
            inputs[size_t(k)] = padded.data() + k;
        convolve(inputs.data(), horizontal.data() + size_t(y) * size_t(rw), rw);
    }

    // Vertical pass and the mask blend, writing only pixels the mask lights.
    std::vector<v4> column(static_cast<size_t>(rw));
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int k = 0; k < taps; ++k) {
            const int sy = std::clamp(y + k - radius, 0, H - 1);
            // Rows outside `area` only occur when the picture border clamps them into it.
            const int ay = std::clamp(sy - area.top(), 0, ah - 1);
            inputs[size_t(k)] = horizontal.data() + size_t(ay) * size_t(rw);
        }
        convolve(inputs.data(), column.data(), rw);
        const uchar *m = mask.constScanLine(y);
        auto *row = reinterpret_cast<uchar *>(picture.scanLine(y));
        for (int x = 0; x < rw; ++x) {
            const int px = region.left() + x;
            const int weight = m[px];
            if (weight == 0)
                continue;
            const v4 acc = column[size_t(x)];
            uchar *p = row + size_t(px) * 4;
            const float a = weight / 255.0f;
            for (int c = 0; c < 4; ++c)
                p[c] = uchar(std::clamp(std::lround(acc[c] * a + p[c] * (1.0f - a)), 0L, 255L));
        }
    }
    return true;
}
