#include "viewer/media/PlaneShrinker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace plane_shrinker_test
{
namespace
{

// The rounded mean of each 2 x 2 block, sample by sample.
uint8_t meanOf(const uint8_t *src, int stride, int x, int y)
{
    const uint8_t *a = src + ptrdiff_t(2 * y) * stride + 2 * x, *b = a + stride;
    return uint8_t((a[0] + a[1] + b[0] + b[1] + 2) / 4);
}

struct Plane {
    int width = 0, height = 0;
    std::vector<uint8_t> samples; // rows of `width`
    uint8_t at(int x, int y) const { return samples[size_t(y) * size_t(width) + size_t(x)]; }
};

Plane halved(const Plane &p)
{
    Plane h{p.width / 2, p.height / 2, {}};
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            h.samples.push_back(meanOf(p.samples.data(), p.width, x, y));
    return h;
}

uint8_t blend(int a, int b, int weight)
{
    return uint8_t((a * (64 - weight) + b * weight + 32) >> 6);
}

// The filter as its header states it, one sample at a time: halvings while the plane is twice the
// size asked, then bilinear in 64ths, across then down.
Plane shrunk(Plane p, int width, int height)
{
    while (p.width >= 2 * width && p.height >= 2 * height)
        p = halved(p);
    std::vector<std::vector<uint8_t>> across(size_t(p.height), std::vector<uint8_t>(size_t(width)));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto t = PlaneShrinker::tap(x, p.width, width);
            across[size_t(y)][size_t(x)] =
                blend(p.at(t.index, y), p.at(std::min(t.index + 1, p.width - 1), y), t.weight);
        }
    Plane out{width, height, {}};
    for (int y = 0; y < height; ++y) {
        const auto t = PlaneShrinker::tap(y, p.height, height);
        const auto &a = across[size_t(t.index)], &b = across[size_t(std::min(t.index + 1, p.height - 1))];
        for (int x = 0; x < width; ++x)
            out.samples.push_back(blend(a[size_t(x)], b[size_t(x)], t.weight));
    }
    return out;
}

} // namespace

TEST(PlaneShrinker, HalvingAPlaneGivesTheRoundedMeanOfEveryTwoByTwoBlockAndWritesNothingPastItsRows)
{
    // Widths below, at and past the sixteen and the thirty-two samples done at once, and a
    // camera's.
    std::mt19937 random(7);
    for (const int width : {1, 7, 15, 16, 17, 31, 32, 33, 40, 65, 640})
        for (const int height : {1, 3, 480}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            const int srcStride = 2 * width + 24, dstStride = width + 24;
            std::vector<uint8_t> src(size_t(srcStride) * 2 * height);
            for (auto &v : src)
                v = uint8_t(random());
            // Extremes round and do not wrap.
            src[0] = src[1] = src[size_t(srcStride)] = src[size_t(srcStride) + 1] = 255;
            std::vector<uint8_t> dst(size_t(dstStride) * height, 0xAB);
            PlaneShrinker::halve(src.data(), srcStride, dst.data(), dstStride, width, height);
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    wrong += dst[size_t(y) * dstStride + x] != meanOf(src.data(), srcStride, x, y);
                for (int x = width; x < dstStride; ++x)
                    wrong += dst[size_t(y) * dstStride + x] != 0xAB;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(dst[0], 255);
        }
}

TEST(PlaneShrinker, SampleCentresMapOntoSampleCentres)
{
    const struct {
        int i, inputs, outputs;
        PlaneShrinker::Tap expected;
    } cases[] = {
        {0, 4, 2, {0, 32}},           // centre 0.5: halfway between the first two
        {1, 4, 2, {2, 32}},           // centre 2.5
        {0, 3, 2, {0, 16}},           // centre 0.25
        {1, 3, 2, {1, 48}},           // centre 1.75
        {5, 9, 9, {5, 0}},            // the same size: each sample itself
        {0, 1, 1, {0, 0}},            // a single sample
        {639, 1448, 640, {1446, 24}}, // centre 1446.369
        {0, 724, 640, {0, 4}},        // centre 0.066: 4.2 sixty-fourths
        {2, 5, 3, {3, 43}},           // centre 3.667
        {2, 4, 3, {2, 53}},           // centre 2.833
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << " of " << c.outputs << " from " << c.inputs);
        const PlaneShrinker::Tap t = PlaneShrinker::tap(c.i, c.inputs, c.outputs);
        EXPECT_EQ(t.index, c.expected.index);
        EXPECT_EQ(t.weight, c.expected.weight);
    }
}

