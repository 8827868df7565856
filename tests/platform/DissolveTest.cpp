#include "platform/imaging/Dissolve.h"

#include <QThreadPool>
#include <gtest/gtest.h>

namespace dissolve_test
{

namespace
{
QImage filled(QRgb colour, QSize size = QSize(40, 64),
              QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}
} // namespace

TEST(Dissolve, BlendsTheStoredValuesByTheAmount)
{
    struct Case {
        double amount;
        QRgb expected;
    };
    const QRgb a = qRgb(0, 100, 255);
    const QRgb b = qRgb(255, 0, 55);
    for (const Case c : {Case{0.0, a}, Case{1.0, b}, Case{0.5, qRgb(128, 50, 155)},
                         Case{0.25, qRgb(64, 75, 205)}, Case{-3, a}, Case{7, b}, Case{std::nan(""), a}}) {
        SCOPED_TRACE(c.amount);
        QImage into = filled(a, QSize(40, 64), QImage::Format_RGB32);
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        ASSERT_TRUE(Dissolve::blend(into, filled(b), c.amount, &pool));
        EXPECT_EQ(into.format(), QImage::Format_ARGB32_Premultiplied);
        for (const QPoint p : {QPoint(0, 0), QPoint(39, 63), QPoint(17, 30)}) {
            const QRgb got = into.pixel(p);
            EXPECT_LE(std::abs(qRed(got) - qRed(c.expected)), 1);
            EXPECT_LE(std::abs(qGreen(got) - qGreen(c.expected)), 1);
            EXPECT_LE(std::abs(qBlue(got) - qBlue(c.expected)), 1);
            EXPECT_EQ(qAlpha(got), 255);
        }
    }
}

TEST(Dissolve, FadesTransparencyAndRefusesPicturesOfAnotherSize)
{
    QImage into = filled(0u);
    ASSERT_TRUE(Dissolve::blend(into, filled(qRgb(255, 255, 255)), 0.5));
    EXPECT_EQ(into.pixel(3, 3), qPremultiply(qRgba(255, 255, 255, 128)));

    QImage kept = filled(qRgb(1, 2, 3));
    EXPECT_FALSE(Dissolve::blend(kept, filled(qRgb(9, 9, 9), QSize(41, 64)), 0.5));
    EXPECT_EQ(kept.pixel(0, 0), qRgb(1, 2, 3));
}

} // namespace dissolve_test
