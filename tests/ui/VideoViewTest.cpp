#include "ui/common/VideoView.h"

#include "platform/media/BgraFramePool.h"

#include <QImage>

#include <gtest/gtest.h>

namespace video_view_test
{

namespace
{

TEST(VideoViewTest, FrameRectFitsInsideOrCoversCentred)
{
    const struct {
        QSizeF image, view;
        VideoSink::AspectMode mode;
        QRectF expected;
    } cases[] = {
        {{160, 120},
         {400, 100},
         VideoSink::AspectMode::fit,
         {QPointF(133.333333, 0), QSizeF(133.333333, 100)}},
        {{160, 120}, {400, 100}, VideoSink::AspectMode::fill, {QPointF(0, -100), QSizeF(400, 300)}},
        {{160, 120}, {320, 240}, VideoSink::AspectMode::fit, {QPointF(0, 0), QSizeF(320, 240)}},
        {{0, 120}, {320, 240}, VideoSink::AspectMode::fit, {}},
    };
    for (const auto &c : cases) {
        const QRectF r = VideoView::frameRect(c.image, c.view, c.mode);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3);
    }
}

QImage solid(QColor colour)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(VideoViewTest, AsksItsSinkForItsSizeAndPaintsWhicheverSinkItShows)
{
    VideoSink a, b;
    a.present(solid(Qt::red), MediaTime(1, 1), 1);
    b.present(solid(Qt::blue), MediaTime(1, 1), 1);
    VideoView view;
    view.resize(200, 100);
    view.setSink(&a);
    EXPECT_EQ(a.targetSize(), QSize(200, 100));
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixel(100, 50), QColor(Qt::red).rgb());
    EXPECT_EQ(shot.pixel(5, 50), QColor(Qt::black).rgb()) << "letterboxed";
    view.setSink(&b);
    view.setAspectMode(VideoSink::AspectMode::fill);
    EXPECT_EQ(b.aspectMode(), VideoSink::AspectMode::fill);
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 50), QColor(Qt::blue).rgb());
    // Newest wins: an older frame arriving late is ignored.
    EXPECT_FALSE(b.present(solid(Qt::green), MediaTime(0, 1), 0));
    EXPECT_EQ(b.latest().sourceTime, MediaTime(1, 1));
}

// The picture a player hands over is painted as it is (no copy), and its pooled buffer goes back
// for the next frame as soon as the sink holds a newer one.
TEST(VideoViewTest, PaintsThePooledPictureAndLetsItGoWithTheNextFrame)
{
    BgraFramePool pool(QSize(200, 100), 3, QImage::Format_RGB32);
    VideoSink sink;
    VideoView view;
    view.resize(200, 100);
    view.setSink(&sink);
    QImage first = pool.acquire();
    first.fill(Qt::red);
    const uchar *firstBits = first.constBits();
    sink.present(std::move(first), MediaTime(1, 36), 1);
    EXPECT_TRUE(pool.owns(sink.latest().image));
    EXPECT_EQ(view.grab().toImage().pixel(100, 50), QColor(Qt::red).rgb());
    EXPECT_EQ(pool.waiting(), 0);

    QImage second = pool.acquire();
    second.fill(Qt::blue);
    sink.present(std::move(second), MediaTime(2, 36), 2);
    EXPECT_EQ(view.grab().toImage().pixel(100, 50), QColor(Qt::blue).rgb());
    EXPECT_EQ(pool.waiting(), 1) << "the shown-before picture was not given back";
    EXPECT_EQ(pool.acquire().constBits(), firstBits);
    EXPECT_EQ(pool.made(), 2u);
}

} // namespace

} // namespace video_view_test
