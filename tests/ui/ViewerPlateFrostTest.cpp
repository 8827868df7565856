// The blur preview's frosted shapes as pure functions: which part of the tile's frame a shape
// samples, the shapes and their outlines, and that painting blurs inside the shape only.
#include "ui/viewer/PlateFrost.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <tuple>

namespace viewer_plate_frost_test
{

using namespace platefrost;

namespace
{

// Black and white squares of `cell` pixels: as sharp as a picture gets.
QImage frostChecker(QSize size, int cell)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, ((x / cell + y / cell) % 2) ? 0xffffffffu : 0xff000000u);
    return img;
}

// How far the pixels of `r` lie from their mean grey, on average.
double frostSpread(const QImage &img, const QRect &r)
{
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double g = qGray(img.pixel(x, y));
            sum += g;
            sum2 += g * g;
            ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

} // namespace

TEST(ViewerPlateFrost, APatchSamplesThePictureUnderTheShapeWithAMargin)
{
    struct Case {
        const char *name;
        QRectF shape;
        QRectF imageInView;
        QSize imageSize;
        QRect source; // expected, image pixels
    } cases[] = {
        // The image drawn 1:1 at the view's origin: the shape plus two cells (12 points) around.
        {"one to one", {100, 50, 60, 30}, {0, 0, 400, 300}, {400, 300}, {88, 38, 84, 54}},
        // A frame at twice the view's size (a tile showing the main view's frame), drawn filling
        // a tile that crops it at the top: pixels counted in the frame.
        {"scaled and cropped", {100, 50, 60, 30}, {0, -20, 400, 300}, {800, 600}, {176, 116, 168, 108}},
        // At the frame's corner: cut to the frame.
        {"at the corner", {-30, -30, 60, 40}, {0, 0, 400, 300}, {400, 300}, {0, 0, 42, 22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = patchFor(c.shape, c.imageInView, c.imageSize);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->source, c.source);
        // The target is where those pixels are drawn in the view.
        const double s = c.imageInView.width() / c.imageSize.width();
        EXPECT_NEAR(p->target.x(), c.imageInView.x() + c.source.x() * s, 1e-9);
        EXPECT_NEAR(p->target.y(), c.imageInView.y() + c.source.y() * s, 1e-9);
        EXPECT_NEAR(p->target.width(), c.source.width() * s, 1e-9);
        // One cell per 6 view points, never more than the pixels.
        EXPECT_EQ(p->cells.width(),
                  std::min(c.source.width(), int(std::ceil(p->target.width() / kFrostCell))));
    }
    // A shape outside the frame, or no frame: nothing to sample.
    EXPECT_FALSE(patchFor({500, 400, 20, 20}, {0, 0, 400, 300}, {400, 300}));
    EXPECT_FALSE(patchFor({10, 10, 20, 20}, {0, 0, 400, 300}, {}));
    EXPECT_FALSE(patchFor({10, 10, 0, 20}, {0, 0, 400, 300}, {400, 300}));
}

TEST(ViewerPlateFrost, ShapesAreEllipsesOrRoundedRectanglesWithTheOutlineInside)
{
    const QRectF r(10, 20, 80, 40);
    // Rounded rectangle of radius 4: the corner pixel itself is outside, a point 4 in is inside.
    const QPainterPath rect = shapePath(r, BlurShape::rectangle);
    EXPECT_FALSE(rect.contains(QPointF(10.3, 20.3)));
    EXPECT_TRUE(rect.contains(QPointF(14, 24)));
    EXPECT_TRUE(rect.contains(QPointF(11, 40)));
    EXPECT_EQ(rect.boundingRect(), r);
    // Ellipse: inscribed; the rectangle's corner region is outside.
    const QPainterPath ellipse = shapePath(r, BlurShape::ellipse);
    EXPECT_FALSE(ellipse.contains(QPointF(14, 24)));
    EXPECT_TRUE(ellipse.contains(r.center()));
    EXPECT_TRUE(ellipse.contains(QPointF(11, 40)));
    // The 1-point outline runs half a point inside the edge, so its stroke stays in the shape.
    for (BlurShape s : {BlurShape::rectangle, BlurShape::ellipse}) {
        const QRectF b = outlinePath(r, s).boundingRect();
        EXPECT_NEAR(b.left(), 10.5, 1e-9);
        EXPECT_NEAR(b.top(), 20.5, 1e-9);
        EXPECT_NEAR(b.right(), 89.5, 1e-9);
        EXPECT_NEAR(b.bottom(), 59.5, 1e-9);
    }
    EXPECT_TRUE(outlinePath(QRectF(0, 0, 0.5, 10), BlurShape::rectangle).isEmpty());
}

TEST(ViewerPlateFrost, PaintingBlursInsideTheShapeAndLeavesTheRestAlone)
{
    const QImage picture = frostChecker(QSize(320, 180), 2);
    for (BlurShape shape : {BlurShape::rectangle, BlurShape::ellipse}) {
        SCOPED_TRACE(shape == BlurShape::ellipse ? "ellipse" : "rectangle");
        QImage canvas = picture.copy();
        const QRectF where(100, 60, 90, 50);
        FrostCache cache;
        {
            QPainter p(&canvas);
            paintFrostedShapes(p, {{where, shape}}, picture, QRectF(0, 0, 320, 180), &cache);
        }
        // Inside: the sharp squares are smoothed away (the tint lifts them a little too).
        const QRect inside = QRectF(where.center() - QPointF(15, 8), QSizeF(30, 16)).toRect();
        EXPECT_GT(frostSpread(picture, inside), 100);
        EXPECT_LT(frostSpread(canvas, inside), 25);
        // Outside the shape's rectangle (and its antialiased edge): every pixel unchanged.
        const QRect edge = where.toAlignedRect().adjusted(-1, -1, 1, 1);
        int changedOutside = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (!edge.contains(x, y) && canvas.pixel(x, y) != picture.pixel(x, y))
                    ++changedOutside;
        EXPECT_EQ(changedOutside, 0);
        // A second paint of the same frame reuses the blurred patch.
        EXPECT_EQ(cache.size(), 1u);
        {
            QPainter p(&canvas);
            paintFrostedShapes(p, {{where, shape}}, picture, QRectF(0, 0, 320, 180), &cache);
        }
        EXPECT_EQ(cache.size(), 1u);
    }
    // The frost is the picture blurred under a light veil, not a veil alone: a dark picture
    // stays dark under it, a bright one bright.
    for (const auto &[dark, bright, below] :
         {std::tuple{0x00u, 0x40u, true}, std::tuple{0xc0u, 0xffu, false}}) {
        QImage tone(QSize(120, 80), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < tone.height(); ++y)
            for (int x = 0; x < tone.width(); ++x) {
                const uint v = (x + y) % 2 ? bright : dark;
                tone.setPixel(x, y, qRgb(int(v), int(v), int(v)));
            }
        QImage out = tone.copy();
        {
            QPainter p(&out);
            paintFrostedShapes(p, {{QRectF(20, 20, 80, 40), BlurShape::ellipse}}, tone, QRectF(0, 0, 120, 80),
                               nullptr);
        }
        const int grey = qGray(out.pixel(60, 40));
        if (below)
            EXPECT_LT(grey, 110);
        else
            EXPECT_GT(grey, 200);
    }
    // Without a frame the tint alone covers the shape.
    QImage canvas = picture.copy();
    {
        QPainter p(&canvas);
        paintFrostedShapes(p, {{QRectF(10, 10, 60, 40), BlurShape::rectangle}}, QImage(), QRectF(), nullptr);
    }
    EXPECT_LT(frostSpread(canvas, QRect(25, 20, 30, 20)), 60);
}

TEST(ViewerPlateFrost, ABlurredPatchIsSmoothAndKeepsTheMeanColour)
{
    const QImage picture = frostChecker(QSize(200, 100), 1);
    const auto p = patchFor(QRectF(50, 20, 100, 60), QRectF(0, 0, 200, 100), QSize(200, 100));
    ASSERT_TRUE(p);
    const QImage small = blurredPatch(picture, *p);
    ASSERT_EQ(small.size(), p->cells);
    EXPECT_LT(frostSpread(small, small.rect()), 20);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            sum += qGray(small.pixel(x, y));
    EXPECT_NEAR(sum / (small.width() * small.height()), 127.5, 20);
    EXPECT_TRUE(blurredPatch(QImage(), *p).isNull());
}

} // namespace viewer_plate_frost_test
