/*
 * Tests grading of QImages through ColorCube lattices and FrameFilter's gating of that grading.
 * cubeOf builds a cube from a function of the normalised lattice coordinates, testPicture gives a
 * deterministic picture, and maxDifference measures the worst per-channel error. The cases cover
 * identity and constant cubes, intensity blending and clamping, and trilinear interpolation. They
 * also cover premultiplied pixels, rejected tables, and banded threading that must match a
 * single-thread run exactly.
 */
#include "platform/imaging/ColorCube.h"
#include "platform/media/FrameFilter.h"

#include <QRandomGenerator>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>

namespace color_cube_test
{

namespace
{

using Mapping = std::function<void(float r, float g, float b, float *out)>;

// A cube of a dimension whose lattice point (r, g, b) holds mapping(r, g, b), values 0..1.
std::shared_ptr<const ColorCube> cubeOf(int n, const Mapping &mapping)
{
    // Four floats per lattice point, with alpha fixed at 1; blue is the outer loop and red the
    // inner one, so red varies fastest in the table handed to fromRGBA.
    std::vector<float> rgba;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                float out[3];
                // Dividing by n - 1 puts index 0 at 0.0 and index n - 1 at 1.0; for n = 5, index 2
                // maps to 0.5. Every caller here passes n of 2 or more.
                mapping(float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1), out);
                rgba.insert(rgba.end(), {out[0], out[1], out[2], 1.0f});
            }
    // The last argument counts lattice points, not floats: n = 17 gives 4913 points backed by
    // 19652 floats.
    return ColorCube::fromRGBA(n, rgba.data(), size_t(n) * size_t(n) * size_t(n));
}

// Every combination of a spread of channel values, plus random colours.
QImage testPicture(QImage::Format format = QImage::Format_RGB32)
{
    QImage image(64, 80, format);
    // A fixed seed makes the random part of the picture the same on every run.
    QRandomGenerator random(7);
    // Thirteen channel values covering both ends, the middle, and the neighbours of 64, 128 and
    // 255.
    const int steps[] = {0, 1, 2, 17, 63, 64, 127, 128, 129, 191, 200, 254, 255};
    int i = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x, ++i) {
            const int n = int(std::size(steps));
            // The first 13³ = 2197 of the 5120 pixels enumerate every combination, red fastest: i
            // = 14 gives red steps[1], green steps[1], blue steps[0]. The remaining pixels are
            // random opaque colours.
            if (i < n * n * n)
                image.setPixel(x, y, qRgb(steps[i % n], steps[(i / n) % n], steps[i / (n * n)]));
            else
                image.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
        }
    return image;
}

int maxDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Only red, green and blue are compared; alpha is ignored, and both images are read
            // over a's size.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(ColorCube, IdentityCubesKeepEveryColourWithinOneStep)
{
    const QImage source = testPicture();
    // Dimension 2 holds only the corners; 64 has a lattice spacing of 255/63, which never lands on
    // whole channel values.
    for (int n : {2, 17, 33, 64}) {
        SCOPED_TRACE(n);
        QImage picture = source;
        ColorCube::identity(n)->apply(picture, 1.0);
        EXPECT_LE(maxDifference(picture, source), 1);
    }
}

