// The export's colour memo gives every pixel what the cube gives it.

#include "viewer/export/ExportColorGrade.h"
#include "platform/imaging/ColorCube.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace export_color_grade_test
{

namespace
{
// Builds a 17-point-per-axis cube of 4913 RGBA entries, red varying fastest, then green, then
// blue; its mapping moves every channel, so a graded picture never equals its source.
std::shared_ptr<const ColorCube> warmCube()
{
    constexpr int n = 17;
    std::vector<float> rgba;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float x = float(r) / (n - 1), y = float(g) / (n - 1), z = float(b) / (n - 1);
                // Worked entry: at x = 0.5, y = 0.5, z = 0 the output is 0.53, 0.25, 0.05 with
                // alpha 1.
                rgba.insert(rgba.end(), {x * 0.9f + 0.08f, y * y, z * 0.7f + x * 0.1f, 1});
            }
    return ColorCube::fromRGBA(n, rgba.data(), size_t(n * n * n));
}

// Makes a 97×61 picture of the named kind; the random kinds draw from a generator seeded by the
// caller, so equal seeds give identical pixels for both the reference and the memo copy.
QImage picture(const char *kind, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(97, 61, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = 0;
            if (std::string(kind) == "noise")
                p = 0xff000000u | (random.generate() & 0xffffffu);
            else if (std::string(kind) == "few colours")
                p = qRgb(40 * (x % 3), 90, 30 * (y % 4));
            else // translucent, premultiplied, with fully transparent ones
                p = qPremultiply(qRgba(int(random.bounded(256)), int(random.bounded(256)),
                                       int(random.bounded(256)), int(random.bounded(4)) * 85));
            image.setPixel(x, y, p);
        }
    return image;
}
} // namespace

// Round 0 fills the grade's memo; round 1 runs the same pictures again, so answers from the memo
// must still match the reference.
TEST(ExportColorGrade, EveryPixelAsTheCubeGradesIt)
{
    const auto cube = warmCube();
    ExportColorGrade grade(cube);
    // One memo through all of them and twice over, so later pictures are answered from it.
    for (int round = 0; round < 2; ++round)
        for (const char *kind : {"noise", "few colours", "translucent"}) {
            SCOPED_TRACE(std::string(kind) + " round " + std::to_string(round));
            const QImage source = picture(kind, 11);
            QImage expected = source;
            // The cube's own apply is the reference that the memo result must equal pixel for
            // pixel.
            cube->apply(expected, 1.0, nullptr, 1);
            QImage memo = source;
            grade.apply(memo);
            EXPECT_TRUE(memo == expected);
            EXPECT_FALSE(memo == source);
        }
}

} // namespace export_color_grade_test