TEST(PlaneShrinker, ShrinksSampleForSampleAsTheFilterSaysWholeOrInBandsAndWritesOnlyItsRows)
{
    const struct {
        int width, height, toWidth, toHeight;
    } cases[] = {
        {1448, 938, 640, 414}, // a newer car's side camera in a tile of six: one halving, then bilinear
        {724, 469, 640, 414},  // less than half: bilinear alone
        {1280, 960, 600, 450}, {2896, 1876, 640, 414}, // the newer front camera: two halvings, then bilinear
        {1448, 938, 160, 104},                         // a thumbnail: three halvings
        {724, 469, 320, 207},                          // a chroma plane of the tile above
        {33, 20, 33, 20},                              // the same size: a copy
        {17, 9, 5, 3},         {40, 1, 7, 1},          {1, 40, 1, 7},
    };
    std::mt19937 random(11);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << " to " << c.toWidth << " x " << c.toHeight);
        // Camera-like samples: gradients and noise, so neighbours differ.
        Plane source{c.width, c.height, {}};
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                source.samples.push_back(uint8_t((x * 3 + y * 5 + int(random() % 40)) & 0xFF));
        const int srcStride = c.width + 9, dstStride = c.toWidth + 21;
        std::vector<uint8_t> src(size_t(srcStride) * size_t(c.height));
        for (int y = 0; y < c.height; ++y)
            std::copy_n(source.samples.begin() + ptrdiff_t(y) * c.width, c.width,
                        src.begin() + ptrdiff_t(y) * srcStride);
        std::vector<uint8_t> dst(size_t(dstStride) * size_t(c.toHeight), 0xAB);
        PlaneShrinker shrinker;
        ASSERT_TRUE(shrinker.shrink(src.data(), srcStride, c.width, c.height, dst.data(), dstStride,
                                    c.toWidth, c.toHeight));
        const Plane expected = shrunk(source, c.toWidth, c.toHeight);
        int wrong = 0, outside = 0;
        for (int y = 0; y < c.toHeight; ++y) {
            for (int x = 0; x < c.toWidth; ++x)
                wrong += dst[size_t(y) * dstStride + x] != expected.at(x, y);
            for (int x = c.toWidth; x < dstStride; ++x)
                outside += dst[size_t(y) * dstStride + x] != 0xAB;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(outside, 0);

        // The same rows made in bands of five, each written where the caller asks.
        ASSERT_TRUE(shrinker.begin(src.data(), srcStride, c.width, c.height, c.toWidth, c.toHeight));
        std::vector<uint8_t> band(size_t(dstStride) * 5);
        int differing = 0;
        for (int first = 0; first < c.toHeight; first += 5) {
            const int count = std::min(5, c.toHeight - first);
            shrinker.rows(first, count, band.data(), dstStride);
            for (int y = 0; y < count; ++y)
                differing += !std::equal(band.begin() + ptrdiff_t(y) * dstStride,
                                         band.begin() + ptrdiff_t(y) * dstStride + c.toWidth,
                                         dst.begin() + ptrdiff_t(first + y) * dstStride);
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(PlaneShrinker, RefusesToEnlargeAndTakesNewSizesAsTheyCome)
{
    std::vector<uint8_t> src(64 * 48, 100), dst(128 * 96, 7);
    PlaneShrinker shrinker;
    EXPECT_FALSE(shrinker.shrink(src.data(), 64, 64, 48, dst.data(), 128, 128, 48));
    EXPECT_FALSE(shrinker.shrink(src.data(), 64, 64, 48, dst.data(), 128, 64, 96));
    EXPECT_FALSE(shrinker.shrink(src.data(), 64, 64, 48, dst.data(), 128, 0, 10));
    EXPECT_EQ(dst[0], 7) << "nothing written";
    // One instance, sizes one after the other (a view being resized): each is right.
    for (const int width : {32, 20, 48, 32}) {
        const int height = width * 3 / 4;
        ASSERT_TRUE(shrinker.shrink(src.data(), 64, 64, 48, dst.data(), 128, width, height));
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                wrong += dst[size_t(y) * 128 + x] != 100;
        EXPECT_EQ(wrong, 0) << width;
    }
}

} // namespace plane_shrinker_test
