#include "platform/drawing/YUpPainter.h"
#include "platform/drawing/Fonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace y_up_painter_test
{

namespace
{

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

} // namespace

TEST(YUpPainter, RectanglesAreMeasuredFromTheBottomLeft)
{
    QImage image = canvas(100, 50);
    {
        QPainter p(&image);
        YUpPainter up(p, 50);
        EXPECT_EQ(up.rect(10, 5, 20, 10), QRectF(10, 35, 20, 10));
        up.fillRect(10, 5, 20, 10, Qt::white);
    }
    EXPECT_EQ(image.pixelColor(15, 44), QColor(Qt::white)); // 5 units above the bottom edge
    EXPECT_EQ(image.pixelColor(15, 46), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(15, 34), QColor(Qt::black));
}

TEST(YUpPainter, AnglesTurnCounterClockwiseUpwards)
{
    QImage image = canvas(10, 10);
    QPainter p(&image);
    YUpPainter up(p, 10);
    const QPointF top = up.polar(5, 5, 4, std::numbers::pi / 2);
    EXPECT_NEAR(top.x(), 5, 1e-9);
    EXPECT_NEAR(top.y(), 1, 1e-9); // up on the picture is a smaller Qt y
    EXPECT_DOUBLE_EQ(YUpPainter::rotationDegrees(std::numbers::pi / 2), -90);
}

TEST(YUpPainter, ArcsSweepInTheDirectionAsked)
{
    QImage image = canvas(10, 10);
    QPainter p(&image);
    YUpPainter up(p, 10);
    // From the right (0) to the top (π/2): counter-clockwise is the short quarter through the
    // upper right, clockwise the long way through the bottom.
    QPainterPath ccw;
    up.addArc(ccw, 5, 5, 4, 0, std::numbers::pi / 2, false);
    QPainterPath cw;
    up.addArc(cw, 5, 5, 4, 0, std::numbers::pi / 2, true);
    EXPECT_LT(ccw.boundingRect().bottom(), 5.01);    // stays in the upper half
    EXPECT_GT(cw.boundingRect().bottom(), 8.9);      // reaches the bottom of the circle
    EXPECT_NEAR(ccw.currentPosition().y(), 1, 1e-6); // ends at the top
}

TEST(YUpPainter, TextSitsOnItsBaseline)
{
    QImage image = canvas(200, 60);
    {
        QPainter p(&image);
        YUpPainter up(p, 60);
        const QFont font = up.font(30, QFont::Bold);
        up.drawText(10, 20, QStringLiteral("HH"), font, Qt::white);
        const YUpPainter::TextMetrics m = up.measure(font, QStringLiteral("HH"));
        EXPECT_GT(m.width, 30);
        EXPECT_GT(m.ascent, 20);
        EXPECT_GT(m.descent, 2);
    }
    // The baseline is 20 units up: 'H' ink fills rows just above y = 40 and nothing below it.
    int lowestInk = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (qGray(image.pixel(x, y)) > 128)
                lowestInk = y;
    EXPECT_GE(lowestInk, 38);
    EXPECT_LE(lowestInk, 40);
}

TEST(Fonts, SizesAreDevicePixelsWhateverTheDpi)
{
    for (int dpi : {72, 96, 144}) {
        QImage image = canvas(10, 10);
        image.setDotsPerMeterX(std::lround(dpi / 0.0254));
        image.setDotsPerMeterY(std::lround(dpi / 0.0254));
        const QFont font = Fonts::system(40, QFont::Normal, &image);
        const QFontMetricsF m(font, &image);
        // Inter's ascent + descent is about 1.21 em; any sane fallback lies within this range too.
        EXPECT_GT(m.ascent() + m.descent(), 40) << dpi;
        EXPECT_LT(m.ascent() + m.descent(), 60) << dpi;
    }
}

TEST(Fonts, PackagedFamiliesAreLoaded)
{
    Fonts::load();
    if (!Fonts::isLoaded(Fonts::Family::system))
        GTEST_SKIP() << "fonts-inter is not installed";
    EXPECT_EQ(Fonts::systemFamily(), QStringLiteral("Inter"));
    EXPECT_EQ(Fonts::familyForName(QStringLiteral(".AppleSystemUIFont")), Fonts::Family::system);
    EXPECT_EQ(Fonts::familyForName(QStringLiteral("AvenirNext-Bold")), Fonts::Family::avenirNextBold);
    EXPECT_EQ(Fonts::font(Fonts::Family::avenirNextBold, 12).weight(), QFont::Bold);
    if (Fonts::isLoaded(Fonts::Family::monospaced)) {
        EXPECT_EQ(Fonts::monospacedFamily(), QStringLiteral("JetBrains Mono"));
        const QFont mono = Fonts::monospaced(20);
        const QFontMetricsF m(mono);
        EXPECT_DOUBLE_EQ(m.horizontalAdvance(QStringLiteral("1111")),
                         m.horizontalAdvance(QStringLiteral("WWWW")));
    }
}

} // namespace y_up_painter_test