TEST(ColorCube, APureRedCubeTurnsEverythingRedAndDissolvesByIntensity)
{
    const auto red = cubeOf(5, [](float, float, float, float *out) {
        out[0] = 1;
        out[1] = 0;
        out[2] = 0;
    });
    QImage picture = testPicture();
    red->apply(picture, 1.0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(picture.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;

    // Intensity blends the encoded values: graded * i + source * (1 - i).
    struct Case {
        double intensity;
        QRgb expected;
    };
    // Traced for the source (0, 100, 255) against graded (255, 0, 0): at 0.5, red 127.5 becomes
    // 128, green 50, blue 127.5 becomes 128. At 0.25 it gives 63.75, 75 and 191.25. The 1.5 and -1
    // cases expect the full-graded and unchanged results.
    for (const Case c :
         {Case{0.5, qRgb(128, 50, 128)}, Case{0.25, qRgb(64, 75, 191)}, Case{0.0, qRgb(0, 100, 255)},
          Case{1.5, qRgb(255, 0, 0)}, Case{-1, qRgb(0, 100, 255)}}) {
        SCOPED_TRACE(c.intensity);
        QImage one(1, 1, QImage::Format_RGB32);
        one.setPixel(0, 0, qRgb(0, 100, 255));
        red->apply(one, c.intensity);
        const QRgb got = one.pixel(0, 0);
        // One step per channel of slack covers rounding of the blend.
        EXPECT_LE(std::abs(qRed(got) - qRed(c.expected)), 1);
        EXPECT_LE(std::abs(qGreen(got) - qGreen(c.expected)), 1);
        EXPECT_LE(std::abs(qBlue(got) - qBlue(c.expected)), 1);
    }
}

TEST(ColorCube, InterpolatesTrilinearlyInTheFileOrderOfEntries)
{
    // Red out = green in, green out = blue in, blue out = red squared: the order of the
    // entries (red fastest) and the interpolation between lattice points both show.
    const auto cube = cubeOf(3, [](float r, float g, float b, float *out) {
        out[0] = g;
        out[1] = b;
        out[2] = r * r;
    });
    QImage one(1, 1, QImage::Format_RGB32);
    // The red and green outputs are linear in the input, so they come back exact: 200 and 10. Only
    // blue, from r squared, shows interpolation; the exact square of 64 would give about 16, not
    // 32.
    one.setPixel(0, 0, qRgb(64, 200, 10));
    cube->apply(one, 1.0);
    // Red 64 lies at 0.502 of the way from lattice 0 (0) to lattice 1 (0.25): 0.1255 * 255.
    EXPECT_EQ(one.pixel(0, 0), qRgb(200, 10, 32));
}

TEST(ColorCube, GradesPremultipliedPixelsOnTheirStraightColourAndRejectsBadTables)
{
    const auto invert = cubeOf(2, [](float r, float g, float b, float *out) {
        out[0] = 1 - r;
        out[1] = 1 - g;
        out[2] = 1 - b;
    });
    QImage picture(2, 1, QImage::Format_ARGB32_Premultiplied);
    // Half-transparent red: inverting its straight colour should give about (0, 255, 255) at
    // unchanged alpha 128, and the tolerances absorb premultiply rounding.
    picture.setPixel(0, 0, qPremultiply(qRgba(255, 0, 0, 128)));
    // A fully transparent pixel must come back as all zeros.
    picture.setPixel(1, 0, 0u);
    invert->apply(picture, 1.0);
    const QRgb straight = qUnpremultiply(picture.pixel(0, 0));
    EXPECT_EQ(qAlpha(straight), 128);
    EXPECT_LE(qRed(straight), 2);
    EXPECT_GE(qGreen(straight), 253);
    EXPECT_EQ(picture.pixel(1, 0), 0u);

    const float few[4] = {0, 0, 0, 1};
    // Each call must return null: dimension 1, dimension 2 given one point instead of 8, 10 bytes
    // of cube data for dimension 2, and dimension 257.
    EXPECT_EQ(ColorCube::fromRGBA(1, few, 1), nullptr);
    EXPECT_EQ(ColorCube::fromRGBA(2, few, 1), nullptr);
    EXPECT_EQ(ColorCube::fromCubeData(2, QByteArray(10, '\0')), nullptr);
    EXPECT_EQ(ColorCube::fromRGBA(257, few, 1), nullptr);
}

TEST(ColorCube, RowBandsOnThePoolGiveTheSameResultAsOneThread)
{
    const auto cube = cubeOf(17, [](float r, float g, float b, float *out) {
        out[0] = 0.2f + 0.7f * g;
        out[1] = b * b;
        out[2] = 0.5f * (r + b);
    });
    QImage big = testPicture().scaled(640, 480);
    QImage serial = big;
    // No pool and a last argument of 1 give the reference result the banded run is compared
    // against.
    cube->apply(serial, 0.7, nullptr, 1);
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    QImage banded = big;
    // Copies taken before apply must stay unchanged, so the image has to detach before its rows
    // are written.
    const QImage shared = banded; // the picture is detached, not written through a shared copy
    cube->apply(banded, 0.7, &pool);
    // Banded output must equal the serial output exactly, not within a tolerance.
    EXPECT_EQ(banded, serial);
    EXPECT_EQ(shared, big);
}

TEST(FrameFilter, GradesOnlyWhileActiveAndAnnouncesEveryChange)
{
    FrameFilter filter;
    int changes = 0;
    QObject::connect(&filter, &FrameFilter::changed, [&] { ++changes; });
    QImage picture = testPicture();
    const QImage source = picture;
    // With no LUT set, apply reports false and leaves the picture untouched.
    EXPECT_FALSE(filter.apply(picture));
    EXPECT_EQ(picture, source);

    const auto red = cubeOf(2, [](float, float, float, float *out) {
        out[0] = 1;
        out[1] = 0;
        out[2] = 0;
    });
    filter.setLUT(red, 0.0005); // too faint to grade
    EXPECT_FALSE(filter.isActive());
    EXPECT_FALSE(filter.apply(picture));
    // An intensity of 2.0 is stored clamped to 1.0, as the state check shows.
    filter.setLUT(red, 2.0);
    EXPECT_DOUBLE_EQ(filter.state().intensity, 1.0);
    EXPECT_TRUE(filter.apply(picture));
    EXPECT_EQ(picture.pixel(3, 3), qRgb(255, 0, 0));
    filter.setLUT(red, std::nan(""));
    EXPECT_FALSE(filter.isActive());
    filter.clear();
    EXPECT_FALSE(filter.isActive());
    // Three setLUT calls plus clear give four signals and a generation of 4, even though two of
    // the calls leave the filter inactive.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(filter.generation(), 4u);
}

} // namespace color_cube_test
