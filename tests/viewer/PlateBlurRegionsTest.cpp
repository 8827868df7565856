// Plates blurred region by region: the same pixels as one blur over the box around all of them.

#include "viewer/export/PlateBlur.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>

namespace plate_blur_regions_test
{

namespace
{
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

PlateTrack track(QRectF rect)
{
    PlateTrack t;
    t.cameraLabel = QStringLiteral("Front");
    t.keyframes.push_back({rect, MediaTime::zero()});
    return t;
}

} // namespace

TEST(PlateBlur, RegionsFollowThePlatesUnlessTheyReachEachOther)
{
    struct Case {
        const char *name;
        std::vector<QRectF> plates;
        double sigma;
        size_t regions;
    };
    // Sigma 10 reaches 30 pixels.
    for (const Case &c : std::vector<Case>{
             {"one plate", {QRectF(100, 100, 40, 20)}, 10, 1},
             {"far apart", {QRectF(100, 100, 40, 20), QRectF(300, 100, 40, 20)}, 10, 2},
             {"within reach", {QRectF(100, 100, 40, 20), QRectF(160, 100, 40, 20)}, 10, 1},
             {"a chain merges",
              {QRectF(100, 100, 40, 20), QRectF(160, 100, 40, 20), QRectF(220, 100, 40, 20)},
              10,
              1},
             {"far at a small sigma", {QRectF(100, 100, 40, 20), QRectF(160, 100, 40, 20)}, 3, 2},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<PlateBlur::Area> areas;
        for (const QRectF &r : c.plates)
            areas.push_back({r, BlurShape::rectangle});
        const std::vector<QRect> regions = PlateBlur::blurRegions(areas, c.sigma);
        EXPECT_EQ(regions.size(), c.regions);
        // Every plate lies inside one region.
        for (const QRectF &r : c.plates)
            EXPECT_TRUE(std::any_of(regions.begin(), regions.end(),
                                    [&](const QRect &g) { return g.contains(r.toAlignedRect()); }));
    }
}

TEST(PlateBlur, TwoPlatesApartBlurAsEachAlone)
{
    // Two plates on opposite sides: blurred together (two regions) they give the pixels of
    // blurring each plate on its own, one after the other.
    const QImage source = noise(QSize(320, 180), 3);
    const PlateTrack left = track(QRectF(0.1, 0.4, 0.15, 0.1));
    const PlateTrack right = track(QRectF(0.7, 0.45, 0.15, 0.1));
    QImage together = source;
    ASSERT_TRUE(PlateBlur::blurPlates(together, "Front", QSizeF(1920, 1080), {left, right}, 0.0));
    QImage apart = source;
    ASSERT_TRUE(PlateBlur::blurPlates(apart, "Front", QSizeF(1920, 1080), {left}, 0.0));
    ASSERT_TRUE(PlateBlur::blurPlates(apart, "Front", QSizeF(1920, 1080), {right}, 0.0));
    EXPECT_TRUE(together == apart);
    EXPECT_FALSE(together == source);
}

} // namespace plate_blur_regions_test
